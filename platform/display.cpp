#include "platform/display.h"

#include <mutex>
#include <vector>

#include "platform/hostmem.h"
#include "platform/kernel.h"

namespace {

constexpr size_t kRecordLimit = 65536;

// The record is a ring of the last kRecordLimit writes, its storage taken
// once, so that a frame's writes allocate nothing.
struct Display {
  std::mutex m;
  uint64_t regs[static_cast<int>(HostDisplayReg::Count)] = {};
  std::vector<HostDisplayWriteRecord> ring;
  size_t first = 0;  // the oldest write's place in the ring
  size_t count = 0;
};

Display& D() {
  static Display* d = new Display;
  return *d;
}

bool validReg(HostDisplayReg reg) {
  return static_cast<int>(reg) >= 0 && static_cast<int>(reg) < static_cast<int>(HostDisplayReg::Count);
}

}  // namespace

void hostDisplayWrite(HostDisplayReg reg, uint64_t value) {
  HostAllocScope hostAllocScope;
  if (!validReg(reg)) return;
  uint64_t field = hostFieldCount();
  Display& d = D();
  std::lock_guard<std::mutex> lock(d.m);
  d.regs[static_cast<int>(reg)] = value;
  if (d.ring.empty()) d.ring.resize(kRecordLimit);
  const HostDisplayWriteRecord w{field, reg, value};
  if (d.count < kRecordLimit) {
    d.ring[(d.first + d.count++) % kRecordLimit] = w;
  } else {
    d.ring[d.first] = w;
    d.first = (d.first + 1) % kRecordLimit;
  }
}

uint64_t hostDisplayRead(HostDisplayReg reg) {
  HostAllocScope hostAllocScope;
  if (!validReg(reg)) return 0;
  Display& d = D();
  std::lock_guard<std::mutex> lock(d.m);
  return d.regs[static_cast<int>(reg)];
}

std::vector<HostDisplayWriteRecord> hostDisplayRecord() {
  HostAllocScope hostAllocScope;
  Display& d = D();
  std::lock_guard<std::mutex> lock(d.m);
  std::vector<HostDisplayWriteRecord> out;
  out.reserve(d.count);
  for (size_t i = 0; i < d.count; ++i) out.push_back(d.ring[(d.first + i) % kRecordLimit]);
  return out;
}

void hostDisplayReset() {
  HostAllocScope hostAllocScope;
  Display& d = D();
  std::lock_guard<std::mutex> lock(d.m);
  for (uint64_t& r : d.regs) r = 0;
  d.first = d.count = 0;
}

std::vector<uint64_t> hostDisplayDispfb2ByField(uint64_t first, uint64_t last) {
  HostAllocScope hostAllocScope;
  std::vector<uint64_t> out;
  if (last < first) return out;
  std::vector<HostDisplayWriteRecord> rec = hostDisplayRecord();
  uint64_t value = 0;
  size_t i = 0;
  for (uint64_t f = first;; ++f) {
    // A write made during field f is in force for the rest of it.
    while (i < rec.size() && rec[i].field <= f) {
      if (rec[i].reg == HostDisplayReg::Dispfb2) value = rec[i].value;
      ++i;
    }
    out.push_back(value);
    if (f == last) break;
  }
  return out;
}
