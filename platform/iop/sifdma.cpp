#include "platform/iop/sifdma.h"

#include <cstring>

#include "platform/iop/iop_memory.h"

namespace {

struct SifDmaState {
  uint32_t lastId = 0;
  int latency = 0;
  int refuse = 0;
  int count = 0;
  // The one transfer that may still count as running, and its queries left.
  uint32_t runningId = 0;
  int runningQueries = 0;
};

SifDmaState& state() {
  static SifDmaState s;
  return s;
}

}  // namespace

uint32_t hostSifDmaStart(const void* source, uint32_t sourceBytes, uint32_t iopAddress, uint32_t size) {
  SifDmaState& s = state();
  if (s.refuse > 0) {
    --s.refuse;
    return 0;
  }
  if (sourceBytes > size || (sourceBytes > 0 && source == nullptr)) return 0;
  uint8_t* dest = hostIopPointer(iopAddress, size);
  if (dest == nullptr) return 0;
  if (sourceBytes > 0) std::memcpy(dest, source, sourceBytes);
  std::memset(dest + sourceBytes, 0, size - sourceBytes);
  ++s.count;
  s.lastId = s.lastId >= 0x7FFFFFFF ? 1 : s.lastId + 1;
  s.runningId = s.lastId;
  s.runningQueries = s.latency;
  return s.lastId;
}

bool hostSifDmaRunning(uint32_t id) {
  SifDmaState& s = state();
  if (id == 0 || id != s.runningId || s.runningQueries <= 0) return false;
  --s.runningQueries;
  return true;
}

void hostSifDmaSetLatency(int queries) { state().latency = queries < 0 ? 0 : queries; }
void hostSifDmaRefuse(int n) { state().refuse = n < 0 ? 0 : n; }
int hostSifDmaCount() { return state().count; }
void hostSifDmaReset() { state() = SifDmaState(); }
