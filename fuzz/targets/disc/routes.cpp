// A level's route points and authored lines: the "zzRoutepoint" and "Line"
// entities of its entity list, as text, one entity a line: class, x, y, z,
// yaw, then its tags.
//
// Input: that text. Over a small walled world the points become the lattice,
// the lines are built and fused; routes of each kind are planned across it,
// followers walk each line and rays are tested against the barriers. Nothing
// may read outside a table, loop for ever or leave a line or node behind.
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz/fuzz_target.h"
#include "fuzz/harness.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/objects/gameobj.h"
#include "gamecore/world/line.h"
#include "gamecore/world/route.h"
#include "gamecore/world/world.h"
#include "tools/writers/level/world_writer.h"

namespace {

class Asker : public GameObject {
 public:
  Asker() : GameObject({0, 0, 0}, nullptr, nullptr) {}
  void msg_route(int) override {}
  RouteBuffer buffer[8];
};

toolwriters::Bytes walledWorld() {
  using namespace toolwriters;
  WorldWriter w;
  for (int x = -320; x < 320; x += 160)
    for (int y = -320; y < 320; y += 160) {
      toolwriters::WorldPart g;
      g.field = flatField(40, 40, 0);
      g.originX = x;
      g.originY = y;
      w.addPart(g);
    }
  toolwriters::WorldPart wall;
  wall.field = wallField(4, 60);
  wall.originX = -8;
  wall.originY = -320;
  w.addPart(wall);
  w.setPaths(true);
  return w.build();
}

}  // namespace

FUZZ_TARGET(routes) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  static const toolwriters::Bytes resource = walledWorld();
  fuzzRefusable([&] {
    fuzzGameRun([&] {
      worldInit();
      worldClear();
      auto* block = static_cast<_worldHeader*>(fuzzHeapCopy(resource, "world"));
      worldInitWorld(block, static_cast<int>(resource.size()));
      world = worldOfResource(block);
      routeClear();
      gameLineClear();
      // The tag texts live as long as the lines, as level data does.
      std::vector<std::vector<std::string>> texts;
      std::istringstream lines(text);
      std::string line;
      std::vector<std::pair<Point3, short>> places;
      std::vector<size_t> lineEntities;
      while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string kind;
        float x = 0, y = 0, z = 0;
        int yaw = 0;
        if (!(words >> kind >> x >> y >> z >> yaw)) continue;
        if (kind == "zzRoutepoint") {
          routeAddNode({x, y, z});
        } else if (kind == "Line") {
          texts.emplace_back();
          for (std::string t; words >> t;) texts.back().push_back(t);
          places.push_back({{x, y, z}, static_cast<short>(yaw)});
          lineEntities.push_back(texts.size() - 1);
        }
      }
      std::vector<std::vector<char*>> tagLists;
      for (size_t i = 0; i < lineEntities.size(); ++i) {
        std::vector<char*>& tags = tagLists.emplace_back();
        for (std::string& t : texts[lineEntities[i]]) tags.push_back(t.data());
        tags.push_back(nullptr);
        gameLineAdd(places[i].first, places[i].second, tags.data());
      }
      routeMakeLattice();
      gameLineFuse();
      auto* asker = new Asker;
      if (asker) {
        const Point3 from = {-200, -100, 0}, to = {200, 150, 0};
        worldPlotRouteCloseTo(world, from, to, 30, asker, asker->buffer, 8);
        worldPlotRouteCanShoot(world, from, to, 60, asker, asker->buffer, 8);
        worldPlotRouteCantShoot(world, to, from, 40, asker, asker->buffer, 3);
        for (int f = 0; f < 8; ++f) {
          frameNm = f;
          worldPlotRouteProcess(0);
        }
        delete asker;
      }
      routeDrawLattice();
      for (int i = 0; i < gameLineCount; ++i) {
        Point3 at = gameLineGetVert(i, 0)->pos;
        gameLinePathState s;
        gameLineInitPathState(&s, gameLineGetPtr(i)->name, &at);
        for (int k = 0; k < 6; ++k) {
          gameLineUpdatePosition(&s);
          Point3 next;
          gameLineGetNextPoint(&s, 1, &next);
          at = {(at.x + next.x) / 2, (at.y + next.y) / 2, at.z};
        }
      }
      gameLineCollisionPacket hits[4];
      Point3 a = {-300, -300, 0}, b = {300, 300, 0};
      gameLineRayCollision(&b, &a, hits, 4);
      gameLineClear();
      routeClear();
      routeQueueClear();
      world = nullptr;
      worldFreeWorld(block);
      worldClear();
    });
  });
  return 0;
}

FUZZ_SEEDS(routes) {
  const char* town =
      "zzRoutepoint -200 -200 0 0\nzzRoutepoint -200 200 0 0\nzzRoutepoint 0 290 0 0\n"
      "zzRoutepoint 200 200 0 0\nzzRoutepoint 200 -200 0 0\nzzRoutepoint 0 0 0 0\nzzRoutepoint 0 0 0 0\n"
      "Line 0 0 0 0 name=road continous=0 pcount=3 p=-300,-300,0 p=-300,0,0 p=-300,300,0\n"
      "Line 0 0 0 0 name=road continous=0 pcount=2 p=-290,310,0 p=300,300,0\n"
      "Line 0 0 0 0 name=ring pcount=-3 p=0,0,0 p=100,0,0 p=100,100,0\n"
      "Line 0 0 0 0 name=BARRIER continous=0 pcount=2 p=-100,-100,0 p=100,100,0\n"
      "Line 0 0 0 0 name=short pcount=40 p=1,1,1\n";
  const std::string s(town);
  return {{"town.ent", std::vector<uint8_t>(s.begin(), s.end())}};
}
