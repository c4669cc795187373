// The wizard's fire over a crowd: one logic frame with four players each
// circled by a full ring of fire flares, standing in a fire storm that rains
// boulders, with twenty monsters about them.
//  - BM_FourPlayersStormAndFlares/0: the frame (objects, then the players'
//    spells, then the particles' retirement) as the fraction of a 20 ms field
//    ("field"), the particles and face sprites queued and dropped per frame,
//    and the heap allocations per frame ("allocs/frame", target: 0; pool
//    blocks for the boulders are counted apart as "blocks/frame"). Rings
//    and storms that end are raised again outside the timing.
//  - BM_FourPlayersStormAndFlares/1: the same frame with each player also
//    holding a six-branch wizard beam on the monsters about them, the beams'
//    trails counted as "trails" (of the 64 there are).
#include <benchmark/benchmark.h>

#include <chrono>
#include <typeinfo>
#include <vector>

#include "bench/alloc_count.h"
#include "bench/player/spell_field.h"
#include "gamecore/creatures1/creature.h"
#include "gamecore/creatures1/kinds.h"
#include "gamecore/graphics/anim.h"
#include "gamecore/graphics/light.h"
#include "gamecore/graphics/particle.h"
#include "gamecore/graphics/trail.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/kernel/list.h"
#include "gamecore/kernel/lump.h"
#include "gamecore/kernel/mem.h"
#include "gamecore/objects/game.h"
#include "gamecore/objects/gametasks.h"
#include "gamecore/ui/hudmsg.h"
#include "gamecore/objects/object.h"
#include "gamecore/skills/wizard/firerows.h"
#include "gamecore/skills/registry.h"
#include "gamecore/world/world.h"
#include "platform/mainmem.h"
#include "tools/writers/graphics/anim_writer.h"
#include "tools/writers/sample/fx_pieces.h"
#include "tools/writers/lump_writer.h"
#include "tools/writers/level/world_writer.h"

namespace {

constexpr double kFieldSeconds = 0.02;
// A player's body takes every creature that is not a player for an enemy, as
// the player does.
class Body : public SpellBody {
 public:
  using SpellBody::SpellBody;
  int isEnemy(GameObject* o) override {
    if (flags & kObjPlayer) return o && o != this && (o->flags & kObjCreature) && !(o->flags & kObjPlayer);
    return Creature::isEnemy(o);
  }
};

void BM_FourPlayersStormAndFlares(benchmark::State& state) {
  const bool withBeams = state.range(0) != 0;
  SpellField field;
  // The effects lump the burning and the abilities play their sounds from,
  // with the boulder they draw.
  toolwriters::LumpWriter fx;
  for (const char* name : {"spel_fire_hit.anm", "spel_ew_flares.anm", "spel_ew_flares_hit.anm", "spel_ew_firestorm.anm",
                           "spel_ew_firestorm_hit.anm"})
    fx.add(name, toolwriters::AnimWriter(1, 20).build());
  fx.add("boulder.vif", *toolwriters::fxPieceResource("boulder"));
  benchAddLump(fx.build(), "fx.lmp");
  gamePause = 0;
  coreLoading = 0;
  hudNoController = 0;
  frameNm = 1;

  std::vector<Body*> players;
  for (int i = 0; i < 4; ++i) players.push_back(new Body({(i % 2) * 60.0f - 30.0f, (i / 2) * 60.0f - 30.0f, 0}, true));
  uint32_t seed = 5;
  for (int i = 0; i < 20; ++i)
    new Body({static_cast<float>(randNext(&seed) % 400) - 200.0f, static_cast<float>(randNext(&seed) % 400) - 200.0f, 0},
             false);
  ListHead storm;  // empties when the storm ends
  auto raise = [&] {
    for (Body* p : players)
      if (!p->checkIfSpellIsRunning(typeid(SpellFireFlares)))
        p->addSpell(skillFireFlares.cast(20, p, {p->pos.x, p->pos.y, p->pos.z + 36.0f}, 0));
    if (withBeams)
      for (Body* p : players)
        if (!p->checkIfSpellIsRunning(typeid(SpellWizardBeam)))
          p->addSpell(skillWizardBeam.cast(20, p, {p->pos.x, p->pos.y, p->pos.z + 36.0f}, 16384));
    if (!storm.first)
      if (FireStorm* s = creatureNew<FireStorm>(10, static_cast<GameObject*>(players[0]), Point3{0, 0, 6}, &skillFireStorm))
        listOnewayLink(&storm, &s->listReference, s);
  };
  raise();
  // The rings spread out and the boulders start falling.
  for (int i = 0; i < 60; ++i) {
    runObjectsTask();
    for (Body* p : players) p->runSpells({p->pos.x, p->pos.y, p->pos.z + 36.0f});
    P_Update();
    ++frameNm;
  }

  const std::uint64_t before = benchGameAllocationCount();
  const std::uint64_t blocksBefore = blockAllocationsMade;
  const int64_t droppedBefore = P_ParticlesDropped, spritesDroppedBefore = P_FaceSpritesDropped;
  double seconds = 0.0, sprites = 0.0, live = 0.0;
  uint64_t raisedAllocs = 0, raisedBlocks = 0;
  for (auto _ : state) {
    nmSingle = 0;
    const auto t0 = std::chrono::steady_clock::now();
    runObjectsTask();
    for (Body* p : players) p->runSpells({p->pos.x, p->pos.y, p->pos.z + 36.0f});
    P_Update();
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    sprites += nmSingle;
    ++frameNm;
    const std::uint64_t a0 = benchGameAllocationCount(), b0 = blockAllocationsMade;
    raise();
    raisedAllocs += benchGameAllocationCount() - a0;
    raisedBlocks += blockAllocationsMade - b0;
  }
  int trails = 0;
  for (int i = 0; i < kTrails; ++i) trails += trail[i].handle != 0;
  state.counters["trails"] = trails;
  for (int row = 0; row < kFireParticleRows; ++row)
    live += P_LiveParticles(&fireRow(static_cast<FireParticleRow>(row)));
  const double frames = static_cast<double>(state.iterations());
  state.counters["field"] = seconds / kFieldSeconds / frames;
  state.counters["allocs/frame"] =
      static_cast<double>(benchGameAllocationCount() - before - raisedAllocs) / frames;
  state.counters["blocks/frame"] = static_cast<double>(blockAllocationsMade - blocksBefore - raisedBlocks) / frames;
  state.counters["particles_live"] = live;
  state.counters["particles_dropped/frame"] = static_cast<double>(P_ParticlesDropped - droppedBefore) / frames;
  state.counters["sprites/frame"] = sprites / frames;
  state.counters["sprites_dropped/frame"] = static_cast<double>(P_FaceSpritesDropped - spritesDroppedBefore) / frames;
  listDestroy(&storm);
  lumpUnload(lumpQuery("fx.lmp"));
}
BENCHMARK(BM_FourPlayersStormAndFlares)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
