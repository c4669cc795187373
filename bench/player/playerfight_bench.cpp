// The player's fighting, each measured against a baseline of the same run:
//  - the target search with 200 creatures in reach, against the bare box
//    query it starts with (BM_targetBoxQueryBaseline); the scoring and the
//    sight lines of the 200 come to some 20 box queries;
//  - the ground slam's burst of 200 draws of the synchronised state against
//    the 200 draws alone (BM_slamDrawsBaseline): bodies without shadow
//    points, so the burst is its draws and checks, about 1.5 times them;
//  - four players striking among 100 creatures, a logic frame of every
//    player and creature plus each player's lockstep control packet, as the
//    share of a 20 ms field ("field", target at most 0.1: ten times real
//    time) with the heap allocations per frame ("allocs/op", target 0).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "bench/bench_world.h"
#include "bench/field_timer.h"
#include "gamecore/creatures1/folk/tuskmar.h"
#include "gamecore/creatures1/underworld/wraith.h"
#include "gamecore/creatures2/skeleton.h"
#include "gamecore/graphics/anim.h"
#include "gamecore/graphics/particle.h"
#include "gamecore/kernel/emath.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/kernel/lump.h"
#include "gamecore/kernel/pad.h"
#include "gamecore/net/compress.h"
#include "gamecore/objects/objfind.h"
#include "gamecore/objects/object.h"
#include "gamecore/player/player.h"
#include "gamecore/player/playerframe.h"
#include "gamecore/player/playerobj.h"
#include "tools/writers/graphics/anim_writer.h"
#include "tools/writers/lump_writer.h"

