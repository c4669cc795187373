// Short-lived effect objects: a timed light, floating damage numbers, the two
// columns of light of recalls and holy abilities, and the level's water spout.
#pragma once

#include <cstdint>

#include "gamecore/graphics/light.h"
#include "gamecore/graphics/particle.h"
#include "gamecore/kernel/list.h"
#include "gamecore/objects/gameobj.h"

// A light that blends from one colour and radius to another over a time,
// following its owner while the owner lives.
class LightEffect : public GameObject {
 public:
  LightEffect(Point3 position, float r0, float g0, float b0, float a0, float r1, float g1, float b1, float a1,
              float radius0, float radius1, float factor, float seconds, GameObject* owner, int signedColours);
  ~LightEffect() override;
  void msg_run() override;
  GameObject* clone() override;
  GameObject* owner() const;

  Light light;
  float colour[4] = {0, 0, 0, 0};
  float radius = 0.0f;
  float step[4] = {0, 0, 0, 0};
  float radiusStep = 0.0f;
  int32_t endFrame = 0;
  ListHead ownerLink;
  int32_t signedColours = 0;
};
static_assert(sizeof(LightEffect) <= kBlockSize0, "a light effect fits the smallest pool");

// A damage number or short message floating over a target for 25 frames.
class FlyingText : public GameObject {
 public:
  FlyingText(Point3 position, char* text, int critical, int hidden, int spare, int style, unsigned short* wideText);
  ~FlyingText() override;
  void msg_run() override;
  void msg_draw() override;
  GameObject* clone() override;
  // Where the text is printed on the screen: false when it is behind the view.
  bool screenPlace(int* x, int* y);

  char text[10] = {};
  uint16_t wideText[17] = {};
  int8_t useWide = 0;
  int32_t dx = 0, dy = 0;
  int32_t critical = 0, hidden = 0, spare = 0, style = 0;
  int16_t alpha = 128;
  int16_t life = 25;
};
static_assert(sizeof(FlyingText) <= kBlockSize0, "a flying text fits the smallest pool");

// Two trails orbiting upwards and a turning cylinder: the recall's column.
class GlowingCylinder : public GameObject {
 public:
  GlowingCylinder(Point3 position, int life, int r, int g, int b);
  ~GlowingCylinder() override;
  void msg_run() override;
  void msg_draw() override;
  GameObject* clone() override;
  int32_t life = 0;
  int16_t r = 0, g = 0, b = 0;
  int32_t trail[2] = {0, 0};
};
static_assert(sizeof(GlowingCylinder) <= kBlockSize0, "a glowing cylinder fits the smallest pool");

// The recall display's marker: makes its cylinder and stays until the level
// is cleared.
class RecallEffect : public GameObject {
 public:
  explicit RecallEffect(Point3 position);
  ~RecallEffect() override;
  void msg_run() override {}
  void msg_draw() override {}
  GameObject* clone() override;
};

// The hanging column of light of healing and holy abilities.
class GlowingShaft : public GameObject {
 public:
  GlowingShaft(Point3 position, int life, int r, int g, int b);
  ~GlowingShaft() override;
  void msg_run() override;
  void msg_draw() override;
  GameObject* clone() override;
  // The brightness of the frame.
  float fade() const;
  int32_t remaining = 0, initial = 0;
  int16_t r = 0, g = 0, b = 0;
};
static_assert(sizeof(GlowingShaft) <= kBlockSize0, "a glowing shaft fits the smallest pool");

// A jet of water that emits only while it is seen (and 31 frames after).
class WaterSpout : public GameObject {
 public:
  WaterSpout(Point3 position, int yaw);
  ~WaterSpout() override;
  void msg_run() override;
  void msg_draw() override;
  GameObject* clone() override;
  Point2 direction = {0, 0};
  int8_t active = 0;
  int8_t sinceDrawn = 0;
};
static_assert(sizeof(WaterSpout) <= kBlockSize0, "a water spout fits the smallest pool");

// The spout's own descriptions (published for tests).
struct WaterSpoutParticles {
  ParticleDef splashParticle, waterParticle, foamParticle;
};
WaterSpoutParticles& waterSpoutParticles();

GameObject* makeWaterSpout(Point3 pos, int yaw);
