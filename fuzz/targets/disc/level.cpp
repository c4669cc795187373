// What a level load reads of the disc and the card besides the object and
// script records (the `objects` and `script` targets): the level lump's
// world resource (its header and the objects' boxes), the "enttag" music
// line of its dialogue table, its ambience text ("ambient.bin", copied into
// the ambience buffer and then run), the level table looked up by the
// level's names, and the card's seed records that decide whether re-entering
// a level keeps its lumps.
//
// Input: a 16-bit length and the level's base name, the same for its
// sub-level name, a 16-bit length and that many bytes of seed records (32
// bytes each, at most 128), then the level lump's image. The lump is loaded
// as the level "fuzz" (its resources initialised by their types, its
// dialogue table the level's, whose lines stream from the sound disc's
// "fuzz.vat"), taken as the load takes it, measured, and its ambience runs
// for a few seconds of fields.
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_target.h"
#include "fuzz/harness.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/objects/game.h"
#include "gamecore/sound/sound.h"
#include "gamecore/player/recall.h"
#include "gamecore/world/megatile.h"
#include "gamecore/world/world.h"
#include "tools/writers/bytes.h"
#include "tools/writers/lump_writer.h"
#include "tools/writers/sound/sound_writer.h"

namespace {

// A text of the input as a name: at most `size` - 1 bytes, ended.
void nameOf(char* out, size_t size, const std::vector<uint8_t>& bytes) {
  const size_t n = bytes.size() < size - 1 ? bytes.size() : size - 1;
  if (n) std::memcpy(out, bytes.data(), n);
  out[n] = 0;
}

}  // namespace

FUZZ_TARGET(level) {
  FuzzInput in(data, size);
  const std::vector<uint8_t> base = in.piece();
  const std::vector<uint8_t> sub = in.piece();
  std::vector<uint8_t> seeds = in.piece();
  const std::vector<uint8_t> image = in.rest();
  fuzzRefusable([&] {
    fuzzSoundRun([&] {
      char baseName[64], subName[sizeof levelName.sub];
      nameOf(baseName, sizeof baseName, base);
      nameOf(subName, sizeof subName, sub);
      gameFindLevelRow(baseName, subName);

      // The card's seed records, and the level left as the one entered again.
      std::memset(levelSeeds, 0, sizeof levelSeeds);
      if (!seeds.empty())
        std::memcpy(levelSeeds, seeds.data(), seeds.size() < sizeof levelSeeds ? seeds.size() : sizeof levelSeeds);
      std::strcpy(levelName.current, "fuzz");
      std::strcpy(levelName.previous, "fuzz");
      std::memcpy(levelName.sub, subName, sizeof levelName.sub);
      gameLevelLumpsStay("fuzz");

      playerRecalled = recallEnter = 0;
      void* lump = fuzzAddLump("fuzz.lmp", image);
      gameTakeLevelLump(lump, "fuzz");
      gameMeasureWorld();
      for (int i = 0; i < 120; ++i) {
        runAmbient();
        fuzzSoundFrames(1);
      }
      soundSetAmbientData(nullptr);
      world = nullptr;
    });
  });
  return 0;
}

FUZZ_SEEDS(level) {
  using toolwriters::Bytes;
  // The dialogue table with its first line named as a level's music.
  Bytes table = fuzzSoundStream().table;
  const char music[] = "enttag_fuzz";
  std::memcpy(table.data(), music, sizeof music);

  toolwriters::AmbientGroupText birds;
  birds.minSeconds = 0;
  birds.maxSeconds = 1;
  birds.volumeGroup = 3;
  birds.members = {"birds1.vag", "wind.vag"};
  const std::string ambience = toolwriters::ambientText({birds});

  // A world resource: the 33-word header and one 60-byte object per box,
  // the box at byte 8 of each.
  auto worldOf = [](int boxes) {
    Bytes w(132 + 60 * static_cast<size_t>(boxes), 0);
    toolwriters::setU32(w, 0, static_cast<uint32_t>(boxes));
    toolwriters::setU32(w, 36, 132);
    for (int i = 0; i < boxes; ++i) {
      const float box[6] = {-10.0f * i, -5.0f, 0.0f, 20.0f * i, 40.0f, 10.0f + i};
      std::memcpy(&w[132 + 60 * static_cast<size_t>(i) + 8], box, sizeof box);
    }
    return w;
  };
  auto input = [](const std::string& base, const std::string& sub, const Bytes& seedRecords, const Bytes& lump) {
    FuzzInputWriter w;
    w.piece(Bytes(base.begin(), base.end())).piece(Bytes(sub.begin(), sub.end())).piece(seedRecords).bytes(lump);
    return w.out;
  };
  // One seed record of this level and sub-level.
  Bytes record(32, 0);
  std::memcpy(record.data(), "fuzz", 4);
  std::memcpy(record.data() + 16, "a", 1);
  toolwriters::setU32(record, 28, 12345);

  toolwriters::LumpWriter town;
  town.add("level.world", worldOf(3));
  town.add("ambient.bin", Bytes(ambience.begin(), ambience.end()));
  town.add("dialog.bin", table);
  toolwriters::LumpWriter quiet;
  quiet.add("level.world", worldOf(0));
  quiet.add("dialog.bin", fuzzSoundStream().table);
  return {{"town", input("varnholt", "", record, town.build())},
          {"quiet-level", input("oceanc1", "a", Bytes(), quiet.build())},
          {"sample-town", input("varnholt", "", Bytes(), fuzzSampleDiscFile("QV/DATA/VARNHOLT.LMP"))}};
}
