/*
 * Makes models lie, fly or play an animation in the level, and writes them to and reads them from
 * save records. The flying forms of Prop go through init, which turns construction flags into
 * speed, lifetime and a place on the run list; the matrix and level forms skip it and start at
 * rest. msg_run moves a prop until its life runs out, after which msg_draw keeps using the last
 * matrix. ParticleProp reuses that flight and adds particles. The cosmetic classes stand apart
 * from Prop: they keep pointers to their names and build their matrix on each draw.
 */
#include "gamecore/objects/prop.h"

#include <cstring>
#include <new>

#include "gamecore/graphics/light.h"
#include "gamecore/graphics/model.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/kernel/lump.h"
#include "gamecore/objects/object.h"
#include "gamecore/objects/objmove.h"
#include "gamecore/objects/objrecord.h"
#include "gamecore/objects/factory.h"
#include "gamecore/objects/game.h"
#include "gamecore/objects/gameobj.h"
#include "gamecore/objects/gametasks.h"
#include "gamecore/objects/script.h"
#include "gamecore/kernel/emath.h"
#include "gamecore/world/automap.h"
#include "gamecore/world/world.h"

ParticleDef trailParticleFire2(238, 210, 100, 180, 105, 63, 4, 0, 30.0f, 5.0f, 0.95f, 2, 1, 0, nullptr);
// trailParticleSmoke is the missile trails' smoke (missile.cpp), the same description.

namespace {

constexpr uint32_t kPropObjectFlags = kObjPassable | kObjNeverTarget | kObjGhost | kObjDisposable;  // 0x1809
constexpr float kStep = 0.02f;         // seconds per frame
constexpr float kMinStep2 = 0.001f;    // squared step below which nothing moves
constexpr float kGravity = 32.4f;      // per frame, units per second
constexpr int kDefaultLife = 150;
// The fields from the rotation on take 11 bytes: 13 + 11 = 24 with a one-byte chunk number, 25 +
// 11 = 36 with a whole mask.
constexpr int kSaveShort = 24;
constexpr int kSaveLong = 36;

void copyName(char* to, size_t size, const char* from) {
  if (!from) {
    to[0] = 0;
    return;
  }
  // strncpy leaves no terminator when the text fills the space, so the last byte is set by hand: a
  // 16-byte field keeps 15 characters. size must be at least 1.
  std::strncpy(to, from, size - 1);
  to[size - 1] = 0;
}

}  // namespace

using namespace objbytes;

void* propFindResource(const char* lump, const char* name) {
  return lump && lump[0] && name && name[0] ? lumpFindResource(lump, name) : nullptr;
}

bool propClipSlide(GameObject* o, Point3 step, float* vx, float* vy) {
  if (!(step.x * step.x + step.y * step.y > kMinStep2)) return false;
  Point3 normal = {0, 0, 0};
  float t = worldClipMotion(world, o->pos, step, o->radius, 1, &normal);
  o->pos = pointAdd(o->pos, pointScale(step, t));
  objectUpdateInGrid(o);
  if (t < 1.0f) {
    // s is the speed into the surface plus a sliver; a prop already moving away gives a negative s
    // and keeps its velocity. With normal (1, 0) and vx = -100, s is 100.001 and vx becomes about
    // 50: the approach is cancelled and half of it returned.
    float s = 0.001f - (normal.x * *vx + normal.y * *vy);
    if (s > 0.0f) {
      *vx += normal.x * s * 1.5f;
      *vy += normal.y * s * 1.5f;
    }
  }
  return true;
}

// ---- Prop ------------------------------------------------------------------------------

Prop::Prop(Point3 p, const char* lump, const char* modelRes, const char* textureRes, long mask, int flagsIn)
    : GameObject(p, nullptr, nullptr) {
  setNames(lump, modelRes, textureRes);
  chunkMask = mask;
  yaw = static_cast<int16_t>(eRand());
  computeBox();
  if (flagsIn & 0x4) {
    pos = pointAdd(pos, boxCenter);
    objectUpdateInGrid(this);
  }
  init(flagsIn);
}

Prop::Prop(Point3 p, _modelHeader* m, _texture* t, long mask, int flagsIn) : GameObject(p, nullptr, nullptr) {
  model = m;
  texture = t;
  chunkMask = mask;
  yaw = static_cast<int16_t>(eRand());
  computeBox();
  if (flagsIn & 0x4) {
    pos = pointAdd(pos, boxCenter);
    objectUpdateInGrid(this);
  }
  init(flagsIn);
}