namespace {

constexpr uint32_t kHeapAt = 0x400000;
constexpr int kHeapBytes = 0x1000000;

// A creature that stands and takes blows.
class Post : public Creature {
 public:
  explicit Post(Point3 p) : Creature(p, 0, nullptr, 1.0e9f, nullptr) {
    radius = 8.0f;
    height = 60.0f;
    objectUpdateInGrid(this);
  }
};

// The heap, the ground, the players' model lumps (every animation of the
// warrior's map) and an empty "fx.lmp"; four fresh warriors.
struct Field {
  explicit Field(int players) {
    worldBlock = benchStartArena(kHeapAt, kHeapBytes);
    playerGlobalInit();
    std::set<std::string> names = {"ohw_idled.anm", "nw_idled.anm"};
    GameObject::resourceMap* map = typeToResource[0];
    for (int row = 1; row < kPlayerMapRows; ++row)
      if (map[row].name && std::string(map[row].name).ends_with(".anm")) names.insert(map[row].name);
    toolwriters::LumpWriter w;
    for (const std::string& name : names) w.add(name, toolwriters::AnimWriter(1, 60).build());
    benchAddLump(w.build(), map[0].name);
    toolwriters::LumpWriter empty;
    empty.add("empty.txt", toolwriters::Bytes{0});
    const toolwriters::Bytes emptyImage = empty.build();
    benchAddLump(emptyImage, "fx.lmp");
    // The creatures' lumps, without bodies: their logic is what runs here.
    // The wraiths raise skeletons.
    for (GameObject::resourceMap* kind : {tuskmarResourceMap, wraithResourceMap, skeletonResourceMap, skeletonResMap})
      benchAddLump(emptyImage, kind[0].name);
    nmPlayers = players;
    for (int n = 0; n < players; ++n) {
      char name[] = "Bench";
      playerInit(n, 0, name, 0, 1, -1, 0, nullptr);
      attackButton[n] = 0x40;
      heroes.push_back(new Player({static_cast<float>(n * 200 - 300), 0.0f, 0.0f}, 0, n, 0));
    }
  }
  ~Field() {
    objectClear();
    for (Creature*& c : creaturePlayer) c = nullptr;
    for (int n = 0; n < 4; ++n) playerSetObject(n, nullptr);
    if (world) worldFreeWorld(world);
    world = nullptr;
    lumpClear(1 << 30);
    nmPlayers = 1;
  }
  void* worldBlock = nullptr;
  std::vector<Player*> heroes;
};

// 200 posts ahead of player 0 within 60 of it, inside the stroke's arc.
std::vector<Post*> crowdAhead(Player* p) {
  std::vector<Post*> posts;
  uint32_t seed = 5;
  while (posts.size() < 200) {
    const float a = (static_cast<float>(randNext(&seed) % 1000) / 1000.0f - 0.5f) * 1.8f;
    const float d = 12.0f + static_cast<float>(randNext(&seed) % 1000) / 1000.0f * 40.0f;
    posts.push_back(new Post({p->pos.x + d * std::cos(a), p->pos.y + d * std::sin(a), 0.0f}));
  }
  return posts;
}

void BM_targetBoxQueryBaseline(benchmark::State& state) {
  Field field(1);
  Player* p = field.heroes[0];
  crowdAhead(p);
  GameObject* found[256];
  for (auto _ : state) {
    objectFindInBox({p->pos.x - 60.0f, p->pos.y - 60.0f, -72.0f}, {p->pos.x + 60.0f, p->pos.y + 60.0f, 72.0f}, found,
                    256);
    benchmark::DoNotOptimize(found[0]);
  }
}
BENCHMARK(BM_targetBoxQueryBaseline)->Unit(benchmark::kMicrosecond);

void BM_targetScanOfTwoHundredInReach(benchmark::State& state) {
  Field field(1);
  Player* p = field.heroes[0];
  const std::vector<Post*> posts = crowdAhead(p);
  GameObject* target = nullptr;
  for (auto _ : state) {
    target = p->playerFindTarget(60.0f);
    benchmark::DoNotOptimize(target);
  }
  state.counters["found"] = target != nullptr;
}
BENCHMARK(BM_targetScanOfTwoHundredInReach)->Unit(benchmark::kMicrosecond);

void BM_slamDrawsBaseline(benchmark::State& state) {
  uint32_t seed = 99;
  for (auto _ : state)
    for (int i = 0; i < 200; ++i) benchmark::DoNotOptimize(randNext(&seed));
}
BENCHMARK(BM_slamDrawsBaseline);

void BM_slamEffectTwoHundredDraws(benchmark::State& state) {
  Field field(1);
  Player* p = field.heroes[0];
  Post* post = new Post({p->pos.x + 30.0f, p->pos.y, 0.0f});
  for (auto _ : state) {
    p->doSlamEffect(post);
    benchmark::DoNotOptimize(syncRandState);
  }
}
BENCHMARK(BM_slamEffectTwoHundredDraws);

void BM_fourPlayersFightAmongHundredCreatures(benchmark::State& state) {
  Field field(4);
  uint32_t seed = 23;
  std::vector<Creature*> creatures;
  for (int i = 0; i < 100; ++i) {
    const Point3 at = {static_cast<float>(randNext(&seed) % 800) - 400.0f,
                       static_cast<float>(randNext(&seed) % 800) - 400.0f, 0.0f};
    GameObject* o = i % 2 ? makeWraith(at, static_cast<short>(randNext(&seed)), nullptr)
                          : makeTuskmar(at, static_cast<short>(randNext(&seed)), nullptr);
    if (auto* c = static_cast<Creature*>(o)) {
      c->homeRange = 3000.0f;
      c->active = 1;
      // Struck but never slain: the fight keeps its size over the run.
      c->health = 1.0e9f;
      creatures.push_back(c);
    }
  }
  CCompress coders[4];
  uint8_t packet[4][64];
  int bytes = 0;
  auto frame = [&] {
    ++frameNm;
    for (int n = 0; n < 4; ++n) {
      // A stroke every 40 frames, the stick pushed round slowly between.
      pads[n].pressed = (frameNm + n * 10) % 40 == 0 ? 0x40 : 0;
      pads[n].held = pads[n].pressed;
      pads[n].leftX = 0.6f * std::cos(static_cast<float>(frameNm + n * 50) * 0.01f);
      pads[n].leftY = 0.6f * std::sin(static_cast<float>(frameNm + n * 50) * 0.01f);
      player[n].health = player[n].maxHealth;
      netControllerRecord r{};
      r.buttons = static_cast<uint16_t>(pads[n].held);
      r.sticks[0] = static_cast<uint8_t>(128.0f + 127.0f * pads[n].leftX);
      r.sticks[1] = static_cast<uint8_t>(128.0f + 127.0f * pads[n].leftY);
      r.sticks[2] = r.sticks[3] = 128;
      bytes += netCodeBlock(coders[n], &r, 1, packet[n], sizeof packet[n]);
    }
    for (Player* p : field.heroes) p->msg_run();
    for (Creature* c : creatures) c->msg_run();
    objectProcessDeleteList();
  };
  for (int i = 0; i < 50; ++i) frame();
  bytes = 0;
  timedFieldShare(state, frame);
  state.counters["packet bytes/frame"] = static_cast<double>(bytes) / static_cast<double>(state.iterations());
  int fighting = 0;
  for (Player* p : field.heroes) fighting += p->state == 1;
  state.counters["striking"] = fighting;
}
BENCHMARK(BM_fourPlayersFightAmongHundredCreatures)->Unit(benchmark::kMicrosecond);

}  // namespace
