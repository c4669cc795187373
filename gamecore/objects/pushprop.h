// A crate the players shove around: a cube simulated as a rigid body that
// falls, rests on its eight corners on the ground and on the tops of other
// objects, tips, spins and slides to a stop, keeps out of the world's solid
// parts and out of other objects, and pushes what it overlaps. It sleeps
// until a player or a touching crate wakes it and then simulates for a fixed
// number of frames; its physical state is saved with the level.
#pragma once

#include <cstdint>

#include "gamecore/kernel/emath.h"
#include "gamecore/objects/body.h"
#include "gamecore/objects/gameobj.h"

struct _texture;

class PushPhysicsProp : public GameObject {
 public:
  // The yaw is not used: the body takes a random turn of its own.
  PushPhysicsProp(Point3 pos, short yaw, char* lump, char* model, char* texture, float halfSize);
  // A crate to be completed by msg_load.
  explicit PushPhysicsProp(Point3 pos);
  ~PushPhysicsProp() override;

  void msg_run() override;
  void msg_draw() override;
  void msg_collision(GameObject* other) override;
  int msg_load(void* data, int size) override;
  int msg_save(void* buffer) override;
  GameObject* clone() override;

  float groundHeight = 0.0f;  // the support found by the last run
  _body body;
  Point3 lastPos = {0, 0, 0};
  int32_t pushLockTimer = 0;  // frames during which overlaps do not shift the crate
  int32_t wakeTimer = 0;      // frames of simulation left; 0 asleep
  float halfSize = 0.0f;
  _modelHeader* model = nullptr;
  _texture* texture = nullptr;
  // Text owned elsewhere (the factory's literals or a record block's pool).
  char* lumpName = nullptr;
  char* modelName = nullptr;
  char* textureName = nullptr;

 private:
  void setUp();
  void settle();
};

constexpr int kPushPropSaveBytes = 68;
constexpr int kPushPropWakeFrames = 190;

static_assert(sizeof(PushPhysicsProp) <= kBlockSize0, "a crate fits the smallest pool");
