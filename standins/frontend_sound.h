// Stand-in declarations of the front-end effects and sound names used before
// that subsystem is built (see README.md).
#pragma once

class VICamera;
class VIDictionary;
class VIRaster;
class VIScene;

class VISoundDevice {
 public:
  // The music version number the device uses (the console start-up passes 1).
  static void SetBgmVersion(int version);
  static int BgmVersion();

  // A reference on a sound handle taken and dropped: recorded
  // ("ShareSound 3", "ReleaseSound 3"); the device holds no sounds, so share
  // answers -1 and release -1.
  int ShareSound(int handle);
  int ReleaseSound(int handle, VIDictionary &dictionary);
  // Recorded; answers standinSoundPlayHandle (0: a voice started).
  int Play(int sound, int volume, int soundClass);
  // Recorded; 0.
  int SetVolume(int handle, float volume);
};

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
};

class VISpellEffectSystem {
 public:
  int Init(VIScene *scene);
  int Clear();
  int Process();
};

int VITrailFxInit(VIRaster &raster, VIDictionary &dictionary);
int VITrailFxClear(VIRaster &raster, VIDictionary &dictionary);
int VITrailFxRender(long time, VIRaster &raster, VICamera &camera);

// What the stand-in's Play answers.
extern int standinSoundPlayHandle;
