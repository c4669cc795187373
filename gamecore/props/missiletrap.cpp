/*
 * Launches fireballs and arrows from fixed points in a level. A MissileTrap idles until a trigger
 * puts it on the run list, then shoots along its yaw on frames its period divides evenly. A
 * Shooter needs no trigger: it checks the players' distance, moves between the medium and the
 * normal run list as they come and go, and searches four boxes around itself for targets. Both
 * hand the shot to missileTrapFireball or missileTrapArrow, which build the missile and keep no
 * pointer to it.
 */
#include "gamecore/props/missiletrap.h"

#include <cstdio>

#include "gamecore/kernel/emath.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/objects/game.h"
#include "gamecore/objects/missile.h"
#include "gamecore/objects/object.h"
#include "gamecore/objects/objfind.h"
#include "gamecore/player/item.h"
#include "gamecore/player/player.h"
#include "gamecore/player/playerobj.h"
#include "gamecore/props/fxkit.h"
#include "gamecore/sound/sound.h"
#include "gamecore/world/route.h"
#include "gamecore/world/world.h"
#include "gamecore/props/props.h"

namespace {
constexpr uint32_t kTrapFlags = kObjPassable | kObjNeverTarget;
constexpr uint32_t kHardLevel = 0x8000;

struct Lane {
  int angle;
  Point3 dir;
  float x0, x1, y0, y1;  // the box about the shooter
};
// A row's index is also its lane's index in Shooter::burst. Angles count 65536 to the turn and
// must agree with dir, as -16384 does with -y.
const Lane kLanes[4] = {{0, {1, 0, 0}, 0, 720, -96, 96},
                        {-16384, {0, -1, 0}, -96, 96, -720, 0},
                        {-32768, {-1, 0, 0}, -720, 0, -96, 96},
                        {16384, {0, 1, 0}, -96, 96, 0, 720}};
}  // namespace

// Only x and y of the direction count: the fireball starts level, at 240 times their length.
void missileTrapFireball(Point3 from, Point3 d, int burstMinimum) {
  void* block = GameObject::operator new(sizeof(Sparks));
  if (!block) return;
  new (block) Sparks(from, {d.x * 240.0f, d.y * 240.0f, 0.0f}, nullptr, nullptr, nullptr, burstMinimum, 12, 0, 80);
}

// The aim strays by less than 500 either way, under 3 degrees. Aim, climb and sound draw in turn
// from the launcher's random state, so their order decides what each one gets.
void missileTrapArrow(GameObject* launcher, Point3 from, int facing, int lo, int hi, int rating) {
  const int a = facing + launcher->eRand() % 1000 - 500;
  const Point3 v = {icos(a) * 400.0f, isin(a) * 400.0f, static_cast<float>(launcher->eRand() % 60 - 30)};
  char sound[32];
  std::snprintf(sound, sizeof sound, "swsh_arrow%d.anm", launcher->eRand() % 5 + 1);
  if (void* block = GameObject::operator new(sizeof(MissileWeapon)))
    new (block) MissileWeapon(0, item::globalItem[0].resolvedModel, item::globalItem[0].resolvedTexture, from, v,
                              a - 16384, nullptr, nullptr, nullptr, lo, hi, 0, 0, rating, 4, nullptr);
  if (AnimationHeader* s = fxSequence(sound)) soundPlaySequence(s, launcher, 1.0f);
}

// ---- MissileTrap ----------------------------------------------------------------------------
MissileTrap::MissileTrap(Point3 p, int y, char** tagList) : GameObject(p, nullptr, tagList) {
  yaw = static_cast<int16_t>(y);
  flags |= kTrapFlags;
  int k = 0, f = 0;
  // The tag reads "kind,period": "1,60" shoots an arrow every 60 frames. Without a tag both stay
  // 0, and a period of 0 never fires.
  if (tagList && tagList[0]) std::sscanf(tagList[0], "%d,%d", &k, &f);
  kind = static_cast<int16_t>(k);
  period = static_cast<int16_t>(f);
}

GameObject* MissileTrap::clone() { return objectCopyOf(*this); }

void MissileTrap::msg_trigger(int on) {
  if (on) objectAddToRunList(this);
  else objectRemoveFromRunList(this);
}

