/*
 * Simulates a cube as a rigid body, one step per run, while wakeTimer counts down. An awake run
 * tests the eight corners against the support height the previous run left in groundHeight,
 * applies the forces they gather, then clips against the world, parts from neighbours and finds
 * the next support. Two positions are kept: pos is the middle of the base, and body.position is
 * the cube's centre, halfSize higher. Contacts come in through msg_collision, which adds momentum
 * and wake time.
 */
#include "gamecore/objects/pushprop.h"

#include <cmath>
#include <new>
#include <typeinfo>

#include "gamecore/graphics/model.h"
#include "gamecore/kernel/emath.h"
#include "gamecore/kernel/lump.h"
#include "gamecore/objects/object.h"
#include "gamecore/objects/objfind.h"
#include "gamecore/objects/objmove.h"
#include "gamecore/objects/objrecord.h"
#include "gamecore/objects/prop.h"
#include "gamecore/player/player.h"
#include "gamecore/world/world.h"

namespace {

constexpr float kGravity = 0.216f;        // per frame
constexpr float kFriction = 0.1f;
constexpr float kCornerBounce = -0.2f;
constexpr float kMaxDepth = 4.0f;
constexpr float kSpring = 0.01f;
constexpr int kPushLockFrames = 30;
constexpr int kFindRoom = 16;             // at most 15 objects and the null
constexpr float kRestStep = 6.0f;         // a top this close below the base carries the crate

// Matches the exact type, so a class derived from the crate would not count. The casts in
// msg_collision and msg_run depend on this test; o must not be null.
bool isCrate(GameObject* o) { return typeid(*o) == typeid(PushPhysicsProp); }

}  // namespace

// halfSize has to be set before setUp, which sizes the body from it. The crate starts asleep, so
// msg_run leaves it as placed until a contact wakes it.
PushPhysicsProp::PushPhysicsProp(Point3 p, short, char* lump, char* modelRes, char* textureRes, float half)
    : GameObject(p, nullptr, nullptr) {
  halfSize = half;
  lumpName = lump;
  modelName = modelRes;
  textureName = textureRes;
  model = static_cast<_modelHeader*>(propFindResource(lump, modelRes));
  texture = static_cast<_texture*>(propFindResource(lump, textureRes));
  flags |= kObjStandableTop;
  groundHeight = 0.0f;
  setUp();
  body.position = {pos.x, pos.y, pos.z + halfSize};
  objectAddToRunList(this);
  lastPos = pos;
  pushLockTimer = 0;
  wakeTimer = 0;
}

PushPhysicsProp::PushPhysicsProp(Point3 p) : GameObject(p, nullptr, nullptr) {
  flags |= kObjStandableTop;
  objectAddToRunList(this);
  lastPos = pos;
}

PushPhysicsProp::~PushPhysicsProp() = default;

// The copy shares the name, model and texture pointers with this crate. With no block to be had
// the result is null.
GameObject* PushPhysicsProp::clone() {
  void* block = GameObject::operator new(sizeof(PushPhysicsProp));
  return block ? new (block) PushPhysicsProp(*this) : nullptr;
}

// The radius lies between the half side and the half diagonal of the base: halfSize 20 gives
// height 40 and radius 24, while the corners of an upright crate are 28.3 from its axis.
void PushPhysicsProp::setUp() {
  height = 2.0f * halfSize;
  radius = 1.2f * halfSize;
  float edge = 2.0f * halfSize;
  bodyInit(&body, 1.0f, 1.0f, edge, edge, edge);
}

// Cuts off creeping motion. Sums of absolute values are compared, so momentum (0.05, 0.04) sums to
// 0.09 and is zeroed. Vertical momentum is left alone, so gravity can still build up.
void PushPhysicsProp::settle() {
  if (std::fabs(body.momentum.x) + std::fabs(body.momentum.y) < 0.094f) body.momentum.x = body.momentum.y = 0.0f;
  Point3& L = body.angularMomentum;
  if (std::fabs(L.x) + std::fabs(L.y) + std::fabs(L.z) < 0.149f) L = {0, 0, 0};
}

void PushPhysicsProp::msg_collision(GameObject* other) {
  if (other->flags & kObjPlayer) {
    Point2 m = playerMoveDelta(other);
    float len = std::sqrt(m.x * m.x + m.y * m.y);
    float along = len > 0.0f ? (body.momentum.x * m.x + body.momentum.y * m.y) / len : 0.0f;
    // Only momentum along the player's own movement limits the push. A move of (3, 4) against a
    // resting crate gives along = 0 and adds (0.03, 0.04).
    if (along < 1.0f) {
      body.momentum.x += m.x * 0.01f;
      body.momentum.y += m.y * 0.01f;
    }
    GameObject* found[kFindRoom];
    // The box is 20000 high, so crates stacked above or below wake too. This crate gets its own
    // wake time by being found like the others.
    objectFindInBox({pos.x - radius, pos.y - radius, -10000.0f}, {pos.x + radius, pos.y + radius, 10000.0f}, found,
                    kFindRoom);
    for (int i = 0; found[i]; ++i)
      if (isCrate(found[i])) static_cast<PushPhysicsProp*>(found[i])->wakeTimer = kPushPropWakeFrames;
  } else if (isCrate(other)) {
    // Taking over the larger count, not a fresh 190 frames, spreads the wake through a pile
    // without crates renewing each other for ever.
    int32_t theirs = static_cast<PushPhysicsProp*>(other)->wakeTimer;
    if (theirs > wakeTimer) wakeTimer = theirs;
  }
}

