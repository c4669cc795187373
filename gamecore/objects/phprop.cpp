/*
 * Simulates a loose model chunk or dropped item as a rigid body until it settles, then replaces it
 * with a still object. The constructors place it and run common, initStuff and swish in that
 * order, because the later two read the item and scale that common stores. msg_run then adds
 * gravity, ground contacts and sliding to the body and copies the result to pos. When life has run
 * out and the body is slow enough, or too much time has passed, convert creates an ItemProp or
 * resting Prop in the same pose and queues this object for deletion.
 */
#include "gamecore/objects/phprop.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "gamecore/graphics/anim.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/kernel/lump.h"
#include "gamecore/kernel/text.h"
#include "gamecore/objects/itemprop.h"
#include "gamecore/objects/object.h"
#include "gamecore/objects/objmove.h"
#include "gamecore/sound/sound.h"
#include "gamecore/objects/factory.h"
#include "gamecore/objects/game.h"
#include "gamecore/objects/gameobj.h"
#include "gamecore/objects/gametasks.h"
#include "gamecore/objects/prop.h"
#include "gamecore/objects/script.h"
#include "gamecore/player/item.h"
#include "gamecore/kernel/emath.h"
#include "gamecore/world/world.h"
#include "gamecore/props/props.h"

// One halo shared by all PhProps; msg_draw passes it to itemHalo again before each item is drawn.
HaloDef PhProp::halo = {255, 255, 255, 0, 409.0f};

namespace {

constexpr float kGravity = 0.216f;
constexpr float kGravityUnderwater = 0.0648f;
constexpr float kContactBand = 2.0f;    // points this close above the ground touch it
constexpr float kSpring = 0.006f;
constexpr float kDamping = 0.95f;
constexpr float kSpinLimit = 0.05f;
constexpr float kRestSpeed = 0.2f;
constexpr float kFireSpeed = 0.8f;
constexpr int kForcedRest = -220;
constexpr uint64_t kNoTurnBit = 0x20000;

AnimationHeader* fxSound(const char* name) { return static_cast<AnimationHeader*>(lumpFindResource("fx.lmp", name)); }

bool allBelow(const Point3& a, const Point3& b, float limit) {
  return std::fabs(a.x) < limit && std::fabs(a.y) < limit && std::fabs(a.z) < limit && std::fabs(b.x) < limit &&
         std::fabs(b.y) < limit && std::fabs(b.z) < limit;
}

// Gives -1 for an empty mask; 0xA gives 3. The unsigned copy lets bit 63 be tested like the
// others.
int highestBit(int64_t mask) {
  if (mask == 0) return -1;
  uint64_t m = static_cast<uint64_t>(mask);
  int k = 63;
  while (!(m & (uint64_t{1} << k))) --k;
  return k;
}

// The drop sound of an item by its kind, slot and material bits; null for none.
const char* itemDropSound(const item::description& d) {
  // An item without a table row counts as kind 0, slot 0. The order of the tests decides when
  // several material bits are set: outside kind 0 and slot 3, 0x200000 wins over 0x40000.
  const item::itemTableEntry* row = d.entry();
  uint64_t b = d.bits;
  int kind = row ? row->kind : 0;
  int slot = row ? row->slot : 0;
  if (kind == 0) {
    if (b & 0x800000) return "inv_drop_mdwp_wd.anm";
    if (b & 0x40000) return "inv_drop_mdwp_mtl.anm";
  } else if (slot == 3) {
    if (b & (0x800000 | 0x40000)) return "inv_drop_sm_shield.anm";
  } else if (b & 0x800000) {
    return "inv_drop_mdwp_wd.anm";
  }
  if (b & 0x200000) return "inv_drop_chain.anm";
  if (b & 0x40000) return "inv_drop_mwdp_mtl.anm";
  if (b & 0x100000) return "inv_drop_leather.anm";
  if (b & 0x80000) return "inv_drop_cloth.anm";
  if (b & 0x1000000) return "inv_drop_potion.anm";
  if (b & (0x4000000 | 0x2000000 | 0x10000000)) return "inv_drop_jewelry.anm";
  return nullptr;
}

}  // namespace

// ---- construction ------------------------------------------------------------------------

PhProp::PhProp(Point3 p, const char* lump, const char* modelRes, const char* textureRes, long mask, int f,
               item::description* given, float s)
    : Prop(p, lump, modelRes, textureRes, mask, f) {
  common(f, given, s);
  initStuff(f);
  swish(f);
}

