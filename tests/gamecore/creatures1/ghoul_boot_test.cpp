// The sample disc's ghouls: booted headless into the town, the ghouls beside
// the start notice the standing player, crawl over and bite; the one placed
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

#include "gamecore/creatures1/ghoul.h"
#include "gamecore/graphics/anim.h"
#include "gamecore/objects/object.h"
#include "gamecore/world/world.h"
#include "platform/gs.h"
#include "tests/gamecore/kernel/boot_fixture.h"
#include "tests/support/png_read.h"
#include "tools/writers/bytes.h"
#include "tools/writers/manifest.h"

namespace {

namespace fs = std::filesystem;

// Every ghoul of the level (on the grid or a run list), once, and whether
// each is on a run list.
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
    if (Ghoul* g = dynamic_cast<Ghoul*>(o)) seen.insert(g);
  });
  objectIterateRunLists([](GameObject* o) {
    if (Ghoul* g = dynamic_cast<Ghoul*>(o)) {
      seen.insert(g);
      found().running.insert(g);
    }
  });
  found().all.assign(seen.begin(), seen.end());
}

// Where a point of the world shows in the picture: the view's projection
// (sx 0.8, sy 0.5333 of the screen distance) about the picture's centre, its
// width shown at half scale.
std::pair<int, int> pictureOf(Point3 p) {
  Point3 c;
  matTransform(&c, &worldCameraMatrix, &p);
  return {static_cast<int>(256.0f + 0.4f * worldScrz * c.x / c.z), static_cast<int>(256.0f + 0.5333f * worldScrz * c.y / c.z)};
}

// A ghoul's hide, mauve or blue, under the lights: pixels the grass, the
// stone, the brick and the crates never show.
bool ghoulPixel(uint32_t px) {
  const int r = px & 0xFF, g = (px >> 8) & 0xFF, b = (px >> 16) & 0xFF;
  const bool mauve = r > g + 0x18 && b > g + 0x08;
  const bool blue = b > r + 0x50 && b > g + 0x30;
  return mauve || blue;
}

class TownGhouls : public BootRun {
 protected:
  // Boots the sample disc into the town and runs `fieldsAfter` fields once
  // it has settled; the picture on screen at the end.
  std::vector<uint32_t> runTown(int fieldsAfter, const char* pictureName) {
    const fs::path folder = fs::path(__FILE__).parent_path() / "../../../data";
    if (!disc) {
      const toolwriters::Bytes manifest = toolwriters::readHostFile((folder / "disc.manifest").string());
      disc = std::make_unique<toolwriters::DiscFolderWriter>(
          toolwriters::discFromManifest(std::string(manifest.begin(), manifest.end()), folder.string()));
    }
    mount(*disc);
    static int fields = 0, settledAt = 0, after = 0;
    fields = settledAt = 0;
    after = fieldsAfter;
    hostHandlerAdd(HostInterrupt::VBlankStart, [](int) {
      ++fields;
      const bool settled = std::strcmp(levelName.current, "varnholt") == 0 && player[0].playerObject &&
                           coreLoading == 0 && !coreLoadingScreenRunning;
      hostPadSetInput(0, 0, HostPadInput{static_cast<uint16_t>(!settled && (fields / 4) % 2 ? kHostPadCross : 0)});
      if (settled && settledAt == 0) {
        settledAt = fields;
        hostSessionSetFrameLimit(hostSessionFrames() + after);
      }
    });
    hostSessionSetFrameLimit(6000);
    char program[] = "fourfold";
    char option[] = "--level";
    char name[] = "varnholt";
    char* argv[] = {program, option, name, nullptr};
    run([&] {
      coreStartUp(3, argv);
      for (;;) coreOuterLoopPass(3, argv);
    });
    const HostImage display = hostGsReadDisplay();
    EXPECT_EQ(hostSessionEnd().kind, HostSessionEndKind::FrameLimit);
    EXPECT_GT(settledAt, 0) << "varnholt was not reached";
    const std::string path = ::testing::TempDir() + pictureName;
    EXPECT_TRUE(hostWritePng(path, display));
    int w = 0, h = 0;
    std::vector<uint32_t> px = readPng(path, w, h);
    EXPECT_EQ(w, 512);
    return px;
  }
  std::unique_ptr<toolwriters::DiscFolderWriter> disc;
};

TEST_F(TownGhouls, TheyNoticeCrawlOverAndBite) {
  const std::vector<uint32_t> picture = runTown(1000, "varnholt_ghouls.png");
  ASSERT_EQ(picture.size(), static_cast<size_t>(512 * 511));
  const uint64_t hash = creatureStateHash();
  collectGhouls();
  ASSERT_EQ(found().all.size(), 4u);
  Creature* body = creaturePlayer[0];
  ASSERT_NE(body, nullptr);
  EXPECT_TRUE(body->flags & kObjPlayer);
  // Bitten: the standing player's body took the ghouls' blows.
  EXPECT_GT(body->damageTaken, 0.0f);

  int living = 0, blue = 0;
  for (Ghoul* g : found().all) {
    if (g->resMap == ghoulBlueResourceMap) ++blue;
    const auto [x, y] = pictureOf({g->pos.x, g->pos.y, g->pos.z + 8.0f});
    if (g->creatureFlags & kCreatureSpawnedDead) {
      // Placed dead: where it was put, settled after its twitches into one of
      // the seven lying poses, and off the run lists.
      EXPECT_EQ(g->state, kStateDead);
      EXPECT_FLOAT_EQ(g->pos.x, 170.0f);
      EXPECT_FLOAT_EQ(g->pos.y, -260.0f);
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
      EXPECT_NE(g->state, kStateDead);
    }
    // Its hide shows where it stands.
    ASSERT_TRUE(x >= 4 && x < 508 && y >= 4 && y < 507) << x << " " << y;
    int hide = 0;
    for (int dy = -4; dy <= 4; ++dy)
      for (int dx = -4; dx <= 4; ++dx) hide += ghoulPixel(picture[static_cast<size_t>((y + dy) * 512 + x + dx)]);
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
  runTown(1000, "varnholt_ghouls_again.png");
  EXPECT_EQ(creatureStateHash(), hash) << "two runs of 1,000 fields differ";
}

}  // namespace
