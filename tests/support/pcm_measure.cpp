#include "tests/support/pcm_measure.h"

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>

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

std::vector<int16_t> readWav(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto u32 = [&](size_t at) { return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24; };
  auto u16 = [&](size_t at) { return static_cast<uint16_t>(b[at] | b[at + 1] << 8); };
  if (b.size() < 44 || std::string(b.begin(), b.begin() + 4) != "RIFF" || u16(22) != 2 || u32(24) != 48000 ||
      u16(34) != 16 || u32(40) > b.size() - 44)
    return {};
  std::vector<int16_t> frames(u32(40) / 2);
  for (size_t i = 0; i < frames.size(); ++i) frames[i] = static_cast<int16_t>(u16(44 + 2 * i));
  return frames;
}

}  // namespace pcm
