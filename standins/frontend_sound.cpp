// Stand-in for the front end's atmosphere and spell effects (the sound
// device, the particles and the trails are real): every call is recorded and
// does nothing.
#include "standins/frontend_sound.h"

#include <string>

#include "standins/calls.h"

int VIAtmosphere::Init(long, VIRaster &, int capacity) {
  standinRecord("VIAtmosphere::Init " + std::to_string(capacity));
  return 0;
}

int VIAtmosphere::Clear(VIScene &) {
  standinRecord("VIAtmosphere::Clear");
  return 0;
}

int VISpellEffectSystem::Init(VIScene *) {
  standinRecord("VISpellEffectSystem::Init");
  return 0;
}

int VISpellEffectSystem::Clear() {
  standinRecord("VISpellEffectSystem::Clear");
  return 0;
}

int VIAtmosphere::Update(VIScene &, VICamera &, long, float, float) {
  standinRecord("VIAtmosphere::Update");
  return 0;
}

int VIAtmosphere::RenderSky(VIScene &, VICamera &) {
  standinRecord("VIAtmosphere::RenderSky");
  return 0;
}

int VIAtmosphere::RenderWeather(VIScene &, VICamera &) {
  standinRecord("VIAtmosphere::RenderWeather");
  return 0;
}

float standinAtmosphereIntensity = 0.0f;

float VIAtmosphere::Intensity() const { return standinAtmosphereIntensity; }

int VISpellEffectSystem::Process() {
  standinRecord("VISpellEffectSystem::Process");
  return 0;
}
