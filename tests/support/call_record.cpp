#include "tests/support/call_record.h"

#include <algorithm>

#include "platform/hostmem.h"

namespace {
std::vector<std::string>& log() {
  static std::vector<std::string> calls;
  return calls;
}
}  // namespace

// The record outlives any visit of the front end, so it is the host's.
void recordCall(const std::string& call) {
  HostAllocScope hostAllocScope;
  log().push_back(call);
}
const std::vector<std::string>& recordedCalls() { return log(); }
void clearRecordedCalls() {
  HostAllocScope hostAllocScope;
  log().clear();
}
int recordedCount(const std::string& call) {
  return static_cast<int>(std::count(log().begin(), log().end(), call));
}
bool recordedInOrder(const std::vector<std::string>& calls) {
  auto at = log().cbegin();
  for (const std::string& c : calls) {
    at = std::find(at, log().cend(), c);
    if (at == log().cend()) return false;
    ++at;
  }
  return true;
}
