// The ambient wildlife of the levels: one class for every animal that only
// lives in the scenery. The level names the animal by its entity class name;
// lump, model, texture and animations follow from that name or from tags. A
// critter idles, ambles about near home, runs from what touches it, follows
// an authored line, or perches and flies off when a player comes near. It
// cannot be hurt and saves nothing.
#pragma once

#include "gamecore/creatures1/creature.h"
#include "gamecore/world/line.h"

class Critter : public Creature {
 public:
  Critter(char* name, Point3 position, short yaw, char** tags);

  void msg_hurt(float, GameObject*, int) override {}
  GameObject* clone() override;
  void msg_run() override;
  void msg_draw() override;
  void msg_collision(GameObject* other) override;
  int msg_save(void*) override { return 0; }
  int msg_load(void*, int) override { return 0; }
  _modelHeader* getModel() override { return model; }
  void setState(int s) override;
  // The per-animal special cases, by the lower-cased name.
  void specificInit(const char* name, const char* lumpName);
  // Flying off, the critter fades as it rises and is gone from a height of 196.
  static bool drawnAtHeight(float offset) { return static_cast<int>(offset * 0.5f) < 98; }

  gameLinePathState pathState = {};
  float turnRate = 1.0f;
  int32_t moveTime = 150;
  int32_t idleTime = 50;
  int32_t oneShotInterval = 150;
  int32_t nextOneShot = 0;
  _modelHeader* model = nullptr;
  _texture* texture = nullptr;
  AnimationHeader* idleAnim = nullptr;
  AnimationHeader* extraAnimA = nullptr;
  AnimationHeader* extraAnimB = nullptr;
  AnimationHeader* moveAnim = nullptr;
  AnimationHeader* followAnim = nullptr;
  AnimationHeader* fleeAnim = nullptr;
  AnimationHeader* perchIdleAnim = nullptr;
  AnimationHeader* perchFleeAnim = nullptr;
  uint32_t critterFlags = kCritterSteerOnly;
  float heightOffset = 0.0f;  // drawn this far above its position
  int32_t scareRadius = 0;    // a player nearer makes a perched critter take off

  enum : uint32_t { kCritterClimbs = 1, kCritterSteerOnly = 2, kCritterSwimmer = 4 };

 private:
  bool hasPath() const { return pathState.lineName != nullptr; }
  void extraOneShot(int animFlags);
  bool playerWithinScareRadius() const;
  void flyOff();
  void blend(AnimationHeader* a, float time, int animFlags);
};

enum : int {
  kCritterFlee = 7,
  kCritterPath = 12,
  kCritterPerched = 13,
  kCritterGone = 14,
  kCritterPerchedReturns = 15,
  kCritterFlyingReturns = 16,
};

GameObject* makeCritter(char* name, Point3 pos, short yaw, char** tags);