void PushPhysicsProp::msg_run() {
  if (wakeTimer == 0) return;
  --wakeTimer;
  // A crate made for loading and never loaded has no body to simulate.
  if (body.invMass == 0.0f) {
    wakeTimer = 0;
    return;
  }
  // Dividing by invMass scales the change with the mass, so the speed falls by 0.216 a frame
  // whatever the mass.
  body.momentum.z -= kGravity / body.invMass;
  Point3 F = {0, 0, 0}, T = {0, 0, 0};
  if (pushLockTimer != 0) --pushLockTimer;

  bool strayed = false;
  // lastPos is the crate's own place or that of an object carrying it. A corner further from it
  // than one edge, 40 for halfSize 20, counts as hanging over: its floor drops to 0 and overlaps
  // stop shifting the crate for 30 runs.
  const float edge2 = (2.0f * halfSize) * (2.0f * halfSize);
  for (int n = 0; n < 8; ++n) {
    // The bits of n pick the signs: n = 5 gives (-h, +h, -h).
    Point3 local = {(n & 1) ? -halfSize : halfSize, (n & 2) ? -halfSize : halfSize, (n & 4) ? -halfSize : halfSize};
    Point3 c;
    matUntransform(&c, &body.rotation, &local);
    c = pointAdd(c, body.position);
    float floor = groundHeight;
    float ox = c.x - lastPos.x, oy = c.y - lastPos.y;
    if (ox * ox + oy * oy > edge2) {
      pushLockTimer = kPushLockFrames;
      strayed = true;
      floor = 0.0f;
    }
    if (c.z < floor) {
      float depth = floor - c.z;
      Point3 v;
      bodyGetVelocity(&body, &c, &v);
      Point3 friction = {-kFriction * v.x, -kFriction * v.y, 0.0f};
      bodyAddForce(&body, &c, &friction, &F, &T);
      // The impulse acts at once, while friction and spring wait in F and T. The velocity is read
      // again because the damping below needs the speed after the impulse.
      if (v.z < 0.0f) {
        bodyApplyImpulse(&body, c, {0, 0, 1}, kCornerBounce);
        bodyGetVelocity(&body, &c, &v);
      }
      if (depth > kMaxDepth) depth = kMaxDepth;
      // Depth 3 with v.z at 1 gives 0.03 - 0.01 = 0.02. A corner rising fast makes s negative, and
      // that is dropped so the ground never pulls.
      float s = depth * kSpring - v.z * kSpring;
      if (s > 0.0f) {
        Point3 up = {0, 0, s};
        bodyAddForce(&body, &c, &up, &F, &T);
      }
    }
  }
  if (strayed) {
    float dx = pos.x - lastPos.x, dy = pos.y - lastPos.y;
    float len = std::sqrt(dx * dx + dy * dy);
    if (len > 0.0f) {
      dx /= len;
      dy /= len;
      if (body.momentum.x * dx + body.momentum.y * dy < 2.0f) {
        body.momentum.x += dx * 0.05f;
        body.momentum.y += dy * 0.05f;
      }
    }
  }
  settle();
  bodyApplyForce(&body, F, T, 1.0f);
  settle();

  pos = body.position;
  pos.z -= halfSize;
  propClipSlide(this, {body.momentum.x * body.invMass, body.momentum.y * body.invMass, 0.0f}, &body.momentum.x,
                &body.momentum.y);
  lastPos = pos;
  float support = -100000.0f;

  GameObject* found[kFindRoom];
  objectFindInBox({pos.x - radius, pos.y - radius, pos.z}, {pos.x + radius, pos.y + radius, pos.z + height - 6.0f},
                  found, kFindRoom);
  const float top = pos.z + height;
  for (int i = 0; found[i]; ++i) {
    GameObject* o = found[i];
    if ((o->flags & kObjPassable) || o == this) continue;
    float dx = pos.x - o->pos.x, dy = pos.y - o->pos.y;
    float dist = std::sqrt(dx * dx + dy * dy);
    if (!(dist + 0.001f < radius + o->radius)) continue;
    if (o->flags & kObjStandableTop) {
      // With the base at 100 and height 40, an object whose top is 95 is passed over, one with its
      // top at 103 carries the crate, and one with its top at 120 is parted from sideways.
      if (top < o->pos.z) continue;
      float oTop = o->pos.z + o->height;
      if (oTop < pos.z) continue;
      if (oTop - pos.z < kRestStep) {
        if (oTop > support) support = oTop;
        lastPos = o->pos;
        continue;
      }
    }
    // Two centres on one vertical line have no direction to part in.
    if (dist > 0.0f) {
      // Scales the centre offset to the overlap: radii summing to 40 at distance 30 give s = 1/3,
      // a push of 10.
      float s = (radius + o->radius - dist) / dist;
      Point3 push = {dx * s, dy * s, 0.0f};
      bool locked = pushLockTimer != 0 || (isCrate(o) && static_cast<PushPhysicsProp*>(o)->pushLockTimer != 0);
      if (!locked) {
        float t = worldClipMotion(world, pos, push, radius, 1, nullptr);
        pos = pointAdd(pos, pointScale(push, t));
        objectUpdateInGrid(this);
      }
      float nx = dx / dist, ny = dy / dist;
      // k is what the outward momentum lacks to reach 0.001. Closing in at 0.4 gives k = 0.401,
      // and 1.5 times that leaves about 0.2 outward, a weak bounce.
      float k = 0.001f - (nx * body.momentum.x + ny * body.momentum.y);
      if (k > 0.0f) {
        body.momentum.x += nx * k * 1.5f;
        body.momentum.y += ny * k * 1.5f;
      }
      objectUpdateInGrid(this);
    }
    o->msg_collision(this);
    msg_collision(o);
  }

  // Clipping and pushing worked on pos, so the body takes x and y from it. Height is integrated on
  // the body and reaches pos in the next run.
  body.position.x = pos.x;
  body.position.y = pos.y;
  body.position.z += body.momentum.z * body.invMass;
  float stand = worldFindStandHeight(world, pos, radius);
  groundHeight = stand > support ? stand : support;
  if (pos.z - 0.01f <= groundHeight && body.momentum.z <= 0.0f) pos.z = groundHeight;
  objectUpdateInGrid(this);
}

