// What the front end's window benchmarks share: the sample disc built once
// into a temporary folder, and the debug print kept quiet while they run.
#pragma once

#include <filesystem>
#include <string>
#include <unistd.h>

#include "platform/log.h"
#include "tools/writers/manifest.h"

inline const std::string& benchSampleDisc() {
  static const std::string folder = [] {
    const std::string out = (std::filesystem::temp_directory_path() /
                             ("fourfold-uibench-" + std::to_string(static_cast<long>(getpid()))))
                                .string();
    const std::filesystem::path data = std::filesystem::path(__FILE__).parent_path() / "../data";
    toolwriters::buildDiscFolder((data / "disc.manifest").string(), out);
    return out;
  }();
  return folder;
}

struct BenchQuietLog {
  BenchQuietLog() : previous(hostSetLogSink([](std::string_view) {})) {}
  ~BenchQuietLog() { hostSetLogSink(previous); }
  BenchQuietLog(const BenchQuietLog&) = delete;
  BenchQuietLog& operator=(const BenchQuietLog&) = delete;
  HostLogSink previous;
};
