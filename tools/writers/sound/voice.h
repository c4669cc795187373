// The sample disc's synthetic speaking voice: a line of plain words becomes
// a short stretch of voice-like sound. Each letter is one sound: the vowels
// a, e, i, o, u and y are voiced with their own resonances, m, n, l, r, w and
// j are softer voiced sounds, s, z, f, v, h, c, x and "sh"/"th" hiss, the
// stops p, b, t, d, k, g and q are a short gap and a click; a blank is a
// pause and '.', ',', '!' and '?' a longer one. The voice is a buzz at the
// given pitch, falling gently over the line, shaped by the vowel's
// resonances (additive harmonics, so no filter state carries over).
#pragma once

#include <string>

#include "tools/writers/sound/synth.h"

namespace toolwriters {

// Throws WriterError for a pitch outside 60-400 Hz or a line without sound.
SynthSound speakLine(double pitchHz, const std::string& words, int rate = 24000);

}  // namespace toolwriters
