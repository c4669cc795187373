#include "program/stats.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/gs.h"
#include "platform/kernel.h"
#include "platform/log.h"
#include "platform/session.h"

namespace {

struct Stats {
  std::chrono::steady_clock::time_point since;
  uint64_t fields = 0;
  int64_t frames = 0;
  uint64_t idleNs = 0;
};
Stats gStats;

void statsOnVBlank(int) {
  ++gStats.fields;
  const auto now = std::chrono::steady_clock::now();
  const double seconds = std::chrono::duration<double>(now - gStats.since).count();
  if (seconds < 1.0) return;
  const int64_t frames = hostSessionFrames() - gStats.frames;
  const uint64_t idle = hostKernelIdleNanos();
  const double rasterMs = static_cast<double>(hostGsTakeRasterNanoseconds()) / 1e6;
  // The game's threads worked whenever they were not all blocked; what of
  // that went to the GS's drawing is the rasteriser's.
  const double busyMs = seconds * 1e3 - static_cast<double>(idle - gStats.idleNs) / 1e6;
  const double perFrame = frames > 0 ? 1.0 / static_cast<double>(frames) : 0.0;
  hostPrintf("stats: %.1f fields/s, %.1f frames/s, raster %.2f ms/frame, game %.2f ms/frame\n",
             static_cast<double>(gStats.fields) / seconds, static_cast<double>(frames) / seconds, rasterMs * perFrame,
             std::max(0.0, busyMs - rasterMs) * perFrame);
  gStats = Stats{now, 0, hostSessionFrames(), idle};
}

}  // namespace

namespace {

struct GsRecording {
  long long frame = 0;
  std::string file;
  bool started = false;
  int64_t startedAt = 0;
};
GsRecording gRecording;

void recordOnVBlank(int) {
  GsRecording& r = gRecording;
  if (r.file.empty()) return;
  const int64_t frames = hostSessionFrames();
  if (!r.started) {
    // An image transfer part-way through puts the start off to the next blank.
    if (frames >= r.frame && hostGsRecordStart()) {
      r.started = true;
      r.startedAt = frames;
    }
    return;
  }
  if (frames <= r.startedAt) return;
  const std::vector<uint8_t> bytes = hostGsRecordStop();
  FILE* f = std::fopen(r.file.c_str(), "wb");
  const bool written = f && std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  if (f && std::fclose(f) != 0) f = nullptr;
  if (written && f) {
    hostPrintf("fourfold: the GS's input over frame %lld is in %s (%zu bytes)\n", static_cast<long long>(r.startedAt),
               r.file.c_str(), bytes.size());
  } else {
    hostPrintf("fourfold: cannot write the GS recording to %s\n", r.file.c_str());
  }
  r.file.clear();
}

}  // namespace

void startGsRecording(long long frame, const std::string& file) {
  gRecording = GsRecording{frame, file, false, 0};
  hostHandlerAdd(HostInterrupt::VBlankStart, recordOnVBlank);
  hostInterruptEnable(HostInterrupt::VBlankStart, true);
}

void startStats() {
  hostGsSetRasterTiming(true);
  gStats.since = std::chrono::steady_clock::now();
  hostHandlerAdd(HostInterrupt::VBlankStart, statsOnVBlank);
  hostInterruptEnable(HostInterrupt::VBlankStart, true);
}
