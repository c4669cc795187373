// The ranged-magic tests' level: flat ground, the light grid, trails and
// particles fresh, the skills' ramps as built, and bodies that record what
// hurts them.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "gamecore/graphics/light.h"
#include "gamecore/graphics/particle.h"
#include "gamecore/graphics/trail.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/objects/game.h"
#include "gamecore/objects/object.h"
#include "gamecore/skills/registry.h"
#include "tests/gamecore/creatures1/creatures_fixture.h"
#include "tests/gamecore/props/hazard_fixture.h"

namespace magictests {

// A creature that records its hurts. A player's body takes every creature
// that is not a player for an enemy, as the player does.
class Body : public creaturetests::Dummy {
 public:
  explicit Body(Point3 p, bool isPlayer = false, int n = -1) : Dummy(p) {
    health = 100000.0f;
    maxHealth = 100000.0f;
    if (isPlayer) {
      flags |= kObjPlayer;
      playerNumber = n;
    }
  }
  void msg_hurt(float damage, GameObject* attacker, int kinds) override {
    health -= damage;
    hurts.push_back(damage);
    from.push_back(attacker);
  }
  int isEnemy(GameObject* o) override {
    if (flags & kObjPlayer) return o && o != this && (o->flags & kObjCreature) && !(o->flags & kObjPlayer);
    return Dummy::isEnemy(o);
  }
  std::vector<float> hurts;
  std::vector<GameObject*> from;
};

using hazardtests::objectsOf;

class Magic : public creaturetests::Creatures {
 protected:
  void SetUp() override {
    Creatures::SetUp();
    lightInit();
    initTrails();
    P_Init();
    gameInitSkillRamps();
    frameNm = 1000;
  }
  void TearDown() override {
    gameInitSkillRamps();
    Creatures::TearDown();
  }
  Body* hero(int n, Point3 p) {
    Body* b = new Body(p, true, n);
    creaturePlayer[n] = b;
    player[n].health = 100.0f;
    return b;
  }
  // One logic frame: every object runs, then each caster's spells at its
  // hands (the body's position raised by 36), then the counter moves on.
  static void frames(int n, std::initializer_list<Creature*> casters = {}) {
    for (int i = 0; i < n; ++i) {
      runObjectsTask();
      for (Creature* c : casters) c->runSpells({c->pos.x, c->pos.y, c->pos.z + 36.0f});
      frameNm = frameAfter(1);
    }
  }
  // Casts a skill as the player's controller does: the returned spell is
  // attached to the caster.
  static Spell* cast(Skill& s, int rank, Creature* c) {
    Spell* spell = s.cast(rank, c, {c->pos.x, c->pos.y, c->pos.z + 36.0f}, c->yaw);
    if (spell) c->addSpell(spell);
    return spell;
  }
  // A syncRandState from which the next object's first draw passes the
  // test (found by search), so that its rolls are known.
  template <class Pred>
  static uint32_t syncStateWhere(Pred&& ok) {
    for (uint32_t s = 1;; ++s) {
      uint32_t sync = s;
      randNext(&sync);
      uint32_t own = sync >> 16;
      if (ok(randNext(&own))) return s;
    }
  }
  // An object's own state from which its next draw passes the test.
  template <class Pred>
  static uint32_t stateWhere(Pred&& ok) {
    for (uint32_t s = 1;; ++s) {
      uint32_t t = s;
      if (ok(randNext(&t))) return s;
    }
  }
};

}  // namespace magictests