// Sets no model and stays off the run list; msg_load brings names, mask and the final matrix. The
// matrix is built here because msg_draw does not rebuild one for a resting prop.
Prop::Prop(Point3 p, short y, char** tagList) : GameObject(p, nullptr, tagList) {
  flags |= kPropObjectFlags;
  objectUpdateInGrid(this);
  yaw = y;
  propFlags = kPropResting;
  radius = 4.0f;
  matMakeTransYaw(&matrix, pos, static_cast<short>(y + 16384));
}

// The flags go straight into propFlags, whose bits differ from the construction flags: 0x2 means
// keep running here but spin in init.
Prop::Prop(Point3 p, const char* lump, const char* modelRes, const char* textureRes, long mask, int flagsIn,
           Matrix34* m)
    : GameObject(p, nullptr, nullptr) {
  initResting(flagsIn, m);
  setNames(lump, modelRes, textureRes);
  chunkMask = mask;
}

Prop::Prop(Point3 p, _modelHeader* mdl, _texture* t, long mask, int flagsIn, Matrix34* m)
    : GameObject(p, nullptr, nullptr) {
  initResting(flagsIn, m);
  flags |= kObjNeverSaved;
  model = mdl;
  texture = t;
  chunkMask = mask;
}

Prop::Prop(Point3 p, int flagsIn) : GameObject(p, nullptr, nullptr) { init(flagsIn); }

Prop::~Prop() = default;

GameObject* Prop::clone() { return objectCopyOf(*this); }

void Prop::setNames(const char* lump, const char* modelRes, const char* textureRes) {
  copyName(lumpName, sizeof lumpName, lump);
  copyName(modelName, sizeof modelName, modelRes);
  copyName(textureName, sizeof textureName, textureRes);
  model = static_cast<_modelHeader*>(propFindResource(lumpName, modelName));
  texture = static_cast<_texture*>(propFindResource(lumpName, textureName));
}

void Prop::computeBox() {
  if (!model) {
    boxCenter = {0, 0, 0};
    halfHeight = 0.0f;
    return;
  }
  int minX, minY, minZ, maxX, maxY, maxZ;
  modelGetBoundingBox(model, static_cast<long>(chunkMask), &minX, &minY, &minZ, &maxX, &maxY, &maxZ);
  // The shift rounds down, so -3 and 8 give 2, while -8 and 3 give -3. halfHeight is measured from
  // this rounded centre, which keeps the lowest point exact: with -3 and 8 it is 5.
  boxCenter = {static_cast<float>((minX + maxX) >> 1), static_cast<float>((minY + maxY) >> 1),
               static_cast<float>((minZ + maxZ) >> 1)};
  halfHeight = boxCenter.z - static_cast<float>(minZ);
}

void Prop::initResting(int flagsIn, Matrix34* m) {
  flags |= kPropObjectFlags;
  objectUpdateInGrid(this);
  propFlags = static_cast<uint16_t>(flagsIn | kPropResting);
  radius = 4.0f;
  matrix = *m;
  if (propFlags & kPropKeepRunning) {
    objectAddToRunList(this);
    flags |= kObjNeverSaved;
  }
  if (propFlags & kPropDisposable) flags |= kObjDisposable;
}

