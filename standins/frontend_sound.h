// Stand-in declarations of the front-end effects names used before they are
// built (see README.md); the sound device, the particles and the trails are
// real (frontend/core/visounddevice.h, viparticlesystem.h, vitrailfx.h).
#pragma once

#include <cstdint>

class VICamera;
class VICameraEffect;
class VIDictionary;
class VIRaster;
class VIScene;

#include "frontend/core/viatmosphere.h"

// The spell effects: each call is recorded by name and does nothing.

class VISpellEffectSystem {
 public:
  int Init(VIScene *scene);
  int Clear();
  int Process();
  // The camera effect the spell events shake: real, kept and answered, not
  // recorded; null for none.
  void SetCameraEffect(VICameraEffect *effect) { cameraEffect = effect; }
  VICameraEffect *GetCameraEffect() const { return cameraEffect; }

 private:
  VICameraEffect *cameraEffect = nullptr;
};
