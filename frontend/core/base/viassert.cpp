#include "frontend/core/base/viassert.h"

#include <cstdarg>

#include "frontend/core/base/vistring.h"
#include "platform/log.h"

const char* __VIAssertf_file = nullptr;
int __VIAssertf_line = 0;

namespace {

constexpr int kAssertTextSize = 4096;

[[noreturn]] void reportAndStop(const char* text, const char* file, int line) {
  // The host's fatal stop prints the line and never comes back: on the
  // console the program would spin here for the debugger.
  hostFatal("Assertion failed: %s, file %s, line %d\n", text ? text : "(null)",
            file ? file : "(null)", line);
}

[[noreturn]] void reportFormatted(const char* fmt, va_list args) {
  char text[kAssertTextSize];
  VIString::vsnprintf(text, sizeof text, fmt ? fmt : "", args);
  reportAndStop(text, __VIAssertf_file, __VIAssertf_line);
}

}  // namespace

void _VIAssert(const char* expr, const char* file, int line) { reportAndStop(expr, file, line); }

void _VIAssertf(int cond, const char* fmt, ...) {
  if (cond) return;
  va_list args;
  va_start(args, fmt);
  reportFormatted(fmt, args);
}

void _VIAlert(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  reportFormatted(fmt, args);
}
