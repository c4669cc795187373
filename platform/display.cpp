#include "platform/display.h"

#include <deque>
#include <mutex>

#include "platform/hostmem.h"
#include "platform/kernel.h"

namespace {

constexpr size_t kRecordLimit = 65536;

struct Display {
  std::mutex m;
  uint64_t regs[static_cast<int>(HostDisplayReg::Count)] = {};
  std::deque<HostDisplayWriteRecord> record;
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
  d.record.push_back(HostDisplayWriteRecord{field, reg, value});
  if (d.record.size() > kRecordLimit) d.record.pop_front();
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
  return std::vector<HostDisplayWriteRecord>(d.record.begin(), d.record.end());
}

void hostDisplayReset() {
  HostAllocScope hostAllocScope;
  Display& d = D();
  std::lock_guard<std::mutex> lock(d.m);
  for (uint64_t& r : d.regs) r = 0;
  d.record.clear();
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
