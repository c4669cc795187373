// Items: creation from specifications over a mix of keys (against the
// linear walk of the keys it replaces), prices, the dearest random item
// (level 50, every attempt and prefix) and a loot drop for four players.
// Ratios: BM_itemCreate / BM_itemKeyWalkBaseline, BM_itemCreateRandomWorst /
// BM_itemCreate (creations per random item).
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "gamecore/kernel/list.h"
#include "gamecore/kernel/lump.h"
#include "gamecore/kernel/mem.h"
#include "gamecore/objects/game.h"
#include "gamecore/objects/itemprop.h"
#include "gamecore/objects/object.h"
#include "gamecore/player/item.h"
#include "gamecore/player/player.h"
#include "tools/writers/graphics/anim_writer.h"
#include "tools/writers/lump_writer.h"

namespace {

const char* const kKeys[] = {"longsword+firedamage10-15+resistfire12", "warhammer", "fullhealpotion",
                             "plateleggings4+armorbonus200", "ring+resistcold10", "arrows",
                             "enchantedregenstone", "godpart2", "cshield1", "dagger+mesh2+critical5"};

// The key walk creation did before the index: every row compared in turn.
void BM_itemKeyWalkBaseline(benchmark::State& state) {
  size_t k = 0;
  for (auto _ : state) {
    const char* key = kKeys[k++ % 10];
    const char* plus = std::strchr(key, '+');
    const size_t n = plus ? static_cast<size_t>(plus - key) : std::strlen(key);
    const item::itemTableEntry* found = &item::itemTable[0];
    for (const item::itemTableEntry* r = item::itemTable; r->name; ++r)
      if (std::strncmp(r->name, key, n) == 0 && r->name[n] == 0) {
        found = r;
        break;
      }
    benchmark::DoNotOptimize(found);
  }
}
BENCHMARK(BM_itemKeyWalkBaseline);

void BM_itemCreate(benchmark::State& state) {
  size_t k = 0;
  item::description d;
  for (auto _ : state) {
    item::create(kKeys[k++ % 10], &d, -1, 0);
    benchmark::DoNotOptimize(d);
  }
}
BENCHMARK(BM_itemCreate);

void BM_itemGetValue(benchmark::State& state) {
  std::vector<item::description> items(10);
  for (size_t i = 0; i < 10; ++i) item::create(kKeys[i], &items[i], 0, 0);
  size_t k = 0;
  for (auto _ : state) benchmark::DoNotOptimize(item::getValue(&items[k++ % 10]));
}
BENCHMARK(BM_itemGetValue);

void BM_itemCreateRandomWorst(benchmark::State& state) {
  syncRandState = 1;
  item::description d;
  for (auto _ : state) benchmark::DoNotOptimize(item::createRandom(&d, 1 << 30, 0, 1, 50));
}
BENCHMARK(BM_itemCreateRandomWorst);

// Loot for four players, cleared every 32 drops so that blocks never run out.
void BM_itemDropTreasureFourPlayers(benchmark::State& state) {
  listInit();
  blockAllocInit();
  objectInit();
  // The piles' animation and an equipment lump without models.
  static std::vector<uint8_t> fx, equipment;
  if (fx.empty()) {
    toolwriters::LumpWriter f;
    f.add("goldpile_fall.anm", toolwriters::AnimWriter(1, 30).build());
    fx = f.build();
    equipment = toolwriters::LumpWriter().build();
    lumpAdd(fx.data(), "fx.lmp", static_cast<int>(fx.size()));
    lumpAdd(equipment.data(), "equipmnt.lmp", static_cast<int>(equipment.size()));
  }
  nmPlayers = 4;
  worldDifficulty = 8.0f;
  syncRandState = 3;
  int n = 0;
  for (auto _ : state) {
    item::dropTreasure({0, 0, 0}, 0, 20.0f, 1.0f, 30.0f, 0.8f, 6.0f, 0.6f, nullptr, 0);
    if (++n % 32 == 0) {
      state.PauseTiming();
      objectClear();
      objectInit();
      state.ResumeTiming();
    }
  }
  objectClear();
  nmPlayers = 1;
  worldDifficulty = 2.5f;
}
BENCHMARK(BM_itemDropTreasureFourPlayers);

}  // namespace
