#include "frontend/core/sprites/visoundsprite.h"

#include "frontend/core/scene/vidictionary.h"
#include "frontend/core/scene/viscene.h"
#include "frontend/core/sound/visounddevice.h"

float VISoundSprite::Gain(ATTENUATIONMODE mode, float t) {
  switch (mode) {
    case ATTENUATION_QUARTIC: return 1.0f - t * t * t * t;
    case ATTENUATION_FALLOFF: {
      float u = 1.0f - t;
      return u * u * u * u;
    }
    default: return 1.0f - t;
  }
}

int VISoundSprite::GetInstType(const VIScene &) const { return 1; }

int VISoundSprite::Raster(VICamera &camera, VIScene &scene, VIRaster &raster, unsigned int pass) {
  return RasterMarker(camera, scene, raster, pass, scene.GetSoundUISprite());
}

int VISoundSprite::Pick(VIPickSegment &segment, VISceneFilter &filter, VIScene &scene, VIRaster &raster) {
  return PickMarker(segment, filter, scene, raster, scene.GetSoundUISprite());
}

int VISoundSprite::Copy(VIScene &scene, VIRaster *, VISoundDevice *device, VICollide &, int permanent) {
  int h;
  auto *made = static_cast<VISoundSprite *>(NewCopy(scene, permanent, h));
  if (!made) return -1;
  VISoundSprite &copy = *made;
  copy.volume = volume;
  if (device && sound >= 0 && device->ShareSound(sound) < 0) return AbandonCopy(scene, h);
  copy.sound = sound;
  return h;
}

int VISoundSprite::Release(VIScene &, VIDictionary &dictionary, VIRaster *, VISoundDevice *device, VICollide &) {
  if (id != 0 && dictionary.Remove(*this) < 0) return -1;
  if (playback != -1) {
    if (device) device->Stop(playback);
    playback = -1;
  }
  if (device && sound >= 0) device->ReleaseSound(sound, dictionary);
  return 0;
}
