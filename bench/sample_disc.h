// The sample disc the benchmarks run on. The build makes it (build/disc)
// before the benchmarks and names it in SAMPLE_DISC_DIR; only a program built
// without it writes its own, once, into a temporary folder that goes when the
// program ends (writing it takes longer than most benchmarks run).
#pragma once

#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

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

inline const std::string& sampleDisc() {
#ifdef SAMPLE_DISC_DIR
  if (std::filesystem::is_directory(SAMPLE_DISC_DIR)) {
    static const std::string built = SAMPLE_DISC_DIR;
    return built;
  }
#endif
  static const OwnDisc own;
  return own.folder;
}

}  // namespace benchdisc
