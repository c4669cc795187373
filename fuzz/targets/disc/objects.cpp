// Object-record blocks: a level's entity list ("objects.ob", the vehicles'
// tags among them) and the blocks
// the game writes of a level it leaves (records with each object's own save
// data, such as a creature's record), read through the object manager and
// the real entity factory.
//
// Input: one byte of options (bit 0: the filtered read that builds only the
// never-saved classes), then the block. It is read in the heap with a level's
// object state set up; the objects it makes run a few frames, the level's
// block is written again and that block read back into a fresh level.
#include <string>
#include <utility>
#include <vector>

#include "fuzz/fuzz_target.h"
#include "fuzz/harness.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/kernel/mem.h"
#include "gamecore/creatures2/mummy.h"
#include "gamecore/objects/factory.h"
#include "gamecore/objects/object.h"
#include "gamecore/objects/objrecord.h"
#include "tools/writers/level/objrecord_writer.h"

namespace {

// Reads the block, runs its objects and writes the level's block again; the
// written block (empty when there is none).
std::vector<uint8_t> readRunWrite(const std::vector<uint8_t>& block, int filtered) {
  auto* at = static_cast<char*>(fuzzHeapCopy(block, "object block"));
  if (objectPutSaveData(at, filtered, static_cast<int>(block.size())) < 0) return {};
  for (int i = 0; i < 3; ++i) {
    runObjectsTask();
    ++frameNm;
  }
  std::vector<uint8_t> out(kObjectRecordBufferBytes);
  const int n = objectGetSaveData(reinterpret_cast<char*>(out.data()), static_cast<int>(out.size()));
  out.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return out;
}

}  // namespace

FUZZ_TARGET(objects) {
  FuzzInput in(data, size);
  const int filtered = in.u8() & 1;
  std::vector<uint8_t> block = in.rest();
  std::vector<uint8_t> written;
  fuzzRefusable([&] { fuzzObjectsRun([&] { written = readRunWrite(block, filtered); }); });
  if (!written.empty()) fuzzRefusable([&] { fuzzObjectsRun([&] { readRunWrite(written, 0); }); });
  return 0;
}