// Translates construction flags; later tests overwrite earlier ones, so 0x10 with 0x20 keeps the
// widest sideways throw but takes its rise from 0x20. With eRandf between 0 and 1, 0x1 gives up to
// 62 units per second either way on each axis, 0x8 up to 112 and 0x10 up to 162.
void Prop::init(int f) {
  flags |= kPropObjectFlags;
  objectUpdateInGrid(this);
  radius = 4.0f;
  if (f & 0x100) {
    propFlags |= kPropKeepRunning;
    flags |= kObjNeverSaved;
  }
  if (f & 0x200) propFlags |= kPropDisposable;
  if (f & 0x1) {
    velocityX = (eRandf() - 0.5f) * 124.0f;
    velocityY = (eRandf() - 0.5f) * 124.0f;
  }
  if (f & 0x8) {
    velocityX = (eRandf() - 0.5f) * 224.0f;
    velocityY = (eRandf() - 0.5f) * 224.0f;
  }
  if (f & 0x10) {
    velocityX = (eRandf() - 0.5f) * 324.0f;
    velocityY = (eRandf() - 0.5f) * 324.0f;
    zVel = eRandf() * 480.0f;
  }
  if (f & 0x20) zVel = eRandf() * 30.0f + 130.0f;
  if (f & 0x40) zVel = eRandf() * 60.0f + 260.0f;
  if (f & 0x2) spin = 2000;
  objectAddToRunList(this);
  // 150 frames are 3 seconds; 0x8000 gives the most an int16_t can hold, almost 11 minutes.
  life = (f & 0x8000) ? 32767 : kDefaultLife;
  if (f & 0x2000)
    propFlags |= kPropWooden;
  else if (f & 0x4000)
    propFlags |= kPropMetal;
  if (f & 0x10000) propFlags |= kPropLimitSpin;
  // Born at rest. This must come after the lifetime and run list lines, which it undoes, and after
  // 0x100 has set kPropKeepRunning.
  if (f & 0x80) {
    life = 0;
    propFlags |= kPropResting;
    if (!(propFlags & kPropKeepRunning)) objectRemoveFromRunList(this);
  }
  if (levelFlags & 0x100) {
    // Under water things are thrown less far and rise slower.
    if (zVel > 400.0f) zVel = 400.0f;
    // The cap comes first, so no rise exceeds 100 here: 480 becomes 400 and then 100, while 300
    // becomes 75.
    zVel *= 0.25f;
    velocityX *= 0.5f;
    velocityY *= 0.5f;
  }
}

void Prop::msg_run() {
  if (!(propFlags & kPropResting)) {
    propClipSlide(this, {velocityX * kStep, velocityY * kStep, 0.0f}, &velocityX, &velocityY);
    // Asked after the sideways move, so that the height belongs to the new place; halfHeight then
    // holds pos above the ground by the model's lower half.
    float floor = worldFindStandHeight(world, pos, radius) + halfHeight;
    zVel -= kGravity;
    pos.z += zVel * kStep;
    if (pos.z <= floor && zVel <= 0.0f) {
      pos.z = floor;
      velocityX *= 0.98f;
      velocityY *= 0.98f;
      // A landing at -100 bounces at 40. A prop lying on level ground drops to -32.4, is set back
      // on the floor and gets 12.96, less than the next frame's gravity, so it ends each frame on
      // the floor.
      zVel = zVel < -0.1f ? zVel * -0.4f : 0.0f;
    }
    yaw = static_cast<int16_t>(yaw + spin);
    spin = static_cast<int16_t>(spin > 10 ? spin - 10 : 0);
  }
  life = static_cast<int16_t>(life - 1);
  if (life <= 0 && !(propFlags & kPropResting)) {
    propFlags |= kPropResting;
    // Without kPropKeepRunning the prop leaves the run list with life at 0, so it does not go on
    // to the sinking below.
    if (!(propFlags & kPropKeepRunning)) {
      objectRemoveFromRunList(this);
      return;
    }
  }
  if (life < -50) {
    pos.z -= 0.1f;
    // pos and matrix go down together because msg_draw no longer rebuilds the matrix at rest. From
    // life -51 to -251 that is 201 steps of 0.1, about 20 units in 4 seconds, before the prop
    // deletes itself.
    matrix.m[3][2] -= 0.1f;
    if (life < -250) delete this;
  }
}

void Prop::msg_draw() {
  if (!(propFlags & kPropResting)) matMakeTransYaw(&matrix, pos, static_cast<short>(yaw + 16384));
  if (!model) return;  // a prop without a model has nothing to show
  bool highlighted = frameNm - 3 < highlightFrame;
  if (highlighted) {
    short offset[4] = {0, 0, 0, 32};
    lightSetAmbientOffset(offset);
  }
  modelDraw(model, texture, 1, pos, &matrix, nullptr, static_cast<unsigned long>(chunkMask), nullptr, 0);
  if (highlighted) lightResetOptionalParams();
}

