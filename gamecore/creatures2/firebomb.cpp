/*
 * Runs an emitter that throws burning bombs at intervals, together with the bombs and the
 * fragments they break into. FireBomb counts frames and creates a FireBomblet either high in the
 * air or far below itself; the bomblet flies, strikes the ground, may scatter FireBombletJr pieces
 * on its first bounce and dies when slow or too low. Both flying kinds share BurningBomb: move()
 * steps the flight, then groundAndBurn() tests the ground, calls the virtual bounce() and deals
 * fire damage. Many random choices come from one synchronised sequence, so the number and order of
 * draws matter.
 */
#include "gamecore/creatures2/firebomb.h"

#include <cmath>

#include "gamecore/creatures2/staticfire.h"
#include "gamecore/graphics/floor.h"
#include "gamecore/graphics/model.h"
#include "gamecore/graphics/particle.h"
#include "gamecore/kernel/emath.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/kernel/lump.h"
#include "gamecore/objects/gametasks.h"
#include "gamecore/objects/object.h"
#include "gamecore/objects/objmove.h"
#include "gamecore/objects/script.h"
#include "gamecore/props/fxkit.h"
#include "gamecore/props/hazardkit.h"
#include "gamecore/sound/sound.h"
#include "gamecore/ui/cutscene.h"
#include "gamecore/world/world.h"

GameObject::resourceMap bombResMap[] = {{"firebomb.lmp"}, {"firebomb.vif"}, {"firebomb.tex"}, {nullptr}};

namespace {
constexpr uint32_t kBombFlags = kObjPassable | kObjNeverSaved;

int syncDraw() { return randNext(&syncRandState); }
float syncU() { return static_cast<float>(syncDraw()) * (1.0f / 65536.0f); }
float horizontalSpeed(Point3 v) { return std::sqrt(v.x * v.x + v.y * v.y); }
}  // namespace

// ---- the emitter ----------------------------------------------------------------------------
FireBomb::FireBomb(Point3 p, short y, char** tagList) : GameObject(p, bombResMap, tagList) {
  radius = 60.0f;
  yaw = y;
  flags = kBombFlags;
  scorchCount = 0;
  objectAddToRunList(this);
  if (findTagString("frequency", 0)) period = findTagInt("frequency", 0) * 50;
  if (findTagString("skydrop", 0)) skydrop = static_cast<uint8_t>(findTagInt("skydrop", 0));
  if (findTagString("fireOK", 0)) fireOK = static_cast<uint8_t>(findTagInt("fireOK", 0));
  // A period of 0 has no count to start in: start at 0, still spending the
  // draw so that consoles stay in step.
  const int draw = syncDraw();
  counter = period != 0 ? draw % period : 0;
}

GameObject* FireBomb::clone() { return objectCopyOf(*this); }

void FireBomb::msg_run() {
  // The test uses the count before the increment, so a throw comes every period + 1 calls: 151 for
  // a period of 150. The reset comes before the script and visibility tests, so a refused throw
  // waits a full round again.
  if (counter++ != period) return;
  counter = 0;
  if (char* fn = findTagString("script", 0))
    if (scriptStart(fn) == 0) return;
  if (!gamePositionVisible(&pos, 960.0f)) return;
  const int a = yaw + syncDraw() % 8123 - 4061;
  Point3 d = {icos(a), isin(a), 0.0f};
  const float len = std::sqrt(d.x * d.x + d.y * d.y);
  if (len > 0.0f) d = pointScale(d, 1.0f / len);
  if (skydrop) {
    const Point3 target = pointAdd(pos, pointScale(d, 401.0f));
    const Point3 start = {target.x, target.y, target.z + 357.0f};
    // Aims back at the emitter: 401 units at about 0.0236 per frame is a horizontal step of about
    // 9.5, covering the distance in some 42 frames.
    Point3 v = {(pos.x - start.x) * 1.179985f * 0.02f, (pos.y - start.y) * 1.179985f * 0.02f, -7.0339637f};
    new FireBomblet(pos, yaw, reinterpret_cast<char*>(&scorchCount), start, &v, fireOK);
  } else {
    const float r = static_cast<float>(syncDraw() % 386 + 332);
    Point3 start = pointAdd(pos, pointScale(d, r));
    start.z -= 1037.0f;
    new FireBomblet(pos, yaw, reinterpret_cast<char*>(&scorchCount), start, nullptr, fireOK);
  }
}

GameObject* makeFireBomb(Point3 pos, short yaw, char** tags) { return new FireBomb(pos, yaw, tags); }

// ---- the shared flight ----------------------------------------------------------------------
BurningBomb::BurningBomb(Point3 start, float size) : GameObject(start, bombResMap, nullptr) {
  cullRadius = static_cast<uint8_t>(size);
  radius = size;
  flags = kBombFlags;
}