// Shots follow the global frame number, not the moment of the trigger: a trap with period 60
// switched on at frame 130 first fires at 180.
void MissileTrap::msg_run() {
  // Without a period there are no firing frames.
  if (period < 1 || frameNm % period != 0) return;
  if (kind == 0) missileTrapFireball(pos, {icos(yaw), isin(yaw), 0.0f}, 25);
  else if (kind == 1) missileTrapArrow(this, pos, yaw, 2, 8, 100);
}

GameObject* makeMissileTrap(Point3 pos, int yaw, char** tags) { return new MissileTrap(pos, yaw, tags); }

// ---- Shooter --------------------------------------------------------------------------------
Shooter::Shooter(Point3 p, int k, char** tagList) : GameObject(p, nullptr, tagList) {
  kind = static_cast<int16_t>(k);
  flags |= kTrapFlags;
  objectAddToMediumRunList(this);
}

GameObject* Shooter::clone() { return objectCopyOf(*this); }

void Shooter::msg_run() {
  bool isNear = false;
  for (int i = 0; i < nmPlayers && i < 4; ++i)
    if (Player* pl = playerGetObject(i)) {
      const float dx = pl->pos.x - pos.x, dy = pl->pos.y - pos.y, dz = pl->pos.z - pos.z;
      if (dx * dx + dy * dy + dz * dz < kReach * kReach) isNear = true;
    }
  // The run list changes only when the nearest player crosses kReach, not on every run.
  if (isNear != (near != 0)) {
    if (isNear) objectAddToRunList(this);
    else objectAddToMediumRunList(this);
  }
  near = isNear ? 1 : 0;
  const bool onPeriod = frameNm % period == 0;
  // Only spent counters are refilled, so a burst under way is not restarted. A lane shoots at
  // counts 40, 32, 24, 16 and 8, five arrows, and its count drops once per player found there, so
  // it pauses while the lane is empty.
  if (kind == 1 && onPeriod)
    for (int8_t& c : burst)
      if (c == 0) c = 40;
  if (!onPeriod && !burst[0] && !burst[1] && !burst[2] && !burst[3]) return;
  const bool hard = (levelFlags & kHardLevel) != 0;
  for (int l = 0; l < 4; ++l) {
    const Lane& lane = kLanes[l];
    GameObject* found[256];
    objectFindInBox({pos.x + lane.x0, pos.y + lane.y0, pos.z - 60.0f}, {pos.x + lane.x1, pos.y + lane.y1, pos.z + 60.0f},
                    found, 256);
    for (int i = 0; found[i]; ++i) {
      if (!(found[i]->flags & kObjPlayer)) continue;
      // A muzzle in a wall shoots nobody in its lane.
      const Point3 muzzle = {pos.x + lane.dir.x * 36.0f, pos.y + lane.dir.y * 36.0f, pos.z};
      // The ray covers just the first 48 units beyond the muzzle point; -1 means it hit nothing.
      if (worldHitscan(world, muzzle, {lane.dir.x * 48.0f, lane.dir.y * 48.0f, 0.0f}, 1.0f, 0) != -1.0f) continue;
      if (kind == 0) {
        missileTrapFireball({pos.x + lane.dir.x * 34.0f, pos.y + lane.dir.y * 34.0f, pos.z}, lane.dir, hard ? 60 : 25);
      } else if (kind == 1) {
        int8_t& c = burst[l];
        if (c == 0) continue;
        if (c % 8 == 0)
          missileTrapArrow(this, {pos.x + lane.dir.x * 22.0f, pos.y + lane.dir.y * 22.0f, pos.z}, lane.angle,
                           hard ? 10 : 1, hard ? 34 : 6, 10);
        --c;
      }
    }
  }
}

// Only the kind is stored, low byte first; near and the burst counts are not.
int Shooter::msg_save(void* buffer) {
  auto* b = static_cast<uint8_t*>(buffer);
  b[0] = static_cast<uint8_t>(kind & 0xFF);
  b[1] = static_cast<uint8_t>((kind >> 8) & 0xFF);
  return 2;
}

int Shooter::msg_load(void* data, int size) {
  if (size < 2) return -1;
  const auto* b = static_cast<const uint8_t*>(data);
  kind = static_cast<int16_t>(b[0] | b[1] << 8);
  return 2;
}

GameObject* makeShooter(Point3 pos, int kind, char** tags) { return new Shooter(pos, kind, tags); }
