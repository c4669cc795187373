// The sample disc the benchmarks run on. The build makes it (build/disc)
// before the benchmarks and names it in SAMPLE_DISC_DIR; only a program built
// without it writes its own, once, into a temporary folder that goes when the
// program ends (writing it takes longer than most benchmarks run).
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>

#include "tools/writers/bytes.h"
#include "tools/writers/manifest.h"

namespace benchdisc {

struct OwnDisc {
  std::string folder;
  OwnDisc() {
    folder = (std::filesystem::temp_directory_path() / ("fourfold-bench-disc-" + std::to_string(::getpid()))).string();
    const std::filesystem::path data = std::filesystem::path(__FILE__).parent_path() / "../data";
    toolwriters::buildDiscFolder((data / "disc.manifest").string(), folder);
  }
  ~OwnDisc() {
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
  }
  OwnDisc(const OwnDisc&) = delete;
  OwnDisc& operator=(const OwnDisc&) = delete;
};

// The build's disc; empty when there is none.
inline std::string builtDisc() {
#ifdef SAMPLE_DISC_DIR
  if (std::filesystem::is_directory(SAMPLE_DISC_DIR)) return SAMPLE_DISC_DIR;
#endif
  return {};
}

inline const std::string& sampleDisc() {
  static const std::string built = builtDisc();
  if (!built.empty()) return built;
  static const OwnDisc own;
  return own.folder;
}

// An entry of a ".lmp" archive as the disc writer lays it out (a 16-bit
// count, a 16-bit zero, 12-byte entries {name offset, data offset, size},
// little-endian); empty when the archive holds no such entry or is cut short.
inline toolwriters::Bytes lumpEntry(const toolwriters::Bytes& lump, const std::string& name) {
  auto u32 = [&](size_t at) {
    return static_cast<uint32_t>(lump[at]) | static_cast<uint32_t>(lump[at + 1]) << 8 |
           static_cast<uint32_t>(lump[at + 2]) << 16 | static_cast<uint32_t>(lump[at + 3]) << 24;
  };
  if (lump.size() < 4) return {};
  const size_t count = static_cast<size_t>(lump[0]) | static_cast<size_t>(lump[1]) << 8;
  if (4 + 12 * count > lump.size()) return {};
  for (size_t i = 0; i < count; ++i) {
    const size_t entry = 4 + 12 * i;
    const size_t nameAt = u32(entry), dataAt = u32(entry + 4), size = u32(entry + 8);
    if (nameAt >= lump.size() || dataAt > lump.size() || size > lump.size() - dataAt) return {};
    const size_t nameEnd = std::min(lump.size(), nameAt + name.size() + 1);
    if (std::string(lump.begin() + static_cast<std::ptrdiff_t>(nameAt), lump.begin() + static_cast<std::ptrdiff_t>(nameEnd)) !=
        name + '\0')
      continue;
    return toolwriters::Bytes(lump.begin() + static_cast<std::ptrdiff_t>(dataAt),
                              lump.begin() + static_cast<std::ptrdiff_t>(dataAt + size));
  }
  return {};
}

}  // namespace benchdisc
