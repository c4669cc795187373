// The view and the map, each reported as the fraction of a 20 ms field it
// takes ("field" counter) and the heap allocations it makes (none expected):
//  - one Camera::Update framing four players walking apart and together over
//    walled ground, its probes tracing every update (target: at most 1/200 of
//    a field);
//  - four revealMap calls and one full-screen map::draw of a 216 x 216 map
//    with 48 icons, building the frame's packets (target: at most 1/50).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "bench/alloc_count.h"
#include "bench/field_timer.h"
#include "gamecore/graphics/draw.h"
#include "gamecore/kernel/engine.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/kernel/list.h"
#include "gamecore/kernel/mem.h"
#include "gamecore/objects/game.h"
#include "gamecore/objects/gametasks.h"
#include "gamecore/objects/object.h"
#include "gamecore/player/playerobj.h"
#include "gamecore/world/automap.h"
#include "gamecore/world/camera.h"
#include "gamecore/world/world.h"
#include "platform/kernel.h"
#include "platform/mainmem.h"
#include "gamecore/player/player.h"
#include "tools/writers/level/world_writer.h"

namespace {

constexpr uint32_t kHeapAt = 0x400000;
constexpr int kHeapBytes = 0x1800000;

// Walled ground 1,600 units across with an automap of 216 x 216 floor cells,
// loaded as the current world.
void loadGround() {
  memInit(hostMainMemBase() + kHeapAt, kHeapBytes);
  toolwriters::WorldWriter w;
  for (int x = -800; x < 800; x += 160)
    for (int y = -800; y < 800; y += 160) {
      toolwriters::WorldPart p;
      p.field = toolwriters::flatField(40, 40, 0);
      if (((x / 160) * 7 + (y / 160) * 3) % 5 == 0)
        for (int k = 0; k < 20; ++k) p.field.at(20, k) = toolwriters::kWallSample;
      p.originX = x;
      p.originY = y;
      w.addPart(p);
    }
  toolwriters::AutomapImage m;
  m.width = m.height = 216;
  m.offsetX = m.offsetY = 108;
  m.cells.assign(216 * 216, toolwriters::kMapFloor);
  w.setAutomap(toolwriters::automapTexture(), toolwriters::automapImage(m));
  const toolwriters::Bytes b = w.build();
  void* block = memAlloc(static_cast<int>(b.size()), "bench world");
  std::memcpy(block, b.data(), b.size());
  worldInitWorld(static_cast<_worldHeader*>(block), static_cast<int>(b.size()));
  world = static_cast<_worldHeader*>(block);
}

// Four local players, alive, in fresh block pools (the heap was just laid out).
std::vector<Player*>& fourPlayers() {
  static std::vector<Player*> bodies;
  bodies.clear();
  listInit();
  blockAllocInit();
  objectInit();
  playerGlobalInit();
  nmPlayers = nmPlayersAlive = localNmPlayersAlive = 4;
  for (int i = 0; i < 4; ++i) {
    bodies.push_back(new Player(Point3{static_cast<float>(40 * i), 0, 0}, 0, i, 0));
    player[i].health = 100;
    playersAlive[i] = localPlayersAlive[i] = i;
  }
  gamePlayersPresent = 1;
  return bodies;
}

void BM_CameraUpdateFourPlayers(benchmark::State& state) {
  hostKernelInit();
  hostKernelRunMain([&] {
    worldClear();
    worldInit();
    loadGround();
    std::vector<Player*>& bodies = fourPlayers();
    Camera camera;
    camera.Update();
    int frame = 0;
    timedFieldShare(state, [&] {
      ++frame;
      for (int i = 0; i < 4; ++i) {
        const float swing = static_cast<float>((frame + 37 * i) % 400 - 200);
        bodies[static_cast<size_t>(i)]->pos = Point3{swing * (i & 1 ? 1.0f : -1.0f), swing * 0.5f, 0};
      }
      camera.Update();
      benchmark::DoNotOptimize(worldCameraPos);
    });
    objectClear();
    world = nullptr;
  });
  hostKernelShutdown();
}
BENCHMARK(BM_CameraUpdateFourPlayers)->UseRealTime();

void BM_AutomapRevealAndDraw(benchmark::State& state) {
  hostKernelInit();
  hostKernelRunMain([&] {
    worldClear();
    worldInit();
    loadGround();
    drawInit();
    map::init(0);
    char door[] = "door";
    for (int i = 0; i < map::kMapIcons; ++i)
      map::addIcon(Point3{static_cast<float>(i * 20 - 480), 0, 0}, 1, door, 0, nullptr, nullptr, nullptr, nullptr);
    int frame = 0;
    timedFieldShare(state, [&] {
      ++frame;
      ++drawFrameNm;
      gstart = glistp = packetBuffer[drawFrameNm & 1];
      drawListClear();
      for (int i = 0; i < 4; ++i)
        map::revealMap(Point3{static_cast<float>((frame * 3 + 200 * i) % 1600 - 800), static_cast<float>(i * 100), 0});
      map::draw(world, 0, 0, 0.9f, 320, 256, 6, 16, map::worldToMap(Point3{0, 0, 0}), nullptr,
                static_cast<short>(frame * 97));
      benchmark::DoNotOptimize(glistp);
    });
    world = nullptr;
  });
  hostKernelShutdown();
}
BENCHMARK(BM_AutomapRevealAndDraw)->UseRealTime();

}  // namespace
