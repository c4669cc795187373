// Stand-in for the front-end scene's later pieces (see frontend_scene.h):
// recorded calls for the character's looks, emitters and weapon trails.
#include "standins/frontend_scene.h"

#include <string>

#include "frontend/core/vicsprite.h"
#include "frontend/core/vidictionary.h"
#include "frontend/core/viscene.h"
#include "standins/calls.h"

// The character's looks, sounds, emitters and weapon trails: recorded, nothing
// changes.
int VICSprite::CreateParticleEmitters(VIScene &) {
  standinRecord("VICSprite::CreateParticleEmitters");
  return 0;
}

int VICSprite::UpdateParticleEmitters(VICamera &, VIScene &, VIRaster &, VIMatrix44 &) {
  standinRecord("VICSprite::UpdateParticleEmitters");
  return 0;
}

int VICSprite::ProcessWeaponTrails(VICamera &, VIScene &, VIMatrix44 &) {
  standinRecord("VICSprite::ProcessWeaponTrails");
  return 0;
}