FUZZ_SEEDS(objects) {
  using toolwriters::ObjectEntity;
  const std::vector<ObjectEntity> level = {
      {"Trigger", 100, 200, 0, 0, {"w=40", "h=20", "t=door"}, {}},
      {"MetalCrateSml", 300, 0, 5, 0, {}, {}},
      {"Flag", 0, 50, 0, 16384, {}, {}},
      {"Gold", 20, 20, 0, 0, {"amount=25"}, {}},
      {"SackSpill", -40, 10, 0, 100, {}, {}},
      {"ItemProp", 60, -30, 0, 0, {"item=potion"}, {}},
      {"PushTrigger", 0, 0, 0, 0, {"w=10", "h=10"}, {}},
      {"AntQueen", 0, 0, 0, 0, {"boss=1"}, {}},
      {"Ghoul", 80, 80, 0, 0, {"showname=Grub", "miniboss=1"}, {}},
      {"GhulBlue", -80, 80, 0, 0, {"dead=1"}, {}},
      {"Spawner", 0, -80, 0, 0, {"generator=NoSuchBeast", "radiustrigger=1"}, {}},
      {"Barrel", 140, 60, 0, 0, {}, {}},
      {"PowderKeg", 160, 60, 0, 0, {}, {}},
      {"Chest", 180, 60, 0, 0, {"gold=2", "bomb=1", "item=arrows"}, {}},
      {"strongbox", 200, 60, 0, 0, {"autochest=1", "potions=1"}, {}},
      {"gate", 220, 60, 0, 0, {"autoprop=1", "states=12", "startstate=3", "passable=0101", "halo1=1"}, {}},
      {"barrel", 240, 60, 0, 0, {"autocontainer=1", "explodeable=1", "extralength=1"}, {}},
      {"SavePoint", 260, 60, 0, 0, {}, {}},
      {"RollDoor", 280, 60, 0, 0, {}, {}},
      {"LavaTractor", 400, 0, 0, 0, {"lump=tractor", "seatoffset9=1,2,3", "turret1=\"turret.tex\",0,0,0",
                                     "stack1=1,2,3,0,0,1", "turret2=\"turret.vif\",0,-10,20"}, {}},
      {"Boat", 500, 0, 0, 0, {"lump=boat", "seatoffset0=0,60,20"}, {}},
      {"skulboat", 600, 0, 0, 0, {"lump=boat", "disable=1"}, {}},
      {"LavaTractor", 700, 0, 0, 0, {"name=nolump"}, {}},
      {"", 1, 2, 3, 0, {}, {}},
      {"Nothing", 0, 0, 0, 0, {}, {}},
  };
  std::vector<uint8_t> entities = toolwriters::buildObjectBlock(level);
  // The block the game itself writes of that level when it is left.
  std::vector<uint8_t> saved;
  fuzzRefusable([&] { fuzzObjectsRun([&] { saved = readRunWrite(entities, 0); }); });
  FuzzInputWriter a, b, c;
  a.u8(0).bytes(entities);
  b.u8(1).bytes(entities);
  c.u8(0).bytes(saved);
  std::vector<FuzzSeed> seeds = {{"level.ob", a.out}, {"level-filtered.ob", b.out}, {"saved.ob", c.out}};
  // Skeletons and a skelight with their own save words: records the game
  // writes, and the same with each word out of range, or cut short.
  std::vector<ObjectEntity> skeletons;
  fuzzRefusable([&] {
    fuzzObjectsRun([&] {
      for (const char* kind : {"skeletonswordohwred", "skeletonbow", "Skelight"}) {
        std::string name = kind;
        GameObject* o = createByName(name.data(), {0, 0, 0}, 0, nullptr);
        if (!o) continue;
        uint8_t record[512] = {};
        const int n = o->msg_save(record);
        const int words = name == "Skelight" ? 17 : 16;
        toolwriters::Bytes good(record, record + n);
        skeletons.push_back({kind, 10, 0, 0, 0, {}, good});
        for (int word = 0; word < 4; ++word) {
          toolwriters::Bytes bad = good;
          bad[static_cast<size_t>(n - words + 4 * word)] = 0x7F;
          skeletons.push_back({kind, 20, 0, 0, 0, {}, bad});
        }
        skeletons.push_back({kind, 30, 0, 0, 0, {}, toolwriters::Bytes(record, record + n - 2)});
      }
    });
  });
  FuzzInputWriter sk;
  sk.u8(0).bytes(toolwriters::buildObjectBlock(skeletons, true));
  seeds.push_back({"skeletons-saved.ob", sk.out});
  // The sample levels' entity lists, and the blocks the game writes of them
  // (every creature kind they place, with its own save words).
  for (const std::string name : {"lakeside", "varnholt", "racetrack", "marches", "crypt", "tomb"}) {
    const std::string path = FUZZ_SOURCE_DIR "/data/levels/" + name + "/" + name + ".ent";
    const toolwriters::Bytes text = toolwriters::readHostFile(path);
    const std::vector<uint8_t> sample =
        toolwriters::buildObjectBlock(toolwriters::parseEntitySource({text.begin(), text.end()}));
    std::vector<uint8_t> written;
    fuzzRefusable([&] { fuzzObjectsRun([&] { written = readRunWrite(sample, 0); }); });
    FuzzInputWriter l, w;
    l.u8(0).bytes(sample);
    w.u8(0).bytes(written);
    seeds.push_back({name + ".ob", l.out});
    seeds.push_back({name + "-saved.ob", w.out});
  }
  // Mummies with their own save words: records the game writes, and the same
  // with a type, weapon row or enchantment out of range, or cut short.
  std::vector<ObjectEntity> mummies;
  fuzzRefusable([&] {
    fuzzObjectsRun([&] {
      for (const char* kind : {"mummydso", "mummyesh", "mummytso"}) {
        std::string name = kind;
        GameObject* m = makeMummy({0, 0, 0}, 0, nullptr, name.data());
        if (!m) continue;
        uint8_t record[256] = {};
        const int n = m->msg_save(record);
        toolwriters::Bytes good(record, record + n);
        mummies.push_back({kind, 10, 0, 0, 0, {}, good});
        for (int word = 0; word < 3; ++word) {
          toolwriters::Bytes bad = good;
          bad[static_cast<size_t>(n - 12 + 4 * word)] = 0x7F;
          mummies.push_back({kind, 20, 0, 0, 0, {}, bad});
        }
        mummies.push_back({kind, 30, 0, 0, 0, {}, toolwriters::Bytes(record, record + n - 4)});
      }
    });
  });
  FuzzInputWriter u;
  u.u8(0).bytes(toolwriters::buildObjectBlock(mummies, true));
  seeds.push_back({"mummies-saved.ob", u.out});
  return seeds;
}
