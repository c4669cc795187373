// The merchant's stock fill at the largest town and the hardest difficulty:
// tens of thousands of item creations and prices, done once as a town starts.
// Its counter "field" is its share of one 20 ms field; a level start affords
// a few fields behind the loading screen. Ratio: BM_shopFillKind5Difficulty3 /
// BM_shopCreateRandomBaseline (random items one fill costs).
#include <benchmark/benchmark.h>

#include <vector>

#include "bench/field_timer.h"
#include "gamecore/kernel/emath.h"
#include "gamecore/kernel/lump.h"
#include "gamecore/player/item.h"
#include "gamecore/player/shop.h"
#include "gamecore/ui/frontend.h"
#include "tools/writers/lump_writer.h"

namespace {

void shopLump() {
  static std::vector<uint8_t> image;
  if (image.empty()) {
    image = toolwriters::LumpWriter().build();
    lumpAdd(image.data(), "shop.lmp", static_cast<int>(image.size()));
  }
}

// One armour piece drawn at the fill's largest value.
void BM_shopCreateRandomBaseline(benchmark::State& state) {
  syncRandState = 9;
  item::description d;
  for (auto _ : state) benchmark::DoNotOptimize(item::createRandom(&d, 2000000, 1, -1, 52));
}
BENCHMARK(BM_shopCreateRandomBaseline);

void BM_shopFillKind5Difficulty3(benchmark::State& state) {
  shopLump();
  const int32_t saved = gameDifficulty;
  gameDifficulty = 3;
  uint32_t seed = 1;
  timedFieldShare(state, [&] {
    syncRandState = seed++;
    shopStart(0, 1, 5);
    benchmark::DoNotOptimize(shopList[0].count);
  });
  gameDifficulty = saved;
  shopClearStock();
}
BENCHMARK(BM_shopFillKind5Difficulty3)->Unit(benchmark::kMillisecond);

}  // namespace
