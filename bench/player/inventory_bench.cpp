// The inventory's item grid: laying 64 items out on a tab's grid, and the
// renumbering of a full tab's copies after a removal (every one of its 675
// cells compared with the 64 entries of the list) against one plain pass over
// the cells. Ratio: BM_gridRenumberFullTab / BM_gridScanBaseline.
#include <benchmark/benchmark.h>

#include <memory>

#include "gamecore/player/shop.h"
#include "gamecore/player/itemgrid.h"
#include "gamecore/player/itempic.h"
#include "gamecore/player/player.h"
#include "gamecore/ui/hud.h"

namespace {

// Player 0 with a full weapons list (64 entries of three kinds), and the grid.
struct FullTab {
  std::unique_ptr<GridSlot[]> grids = std::make_unique<GridSlot[]>(kGridSlots);
  // Without a picture index every item covers one cell (an earlier boot's
  // index names a heap that is gone).
  CacheIndex pictures = item::picHeader;
  FullTab() {
    item::picHeader = CacheIndex{nullptr, nullptr, 0, item::kPicEntryBytes};
    invGrid = grids.get();
    interfaceOn = 1;
    nmPlayers = 1;
    item::list& l = player[0].inventory[0];
    l = item::list{};
    static const char* const kinds[3] = {"dagger", "shortsword1", "club1"};
    for (int i = 0; i < 64; ++i) {
      item::create(kinds[i % 3], &l.entries[i], 0, 0);
      l.entries[i].listIndex = static_cast<int16_t>(i);
    }
    l.count = 64;
  }
  // Every cell a copy of an entry, as a grid of large pictures leaves it.
  void fill() {
    const item::list& l = player[0].inventory[0];
    for (int c = 0; c < kGridColumns; ++c)
      for (int r = 0; r < kGridRows; ++r) invGrid[0][0][c][r] = l.entries[(c * kGridRows + r) % 64];
  }
  ~FullTab() {
    item::picHeader = pictures;
    invGrid = nullptr;
    interfaceOn = 0;
    player[0].inventory[0] = item::list{};
  }
};

void BM_gridScanBaseline(benchmark::State& state) {
  FullTab tab;
  tab.fill();
  for (auto _ : state) {
    int used = 0;
    for (auto& column : invGrid[0][0])
      for (item::description& c : column) used += c.kind != 0;
    benchmark::DoNotOptimize(used);
  }
}
BENCHMARK(BM_gridScanBaseline);

void BM_gridRenumberFullTab(benchmark::State& state) {
  FullTab tab;
  tab.fill();
  for (auto _ : state) {
    gridRenumber(0, 0, 0);
    benchmark::DoNotOptimize(invGrid[0][0][8][74].listIndex);
  }
}
BENCHMARK(BM_gridRenumberFullTab);

void BM_shopUnpackToGrid64(benchmark::State& state) {
  FullTab tab;
  for (auto _ : state) {
    shopUnpackToGrid(0, 0, 0);
    benchmark::DoNotOptimize(invGrid[0][0][0][0].kind);
  }
}
BENCHMARK(BM_shopUnpackToGrid64);

}  // namespace
