// Two small utilities of the lobby library: a reader of text files of
// bracketed upper-case keys with quoted or numeric values ("#" starts a
// comment to the end of its line), and a microsecond stopwatch.
#pragma once

#include <cstdint>

namespace Base {

class CConfig {
 public:
  static constexpr int kScratchBytes = 8196;

  CConfig() = default;
  ~CConfig() { UnloadFile(); }
  CConfig(const CConfig&) = delete;
  CConfig& operator=(const CConfig&) = delete;

  bool LoadFile(const char* path);
  void UnloadFile();
  // True when "[KEY]" (the key upper-cased) is in the text; the cursor then
  // stands behind it. True without a key (the cursor stays).
  bool FindKey(const char* key);
  // The quoted text behind the key (or behind the cursor without a key),
  // looked for up to the next opening bracket; null when there is none.
  // Valid until the next lookup.
  const char* GetString(const char* key);
  // The first run of digits behind the key, looked for up to the next
  // opening bracket; 0 when there is none. A minus sign is not read.
  long GetLong(const char* key);

 private:
  char* text = nullptr;
  const char* cursor = nullptr;
  char scratch[kScratchBytes] = {};
};

class CStatisticTimer {
 public:
  explicit CStatisticTimer(bool running);
  // Whole seconds, the fraction dropped.
  double GetTime() const;
  // Whole units of 1/unitsPerSecond second; with 0, microseconds. A unit
  // finer than a microsecond (unitsPerSecond above 1,000,000) is refused: 0.
  std::uint64_t GetFraction(unsigned int unitsPerSecond) const;

 private:
  std::uint64_t totalMicroseconds() const;

  std::uint64_t accumulated = 0;
  std::uint64_t startTime;
  bool running;
};

}  // namespace Base
