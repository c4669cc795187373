// Treasure, item and gold drops into a level.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>
#include <memory>

#include "gamecore/graphics/anim.h"
#include "gamecore/objects/game.h"
#include "gamecore/objects/itemprop.h"
#include "gamecore/objects/phprop.h"
#include "gamecore/player/item.h"
#include "gamecore/player/inventory.h"
#include "gamecore/kernel/emath.h"
#include "gamecore/ui/frontend.h"
#include "tests/gamecore/objects/objects_fixture.h"
#include "tools/writers/graphics/anim_writer.h"
#include "tools/writers/lump_writer.h"

namespace {

// Written from the first run and checked by hand: four players double the
// piles, each pile (40 to 79) x 40 x 2 x 2.4 x 0.035 = 268 to 531 coins
// within 36 units; the fourth drop is a unique item; equipment is thrown at
// 24 x 1.5 units a second within an eighth of a turn of the facing (the
// longsword of dropItem lies 36 above the point and tumbles on its own).
const char* const kGoldenDrops =
    "item longsword v0 at 0 0 36 moving -24.2 16.5\n"
    "item longbowofshadows+undeadbonus4+shockdamage2-4+attackspeed1 v0 at 300 0 20 moving 22.1 -28.4\n"
    "gold 524 at 272.95 -20.71 0.00\n"
    "item leathergloves1 v0 at 200 0 20 moving -32.9 14.6\n"
    "loot leshealingpotion v0 at 200 0 20 moving 38.4 51.2\n"
    "gold 389 at 210.46 10.84 0.00\n"
    "item leatherboots1 v0 at 100 0 20 moving 18.7 30.8\n"
    "gold 356 at 68.46 6.29 0.00\n"
    "item earring v1 at 0 0 20 moving 31.9 -16.7\n"
    "gold 288 at -22.44 10.83 0.00\n";
constexpr uint32_t kGoldenState = 2109852232u;

class Drops : public ObjectsTest {
 protected:
  void SetUp() override {
    ObjectsTest::SetUp();
    animInit();
    nmPlayers = 1;
    gameDifficulty = 1;
    worldDifficulty = 2.5f;  // treasure ramps 1.0 and 7.5
    toolwriters::LumpWriter fx;
    fx.add("goldpile_fall.anm", toolwriters::AnimWriter(1, 30).build());
    addLump("fx.lmp", fx);
    addLump("equipmnt.lmp", toolwriters::LumpWriter());
    objectResolveResourceMap(Gold::resources);
    setGround(0);
  }
  void TearDown() override {
    world.reset();
    nmPlayers = 1;
    worldDifficulty = 2.5f;
    ObjectsTest::TearDown();
  }

  // What lies in the level: "gold A at X Y Z" and "item KEY vV at X Y Z
  // moving VX VY" lines, in run-list order.
  static std::vector<std::string> dropped() {
    found().clear();
    objectIterateRunLists([](GameObject* o) {
      char line[160];
      if (Gold* g = dynamic_cast<Gold*>(o)) {
        std::snprintf(line, sizeof line, "gold %d at %.2f %.2f %.2f", g->amount, g->pos.x, g->pos.y, g->pos.z);
        found().push_back(line);
      } else if (PhProp* p = dynamic_cast<PhProp*>(o)) {
        // Equipment is what random creation makes: no potion, arrows or gem.
        const item::itemTableEntry* r = p->item.entry();
        const bool equipment = !std::strstr(r->name, "potion") && std::strcmp(r->name, "arrows") != 0 &&
                               !(r->bits & item::kBitCombinable);
        std::snprintf(line, sizeof line, "%s %s v%d at %.0f %.0f %.0f moving %.1f %.1f", equipment ? "item" : "loot",
                      r->name, item::variantOf(p->item.bits), p->pos.x, p->pos.y, p->pos.z, p->velocityX,
                      p->velocityY);
        found().push_back(line);
      }
    });
    return found();
  }
  static std::vector<std::string>& found() {
    static std::vector<std::string> f;
    return f;
  }
  static int count(const std::vector<std::string>& lines, const char* prefix) {
    int n = 0;
    for (const std::string& l : lines) n += l.rfind(prefix, 0) == 0 ? 1 : 0;
    return n;
  }
  void drop(float tier, float goldChance, float itemChance, const char* gem = nullptr, int named = 0,
            float goldAmount = 10.0f) {
    item::dropTreasure({100, 200, 0}, 0, 20.0f, 1.0f, goldAmount, goldChance, tier, itemChance, gem, named);
  }
  void clearLevel() {
    objectClear();
    resetLevelObjects();
    setGround(0);
  }
  // Level ground at the height under every place a drop can reach.
  void setGround(int height) {
    world.reset();
    toolwriters::WorldWriter w;
    addGround(w, -480, -480, 800, 800, height);
    world = std::make_unique<TestWorld>(w);
  }