PhProp::PhProp(Point3 p, _modelHeader* m, _texture* t, long mask, int f, item::description* given, float s)
    : Prop(p, m, t, mask, f) {
  common(f, given, s);
  initStuff(f);
  swish(f);
}

PhProp::PhProp(Point3 p, Matrix34* m, const char* lump, const char* modelRes, const char* textureRes, long mask,
               int f, item::description* given, float s)
    : Prop(p, lump, modelRes, textureRes, mask, f | 0x4) {
  common(f, given, s);
  matrix = *m;
  topChunk = highestBit(chunkMask);
  // The box centre carried through the whole matrix, rotation and translation.
  Point3 c;
  // Needs the matrix and boxCenter; pos must be the box centre because the body turns about it.
  // The grid is updated afterwards since Prop was built at p.
  matTransform(&c, m, &boxCenter);
  pos = pointAdd(p, c);
  objectUpdateInGrid(this);
  initStuff(f);
  swish(f);
  flags |= kObjSaveDisposable;
}

PhProp::PhProp(Point3 p, short y, _modelHeader* bodyModel, AnimationState* bodyAnim, const char* lump,
               const char* modelRes, const char* textureRes, long mask, int f, item::description* given, float s)
    : Prop(p, lump, modelRes, textureRes, mask, f | 0x4) {
  common(f, given, s);
  // Set here ahead of initStuff because the bone lookup below needs it.
  topChunk = highestBit(chunkMask);
  Matrix34 bone, turn;
  animGetBoneMatrix(bodyAnim, bodyModel ? modelGetPrimaryBone(bodyModel, topChunk) : 0, &bone);
  matMakeTransYawScale(&turn, {0, 0, 0}, static_cast<short>(y + 16384), s);
  matMul(&bone, &bone, &turn);
  Point3 c;
  matTransform(&c, &bone, &boxCenter);
  pos = pointAdd(p, c);
  objectUpdateInGrid(this);
  initStuff(f);
  swish(f);
  flags |= kObjSaveDisposable;
}

PhProp::~PhProp() = default;

GameObject* PhProp::clone() {
  void* block = GameObject::operator new(sizeof(PhProp));
  // The block is tested before the copy constructor runs, so a failed allocation gives null.
  return block ? new (block) PhProp(*this) : nullptr;
}

void PhProp::common(int, item::description* given, float s) {
  item = item::description{};
  scale = s;
  flags |= kObjNeverSaved;
  // A null item or one of kind 0 leaves a plain prop. Otherwise the description is copied, so the
  // caller keeps its own, and the object becomes pokeable.
  if (given && given->kind != 0) {
    std::memcpy(&item, given, sizeof item);
    hasItem = 1;
    flags |= kObjPokeable;
    flags &= ~kObjGhost;
  }
  fireState = 0;
  ignoreContacts = 0;
}

void PhProp::swish(int f) {
  if (!hasItem || !(f & 0x19)) return;
  int e = eRand();
  char name[32];
  // The remainder picks one of three sounds: e = 7 gives number 2.
  std::snprintf(name, sizeof name, "game_swish_chest%d.anm", e % 3 + 1);
  soundPlaySequence(fxSound(name), this, 1.0f);
}

void PhProp::initStuff(int f) {
  // An item with this bit is treated as if the caller had passed 0x1000, which zeroes the inverse
  // inertia below.
  if (hasItem && (item.bits & kNoTurnBit)) f |= 0x1000;
  float size[3] = {1.0f, 1.0f, 1.0f};
  if (model) {
    int lo[3], hi[3];
    modelGetBoundingBox(model, static_cast<long>(chunkMask), &lo[0], &lo[1], &lo[2], &hi[0], &hi[1], &hi[2]);
    // A box flat in two axes would have no finite inertia: one unit at least.
    for (int k = 0; k < 3; ++k) size[k] = hi[k] > lo[k] ? static_cast<float>(hi[k] - lo[k]) : 1.0f;
  }
  bodyInit(&body, 1.0f, 1.0f, size[0] * scale, size[1] * scale, size[2] * scale);
  body.position = pos;
  body.momentum = {velocityX * 0.02f, velocityY * 0.02f, zVel * 0.02f};
  float k = (f & (0x10 | 0x400)) ? 10.0f : 2.0f;
  float u1 = eRandf(), u2 = eRandf(), u3 = eRandf();
  // Each axis gets a random spin between -k and k, so 10 or 2 at the most either way.
  body.angularMomentum = {(2.0f * u1 - 1.0f) * k, (2.0f * u2 - 1.0f) * k, (2.0f * u3 - 1.0f) * k};
  topChunk = highestBit(chunkMask);
  Quat q;
  matToQuaternion(&q, &matrix);
  body.orientation = q;
  bodyUpdateMatrix(&body);
  impulseCoefficient = (f & 0x800) ? -0.1f : -0.4f;
  if (f & 0x1000) {
    body.invInertia = {0, 0, 0};
    // Rebuilt at once so that not even the first step turns it.
    bodyUpdateMatrix(&body);
  }
}