void PushPhysicsProp::msg_draw() {
  if (!model) return;
  Matrix34 m;
  // Transposed, because the corners are turned with matUntransform and the drawn cube has to match
  // them.
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) m.m[i][j] = body.rotation.m[j][i];
  m.m[3][0] = body.position.x;
  m.m[3][1] = body.position.y;
  m.m[3][2] = body.position.z;
  _drawRecord* shadow = modelDrawShadow(model, 1, &m, nullptr, 0);
  modelDraw(model, texture, 1, body.position, &m, nullptr, 0xFFFFFFFFul, shadow, 0);
}

int PushPhysicsProp::msg_save(void* buffer) {
  using namespace objbytes;
  char* out = static_cast<char*>(buffer);
  writeF32(out + 0, halfSize);
  writeI32(out + 4, objectSaveAddToStringPool(lumpName));
  writeI32(out + 8, objectSaveAddToStringPool(modelName));
  writeI32(out + 12, objectSaveAddToStringPool(textureName));
  // The order must match v in msg_load; 16 bytes and 13 floats make the 68. Timers and
  // groundHeight are not stored.
  const float values[13] = {body.position.x,    body.position.y,    body.position.z,    body.orientation.x,
                            body.orientation.y, body.orientation.z, body.orientation.w, body.momentum.x,
                            body.momentum.y,    body.momentum.z,    body.angularMomentum.x,
                            body.angularMomentum.y, body.angularMomentum.z};
  for (int i = 0; i < 13; ++i) writeF32(out + 16 + 4 * i, values[i]);
  return kPushPropSaveBytes;
}

int PushPhysicsProp::msg_load(void* data, int size) {
  using namespace objbytes;
  if (size < kPushPropSaveBytes) return -1;
  const char* in = static_cast<const char*>(data);
  halfSize = readF32(in + 0);
  lumpName = objectSaveGetFromStringPool(readI32(in + 4));
  modelName = objectSaveGetFromStringPool(readI32(in + 8));
  textureName = objectSaveGetFromStringPool(readI32(in + 12));
  model = static_cast<_modelHeader*>(propFindResource(lumpName, modelName));
  texture = static_cast<_texture*>(propFindResource(lumpName, textureName));
  // Must come before the saved state is set, since bodyInit starts the body afresh.
  setUp();
  float v[13];
  for (int i = 0; i < 13; ++i) v[i] = readF32(in + 16 + 4 * i);
  body.position = {v[0], v[1], v[2]};
  body.orientation = {v[3], v[4], v[5], v[6]};
  body.momentum = {v[7], v[8], v[9]};
  body.angularMomentum = {v[10], v[11], v[12]};
  // Corner tests and drawing read body.rotation, which has to follow the loaded orientation.
  bodyUpdateMatrix(&body);
  return kPushPropSaveBytes;
}
