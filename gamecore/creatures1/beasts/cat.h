// The town cat: idles, sits, walks or gallops about and bolts when bumped.
// It never attacks. Its locomotion is one blend of idle, walk or gallop and
// their left and right turning variants, weighted by a smoothed measure of
// how fast it turns, with the body drawn leaning into the turn.
#pragma once

#include "gamecore/creatures1/creature.h"

class Cat : public Creature {
 public:
  Cat(Point3 position, short yaw, char** tags);
  Cat(const Cat&) = default;

  GameObject* clone() override;
  void msg_run() override;
  void msg_draw() override;
  void msg_collision(GameObject* other) override;
  void setState(int s) override;

  void switchToWalk() { switchTo(kWalkRows); }
  void switchToRun() { switchTo(kRunRows); }
  void addTurnAnimation();
  void subTurnAnimation();
  bool readyToSwitch() const { return anim.count == 1; }

  int32_t textureIndex = 0;  // body texture row 2 + this
  int32_t catType = 0;       // 0 roams; others start seated; 1 is never startled
  int32_t stateEndTime = 0;
  int32_t fidgetTime = 0;
  int32_t leanYaw = 0;       // drawn turned this much into a turn
  float lean = 0.0f;
  float leanVelocity = 0.0f;

 private:
  static constexpr int kWalkRows = 19;  // walk, walk left, walk right
  static constexpr int kRunRows = 11;   // gallop and its turns
  void switchTo(int firstRow);
};

enum : int { kCatWalking = 1, kCatGalloping = 3, kCatSeated = 13 };
enum : int {
  kCatTexture = 2,
  kCatIdleA = 14,
  kCatIdleB = 15,
  kCatSitIdleA = 16,
  kCatSitIdleB = 17,
  kCatSitIdleC = 18,
};
extern GameObject::resourceMap catResourceMap[];

GameObject* makeCat(Point3 pos, short yaw, char** tags);
