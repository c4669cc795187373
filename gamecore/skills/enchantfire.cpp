// The burning weapon's sparks, flames and smoke are rows of the shared fire
// table. Kept apart from enchant.cpp: the rows' accessor shares its name with
// the effect kit's own fire description, which the creature headers bring in.
#include "gamecore/skills/firerows.h"

namespace {
// Binding a reference needs only the row's place, not its construction.
ParticleDef& fireweaponsParticle1 = fireParticle(kFireSpark);
ParticleDef& fireweaponsParticle2 = fireParticle(kFireFlame);
ParticleDef& fireweaponsParticle3 = fireParticle(kFireSmoke);
}  // namespace

ParticleDef* fireWeaponsParticle(int i) {
  ParticleDef* const rows[3] = {&fireweaponsParticle1, &fireweaponsParticle2, &fireweaponsParticle3};
  return rows[i < 0 ? 0 : i > 2 ? 2 : i];
}
