/*
 * Turns timed shake and pose requests into changes to an eye position and viewing direction.
 * Shake, ShakeTerp, BeginManual and EndManual mainly set values and rates; Update moves the values
 * with time and Apply writes the result into the caller's vectors. The shake is laid over the
 * manual pose, so it still shows while that pose is in control. Apply also advances the shake
 * pattern, so its pace follows the number of Apply calls and not the seconds given to Update.
 */
#include "frontend/core/scene/vicameraeffect.h"

#include <cmath>

#include "frontend/core/math/vimatrix44.h"
#include "frontend/core/math/viquat.h"

// Each row of sShakeOffset is read only up to its count here, so the trailing zeros in the last
// two rows are padding. The count of 0 must never reach the modulo in Apply.
const int VICameraEffect::sShakeOffsetCount[4] = {0, 6, 4, 2};
const float VICameraEffect::sShakeOffset[4][6] = {
    {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f},
    {1.0f, 0.7f, -0.7f, -1.0f, -0.7f, 0.7f},
    {1.0f, 1.0f, -1.0f, -1.0f, 0.0f, 0.0f},
    {1.0f, -1.0f, 0.0f, 0.0f, 0.0f, 0.0f},
};

namespace {

constexpr float kHalfPi = 1.5707963f;
// How far one unit of shake amount moves the eye and tilts the direction.
constexpr float kEyeShake = 0.024999999f;
constexpr float kDirectionShake = 0.009f;

bool validSpeed(int speed) { return speed >= 0 && speed <= 3; }

}  // namespace

VICameraEffect::VICameraEffect() {
  Reset();
  manualBlend = 0.0f;
  manualBlendRate = 0.0f;
}

void VICameraEffect::Reset() {
  speed = SPEED_NONE;
  step = 0;
  amount = 0.0f;
  targetAmount = 0.0f;
  amountRate = 0.0f;
}

void VICameraEffect::Shake(SPEED s, float a) {
  speed = validSpeed(s) ? s : SPEED_NONE;
  amount = a;
  targetAmount = a;
  amountRate = 0.0f;
}

void VICameraEffect::ShakeTerp(float a, float seconds) {
  if (seconds != 0.0f) {
    // A ramp starts from the previous target, even if the last ramp had not got there: from target
    // 2 to 6 over 4 seconds, the amount starts at 2 and gains 1 per second.
    amount = targetAmount;
    amountRate = (a - targetAmount) / seconds;
    targetAmount = a;
  } else {
    amount = a;
    targetAmount = a;
    amountRate = 0.0f;
  }
}

void VICameraEffect::BeginManual(const VIVect3 &position, const VIVect3 &orientation, float seconds) {
  manualPosition = position;
  manualOrientation = orientation;
  if (seconds != 0.0f) {
    manualBlend = 0.0f;
    manualBlendRate = 1.0f / seconds;
  } else {
    manualBlend = 1.0f;
    manualBlendRate = 0.0f;
  }
}

void VICameraEffect::EndManual(float seconds) {
  if (seconds != 0.0f) {
    // The blend runs down from wherever it stands, so ending a half-done blend with 1 second takes
    // half a second.
    manualBlendRate = -1.0f / seconds;
  } else {
    manualBlend = 0.0f;
    manualBlendRate = 0.0f;
  }
}

void VICameraEffect::Update(float seconds) {
  if (manualBlendRate != 0.0f) {
    manualBlend += manualBlendRate * seconds;
    if (manualBlendRate > 0.0f && manualBlend >= 1.0f) {
      manualBlend = 1.0f;
      manualBlendRate = 0.0f;
    } else if (manualBlendRate < 0.0f && manualBlend <= 0.0f) {
      manualBlend = 0.0f;
      manualBlendRate = 0.0f;
    }
  }
  if (speed != SPEED_NONE && amountRate != 0.0f) {
    amount += amountRate * seconds;
    if ((amountRate > 0.0f && amount >= targetAmount) || (amountRate < 0.0f && amount <= targetAmount)) {
      amount = targetAmount;
      amountRate = 0.0f;
    }
  }
}

void VICameraEffect::Apply(VIVect3 &eye, VIVect3 &direction) {
  if (manualBlend > 0.0f) {
    VIVect3 position, hpr;
    if (manualBlend < 1.0f) {
      // Eases the blend: at 0.5 the weight is 1 - cos(45 degrees), about 0.29.
      float w = 1.0f - std::cos(manualBlend * kHalfPi);
      // The camera's own orientation as the heading-pitch-roll of a basis
      // whose x is up x z, the convention the matrix conversions use.
      const VIVect3 &z = direction;
      VIVect3 x(z.z, 0.0f, -z.x);
      VIVect3 y(z.y * x.z - z.z * x.y, z.z * x.x - z.x * x.z, z.x * x.y - z.y * x.x);
      x.Normalize();
      y.Normalize();
      VIMatrix44 m;
      m.Identity();
      m[0] = VIVect4(x.x, x.y, x.z, 0.0f);
      m[1] = VIVect4(y.x, y.y, y.z, 0.0f);
      m[2] = VIVect4(z.x, z.y, z.z, 0.0f);
      VIVect3 own;
      m.ConvertToEulerZXY(own);
      VIQuat a, b, q;
      a.ConvertFrom(own);
      b.ConvertFrom(manualOrientation);
      q.Slerp(a, b, w);
      q.ConvertTo(hpr);
      position = VIVect3(eye.x + (manualPosition.x - eye.x) * w, eye.y + (manualPosition.y - eye.y) * w,
                         eye.z + (manualPosition.z - eye.z) * w);
    } else {
      position = manualPosition;
      hpr = manualOrientation;
    }
    // Roll is dropped here, since a viewing direction cannot carry it.
    eye = position;
    float h = hpr.x, p = hpr.y;
    direction = VIVect3(std::sin(h) * std::cos(p), -std::sin(p), std::cos(h) * std::cos(p));
  }
  if (speed != SPEED_NONE && validSpeed(speed)) {
    direction.Normalize();
    int count = sShakeOffsetCount[speed];
    // A step left by a longer pattern is wrapped into this one: step 5 under the two-entry pattern
    // reads entry 1.
    int at = step % count;
    if (at < 0) at += count;
    float s = sShakeOffset[speed][at];
    step = at + 1;
    eye.y += amount * kEyeShake * s;
    direction.y += amount * kDirectionShake * s;
  }
}
