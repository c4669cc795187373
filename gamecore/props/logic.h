// The small objects that wire a level to its script: a lever players throw
// back and forth, a counter and a timer that turn triggers into script
// calls, a poke reflector that lends its prompt and use to named objects, a
// trap that hurts players stepping in, an invisible blocker, and a numbered
// test location.
#pragma once

#include <cstdint>

#include "gamecore/objects/gameobj.h"

extern GameObject::resourceMap leverResMap[];

class Lever : public GameObject {
 public:
  static constexpr int kSaveBytes = 10;
  Lever(Point3 position, short yaw, char** tags);
  ~Lever() override;
  void msg_run() override;
  void msg_draw() override;
  int msg_load(void* data, int size) override;
  int msg_save(void* buffer) override;
  int msg_getPokeName(uint16_t* text, int player) override;
  void msg_poke(int player) override;
  GameObject* clone() override;
  // The handle's turn at a throw position: -7000 to 7000 along a smooth step.
  static int handleAngle(float throwPos);

  float throwPos = 0;
  int8_t direction = 1;
  int8_t moving = 0;
};

class Counter : public GameObject {
 public:
  Counter(Point3 position, char** tags);
  ~Counter() override;
  void msg_trigger(int on) override;
  int msg_load(void* data, int size) override;
  int msg_save(void* buffer) override;
  GameObject* clone() override;
  int32_t count = 0;
};

class Timer : public GameObject {
 public:
  Timer(Point3 position, char** tags);
  ~Timer() override;
  void msg_trigger(int on) override;
  void msg_run() override;
  GameObject* clone() override;
  int32_t framesLeft = 0;
  int32_t value = 0;
};

class PokeReflector : public GameObject {
 public:
  PokeReflector(Point3 position, char** tags);
  ~PokeReflector() override;
  int msg_getPokeName(uint16_t* text, int player) override;
  void msg_poke(int player) override;
  GameObject* clone() override;
  // Set while this reflector is asking its targets: a reflector that points
  // back at itself, or a cycle of them, ends there instead of recursing.
  uint8_t busy = 0;
};

class Trap : public GameObject {
 public:
  Trap(Point3 position, short yaw, char** tags);
  ~Trap() override;
  void msg_run() override;
  void msg_draw() override;
  GameObject* clone() override;
  int8_t inside[4] = {0, 0, 0, 0};
};

class Blocker : public GameObject {
 public:
  Blocker(Point3 position, short yaw, char** tags);
  ~Blocker() override;
  GameObject* clone() override;
};

class TestLocation : public GameObject {
 public:
  TestLocation(Point3 position, short yaw, char** tags);
  ~TestLocation() override;
  GameObject* clone() override;
  int32_t number = 0;
};

static_assert(sizeof(Lever) <= kBlockSize0 && sizeof(Counter) <= kBlockSize0 && sizeof(Timer) <= kBlockSize0 &&
                  sizeof(PokeReflector) <= kBlockSize0 && sizeof(Trap) <= kBlockSize0 &&
                  sizeof(Blocker) <= kBlockSize0 && sizeof(TestLocation) <= kBlockSize0,
              "the logic objects fit the smallest pool");

GameObject* makeLever(Point3 pos, int yaw, char** tags);
GameObject* makeCounter(Point3 pos, char** tags);
GameObject* makeTimer(Point3 pos, char** tags);
GameObject* makePokeReflector(Point3 pos, char** tags);
GameObject* makeTrap(Point3 pos, short yaw, char** tags);
GameObject* makeBlocker(Point3 pos, short yaw, char** tags);
