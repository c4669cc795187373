// What the GS's entry points tell a recording in progress (platform/gs.h's
// hostGsRecordStart); each is called only while recording() is true.
#pragma once

#include <cstddef>
#include <cstdint>

namespace gs {

// Read on every quadword of a kick: kept inline.
extern bool gRecording;
inline bool recording() { return gRecording; }
void recordFeed(int path, const void* qwords, size_t count);
void recordRegister(int address, uint64_t value);
void recordMemory(uint32_t offset, const void* bytes, size_t count);
void recordCsr(uint64_t value);
void recordImr(uint64_t value);
void recordReset();
void recordResetPaths();
void recordResetGraph(bool interlaced, bool fieldMode);
void recordGifMode(uint32_t value);

}  // namespace gs
