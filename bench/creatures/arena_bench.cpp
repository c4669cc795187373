// A boss fight in a full arena: the undead knight, the spectral double it
// conjures at the players who stand off, and 100 ants, all on flat ground
// round four players; the bodies of the knight, its sword and shield are the
// sample disc's (shadow points and all, for the double's aura and the
// conjuring stream). One frame of logic and the draw pass into the packet
// buffer, as the fraction of a 20 ms field it takes ("field", target: at most
// 1/10) with the heap allocations per frame (target: none).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_world.h"
#include "bench/creatures/creature_frames.h"
#include "gamecore/creatures1/insects/ants.h"
#include "gamecore/creatures2/undeadknight.h"
#include "gamecore/graphics/particle.h"
#include "gamecore/objects/game.h"
#include "tools/writers/bytes.h"
#include "tools/writers/lump_writer.h"
#include "tools/writers/sample/creature_writer.h"

namespace {

// A creature source of the sample disc's undead (the knight's body and its
// arms), its resources named after `name`.
void addDiscCreature(toolwriters::LumpWriter& lump, const char* name, const char* source) {
  const std::filesystem::path undead = std::filesystem::path(__FILE__).parent_path() / "../../data/creatures/undead";
  const std::filesystem::path path = undead / source;
  const toolwriters::Bytes text = toolwriters::readHostFile(path.string());
  for (const toolwriters::CreatureResource& r :
       toolwriters::creatureResources(name, toolwriters::parseCreatureSource(std::string(text.begin(), text.end()))))
    lump.add(r.name, r.bytes);
}

struct KnightsArena : CreatureSwarm {
  KnightsArena() {
    P_Init();
    benchAddKindLump(antResourceMap, true);
    toolwriters::LumpWriter udk;
    addDiscCreature(udk, "udk", "udk.txt");
    addDiscCreature(udk, "sword", "udk_sword.txt");
    addDiscCreature(udk, "shield", "udk_shield.txt");
    benchAddLump(udk.build(), "udk.lmp");
    worldDifficulty = 1.0f;
    uint32_t seed = 41;
    char plain[] = "Ant";
    for (int i = 0; i < 100; ++i) {
      const Point3 p = {static_cast<float>(randNext(&seed) % 800) - 400.0f,
                        static_cast<float>(randNext(&seed) % 600) - 700.0f, 0.0f};
      auto* a = static_cast<Creature*>(makeAnt(p, static_cast<short>(randNext(&seed)), nullptr, plain, 0));
      a->homeRange = 3000.0f;
      a->active = 1;
      crowd.push_back(a);
    }
    knight = static_cast<UndeadKnight*>(makeUndeadKnight({0, 400, 0}, -16384, nullptr));
    knight->active = 1;
    knight->homeRange = 3000.0f;
    crowd.push_back(knight);
  }
  ~KnightsArena() { P_Clear(); }
  // A frame of the fight; the double joins the crowd once conjured.
  void fight() {
    frame();
    if (UndeadKnightClone* d = knight->double_(); d && !joined) {
      d->active = 1;
      crowd.push_back(d);
      joined = true;
    }
  }
  UndeadKnight* knight = nullptr;
  bool joined = false;
};

void BM_knightDoubleAndHundredAntsDrawnFrame(benchmark::State& state) {
  KnightsArena arena;
  benchCreatureDrawnFrames(state, arena.crowd, [&] { arena.fight(); });
  state.counters["double"] = arena.joined ? 1 : 0;
  state.counters["knight"] = arena.knight->state;
}
BENCHMARK(BM_knightDoubleAndHundredAntsDrawnFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
