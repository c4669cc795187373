// A fire standing at a point: flames, sparks, a flickering light, a glow and
// a rising, drifting column of smoke puffs, burning whatever stands in it.
// Placed by level designers ("smokeBomb") or spawned for a while where
// something burns; a timed fire fades, lets its smoke rise out and goes.
#pragma once

#include <cstdint>

#include "gamecore/graphics/light.h"
#include "gamecore/graphics/particle.h"
#include "gamecore/objects/gameobj.h"

class StaticFire : public GameObject {
 public:
  // One puff: position relative to the fire and drift per frame, 1/16 units.
  struct Smokelet {
    int16_t x, y, z, vx, vy;
  };
  static constexpr int kRing = 100, kBigRing = 250;

  // The level fire; tags "bigOne", "smallOne", "lockWind", "radius",
  // "density", "fire".
  StaticFire(Point3 pos, short yaw, char** tags);
  // A fire spawned for life frames.
  StaticFire(Point3 pos, float smokeHeight, int life, float sizeFactor);
  ~StaticFire() override;
  void msg_run() override;
  void msg_draw() override;
  GameObject* clone() override;

  void init();
  void newWind(int angle);
  void addSmokelet();
  void updateSmokelets();
  // Live puffs in the ring.
  int smokeCount() const;
  // The light's range this frame.
  float lightRange() const { return (flicker * 0.34f + 54.0f) * strength; }

  float windTimer = 0;
  float smokeHeight = 400;
  float density = 1.0f;
  float smokeLimit = 0;
  float smokeLimitInv = 0;
  float flicker = 80;
  float strength = 1.0f;
  float maxSmokeSize = 25000;
  uint8_t lockWind = 0;
  uint8_t cutDim = 0;
  uint8_t fire = 1;
  uint8_t bigOne = 0;
  uint8_t smallOne = 0;
  int16_t windX = 0, windY = 0;
  int16_t smokeCapacity = kRing;
  int16_t smokeHead = 0, smokeTail = 0;
  int32_t life = -1;
  // Turns the puffs: drawn from the fire's own random state, so every
  // console draws the same picture.
  int32_t spinSeed = 0;
  Light light;
  // The class's flames and sparks, built once at start-up.
  static ParticleDef fireParticle, sparkParticle;
  Smokelet smokelets[kRing] = {};
  Smokelet* smoke = smokelets;

 private:
  void setUpLight(bool level);
};
static_assert(sizeof(StaticFire) <= kBlockSize1, "a fire fits the middle pool");


GameObject* makeStaticFire(Point3 pos, short yaw, char** tags);
