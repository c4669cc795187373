// The front end's container templates against their standard counterparts:
// building from shuffled keys, finding every key, erasing half and walking
// all elements. The default run uses 10^3 and 10^4 elements; set
// BENCH_FULL=1 to add 10^5 and 10^6.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <list>
#include <map>
#include <numeric>
#include <random>
#include <vector>

#include "frontend/core/base/vimap.h"
#include "frontend/core/base/vipool.h"
#include "frontend/core/math/vivector.h"

namespace {

// Sets the sizes for each benchmark registered below. BENCH_FULL adds the two large ones unless it
// is unset, empty or starts with 0, so both 0 and 01 leave them off.
void Sizes(benchmark::internal::Benchmark* b) {
  b->MinTime(0.05)->Arg(1000)->Arg(10000);
  const char* full = std::getenv("BENCH_FULL");
  if (full && *full && *full != '0') b->Arg(100000)->Arg(1000000);
}

// Gives the keys 0 to n-1, each once, in one shuffled order per size, so that our container and
// the standard one are fed the same sequence. The lists are kept for the whole run, and a returned
// reference stays valid when another size is added, since std::map does not move its elements.
const std::vector<int>& ShuffledKeys(int n) {
  static std::map<int, std::vector<int>> cache;
  std::vector<int>& keys = cache[n];
  if (keys.empty()) {
    keys.resize(static_cast<size_t>(n));
    std::iota(keys.begin(), keys.end(), 0);
    std::shuffle(keys.begin(), keys.end(), std::mt19937(12345u));
  }
  return keys;
}

// ---- ordered maps ------------------------------------------------------------------

template <typename Tree>
struct OurTree {
  Tree m;
  void insert(int k) { m.Insert(k, k); }
  int find(int k) const { return m.Find(k); }
  // A search and then an erase by handle, the same two steps as in StdMap. The key must be
  // present, as the result of Find is not checked.
  void erase(int k) { m.Erase(m.Find(k)); }
  long long sum() const {
    // An int would be too small: the keys 0 to 999,999 add up to 499,999,500,000.
    long long s = 0;
    for (int h = m.Begin(); h != m.End(); h = m.Next(h)) s += m.Value(h);
    return s;
  }
};

template <typename Std>
struct StdMap {
  Std m;
  void insert(int k) { m.insert({k, k}); }
  bool find(int k) const { return m.find(k) != m.end(); }
  // Erasing through the iterator removes one element, where erase(k) on a multimap would remove
  // every element with that key. An absent key would pass end(), which is undefined.
  void erase(int k) { m.erase(m.find(k)); }
  long long sum() const {
    long long s = 0;
    for (const auto& kv : m) s += kv.second;
    return s;
  }
};

template <typename M>
void BM_MapInsert(benchmark::State& state) {
  const auto& keys = ShuffledKeys(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    // Made and destroyed inside the timed loop, so the freeing of the elements counts along with
    // the inserts.
    M m;
    for (int k : keys) m.insert(k);
    benchmark::DoNotOptimize(&m);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

template <typename M>
void BM_MapFind(benchmark::State& state) {
  const auto& keys = ShuffledKeys(static_cast<int>(state.range(0)));
  M m;
  for (int k : keys) m.insert(k);
  for (auto _ : state) {
    for (int k : keys) benchmark::DoNotOptimize(m.find(k));
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// Erasing uses up the map, so each iteration builds a new one with the clock stopped. The clock is
// running again when the map goes out of scope, so freeing the remaining half is timed too.
template <typename M>
void BM_MapEraseHalf(benchmark::State& state) {
  const auto& keys = ShuffledKeys(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    M m;
    for (int k : keys) m.insert(k);
    state.ResumeTiming();
    // Takes every second key of the shuffled order, so the erased keys are scattered over the
    // range: 500 of 1,000, matching the halved item count below.
    for (size_t i = 0; i < keys.size(); i += 2) m.erase(keys[i]);
    benchmark::DoNotOptimize(&m);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0) / 2);
}

template <typename M>
void BM_MapIterate(benchmark::State& state) {
  const auto& keys = ShuffledKeys(static_cast<int>(state.range(0)));
  M m;
  for (int k : keys) m.insert(k);
  for (auto _ : state) benchmark::DoNotOptimize(m.sum());
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// ---- pool against a linked list (both keep stable element handles) -----------------------

template <typename P>
void BM_PoolAddEraseHalf(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    P p;
    for (int i = 0; i < n; ++i) p.add(i);
    for (int i = 0; i < n; i += 2) p.erase(i);
    for (int i = 0; i < n; i += 2) p.add(i);  // reuses the freed slots
    benchmark::DoNotOptimize(&p);
  }
  // n adds, n/2 erases and n/2 adds again: 1,000 + 500 + 500 = 2,000 operations for n = 1,000.
  state.SetItemsProcessed(state.iterations() * n * 2);
}

template <typename P>
void BM_PoolIterate(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  P p;
  for (int i = 0; i < n; ++i) p.add(i);
  // Leaves gaps between the live values: for n = 1,000, 334 are erased and 666 remain, which the
  // item count below takes as 2n/3.
  for (int i = 0; i < n; i += 3) p.erase(i);
  for (auto _ : state) benchmark::DoNotOptimize(p.sum());
  state.SetItemsProcessed(state.iterations() * n * 2 / 3);
}

// Remembers the handle of each value, so that erase(v) needs no search. StdListPool keeps the same
// kind of table, so both sides bear its cost.
struct OurPool {
  VIPool<int> p;
  std::vector<int> handles;
  void add(int v) {
    int h = p.Add(v);
    if (static_cast<size_t>(v) >= handles.size()) handles.resize(static_cast<size_t>(v) + 1);
    handles[static_cast<size_t>(v)] = h;
  }
  // The table entry is not cleared, so a value must be live when it is erased, and can be erased
  // again only after another add.
  void erase(int v) { p.Erase(handles[static_cast<size_t>(v)]); }
  long long sum() const {
    long long s = 0;
    for (int h = p.Begin(); h != p.End(); h = p.Next(h)) s += p[h];
    return s;
  }
};

// List iterators stay valid while other elements come and go, which is what lets them be stored
// here as handles.
struct StdListPool {
  std::list<int> l;
  std::vector<std::list<int>::iterator> handles;
  void add(int v) {
    auto it = l.insert(l.end(), v);
    if (static_cast<size_t>(v) >= handles.size()) handles.resize(static_cast<size_t>(v) + 1);
    handles[static_cast<size_t>(v)] = it;
  }
  void erase(int v) { l.erase(handles[static_cast<size_t>(v)]); }
  long long sum() const {
    long long s = 0;
    for (int x : l) s += x;
    return s;
  }
};

// ---- growable arrays ----------------------------------------------------------------------

void BM_VIVectorAdd(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    // No room is reserved in advance, so growing the array is part of the time, here and in the
    // std::vector version.
    VIVector<int> v;
    for (int i = 0; i < n; ++i) v.Add(i);
    benchmark::DoNotOptimize(&v[0]);
  }
  state.SetItemsProcessed(state.iterations() * n);
}

void BM_StdVectorPushBack(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    std::vector<int> v;
    for (int i = 0; i < n; ++i) v.push_back(i);
    benchmark::DoNotOptimize(v.data());
  }
  state.SetItemsProcessed(state.iterations() * n);
}

void BM_VIVectorIterate(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  VIVector<int> v;
  for (int i = 0; i < n; ++i) v.Add(i);
  for (auto _ : state) {
    long long s = 0;
    // Asks for Size() at every step and reaches elements by index, where the std::vector version
    // walks iterators.
    for (int i = 0; i < v.Size(); ++i) s += v[i];
    benchmark::DoNotOptimize(s);
  }
  state.SetItemsProcessed(state.iterations() * n);
}

void BM_StdVectorIterate(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  std::vector<int> v;
  for (int i = 0; i < n; ++i) v.push_back(i);
  for (auto _ : state) {
    long long s = 0;
    for (int x : v) s += x;
    benchmark::DoNotOptimize(s);
  }
  state.SetItemsProcessed(state.iterations() * n);
}

using OurMap = OurTree<VIMap<int, int>>;
using OurMultiMap = OurTree<VIMultiMap<int, int>>;
using StdIntMap = StdMap<std::map<int, int>>;
using StdIntMultiMap = StdMap<std::multimap<int, int>>;

}  // namespace

// Each pair runs one template over our type and its standard counterpart. The size is appended to
// the name, as in VIMap/insert/1000.
BENCHMARK(BM_MapInsert<OurMap>)->Name("VIMap/insert")->Apply(Sizes);
BENCHMARK(BM_MapInsert<StdIntMap>)->Name("std::map/insert")->Apply(Sizes);
BENCHMARK(BM_MapFind<OurMap>)->Name("VIMap/find")->Apply(Sizes);
BENCHMARK(BM_MapFind<StdIntMap>)->Name("std::map/find")->Apply(Sizes);
BENCHMARK(BM_MapEraseHalf<OurMap>)->Name("VIMap/erase_half")->Apply(Sizes);
BENCHMARK(BM_MapEraseHalf<StdIntMap>)->Name("std::map/erase_half")->Apply(Sizes);
BENCHMARK(BM_MapIterate<OurMap>)->Name("VIMap/iterate")->Apply(Sizes);
BENCHMARK(BM_MapIterate<StdIntMap>)->Name("std::map/iterate")->Apply(Sizes);

// The keys are distinct, so these time the multimaps without duplicates.
BENCHMARK(BM_MapInsert<OurMultiMap>)->Name("VIMultiMap/insert")->Apply(Sizes);
BENCHMARK(BM_MapInsert<StdIntMultiMap>)->Name("std::multimap/insert")->Apply(Sizes);
BENCHMARK(BM_MapFind<OurMultiMap>)->Name("VIMultiMap/find")->Apply(Sizes);
BENCHMARK(BM_MapFind<StdIntMultiMap>)->Name("std::multimap/find")->Apply(Sizes);
BENCHMARK(BM_MapEraseHalf<OurMultiMap>)->Name("VIMultiMap/erase_half")->Apply(Sizes);
BENCHMARK(BM_MapEraseHalf<StdIntMultiMap>)->Name("std::multimap/erase_half")->Apply(Sizes);
BENCHMARK(BM_MapIterate<OurMultiMap>)->Name("VIMultiMap/iterate")->Apply(Sizes);
BENCHMARK(BM_MapIterate<StdIntMultiMap>)->Name("std::multimap/iterate")->Apply(Sizes);

BENCHMARK(BM_PoolAddEraseHalf<OurPool>)->Name("VIPool/add_erase_half_readd")->Apply(Sizes);
BENCHMARK(BM_PoolAddEraseHalf<StdListPool>)->Name("std::list/add_erase_half_readd")->Apply(Sizes);
BENCHMARK(BM_PoolIterate<OurPool>)->Name("VIPool/iterate")->Apply(Sizes);
BENCHMARK(BM_PoolIterate<StdListPool>)->Name("std::list/iterate")->Apply(Sizes);

BENCHMARK(BM_VIVectorAdd)->Name("VIVector/add")->Apply(Sizes);
BENCHMARK(BM_StdVectorPushBack)->Name("std::vector/push_back")->Apply(Sizes);
BENCHMARK(BM_VIVectorIterate)->Name("VIVector/iterate")->Apply(Sizes);
BENCHMARK(BM_StdVectorIterate)->Name("std::vector/iterate")->Apply(Sizes);
