// Stand-in for the front end's effects and sound: the sound device keeps the
// music version; everything else is recorded and does nothing.
#include "standins/frontend_sound.h"

#include <cstdio>

#include <string>

#include "standins/calls.h"

int standinSoundPlayHandle = 0;

namespace {
int gBgmVersion = 0;
}

bool standinParticleClearFails = false;

void VISoundDevice::SetBgmVersion(int version) { gBgmVersion = version; }
int VISoundDevice::BgmVersion() { return gBgmVersion; }

int VISoundDevice::ShareSound(int handle) {
  standinRecord("ShareSound " + std::to_string(handle));
  return -1;
}

int VISoundDevice::ReleaseSound(int handle, VIDictionary &) {
  standinRecord("ReleaseSound " + std::to_string(handle));
  return -1;
}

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

int VISpellEffectSystem::Process() {
  standinRecord("VISpellEffectSystem::Process");
  return 0;
}

int VITrailFxRender(long, VIRaster &, VICamera &) {
  standinRecord("VITrailFxRender");
  return 0;
}

int VISoundDevice::Play(int sound, int volume, int soundClass) {
  char line[64];
  std::snprintf(line, sizeof line, "VISoundDevice::Play %d %d %d", sound, volume, soundClass);
  standinRecord(line);
  return standinSoundPlayHandle;
}

int VISoundDevice::SetVolume(int handle, float volume) {
  char line[64];
  std::snprintf(line, sizeof line, "VISoundDevice::SetVolume %d %g", handle, static_cast<double>(volume));
  standinRecord(line);
  return 0;
}
