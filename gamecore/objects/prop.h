// Props: models lying in or flying through a level. A Prop has a cheap
// flight (a clipped horizontal velocity, gravity, a bounce and a spin), a
// lifetime after which it rests, and for temporary debris a slow sinking and
// self-destruction. ParticleProp is an invisible ember that trails fire and
// smoke; CosmeticProp and CosmeticPropAnim only draw, still or animated.
#pragma once

#include <cstdint>

#include "gamecore/graphics/anim.h"
#include "gamecore/graphics/particle.h"
#include "gamecore/kernel/emath.h"
#include "gamecore/objects/gameobj.h"

struct _texture;

// Prop flags (Prop::propFlags).
enum : uint16_t {
  kPropResting = 0x1,      // no motion; the matrix is no longer rebuilt
  kPropKeepRunning = 0x2,  // stays on the run list at rest, sinks and goes
  kPropDisposable = 0x4,   // the matrix forms make the object disposable
  kPropWooden = 0x8,
  kPropMetal = 0x10,
  kPropLimitSpin = 0x20,
};

class Prop : public GameObject {
 public:
  // Named resources in a lump, with construction flags.
  Prop(Point3 pos, const char* lump, const char* model, const char* texture, long chunkMask, int flags);
  // Resolved resources, with construction flags; the names stay empty.
  Prop(Point3 pos, _modelHeader* model, _texture* texture, long chunkMask, int flags);
  // A level prop at rest, completed by msg_load.
  Prop(Point3 pos, short yaw, char** tags);
  // At rest with a drawing matrix; here flags are prop flags.
  Prop(Point3 pos, const char* lump, const char* model, const char* texture, long chunkMask, int flags,
       Matrix34* m);
  Prop(Point3 pos, _modelHeader* model, _texture* texture, long chunkMask, int flags, Matrix34* m);
  // No model.
  Prop(Point3 pos, int flags);
  ~Prop() override;

  void msg_run() override;
  void msg_draw() override;
  int msg_load(void* data, int size) override;
  int msg_save(void* buffer) override;
  GameObject* clone() override;

  // The common set-up of the flying forms: object flags, radius, the
  // construction flags, the run list and the lifetime.
  void init(int flags);

  _modelHeader* model = nullptr;
  _texture* texture = nullptr;
  char lumpName[16] = {};
  char modelName[64] = {};
  char textureName[64] = {};
  int64_t chunkMask = 0;
  Point3 boxCenter = {0, 0, 0};  // model units
  float velocityX = 0.0f;        // units per second
  float velocityY = 0.0f;
  int32_t highlightFrame = 0;
  float halfHeight = 0.0f;
  int16_t spin = 0;
  int16_t life = 0;
  Matrix34 matrix = {};
  uint16_t propFlags = 0;

 protected:
  // Stores and resolves the three names (cut to their fields' sizes).
  void setNames(const char* lump, const char* model, const char* texture);
  // boxCenter and halfHeight from the model's box over chunkMask.
  void computeBox();
  // The shared part of the matrix forms.
  void initResting(int flags, Matrix34* m);
};

// One horizontal step of a flying prop or body: when the step is longer than
// the smallest move, o moves by it as far as the world lets it and is
// relinked; when something stops it, the velocity (vx, vy) into the surface
// is taken away and half of it returned outward. Returns false for a step
// too short to move.
bool propClipSlide(GameObject* o, Point3 step, float* vx, float* vy);

// A resource of a prop's lump; null when a name is missing or empty (a prop
// made from resolved resources or save data without names has nothing to
// look up) or the lump lacks it.
void* propFindResource(const char* lump, const char* name);

// The ember's particles; the smoke is the one missile trails use.
extern ParticleDef trailParticleFire2;
extern ParticleDef trailParticleSmoke;

class ParticleProp : public Prop {
 public:
  ParticleProp(Point3 pos, int flags);
  ~ParticleProp() override;
  void msg_run() override;
  GameObject* clone() override;
};

class CosmeticProp : public GameObject {
 public:
  CosmeticProp(Point3 pos, short yaw);
  CosmeticProp(Point3 pos, short yaw, int flags, int height, int radius, char* lump, char* model, char* texture);
  ~CosmeticProp() override;
  void msg_draw() override;
  int msg_load(void* data, int size) override;
  int msg_save(void* buffer) override;
  GameObject* clone() override;

  // Pointers to text owned elsewhere (constant rows or a record block's pool).
  char* lumpName = nullptr;
  char* modelName = nullptr;
  char* textureName = nullptr;
  _modelHeader* model = nullptr;
  _texture* texture = nullptr;
};

class CosmeticPropAnim : public GameObject {
 public:
  CosmeticPropAnim(Point3 pos, short yaw);
  CosmeticPropAnim(Point3 pos, short yaw, int flags, int height, int radius, char* lump, char* model, char* texture,
                   char* anim, int animMode, int chunkMask);
  ~CosmeticPropAnim() override;
  void msg_run() override;
  void msg_draw() override;
  int msg_load(void* data, int size) override;
  int msg_save(void* buffer) override;
  GameObject* clone() override;
  AnimationState* propAnimation() override { return &anim; }

  char* lumpName = nullptr;
  char* modelName = nullptr;
  char* textureName = nullptr;
  char* animName = nullptr;
  _modelHeader* model = nullptr;
  _texture* texture = nullptr;
  AnimationState anim;
  int8_t activity = 0;
  int32_t chunkMask = 0;
  int32_t animMode = 0;  // 0x1: start at the end; 0x2: hold the last frame

 private:
  void startAnimation();
};

static_assert(sizeof(ParticleProp) <= kBlockSize0, "a prop fits the smallest pool");
static_assert(sizeof(CosmeticPropAnim) <= kBlockSize0, "a cosmetic prop fits the smallest pool");
