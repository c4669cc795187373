// Sound samples (".vag" resources): the 48-byte header (magic, data size and
// rate big-endian, name) and the ADPCM blocks.
//
// Input: one byte of play options (pitch from bits 0-3, placed in the world
// with bit 4, a second play with bit 5), then the resource. It is loaded as
// the one entry of a lump with the sound system running, which registers it
// and uploads its blocks to sound memory; a sample that is taken is played
// and the sound processor mixes a few fields of it.
#include <vector>

#include "fuzz/fuzz_target.h"
#include "fuzz/harness.h"
#include "gamecore/sound/sound.h"
#include "tools/writers/lump_writer.h"
#include "tools/writers/sound/adpcm.h"

FUZZ_TARGET(vag) {
  FuzzInput in(data, size);
  const uint8_t options = in.u8();
  std::vector<uint8_t> resource = in.rest();
  if (resource.empty()) return 0;  // a lump holds no empty resource
  toolwriters::LumpWriter lump;
  lump.add("fuzz.vag", resource);
  const std::vector<uint8_t> image = lump.build();
  fuzzRefusable([&] {
    fuzzSoundRun([&] {
      fuzzAddLump("fuzz.lmp", image);
      _vagHeader* sample = soundMapSound("fuzz.vag", 0);
      if (!sample) return;
      Point3 at{100, 50, 0};
      const float pitch = 0.25f + (options & 15) * 0.25f;
      soundPlaySound(sample, (options & 16) ? &at : nullptr, pitch, 1.0f, 0.0f);
      if (options & 32) soundPlaySound(sample, nullptr, 1.0f, 0.5f, 0.02f);
      fuzzSoundFrames(6);
      soundStopAllSounds();
      fuzzSoundFrames(1);
    });
  });
  return 0;
}

FUZZ_SEEDS(vag) {
  using namespace toolwriters;
  auto seed = [](const char* name, uint8_t options, const Bytes& vag) {
    FuzzInputWriter w;
    w.u8(options).bytes(vag);
    return FuzzSeed{name, w.out};
  };
  return {seed("tone.vag", 0x03, vagFile(sineTone(440, 22050, 2000, 9000), 22050, "tone")),
          seed("loop.vag", 0x33, vagFile(sineTone(880, 44100, 3000, 7000), 44100, "loop", true, 1000))};
}
