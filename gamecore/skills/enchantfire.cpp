// The burning weapon's sparks, flames and smoke are the shared fire rows.
// Kept apart from enchant.cpp: the rows' accessor shares its name with the
// effect kit's own fire description, which the creature headers bring in.
#include "gamecore/skills/firerows.h"

ParticleDef* fireWeaponsParticle(int i) {
  static const FireParticleRow rows[3] = {kFireSpark, kFireFlame, kFireSmoke};
  return &fireParticle(rows[i < 0 ? 0 : i > 2 ? 2 : i]);
}
