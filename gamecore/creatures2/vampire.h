// The vampire: an undead crawler that strikes close in, leaps at enemies a
// little farther off, dodges aside after each strike, holds back when the
// way is crowded, and burns away when it dies.
#pragma once

#include "gamecore/creatures1/creature.h"

class Vampire : public Creature {
 public:
  Vampire(Point3 position, short yaw, char** tags);
  Vampire(const Vampire&) = default;

  void msg_run() override;
  void msg_draw() override;
  GameObject* clone() override;
  void setState(int s) override;
};
static_assert(creatureFitsPool<Vampire>(), "a vampire fits the large object block");

// Vampire states beyond the base's.
enum : int {
  kVampireStrike = 6,
  kVampireHoldBack = 14,
  kVampireDodge = 15,
  kVampireLeap = 16,
};

// Resource-map rows.
enum : int {
  kVampireModel = 1,
  kVampireTexture = 2,
  kVampireAttack1 = 3,
  kVampireAttack2 = 4,
  kVampireAttack3 = 5,
  kVampireCrawl = 6,
  kVampireDeath1 = 7,  // 7-9: three deaths
  kVampireEvadeLeft = 10,
  kVampireEvadeRight = 11,
  kVampireEvade = 12,
  kVampireHitReact = 13,  // 13-14: two reactions
  kVampireIdle1 = 15,
  kVampireIdle2 = 16,
  kVampireIdle4 = 18,
  kVampireJump = 19,
  kVampireToCrawl = 20,
};
extern GameObject::resourceMap vampireResourceMap[];

// Reaches of the strike and the leap.
constexpr float kVampireStrikeReach = 36.0f;
constexpr float kVampireLeapReach = 80.0f;

// What vampires and their lord share: undead, weak to fire, a little proof
// against shocks, immune to poison and disease, 18 across, still until they
// are woken.
void vampireUndeadNature(Creature* c);

GameObject* makeVampire(Point3 pos, short yaw, char** tags);
