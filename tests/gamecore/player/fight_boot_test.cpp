// The warrior of the run command fights in the town's outskirts, booted
// headless from the sample disc and driven by the controller script
// data/pads/fight.pads:
// its strokes fall on their 13th frame on the ghoul each chose within the
// axe's reach and cut it down, the ghouls' bites hurt it, its block takes
// a frontal bite whole, the healing potion heals over the next frames and a
// kill pays its experience; on arrival in the town it remarks on it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "gamecore/creatures1/underworld/ghoul.h"
#include "gamecore/player/inventory.h"
#include "gamecore/player/playerfight.h"
#include "gamecore/player/playerobj.h"
#include "gamecore/sound/sound.h"
#include "tests/gamecore/creatures1/level_boot.h"
#include "tools/writers/bytes.h"

namespace {

namespace fs = std::filesystem;
using creaturetests::pictureOf;

// A ghoul's hide under the lights (see the ghouls' own boot test).
bool ghoulPixel(uint32_t px) {
  const int r = px & 0xFF, g = (px >> 8) & 0xFF, b = (px >> 16) & 0xFF;
  return (r > g + 0x18 && b > g + 0x08) || (b > 0x30 && b > 2 * r && 2 * b > 3 * g);
}

// What the fight showed, field by field.
struct Seen {
  struct Blow {
    int strokeFrame;  // the stroke's frame the blow fell on
    float nearEdge;   // the struck ghoul's distance less its radius
    float before, after;
    bool chosen;      // the ghoul is the one the stroke chose
    float chosenEdge; // its distance less its radius when the stroke chose it
    bool hopped;      // it hopped aside between the choice and the blow
  };
  std::vector<Blow> blows;
  std::vector<Point3> killedAt;
  int bites = 0;           // drops of the record's health outside a block
  int blockedFrontal = 0;  // fields of a block reaction to a ghoul in front
  int hurtWhileBlocking = 0;
  int potionsBefore = -1, potionsAfter = -1;
  int experienceBefore = 0, experienceAfter = 0;
  float healed = 0.0f;     // health gained while the potion's heal ran
  float potionPending = 0.0f;
  bool remark = false;
  std::vector<uint32_t> picture;
};
Seen& seen() {
  static Seen s;
  return s;
}

// One of the town's arrival remarks is on the speech stream.
bool townRemarkPlaying() {
  if (std::strcmp(stream[2].name, "mouth.vat") != 0) return false;
  for (const char* line : {"bwm045.vag", "bwm046.vag", "bwm047.vag"})
    if (const dialogEntry* e = soundFindGlobalDialog(line); e && e->start == stream[2].start) return true;
  return false;
}

class FightBoot : public creaturetests::LevelBoot {};

TEST_F(FightBoot, TheWarriorStrikesBlocksAndDrinks) {
  const fs::path data = fs::path(__FILE__).parent_path() / "../../../data";
  const toolwriters::Bytes script = toolwriters::readHostFile((data / "pads" / "fight.pads").string());
  padScript.assign(script.begin(), script.end());
  keepPlayerAlive = false;
  seen() = Seen{};
  seen().picture = runLevel("outskirts", 500, "outskirts_fight.png", [](int field) {
    static std::map<Ghoul*, float> health;
    static float lastHealth = 0.0f;
    static int lastState = -1, drankAt = -1;
    // The stroke's target as it chose it (a ghoul that hops aside after its
    // bite may be struck farther away: the blow keeps the chosen target).
    static GameObject* chosen = nullptr;
    static float chosenEdge = 0.0f;
    static bool hopped = false;
    Seen& s = seen();
    Player* p = playerGetObject(0);
    if (!p) return;
    if (field == 0) {
      health.clear();
      lastHealth = player[0].health;
      drankAt = -1;
      chosen = nullptr;
      hopped = false;
      s.potionsBefore = queryInventoryItem("leshealingpotion", 0);
      s.experienceBefore = player[0].experience;
      // The outskirts' other beasts and the generator go: the fight is the
      // warrior's against the placed ghouls.
      creaturetests::removeAllButPlacedGhouls();
      // The fight draws from one state whatever the level's start drew
      // before it (the objects it places).
      syncRandState = 0;
    }
    // The logic of a field runs before the frame count moves on: the frame
    // just played is frameNm - 1.
    const int strokeFrame = frameNm - 1 - p->stateFrame;
    if (p->state != 1) {
      chosen = nullptr;
    } else if (GameObject* t = p->enemyObject(); t != chosen || strokeFrame == 1) {
      chosen = t;
      chosenEdge = t ? std::hypot(t->pos.x - p->pos.x, t->pos.y - p->pos.y) - t->radius : 0.0f;
      hopped = false;
    }
    if (auto* g = dynamic_cast<Ghoul*>(chosen); g && g->state == kGhoulHop) hopped = true;
    for (GameObject* o : creaturetests::levelObjects()) {
      auto* g = dynamic_cast<Ghoul*>(o);
      if (!g || (g->creatureFlags & kCreatureSpawnedDead)) continue;
      if (health.count(g) && g->health < health[g] && g->lastAttackerObject() == p) {
        const float d = std::hypot(g->pos.x - p->pos.x, g->pos.y - p->pos.y);
        s.blows.push_back({p->state == 1 ? strokeFrame : -1, d - g->radius, health[g], g->health, g == chosen,
                           chosenEdge, hopped});
        if (g->health <= 0.0f) s.killedAt.push_back(g->pos);
      }
      health[g] = g->health;
    }
    const bool hurt = player[0].health < lastHealth - 0.01f;
    if (hurt && p->state != 8 && lastState != 8) ++s.bites;
    if (hurt && (p->state == 8 && lastState == 8)) ++s.hurtWhileBlocking;
    if (p->state == 8)
      for (int i = 0; i < p->anim.count; ++i) {
        const AnimationHeader* a = p->anim.slots[i].anim;
        if (!a || (a != p->wieldAnimation(9) && a != p->wieldAnimation(10))) continue;
        for (GameObject* o : creaturetests::levelObjects())
          if (auto* g = dynamic_cast<Ghoul*>(o); g && g->health > 0.0f) {
            const float dx = g->pos.x - p->pos.x, dy = g->pos.y - p->pos.y;
            if (std::hypot(dx, dy) < 60.0f && icos(p->yaw) * dx + isin(p->yaw) * dy > 0.0f) ++s.blockedFrontal;
          }
        break;
      }
    // The potion: its heal waits in pendingHealth and flows in.
    const int potions = queryInventoryItem("leshealingpotion", 0);
    if (drankAt < 0 && potions < s.potionsBefore) {
      drankAt = field;
      s.potionsAfter = potions;
      s.potionPending = player[0].pendingHealth;
    }
    if (drankAt >= 0 && field <= drankAt + 100 && !hurt && player[0].health > lastHealth)
      s.healed += player[0].health - lastHealth;
    lastHealth = player[0].health;
    lastState = p->state;
    s.experienceAfter = player[0].experience;
  });
  const Seen& s = seen();
  // Each blow fell on its stroke's 13th frame and cut the ghoul the stroke
  // chose within the axe's reach of 48; one that did not hop aside since
  // stood within it still.
  ASSERT_GE(s.blows.size(), 4u);
  for (const Seen::Blow& b : s.blows) {
    EXPECT_EQ(b.strokeFrame, 13);
    EXPECT_TRUE(b.chosen);
    EXPECT_LT(b.chosenEdge, 48.0f);
    if (!b.hopped) { EXPECT_LT(b.nearEdge, 48.0f); }
    EXPECT_LT(b.after, b.before);
  }
  ASSERT_GE(s.killedAt.size(), 1u);
  // The kill paid its experience.
  EXPECT_GT(s.experienceAfter, s.experienceBefore);
  // Bites hurt (whether one makes the warrior flinch is a 4% draw per bite
  // from the shared random state, which every other object of the level moves
  // on, so the unit tests hold the flinch); the block took frontal bites
  // whole.
  EXPECT_GE(s.bites, 3);
  EXPECT_GT(s.blockedFrontal, 0);
  EXPECT_EQ(s.hurtWhileBlocking, 0);
  // The potion: one fewer, its heal flowing in over the next frames.
  EXPECT_EQ(s.potionsBefore, 2);
  EXPECT_EQ(s.potionsAfter, 1);
  EXPECT_GT(s.potionPending, 10.0f);
  EXPECT_GT(s.healed, 10.0f);
  EXPECT_GT(player[0].health, 0.0f) << "the warrior lives on";
  // The picture: a ghoul struck down lies where it fell.
  ASSERT_FALSE(s.picture.empty());
  const auto [x, y] = pictureOf({s.killedAt[0].x, s.killedAt[0].y, s.killedAt[0].z + 8.0f});
  ASSERT_TRUE(x >= 6 && x < 506 && y >= 6 && y < 505) << x << " " << y;
  int hide = 0;
  for (int dy = -6; dy <= 6; ++dy)
    for (int dx = -6; dx <= 6; ++dx) hide += ghoulPixel(s.picture[static_cast<size_t>((y + dy) * 512 + x + dx)]);
  EXPECT_GT(hide, 8) << "the fallen ghoul at " << x << " " << y;
}

// Arriving in the town, the warrior remarks on it: one of the town's lines
// 045-047 on the speech stream.
TEST_F(FightBoot, OnArrivalInTheTownTheWarriorRemarks) {
  seen() = Seen{};
  runLevel("varnholt", 300, nullptr, [](int) {
    if (townRemarkPlaying()) seen().remark = true;
  });
  EXPECT_TRUE(seen().remark) << "one of the town's remarks 045-047 on the speech stream";
}

}  // namespace
