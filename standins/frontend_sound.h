// Stand-in declarations of the front-end effects names used before they are
// built (see README.md); the sound device, the particles and the trails are
// real (frontend/core/visounddevice.h, viparticlesystem.h, vitrailfx.h).
#pragma once

#include <cstdint>

class VICamera;
class VIDictionary;
class VIRaster;
class VIScene;

// The scene's effect systems: each call is recorded by name and does nothing.
class VIAtmosphere {
 public:
  // The kinds of sky; the terrain profiles name 0, 1 and 2. The atmosphere
  // gives them their names.
  enum SKYTYPE : int32_t {};

  int Init(long time, VIRaster &raster, int capacity);
  int Clear(VIScene &scene);
  int Update(VIScene &scene, VICamera &camera, long time, float timeOfDay, float outdoorsIntensity);
  int RenderSky(VIScene &scene, VICamera &camera);
  int RenderWeather(VIScene &scene, VICamera &camera);
  // The weather's strength, 0 calm to 1 (answers standinAtmosphereIntensity).
  float Intensity() const;
};
extern float standinAtmosphereIntensity;

class VISpellEffectSystem {
 public:
  int Init(VIScene *scene);
  int Clear();
  int Process();
};
