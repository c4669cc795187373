/*
 * Runs a fire and its smoke, a ring of puffs between smokeTail and smokeHead kept in sixteenths of
 * a unit relative to the fire. msg_run steps life, strength and wind, adds and moves puffs, then
 * emits flames, sparks and damage while the fire burns and is visible; msg_draw turns the same
 * ring, flicker and strength into sprites. A life of -1 burns for good, a positive one counts
 * down, and at 0 the object stays only until its ring is empty.
 */
#include "gamecore/creatures2/staticfire.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "gamecore/kernel/core.h"
#include "gamecore/kernel/emath.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/kernel/mem.h"
#include "gamecore/objects/gametasks.h"
#include "gamecore/objects/object.h"
#include "gamecore/objects/objfind.h"
#include "gamecore/objects/objmove.h"
#include "gamecore/props/fxkit.h"
#include "gamecore/props/hazardkit.h"
#include "gamecore/ui/cutscene.h"

ParticleDef StaticFire::fireParticle(300, 200, 48, 88, 244, 56, 4, 26, 26.0f, 11.0f, 2.3f, 1, 1, 0, nullptr);
ParticleDef StaticFire::sparkParticle(375, 267, 92, 128, 55, 55, 4, 0, 5.0f, 8.0f, -0.37f, 2, 2, 0, nullptr);

namespace {
constexpr float kVisible = 941.0f;
constexpr float kWindStep = 4.48f;

bool townLevel() { return std::strstr(engineCurrentLevelName, "var") != nullptr; }
}  // namespace

StaticFire::StaticFire(Point3 p, short, char** tagList) : GameObject(p, nullptr, tagList) {
  // These two come before init, which reads them to choose the ring and the smoke height; the
  // later tags come after it because init resets radius, density and lockWind.
  if (findTagString("bigOne", 0)) bigOne = static_cast<uint8_t>(findTagInt("bigOne", 0) != 0);
  if (findTagString("smallOne", 0)) smallOne = static_cast<uint8_t>(findTagInt("smallOne", 0) != 0);
  setUpLight(true);
  init();
  if (findTagString("lockWind", 0)) lockWind = static_cast<uint8_t>(findTagInt("lockWind", 0) != 0);
  if (findTagString("radius", 0)) radius = static_cast<float>(findTagInt("radius", 0));
  if (findTagString("density", 0)) density = static_cast<float>(findTagInt("density", 0));
  if (findTagString("fire", 0)) fire = static_cast<uint8_t>(findTagInt("fire", 0) != 0);
}

StaticFire::StaticFire(Point3 p, float height, int frames, float sizeFactor) : GameObject(p, nullptr, nullptr) {
  setUpLight(false);
  init();
  smokeHeight = height;
  maxSmokeSize = 25000.0f * sizeFactor;
  life = frames;
  // A fire lit by something burning is no part of the level's record.
  flags |= kObjNeverSaved;
  // Crowded fires burn shorter, and only the newest lights the scene.
  GameObject* found[129];
  objectFindInBox({pos.x - 30, pos.y - 30, pos.z - 30}, {pos.x + 30, pos.y + 30, pos.z + 30}, found, 129);
  int others = 0;
  for (int i = 0; found[i]; ++i) {
    if (found[i] == this) continue;
    ++others;
    if (StaticFire* f = dynamic_cast<StaticFire*>(found[i])) lightDeactivate(&f->light);
  }
  if (others >= 4) life /= 2;
}

void StaticFire::setUpLight(bool level) {
  hazardFireLight(&light, {pos.x, pos.y, pos.z + 36.0f}, level ? -16 : 0, 120.0f, level ? 0.0f : 1.0f);
}

void StaticFire::init() {
  radius = 16.0f;
  yaw = 0;
  cullRadius = 60;
  flags |= kObjPassable | kObjTraceAlways;
  life = -1;
  density = 1.0f;
  strength = 1.0f;
  lockWind = 0;
  smokeHead = smokeTail = 0;
  windTimer = static_cast<float>(eRand() % 300);
  spinSeed = eRand();
  maxSmokeSize = 25000.0f;
  if (bigOne) {
    smoke = static_cast<Smokelet*>(memAlloc(kBigRing * static_cast<int>(sizeof(Smokelet)), "smokebomb"));
    std::memset(smoke, 0, kBigRing * sizeof(Smokelet));
    smokeCapacity = kBigRing;
    smokeHeight = 500.0f;
  } else {
    smoke = smokelets;
    smokeCapacity = kRing;
    smokeHeight = smallOne ? 200.0f : 400.0f;
  }
  newWind(0);
  objectAddToRunList(this);
  objectAlwaysDraw(this);
}

StaticFire::~StaticFire() {
  if (smoke != smokelets) memFree(smoke);
}

