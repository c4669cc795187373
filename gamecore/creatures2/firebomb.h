// Burning bombs: the invisible emitter that launches them while a player is
// near, the spinning bomb that drops from the sky or is lobbed up from far
// below (and that the catapult throws), and the fragments a bomb bursts into.
// Bombs and fragments bounce, burn what they touch and set small fires.
#pragma once

#include <cstdint>

#include "gamecore/graphics/light.h"
#include "gamecore/objects/gameobj.h"

extern GameObject::resourceMap bombResMap[];

class FireBomb : public GameObject {
 public:
  FireBomb(Point3 position, short yaw, char** tags);
  void msg_run() override;
  GameObject* clone() override;

  uint8_t scorchCount = 0;
  uint8_t skydrop = 0;
  uint8_t fireOK = 1;
  int32_t period = 200;
  int32_t counter = 0;
};

// What a bomb and its fragments share: the flight under gravity with a
// terminal speed, the ground test and bounce, the burning touch and the
// kill height.
class BurningBomb : public GameObject {
 public:
  static constexpr float kGravity = -0.1316784f;
  static constexpr float kTerminal = -7.0339637f;

  BurningBomb(Point3 start, float size);
  void msg_draw() override;

  // One frame's flight (nothing while held).
  void move();
  // The ground test and the burning touch (neither while held or falling
  // free), then the kill height. Answers true on an impact (bounce() has
  // run); sets dying when the bomb comes to rest or falls below its kill
  // height.
  bool groundAndBurn(float damage);
  virtual void bounce() = 0;

  Point3 velocity = {0, 0, 0};
  int8_t bounces = 0;
  uint8_t fireOK = 0;
  uint8_t held = 0;
  uint8_t fallStarted = 0;
  uint8_t fallingFree = 0;  // rolled off after an impact: no more ground or damage tests
  uint8_t dying = 0;
  int16_t spin = 0;
  int16_t spinSpeed = 0;
  float floorHeight = 0;
  float killHeight = 0;
  uint64_t chunks = ~0ull;

 protected:
  // A small fire where the bomb lies, lives base + 50 x (draw % spread).
  void startFire(float z, int base, int spread);
};

class FireBomblet : public BurningBomb {
 public:
  FireBomblet(Point3 origin, short yaw, char* scorchCount, Point3 start, Point3* velocity, int fireOK);
  ~FireBomblet() override;
  void msg_run() override;
  GameObject* clone() override;
  void bounce() override;
  void setHold(int on) { held = static_cast<uint8_t>(on); }
  void detach() { scorchCount = nullptr; }

  Light light;
  uint8_t lightFlashed = 0;
  uint8_t thrown = 0;
  char* scorchCount = nullptr;
};

class FireBombletJr : public BurningBomb {
 public:
  explicit FireBombletJr(FireBomblet* parent);
  void msg_run() override;
  GameObject* clone() override;
  void bounce() override;
};

static_assert(sizeof(FireBomb) <= kBlockSize0 && sizeof(FireBomblet) <= kBlockSize0 &&
                  sizeof(FireBombletJr) <= kBlockSize0,
              "the bombs fit the smallest pool");

GameObject* makeFireBomb(Point3 pos, short yaw, char** tags);
