#include "frontend/lobby/config.h"

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "frontend/core/base/vitimer.h"
#include "platform/log.h"

namespace Base {

namespace {

void upperAscii(char* s) {
  for (; *s; ++s)
    if (*s >= 'a' && *s <= 'z') *s = static_cast<char>(*s - 'a' + 'A');
}

}  // namespace

bool CConfig::LoadFile(const char* path) {
  UnloadFile();
  if (!path) return false;
  std::FILE* f = std::fopen(path, "rb");
  if (!f) return false;
  long length = -1;
  if (std::fseek(f, 0, SEEK_END) == 0) length = std::ftell(f);
  if (length < 0 || length >= LONG_MAX || std::fseek(f, 0, SEEK_SET) != 0) {
    std::fclose(f);
    return false;
  }
  text = new (std::nothrow) char[static_cast<std::size_t>(length) + 1];
  if (!text) {
    std::fclose(f);
    hostPrintf("Failed to alloc config buffer length %d", static_cast<int>(length));
    return false;
  }
  long stored = 0;
  int c;
  while (stored < length && (c = std::fgetc(f)) != EOF) {
    if (c == '#') {
      while ((c = std::fgetc(f)) != EOF && c != '\n') {
      }
      if (c == EOF) break;
    }
    text[stored++] = static_cast<char>(c);
  }
  text[stored] = '\0';
  std::fclose(f);
  cursor = text;
  return true;
}

void CConfig::UnloadFile() {
  delete[] text;
  text = nullptr;
  cursor = nullptr;
}

bool CConfig::FindKey(const char* key) {
  if (!text) return false;
  if (!key) return true;
  std::size_t n = std::strlen(key);
  if (n + 3 > sizeof scratch) return false;
  scratch[0] = '[';
  std::memcpy(scratch + 1, key, n);
  scratch[n + 1] = ']';
  scratch[n + 2] = '\0';
  upperAscii(scratch);
  const char* found = std::strstr(text, scratch);
  if (!found) return false;
  cursor = found + n + 2;
  return true;
}

const char* CConfig::GetString(const char* key) {
  if (!text) return nullptr;
  if (key && !FindKey(key)) return nullptr;
  const char* p = cursor ? cursor : text;
  while (*p && *p != '"' && *p != '[') ++p;
  if (*p != '"') return nullptr;
  const char* start = p + 1;
  const char* end = std::strchr(start, '"');
  if (!end) return nullptr;
  std::size_t n = static_cast<std::size_t>(end - start);
  if (n > sizeof scratch - 1) return nullptr;
  std::memcpy(scratch, start, n);
  scratch[n] = '\0';
  cursor = end + 1;
  return scratch;
}

long CConfig::GetLong(const char* key) {
  if (!text) return 0;
  if (key && !FindKey(key)) return 0;
  const char* p = cursor ? cursor : text;
  while (*p && *p != '[' && !(*p >= '0' && *p <= '9')) ++p;
  if (!(*p >= '0' && *p <= '9')) return 0;
  std::size_t n = 0;
  while (p[n] >= '0' && p[n] <= '9' && n < sizeof scratch - 1) ++n;
  std::memcpy(scratch, p, n);
  scratch[n] = '\0';
  cursor = p + n;
  return std::strtol(scratch, nullptr, 10);
}

CStatisticTimer::CStatisticTimer(bool running_) : startTime(VITimer::GetTime() * 1000), running(running_) {}

std::uint64_t CStatisticTimer::totalMicroseconds() const {
  std::uint64_t total = accumulated;
  if (running) {
    std::uint64_t now = VITimer::GetTime() * 1000;
    if (now > startTime) total += now - startTime;
  }
  return total;
}

double CStatisticTimer::GetTime() const { return static_cast<double>(totalMicroseconds() / 1000000); }

std::uint64_t CStatisticTimer::GetFraction(unsigned int unitsPerSecond) const {
  if (unitsPerSecond == 0) return totalMicroseconds();
  if (unitsPerSecond > 1000000) return 0;
  return totalMicroseconds() / (1000000 / unitsPerSecond);
}

}  // namespace Base