int Prop::msg_save(void* buffer) {
  uint8_t* out = static_cast<uint8_t*>(buffer);
  writeI32(out + 0, objectSaveAddToStringPool(lumpName));
  writeI32(out + 4, objectSaveAddToStringPool(modelName));
  writeI32(out + 8, objectSaveAddToStringPool(textureName));
  // A mask with a single bit is stored as its number: 8 becomes 3 in one byte. A mask with several
  // bits is stored whole after a -1, whose first byte, at 12, tells msg_load that the long form
  // follows.
  int k = lilog2(static_cast<long>(chunkMask));
  int o;
  if (k <= 62 && chunkMask == (int64_t{1} << k)) {
    out[12] = static_cast<uint8_t>(k);
    o = 13;
  } else {
    writeI32(out + 12, -1);
    uint64_t mask = static_cast<uint64_t>(chunkMask);
    writeI32(out + 16, static_cast<int32_t>(mask));
    writeI32(out + 20, static_cast<int32_t>(mask >> 32));
    out[24] = 0;
    o = 25;
  }
  Quat q;
  matToQuaternion(&q, &matrix);
  // A unit quaternion has parts from -1 to 1, so x, y and z times 127 fit a signed byte and w
  // times 10000 fits 16 bits; a w of 0.7071 is stored as 7071.
  quatNormalize(&q);
  // A level may place a prop anywhere: values beyond any int are held at the
  // grid's limit before their low bits are kept.
  out[o + 0] = static_cast<uint8_t>(objectTruncate(q.x * 127.0f));
  out[o + 1] = static_cast<uint8_t>(objectTruncate(q.y * 127.0f));
  out[o + 2] = static_cast<uint8_t>(objectTruncate(q.z * 127.0f));
  writeI16(out + o + 3, objectTruncate(q.w * 10000.0f));
  writeI16(out + o + 5, objectTruncate(matrix.m[3][0]));
  writeI16(out + o + 7, objectTruncate(matrix.m[3][1]));
  writeI16(out + o + 9, objectTruncate(matrix.m[3][2]));
  return o == 13 ? kSaveShort : kSaveLong;
}

int Prop::msg_load(void* data, int size) {
  const uint8_t* in = static_cast<const uint8_t*>(data);
  // The size is tested before byte 12 is read, and a long record must also hold its 36 bytes. When
  // -1 is returned, nothing has been changed yet.
  if (size < kSaveShort || (static_cast<int8_t>(in[12]) == -1 && size < kSaveLong)) return -1;
  copyName(lumpName, sizeof lumpName, objectSaveGetFromStringPool(readI32(in + 0)));
  copyName(modelName, sizeof modelName, objectSaveGetFromStringPool(readI32(in + 4)));
  copyName(textureName, sizeof textureName, objectSaveGetFromStringPool(readI32(in + 8)));
  int8_t k = static_cast<int8_t>(in[12]);
  int o;
  if (k == -1) {
    chunkMask = static_cast<int64_t>(static_cast<uint64_t>(static_cast<uint32_t>(readI32(in + 16))) |
                                     static_cast<uint64_t>(static_cast<uint32_t>(readI32(in + 20))) << 32);
    o = 25;
  } else {
    chunkMask = static_cast<int64_t>(uint64_t{1} << (k & 63));
    o = 13;
  }
  Quat q = {static_cast<int8_t>(in[o]) / 127.0f, static_cast<int8_t>(in[o + 1]) / 127.0f,
            static_cast<int8_t>(in[o + 2]) / 127.0f, readI16(in + o + 3) * 0.0001f};
  quatToMat(&matrix, &q);
  // The stored place, in whole units, goes into the matrix alone; pos stays as the constructor set
  // it.
  matrix.m[3][0] = readI16(in + o + 5);
  matrix.m[3][1] = readI16(in + o + 7);
  matrix.m[3][2] = readI16(in + o + 9);
  flags |= kObjDisposable;
  model = static_cast<_modelHeader*>(propFindResource(lumpName, modelName));
  texture = static_cast<_texture*>(propFindResource(lumpName, textureName));
  return o == 13 ? kSaveShort : kSaveLong;
}

// ---- ParticleProp ------------------------------------------------------------------------

ParticleProp::ParticleProp(Point3 p, int f) : Prop(p, f) {
  radius = 12.0f;
  flags |= kObjNeverSaved | kObjNoGridDraw;
}

ParticleProp::~ParticleProp() = default;

GameObject* ParticleProp::clone() { return objectCopyOf(*this); }

