// A sound emitter placed with an actor: a sound slot of the sound device, a
// volume, how the volume falls off towards the edge of the bounding sphere
// (its audible range) and whether the sound is panned. It has no geometry:
// it never collides, and drawing and picking it show the scene's sound
// marker. The scene's emitter step starts, steers and stops its playback.
#pragma once

#include <cstdint>

#include "frontend/core/sprites/visprite.h"

class VISoundSprite : public VIMarkerSprite {
 public:
  // With t the distance from the camera to the actor over (actor scale x
  // sphere radius): 1 - t, 1 - t^4, (1 - t)^4.
  enum ATTENUATIONMODE : int32_t { ATTENUATION_LINEAR = 0, ATTENUATION_QUARTIC = 1, ATTENUATION_FALLOFF = 2 };
  // Never a frame the scene has counted to.
  static constexpr uint32_t kNeverHeard = 0x10000000u;

  int32_t sound = -1;     // the device's slot; one reference held
  int32_t playback = -1;  // the running playback, -1 when none
  uint32_t frameStamp = kNeverHeard;  // the sound frame of the last update
  ATTENUATIONMODE attenuationMode = ATTENUATION_LINEAR;
  int32_t panEnabled = 1;
  float volume = 1.0f;

  VISoundSprite() { type = VISpriteSound; }

  ATTENUATIONMODE AttenuationMode() const { return attenuationMode; }
  void SetAttenuationMode(ATTENUATIONMODE mode) { attenuationMode = mode; }
  bool IsPanEnabled() const { return panEnabled != 0; }
  void EnablePan(bool on) { panEnabled = on ? 1 : 0; }
  float Volume() const { return volume; }
  // The gain at t for a mode; modes outside the three fall off linearly.
  static float Gain(ATTENUATIONMODE mode, float t);

  // Each placement plays on its own.
  int GetInstType(const VIScene &scene) const override;
  int Raster(VICamera &camera, VIScene &scene, VIRaster &raster, unsigned int pass) override;
  int Pick(VIPickSegment &segment, VISceneFilter &filter, VIScene &scene, VIRaster &raster) override;
  // The same sound and volume, kept alive by a reference of the copy's own
  // when there is a device; falloff and pan start from their defaults.
  int Copy(VIScene &scene, VIRaster *raster, VISoundDevice *device, VICollide &collide, int permanent) override;
  // Stops a running playback and, with a device, lets go of the sound.
  int Release(VIScene &scene, VIDictionary &dictionary, VIRaster *raster, VISoundDevice *device,
              VICollide &collide) override;
};
