// A creature of the tests that keeps every hurt and stun it is dealt; made as
// a monster, or with the player flag (and, with a player number, in that
// player's slot) so that monsters take it for an enemy.
#pragma once

#include <vector>

#include "gamecore/creatures1/creature.h"
#include "gamecore/graphics/trail.h"
#include "gamecore/objects/gametasks.h"
#include "gamecore/objects/object.h"
#include "gamecore/player/player.h"

class Victim : public Creature {
 public:
  struct Hurt {
    float damage;
    GameObject* attacker;
    int kinds;
  };
  explicit Victim(Point3 p, bool isPlayer = false, int playerSlot = -1)
      : Creature(p, 0, nullptr, 1000.0f, nullptr) {
    radius = 20.0f;
    health = maxHealth = 1000.0f;
    if (isPlayer) flags |= kObjPlayer | kObjFriendly | kObjNeverSaved;
    if (playerSlot >= 0) {
      playerNumber = playerSlot;
      player[playerSlot].health = 100.0f;
      creaturePlayer[playerSlot] = this;
    }
  }
  void msg_hurt(float damage, GameObject* attacker, int kinds) override { hurts.push_back({damage, attacker, kinds}); }
  void stun(int frames) override { stuns.push_back(frames); }
  void msg_run() override {}
  std::vector<Hurt> hurts;
  std::vector<int> stuns;
};

// The live bolt of a lightning handle, or null.
inline const Bolt* boltOf(int handle) {
  for (const Bolt& b : bolt)
    if (b.live && b.handle == handle) return &b;
  return nullptr;
}

// The objects of a class on the run lists.
template <class T>
int countOf() {
  static int n;
  n = 0;
  objectIterateRunLists([](GameObject* o) { n += dynamic_cast<T*>(o) != nullptr; });
  return n;
}
