// The idle scene character: it only stands in its level playing one looping
// idle, cannot be targeted, takes no part in combat, and draws five pieces
// that spin at attachment points of its body.
#pragma once

#include <cstdint>

#include "gamecore/creatures1/creature.h"

enum : int { kMerivelModel = 1, kMerivelTexture = 2, kMerivelIdle = 3, kMerivelPieces = 4 };
extern GameObject::resourceMap merivelResourceMap[];

// How piece k (1 to 5) spins at the creature's clock t: the world axis
// (0 x, 1 y, 2 z) and the 16-bit angle, which wraps.
struct MerivelSpin {
  int axis;
  int16_t angle;
};
MerivelSpin merivelPieceSpin(int piece, int32_t clock);

class Merivel : public Creature {
 public:
  Merivel(Point3 position, short yaw, char** tags);
  Merivel(const Merivel&) = default;

  void msg_run() override;
  void msg_draw() override;
  void setState(int s) override;
  // No clone of its own: a prediction copy is the plain creature part.
};

GameObject* makeMerivel(Point3 pos, short yaw, char** tags);
