#include "platform/image.h"

#include <link.h>

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/hostmem.h"

namespace {

using Range = std::pair<std::uintptr_t, std::uintptr_t>;

std::vector<Range>& constantRanges() {
  static std::vector<Range> ranges;
  static std::once_flag once;
  std::call_once(once, [] {
    // The host's own storage: the first call may come while the game's heap
    // serves the C library (inside the front end), which it takes back.
    HostAllocScope hostAllocScope;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* out) {
          auto* list = static_cast<std::vector<Range>*>(out);
          for (int i = 0; i < info->dlpi_phnum; ++i) {
            const ElfW(Phdr)& ph = info->dlpi_phdr[i];
            if (ph.p_type != PT_LOAD || (ph.p_flags & PF_W)) continue;
            std::uintptr_t lo = info->dlpi_addr + ph.p_vaddr;
            list->push_back({lo, lo + ph.p_memsz});
          }
          return 0;
        },
        &ranges);
    std::sort(ranges.begin(), ranges.end());
  });
  return ranges;
}

}  // namespace

bool hostIsProgramConstant(const void* p) {
  auto a = reinterpret_cast<std::uintptr_t>(p);
  for (const Range& r : constantRanges()) {
    if (a >= r.first && a < r.second) return true;
  }
  return false;
}
