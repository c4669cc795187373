// Linking and unlinking in the shared node pool, and a safe walk.
#include <benchmark/benchmark.h>

#include "gamecore/kernel/list.h"

namespace {

int objects[1024];

void BM_listLinkRemove(benchmark::State& state) {
  listInit();
  ListHead list;
  __listNode* held[256];
  for (auto _ : state) {
    for (int i = 0; i < 256; ++i) held[i] = listLink(&list, &objects[i]);
    for (int i = 0; i < 256; i += 2) listRemove(held[i]);  // from the middle
    listDestroy(&list);
  }
  state.SetItemsProcessed(state.iterations() * 256);
}
BENCHMARK(BM_listLinkRemove);

// The common pattern of object references: a one-way link made and then
// dropped from the referenced side.
void BM_listOnewayLinkDestroy(benchmark::State& state) {
  listInit();
  ListHead holders[256];
  ListHead backLinks;
  for (auto _ : state) {
    for (int i = 0; i < 256; ++i) listOnewayLink(&holders[i], &backLinks, &objects[i]);
    listDestroy(&backLinks);
  }
  state.SetItemsProcessed(state.iterations() * 256);
}
BENCHMARK(BM_listOnewayLinkDestroy);

void BM_listSafeWalk(benchmark::State& state) {
  listInit();
  ListHead list;
  for (int i = 0; i < 1024; ++i) listLink(&list, &objects[i]);
  for (auto _ : state) {
    long sum = 0;
    for (ListSafeIterator it(&list, 0); it.current(); it.next()) sum += *static_cast<int*>(it.currentObject());
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * 1024);
  listDestroy(&list);
}
BENCHMARK(BM_listSafeWalk);

}  // namespace