// State 1 lets msg_run light one StaticFire near the ground and move on to 2; any state but 0
// throws flying fire when the slide reports a hit.
void PhProp::setOnFire(int state) { fireState = static_cast<int8_t>(state); }

// ---- the item ------------------------------------------------------------------------------

int PhProp::msg_getPokeName(uint16_t* text, int) {
  // msg_draw passes this frame on to itemHalo.
  highlightFrame = frameNm;
  itemPokeName(text, &item);
  return 1;
}

void PhProp::msg_poke(int p) {
  if (itemPoke(&item, p)) delete this;
}

// ---- flight --------------------------------------------------------------------------------

void PhProp::dropSound() {
  const char* name = nullptr;
  if (hasItem)
    name = itemDropSound(item);
  else if (propFlags & kPropWooden)
    name = "inv_drop_mdwp_wd.anm";
  else if (propFlags & kPropMetal)
    name = "inv_drop_mdwp_mtl.anm";
  if (name) soundPlaySequence(fxSound(name), this, 1.0f);
}

void PhProp::msg_run() {
  // Looked for on every eighth frame only, and never again once inWater is set, so the splash
  // plays once.
  if (!inWater && frameNm % 8 == 0 && worldCheckForWater(world, pos, 12.0f, nullptr)) {
    inWater = 1;
    eRand();  // kept so that every console draws alike
    soundPlaySequence(fxSound("foly_wtrsplash_sml1.anm"), this, 0.2f);
    worldPerturbWater(world, pos, 700.0f, 24.0f);
  }
  // Dividing by invMass makes the fall independent of mass: with invMass 0.5 the momentum loses
  // 0.432 and the velocity 0.216.
  body.momentum.z -= ((levelFlags & 0x100) ? kGravityUnderwater : kGravity) / body.invMass;

  // groundHeight is the one found at the end of the previous run.
  const float limit = groundHeight + kContactBand;
  Point3 F = {0, 0, 0}, T = {0, 0, 0};
  groundContact = 0;
  bool contact = false;
  const int chunks = model && model->chunkCount > 0 ? model->chunkCount : 0;
  const Matrix33& M = body.rotation;
  // The mask has 64 bits, so a shift by 64 or more must not be reached.
  for (int chunk = 0; chunk < chunks && chunk < 64; ++chunk) {
    if (!(static_cast<uint64_t>(chunkMask) & (uint64_t{1} << chunk))) continue;
    const int8_t* points = static_cast<const int8_t*>(modelGetCollision(model, chunk));
    if (!points) continue;  // a chunk without collision data has no contact points
    for (int n = 0; n < 8; ++n) {
      Point3 local = {points[3 * n] - boxCenter.x, points[3 * n + 1] - boxCenter.y, points[3 * n + 2] - boxCenter.z};
      // Only the height is worked out at first; the full transform is left to points that touch.
      float z = M.m[2][0] * local.x + M.m[2][1] * local.y + M.m[2][2] * local.z + body.position.z;
      if (z >= limit) continue;
      Point3 w;
      matUntransform(&w, const_cast<Matrix33*>(&M), &local);
      w = pointAdd(w, body.position);
      if (ignoreContacts > 0) {
        // Counts touching points, not frames: a value of 3 drops the first three, with neither
        // bounce nor damping.
        --ignoreContacts;
        continue;
      }
      contact = true;
      Point3 v;
      bodyGetVelocity(&body, &w, &v);
      if (v.z < -1.0f && !inWater) dropSound();
      // A point already rising gets no second bounce, though the spring below still pushes it.
      if (v.z < 0.0f) {
        bodyApplyImpulse(&body, w, {0, 0, 1}, impulseCoefficient);
        groundContact = 1;
      }
      float depth = limit - w.z;
      // Caps the push at 0.006 a point; a depth of 0.5 gives 0.003.
      if (depth > 1.0f) depth = 1.0f;
      float f = depth * kSpring;
      if (f > 0.0f) {
        Point3 up = {0, 0, f};
        bodyAddForce(&body, &w, &up, &F, &T);
      }
    }
  }
  if (propFlags & kPropLimitSpin) {
    float* L = &body.angularMomentum.x;
    const float* inv = &body.invInertia.x;
    for (int i = 0; i < 3; ++i) {
      // A body that cannot turn has zeros here, and the clamp divides by them. With inv 0.5 and L
      // 0.4 the rate 0.2 is over the limit, so L becomes 0.1.
      if (inv[i] == 0.0f) continue;
      if (std::fabs(L[i] * inv[i]) > kSpinLimit) L[i] = (L[i] < 0.0f ? -kSpinLimit : kSpinLimit) / inv[i];
    }
  }
  bodyApplyForce(&body, F, T, 1.0f);
  if (contact) {
    body.momentum.x *= kDamping;
    body.momentum.y *= kDamping;
  }
  body.angularMomentum = pointScale(body.angularMomentum, kDamping);

  // pos takes the height from before this step's vertical move. Snapping it to the ground leaves
  // body.position.z alone, as only x and y are copied back below.
  pos = body.position;
  body.position.z += body.momentum.z * body.invMass;
  float g = worldFindStandHeight(world, pos, radius);
  groundHeight = g;
  if (pos.z - 0.01f <= g) pos.z = g;
  Point3 step = {body.momentum.x * body.invMass, body.momentum.y * body.invMass, 0.0f};
  // The slide must stay the left operand: it has to run for props that are not burning too.
  if (propClipSlide(this, step, &body.momentum.x, &body.momentum.y) && fireState != 0) {
    Point3 v;
    bodyGetVelocity(&body, &pos, &v);
    fxFlyingFire(&body.position, &v, cullRadius * 0.8f, 1.0f, false);
  }
  body.position.x = pos.x;
  body.position.y = pos.y;
  objectUpdateInGrid(this);

  if (fireState == 1 && std::fabs(pos.z - g) < 12.0f && allBelow(body.momentum, body.angularMomentum, kFireSpeed)) {
    fireState = 2;
    int e = eRand();
    // The third argument runs from 400 to 2350 in steps of 50: e = 45 gives 650.
    new StaticFire(pos, 200.0f, 400 + 50 * (e % 40), 0.5f);
  }

  // Once life is down to 0 the prop may settle on any run, and from -221 it is converted even if
  // still moving.
  if (life < kForcedRest) {
    convert();
    return;
  }
  int before = life;
  life = static_cast<int16_t>(life - 1);
  if (before > 0) return;
  if (allBelow(body.momentum, body.angularMomentum, kRestSpeed)) convert();
}

