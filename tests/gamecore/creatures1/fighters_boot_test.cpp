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

#include "gamecore/creatures1/folk/gnome.h"
#include "gamecore/creatures1/folk/mudgrell.h"
#include "gamecore/creatures1/folk/tuskmar.h"
#include "gamecore/creatures1/underworld/demon.h"
#include "gamecore/creatures1/underworld/soul.h"
#include "gamecore/graphics/particle.h"
#include "gamecore/objects/missile.h"
#include "gamecore/objects/object.h"
#include "gamecore/props/areaspells.h"
#include "gamecore/skills/ranger/arrows.h"
#include "gamecore/skills/wizard/frostshock.h"
#include "tests/gamecore/creatures1/level_boot.h"

namespace {

using namespace creaturetests;

// Particles born within `r` of a point (on the ground plane).
int particlesBornNear(Point3 p, float r) {
  int n = 0;
  for (const ParticleStream& s : globalSystem.streams)
    forEachParticle(s, [&](int, int, P_Particle* q) { n += std::hypot(q->x - p.x, q->y - p.y) < r; });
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
  int frostAtStart = 0;           // frost bolts and storms seen before the first field
  int frostCast = 0;              // ... and made since
  MissileWeapon* dart = nullptr;  // the blowgun's first dart
  Point3 dartFrom{};
  float dartFlew = 0.0f;      // how far it flew while flying
  float dartAimError = 1e9f;  // its least distance to the player's body
  int blowgunVariant = -1;
  int skillArrowsAtStart = 0;  // elemental arrows recorded before the first field
};
LakeWatch& lake() {
  static LakeWatch w;
  return w;
}

// The frost bolts and frost storms seen so far (each once).
std::set<GameObject*>& stormsSeen() {
  static std::set<GameObject*> s;
  return s;
}
int frostRecorded() {
  for (FrostStormSpell* s : levelObjectsOf<FrostStormSpell>()) stormsSeen().insert(s);
  for (ShockOfFrost* s : levelObjectsOf<ShockOfFrost>()) stormsSeen().insert(s);
  return static_cast<int>(stormsSeen().size());
}
// Elemental arrows seen in flight so far (each once).
std::set<GameObject*>& skillArrowsSeen() {
  static std::set<GameObject*> s;
  return s;
}
int skillArrowsRecorded() {
  for (ElementalArrow* a : levelObjectsOf<ElementalArrow>()) skillArrowsSeen().insert(a);
  return static_cast<int>(skillArrowsSeen().size());
}

void watchLake(int field) {
  LakeWatch& w = lake();
  std::vector<Soul*> souls = levelObjectsOf<Soul>();
  if (field == 0) {
    stormsSeen().clear();
    skillArrowsSeen().clear();
    w.souls = static_cast<int>(souls.size());
    w.frostAtStart = frostRecorded();
    w.skillArrowsAtStart = skillArrowsRecorded();
    for (Tuskmar* t : levelObjectsOf<Tuskmar>()) w.shamans += t->variant == 2;
    for (Mudgrell* m : levelObjectsOf<Mudgrell>())
      if (m->weaponIndex == kMudgrellBlowgun) w.blowgunVariant = m->variant();
  }
  skillArrowsRecorded();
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
}

class SampleFighters : public LevelBoot {};

TEST_F(SampleFighters, AtTheLakesideTheDemonTormentsASoulTheShamanCastsAndADartFlies) {
  lake() = LakeWatch{};
  entrance = "shore";  // on the shore, among the creatures round the pond
  runLevel("lakeside", 900, nullptr, watchLake);
  const LakeWatch& w = lake();
  ASSERT_EQ(w.souls, 2);
  // The demon went for a soul before the player and tortured it until its
  // health ran out; the soul burst into sparks where it died, and went.
  EXPECT_GT(w.tormentFields, 0);
  ASSERT_GE(w.soulDiedAt, 0);
  EXPECT_GT(w.sparksAfter, w.sparksAtDeath) << "sparks at " << w.soulPlace.x << " " << w.soulPlace.y;
  EXPECT_LT(levelObjectsOf<Soul>().size(), 2u);
  // The camp's shaman stood casting frost at the player at the start.
  EXPECT_GE(w.shamans, 1);
  EXPECT_GT(w.shamanCastFields, 0);
  EXPECT_GT(w.frostCast, 0);
  // The plain blowgun's dart flew from it and passed by the player's body.
  EXPECT_EQ(w.blowgunVariant, 0);
  ASSERT_NE(w.dart, nullptr);
  EXPECT_GT(w.dartFlew, 100.0f);
  EXPECT_LT(w.dartAimError, 60.0f);
  EXPECT_EQ(skillArrowsRecorded(), w.skillArrowsAtStart);
}

// ---- the town ----------------------------------------------------------------------------

struct GnomeTownWatch {
  Gnome* news = nullptr;  // the worker with the "exclamation" tag
  Gnome* other = nullptr;
  int chatAt = -1;  // the first field both chatted with each other
  int chatEnded[2] = {-1, -1};
  Point3 endedAt[2]{};
  float walkedOn[2] = {0, 0};  // how far each went after its chat ended
  int chatFields = 0;
};
GnomeTownWatch& town() {
  static GnomeTownWatch w;
  return w;
}

GameObject* partnerOf(Gnome* g) {
  return g->talkPartner.empty() ? nullptr : static_cast<GameObject*>(g->talkPartner.first->object);
}

void watchGnomeTown(int field) {
  GnomeTownWatch& w = town();
  if (field == 0) {
    for (Gnome* g : levelObjectsOf<Gnome>()) (g->findTagString("exclamation", 0) ? w.news : w.other) = g;
  }
  if (!w.news || !w.other) return;
  Gnome* both[2] = {w.news, w.other};
  const bool chatting = w.news->state == kGnomeChat && w.other->state == kGnomeChat && partnerOf(w.news) == w.other &&
                        partnerOf(w.other) == w.news;
  w.chatFields += chatting;
  if (chatting && w.chatAt < 0) w.chatAt = field;
  for (int i = 0; i < 2; ++i) {
    if (w.chatAt >= 0 && w.chatEnded[i] < 0 && both[i]->state != kGnomeChat) {
      w.chatEnded[i] = field;
      w.endedAt[i] = both[i]->pos;
    }
    if (w.chatEnded[i] >= 0)
      w.walkedOn[i] =
          std::max(w.walkedOn[i], std::hypot(both[i]->pos.x - w.endedAt[i].x, both[i]->pos.y - w.endedAt[i].y));
  }
}

// The exclamation mark's yellow, which nothing else of the town shows.
bool exclaimPixel(uint32_t px) {
  const int r = px & 0xFF, g = (px >> 8) & 0xFF, b = (px >> 16) & 0xFF;
  return r > 0xC0 && g > 0xA0 && b < 0x60;
}

// A pixel inside a mark: yellow with its eight neighbours. A stray particle
// of the town's effects may pass for the yellow on a pixel or two, never as a
// solid patch.
bool markPixel(const std::vector<uint32_t>& picture, int x, int y) {
  for (int dy = -1; dy <= 1; ++dy)
    for (int dx = -1; dx <= 1; ++dx) {
      const int px = x + dx, py = y + dy;
      if (px < 0 || px > 511 || py < 0 || py > 510 || !exclaimPixel(picture[static_cast<size_t>(py * 512 + px)]))
        return false;
    }
  return true;
}

TEST_F(SampleFighters, InTheTownTwoGnomesMeetChatAndWalkOnOneShowingItsNews) {
  town() = GnomeTownWatch{};
  const std::vector<uint32_t> picture = runLevel("varnholt", 900, "varnholt_gnomes.png", watchGnomeTown);
  ASSERT_EQ(picture.size(), static_cast<size_t>(512 * 511));
  const GnomeTownWatch& w = town();
  ASSERT_NE(w.news, nullptr);
  ASSERT_NE(w.other, nullptr);
  // They met and chatted with each other, the bumped one ending the chat
  // 50 frames before the one that walked into it; then both went on.
  ASSERT_GE(w.chatAt, 0);
  EXPECT_GT(w.chatFields, 100);
  ASSERT_GE(w.chatEnded[0], 0);
  ASSERT_GE(w.chatEnded[1], 0);
  EXPECT_NEAR(std::abs(w.chatEnded[0] - w.chatEnded[1]), 50, 2);
  EXPECT_GT(w.walkedOn[0], 10.0f);
  EXPECT_GT(w.walkedOn[1], 10.0f);
  // The exclamation mark shows above the worker with news, and nowhere else
  // but above the town's other characters with news of their own: over its
  // head the yellow mark, over the other's nothing of it.
  auto marks = [&](GameObject* g) {
    const auto [x, y] = pictureOf({g->pos.x, g->pos.y, g->pos.z + 72.0f});
    std::set<size_t> n;
    for (int py = std::max(0, y - 80); py <= std::min(510, y); ++py)
      for (int px = std::max(0, x - 40); px <= std::min(511, x + 40); ++px)
        if (markPixel(picture, px, py)) n.insert(static_cast<size_t>(py * 512 + px));
    return n;
  };
  auto above = [&](GameObject* g) { return static_cast<int>(marks(g).size()); };
  std::set<size_t> byOthers;
  for (GameObject* o : levelObjects())
    if (o != w.news && o != w.other && o->findTagString("exclamation", 0))
      for (size_t i : marks(o)) byOthers.insert(i);
  std::set<size_t> explained = byOthers;
  for (size_t i : marks(w.news)) explained.insert(i);
  int everywhere = 0;
  for (int py = 0; py < 511; ++py)
    for (int px = 0; px < 512; ++px) everywhere += markPixel(picture, px, py);
  EXPECT_GT(above(w.news), 150);
  EXPECT_EQ(static_cast<int>(explained.size()), everywhere);
  int overOther = 0;
  for (size_t i : marks(w.other)) overOther += byOthers.count(i) == 0;
  EXPECT_EQ(overOther, 0);
}

}  // namespace
