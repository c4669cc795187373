// The heap's allocation churn and the freeing of a whole phase's blocks, and
// the block pools' take and give back.
#include <benchmark/benchmark.h>

#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "bench/smoke.h"
#include "gamecore/kernel/mem.h"
#include "platform/mainmem.h"
#include "tests/support/asan_marks.h"

namespace {

constexpr uint32_t kHeapAt = 0x800000;
constexpr int kHeapSize = 0x1000000;  // 16 MB

void* heapBase() { return hostMainMemPointer(kHeapAt); }

uint32_t step(uint32_t& seed) {
  seed = seed * 1664525u + 1013904223u;
  return seed >> 16;
}

// A steady state of 2,000 live blocks of 64 to 4,159 bytes; each iteration
// frees one at random and takes a new one.
void BM_memAllocFreeChurn(benchmark::State& state) {
  memInit(heapBase(), kHeapSize);
  uint32_t seed = 1;
  std::vector<void*> live;
  for (int i = 0; i < 2000; ++i) live.push_back(memAlloc(64 + static_cast<int>(step(seed) % 4096), "churn"));
  for (auto _ : state) {
    size_t victim = step(seed) % live.size();
    memFree(live[victim]);
    live[victim] = memAlloc(64 + static_cast<int>(step(seed) % 4096), "churn");
    benchmark::DoNotOptimize(live[victim]);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_memAllocFreeChurn);

// Blocks (25,000, or a tenth for a quick look), four in five taken under
// mark bit 0. Filling takes a first-fit walk per block, so it is done once
// and the heap's bytes are put back before each run.
struct MarkedHeap {
  std::vector<uint8_t> bytes;
  int freeHeap = 0;

  explicit MarkedHeap(int blocks) {
    memInit(heapBase(), kHeapSize);
    for (int i = 0; i < blocks; ++i) {
      if (i % 5 == 4) {
        memClearMark(0);
      } else {
        memSetMark(0);
      }
      memAlloc(64 + (i % 7) * 16, "phase");
    }
    memClearMark(0);
    bytes.resize(kHeapSize);
    copyHeap(bytes.data(), heapBase());
    freeHeap = MEM_FreeHeap;
  }

  void restore() const {
    memInit(heapBase(), kHeapSize);
    copyHeap(heapBase(), bytes.data());
    MEM_FreeHeap = freeHeap;
  }

  // In the sanitizer build the free blocks' payloads are unreadable: the
  // whole heap is copied with that lifted, and its free blocks (as the bytes
  // now in place lay them out) are hidden again.
  static void copyHeap(void* to, const void* from) {
    makeReadable(heapBase(), kHeapSize);
    std::memcpy(to, from, kHeapSize);
    memScrambleFree();
  }
};

const MarkedHeap& markedHeap(int blocks) {
  static std::map<int, std::unique_ptr<MarkedHeap>> heaps;
  std::unique_ptr<MarkedHeap>& heap = heaps[blocks];
  if (!heap) heap = std::make_unique<MarkedHeap>(blocks);
  return *heap;
}

void BM_memDeleteMarked(benchmark::State& state) {
  const int blocks = static_cast<int>(state.range(0));
  const MarkedHeap& marked = markedHeap(blocks);
  for (auto _ : state) {
    state.PauseTiming();
    marked.restore();
    state.ResumeTiming();
    memDeleteMarked(0);
  }
  state.SetItemsProcessed(state.iterations() * blocks * 4 / 5);
}
BENCHMARK(BM_memDeleteMarked)->Arg(2500)->Arg(25000)->Unit(benchmark::kMillisecond)->Iterations(benchIterations(20));

// For comparison: the walk that starts again from the first block after
// every free.
void BM_memDeleteMarkedRestarting(benchmark::State& state) {
  const int blocks = static_cast<int>(state.range(0));
  const MarkedHeap& marked = markedHeap(blocks);
  for (auto _ : state) {
    state.PauseTiming();
    marked.restore();
    state.ResumeTiming();
    for (bool freed = true; freed;) {
      freed = false;
      MemBlockHeader* h = startNode;
      do {
        if (h->state == kMemBlockUsed && (h->mark & 1u) != 0) {
          memFree(memBlockPayload(h));
          freed = true;
          break;
        }
        h = memBlockNext(h);
      } while (h != startNode);
    }
  }
  state.SetItemsProcessed(state.iterations() * blocks * 4 / 5);
}
BENCHMARK(BM_memDeleteMarkedRestarting)->Arg(2500)->Arg(25000)->Unit(benchmark::kMillisecond)->Iterations(benchIterations(2));

void BM_blockAllocFree(benchmark::State& state) {
  blockAllocInit();
  void* held[64];
  for (auto _ : state) {
    for (int i = 0; i < 64; ++i) held[i] = blockAlloc(100 + i * 40);
    for (int i = 0; i < 64; ++i) blockFree(held[i]);
  }
  state.SetItemsProcessed(state.iterations() * 64);
}
BENCHMARK(BM_blockAllocFree);

}  // namespace
