// What a camera controller does to its eye and viewing direction just before
// it places the camera: a vertical shake that steps through a short pattern
// once per frame, and a manual pose that can take the camera over, blended in
// and out over time. Controllers own one each; the spell events drive shakes
// on the effect the spell-effect system is given.
#pragma once

#include <cstdint>

#include "frontend/core/math/vivect.h"

class VICameraEffect {
 public:
  // 0 is no shake; 1 to 3 pick a pattern, from smooth to a hard judder.
  enum SPEED : int32_t { SPEED_NONE = 0, SPEED_SLOW = 1, SPEED_MEDIUM = 2, SPEED_FAST = 3 };

  VICameraEffect();
  ~VICameraEffect() = default;

  // Stops the shake; the manual override is left as it is.
  void Reset();
  // Speeds outside 0 to 3 (they come from spell data) are taken as no shake.
  void Shake(SPEED speed, float amount);
  void ShakeTerp(float amount, float seconds);

  void BeginManual(const VIVect3 &position, const VIVect3 &orientation, float seconds);
  void EndManual(float seconds);
  const VIVect3 &ManualXyz() const { return manualPosition; }
  const VIVect3 &ManualHpr() const { return manualOrientation; }
  void SetManualXyz(const VIVect3 &position) { manualPosition = position; }
  void SetManualHpr(const VIVect3 &orientation) { manualOrientation = orientation; }
  float ManualTerp() const { return manualBlend; }

  void Update(float seconds);
  void Apply(VIVect3 &eye, VIVect3 &direction);

  SPEED GetSpeed() const { return speed; }
  float GetAmount() const { return amount; }
  float GetTarget() const { return targetAmount; }
  float GetAmountRate() const { return amountRate; }
  int GetStep() const { return step; }

  static const int sShakeOffsetCount[4];
  static const float sShakeOffset[4][6];

 private:
  SPEED speed;
  int step;
  float amount;
  float targetAmount;
  float amountRate;
  VIVect3 manualPosition;
  VIVect3 manualOrientation;  // heading, pitch, roll in radians
  float manualBlend;
  float manualBlendRate;
};
