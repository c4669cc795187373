// The disc and lump road: a 10 MB lump loaded through the host volume against
// a plain pread of the same file; text lookups among 8,000 keys; resource
// lookups cold and through a ResourceMap.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "gamecore/kernel/cd.h"
#include "gamecore/kernel/engine.h"
#include "gamecore/kernel/lump.h"
#include "gamecore/kernel/mem.h"
#include "gamecore/kernel/text.h"
#include "platform/iop/iop_memory.h"
#include "platform/kernel.h"
#include "platform/mainmem.h"
#include "platform/storage/disc.h"
#include "tools/writers/disc_writer.h"
#include "tools/writers/level/uni_writer.h"
#include "tools/writers/lump_writer.h"

namespace {

// Times lookups and loads against one generated disc folder that is built on first use and kept
// until the program exits. Engine-side benchmarks pass their loop to onGameThread, which brings up
// kernel, disc, heap and CD layer, runs the loop and takes them down again. The raw file read
// needs none of that and runs on the calling thread. Key lists and lookup objects are prepared
// before the timed loops, so only the calls under test are counted.
constexpr int kBigLumpBytes = 10 * 1024 * 1024;
constexpr int kTextKeys = 8000;
constexpr int kLookupEntries = 1000;
// The heap covers main memory from 0x800000 up to 0x1800000. At 16 MB it holds one 10 MB lump but
// not two.
constexpr uint32_t kHeapAt = 0x800000;
constexpr int kHeapSize = 0x1000000;  // 16 MB

std::string entryName(int i) { return "res" + std::to_string(i) + ".bin"; }
std::string keyName(int i) { return "text_key_" + std::to_string(i); }

// One disc for every benchmark: a 10 MB lump, a lump of 8,000 texts and a
// lump of 1,000 small resources.
struct BenchDisc {
  std::string folder;
  BenchDisc() {
    // The process id in the name keeps benchmark processes running at the same time out of each
    // other's folders.
    folder = (std::filesystem::temp_directory_path() / ("fourfold-bench-" + std::to_string(::getpid()))).string();
    toolwriters::DiscFolderWriter disc;
    toolwriters::LumpWriter big;
    big.add("big.bin", toolwriters::Bytes(kBigLumpBytes, 0x42));
    disc.addFile("QV/DATA/BIG.LMP", big.build());
    std::vector<toolwriters::TextRecord> records;
    for (int i = 0; i < kTextKeys; ++i) records.push_back({keyName(i), u"Some text of a usual length"});
    toolwriters::LumpWriter text;
    text.add("gtext.uni", toolwriters::buildTextTable(records));
    disc.addFile("QV/DATA/GTEXT.LMP", text.build());
    toolwriters::LumpWriter many(16);
    for (int i = 0; i < kLookupEntries; ++i) many.add(entryName(i), toolwriters::Bytes(32, 1));
    disc.addFile("QV/DATA/MANY.LMP", many.build());
    disc.write(folder);
  }
  ~BenchDisc() {
    // The error code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
  }
};

BenchDisc& benchDisc() {
  // A function-local static: the first caller pays for writing the files, so the call must come
  // before a timed loop, as it does in onGameThread and BM_pread10MB.
  static BenchDisc disc;
  return disc;
}

// Runs a benchmark's loop on the game's main thread on the virtual clock, so
// that the disc's waits for a field go through the host kernel. The disc,
// the heap and the CD layer are set up afresh each time: other benchmarks
// use them too.
template <class F>
void onGameThread(F body) {
  hostKernelInit();
  hostKernelRunMain([&] {
    engineInstallVBlank();
    hostDiscMount(benchDisc().folder);
    hostIopMemoryReset();
    memInit(hostMainMemPointer(kHeapAt), kHeapSize);
    cdInit();
    body();
    // Taken down in reverse order, the CD layer first while its disc is still mounted.
    cdClear();
    hostDiscUnmount();
  });
  hostKernelShutdown();
  // These ids came from the kernel just shut down, so they are set back to -1 before another run
  // installs its own.
  vblankSemaphore = vblankSemaphore2 = vblankHID = -1;
}

void BM_lumpLoad10MB(benchmark::State& state) {
  onGameThread([&] {
    for (auto _ : state) {
      void* image = lumpLoad("big.lmp");
      benchmark::DoNotOptimize(image);
      // The unload is timed too, and it has to stay in the loop: the heap has no room for a second
      // image beside the first.
      lumpUnload(image);
    }
  });
  state.SetBytesProcessed(state.iterations() * int64_t{kBigLumpBytes});
}
BENCHMARK(BM_lumpLoad10MB)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_pread10MB(benchmark::State& state) {
  std::string path = benchDisc().folder + "/QV/DATA/BIG.LMP";
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  off_t size = ::lseek(fd, 0, SEEK_END);
  std::vector<char> buffer(static_cast<size_t>(size));
  for (auto _ : state) {
    ssize_t got = ::pread(fd, buffer.data(), buffer.size(), 0);
    benchmark::DoNotOptimize(got);
    benchmark::ClobberMemory();
  }
  ::close(fd);
  state.SetBytesProcessed(state.iterations() * int64_t{kBigLumpBytes});
}
BENCHMARK(BM_pread10MB)->Unit(benchmark::kMillisecond);

void BM_textGetString8000Keys(benchmark::State& state) {
  onGameThread([&] {
    lumpLoad("gtext.lmp");
    std::vector<std::string> keys;
    // 7919 shares no factor with 8000, so a pass asks for every key exactly once, in scattered
    // order: 0, 7919, 7838, 7757 and so on.
    for (int i = 0; i < kTextKeys; ++i) keys.push_back(keyName((i * 7919) % kTextKeys));
    size_t i = 0;
    for (auto _ : state) {
      benchmark::DoNotOptimize(textGetString(keys[i].c_str()));
      if (++i == keys.size()) i = 0;
    }
    lumpUnload(lumpQuery("gtext.lmp"));
  });
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_textGetString8000Keys)->UseRealTime();

void BM_lumpFindResourceCold(benchmark::State& state) {
  onGameThread([&] {
    lumpLoad("many.lmp");
    std::vector<std::string> names;
    // The same scattering for 1,000 entries: 0, 613, 226, 839, without a repeat until the pass is
    // over.
    for (int i = 0; i < kLookupEntries; ++i) names.push_back(entryName((i * 613) % kLookupEntries));
    size_t i = 0;
    for (auto _ : state) {
      benchmark::DoNotOptimize(lumpFindResource("many.lmp", names[i].c_str()));
      if (++i == names.size()) i = 0;
    }
    lumpUnload(lumpQuery("many.lmp"));
  });
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_lumpFindResourceCold)->UseRealTime();

void BM_lumpFindResourceThroughResourceMap(benchmark::State& state) {
  onGameThread([&] {
    lumpLoad("many.lmp");
    std::vector<std::string> names;
    std::vector<ResourceMap> maps;
    for (int i = 0; i < kLookupEntries; ++i) names.push_back(entryName((i * 613) % kLookupEntries));
    // The names are complete before the first map takes a pointer into them; growing or changing
    // that vector afterwards could leave those pointers dangling.
    for (const std::string& n : names) maps.emplace_back("many.lmp", n.c_str());
    size_t i = 0;
    for (auto _ : state) {
      // The maps live across passes, so from iteration 1,001 on each get() is a repeated call on
      // the same object.
      benchmark::DoNotOptimize(maps[i].get());
      if (++i == maps.size()) i = 0;
    }
    lumpUnload(lumpQuery("many.lmp"));
  });
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_lumpFindResourceThroughResourceMap)->UseRealTime();

}  // namespace
