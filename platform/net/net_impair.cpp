/*
 * Draws the fate of each datagram from one seeded generator: apply decides loss and duplication,
 * and damage gives each surviving copy its own delay and faults. Order and number of draws are
 * part of the result.
 */
#include "platform/net/net_impair.h"

#include "platform/hostmem.h"

uint64_t HostNetImpairer::next() {
  HostAllocScope hostAllocScope;
  uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

bool HostNetImpairer::chance(uint32_t ppm) {
  HostAllocScope hostAllocScope;
  // No draw is used here, so switching one impairment on shifts the draws that follow it.
  if (ppm == 0) return false;
  return next() % 1000000u < ppm;
}

HostNetImpairer::Copy HostNetImpairer::damage(const uint8_t* data, int length) {
  HostAllocScope hostAllocScope;
  Copy c;
  c.bytes.assign(data, data + (length > 0 ? length : 0));
  c.delay_ms = impairment_.delay_ms;
  if (impairment_.jitter_ms) c.delay_ms += static_cast<uint32_t>(next() % (impairment_.jitter_ms + 1u));
  if (chance(impairment_.reorder_ppm)) {
    c.delay_ms += impairment_.reorder_ms;
    ++stats_.reordered;
  }
  if (!c.bytes.empty() && chance(impairment_.corrupt_ppm)) {
    // Bit 19, for example, is byte 2, mask 8.
    uint64_t bit = next() % (c.bytes.size() * 8);
    c.bytes[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
    ++stats_.corrupted;
  }
  if (!c.bytes.empty() && chance(impairment_.truncate_ppm)) {
    // The remainder is below the size, so at least one byte goes.
    c.bytes.resize(next() % c.bytes.size());
    ++stats_.truncated;
  }
  return c;
}

std::vector<HostNetImpairer::Copy> HostNetImpairer::apply(const uint8_t* data, int length) {
  HostAllocScope hostAllocScope;
  ++stats_.seen;
  std::vector<Copy> out;
  if (chance(impairment_.loss_ppm)) {
    ++stats_.lost;
    return out;
  }
  out.push_back(damage(data, length));
  if (chance(impairment_.duplicate_ppm)) {
    out.push_back(damage(data, length));
    ++stats_.duplicated;
  }
  return out;
}