void BurningBomb::move() {
  if (!held) {
    pos = pointAdd(pos, velocity);
    spin = static_cast<int16_t>(spin + spinSpeed);
    velocity.z += kGravity;
    // Reaching terminal speed after a bounce sets fallingFree, which ends the ground tests and the
    // burning, so the bomb drops until killHeight removes it.
    if (velocity.z <= kTerminal) {
      velocity.z = kTerminal;
      if (bounces > 0) fallingFree = 1;
    }
    objectUpdateInGrid(this);
  }
}

bool BurningBomb::groundAndBurn(float damage) {
  bool impact = false;
  if (!held && !fallingFree) {
    const float ground = worldFindHeight(world, pos, 4.0f) + radius;
    if (pos.z <= ground) {
      const float speed = std::sqrt(velocity.x * velocity.x + velocity.y * velocity.y + velocity.z * velocity.z);
      if (speed < 1.0f) {
        dying = 1;
      } else {
        // A step or an obstacle: turn back from it.
        if (ground - pos.z > 18.0f) velocity.x = -velocity.x, velocity.y = -velocity.y;
        pos.z = ground;
        // Stored before bounce(), so that a bomb can place its scorch mark and fire on the floor
        // rather than at its centre.
        floorHeight = ground - radius;
        bounce();
        impact = true;
      }
    }
    if (frameNm % 8 == 0)
      attackObjectsInBox(hazardCube(pos, radius), 63, nullptr, this, damage, damage, 100000, kFireAttackKind,
                         hazardFireItem());
  }
  if (fallStarted && pos.z < killHeight) dying = 1;
  return impact;
}

void BurningBomb::startFire(float z, int base, int spread) {
  // With both draws near 1 the offset on an axis reaches about 25 units. A base of 200 and a
  // spread of 10 give 200 to 650 in steps of 50.
  const float a = syncU(), b = syncU(), c = syncU(), e = syncU();
  const Point3 at = {pos.x + (a - 0.5f) * (b * 40.0f + 10.0f), pos.y + (c - 0.5f) * (e * 40.0f + 10.0f), z};
  const int f = syncDraw();
  new StaticFire(at, 200.0f, base + 50 * (f % spread), 0.5f);
}

void BurningBomb::msg_draw() {
  auto* model = static_cast<_modelHeader*>(resMap ? resMap[1].resource : nullptr);
  if (!model) return;
  int16_t offset[4] = {16, 16, 16, 0};
  lightSetAmbientOffset(offset);
  lightSetAmbientOnly();
  Matrix34 m;
  matMakeTransYaw(&m, pos, yaw);
  matRot(reinterpret_cast<Matrix33*>(&m), 0, spin);
  modelDraw(model, static_cast<_texture*>(resMap[2].resource), 0, pos, &m, nullptr, chunks, nullptr, 0);
  lightResetOptionalParams();
}

// ---- the bomb -------------------------------------------------------------------------------
FireBomblet::FireBomblet(Point3 origin, short y, char* counterByte, Point3 start, Point3* v, int fire)
    : BurningBomb(start, 12.0f) {
  hazardFireLight(&light, pos, -16, 120.0f, 0.0f);
  scorchCount = counterByte;
  yaw = static_cast<int16_t>(y - 16384);
  spinSpeed = 617;
  fireOK = static_cast<uint8_t>(fire);
  if (v) {
    thrown = 1;
    velocity = *v;
    // A dropped bomb starts 357 above the emitter, so it is removed 1071 below it. A lobbed one is
    // removed once it sinks below its starting height.
    killHeight = origin.z - 3.0f * (start.z - origin.z);
  } else {
    velocity = {(origin.x - start.x) * 0.267003f * 0.02f, (origin.y - start.y) * 0.267003f * 0.02f, 19.0f};
    killHeight = start.z;
  }
  objectAddToRunList(this);
}

FireBomblet::~FireBomblet() { lightDeactivate(&light); }

GameObject* FireBomblet::clone() { return objectCopyOf(*this); }

