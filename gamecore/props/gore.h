// Gore and ice chunks: pieces that fly and bounce under the rigid-body
// physics, leaving drops and decals; the level's breakable ice sheet and the
// ice pieces of the freezing effects.
#pragma once

#include <cstdint>

#include "gamecore/objects/phprop.h"

// Kind bits of a gore chunk.
enum : int { kGoreHidden = 1, kGoreEcto = 2, kGoreSlime = 4, kGoreNoDecals = 8 };

class GutChunk : public PhProp {
 public:
  // From the effect lump's gore model (the float has no effect).
  GutChunk(Point3 pos, int partMask, int kind, float unused);
  GutChunk(Point3 pos, const char* lump, const char* model, const char* texture, long partMask, int physicsFlags,
           int kind, float scale);
  // A severed part flung from the current pose of a creature's model.
  GutChunk(Point3 pos, short yaw, _modelHeader* sourceModel, AnimationState* sourceAnimation, const char* lump,
           const char* model, const char* texture, long partMask, int physicsFlags, int kind, float scale);
  ~GutChunk() override;
  void msg_run() override;
  void msg_draw() override;
  GameObject* clone() override;
  // The rigid body's vertical velocity.
  float verticalVelocity() const;

  int32_t kind = 0;
  float previousVz = 0.0f;
  int32_t splatsLeft = 2;
  int8_t landed = 0;
};
static_assert(sizeof(GutChunk) <= kBlockSize0, "a gore chunk fits the smallest pool");

// The level's ice sheet; bursts into chunks once "iceSheetBroken" is set.
class Ice : public GameObject {
 public:
  Ice(Point3 pos, short yaw, char* lump, char* model, char* texture, char* chunkModel, char* chunkTexture);
  ~Ice() override;
  void msg_run() override;
  void msg_draw() override;
  GameObject* clone() override;
  char* lump = nullptr;
  char* modelName = nullptr;
  char* textureName = nullptr;
  char* chunkModelName = nullptr;
  char* chunkTextureName = nullptr;
  _modelHeader* model = nullptr;
  _texture* texture = nullptr;
};
static_assert(sizeof(Ice) <= kBlockSize0, "an ice sheet fits the smallest pool");

// One chunk of a broken ice sheet: puffs for 90 frames, bursts on its first
// three contacts.
class PhIce : public PhProp {
 public:
  PhIce(Point3 pos, const char* lump, const char* model, const char* texture, long partMask, int physicsFlags);
  ~PhIce() override;
  void msg_run() override;
  GameObject* clone() override;
  int32_t puffs = 0;
  int32_t bursts = 0;
};
static_assert(sizeof(PhIce) <= kBlockSize0, "an ice-sheet chunk fits the smallest pool");

// A one-frame ice chunk model of the freezing crust.
class IceChunk : public GameObject {
 public:
  IceChunk(Point3 pos, int yaw);
  ~IceChunk() override;
  void msg_run() override;
  void msg_draw() override;
  GameObject* clone() override;
  int16_t life = 1;
};

class LooseIceChunk : public PhProp {
 public:
  LooseIceChunk(Point3 pos, int partMask);
  ~LooseIceChunk() override;
  GameObject* clone() override;
};

class FrostStormIceChunk : public PhProp {
 public:
  FrostStormIceChunk(Point3 pos, int partMask);
  ~FrostStormIceChunk() override;
  GameObject* clone() override;
};

GameObject* makeIce(Point3 pos, short yaw, char* lump, char* model, char* texture, char* brokenModel,
                    char* brokenTexture);