void PhProp::poseMatrix() {
  // The body's rotation is the transpose of the layout drawn with, so the indices swap. The final
  // shift by -boxCenter puts the box centre at body.position.
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) matrix.m[i][j] = body.rotation.m[j][i];
  matrix.m[3][0] = body.position.x;
  matrix.m[3][1] = body.position.y;
  matrix.m[3][2] = body.position.z;
  matScale(&matrix, scale);
  matTrans(&matrix, -boxCenter.x, -boxCenter.y, -boxCenter.z);
}

void PhProp::convert() {
  // The body has moved since the last draw, so the pose is rebuilt before the successor takes it.
  poseMatrix();
  if (hasItem)
    new ItemProp(pos, &item, &matrix);
  else if (lumpName[0])
    new Prop(pos, lumpName, modelName, textureName, static_cast<long>(chunkMask), propFlags | kPropResting, &matrix);
  else
    new Prop(pos, model, texture, static_cast<long>(chunkMask), propFlags | kPropResting, &matrix);
  // Only queued, since msg_run is still executing on this object.
  objectAddToDeleteList(this);
}

void PhProp::msg_draw() {
  poseMatrix();
  if (hasItem) {
    itemHalo(&item, highlightFrame, &halo);
  }
  if (model)
    modelDraw(model, texture, 1, body.position, &matrix, nullptr, static_cast<unsigned long>(chunkMask), nullptr, 0);
  if (hasItem) modelResetOptionalParams();
}
