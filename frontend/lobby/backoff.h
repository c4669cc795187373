// Spacing of repeated attempts at something that keeps failing (a name that
// does not resolve, a host that refuses connections): the first retry waits
// `firstMs`, each further failure doubles the wait up to `capMs`, and a
// success starts the sequence again.
#pragma once

#include <cstdint>

namespace Base {

class RetryBackoff {
 public:
  explicit RetryBackoff(std::uint32_t firstMs = 1000, std::uint32_t capMs = 30000)
      : firstMs(firstMs), capMs(capMs < firstMs ? firstMs : capMs) {}

  // Whether an attempt may be made at `nowMs`.
  bool ready(std::uint64_t nowMs) const { return failures == 0 || nowMs >= retryAt; }
  void failed(std::uint64_t nowMs) {
    std::uint64_t wait = firstMs;
    for (std::uint32_t i = 0; i < failures && wait < capMs; ++i) wait *= 2;
    if (wait > capMs) wait = capMs;
    retryAt = nowMs + wait;
    if (failures < 0xFFFFFFFFu) ++failures;
  }
  void succeeded() {
    failures = 0;
    retryAt = 0;
  }
  std::uint32_t failureCount() const { return failures; }
  std::uint64_t nextAttemptAt() const { return retryAt; }

 private:
  std::uint32_t firstMs;
  std::uint32_t capMs;
  std::uint32_t failures = 0;
  std::uint64_t retryAt = 0;
};

}  // namespace Base
