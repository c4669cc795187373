// The front end's assertion reports. Each prints one line,
// "Assertion failed: %s, file %s, line %d\n", and stops the program through
// the host's fatal stop; none of them returns once it has reported.
#pragma once

// The source position a caller records just before `_VIAssertf` or `_VIAlert`.
extern const char* __VIAssertf_file;
extern int __VIAssertf_line;

[[noreturn]] void _VIAssert(const char* expr, const char* file, int line);
// Returns at once when cond is non-zero; otherwise reports the formatted text.
void _VIAssertf(int cond, const char* fmt, ...);
[[noreturn]] void _VIAlert(const char* fmt, ...);

#define VIASSERT(expr) ((expr) ? (void)0 : _VIAssert(#expr, __FILE__, __LINE__))

#define VIASSERTF(cond, ...)            \
  do {                                  \
    if (!(cond)) {                      \
      __VIAssertf_file = __FILE__;      \
      __VIAssertf_line = __LINE__;      \
      _VIAssertf(0, __VA_ARGS__);       \
    }                                   \
  } while (0)

#define VIALERT(...)                \
  do {                              \
    __VIAssertf_file = __FILE__;    \
    __VIAssertf_line = __LINE__;    \
    _VIAlert(__VA_ARGS__);          \
  } while (0)
