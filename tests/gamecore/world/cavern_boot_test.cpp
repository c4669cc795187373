// The sample disc's generated level: "--level cavern_1" boots headless into a
// layout generated from the cavern's root, drawn, with collision on its
// floor and a walkable way from the start piece to the exit piece, its
// entities made from its pieces; the same
// request gives the same level and picture twice.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <queue>
#include <set>
#include <vector>

#include "gamecore/kernel/gameloop.h"
#include "gamecore/player/playerobj.h"
#include "gamecore/world/line.h"
#include "gamecore/world/megatile.h"
#include "gamecore/world/world.h"
#include "gamecore/world/world_internal.h"
#include "tests/gamecore/creatures1/level_boot.h"

namespace {

using creaturetests::LevelBoot;
using creaturetests::pictureOf;

class CavernBoot : public LevelBoot {
 protected:
  void SetUp() override {
    LevelBoot::SetUp();
    // A boot starts a fresh heap: nothing of an earlier boot's world is freed into it.
    worldForgetAll();
  }
};

struct Layout {
  std::vector<std::vector<int>> tiles;  // placed pieces: source x, y, rotation, cell x, y
  int objects = 0;
};

Layout layoutNow() {
  Layout l;
  for (const auto& t : mt_tiledata) {
    if (t[2] == -1) break;
    l.tiles.push_back({t[0], t[1], t[2], t[7], t[8]});
  }
  l.objects = worldObjectCount(world);
  return l;
}

struct FirstRun {
  std::vector<std::vector<int>> tiles;
  int objects = 0;
  std::vector<uint32_t> picture;
};
FirstRun& firstRun() {
  static FirstRun r;
  return r;
}

// The fine cells (120 units) of the placed pieces, and those just outside.
struct FineCells {
  std::set<std::pair<int, int>> inside, border;
};
FineCells fineCellsOf(const Layout& a) {
  FineCells c;
  for (const auto& t : a.tiles)
    for (int fx = 0; fx < 6; ++fx)
      for (int fy = 0; fy < 6; ++fy) c.inside.insert({6 * t[3] + fx, 6 * t[4] + fy});
  for (const auto& [fx, fy] : c.inside)
    for (int dx = -1; dx <= 1; ++dx)
      for (int dy = -1; dy <= 1; ++dy)
        if (!c.inside.count({fx + dx, fy + dy})) c.border.insert({fx + dx, fy + dy});
  return c;
}

Point3 centreOf(const std::vector<int>& t) { return Point3{t[3] * 720.0f + 360.0f, t[4] * 720.0f + 360.0f, 0.0f}; }

TEST_F(CavernBoot, GeneratedWithCollisionAndAWalkableWayToTheExit) {
  std::memset(levelSeeds, 0, sizeof levelSeeds);
  const std::vector<uint32_t> first = runLevel("cavern_1", 200, "cavern_1.png", nullptr, "cavern");
  ASSERT_NE(world, nullptr);
  EXPECT_NE(worldLayoutRoot(world), 0u);
  EXPECT_STREQ(levelName.sub, "1");
  const Layout a = layoutNow();
  ASSERT_GE(a.tiles.size(), 3u);
  // Odd sub-levels start in the first room: source cell (0, 0).
  EXPECT_EQ(a.tiles[0][0], 0);
  EXPECT_EQ(a.tiles[0][1], 0);

  // Collision answers on every placed piece's centre tile.
  for (const auto& t : a.tiles) {
    const Point3 c = centreOf(t);
    EXPECT_NEAR(worldFindPointHeight(world, Point3{c.x, c.y, 60.0f}), 0.0f, 0.5f) << t[0] << "," << t[1];
  }
  // From the start piece the exit piece (source cell (1, 3)) is reached by
  // walking between neighbouring pieces' centres.
  std::set<size_t> seen{0};
  std::queue<size_t> open;
  open.push(0);
  bool exitReached = false;
  while (!open.empty()) {
    const size_t i = open.front();
    open.pop();
    if (a.tiles[i][0] == 1 && a.tiles[i][1] == 3) exitReached = true;
    for (size_t j = 0; j < a.tiles.size(); ++j) {
      const int dx = a.tiles[j][3] - a.tiles[i][3], dy = a.tiles[j][4] - a.tiles[i][4];
      if (seen.count(j) || std::abs(dx) + std::abs(dy) != 1) continue;
      const Point3 from = centreOf(a.tiles[i]), to = centreOf(a.tiles[j]);
      if (worldCanPass(world, Point3{from.x, from.y, 0.0f}, Point3{to.x, to.y, 0.0f}, 12.0f, 1)) {
        seen.insert(j);
        open.push(j);
      }
    }
  }
  EXPECT_TRUE(exitReached);

  // Its entities came from its pieces: the exit room's trigger leads on to
  // the next sub-level.
  ASSERT_GE(dynlevelcount, 1);
  EXPECT_STREQ(dynlevels[0].name, "cavern_2");
  bool exitLeadsOn = false;
  for (GameObject* o : creaturetests::levelObjects())
    for (char** t = o->tags; t && *t; ++t) exitLeadsOn = exitLeadsOn || std::strcmp(*t, "level=cavern_2") == 0;
  EXPECT_TRUE(exitLeadsOn);

  // Closed all round: every fine cell (120 units) just outside the placed
  // pieces is covered by the rock edging (pages 21,800-21,803, the edging
  // block's segment turned), and the barrier lines run through those cells.
  const std::set<std::pair<int, int>> border = fineCellsOf(a).border;
  const WorldView& view = *worldViewOf(world);
  auto rock = [](const PolysetHeader& o) { return o.page >= 21800 && o.page <= 21803; };
  for (const auto& [fx, fy] : border) {
    const float x = (fx + 0.5f) * 120.0f, y = (fy + 0.5f) * 120.0f;
    bool covered = false;
    for (int i = 0; i < view.objectCount && !covered; ++i) {
      const PolysetHeader& o = view.objects[i];
      covered = rock(o) && o.box.min.x <= x && x <= o.box.max.x && o.box.min.y <= y && y <= o.box.max.y;
    }
    EXPECT_TRUE(covered) << "no edging beside the floor at fine cell " << fx << "," << fy;
  }
  auto fineCell = [](float x, float y) {
    return std::pair<int, int>{static_cast<int>(std::floor(x / 120.0f)), static_cast<int>(std::floor(y / 120.0f))};
  };
  int barrierPoints = 0;
  for (int i = 0; i < gameLineCount; ++i) {
    const Line* l = gameLines[i];
    if (!l->name || std::strcmp(l->name, "barrier") != 0) continue;
    for (int k = 0; k < l->pointCount; ++k, ++barrierPoints) {
      const Point3 p = l->points[k].pos, q = l->points[(k + 1) % l->pointCount].pos;
      EXPECT_TRUE(border.count(fineCell(p.x, p.y))) << "a barrier point off the outline at " << p.x << "," << p.y;
      EXPECT_TRUE(border.count(fineCell(0.5f * (p.x + q.x), 0.5f * (p.y + q.y))))
          << "a barrier segment crosses the level from " << p.x << "," << p.y << " to " << q.x << "," << q.y;
    }
  }
  EXPECT_GE(barrierPoints, 8);

  ASSERT_EQ(first.size(), static_cast<size_t>(512 * 511));
  // Drawn: with no start marker in its pieces the player stands in the
  // middle of the start room, whose green checked floor fills the view
  // around it (both shades of the check are green).
  const Point3 start = centreOf(a.tiles[0]);
  for (const Point3& d : {Point3{0, 0, 0}, Point3{60, 0, 0}, Point3{0, 60, 0}, Point3{-60, -60, 0}}) {
    const auto [x, y] = pictureOf(Point3{start.x + d.x, start.y + d.y, 0.0f});
    ASSERT_TRUE(x >= 0 && x < 512 && y >= 0 && y < 511) << x << "," << y;
    const uint32_t px = first[static_cast<size_t>(y) * 512 + static_cast<size_t>(x)];
    const int r = px & 0xFF, g = (px >> 8) & 0xFF, b = (px >> 16) & 0xFF;
    EXPECT_GT(g, 40) << "at " << x << "," << y;
    EXPECT_GT(g, 2 * r) << "at " << x << "," << y;
    EXPECT_GT(g, 2 * b) << "at " << x << "," << y;
  }
  firstRun() = {a.tiles, a.objects, first};
}

// A second boot with the same request (the seed table starts empty at each
// boot): the same layout and the same picture.
TEST_F(CavernBoot, TheSameRequestBuildsTheSameLevelAgain) {
  if (firstRun().picture.empty()) GTEST_SKIP() << "runs after GeneratedWithCollisionAndAWalkableWayToTheExit";
  std::memset(levelSeeds, 0, sizeof levelSeeds);
  const std::vector<uint32_t> second = runLevel("cavern_1", 200, "cavern_1b.png", nullptr, "cavern");
  const Layout b = layoutNow();
  EXPECT_EQ(firstRun().tiles, b.tiles);
  EXPECT_EQ(firstRun().objects, b.objects);
  EXPECT_TRUE(firstRun().picture == second);
}

// Standing by the start room's edge: the rock edging shows beyond its floor
// (brown-grey, neither the room's green nor the black of nothing drawn).
TEST_F(CavernBoot, TheRockEdgingShowsBesideTheFloor) {
  std::memset(levelSeeds, 0, sizeof levelSeeds);
  static Point3 stand;
  static std::vector<Point3> rockPoints;
  rockPoints.clear();
  const std::vector<uint32_t> picture = runLevel(
      "cavern_1", 60, "cavern_1_edge.png",
      [](int field) {
        if (field == 0) {
          // The start room's first fine cell along its edge with edging beyond.
          const Layout l = layoutNow();
          const FineCells c = fineCellsOf(l);
          const int x0 = 6 * l.tiles[0][3], y0 = 6 * l.tiles[0][4];
          stand = centreOf(l.tiles[0]);
          for (int fx = x0; fx < x0 + 6; ++fx) {
            for (int fy = y0; fy < y0 + 6; ++fy) {
              for (const auto& [dx, dy] : {std::pair{0, -1}, std::pair{0, 1}, std::pair{-1, 0}, std::pair{1, 0}}) {
                if (!c.border.count({fx + dx, fy + dy}) || !rockPoints.empty()) continue;
                stand = Point3{(fx + 0.5f) * 120.0f, (fy + 0.5f) * 120.0f, 0.0f};
                for (const auto& [bx, by] : c.border)
                  for (float u : {0.3f, 0.5f, 0.7f})
                    for (float v : {0.3f, 0.5f, 0.7f})
                      rockPoints.push_back(Point3{(bx + u) * 120.0f, (by + v) * 120.0f, 170.0f});
              }
            }
          }
        }
        playerGetObject(0)->pos = stand;
      },
      "cavern");
  ASSERT_FALSE(rockPoints.empty()) << "the start room has no edge with edging beyond";
  ASSERT_EQ(picture.size(), static_cast<size_t>(512 * 511));
  int shown = 0, rock = 0;
  for (Point3 p : rockPoints) {
    Point3 c;
    matTransform(&c, &worldCameraMatrix, &p);
    if (c.z <= 0.0f) continue;
    const auto [x, y] = creaturetests::pictureOf(p);
    if (x < 24 || x >= 488 || y < 80 || y >= 487) continue;
    ++shown;
    const uint32_t px = picture[static_cast<size_t>(y) * 512 + static_cast<size_t>(x)];
    const int r = px & 0xFF, g = (px >> 8) & 0xFF, b = (px >> 16) & 0xFF;
    rock += r > b + 16 && r + 8 >= g && r > 24;
  }
  EXPECT_GE(shown, 6);
  EXPECT_GE(rock * 4, shown * 3) << rock << " of " << shown << " points of the edging in view show rock";
}

}  // namespace
