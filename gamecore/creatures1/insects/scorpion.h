// The giant scorpion: snaps with its claws, now and then stabs with a
// poisoned tail, pauses and side-steps between attacks, and may lose a limb
// when it dies.
#pragma once

#include "gamecore/creatures1/creature.h"

class Scorpion : public Creature {
 public:
  Scorpion(Point3 position, short yaw, char** tags);
  Scorpion(const Scorpion&) = default;

  GameObject* clone() override;
  void msg_run() override;
  void msg_draw() override;
  void setState(int s) override;
  // Takes chunk group part off the body and throws it away as a gut chunk.
  void loseBodyPart(int part);
  // The tail's poisoned strike.
  void sting();

  int8_t textureVariant = 0;  // body texture row 2 + this
};

enum : int {
  kScorpionClaw = 6,
  kScorpionSting = 13,
  kScorpionFlankLeft = 14,
  kScorpionFlankRight = 15,
};

enum : int {
  kScorpionModel = 1,
  kScorpionTexture = 2,
  kScorpionAttack1 = 5,
  kScorpionAttack4 = 8,
  kScorpionDeath1 = 11,
  kScorpionDeath2 = 12,
  kScorpionFlankLeftRow = 13,
  kScorpionFlankRightRow = 14,
  kScorpionHit = 15,
  kScorpionIdle1 = 16,
  kScorpionIdle2 = 17,
  kScorpionWalk1 = 18,
  kScorpionWalk2 = 19,
};
extern GameObject::resourceMap scorpionResourceMap[];

GameObject* makeScorpion(Point3 pos, short yaw, char** tags);
