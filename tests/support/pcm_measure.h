// Measurements on rendered 16-bit stereo PCM (interleaved left, right), for
// tests that listen to the sound processor's output.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace pcm {

// A stretch of frames [first, first + count) of one channel (0 left, 1 right).
double rms(const std::vector<int16_t>& frames, int channel, size_t first, size_t count);
// Sum of squares of one channel over the stretch.
double energy(const std::vector<int16_t>& frames, int channel, size_t first, size_t count);
// The frequency in Hz at 48 kHz from the rising zero crossings in the stretch
// (between the first and the last crossing); 0 with fewer than two crossings.
double zeroCrossingHz(const std::vector<int16_t>& frames, int channel, size_t first, size_t count);
// The first frame at or after `from` whose magnitude on either channel exceeds
// threshold, or -1.
long onsetFrame(const std::vector<int16_t>& frames, int threshold, size_t from = 0);
// The largest change between consecutive frames of one channel in the stretch.
int largestStep(const std::vector<int16_t>& frames, int channel, size_t first, size_t count);

// The frames of a 48 kHz 16-bit stereo WAV file; empty when the file is not
// one.
std::vector<int16_t> readWav(const std::string& path);

}  // namespace pcm