  std::unique_ptr<TestWorld> world;
};

TEST_F(Drops, TreasureTiersDecideTheQuality) {
  struct Case {
    float tier;
    int threes, halves;  // of the 65,536 draws
  };
  // Tier 9 (and above): always 3.0. Tier 0 (and below): 0.5 below 0.99,
  // 3.0 above 0.999.
  const int poor0 = static_cast<int>(std::ceil(0.99f * 65536.0f));
  // (A draw of 0 is not above poor + normal = 0: the one normal roll.)
  for (Case c : {Case{9.0f, 65535, 0}, Case{14.0f, 65535, 0}, Case{0.0f, -1, poor0}, Case{-2.0f, -1, poor0}}) {
    int threes = 0, halves = 0;
    for (int v = 0; v < 65536; ++v) {
      const float q = item::treasureQuality(c.tier, v);
      threes += q == 3.0f ? 1 : 0;
      halves += q == 0.5f ? 1 : 0;
    }
    if (c.threes >= 0) {
      EXPECT_EQ(threes, c.threes) << c.tier;
    }
    EXPECT_EQ(halves, c.halves) << c.tier;
  }
  // Between rows the chances blend: tier 6.5 has no poor below 0.05.
  EXPECT_EQ(item::treasureQuality(6.5f, 3276), 0.5f);
  EXPECT_EQ(item::treasureQuality(6.5f, 3277), 1.0f);
  EXPECT_EQ(item::treasureQuality(6.5f, 65535), 3.0f);
}

TEST_F(Drops, GoldChancesAndPiles) {
  for (uint32_t seed = 1; seed <= 50; ++seed) {
    clearLevel();
    syncRandState = seed;
    drop(3.0f, 0.0f, 0.0f);
    EXPECT_EQ(count(dropped(), "gold"), 0) << "gold chance 0";
  }
  int piles = 0;
  for (uint32_t seed = 1; seed <= 50; ++seed) {
    clearLevel();
    syncRandState = seed;
    drop(3.0f, 1.0f, 0.0f);
    const int n = count(dropped(), "gold");
    EXPECT_GE(n, 1);
    EXPECT_LE(n, 3);
    piles += n;
  }
  EXPECT_GE(piles, 50);
  // A pile smaller than one coin is no pile.
  for (uint32_t seed = 1; seed <= 20; ++seed) {
    clearLevel();
    syncRandState = seed;
    drop(3.0f, 1.0f, 0.0f, nullptr, 0, 0.1f);
    EXPECT_EQ(count(dropped(), "gold"), 0);
  }
  clearLevel();
  item::dropGold({0, 0, 0}, 0);
  EXPECT_TRUE(dropped().empty());
}

TEST_F(Drops, TwoPlayersDoubleTheItemChance) {
  int solo = 0, pair = 0;
  for (uint32_t seed = 1; seed <= 200; ++seed) {
    clearLevel();
    nmPlayers = 1;
    worldDifficulty = 10.0f;  // every kind has rows at this level
    syncRandState = seed * 31u;
    drop(9.0f, 0.0f, 0.5f);
    solo += count(dropped(), "item") > 0 ? 1 : 0;
    clearLevel();
    nmPlayers = 2;
    syncRandState = seed * 31u;
    drop(9.0f, 0.0f, 0.5f);
    pair += count(dropped(), "item");
  }
  EXPECT_GT(solo, 60);
  EXPECT_LT(solo, 160);
  EXPECT_GE(pair, 190) << "with two players every roll wins (a failed creation aside)";
}

TEST_F(Drops, AMissingGemEndsTheDrop) {
  // The same draws up to the gem: where a fire eye drops for one model, a
  // model no gem has ends the drop there, before the (sure) equipment item.
  worldDifficulty = 30.0f;  // every fire eye drawable
  int ended = 0;
  for (uint32_t seed = 1; seed <= 20000 && ended < 3; ++seed) {
    clearLevel();
    syncRandState = seed;
    drop(9.0f, 0.0f, 1.0f, "fire_beetle_eye");
    bool gem = false;
    for (const std::string& l : dropped()) gem |= l.find("fireeye") != std::string::npos;
    if (!gem) continue;
    ++ended;
    clearLevel();
    syncRandState = seed;
    drop(9.0f, 0.0f, 1.0f, "no_such_gem");
    const std::vector<std::string> lines = dropped();
    EXPECT_EQ(count(lines, "item"), 0) << seed;
    for (const std::string& l : lines) EXPECT_EQ(l.find("fireeye"), std::string::npos) << l;
  }
  EXPECT_EQ(ended, 3);
}

TEST_F(Drops, GoldOnALedgeLandsWhereItWasDropped) {
  setGround(50);  // every probe far above
  syncRandState = 77;
  item::dropGold({10, 20, 0}, 25);
  std::vector<std::string> lines = dropped();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "gold 25 at 10.00 20.00 0.00");
  // On level ground it lands on the ground within 36 units.
  clearLevel();
  setGround(3);
  syncRandState = 77;
  item::dropGold({10, 20, 0}, 25);
  lines = dropped();
  ASSERT_EQ(lines.size(), 1u);
  float x = 0, y = 0, z = 0;
  int amount = 0;
  ASSERT_EQ(std::sscanf(lines[0].c_str(), "gold %d at %f %f %f", &amount, &x, &y, &z), 4) << lines[0];
  EXPECT_EQ(z, 3.0f) << lines[0];
  EXPECT_LE(std::hypot(x - 10.0f, y - 20.0f), 36.0f) << lines[0];
}

TEST_F(Drops, AFixedSeedDropsTheSameLoot) {
  // Golden: the loot of four drops from one seed, every pile and item with
  // its place and throw. A change here changes what networked consoles and
  // saved games see.
  syncRandState = 20240613;
  eRandState = 1;  // the props' own tumble
  nmPlayers = 4;
  worldDifficulty = 6.0f;
  std::vector<std::string> all;
  for (int k = 0; k < 4; ++k) {
    item::dropTreasure({100.0f * k, 0, 0}, 16384 * k, 20.0f, 1.5f, 40.0f, 0.9f, 6.5f, 0.7f, nullptr, k == 3);
  }
  item::dropItem({0, 0, 0}, "longsword+firedamage3-6");
  all = dropped();
  std::string script;
  for (const std::string& l : all) script += l + "\n";
  EXPECT_EQ(script, kGoldenDrops) << script;
  EXPECT_EQ(syncRandState, kGoldenState);
}

}  // namespace
