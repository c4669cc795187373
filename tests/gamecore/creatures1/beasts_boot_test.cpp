// The sample disc's beasts, booted headless: in the town's outskirts a
// generator feeds ghouls one at a time to the standing player, the badgers
// behind the wall
// route round the low blocks to bite, the perched crow takes off, the cat by
// the door sits until something bumps it, and the pictures show the badgers
// and the cat; at the lakeside the mermaid swims near her home and the sea
// monster's boss track starts once.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <vector>

#include "gamecore/creatures1/beasts/badger.h"
#include "gamecore/creatures1/beasts/cat.h"
#include "gamecore/creatures1/beasts/critter.h"
#include "gamecore/creatures1/beasts/mermaid.h"
#include "gamecore/creatures1/beasts/seamonster.h"
#include "gamecore/creatures1/generator.h"
#include "gamecore/creatures1/insects/scorpion.h"
#include "gamecore/creatures1/insects/web.h"
#include "gamecore/creatures1/underworld/ghoul.h"
#include "gamecore/objects/object.h"
#include "gamecore/sound/sound.h"
#include "platform/gs.h"
#include "tests/gamecore/creatures1/level_boot.h"

namespace {

using namespace creaturetests;

// What the town's run saw, field by field.
struct OutskirtsWatch {
  int crowActiveAt = -1;        // the field after settling when the crow woke
  int crowGoneAt = -1;          // the field after settling when no crow sat perched
  int firstGhoulAt = -1;        // when the generator's first ghoul was there
  int killedAt = -1;            // when the test killed it
  int secondGhoulAt = -1;       // when the next one came
  int madeWhileFirstLived = 0;  // ghouls made while the first was alive
  std::map<Badger*, bool> bit;  // a badger that bit
  std::map<Badger*, int> routeFailures;
  int onBlocks = 0;             // badger positions on the low blocks
  // The cat by the door: drawn where it sits early on, before any creature
  // comes near; and whether it left its place only galloping, after
  // something touched it. (Whether anything brushes it in a run is up to
  // the shared random stream: it sits by the badgers' and the ghouls' ways.)
  int catDrawn = -1;            // non-grass pixels around it in the early picture
  bool catSatEarly = false;
  int catTouchedAt = -1;
  int catLeftAt = -1;
  int catLeftState = -1;
};
OutskirtsWatch& watch() {
  static OutskirtsWatch w;
  return w;
}

int madeGhouls() {
  int n = 0;
  for (Ghoul* g : levelObjectsOf<Ghoul>()) n += (g->creatureFlags & kCreatureGenerated) != 0;
  return n;
}

void watchCat(int field);

void watchOutskirts(int field) {
  OutskirtsWatch& w = watch();
  if (w.crowGoneAt < 0) {
    bool perched = false;
    for (Critter* c : levelObjectsOf<Critter>()) {
      perched |= c->state == kCritterPerched;
      if (c->state == kCritterPerched && c->active && w.crowActiveAt < 0) w.crowActiveAt = field;
    }
    if (!perched) w.crowGoneAt = field;
  }
  std::vector<Generator*> gens = levelObjectsOf<Generator>();
  if (gens.size() == 1) {
    Generator* g = gens[0];
    GameObject* last = g->spawnedObject();
    if (w.firstGhoulAt < 0 && last) w.firstGhoulAt = field;
    if (w.firstGhoulAt >= 0 && w.killedAt < 0) {
      if (madeGhouls() > 1) ++w.madeWhileFirstLived;
      if (field >= w.firstGhoulAt + 100 && last) {
        static_cast<Creature*>(last)->msg_hurt(100000.0f, creaturePlayer[0], 1);
        w.killedAt = field;
      }
    }
    if (w.killedAt >= 0 && w.secondGhoulAt < 0 && g->spawnCount >= 2) w.secondGhoulAt = field;
  }
  for (Badger* b : levelObjectsOf<Badger>()) {
    if (b->state == kBadgerBiteFront || b->state == kBadgerBiteLeft || b->state == kBadgerBiteRight ||
        b->state == kBadgerLunge)
      w.bit[b] = true;
    w.routeFailures[b] = std::max(w.routeFailures[b], static_cast<int>(b->routeFailures));
    // The low blocks stand from x 40 to 120 and y 110 to 170.
    if (b->pos.x > 40.0f && b->pos.x < 120.0f && b->pos.y > 110.0f && b->pos.y < 170.0f) ++w.onBlocks;
  }
  watchCat(field);
}

// A badger's coat under the lights: brown-grey or a pale grey-white, which
// the green grass never shows.
bool badgerPixel(uint32_t px) {
  const int r = px & 0xFF, g = (px >> 8) & 0xFF, b = (px >> 16) & 0xFF;
  const bool brown = r > g && g > b && r - b > 0x0C;
  const bool pale = r > 0x60 && std::abs(r - g) < 0x20 && std::abs(g - b) < 0x28;
  return brown || pale;
}

// Anything but the grass: the grass and its shadows are green above all.
bool notGrass(uint32_t px) {
  const int r = px & 0xFF, g = (px >> 8) & 0xFF, b = (px >> 16) & 0xFF;
  return !(g > r + 0x10 && g > b + 0x10);
}

// How many pixels of the 9 x 9 square around a point of the world pass.
template <class Pred>
int probe(const std::vector<uint32_t>& picture, Point3 p, Pred pass) {
  const auto [x, y] = pictureOf(p);
  EXPECT_TRUE(x >= 4 && x < 508 && y >= 4 && y < 507) << x << " " << y;
  if (!(x >= 4 && x < 508 && y >= 4 && y < 507)) return 0;
  int n = 0;
  for (int dy = -4; dy <= 4; ++dy)
    for (int dx = -4; dx <= 4; ++dx) n += pass(picture[static_cast<size_t>((y + dy) * 512 + x + dx)]);
  return n;
}

// Where the outskirts' list places the cat.
constexpr Point3 kCatPlace = {170.0f, 90.0f, 0.0f};

void watchCat(int field) {
  OutskirtsWatch& w = watch();
  std::vector<Cat*> cats = levelObjectsOf<Cat>();
  if (cats.size() != 1) return;
  const Cat* cat = cats[0];
  const bool atPlace = std::hypot(cat->pos.x - kCatPlace.x, cat->pos.y - kCatPlace.y) < 1.0f;
  // The picture of an early field, long before the badgers and the ghouls
  // come its way.
  if (field == 30) {
    w.catSatEarly = atPlace && cat->state == kCatSeated;
    const HostImage shown = hostGsReadDisplay();
    EXPECT_EQ(shown.width, 512);
    if (shown.width == 512)
      w.catDrawn = probe(shown.pixels, {cat->pos.x, cat->pos.y, cat->pos.z + 6.0f}, notGrass);
  }
  if (w.catTouchedAt < 0)
    for (Creature* o : levelObjectsOf<Creature>())
      if (o != cat && std::hypot(o->pos.x - cat->pos.x, o->pos.y - cat->pos.y) < o->radius + cat->radius + 8.0f)
        w.catTouchedAt = field;
  if (w.catLeftAt < 0 && !atPlace) {
    w.catLeftAt = field;
    w.catLeftState = cat->state;
  }
}

class SampleBeasts : public LevelBoot {};

TEST_F(SampleBeasts, InTheOutskirtsTheyFeedRouteBiteAndTakeOff) {
  watch() = OutskirtsWatch{};
  // The web trap by the start would hold whichever beast walked into it: this
  // run watches them free. The scorpion, once at the player, holds its place
  // there and can keep the common badger off: it is left out. The shared random stream is seeded on arrival, so
  // that what else the level places leaves the beasts' ways alone.
  const std::vector<uint32_t> picture = runLevel("outskirts", 900, "outskirts_beasts.png", [](int field) {
    if (field == 0) {
      for (WebTrap* t : levelObjectsOf<WebTrap>()) objectAddToDeleteList(t);
      for (Scorpion* s : levelObjectsOf<Scorpion>()) objectAddToDeleteList(s);
      syncRandState = 0;
    }
    watchOutskirts(field);
  });
  ASSERT_EQ(picture.size(), static_cast<size_t>(512 * 511));
  const OutskirtsWatch& w = watch();
  // The generator started with the standing player in its box (at one of
  // its first proximity checks, eight fields apart: when exactly depends on
  // its place among the run lists), made one ghoul, and the next only after
  // the test killed the first.
  EXPECT_GE(w.firstGhoulAt, 0);
  EXPECT_LT(w.firstGhoulAt, 24);
  EXPECT_GE(w.killedAt, 0);
  EXPECT_EQ(w.madeWhileFirstLived, 0);
  EXPECT_GT(w.secondGhoulAt, w.killedAt);
  // The crow perched 200 from the start with a scare radius of 300 is off
  // within 16 fields of waking (it looks round every 16th field).
  EXPECT_GE(w.crowActiveAt, 0);
  EXPECT_GT(w.crowGoneAt, w.crowActiveAt);
  EXPECT_LE(w.crowGoneAt - w.crowActiveAt, 16);
  // Both badgers went round the blocks, their routes found, and bit.
  std::vector<Badger*> badgers = levelObjectsOf<Badger>();
  ASSERT_EQ(badgers.size(), 2u);
  for (Badger* b : badgers) {
    EXPECT_TRUE(w.bit.count(b) && w.bit.at(b)) << "variant " << int(b->variant) << " at " << b->pos.x << " " << b->pos.y;
    EXPECT_EQ(w.routeFailures.count(b) ? w.routeFailures.at(b) : -1, 0) << "variant " << int(b->variant);
  }
  EXPECT_EQ(w.onBlocks, 0);
  // The picture shows the badgers where they stand; the ground far from
  // them shows no badger.
  for (Badger* b : badgers)
    EXPECT_GT(probe(picture, {b->pos.x, b->pos.y, b->pos.z + 8.0f}, badgerPixel), 8) << "variant " << int(b->variant);
  EXPECT_FALSE(badgerPixel(picture[static_cast<size_t>(420 * 512 + 60)])) << "the grass off to the left";
  // The cat sat by the door, drawn there, and left its place only galloping
  // off from something that touched it (a bumped cat may run out of the
  // picture, so its drawing is checked while it sits).
  ASSERT_EQ(levelObjectsOf<Cat>().size(), 1u);
  EXPECT_TRUE(w.catSatEarly);
  EXPECT_GT(w.catDrawn, 8);
  if (w.catLeftAt >= 0) {
    EXPECT_GE(w.catLeftAt, w.catTouchedAt) << "touched at " << w.catTouchedAt;
    EXPECT_GE(w.catTouchedAt, 0);
    EXPECT_EQ(w.catLeftState, kCatGalloping);
  }
}

// What the lakeside's run saw.
struct PondWatch {
  float farthest = 0.0f;  // the mermaid's farthest from home
  float travelled = 0.0f;
  Point3 last = {0, 0, 0};
  bool seen = false;
  int musicFields = 0;  // fields on which the boss track was found started
};
PondWatch& pond() {
  static PondWatch p;
  return p;
}

void watchPond(int) {
  PondWatch& p = pond();
  for (Mermaid* m : levelObjectsOf<Mermaid>()) {
    p.farthest = std::max(p.farthest, std::hypot(m->pos.x - m->homePos.x, m->pos.y - m->homePos.y));
    if (p.seen) p.travelled += std::hypot(m->pos.x - p.last.x, m->pos.y - p.last.y);
    p.last = m->pos;
    p.seen = true;
  }
  for (SeaMonster* s : levelObjectsOf<SeaMonster>()) p.musicFields += s->musicStarted;
}

TEST_F(SampleBeasts, AtTheLakesideTheMermaidSwimsAndTheBossTrackStartsOnce) {
  pond() = PondWatch{};
  entrance = "shore";  // on the shore, among the creatures round the pond
  runLevel("lakeside", 600, nullptr, watchPond);
  const PondWatch& p = pond();
  ASSERT_TRUE(p.seen);
  EXPECT_GT(p.travelled, 20.0f) << "she swims";
  // She wanders to spots within 200 of her home.
  EXPECT_LT(p.farthest, 200.0f + 60.0f) << "near her home";
  std::vector<SeaMonster*> monsters = levelObjectsOf<SeaMonster>();
  ASSERT_EQ(monsters.size(), 1u);
  EXPECT_TRUE(monsters[0]->creatureFlags & kCreatureMiniboss);
  EXPECT_FLOAT_EQ(monsters[0]->scale, 1.15f);
  EXPECT_EQ(monsters[0]->musicStarted, 1);
  // The music stream plays one of the four boss tracks of the level's table.
  int playing = 0;
  for (const char* track : {"mx_boss_generic1_l.vag", "mx_boss_generic2_l.vag", "mx_boss_generic3_l.vag",
                            "mx_boss_generic4_l.vag"}) {
    dialogEntry* e = soundFindDialog(track);
    ASSERT_NE(e, nullptr) << track;
    playing += stream[0].start == e->start;
  }
  EXPECT_EQ(playing, 1);
}

}  // namespace
