#include "platform/walltime.h"

#include <time.h>

#include <chrono>
#include <cstdio>

void hostWallTimeText(char* text, int size) {
  if (!text || size <= 0) return;
  auto now = std::chrono::system_clock::now();
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
  time_t seconds = static_cast<time_t>(ms / 1000);
  tm local{};
  localtime_r(&seconds, &local);
  std::snprintf(text, static_cast<size_t>(size), "%04d-%02d-%02d %02d:%02d:%02d.%03d",
                local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                local.tm_min, local.tm_sec, static_cast<int>(ms % 1000));
}
