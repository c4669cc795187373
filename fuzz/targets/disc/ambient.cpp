// Ambient sound groups ("ambient.bin": group headers of seconds, optional
// volume numbers, member names of dialogue entries).
//
// Input: the text. It is read as the level's ambience, with the level's
// dialogue table (the sound disc's "fuzz.vat") loaded, and the ambience runs
// for a few seconds of fields, starting streams of its members.
#include <cstring>
#include <vector>

#include "fuzz/fuzz_target.h"
#include "fuzz/harness.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/sound/sound.h"
#include "tools/writers/lump_writer.h"
#include "tools/writers/sound/sound_writer.h"

FUZZ_TARGET(ambient) {
  std::vector<char> text(data, data + size);
  text.push_back(0);
  toolwriters::LumpWriter lump;
  lump.add("dialog.bin", fuzzSoundStream().table);
  const std::vector<uint8_t> image = lump.build();
  fuzzRefusable([&] {
    fuzzSoundRun([&] {
      std::strcpy(levelName.current, "fuzz");
      fuzzAddLump("fuzz.lmp", image);
      soundSetAmbientData(text.data());
      for (int i = 0; i < 120; ++i) {
        runAmbient();
        fuzzSoundFrames(1);
      }
      soundSetAmbientData(nullptr);
    });
  });
  return 0;
}

FUZZ_SEEDS(ambient) {
  using toolwriters::AmbientGroupText;
  AmbientGroupText birds;
  birds.minSeconds = 0;
  birds.maxSeconds = 1;
  birds.volumeGroup = 3;
  birds.volumeVariation = 2;
  birds.members = {"birds1.vag", "wind.vag"};
  AmbientGroupText wind;
  wind.minSeconds = wind.maxSeconds = 1;
  wind.members = {"wind.vag"};
  auto bytes = [](const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); };
  return {{"two-groups.txt", bytes(toolwriters::ambientText({birds, wind}))},
          {"commented.txt", bytes("; the square\r\n0-1\r\n7\r\nBIRDS1.VAG\r\n; gusts\r\n1\r\nwind.vag loud\r\n")}};
}
