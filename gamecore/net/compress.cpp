// Bit coding of controller runs: see compress.h.
#include "gamecore/net/compress.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/log.h"

#define NET_CHECK(expr, value) \
  ((expr) ? (void)0 : hostAssertFailed(#expr, __FILE__, __LINE__, nullptr, static_cast<int>(value)))

const uint16_t netStickStepTable[kNetStickSteps] = {4, 6, 8, 12, 16, 24, 32, 48, 64};

CCompress compLocalCompressor;
CDecompress compLocalDecompressor;
CCompress compImmediateCompressor;
CDecompress compImmediateDecompressor;

namespace {

// Run counts of the button, flag and yaw sections are 5 bits; 31 continues.
constexpr int kRunBits = 5;
constexpr int kRunMax = 31;
// Direction runs of the stick coding are 3 bits; 7 continues.
constexpr int kDirBits = 3;
constexpr int kDirMax = 7;
// The literal mode of the move stream works in groups of five marks.
constexpr int kLiteralGroup = 5;

// Yaw limits: a frame's move above this, or a prediction further off than
// that, is sent as an absolute yaw.
constexpr int kYawMaxDelta = 1000;
constexpr int kYawMaxError = 3000;
constexpr int kYawCorrectFrom = 200;
constexpr int kYawCorrectDivisor = 15;
constexpr int kYawKeepVelocity = 31;
constexpr int kYawDeltaLimit = 255;

uint16_t getWord(const uint8_t* bytes, uint32_t i) {
  return static_cast<uint16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
}
void setWord(uint8_t* bytes, uint32_t i, uint16_t v) {
  bytes[2 * i] = static_cast<uint8_t>(v);
  bytes[2 * i + 1] = static_cast<uint8_t>(v >> 8);
}

int clampStepIndex(int i) { return std::clamp(i, 0, kNetStickSteps - 1); }

// The spring filter's constants, built from their bit patterns so that every
// console has exactly the same values.
float springK1() { return std::bit_cast<float>(0x3D4CCCCCu); }
float springK2() {
  static const float k2 = 1.0f - std::sqrt(std::bit_cast<float>(0x3E4CCCCCu));
  return k2;
}

// One symbol of a stick axis: +1 up, -1 down, 0 stays. Advances the state.
int stickSymbol(CCompress::analState& s, int v) {
  const int step = netStickStepTable[s.stepIndex];
  const int q = (v - s.value) / step;
  int sym = 0;
  if (q >= 1) {
    sym = 1;
    s.value = std::min(s.value + step, 255);
  } else if (q <= -1) {
    sym = -1;
    s.value = std::max(s.value - step, 0);
  }
  s.stepIndex = clampStepIndex(s.stepIndex + (sym != 0 ? 2 : -1));
  return sym;
}

// Counts one more frame into a run; a run that reaches 31 is written and
// starts over (31 means "31 more, and no change yet").
void countRun(BitBufferWriter* w, int& r) {
  if (++r == kRunMax) {
    w->write(kRunMax, kRunBits);
    r = 0;
  }
}

// Writes the run that ends at a change and starts a new one.
void endRun(BitBufferWriter* w, int& r) {
  w->write(static_cast<uint32_t>(r), kRunBits);
  r = 0;
}

// A run-length section of a binary value per frame (the custom-control flag):
// the first value raw, then runs between changes.
void writeFlagRuns(BitBufferWriter* w, const int* flags, int n) {
  int current = flags[0];
  w->write(static_cast<uint32_t>(current), 1);
  int r = 0;
  for (int i = 0; i < n; ++i) {
    if (flags[i] != current) {
      endRun(w, r);
      current = flags[i];
    }
    countRun(w, r);
  }
  if (r != 0) w->write(static_cast<uint32_t>(r), kRunBits);
}

// Reads a flag section for n frames into flags; false when the stream ended.
bool readFlagRuns(BitBufferReader* r, int* flags, int n) {
  int current = static_cast<int>(r->read(1));
  int done = 0;
  while (!r->overrun) {
    const int run = static_cast<int>(r->read(kRunBits));
    for (int k = 0; k < run && done < n; ++k) flags[done++] = current;
    if (done >= n) return !r->overrun;
    if (run != kRunMax) current ^= 1;
  }
  return false;
}

}  // namespace

// ---- bit streams ------------------------------------------------------------------

BitBufferWriter::BitBufferWriter(uint8_t* out, uint32_t capacityBytes)
    : bytes(out), capacityWords(capacityBytes / 2) {
  if (capacityWords > 0) setWord(bytes, 0, 0);
}

void BitBufferWriter::write(uint32_t value, int n) {
  value &= (1u << n) - 1u;
  const uint32_t index = bitPos >> 4;
  const uint32_t offset = bitPos & 15;
  bitPos += static_cast<uint32_t>(n);
  // The word after the last bit is always set, so it must exist too.
  if (index + 1 >= capacityWords) {
    overflow = true;
    return;
  }
  const uint32_t window = value << (32 - offset - static_cast<uint32_t>(n));
  setWord(bytes, index, static_cast<uint16_t>(getWord(bytes, index) | (window >> 16)));
  setWord(bytes, index + 1, static_cast<uint16_t>(window));
}

uint32_t BitBufferReader::word(uint32_t index) {
  const uint32_t at = 2 * index;
  const uint32_t lo = at < limitBytes ? bytes[at] : 0;
  const uint32_t hi = at + 1 < limitBytes ? bytes[at + 1] : 0;
  return lo | (hi << 8);
}

uint32_t BitBufferReader::read(int n) {
  const uint32_t index = bitPos >> 4;
  const uint32_t window = (word(index) << 16) | word(index + 1);
  const uint32_t value = (window << (bitPos & 15)) >> (32 - n);
  bitPos += static_cast<uint32_t>(n);
  if ((bitPos + 7) / 8 > limitBytes) overrun = true;
  return value;
}

int32_t BitBufferReader::readSigned(int n) {
  const uint32_t v = read(n);
  const uint32_t sign = 1u << (n - 1);
  return static_cast<int32_t>(v ^ sign) - static_cast<int32_t>(sign);
}

// ---- sticks -------------------------------------------------------------------------

void CCompress::analCompress(BitBufferWriter* w, analState* axis, const unsigned char* values, int count) {
  NET_CHECK(count >= 0 && count <= kNetMaxBlockFrames, count);
  int8_t symbols[kNetMaxBlockFrames];
  int moved = 0;
  for (int i = 0; i < count; ++i) {
    symbols[i] = static_cast<int8_t>(stickSymbol(*axis, values[i]));
    if (symbols[i] != 0) ++moved;
  }

  // Move stream: runs of still values, then literal groups while moves come.
  bool literal = false;
  int z = 0;
  int inGroup = 0;
  bool groupHadMove = false;
  for (int i = 0; i < count; ++i) {
    const bool m = symbols[i] != 0;
    if (!literal) {
      if (!m) {
        countRun(w, z);
      } else {
        endRun(w, z);
        literal = true;
        inGroup = 0;
        groupHadMove = false;
      }
      continue;
    }
    w->write(m ? 1 : 0, 1);
    groupHadMove = groupHadMove || m;
    if (++inGroup == kLiteralGroup) {
      if (!groupHadMove) literal = false;
      inGroup = 0;
      groupHadMove = false;
    }
  }
  if (!literal && z != 0) w->write(static_cast<uint32_t>(z), kRunBits);

  // Direction stream over the moved values only.
  if (moved == 0) return;
  int current = -2;
  int c = 0;
  for (int i = 0; i < count; ++i) {
    if (symbols[i] == 0) continue;
    if (current == -2) {
      current = symbols[i];
      w->write(current < 0 ? 1 : 0, 1);
    }
    if (symbols[i] != current) {
      w->write(static_cast<uint32_t>(c), kDirBits);
      c = 0;
      current = symbols[i];
    }
    if (++c == kDirMax) {
      w->write(kDirMax, kDirBits);
      c = 0;
    }
  }
  if (c != 0) w->write(static_cast<uint32_t>(c), kDirBits);
}

void CDecompress::analDecompress(BitBufferReader* r, analState* axis, unsigned char* out, int count, int skip) {
  const int total = count + skip;
  NET_CHECK(count >= 0 && skip >= 0 && total <= kNetMaxBlockFrames, total);
  int8_t symbols[kNetMaxBlockFrames] = {};

  // Move stream.
  int done = 0;
  int moved = 0;
  bool literal = false;
  while (done < total && !r->overrun) {
    if (!literal) {
      const int z = static_cast<int>(r->read(kRunBits));
      for (int k = 0; k < z && done < total; ++k) symbols[done++] = 0;
      if (z != kRunMax && done < total) {
        symbols[done++] = 1;
        ++moved;
        literal = true;
      }
      continue;
    }
    bool groupHadMove = false;
    for (int k = 0; k < kLiteralGroup && done < total; ++k) {
      const bool m = r->read(1) != 0;
      symbols[done++] = m ? 1 : 0;
      if (m) ++moved;
      groupHadMove = groupHadMove || m;
    }
    if (!groupHadMove) literal = false;
  }

  // Direction stream.
  if (moved > 0) {
    int current = r->read(1) ? -1 : 1;
    int given = 0;
    int i = 0;
    while (given < moved && !r->overrun) {
      const int c = static_cast<int>(r->read(kDirBits));
      for (int k = 0; k < c && given < moved; ++k) {
        while (symbols[i] == 0) ++i;
        symbols[i++] = static_cast<int8_t>(current);
        ++given;
      }
      if (c != kDirMax) current = -current;
    }
  }

  // Only the new values move the state and the filter.
  const float k1 = springK1();
  const float k2 = springK2();
  for (int i = skip; i < total; ++i) {
    const int step = netStickStepTable[axis->stepIndex];
    if (symbols[i] > 0) axis->value = std::min(axis->value + step, 255);
    if (symbols[i] < 0) axis->value = std::max(axis->value - step, 0);
    axis->stepIndex = clampStepIndex(axis->stepIndex + (symbols[i] != 0 ? 2 : -1));
    const float target = static_cast<float>(axis->value);
    for (int k = 0; k < 10; ++k) {
      axis->position = axis->position + axis->velocity;
      const float pull = (target - axis->position) * k1;
      axis->velocity = (axis->velocity + pull) * k2;
    }
    out[i - skip] = static_cast<unsigned char>(std::clamp(static_cast<int>(axis->position), 0, 255));
  }
}

// ---- blocks -------------------------------------------------------------------------

void CCompress::compress(BitBufferWriter* w, const netControllerRecord* frames, int n) {
  NET_CHECK(n >= 1 && n <= kNetMaxBlockFrames, n);

  // Buttons: the first word raw, then (run, bit) pairs for every change.
  uint16_t current = frames[0].buttons;
  w->write(current, 16);
  int r = 0;
  for (int i = 0; i < n; ++i) {
    while (frames[i].buttons != current) {
      endRun(w, r);
      const int b = std::countr_zero(static_cast<unsigned>(frames[i].buttons ^ current));
      w->write(static_cast<uint32_t>(b), 4);
      current = static_cast<uint16_t>(current ^ (1u << b));
    }
    countRun(w, r);
  }
  if (r != 0) w->write(static_cast<uint32_t>(r), kRunBits);

  // Sticks, one axis after the other.
  unsigned char values[kNetMaxBlockFrames];
  for (int a = 0; a < 4; ++a) {
    for (int i = 0; i < n; ++i) values[i] = frames[i].sticks[a];
    analCompress(w, &axes[a], values, n);
  }

  // Yaw: predicted velocity, corrections and absolute values.
  r = 0;
  for (int i = 0; i < n; ++i) {
    const int y = static_cast<int16_t>(frames[i].camera & 0xFFFE);
    const int d = y - yaw.previous;
    yaw.previous = static_cast<int16_t>(y);
    const int e = y - yaw.predicted;
    if (std::abs(d) <= kYawMaxDelta && std::abs(e) <= kYawMaxError) {
      int t = d;
      if (std::abs(e) > kYawCorrectFrom) t += e / kYawCorrectDivisor;
      if (std::abs(t - yaw.velocity) < kYawKeepVelocity && yaw.velocity * d >= 0) {
        countRun(w, r);
      } else {
        endRun(w, r);
        w->write(1, 1);
        t = std::clamp(t, -kYawDeltaLimit, kYawDeltaLimit);
        w->write(static_cast<uint32_t>(t) & 0x1FF, 9);
        yaw.velocity = static_cast<int16_t>(t);
      }
      yaw.predicted = static_cast<int16_t>(yaw.predicted + yaw.velocity);
    } else {
      endRun(w, r);
      w->write(0, 1);
      w->write(static_cast<uint32_t>(y) & 0xFFFF, 16);
      yaw.predicted = static_cast<int16_t>(y);
    }
  }
  if (r != 0) w->write(static_cast<uint32_t>(r), kRunBits);

  // Custom-control flags.
  int flags[kNetMaxBlockFrames];
  for (int i = 0; i < n; ++i) flags[i] = frames[i].camera & 1;
  writeFlagRuns(w, flags, n);

  w->write(kNetBlockEndMark, 16);
}

int CDecompress::decompress(BitBufferReader* r, netControllerRecord* out, int n, int skip) {
  if (n < 1 || n > kNetMaxBlockFrames || skip < 0 || skip > n) return -1;
  const int fresh = n - skip;
  for (int i = 0; i < fresh; ++i) out[i] = netControllerRecord{};

  // Buttons.
  uint16_t current = static_cast<uint16_t>(r->read(16));
  int done = 0;
  while (done < n && !r->overrun) {
    const int run = static_cast<int>(r->read(kRunBits));
    for (int k = 0; k < run && done < n; ++k, ++done)
      if (done >= skip) out[done - skip].buttons = current;
    if (done >= n) break;
    if (run != kRunMax) current = static_cast<uint16_t>(current ^ (1u << r->read(4)));
  }

  // Sticks.
  unsigned char values[kNetMaxBlockFrames];
  for (int a = 0; a < 4; ++a) {
    analDecompress(r, &axes[a], values, fresh, skip);
    for (int i = 0; i < fresh; ++i) out[i].sticks[a] = values[i];
  }

  // Yaw.
  int16_t reported[kNetMaxBlockFrames] = {};
  done = 0;
  while (done < n && !r->overrun) {
    const int run = static_cast<int>(r->read(kRunBits));
    for (int k = 0; k < run && done < n; ++k, ++done) {
      if (done < skip) continue;
      yaw.predicted = static_cast<int16_t>(yaw.predicted + yaw.velocity);
      reported[done - skip] = yaw.predicted;
    }
    if (done >= n || run == kRunMax) continue;
    const bool held = done < skip;
    if (r->read(1)) {
      const int delta = r->readSigned(9);
      if (!held) {
        yaw.velocity = static_cast<int16_t>(delta);
        yaw.predicted = static_cast<int16_t>(yaw.predicted + delta);
      }
    } else {
      const int16_t absolute = static_cast<int16_t>(r->read(16));
      if (!held) yaw.predicted = absolute;
    }
    if (!held) reported[done - skip] = yaw.predicted;
    ++done;
  }

  // Custom-control flags.
  int flags[kNetMaxBlockFrames];
  const bool flagsRead = readFlagRuns(r, flags, n);
  for (int i = 0; i < fresh; ++i)
    out[i].camera = (static_cast<int32_t>(reported[i]) & ~1) | (flagsRead ? flags[skip + i] : 0);

  r->read(16);  // the end mark, not compared
  return r->overrun ? -1 : fresh;
}

// ---- helpers ------------------------------------------------------------------------

int netCodeBlock(CCompress& coder, const netControllerRecord* frames, int n, uint8_t* out, int room) {
  if (room < 0) return -1;
  BitBufferWriter w(out, static_cast<uint32_t>(room));
  CCompress copy = coder;
  copy.compress(&w, frames, n);
  if (w.overflow) return -1;
  coder = copy;
  return static_cast<int>(w.byteCount());
}

netControllerRecord netReconstructFrame(CCompress& coder, CDecompress& decoder, const netControllerRecord& in) {
  uint8_t bits[64];
  BitBufferWriter w(bits, sizeof bits);
  coder.compress(&w, &in, 1);
  BitBufferReader r(bits, w.byteCount());
  netControllerRecord out{};
  decoder.decompress(&r, &out, 1, 0);
  return out;
}

void netAdvanceCoder(CCompress& coder, const netControllerRecord* frames, int n) {
  // The state after a frame depends only on the state before and the frame,
  // so the run may be coded in pieces.
  uint8_t scratch[4096];
  while (n > 0) {
    const int piece = std::min(n, kNetMaxBlockFrames);
    BitBufferWriter w(scratch, sizeof scratch);
    coder.compress(&w, frames, piece);
    frames += piece;
    n -= piece;
  }
}