void ParticleProp::msg_run() {
  Point3 a = eRandv();
  a = {a.x * 2.0f, a.y * 2.0f, a.z * 2.0f + 4.8f};
  Point3 b = pointScale(eRandv(), 2.0f);
  if (b.z < 0.0f) b.z = -b.z;
  Point3 p = pointAdd(pos, b);
  P_AddParticle(&trailParticleFire2, &p, &a, 0.0f);
  // The smoke starts four steps further along the flame's velocity: with no random part, a is 4.8
  // up and the smoke begins 19.2 above the fire.
  p = pointAdd(p, pointScale(a, 4.0f));
  P_AddParticle(&trailParticleSmoke, &p, &a, 0.0f);
  // The particles above leave from the place before this move. With the default life of 150 the
  // ember lasts 141 runs, until life reaches 9.
  Prop::msg_run();
  // An ember goes below a life of 10 long before a prop would sink away, so
  // Prop::msg_run has not ended it here.
  if (life < 10) delete this;
}

// ---- CosmeticProp ------------------------------------------------------------------------

CosmeticProp::CosmeticProp(Point3 p, short y) : GameObject(p, nullptr, nullptr) {
  yaw = y;
  flags |= kObjNeverTarget;
}

CosmeticProp::CosmeticProp(Point3 p, short y, int f, int h, int r, char* lump, char* modelRes, char* textureRes)
    : GameObject(p, nullptr, nullptr) {
  yaw = y;
  flags |= static_cast<uint32_t>(f);
  height = static_cast<float>(h);
  radius = static_cast<float>(r);
  cullHeight = static_cast<uint8_t>(h);
  cullRadius = static_cast<uint8_t>(r);
  // Only the pointers are kept, and msg_save reads through them later, so the text must outlive
  // the prop.
  lumpName = lump;
  modelName = modelRes;
  textureName = textureRes;
  model = static_cast<_modelHeader*>(propFindResource(lump, modelRes));
  texture = static_cast<_texture*>(propFindResource(lump, textureRes));
}

CosmeticProp::~CosmeticProp() = default;

GameObject* CosmeticProp::clone() { return objectCopyOf(*this); }

void CosmeticProp::msg_draw() {
  if (!model) return;
  Matrix34 m;
  matMakeTransYaw(&m, pos, static_cast<short>(yaw + 16384));
  modelDraw(model, texture, 1, pos, &m, nullptr, static_cast<unsigned long>(-1L), nullptr, 0);
}

// The record has no place or yaw, so these must come from the constructor.
int CosmeticProp::msg_save(void* buffer) {
  uint8_t* out = static_cast<uint8_t*>(buffer);
  writeI32(out + 0, objectSaveAddToStringPool(lumpName));
  writeI32(out + 4, objectSaveAddToStringPool(modelName));
  writeI32(out + 8, objectSaveAddToStringPool(textureName));
  writeI32(out + 12, static_cast<int32_t>(flags));
  writeI16(out + 16, static_cast<int32_t>(height));
  writeI16(out + 18, static_cast<int32_t>(radius));
  return 20;
}

// A prop is never a creature or a player, whatever a stored record claims:
// code that meets an object with those flags takes it for one.
constexpr uint32_t kPropNotClassFlags = kObjCreature | kObjPlayer;

int CosmeticProp::msg_load(void* data, int size) {
  const uint8_t* in = static_cast<const uint8_t*>(data);
  if (size < 20) return -1;
  lumpName = objectSaveGetFromStringPool(readI32(in + 0));
  modelName = objectSaveGetFromStringPool(readI32(in + 4));
  textureName = objectSaveGetFromStringPool(readI32(in + 8));
  flags = static_cast<uint32_t>(readI32(in + 12)) & ~kPropNotClassFlags;
  int h = readI16(in + 16), r = readI16(in + 18);
  height = static_cast<float>(h);
  radius = static_cast<float>(r);
  cullHeight = static_cast<uint8_t>(h);
  cullRadius = static_cast<uint8_t>(r);
  model = static_cast<_modelHeader*>(propFindResource(lumpName, modelName));
  texture = static_cast<_texture*>(propFindResource(lumpName, textureName));
  return 20;
}

// ---- CosmeticPropAnim ----------------------------------------------------------------------