void FireBomblet::msg_run() {
  // Rising from a lob, the bomb passes through everything.
  bool rising = false;
  move();
  if (!fallStarted) {
    if (velocity.z >= 0.0f) rising = true;
    else fallStarted = 1;
  }
  // A rising bomb skips this whole call, so it neither burns nor tests killHeight, which for a lob
  // is its own starting height.
  const bool impact = !rising && groundAndBurn(2.0f);
  if (dying) {
    objectAddToDeleteList(this);
    return;
  }
  fxFlyingFire(&pos, &velocity, cullRadius, 1.0f, false);
  if (impact) {
    const bool first = bounces == 1;
    // In a cut scene the sparks repeat exactly.
    if (cutMode) randState = 2385235;
    FxRand r = fxRand(this);
    const int n = first ? 309 : 77;
    const float speed = first ? 14.0f : 3.5f;
    for (int i = 0; i < n; ++i) {
      Point3 v = fxBall(r);
      v.z = std::fabs(v.z);
      v = pointScale(v, speed);
      Point3 at = pointAdd(pos, pointScale(fxBall(r), 14.0f));
      P_AddParticle(&sparkParticle, &at, &v, 0.0f);
    }
    if (first) {
      // The draw comes first so that it is spent in a cut scene too. Otherwise three bombs in four
      // break, into 2 to 4 pieces, and the bomb itself then keeps a single chunk bit, one of four.
      if (syncDraw() % 4 != 0 || cutMode) {
        const int fragments = cutMode ? 5 : syncDraw() % 3 + 2;
        for (int i = 0; i < fragments; ++i) new FireBombletJr(this);
        chunks = 1ull << (syncDraw() % 4);
      }
      spinSpeed = 2615;
    } else {
      spinSpeed = static_cast<int16_t>(spinSpeed / 2);
    }
  }
  if (!held && bounces > 0) {
    // The light jumps to 240 on the first impact, then shrinks by 12 a frame and stops at 24,
    // after 18 steps.
    if (!lightFlashed) {
      lightFlashed = 1;
      hazardLightRadius(&light, 240.0f);
    } else if (light.radius > 24.0f) {
      hazardLightRadius(&light, light.radius - 12.0f);
    }
  }
  light.position = pos;
  lightUpdatePosition(&light);
}

void FireBomblet::bounce() {
  if (bounces == 0)
    if (auto* hit = static_cast<AnimationHeader*>(lumpFindResource("firebomb.lmp", "catapult_fireball_hit.anm")))
      soundPlaySequence(hit, this, 1.0f);
  ++bounces;
  velocity = pointScale(velocity, thrown ? 0.33f : 0.5f);
  bool reflected = false;
  if (velocity.z < 0.0f) velocity.z = -velocity.z, reflected = true;
  // From the second bounce a mark is left one time in four, until the emitter's bombs have made
  // three. The draw stands last, so it is spent only when the other tests pass.
  if (bounces > 1 && reflected && scorchCount && static_cast<uint8_t>(*scorchCount) < 3 && syncDraw() % 4 == 0) {
    floorAdd({pos.x, pos.y, floorHeight + 1.0f}, static_cast<short>(syncDraw()), 24.0f, 9, 0);
    *scorchCount = static_cast<char>(*scorchCount + 1);
  }
  // Outside cut scenes fire starts only when the bounce falls on a frame number divisible by 37.
  if (fireOK && (frameNm % 37 == 0 || cutMode)) startFire(floorHeight, 200, 10);
}

// ---- the fragments --------------------------------------------------------------------------
FireBombletJr::FireBombletJr(FireBomblet* parent)
    : BurningBomb(pointAdd(parent->pos, pointScale(fxBall(fxRand(syncRandState)), 5.0f)), 6.0f) {
  const int a = parent->yaw + syncDraw() % 32000 - 16384;
  yaw = static_cast<int16_t>(a);
  const float speed = 0.5f * horizontalSpeed(parent->velocity) + 0.5f * syncU();
  // The parent's yaw was set a quarter turn back, and this sine and cosine order undoes it:
  // emitter yaw 0 gives -16384 and the direction (-1, 0), the way the bomb flies.
  velocity = {isin(a) * speed, -icos(a) * speed, 0.0f};
  if (velocity.x * parent->velocity.x + velocity.y * parent->velocity.y < 0.707f)
    velocity.x = -velocity.x, velocity.y = -velocity.y;
  velocity.z = parent->velocity.z * (0.5f + 0.5f * syncU());
  spinSpeed = static_cast<int16_t>(fxTrunc(2615.0f * (0.5f + 0.5f * syncU())));
  killHeight = parent->killHeight;
  fireOK = parent->fireOK;
  // Set at once, since msg_run here has no rising test and killHeight counts only while this is
  // set.
  fallStarted = 1;
  chunks = 1ull << (syncDraw() % 4);
  objectAddToRunList(this);
}

GameObject* FireBombletJr::clone() { return objectCopyOf(*this); }

void FireBombletJr::msg_run() {
  move();
  const bool impact = groundAndBurn(1.0f);
  if (dying) {
    objectAddToDeleteList(this);
    return;
  }
  fxFlyingFire(&pos, &velocity, cullRadius, 0.25f, false);
  if (impact) spinSpeed = static_cast<int16_t>(spinSpeed / 2);
}

void FireBombletJr::bounce() {
  ++bounces;
  velocity = pointScale(velocity, 0.5f);
  if (velocity.z < 0.0f) velocity.z = -velocity.z;
  // groundAndBurn has just set pos.z a radius above the floor, and the fire here gets 100, 150 or
  // 200.
  if (fireOK && (frameNm % 37 == 0 || cutMode)) startFire(pos.z, 100, 3);
}
