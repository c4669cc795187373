// The level designer's steering of a generated level: the start and exit banks
// chosen by the sub-level's rules, and the weight of a candidate bank for an
// exit (main path towards a target length, branches cross-fading from "norm"
// to "terminator" as they grow).
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "gamecore/kernel/gameloop.h"
#include "gamecore/world/megatile_internal.h"

uint32_t mtcStart = 0;
uint32_t mtcExit = 0;

void mtcInitialize() {
  // Chosen afresh for each root: names of an earlier resource mean nothing here.
  mtcStart = mtcExit = 0;
  if (!mgrg) return;
  const char* sub = levelName.sub;
  for (const MegatileRule& r : mgrg->rules) {
    if (r.kind == 0) break;
    bool match = true;
    if (r.kind == 1) {
      match = std::strcmp(sub, mgName(r.name)) == 0;
    } else if (r.kind == 3) {
      // A modulus of 0 matches nothing rather than dividing by it.
      match = r.modulus != 0 && std::isdigit(static_cast<unsigned char>(sub[0])) &&
              std::atoi(sub) % r.modulus == r.remainder;
    }
    if (match) {
      mtcStart = r.startBank;
      mtcExit = r.exitBank;
      return;
    }
  }
}

void mtcChoosestart(char* out, size_t size) {
  if (!out || size == 0) return;
  std::strncpy(out, mgName(mtcStart), size - 1);
  out[size - 1] = 0;
}

float mtcGetCurvi(int, float, const char*) { return mgrg ? mgrg->curviness : 0.0f; }
float mtcGetBranchi(int, float, const char*) { return mgrg ? mgrg->branching : 0.0f; }

float mtcGetweight(int depth, float length, const char* pieceName, const char* bankName) {
  return mtcGetweight2(depth, length, pieceName, bankName);
}

namespace {
int tableIndex(const char* name) {
  const int n = static_cast<int>(mgrg->mainBankOrCount);
  for (int i = 0; i < n; ++i)
    if (std::strcmp(mgName(mgrg->tableNames[i]), name) == 0) return i;
  return -1;
}
}  // namespace

float mtcGetweight2(int depth, float length, const char* pieceName, const char* bankName) {
  if (!mgrg || depth >= mgrg->maxDepth) return 0.0f;
  const float target = mgrg->targetLength;
  const float absTarget = std::fabs(target);
  const bool pastTarget = target < 0.0f || length > absTarget;
  const bool isExit = std::strcmp(bankName, mgName(mtcExit)) == 0;
  if (depth == 0) {
    if (mgrg->weightingMode == 1) {
      if (isExit && pastTarget) return 1.0f;
      if (target >= 0.0f && length > absTarget) return 0.0f;
      return std::strcmp(bankName, mgName(mgrg->mainBankOrCount)) == 0 ? 1.0f : 0.0f;
    }
    const int i = tableIndex(pieceName), j = tableIndex(bankName);
    if (i < 0 || j < 0) return 0.0f;
    const bool allowed = mgrg->table[i][j] != 0;
    if (isExit && allowed && pastTarget) return 1.0f;
    if (target >= 0.0f && length > absTarget) return 0.0f;
    if (isExit) return 0.0f;
    return allowed ? 1.0f : 0.0f;
  }
  const float scaled = length * std::pow(static_cast<float>(depth + 1), mgrg->depthPower);
  const float v = scaled - absTarget;
  const float f = mgrg->fadeWidth == 0.0f ? v * 1000000000.0f : v / mgrg->fadeWidth;
  const bool norm = std::strcmp(bankName, "norm") == 0;
  const bool terminator = std::strcmp(bankName, "terminator") == 0;
  if (!norm && !terminator) return 0.0f;
  if (f <= -1.0f) return norm ? 1.0f : 0.0f;
  if (f <= 0.0f) return norm ? 1.0f : f + 1.0f;
  if (f <= 1.0f) return norm ? f : 1.0f;
  return norm ? 0.0f : 1.0f;
}
