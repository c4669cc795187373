// Stand-in declarations of the front-end effects names used before they are
// built (see README.md); the sound device is real (frontend/core/visounddevice.h).
#pragma once

class VICamera;
class VIDictionary;
class VIRaster;
class VIScene;

// The scene's effect systems: each call is recorded by name and does nothing.
class VIParticleSystem {
 public:
  int Init(long time, VIRaster *raster, int capacity);
  // 0, or -1 when a test set standinParticleClearFails.
  int Clear(VIDictionary &dictionary);
  int Render(long time, VIRaster &raster);
};
extern bool standinParticleClearFails;

class VIAtmosphere {
 public:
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

int VITrailFxInit(VIRaster &raster, VIDictionary &dictionary);
int VITrailFxClear(VIRaster &raster, VIDictionary &dictionary);
int VITrailFxRender(long time, VIRaster &raster, VICamera &camera);
