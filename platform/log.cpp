#include "platform/log.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "platform/hostmem.h"

namespace {

std::mutex& logMutex() {
  static std::mutex m;
  return m;
}

HostLogSink& sinkSlot() {
  static HostLogSink sink;
  return sink;
}

HostStopHook& stopSlot() {
  static HostStopHook hook;
  return hook;
}

}  // namespace

void hostPrint(std::string_view text) {
  HostAllocScope hostAllocScope;
  HostLogSink sink;
  {
    std::lock_guard<std::mutex> lock(logMutex());
    sink = sinkSlot();
  }
  if (sink) {
    sink(text);
  } else {
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
  }
}

std::string hostVFormat(const char* fmt, va_list args) {
  HostAllocScope hostAllocScope;
  va_list copy;
  va_copy(copy, args);
  int n = std::vsnprintf(nullptr, 0, fmt, copy);
  va_end(copy);
  if (n <= 0) return std::string();
  std::string out(static_cast<size_t>(n) + 1, '\0');
  std::vsnprintf(out.data(), out.size(), fmt, args);
  out.resize(static_cast<size_t>(n));
  return out;
}

std::string hostFormat(const char* fmt, ...) {
  HostAllocScope hostAllocScope;
  va_list args;
  va_start(args, fmt);
  std::string s = hostVFormat(fmt, args);
  va_end(args);
  return s;
}

void hostVPrintf(const char* fmt, va_list args) {
  HostAllocScope hostAllocScope;
  hostPrint(hostVFormat(fmt, args));
}

void hostPrintf(const char* fmt, ...) {
  HostAllocScope hostAllocScope;
  va_list args;
  va_start(args, fmt);
  hostVPrintf(fmt, args);
  va_end(args);
}

HostLogSink hostSetLogSink(HostLogSink sink) {
  HostAllocScope hostAllocScope;
  std::lock_guard<std::mutex> lock(logMutex());
  HostLogSink old = std::move(sinkSlot());
  sinkSlot() = std::move(sink);
  return old;
}

HostStopHook hostSetStopHook(HostStopHook hook) {
  HostAllocScope hostAllocScope;
  std::lock_guard<std::mutex> lock(logMutex());
  HostStopHook old = std::move(stopSlot());
  stopSlot() = std::move(hook);
  return old;
}

void hostVFatal(const char* fmt, va_list args) {
  HostAllocScope hostAllocScope;
  std::string line = hostVFormat(fmt, args);
  hostPrint(line);
  HostStopHook hook;
  {
    std::lock_guard<std::mutex> lock(logMutex());
    hook = stopSlot();
  }
  if (hook) hook(line);
  std::abort();
}

void hostFatal(const char* fmt, ...) {
  HostAllocScope hostAllocScope;
  va_list args;
  va_start(args, fmt);
  hostVFatal(fmt, args);
}

void hostAssertFailed(const char* expression, const char* file, unsigned line, const char* context,
                      int value) {
  HostAllocScope hostAllocScope;
  hostFatal("Assertion \"%s\" failed in %s:%d  context:%s (%x)\n", expression, file, line,
            context ? context : "none", static_cast<unsigned>(value));
}
