#include "tools/writers/sound/voice.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <vector>

namespace toolwriters {

namespace {

enum class Kind { Voiced, Hiss, Stop, Pause };

struct Segment {
  Kind kind;
  double seconds;
  double f1 = 0, f2 = 0, f3 = 0;  // resonances of a voiced sound
  double amp = 1.0;
};

Segment vowel(double f1, double f2, double f3) { return {Kind::Voiced, 0.10, f1, f2, f3, 1.0}; }

Segment letterSound(char c) {
  switch (c) {
    case 'a': return vowel(730, 1090, 2440);
    case 'e': return vowel(530, 1840, 2480);
    case 'i':
    case 'y': return vowel(300, 2250, 3000);
    case 'o': return vowel(570, 840, 2410);
    case 'u': return vowel(320, 900, 2240);
    case 'm':
    case 'n': return {Kind::Voiced, 0.06, 260, 1200, 2500, 0.45};
    case 'l':
    case 'r':
    case 'w':
    case 'j': return {Kind::Voiced, 0.05, 360, 1100, 2300, 0.6};
    case 's':
    case 'z':
    case 'c':
    case 'x': return {Kind::Hiss, 0.07, 0, 0, 0, 0.35};
    case 'f':
    case 'v':
    case 'h': return {Kind::Hiss, 0.05, 0, 0, 0, 0.2};
    case 'p':
    case 'b':
    case 't':
    case 'd':
    case 'k':
    case 'g':
    case 'q': return {Kind::Stop, 0.04, 0, 0, 0, 0.5};
    case '.':
    case ',':
    case '!':
    case '?': return {Kind::Pause, 0.16};
    default: return {Kind::Pause, 0.06};
  }
}

// The gain of a resonance at a frequency (a plain bell, about 90 Hz wide).
double resonance(double f, double centre) {
  const double d = (f - centre) / 90.0;
  return 1.0 / (1.0 + d * d);
}

}  // namespace

SynthSound speakLine(double pitchHz, const std::string& words, int rate) {
  if (!(pitchHz >= 60.0 && pitchHz <= 400.0)) throw WriterError("a voice's pitch is 60 to 400 Hz");
  std::vector<Segment> segments;
  for (size_t i = 0; i < words.size(); ++i) {
    const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(words[i])));
    // "sh" and "th" are one hiss.
    if ((c == 's' || c == 't') && i + 1 < words.size() && std::tolower(static_cast<unsigned char>(words[i + 1])) == 'h') {
      segments.push_back({Kind::Hiss, 0.08, 0, 0, 0, c == 's' ? 0.4 : 0.2});
      ++i;
      continue;
    }
    segments.push_back(letterSound(c));
  }
  double total = 0;
  bool sounds = false;
  for (const Segment& s : segments) {
    total += s.seconds;
    sounds = sounds || s.kind != Kind::Pause;
  }
  if (!sounds) throw WriterError("a voice line needs letters");
  total += 0.05;

  SynthSound out;
  out.rate = rate;
  const size_t n = static_cast<size_t>(std::ceil(total * rate));
  std::vector<double> pcm(n, 0.0);
  uint32_t seed = 0x5eed1e55u;
  double phase = 0;  // the buzz runs on across segments, so pitch stays smooth
  double at = 0;
  double prevHiss = 0;
  for (const Segment& s : segments) {
    const size_t first = static_cast<size_t>(at * rate);
    const size_t count = static_cast<size_t>(s.seconds * rate);
    for (size_t i = 0; i < count && first + i < n; ++i) {
      const double t = static_cast<double>(i) / rate;
      const double edge = std::min({1.0, t / 0.008, (s.seconds - t) / 0.008});
      const double when = (at + t) / total;
      // The line falls a fifth of its pitch with a slight waver.
      const double f0 = pitchHz * (1.08 - 0.2 * when) * (1.0 + 0.015 * std::sin(2 * M_PI * 5.0 * (at + t)));
      phase += 2 * M_PI * f0 / rate;
      double v = 0;
      if (s.kind == Kind::Voiced) {
        const int harmonics = static_cast<int>(std::min(4000.0, rate * 0.45) / f0);
        for (int k = 1; k <= harmonics; ++k) {
          const double f = k * f0;
          const double g = resonance(f, s.f1) + 0.7 * resonance(f, s.f2) + 0.35 * resonance(f, s.f3) + 0.02;
          v += g * std::sin(k * phase) / std::sqrt(static_cast<double>(k));
        }
        v *= 0.55;
      } else if (s.kind == Kind::Hiss || (s.kind == Kind::Stop && t > s.seconds * 0.6)) {
        seed = seed * 1664525u + 1013904223u;
        const double white = static_cast<double>(seed >> 16) / 32768.0 - 1.0;
        // The difference of successive draws leans the hiss toward the top.
        v = white - prevHiss;
        prevHiss = white;
      }
      pcm[first + i] += v * s.amp * std::max(0.0, edge);
    }
    at += s.seconds;
  }
  double peak = 0;
  for (double x : pcm) peak = std::max(peak, std::fabs(x));
  const double scale = peak > 0 ? 12000.0 / peak : 0.0;
  out.left.resize(n);
  for (size_t i = 0; i < n; ++i) out.left[i] = static_cast<int16_t>(std::lround(pcm[i] * scale));
  return out;
}

}  // namespace toolwriters
