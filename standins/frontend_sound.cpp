// Stand-in for the front end's atmosphere and spell effects (the sound
// device, the particles and the trails are real): every call is recorded and
// does nothing.
#include "standins/frontend_sound.h"

#include <string>

#include "standins/calls.h"

int VISpellEffectSystem::Init(VIScene *) {
  standinRecord("VISpellEffectSystem::Init");
  return 0;
}

int VISpellEffectSystem::Clear() {
  standinRecord("VISpellEffectSystem::Clear");
  return 0;
}

int VISpellEffectSystem::Process() {
  standinRecord("VISpellEffectSystem::Process");
  return 0;
}
