// Light props: torches and fires, candles, lanterns and lamps. They run only
// while they are seen (and 31 runs after), so unseen ones cost nothing.
#pragma once

#include <cstdint>

#include "gamecore/graphics/light.h"
#include "gamecore/graphics/particle.h"
#include "gamecore/objects/gameobj.h"

// A torch's flames (the inventory's doll has one beside it too).
extern ParticleDef torchParticle;

class Torch : public GameObject {
 public:
  Torch(Point3 pos, char** tags, int kind);
  ~Torch() override;
  void msg_run() override;
  void msg_draw() override;
  void msg_collision(GameObject* other) override;
  int msg_load(void* data, int size) override;
  int msg_save(void* buffer) override;
  GameObject* clone() override;
  // The flicker noise of the frame (-1 to 1).
  float noise() const;
  Light light;
  int8_t onRunList = 0;
  int8_t sinceDrawn = 0;
  int8_t kind = 0;
  int32_t seed = 0;  // from the object's own random state, so torches flicker out of step
 private:
  void setKindFlags();
};

class Candle : public GameObject {
 public:
  Candle(Point3 pos, int variant);
  ~Candle() override;
  void msg_run() override;
  void msg_draw() override;
  GameObject* clone() override;
  Light light;
  int32_t flicker = 0;
  int8_t onRunList = 0;
  int8_t sinceDrawn = 0;
  int32_t variant = 0;
};

class Candle2 : public GameObject {
 public:
  explicit Candle2(Point3 pos);
  ~Candle2() override;
  void msg_run() override;
  void msg_draw() override;
  GameObject* clone() override;
  int8_t onRunList = 0;
  int8_t sinceDrawn = 0;
};

class Lantern : public GameObject {
 public:
  explicit Lantern(Point3 pos);
  ~Lantern() override;
  void msg_run() override;
  void msg_draw() override;
  GameObject* clone() override;
  Light light;
  Point3 haloPoint = {0, 0, 0};
  int8_t onRunList = 0;
  int8_t sinceDrawn = 0;
  int32_t seed = 0;
};

class Lamp : public GameObject {
 public:
  explicit Lamp(Point3 pos);
  ~Lamp() override;
  void msg_run() override;
  void msg_draw() override;
  GameObject* clone() override;
  Light light;
  int8_t onRunList = 0;
  int8_t sinceDrawn = 0;
  int32_t seed = 0;
};

static_assert(sizeof(Torch) <= kBlockSize0 && sizeof(Candle) <= kBlockSize0 && sizeof(Candle2) <= kBlockSize0 &&
                  sizeof(Lantern) <= kBlockSize0 && sizeof(Lamp) <= kBlockSize0,
              "the light props fit the smallest pool");

GameObject* makeTorch(Point3 pos, char** tags, int kind);
GameObject* makeCandle(Point3 pos, int kind);
GameObject* makeCandle2(Point3 pos);
GameObject* makeLantern(Point3 pos);
GameObject* makeLamp(Point3 pos);
