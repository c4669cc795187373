// The level the spell benchmarks share: the object heap and pools, the
// animation, light, particle and trail systems fresh, flat ground, the
// skills' ramps, and bodies that never die.
#pragma once

#include <cstdint>

#include "bench/bench_world.h"
#include "gamecore/creatures1/creature.h"
#include "gamecore/graphics/anim.h"
#include "gamecore/graphics/light.h"
#include "gamecore/graphics/particle.h"
#include "gamecore/graphics/trail.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/kernel/list.h"
#include "gamecore/kernel/mem.h"
#include "gamecore/objects/game.h"
#include "gamecore/objects/object.h"
#include "gamecore/world/world.h"
#include "platform/mainmem.h"
#include "tools/writers/level/world_writer.h"

// A body of a billion hit points that shrugs off every hurt.
class SpellBody : public Creature {
 public:
  SpellBody(Point3 p, bool isPlayer) : Creature(p, 0, nullptr, 1.0e9f, nullptr) {
    health = maxHealth = 1.0e9f;
    radius = 20.0f;
    if (isPlayer) flags |= kObjPlayer;
  }
  void msg_hurt(float, GameObject*, int) override {}
};

struct SpellField {
  static constexpr uint32_t kHeapAt = 0x400000;
  static constexpr int kHeapBytes = 0x1000000;
  SpellField() {
    memInit(hostMainMemBase() + kHeapAt, kHeapBytes);
    listInit();
    blockAllocInit();
    objectInit();
    animInit();
    lightInit();
    P_Init();
    initTrails();
    toolwriters::WorldWriter w;
    benchAddFlatParts(w, 800);
    const toolwriters::Bytes b = w.build();
    worldBlock = benchLoadWorld(b);
    gameInitSkillRamps();
    frameNm = 1;
  }
  ~SpellField() {
    objectClear();
    if (world) worldFreeWorld(world);
    world = nullptr;
    frameNm = 0;
  }
  void* worldBlock = nullptr;
};