CosmeticPropAnim::CosmeticPropAnim(Point3 p, short y) : GameObject(p, nullptr, nullptr) {
  // Starts no animation and joins no run list: msg_load does both once the names are known.
  yaw = y;
  flags |= kObjNeverTarget;
}

CosmeticPropAnim::CosmeticPropAnim(Point3 p, short y, int f, int h, int r, char* lump, char* modelRes,
                                   char* textureRes, char* animRes, int mode, int mask)
    : GameObject(p, nullptr, nullptr) {
  yaw = y;
  flags |= static_cast<uint32_t>(f) | kObjNeverTarget;
  height = static_cast<float>(h);
  radius = static_cast<float>(r);
  cullHeight = static_cast<uint8_t>(h);
  cullRadius = static_cast<uint8_t>(r);
  lumpName = lump;
  modelName = modelRes;
  textureName = textureRes;
  animName = animRes;
  animMode = mode;
  chunkMask = mask;
  model = static_cast<_modelHeader*>(propFindResource(lump, modelRes));
  texture = static_cast<_texture*>(propFindResource(lump, textureRes));
  // Reads lumpName, animName and animMode, so it comes after they are set.
  startAnimation();
  objectAddToSlowRunList(this);
}

CosmeticPropAnim::~CosmeticPropAnim() = default;

GameObject* CosmeticPropAnim::clone() { return objectCopyOf(*this); }

void CosmeticPropAnim::startAnimation() {
  animAdd(&anim, static_cast<AnimationHeader*>(propFindResource(lumpName, animName)), (animMode & 0x2) ? 4 : 1);
  if (animMode & 0x1) animSetToEnd(&anim);
}

void CosmeticPropAnim::msg_run() {
  // The result is kept and handed back on the next run, so the call can carry its state from one
  // run to the next.
  activity = static_cast<int8_t>(objectActiveProcessing(this, activity, 480));
  animAdvanceAnimation(&anim, &pos, nullptr, nullptr);
}

void CosmeticPropAnim::msg_draw() {
  if (!model) return;
  Matrix34 m;
  matMakeTransYaw(&m, pos, static_cast<short>(yaw + 16384));
  // The 32-bit mask is widened with its sign: -1 selects every chunk, and a mask with bit 31 set
  // takes in the higher chunks too.
  modelDraw(model, texture, 1, pos, &m, &anim, static_cast<unsigned long>(static_cast<long>(chunkMask)), nullptr,
            0);
}

int CosmeticPropAnim::msg_save(void* buffer) {
  uint8_t* out = static_cast<uint8_t*>(buffer);
  writeI32(out + 0, objectSaveAddToStringPool(lumpName));
  writeI32(out + 4, objectSaveAddToStringPool(modelName));
  writeI32(out + 8, objectSaveAddToStringPool(textureName));
  writeI32(out + 12, objectSaveAddToStringPool(animName));
  writeI32(out + 16, static_cast<int32_t>(flags));
  writeI32(out + 20, animMode);
  writeI32(out + 24, chunkMask);
  writeI16(out + 28, static_cast<int32_t>(height));
  writeI16(out + 30, static_cast<int32_t>(radius));
  return 32;
}

int CosmeticPropAnim::msg_load(void* data, int size) {
  const uint8_t* in = static_cast<const uint8_t*>(data);
  if (size < 32) return -1;
  lumpName = objectSaveGetFromStringPool(readI32(in + 0));
  modelName = objectSaveGetFromStringPool(readI32(in + 4));
  textureName = objectSaveGetFromStringPool(readI32(in + 8));
  animName = objectSaveGetFromStringPool(readI32(in + 12));
  flags = static_cast<uint32_t>(readI32(in + 16)) & ~kPropNotClassFlags;
  animMode = readI32(in + 20);
  chunkMask = readI32(in + 24);
  int h = readI16(in + 28), r = readI16(in + 30);
  height = static_cast<float>(h);
  radius = static_cast<float>(r);
  cullHeight = static_cast<uint8_t>(h);
  cullRadius = static_cast<uint8_t>(r);
  model = static_cast<_modelHeader*>(propFindResource(lumpName, modelName));
  texture = static_cast<_texture*>(propFindResource(lumpName, textureName));
  startAnimation();
  objectAddToSlowRunList(this);
  return 32;
}
