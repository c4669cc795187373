#include "tests/support/pcm_measure.h"

#include <cmath>
#include <cstdlib>

namespace pcm {

namespace {
size_t frameCount(const std::vector<int16_t>& f) { return f.size() / 2; }
size_t endOf(const std::vector<int16_t>& f, size_t first, size_t count) {
  size_t n = frameCount(f);
  return first >= n ? first : (count > n - first ? n : first + count);
}
}  // namespace

double energy(const std::vector<int16_t>& frames, int channel, size_t first, size_t count) {
  double e = 0;
  for (size_t i = first, end = endOf(frames, first, count); i < end; ++i) {
    double v = frames[2 * i + channel];
    e += v * v;
  }
  return e;
}

double rms(const std::vector<int16_t>& frames, int channel, size_t first, size_t count) {
  size_t end = endOf(frames, first, count);
  if (end <= first) return 0;
  return std::sqrt(energy(frames, channel, first, count) / static_cast<double>(end - first));
}

double zeroCrossingHz(const std::vector<int16_t>& frames, int channel, size_t first, size_t count) {
  long firstCross = -1, lastCross = -1, crossings = 0;
  for (size_t i = first + 1, end = endOf(frames, first, count); i < end; ++i) {
    if (frames[2 * (i - 1) + channel] < 0 && frames[2 * i + channel] >= 0) {
      if (firstCross < 0) firstCross = static_cast<long>(i);
      lastCross = static_cast<long>(i);
      ++crossings;
    }
  }
  if (crossings < 2 || lastCross == firstCross) return 0;
  return (crossings - 1) * 48000.0 / static_cast<double>(lastCross - firstCross);
}

long onsetFrame(const std::vector<int16_t>& frames, int threshold, size_t from) {
  for (size_t i = from; i < frameCount(frames); ++i)
    if (std::abs(frames[2 * i]) > threshold || std::abs(frames[2 * i + 1]) > threshold)
      return static_cast<long>(i);
  return -1;
}

int largestStep(const std::vector<int16_t>& frames, int channel, size_t first, size_t count) {
  int m = 0;
  for (size_t i = first + 1, end = endOf(frames, first, count); i < end; ++i) {
    int d = std::abs(frames[2 * i + channel] - frames[2 * (i - 1) + channel]);
    if (d > m) m = d;
  }
  return m;
}

}  // namespace pcm
