// Seeded network impairment: what becomes of each datagram on a bad path
// (lost, duplicated, held back so that later ones overtake it, a bit flipped,
// cut short, delayed). The same seed and the same datagrams give the same
// outcome on every run and every machine.
#pragma once

#include <cstdint>
#include <vector>

struct HostNetImpairment {
  // Chances in parts per million.
  uint32_t loss_ppm = 0;
  uint32_t duplicate_ppm = 0;
  uint32_t reorder_ppm = 0;   // held back by reorder_ms more than its delay
  uint32_t corrupt_ppm = 0;   // one bit flipped
  uint32_t truncate_ppm = 0;  // cut to a shorter length (at least 0 bytes)
  uint32_t delay_ms = 0;      // every datagram
  uint32_t jitter_ms = 0;     // plus 0 to jitter_ms more
  uint32_t reorder_ms = 20;
};

class HostNetImpairer {
 public:
  explicit HostNetImpairer(uint64_t seed = 1) : state_(seed) {}

  void setImpairment(const HostNetImpairment& impairment) { impairment_ = impairment; }
  const HostNetImpairment& impairment() const { return impairment_; }

  struct Copy {
    uint32_t delay_ms;
    std::vector<uint8_t> bytes;
  };
  // The copies that arrive of one datagram: none, one or two.
  std::vector<Copy> apply(const uint8_t* data, int length);

  struct Stats {
    uint64_t seen = 0, lost = 0, duplicated = 0, reordered = 0, corrupted = 0, truncated = 0;
  };
  const Stats& stats() const { return stats_; }

  // A draw from the seeded generator (splitmix64).
  uint64_t next();

 private:
  bool chance(uint32_t ppm);
  Copy damage(const uint8_t* data, int length);

  uint64_t state_;
  HostNetImpairment impairment_;
  Stats stats_;
};
