// The burning particle descriptions the fire abilities share. The flares,
// the storm's falling boulders, the fire cone and the burning weapon all
// emit the same white-hot sparks, flames and smoke; one description per
// distinct row keeps them on one descriptor slot each (there are only 32).
#pragma once

#include "gamecore/graphics/particle.h"

enum FireParticleRow : int {
  kFireSpark = 0,     // white-hot streak that burns out to red
  kFireFlame = 1,     // flame that shrinks from 32 to 5 as it fades
  kFireSmoke = 2,     // dark smoke that swells and rises
  kFireConeFlame = 3, // the cone's wide flame that swells from 25 to 85
  kFireConeSmoke = 4, // the cone's smoke that grows out of nothing
  kFireParticleRows = 5,
};

// The description of a row; every caller of a row shares the one object.
ParticleDef& fireRow(FireParticleRow row);
