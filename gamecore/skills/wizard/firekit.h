// What the wizard's fire abilities share: the fire strike every burning
// ability deals (a blow of pure fire damage that a blocking creature cannot
// stop), the spray of burning particles around a point, and the flaming
// boulder the storm rains and the flares carry.
#pragma once

#include "gamecore/graphics/particle.h"
#include "gamecore/kernel/emath.h"

class GameObject;

// Strikes victim with fire damage between q and q + trunc(q x u x 0.2) (u a
// fraction drawn by the caller), credited to attacker. 1 when it landed.
int fireStrike(GameObject* victim, GameObject* attacker, int q, float u);

// n particles of def, each at `at` + spread x p with velocity v x scale (p
// and v points of the unit sphere drawn from `draw`, p first).
template <class Draw>
void fireSpray(ParticleDef& def, int n, Point3 at, float spread, Point3 scale, Draw&& draw) {
  for (int i = 0; i < n; ++i) {
    Point3 p = draw();
    Point3 v = draw();
    p = {at.x + p.x * spread, at.y + p.y * spread, at.z + p.z * spread};
    v = {v.x * scale.x, v.y * scale.y, v.z * scale.z};
    P_AddParticle(&def, &p, &v, 0.0f);
  }
}

// The flaming boulder of "fx.lmp" lit only by a hot ambient, at a point and
// a scale; nothing when the lump lacks it.
void drawFireBoulder(Point3 at, float scale);