// The copy gets a ring of its own: the inner one, or a block for a big fire.
GameObject* StaticFire::clone() {
  auto* c = static_cast<StaticFire*>(objectCopyOf(*this));
  if (!c) return nullptr;
  // Left at the original's ring, the pointer would make both fires move the same puffs and both
  // destructors free one block.
  c->smoke = c->smokelets;
  if (smoke != smokelets) {
    c->smoke = static_cast<Smokelet*>(memAlloc(kBigRing * static_cast<int>(sizeof(Smokelet)), "smokebomb"));
    std::memcpy(c->smoke, smoke, kBigRing * sizeof(Smokelet));
  }
  return c;
}

// Adding the capacity keeps the sum positive after the head wraps: head 3 and tail 98 of 100 give
// 5.
int StaticFire::smokeCount() const { return (smokeHead - smokeTail + smokeCapacity) % smokeCapacity; }

void StaticFire::newWind(int angle) {
  windX = static_cast<int16_t>(fxTrunc(kWindStep * icos(angle)));
  windY = static_cast<int16_t>(fxTrunc(kWindStep * isin(angle)));
  // A gust pushes only the puffs in slots matching r, about a quarter of them, so the column
  // spreads instead of moving as one; drift adds up over gusts.
  const int r = eRand() & 3;
  for (int i = smokeTail; i != smokeHead; i = (i + 1) % smokeCapacity)
    if ((i & 3) == r) {
      smoke[i].vx = static_cast<int16_t>(smoke[i].vx + windX);
      smoke[i].vy = static_cast<int16_t>(smoke[i].vy + windY);
    }
}

void StaticFire::addSmokelet() {
  Point3 v = fxBall(fxRand(this));
  Point3 p = pointScale(v, radius * strength);
  p.z = std::fabs(p.z);
  const int next = (smokeHead + 1) % smokeCapacity;
  // One slot stays empty, since a full ring would otherwise look like an empty one: 100 slots hold
  // 99 puffs. A puff without room is dropped.
  if (next == smokeTail) return;
  Smokelet& s = smoke[smokeHead];
  s.x = static_cast<int16_t>(fxTrunc(16.0f * p.x));
  s.y = static_cast<int16_t>(fxTrunc(16.0f * p.y));
  s.z = static_cast<int16_t>(fxTrunc(16.0f * p.z));
  s.vx = static_cast<int16_t>(fxTrunc((eRandf() - 0.5f) * kWindStep));
  s.vy = static_cast<int16_t>(fxTrunc((eRandf() - 0.5f) * kWindStep));
  smokeHead = static_cast<int16_t>(next);
}

void StaticFire::updateSmokelets() {
  for (int i = smokeTail; i != smokeHead; i = (i + 1) % smokeCapacity) {
    Smokelet& s = smoke[i];
    s.x = static_cast<int16_t>(s.x + s.vx);
    s.y = static_cast<int16_t>(s.y + s.vy);
    s.z = static_cast<int16_t>(s.z + 8);
    // A puff at the limit retires the oldest slot, which need not be its own because starting
    // heights differ. The tail moves at most once per puff visited, so it cannot pass the head.
    if (s.z >= smokeLimit) smokeTail = static_cast<int16_t>((smokeTail + 1) % smokeCapacity);
  }
}

