// The sample disc's ghouls: booted headless into the town's outskirts, the
// ghouls beside the start notice the standing player, crawl over and bite; the one placed
// dead lies still in its last pose; the picture shows them where they are;
// and two runs of the same length end in the same state.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "gamecore/creatures1/underworld/ghoul.h"
#include "gamecore/graphics/anim.h"
#include "gamecore/kernel/lump.h"
#include "gamecore/objects/object.h"
#include "gamecore/world/world.h"
#include "gamecore/player/inventory.h"
#include "gamecore/player/playerfight.h"
#include "gamecore/player/playerobj.h"
#include "platform/gs.h"
#include "tests/gamecore/creatures1/level_boot.h"
#include "tests/gamecore/kernel/boot_fixture.h"
#include "tests/support/png_read.h"
#include "tools/writers/bytes.h"
#include "tools/writers/manifest.h"

namespace {

namespace fs = std::filesystem;
using creaturetests::pictureOf;

// Every ghoul the level places (on the grid or a run list), once, and
// whether each is on a run list; those a generator made are left out.
struct Found {
  std::vector<Ghoul*> all;
  std::set<GameObject*> running;
};
Found& found() {
  static Found f;
  return f;
}
void collectGhouls() {
  static std::set<Ghoul*> seen;
  seen.clear();
  found() = Found{};
  objectIterateGrid([](GameObject* o) {
    if (Ghoul* g = dynamic_cast<Ghoul*>(o); g && !(g->creatureFlags & kCreatureGenerated)) seen.insert(g);
  });
  objectIterateRunLists([](GameObject* o) {
    if (Ghoul* g = dynamic_cast<Ghoul*>(o); g && !(g->creatureFlags & kCreatureGenerated)) {
      seen.insert(g);
      found().running.insert(g);
    }
  });
  // The town's pair far out east waits for its script's morph
  // (surf_boot_test); the outskirts place none.
  for (auto it = seen.begin(); it != seen.end();) {
    const char* name = (*it)->findTagString("name", 0);
    if (name && std::strncmp(name, "morph", 5) == 0) {
      found().running.erase(*it);
      it = seen.erase(it);
    } else {
      ++it;
    }
  }
  found().all.assign(seen.begin(), seen.end());
}

// A ghoul's hide, mauve or blue, under the lights: pixels the grass, the
// stone, the brick and the crates never show. The blue hide is told by its
// hue, so that its side turned from the light (as dark as 0x14265E) counts.
bool mauvePixel(uint32_t px) {
  const int r = px & 0xFF, g = (px >> 8) & 0xFF, b = (px >> 16) & 0xFF;
  return r > g + 0x18 && b > g + 0x08;
}
bool bluePixel(uint32_t px) {
  const int r = px & 0xFF, g = (px >> 8) & 0xFF, b = (px >> 16) & 0xFF;
  return b > 0x30 && b > 2 * r && 2 * b > 3 * g;
}
bool ghoulPixel(uint32_t px) { return mauvePixel(px) || bluePixel(px); }

class OutskirtsGhouls : public creaturetests::LevelBoot {
 protected:
  // The outskirts' other beasts (badgers, scorpion, cat, critters and the
  // generator with its ghouls) are taken away as the level settles: these
  // checks are of the placed ghouls and the crowd they make by themselves.
  std::vector<uint32_t> runOutskirts(int fieldsAfter, const char* pictureName) {
    return runLevel("outskirts", fieldsAfter, pictureName, [](int field) {
      if (field == 0) creaturetests::removeAllButPlacedGhouls();
    });
  }
};

TEST_F(OutskirtsGhouls, TheyNoticeCrawlOverAndBite) {
  const std::vector<uint32_t> picture = runOutskirts(1000, "outskirts_ghouls.png");
  ASSERT_EQ(picture.size(), static_cast<size_t>(512 * 511));
  const uint64_t hash = creatureStateHash();
  collectGhouls();
  ASSERT_EQ(found().all.size(), 4u);
  Creature* body = creaturePlayer[0];
  ASSERT_NE(body, nullptr);
  EXPECT_TRUE(body->flags & kObjPlayer);
  // Bitten: the standing player's body took the ghouls' blows, which its
  // damage handler took in.
  EXPECT_TRUE(playerGameFlags[0] & 1);
  // The body is the player's object, built from a fresh warrior's record in
  // its starting outfit.
  EXPECT_EQ(body, playerGetObject(0));
  const playerStruct& me = player[0];
  EXPECT_EQ(me.playerClass, 0);
  EXPECT_EQ(me.level, 1);
  EXPECT_EQ(me.maxHealth, 53.0f);
  EXPECT_EQ(me.gold, 500);
  ASSERT_NE(me.equipped(item::kSlotBody), nullptr);
  EXPECT_STREQ(me.equipped(item::kSlotBody)->entry()->name, "leatherarmor1");
  ASSERT_NE(me.itemAt(me.weaponSet[0]), nullptr);
  EXPECT_STREQ(me.itemAt(me.weaponSet[0])->entry()->name, "axe");
  EXPECT_EQ(me.wieldMode, 0);
  EXPECT_EQ(queryInventoryItem("leshealingpotion", 0), 2);
  EXPECT_EQ(queryInventoryItem("lesrejuvpotion", 0), 2);
  EXPECT_EQ(queryInventoryItem("recallpotion", 0), 2);
  EXPECT_EQ(body->state, 2);
  // The barbarian's body and map, standing in the idle of its wield mode
  // (one-handed) under its walk, jog and run layers.
  Player* me0 = playerGetObject(0);
  EXPECT_NE(me0->bodyModel, nullptr);
  EXPECT_EQ(me0->resMap, typeToResource[0]);
  ASSERT_GT(me0->anim.count, 0);
  EXPECT_EQ(me0->anim.slots[0].anim, lumpFindResource("hrovik2.lmp", "ohw_idled.anm"));
  EXPECT_NE(me0->anim.slots[0].anim, nullptr);
  // The camera keeps it on the shared screen; far behind the camera is off it.
  Point3 here = body->pos;
  Point3 behind = {worldCameraPos.x + (worldCameraPos.x - body->pos.x) * 3,
                   worldCameraPos.y + (worldCameraPos.y - body->pos.y) * 3, body->pos.z};
  EXPECT_FALSE(playerGetObject(0)->outsideFrustum(&here));
  EXPECT_TRUE(playerGetObject(0)->outsideFrustum(&behind));

  int living = 0, blue = 0;
  for (Ghoul* g : found().all) {
    if (g->resMap == ghoulBlueResourceMap) ++blue;
    // A living ghoul is probed at the middle of its trunk (16 to 26 units up
    // over its origin in its body's data), not under its belly: seen from the
    // camera above, something low standing in front hides a ghoul's lower
    // part first (the blue one ends its crawl just behind the crate left of
    // the player, its belly hidden, its back in view). A lying body's trunk
    // is down on the ground.
    const bool lies = g->creatureFlags & kCreatureSpawnedDead;
    const auto [x, y] = pictureOf({g->pos.x, g->pos.y, g->pos.z + (lies ? 8.0f : 21.0f)});
    if (lies) {
      // Placed dead: where it was put, settled after its twitches into one of
      // the seven lying poses, and off the run lists.
      EXPECT_EQ(g->state, kStateDead);
      EXPECT_FLOAT_EQ(g->pos.x, -304.0f);
      EXPECT_FLOAT_EQ(g->pos.y, -64.0f);
      EXPECT_EQ(found().running.count(g), 0u) << "a dead ghoul leaves the run lists";
      ASSERT_GT(g->anim.count, 0);
      const animComponent& top = g->anim.slots[g->anim.count - 1];
      bool lying = false;
      for (int row = kGhoulDead; row < kGhoulDead + 7; ++row) lying |= top.anim == g->resMap[row].resource;
      EXPECT_TRUE(lying) << "lies in one of its lying poses";
    } else {
      ++living;
      // It crawled over from 340 to 400 units away and is at the player.
      EXPECT_LT(std::hypot(g->pos.x - body->pos.x, g->pos.y - body->pos.y), 120.0f) << g->pos.x << " " << g->pos.y;
      EXPECT_EQ(g->enemyObject(), body) << "its enemy is the player";
      EXPECT_NE(g->state, kStateDead);
    }
    // Its hide shows where it stands (a lying body stretches further from
    // its place, the way its lying pose turns it).
    const int reach = lies ? 8 : 4;
    ASSERT_TRUE(x >= reach && x < 512 - reach && y >= reach && y < 511 - reach) << x << " " << y;
    int hide = 0;
    for (int dy = -reach; dy <= reach; ++dy)
      for (int dx = -reach; dx <= reach; ++dx) {
        // Its own hide, so that a neighbour of the other kind cannot stand in for it.
        const uint32_t px = picture[static_cast<size_t>((y + dy) * 512 + x + dx)];
        hide += g->resMap == ghoulBlueResourceMap ? bluePixel(px) : mauvePixel(px);
      }
    EXPECT_GT(hide, 8) << "no ghoul pixels at " << x << " " << y << " for the ghoul at " << g->pos.x << " " << g->pos.y;
  }
  EXPECT_EQ(living, 3);
  EXPECT_EQ(blue, 1);
  // Their bites sound: the animation's sample name found the sample of
  // "fx.lmp".
  auto* bite = static_cast<AnimationHeader*>(ghoulResourceMap[kGhoulAttack1].resource);
  ASSERT_NE(bite, nullptr);
  ASSERT_EQ(animSoundNameCount(bite), 1);
  EXPECT_NE(animSoundNameEntry(bite, 0)->sample, 0u) << "ghoul_bite.vag is registered";
  // Grass far from every ghoul is no ghoul.
  EXPECT_FALSE(ghoulPixel(picture[static_cast<size_t>(450 * 512 + 250)]));

  // The same run again ends in the same state.
  TearDown();
  SetUp();
  runOutskirts(1000, "outskirts_ghouls_again.png");
  EXPECT_EQ(creatureStateHash(), hash) << "two runs of 1,000 fields differ";
}

}  // namespace
