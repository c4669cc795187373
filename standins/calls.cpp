// The stand-ins' record of the calls made to them.
#include "standins/calls.h"

#include <algorithm>

namespace {
std::vector<std::string>& log() {
  static std::vector<std::string> calls;
  return calls;
}
}  // namespace

void standinRecord(const std::string& call) { log().push_back(call); }
const std::vector<std::string>& standinCalls() { return log(); }
void standinClearCalls() { log().clear(); }
int standinCount(const std::string& call) {
  return static_cast<int>(std::count(log().begin(), log().end(), call));
}
