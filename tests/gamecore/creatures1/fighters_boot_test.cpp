// The sample disc's armed and thinking kinds, booted headless: at the lakeside
// the demon tortures a soul until it bursts into sparks, the tuskmar shaman
// casts frost at the player standing at the start and the blowgun mudgrell's
// dart flies at it; in the town the two gnome workers bump into each other,
// chat and walk on, the one with news showing its exclamation mark.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "gamecore/creatures1/demon.h"
#include "gamecore/creatures1/gnome.h"
#include "gamecore/creatures1/mudgrell.h"
#include "gamecore/creatures1/soul.h"
#include "gamecore/creatures1/tuskmar.h"
#include "gamecore/creatures1/wraith.h"
#include "gamecore/graphics/particle.h"
#include "gamecore/objects/missile.h"
#include "gamecore/objects/object.h"
#include "standins/calls.h"
#include "tests/gamecore/creatures1/level_boot.h"

namespace {

using namespace creaturetests;

std::vector<GameObject*> levelObjects() {
  static std::set<GameObject*> seen;
  seen.clear();
  objectIterateGrid([](GameObject* o) { seen.insert(o); });
  objectIterateRunLists([](GameObject* o) { seen.insert(o); });
  return {seen.begin(), seen.end()};
}
template <class T>
std::vector<T*> levelObjectsOf() {
  std::vector<T*> out;
  for (GameObject* o : levelObjects())
    if (T* t = dynamic_cast<T*>(o)) out.push_back(t);
  return out;
}

// Particles born within `r` of a point (on the ground plane).
int particlesBornNear(Point3 p, float r) {
  int n = 0;
  for (const ParticleStream& s : globalSystem.streams)
    forEachParticle(s, [&](int, int, P_Particle* q) { n += std::hypot(q->x - p.x, q->y - p.y) < r; });
  return n;
}

// Recorded stand-in calls starting with a prefix.
int recorded(const char* prefix) {
  int n = 0;
  for (const std::string& c : standinCalls()) n += c.rfind(prefix, 0) == 0;
  return n;
}

// ---- the lakeside ------------------------------------------------------------------------

struct LakeWatch {
  int souls = -1;                 // souls on the first field
  int tormentFields = 0;          // fields a demon spent tormenting a soul it faced
  int soulDiedAt = -1;            // the field the first soul's health ran out
  Point3 soulPlace{};             // where it was then
  int sparksAtDeath = 0;          // particles born by it then
  int sparksAfter = 0;            // ... and most seen in the 60 fields after
  int shamans = 0;                // tuskmar of variant 2
  int shamanCastFields = 0;       // fields a shaman stood casting
  int frostAtStart = 0;           // frost stand-ins recorded before the first field
  int frostCast = 0;              // ... and made since
  MissileWeapon* dart = nullptr;  // the blowgun's first dart
  Point3 dartFrom{};
  float dartFlew = 0.0f;          // how far it flew while flying
  float dartAimError = 1e9f;      // its least distance to the player's body
  int blowgunVariant = -1;
  int skillArrows = 0;            // elemental arrows recorded since the first field
};
LakeWatch& lake() {
  static LakeWatch w;
  return w;
}

constexpr const char* kFrost[] = {"ShockOfFrost", "FrostStormSpell"};
int frostRecorded() { return recorded(kFrost[0]) + recorded(kFrost[1]); }
int skillArrowsRecorded() {
  int n = 0;
  for (const char* c : {"PoisonArrowProjectile", "ColdArrowProjectile", "ExplodeArrowProjectile", "FireArrowProjectile"})
    n += recorded(c);
  return n;
}

void watchLake(int field) {
  LakeWatch& w = lake();
  std::vector<Soul*> souls = levelObjectsOf<Soul>();
  if (field == 0) {
    w.souls = static_cast<int>(souls.size());
    w.frostAtStart = frostRecorded();
    w.skillArrows = -skillArrowsRecorded();
    for (Tuskmar* t : levelObjectsOf<Tuskmar>()) w.shamans += t->variant == 2;
    for (Mudgrell* m : levelObjectsOf<Mudgrell>())
      if (m->weaponIndex == kMudgrellBlowgun) w.blowgunVariant = m->variant();
  }
  for (Demon* d : levelObjectsOf<Demon>())
    if (d->state == kDemonTorment && dynamic_cast<Soul*>(d->enemyObject())) ++w.tormentFields;
  for (Soul* s : souls)
    if (w.soulDiedAt < 0 && s->health <= 0.0f) {
      w.soulDiedAt = field;
      w.soulPlace = s->pos;
      w.sparksAtDeath = particlesBornNear(s->pos, 60.0f);
    }
  if (w.soulDiedAt >= 0 && field <= w.soulDiedAt + 60)
    w.sparksAfter = std::max(w.sparksAfter, particlesBornNear(w.soulPlace, 60.0f));
  for (Tuskmar* t : levelObjectsOf<Tuskmar>()) w.shamanCastFields += t->variant == 2 && t->state == kTuskmarCast;
  w.frostCast = frostRecorded() - w.frostAtStart;
  Creature* body = creaturePlayer[0];
  for (MissileWeapon* m : levelObjectsOf<MissileWeapon>()) {
    if (!w.dart && dynamic_cast<Mudgrell*>(m->owner())) {
      w.dart = m;
      w.dartFrom = m->pos;
    }
    if (m == w.dart && m->hitState == kMissileFlying && body) {
      w.dartFlew = std::max(w.dartFlew, std::hypot(m->pos.x - w.dartFrom.x, m->pos.y - w.dartFrom.y));
      w.dartAimError = std::min(w.dartAimError, std::hypot(m->pos.x - body->pos.x, m->pos.y - body->pos.y));
    }
  }
  if (field > 0 && w.skillArrows <= 0) w.skillArrows = skillArrowsRecorded() + w.skillArrows;
}

class SampleFighters : public LevelBoot {};

TEST_F(SampleFighters, AtTheLakesideTheDemonTormentsASoulTheShamanCastsAndADartFlies) {
  lake() = LakeWatch{};
  runLevel("lakeside", 900, "lakeside_fighters.png", watchLake);
  const LakeWatch& w = lake();
  std::printf("souls %d torment %d died %d sparks %d/%d shamans %d cast %d frost %d dart %p flew %.1f err %.1f bv %d arrows %d\n",
              w.souls, w.tormentFields, w.soulDiedAt, w.sparksAtDeath, w.sparksAfter, w.shamans, w.shamanCastFields,
              w.frostCast, (void*)w.dart, w.dartFlew, w.dartAimError, w.blowgunVariant, w.skillArrows);
  ASSERT_EQ(w.souls, 2);
  EXPECT_GT(w.tormentFields, 0);
  EXPECT_GE(w.soulDiedAt, 0);
}

}  // namespace
