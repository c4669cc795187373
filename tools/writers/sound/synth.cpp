#include "tools/writers/sound/synth.h"

#include <algorithm>
#include <cmath>
#include <sstream>

namespace toolwriters {

namespace {

struct Part {
  bool noise;
  double start, seconds, hz, hz2, amp, pan;
};

}  // namespace

SynthSound synthesize(const std::string& text) {
  SynthSound out;
  bool stereo = false;
  double loop = -1;
  std::vector<Part> parts;
  double trackTime = 0;
  std::istringstream in(text);
  std::string line;
  int lineNo = 0;
  while (std::getline(in, line)) {
    ++lineNo;
    size_t hash = line.find('#');
    if (hash != std::string::npos) line.erase(hash);
    std::istringstream words(line);
    std::string op;
    if (!(words >> op)) continue;
    std::vector<double> v;
    for (double d; words >> d;) v.push_back(d);
    if (!words.eof()) throw WriterError("synth line " + std::to_string(lineNo) + ": bad number");
    auto need = [&](size_t lo, size_t hi) {
      if (v.size() < lo || v.size() > hi) throw WriterError("synth line " + std::to_string(lineNo) + ": '" + op + "' takes " + std::to_string(lo) + " to " + std::to_string(hi) + " numbers");
    };
    if (op == "rate") {
      need(1, 1);
      if (v[0] < 1000 || v[0] > 48000) throw WriterError("synth line " + std::to_string(lineNo) + ": rate out of range");
      out.rate = static_cast<int>(v[0]);
    } else if (op == "stereo") {
      need(0, 0);
      stereo = true;
    } else if (op == "loop") {
      need(1, 1);
      loop = v[0];
    } else if (op == "track") {
      need(0, 0);
      trackTime = 0;
    } else if (op == "note") {
      need(3, 5);
      parts.push_back({false, trackTime, v[1], v[0], v.size() > 4 ? v[4] : v[0], v[2], v.size() > 3 ? v[3] : 0});
      trackTime += v[1];
    } else if (op == "noise") {
      need(2, 3);
      parts.push_back({true, trackTime, v[0], 0, 0, v[1], v.size() > 2 ? v[2] : 0});
      trackTime += v[0];
    } else if (op == "rest") {
      need(1, 1);
      trackTime += v[0];
    } else {
      throw WriterError("synth line " + std::to_string(lineNo) + ": unknown statement '" + op + "'");
    }
  }
  double length = 0;
  for (const Part& p : parts) length = std::max(length, p.start + p.seconds);
  const size_t n = static_cast<size_t>(std::ceil(length * out.rate));
  std::vector<double> l(n, 0.0), r(n, 0.0);
  uint32_t seed = 0x1234567;
  for (const Part& p : parts) {
    const size_t first = static_cast<size_t>(p.start * out.rate);
    const size_t count = static_cast<size_t>(p.seconds * out.rate);
    const double gl = stereo ? std::min(1.0, 1.0 - p.pan) : 1.0, gr = std::min(1.0, 1.0 + p.pan);
    double phase = 0;
    for (size_t i = 0; i < count && first + i < n; ++i) {
      const double t = static_cast<double>(i) / out.rate;
      const double attack = std::min(1.0, t / 0.005);
      const double release = std::min(1.0, (p.seconds - t) / 0.005);
      double s;
      if (p.noise) {
        seed = seed * 1664525u + 1013904223u;
        s = (static_cast<double>(seed >> 16) / 32768.0 - 1.0) * (1.0 - t / p.seconds);
      } else {
        const double hz = p.hz + (p.hz2 - p.hz) * t / p.seconds;
        phase += 2 * M_PI * hz / out.rate;
        s = (std::sin(phase) + 0.3 * std::sin(2 * phase) + 0.15 * std::sin(3 * phase)) / 1.45;
        s *= 1.0 - (2.0 / 3.0) * t / p.seconds;
      }
      s *= p.amp * attack * std::max(0.0, release);
      l[first + i] += s * gl;
      r[first + i] += s * gr;
    }
  }
  auto to16 = [](double x) { return static_cast<int16_t>(std::lround(std::clamp(x, -32768.0, 32767.0))); };
  out.left.resize(n);
  for (size_t i = 0; i < n; ++i) out.left[i] = to16(l[i]);
  if (stereo) {
    out.right.resize(n);
    for (size_t i = 0; i < n; ++i) out.right[i] = to16(r[i]);
  }
  if (loop >= 0) out.loopSample = std::min(static_cast<long>(loop * out.rate), static_cast<long>(n) - 1);
  return out;
}

}  // namespace toolwriters
