// A catapult that works its arm in a loop, loads a burning bomb into its
// bucket at the start of every swing and lets it fly at a fixed point of the
// swing. Invisible blockers make its frame solid; any hit breaks it into
// burning debris. Level scripts may veto single throws, hold it until a cut
// scene starts it, and hear of its destruction.
#pragma once

#include <cstdint>

#include "gamecore/graphics/anim.h"
#include "gamecore/kernel/list.h"
#include "gamecore/objects/gameobj.h"

class FireBomblet;

extern GameObject::resourceMap catapultResourceMap[];

class Catapult : public GameObject {
 public:
  // The arm's times: a swing that restarts below kLoadTime loads, one past
  // kReleaseTime lets go.
  static constexpr float kLoadTime = 2.10018f;
  static constexpr float kReleaseTime = 158.5797f;
  static constexpr int kBlockers = 18;

  Catapult(Point3 position, short yaw, char** tags);
  ~Catapult() override;
  void msg_hurt(float damage, GameObject* attacker, int kinds) override;
  void msg_trigger(int value) override;
  void msg_run() override;
  void msg_draw() override;
  int msg_load(void* data, int size) override;
  int msg_save(void* buffer) override;
  GameObject* clone() override;
  AnimationState* propAnimation() override { return &anim; }

  // The bomb in the bucket: a one-way link, so a bomb destroyed elsewhere
  // (a level clear) leaves none behind.
  FireBomblet* bomb() const;
  int blockerCount() const;

  uint8_t active = 0;
  uint8_t loaded = 0;
  char* script = nullptr;
  uint8_t armed = 0;
  uint8_t showSwing = 0;
  uint8_t hide = 0;
  uint8_t broken = 0;
  ListHead bombLink;
  AnimationState4 anim;
  Point3 attachDir = {0, 0, 0};
  float launchSpeed = 6.62f;
  int32_t stagger = 0;
  ListHead blockers;

 private:
  void startArm();
  void letGo();
};
static_assert(sizeof(Catapult) <= kBlockSize0, "a catapult fits the smallest pool");

GameObject* makeCatapult(Point3 pos, short yaw, char** tags);
