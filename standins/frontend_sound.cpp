// Stand-in for the front end's effects (the sound device is real): every call
// is recorded and does nothing.
#include "standins/frontend_sound.h"

#include <string>

#include "standins/calls.h"

bool standinParticleClearFails = false;

int VIParticleSystem::Init(long, VIRaster *, int capacity) {
  standinRecord("VIParticleSystem::Init " + std::to_string(capacity));
  return 0;
}

int VIParticleSystem::Clear(VIDictionary &) {
  standinRecord("VIParticleSystem::Clear");
  return standinParticleClearFails ? -1 : 0;
}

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

int VITrailFxInit(VIRaster &, VIDictionary &) {
  standinRecord("VITrailFxInit");
  return 0;
}

int VITrailFxClear(VIRaster &, VIDictionary &) {
  standinRecord("VITrailFxClear");
  return 0;
}

int VIParticleSystem::Render(long, VIRaster &) {
  standinRecord("VIParticleSystem::Render");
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

int VITrailFxRender(long, VIRaster &, VICamera &) {
  standinRecord("VITrailFxRender");
  return 0;
}