void StaticFire::msg_run() {
  cutDim = static_cast<uint8_t>(cutMode != 0 && std::strcmp(engineCurrentLevelName, "mossvale3") == 0);
  // A life of -1 skips all this. A timed fire loses 0.01 strength a frame once life is under 100,
  // so one spawned for 40 frames still has about 0.6 when it goes out.
  if (life != -1) {
    if (life == 0) {
      lightDeactivate(&light);
    } else if (--life == 0) {
      lightDeactivate(&light);
    }
    if (cutDim) strength = 1.0f;
    else if (life < 100) strength = std::max(0.0f, strength - 0.01f);
    else strength = std::min(1.0f, strength + 0.02f);
  }
  if (!lockWind) {
    const float before = windTimer;
    windTimer += 1.0f;
    if (before > 50.0f) {
      newWind(eRand());
      windTimer = 0.0f;
    }
  }
  if (life != 0 && eRand() % 14 == 0) {
    // Set before the first puff exists, so no puff is moved or drawn against a zero limit. A
    // height of 400 gives 400 * 0.54 * 16 = 3456 sixteenths, at most 432 frames of rising by 8.
    smokeLimit = smokeHeight * 0.54f * 16.0f;
    smokeLimitInv = 1.0f / smokeLimit;
    addSmokelet();
  }
  updateSmokelets();
  if (fire && life != 0 && gamePositionVisible(&pos, kVisible)) {
    // The exact compare works because max returns 80 itself. A flare jumps to 108 and is back at
    // 80 ten frames later; at full strength the light's range goes from 81.2 to 90.72 and back.
    if (flicker == 80.0f) {
      if (eRand() % 10 == 0) flicker += 28.0f;
    } else {
      flicker = std::max(80.0f, flicker - 3.0f);
    }
    hazardLightRadius(&light, lightRange());
    FxRand r = fxRand(this);
    const float reach = radius * strength * 0.693004f;
    for (int i = fxTrunc(density * 4.0f * strength); i > 0; --i) {
      Point3 at = pointAdd(pos, pointScale(fxBall(r), reach));
      Point3 w = fxBall(r);
      w.z = std::fabs(w.z);
      Point3 vel = pointScale(w, 5.0f);
      P_AddParticle(&fireParticle, &at, &vel, 0.0f);
    }
    if (eRand() % 33 == 0)
      for (int i = fxTrunc(2.0f * strength); i > 0; --i) {
        Point3 at = pointAdd(pos, pointScale(fxBall(r), reach));
        at.z += 12.0f;
        Point3 w = fxBall(r);
        // The floor of 0.8 on z, with x and y quartered, sends sparks nearly straight up and keeps
        // len from being zero in the division below.
        w.z = std::max(w.z, 0.8f);
        w.x *= 0.25f, w.y *= 0.25f;
        const float len = std::sqrt(w.x * w.x + w.y * w.y + w.z * w.z);
        Point3 vel = pointScale(w, 16.0f * (0.5f + 0.5f * fxU(r)) / len);
        P_AddParticle(&sparkParticle, &at, &vel, 0.0f);
      }
    // Damage sits inside the visibility test too, so a fire that fails it hurts nothing; the box
    // shrinks with strength.
    if (frameNm % 8 == 0)
      attackObjectsInBox(hazardCube(pos, radius * strength), 64, nullptr, this, 3.0f, 3.0f, 100000, kFireAttackKind,
                         hazardFireItem());
  }
  if (life == 0 && smokeHead == smokeTail) objectAddToDeleteList(this);
}

void StaticFire::msg_draw() {
  const bool burning = fire && life != 0;
  if (burning && !cutDim && gamePositionVisible(&pos, kVisible))
    P_FaceSprite({pos.x, pos.y, pos.z + 12.0f}, 26.0f, (flicker * 59.0f + 12000.0f) * strength, 185, 104, 81, 110,
                 haloTexture2, 0, 6);
  const bool town = townLevel();
  for (int i = smokeTail; i != smokeHead; i = (i + 1) % smokeCapacity) {
    const Smokelet& s = smoke[i];
    Point3 p = {pos.x + s.x / 16.0f, pos.y + s.y / 16.0f, pos.z + s.z / 16.0f};
    if (!gamePositionVisible(&p, kVisible)) continue;
    // h0 also sets the alpha, so a puff has faded out by the time it is retired. A big fire's
    // puffs reach full size at half the height.
    const float h0 = std::min(s.z * smokeLimitInv, 1.0f);
    const float h = bigOne ? std::min(1.0f, 2.0f * h0) : h0;
    float c[3] = {56.0f - 46.0f * h, 56.0f - 43.0f * h, 56.0f - 42.0f * h};
    if (burning) {
      // Puffs near the flames take on their glow: with flicker 80 and full strength, one 40 units
      // up gets half of it, one at 80 or more none.
      const float g = 1.0f - std::min(1.0f, (s.z / 16.0f) / (flicker * strength));
      const float glow[3] = {188, 83, 69};
      for (int k = 0; k < 3; ++k) c[k] += (glow[k] - c[k]) * g;
    } else {
      for (float& k : c) k *= 0.5f;
    }
    _texture* tex = haloTexture7;
    if (town) {
      // Puffs low in the world sink into the haze colour: t is 0 at z -480 and below, and 1 from
      // about z -1 up.
      const float t = std::clamp((p.z + 480.0f) * 0.00208768f, 0.0f, 1.0f);
      const float haze[3] = {70, 102, 107};
      for (int k = 0; k < 3; ++k) c[k] = haze[k] + (c[k] - haze[k]) * t;
      if (t < 0.996985f) tex = haloTexture8;
    }
    int angle = ((spinSeed + frameNm) * 179) & 0xFFFF;
    if (i & 1) angle = -angle;
    P_FaceSprite(p, 5.0f, 4800.0f + (maxSmokeSize - 4800.0f) * h, fxTrunc(c[0]), fxTrunc(c[1]), fxTrunc(c[2]),
                 fxTrunc(171.0f * (1.0f - h0)), tex, static_cast<short>(angle), 1);
  }
}

GameObject* makeStaticFire(Point3 pos, short yaw, char** tags) {
  void* block = GameObject::operator new(sizeof(StaticFire));
  return block ? new (block) StaticFire(pos, yaw, tags) : nullptr;
}
