// The host's debug print and fatal stop: the one channel through which the
// game reports, and the one way it stops when it cannot go on.
#pragma once

#include <cstdarg>
#include <functional>
#include <string>
#include <string_view>

// Receives every piece of text the game prints. Standard error by default.
using HostLogSink = std::function<void(std::string_view)>;

void hostPrint(std::string_view text);
void hostPrintf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void hostVPrintf(const char* fmt, va_list args);

// Replaces the sink; returns the previous one so callers can restore it.
// An empty sink restores standard error.
HostLogSink hostSetLogSink(HostLogSink sink);

// Called with the stop's line after it has been printed. It must not return
// (tests throw from it); if it does, the process aborts anyway.
using HostStopHook = std::function<void(const std::string& line)>;
HostStopHook hostSetStopHook(HostStopHook hook);

// Prints the line through the debug print and stops the program.
[[noreturn]] void hostFatal(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
[[noreturn]] void hostVFatal(const char* fmt, va_list args);

// Formats into a std::string with the C library's printf rules.
std::string hostFormat(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string hostVFormat(const char* fmt, va_list args);

// The game core's assertion line: prints
// "Assertion \"%s\" failed in %s:%d  context:%s (%x)\n" and stops.
[[noreturn]] void hostAssertFailed(const char* expression, const char* file, unsigned line,
                                   const char* context, int value);
