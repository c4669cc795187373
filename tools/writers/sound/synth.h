// Generated sounds for the sample disc: a small text description of tones,
// glides and noise bursts, mixed into 16-bit PCM, which the ADPCM writers then
// encode. One statement per line, '#' starts a comment:
//
//   rate HZ                     sample rate (24000 unless given)
//   stereo                      two channels (mono unless given)
//   loop SECONDS                the sound loops from here (none unless given)
//   track                       a new track: its notes start again at time 0
//   note HZ SECONDS AMP [PAN] [HZ2]   a note after the track's previous one: a
//                               sine with two overtones, 5 ms attack, a decay
//                               to a third over its length; PAN from -1 (left)
//                               to 1 (right); HZ2 glides the pitch to it
//   noise SECONDS AMP [PAN]     a burst of noise falling away over its length
//   rest SECONDS                nothing, after the previous note
//
// The result is as long as its longest track; the tracks add up (clipped to
// 16 bits).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/writers/bytes.h"

namespace toolwriters {

struct SynthSound {
  int rate = 24000;
  std::vector<int16_t> left;
  std::vector<int16_t> right;  // empty for mono
  long loopSample = -1;
};

// Throws WriterError naming the line for anything it does not read.
SynthSound synthesize(const std::string& text);

}  // namespace toolwriters
