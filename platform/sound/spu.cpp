#include "platform/sound/spu.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/hostmem.h"
#include "platform/kernel.h"
#include "platform/log.h"

const int kAdpcmFilterCoef[kAdpcmFilters][2] = {{0, 0}, {60, 0}, {115, -52}, {98, -55}, {122, -60}};

void hostAdpcmDecodeBlock(const uint8_t* block, int16_t out[kAdpcmBlockSamples], int32_t* hist1,
                          int32_t* hist2) {
  HostAllocScope hostAllocScope;
  int shift = block[0] & 15;
  int filter = block[0] >> 4;
  if (shift > 12) shift = 9;
  if (filter >= kAdpcmFilters) filter = 0;
  for (int i = 0; i < kAdpcmBlockSamples; ++i)
    out[i] = static_cast<int16_t>(
        hostAdpcmStep((block[2 + i / 2] >> ((i & 1) * 4)) & 15, shift, filter, hist1, hist2));
}

namespace {

enum class Phase { Off, Attack, Decay, Sustain, Release };

struct Voice {
  uint16_t volL = 0, volR = 0, pitch = 0, env1 = 0, env2 = 0;
  uint32_t start = 0, loop = 0, next = 0;
  bool loopWritten = false;  // the loop address was set by software since the key-on
  // Decoder.
  int32_t hist1 = 0, hist2 = 0;
  int16_t buf[kAdpcmBlockSamples] = {};
  int bufPos = kAdpcmBlockSamples;
  bool blockLoaded = false;
  uint32_t blockAddr = 0;
  uint8_t blockFlags = 0;
  int32_t s0 = 0, s1 = 0;
  uint32_t frac = 0;
  // Envelope.
  Phase phase = Phase::Off;
  int32_t level = 0;
  int32_t wait = 0;
};

struct Effect {
  bool enabled = false;
  int mode = 0;
  int delay = 0, feedback = 0;
  uint32_t end = kHostSpuMemoryBytes - 1;
  uint32_t pos = 0, apPos = 0;
  int32_t inL = 0, inR = 0;
  int32_t prevL = 0, prevR = 0, curL = 0, curR = 0;
};

struct Core {
  Voice voices[kHostSpuVoices];
  uint16_t mix = 0;
  uint16_t masterL = 0, masterR = 0, effL = 0, effR = 0, extL = 0, extR = 0, dataL = 0, dataR = 0;
  uint32_t pmon = 0, noise = 0, endFlags = kHostSpuVoiceMask;
  uint32_t dryLMask = 0, effLMask = 0, dryRMask = 0, effRMask = 0;
  Effect fx;
};

struct Spu {
  std::vector<uint8_t> mem = std::vector<uint8_t>(kHostSpuMemoryBytes);
  Core cores[kHostSpuCores];
  uint64_t rendered = 0;   // frames rendered since the reset
  uint64_t frameBase = 0;  // clock frame at the reset
  uint64_t parity = 0;     // frames rendered overall (the effect runs at half rate)
  HostSpuOutput output;
  std::function<void()> hook;
  bool rendering = false;
  // Scratch of one chunk.
  std::vector<int32_t> acc[kHostSpuCores][4];
  std::vector<int16_t> out;
};

Spu& S() {
  static Spu* s = new Spu;
  return *s;
}

uint64_t clockFrame() {
  return static_cast<uint64_t>(hostClockNanos()) * kHostSpuRate / 1'000'000'000ull;
}

int32_t clamp16(int32_t v) { return std::clamp(v, -32768, 32767); }

// 15-bit signed volume, 0x4000 unity.
int32_t vol15(uint16_t v) { return static_cast<int32_t>(static_cast<int16_t>(v << 1)) >> 1; }
// 16-bit signed volume, 0x8000 unity.
int32_t vol16(uint16_t v) { return static_cast<int16_t>(v); }

// ---- envelope -------------------------------------------------------------------------------

// The envelope moves once every few frames: until the wait runs out nothing
// else is worked out.
inline void envRate(Voice& v, bool exponential, bool decreasing, int shift, int step) {
  if (--v.wait > 0) return;
  int cycles = 1 << std::max(0, shift - 11);
  int32_t delta = step << std::max(0, 11 - shift);
  if (exponential && !decreasing && v.level > 0x6000) cycles *= 4;
  if (exponential && decreasing) delta = static_cast<int32_t>((static_cast<int64_t>(delta) * v.level) >> 15);
  v.wait = cycles;
  v.level = std::clamp(v.level + delta, 0, 0x7FFF);
}

void envStep(Voice& v) {
  switch (v.phase) {
    case Phase::Off:
      return;
    case Phase::Attack:
      envRate(v, (v.env1 >> 15) & 1, false, (v.env1 >> 10) & 31, 7 - ((v.env1 >> 8) & 3));
      if (v.level >= 0x7FFF) {
        v.phase = Phase::Decay;
        v.wait = 0;
      }
      return;
    case Phase::Decay: {
      int32_t target = ((v.env1 & 15) + 1) * 0x800;
      if (v.level <= target) {
        v.phase = Phase::Sustain;
        v.wait = 0;
        return;
      }
      envRate(v, true, true, (v.env1 >> 4) & 15, -8);
      if (v.level <= target) {
        v.phase = Phase::Sustain;
        v.wait = 0;
      }
      return;
    }
    case Phase::Sustain: {
      bool dec = (v.env2 >> 14) & 1;
      int s = (v.env2 >> 6) & 3;
      envRate(v, (v.env2 >> 15) & 1, dec, (v.env2 >> 8) & 31, dec ? -8 + s : 7 - s);
      return;
    }
    case Phase::Release:
      envRate(v, (v.env2 >> 5) & 1, true, v.env2 & 31, -8);
      if (v.level <= 0) {
        v.level = 0;
        v.phase = Phase::Off;
      }
      return;
  }
}

// ---- voices ------------------------------------------------------------------------------------

// The voice's next block decoded, its samples gone; false when the voice
// ended at an end block without repeat. Apart from nextSample, once in 28
// samples, so that the loop around that keeps its values in registers.
__attribute__((noinline)) bool loadBlock(Spu& s, Core& c, int index) {
  Voice& v = c.voices[index];
  if (v.blockLoaded) {
    if (v.blockFlags & kAdpcmFlagEnd) {
      c.endFlags |= 1u << index;
      v.next = v.loop;
      if (!(v.blockFlags & kAdpcmFlagRepeat)) {
        v.phase = Phase::Off;
        v.level = 0;
        v.blockLoaded = false;
        return false;
      }
    } else {
      v.next = (v.blockAddr + kAdpcmBlockBytes) % kHostSpuMemoryBytes;
    }
  }
  const uint8_t* b = &s.mem[v.next];
  v.blockAddr = v.next;
  v.blockFlags = b[1];
  if ((v.blockFlags & kAdpcmFlagLoopStart) && !v.loopWritten) v.loop = v.blockAddr;
  hostAdpcmDecodeBlock(b, v.buf, &v.hist1, &v.hist2);
  v.blockLoaded = true;
  v.bufPos = 0;
  v.next = (v.blockAddr + kAdpcmBlockBytes) % kHostSpuMemoryBytes;
  return true;
}

// The next decoded sample of the voice; ends the voice at an end block without
// repeat.
int32_t nextSample(Spu& s, Core& c, int index) {
  Voice& v = c.voices[index];
  if (v.bufPos >= kAdpcmBlockSamples && !loadBlock(s, c, index)) return 0;
  return v.buf[v.bufPos++];
}

void keyOn(Core& c, int index) {
  Voice& v = c.voices[index];
  v.next = v.start;
  v.loopWritten = false;
  v.hist1 = v.hist2 = 0;
  v.bufPos = kAdpcmBlockSamples;
  v.blockLoaded = false;
  v.s0 = v.s1 = 0;
  v.frac = 0;
  v.phase = Phase::Attack;
  v.level = 0;
  v.wait = 0;
  c.endFlags &= ~(1u << index);
}

void keyOff(Voice& v) {
  if (v.phase == Phase::Off) return;
  v.phase = Phase::Release;
  v.wait = 0;
}

// A voice's routing into its core's four sums and its volumes, which stay as
// they are over a chunk.
struct VoiceMix {
  bool toDryL, toEffL, toDryR, toEffR;
  int32_t vl, vr;
  VoiceMix(const Core& c, const Voice& v, int index)
      : toDryL(c.dryLMask & (1u << index)),
        toEffL(c.effLMask & (1u << index)),
        toDryR(c.dryRMask & (1u << index)),
        toEffR(c.effRMask & (1u << index)),
        vl(vol15(v.volL)),
        vr(vol15(v.volR)) {}
  // One frame's sample at the envelope's level, into the sums it goes to.
  __attribute__((always_inline)) void add(int32_t* __restrict dryL, int32_t* __restrict effL,
                                          int32_t* __restrict dryR, int32_t* __restrict effR, int i, int32_t smp,
                                          int32_t level) const {
    smp = (smp * level) >> 15;
    const int32_t l = (smp * vl) >> 14, r = (smp * vr) >> 14;
    if (toDryL) dryL[i] += l;
    if (toEffL) effL[i] += l;
    if (toDryR) dryR[i] += r;
    if (toEffR) effR[i] += r;
  }
};

// Adds n frames of one voice into the core's four sums. They are apart from
// each other and from the voice, so that the voice's state stays in registers
// over the sums' stores. This is the form one frame at a time, which the
// tests hold the runs below to.
void renderVoiceEach(Spu& s, Core& c, int index, int32_t* __restrict dryL, int32_t* __restrict effL,
                     int32_t* __restrict dryR, int32_t* __restrict effR, int n) {
  Voice& v = c.voices[index];
  const VoiceMix mix(c, v, index);
  const uint32_t pitch = std::min<uint32_t>(v.pitch, kHostSpuPitchMax);
  // The interpolation's two samples and place, which the decoder does not
  // touch, kept out of memory over the decoder's calls.
  int32_t s0 = v.s0, s1 = v.s1;
  uint32_t frac = v.frac;
  for (int i = 0; i < n; ++i) {
    if (v.phase == Phase::Off) break;
    int32_t smp = s0 + (((s1 - s0) * static_cast<int32_t>(frac)) >> 12);
    // The envelope's registers stay as they are over a call. Once a step has
    // been taken whole here, a step whose wait has not run out only counts it
    // down: its phase's tests would see the level and registers that the
    // last step's tests saw, which kept the phase.
    if (i > 0 && v.wait > 1) {
      --v.wait;
    } else {
      envStep(v);
    }
    mix.add(dryL, effL, dryR, effR, i, smp, v.level);
    frac += pitch;
    while (frac >= static_cast<uint32_t>(kHostSpuPitchUnity)) {
      frac -= kHostSpuPitchUnity;
      s0 = s1;
      s1 = nextSample(s, c, index);
      if (v.phase == Phase::Off) break;
    }
  }
  v.s0 = s0;
  v.s1 = s1;
  v.frac = frac;
}

// The same frames in runs: a frame whose envelope step only counts down its
// wait is followed by as many more as the wait has left, at one level, and
// those run with the wait, the block's place and the phase in registers (the
// decoder, called at a block's end, sees them stored first). Each frame does
// the arithmetic of the form above in the same order.
void renderVoiceRuns(Spu& s, Core& c, int index, int32_t* __restrict dryL, int32_t* __restrict effL,
                     int32_t* __restrict dryR, int32_t* __restrict effR, int n) {
  Voice& v = c.voices[index];
  const VoiceMix mix(c, v, index);
  const uint32_t pitch = std::min<uint32_t>(v.pitch, kHostSpuPitchMax);
  int32_t s0 = v.s0, s1 = v.s1;
  uint32_t frac = v.frac;
  int i = 0;
  while (i < n && v.phase != Phase::Off) {
    // A frame with a whole envelope step, or the first of a run.
    int last = i + 1;
    if (i > 0 && v.wait > 1) {
      last = i + std::min(n - i, v.wait - 1);
      v.wait -= last - i;
    } else {
      envStep(v);
    }
    const int32_t level = v.level;
    // An envelope that ends the voice on this frame lets it take one more
    // sample at most, as the decoder ending it would.
    const bool envelopeEnded = v.phase == Phase::Off;
    int bufPos = v.bufPos;
    bool off = false;
    for (; i < last; ++i) {
      int32_t smp = s0 + (((s1 - s0) * static_cast<int32_t>(frac)) >> 12);
      mix.add(dryL, effL, dryR, effR, i, smp, level);
      frac += pitch;
      while (frac >= static_cast<uint32_t>(kHostSpuPitchUnity)) {
        frac -= kHostSpuPitchUnity;
        s0 = s1;
        if (bufPos >= kAdpcmBlockSamples) {
          v.bufPos = bufPos;
          if (!loadBlock(s, c, index)) {
            s1 = 0;
            off = true;
            break;
          }
          bufPos = v.bufPos;
        }
        s1 = v.buf[bufPos++];
        if (envelopeEnded) break;
      }
      if (off) {
        // The voice ended on this frame: the frames of the run after it
        // were never counted off its wait.
        v.wait += last - i - 1;
        ++i;
        break;
      }
    }
    if (!off) v.bufPos = bufPos;
  }
  v.s0 = s0;
  v.s1 = s1;
  v.frac = frac;
}

// Voices are rendered in runs unless a test asks for the form one frame at a time.
bool gVoiceRuns = true;

// ---- effect ------------------------------------------------------------------------------------

struct ModeShape {
  int taps[4];  // tap positions in 1/1024 of the main line
  int gain;     // feedback, Q15
};
// Our own shapes for the eight diffuse modes (1-6 and 9); 0 is off, 7 and 8
// are the echo and the delay.
const ModeShape kShapes[kHostSpuEffectModes] = {
    {{0, 0, 0, 0}, 0},              // off
    {{236, 420, 686, 911}, 14746},  // room
    {{297, 440, 625, 850}, 16384},  // studio A
    {{297, 440, 625, 850}, 18022},  // studio B
    {{297, 440, 625, 850}, 19661},  // studio C
    {{195, 379, 727, 993}, 22938},  // hall
    {{195, 379, 727, 993}, 25559},  // space
    {{0, 0, 0, 0}, 0},              // echo
    {{0, 0, 0, 0}, 0},              // delay
    {{512, 768, 896, 1023}, 26214},  // pipe
};

int16_t rd16(const uint8_t* p) { return static_cast<int16_t>(p[0] | (p[1] << 8)); }
void wr16(uint8_t* p, int32_t v) {
  v = clamp16(v);
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

// One step of the effect at half rate; the area holds frames of two 16-bit
// values (left, right).
void effectStep(Spu& s, Effect& e, int32_t xL, int32_t xR, int32_t* yL, int32_t* yR) {
  const uint32_t bytes = kHostSpuEffectAreaBytes[e.mode];
  if (e.mode == 0 || e.end + 1 < bytes) {
    *yL = *yR = 0;
    return;
  }
  uint8_t* area = &s.mem[e.end + 1 - bytes];
  const uint32_t frames = bytes / 4;
  auto L = [&](uint32_t i) { return area + i * 4; };
  auto R = [&](uint32_t i) { return area + i * 4 + 2; };
  if (e.mode == 7 || e.mode == 8) {
    uint32_t d = std::clamp<uint32_t>(frames * static_cast<uint32_t>(e.delay + 1) / 128, 1, frames - 1);
    uint32_t r = (e.pos + frames - d) % frames;
    int32_t dl = rd16(L(r)), dr = rd16(R(r));
    int32_t fb = e.feedback * 256;  // Q15
    if (e.mode == 7) {  // echo: the repeats cross from side to side
      wr16(L(e.pos), xL + ((dr * fb) >> 15));
      wr16(R(e.pos), xR + ((dl * fb) >> 15));
    } else {
      wr16(L(e.pos), xL + ((dl * fb) >> 15));
      wr16(R(e.pos), xR + ((dr * fb) >> 15));
    }
    *yL = dl;
    *yR = dr;
    e.pos = (e.pos + 1) % frames;
    return;
  }
  const ModeShape& m = kShapes[e.mode];
  const uint32_t mainF = frames * 3 / 4, apF = frames - mainF;
  int32_t tl = 0, tr = 0;
  for (int k = 0; k < 4; ++k) {
    uint32_t d = std::max<uint32_t>(1, (mainF - 1) * static_cast<uint32_t>(m.taps[k]) / 1024);
    uint32_t r = (e.pos + mainF - d) % mainF;
    bool cross = k & 1;  // alternate taps cross over for width
    tl += rd16(cross ? R(r) : L(r));
    tr += rd16(cross ? L(r) : R(r));
  }
  tl /= 4;
  tr /= 4;
  wr16(L(e.pos), xL + ((tl * m.gain) >> 15));
  wr16(R(e.pos), xR + ((tr * m.gain) >> 15));
  e.pos = (e.pos + 1) % mainF;
  // A diffusing all-pass over the rest of the area.
  uint32_t a = mainF + e.apPos;
  int32_t vl = rd16(L(a)), vr = rd16(R(a));
  int32_t ul = clamp16(tl + (vl >> 1)), ur = clamp16(tr + (vr >> 1));
  wr16(L(a), ul);
  wr16(R(a), ur);
  *yL = vl - (ul >> 1);
  *yR = vr - (ur >> 1);
  e.apPos = (e.apPos + 1) % apF;
}

// ---- rendering ---------------------------------------------------------------------------------

void renderChunk(Spu& s, int n) {
  for (int c = 0; c < kHostSpuCores; ++c)
    for (auto& a : s.acc[c]) {
      a.assign(n, 0);
    }
  for (int c = 0; c < kHostSpuCores; ++c) {
    Core& core = s.cores[c];
    for (int v = 0; v < kHostSpuVoices; ++v)
      if (core.voices[v].phase != Phase::Off)
        (gVoiceRuns ? renderVoiceRuns : renderVoiceEach)(s, core, v, s.acc[c][0].data(), s.acc[c][1].data(),
                                                         s.acc[c][2].data(), s.acc[c][3].data(), n);
  }
  s.out.resize(static_cast<size_t>(n) * 2);
  for (int i = 0; i < n; ++i) {
    int32_t extL = 0, extR = 0;  // core 0 has nothing on its external input
    const bool half = (s.parity & 1) != 0;
    ++s.parity;
    for (int c = 0; c < kHostSpuCores; ++c) {
      Core& core = s.cores[c];
      const uint16_t mx = core.mix;
      int32_t dryL = 0, dryR = 0, inL = 0, inR = 0;
      if (mx & kHostSpuMixVoicesDryL) dryL += s.acc[c][0][i];
      if (mx & kHostSpuMixVoicesDryR) dryR += s.acc[c][2][i];
      if (mx & kHostSpuMixVoicesEffL) inL += s.acc[c][1][i];
      if (mx & kHostSpuMixVoicesEffR) inR += s.acc[c][3][i];
      int32_t xl = (extL * vol16(core.extL)) >> 15, xr = (extR * vol16(core.extR)) >> 15;
      if (mx & kHostSpuMixExtDryL) dryL += xl;
      if (mx & kHostSpuMixExtDryR) dryR += xr;
      if (mx & kHostSpuMixExtEffL) inL += xl;
      if (mx & kHostSpuMixExtEffR) inR += xr;
      Effect& e = core.fx;
      int32_t wetL = 0, wetR = 0;
      if (e.enabled) {
        if (!half) {
          e.inL = inL;
          e.inR = inR;
          wetL = (e.prevL + e.curL) / 2;
          wetR = (e.prevR + e.curR) / 2;
        } else {
          int32_t yl, yr;
          effectStep(s, e, clamp16((e.inL + inL) / 2), clamp16((e.inR + inR) / 2), &yl, &yr);
          e.prevL = e.curL;
          e.prevR = e.curR;
          e.curL = yl;
          e.curR = yr;
          wetL = e.prevL;
          wetR = e.prevR;
        }
        dryL += (wetL * vol16(core.effL)) >> 15;
        dryR += (wetR * vol16(core.effR)) >> 15;
      }
      extL = clamp16((clamp16(dryL) * vol15(core.masterL)) >> 14);
      extR = clamp16((clamp16(dryR) * vol15(core.masterR)) >> 14);
    }
    s.out[2 * i] = static_cast<int16_t>(extL);
    s.out[2 * i + 1] = static_cast<int16_t>(extR);
  }
  s.rendered += n;
  if (s.output) s.output(s.out.data(), n);
}

void renderFrames(Spu& s, uint64_t count) {
  if (s.rendering) return;  // the service hook's own register calls
  s.rendering = true;
  while (count > 0) {
    if (s.rendered % kHostSpuTickFrames == 0 && s.hook) s.hook();
    uint64_t toTick = kHostSpuTickFrames - s.rendered % kHostSpuTickFrames;
    int n = static_cast<int>(std::min(count, toTick));
    renderChunk(s, n);
    count -= n;
  }
  s.rendering = false;
}

void catchUp(Spu& s) {
  if (s.rendering) return;
  uint64_t now = clockFrame();
  if (now < s.frameBase) s.frameBase = now;  // the clock was started again
  uint64_t target = now - s.frameBase;
  if (target > s.rendered) renderFrames(s, target - s.rendered);
}

Core& core(Spu& s, int c) {
  if (c < 0 || c >= kHostSpuCores) hostFatal("host sound processor: no core %d\n", c);
  return s.cores[c];
}

Voice& voice(Spu& s, int c, int v) {
  if (v < 0 || v >= kHostSpuVoices) hostFatal("host sound processor: no voice %d\n", v);
  return core(s, c).voices[v];
}

}  // namespace

void hostSpuReset(bool clearMemory) {
  HostAllocScope hostAllocScope;
  Spu& s = S();
  catchUp(s);
  if (clearMemory) std::fill(s.mem.begin(), s.mem.end(), 0);
  for (Core& c : s.cores) c = Core();
  s.frameBase = clockFrame();
  s.rendered = 0;
}

void hostSpuSetVoiceParam(int c, int v, HostSpuVoiceParam reg, uint16_t value) {
  HostAllocScope hostAllocScope;
  Spu& s = S();
  catchUp(s);
  Voice& vo = voice(s, c, v);
  switch (reg) {
    case HostSpuVoiceParam::VolumeLeft: vo.volL = value; break;
    case HostSpuVoiceParam::VolumeRight: vo.volR = value; break;
    case HostSpuVoiceParam::Pitch: vo.pitch = value; break;
    case HostSpuVoiceParam::Envelope1: vo.env1 = value; break;
    case HostSpuVoiceParam::Envelope2: vo.env2 = value; break;
    case HostSpuVoiceParam::EnvelopeLevel: break;
  }
}

uint16_t hostSpuVoiceParam(int c, int v, HostSpuVoiceParam reg) {
  HostAllocScope hostAllocScope;
  Spu& s = S();
  catchUp(s);
  const Voice& vo = voice(s, c, v);
  switch (reg) {
    case HostSpuVoiceParam::VolumeLeft: return vo.volL;
    case HostSpuVoiceParam::VolumeRight: return vo.volR;
    case HostSpuVoiceParam::Pitch: return vo.pitch;
    case HostSpuVoiceParam::Envelope1: return vo.env1;
    case HostSpuVoiceParam::Envelope2: return vo.env2;
    case HostSpuVoiceParam::EnvelopeLevel: return static_cast<uint16_t>(vo.level);
  }
  return 0;
}

void hostSpuSetCoreParam(int c, HostSpuCoreParam reg, uint16_t value) {
  HostAllocScope hostAllocScope;
  Spu& s = S();
  catchUp(s);
  Core& co = core(s, c);
  switch (reg) {
    case HostSpuCoreParam::Mix: co.mix = value & 0x0FFF; break;
    case HostSpuCoreParam::MasterLeft: co.masterL = value; break;
    case HostSpuCoreParam::MasterRight: co.masterR = value; break;
    case HostSpuCoreParam::EffectReturnLeft: co.effL = value; break;
    case HostSpuCoreParam::EffectReturnRight: co.effR = value; break;
    case HostSpuCoreParam::ExternalInLeft: co.extL = value; break;
    case HostSpuCoreParam::ExternalInRight: co.extR = value; break;
    case HostSpuCoreParam::DataInLeft: co.dataL = value; break;
    case HostSpuCoreParam::DataInRight: co.dataR = value; break;
  }
}

uint16_t hostSpuCoreParam(int c, HostSpuCoreParam reg) {
  HostAllocScope hostAllocScope;
  Spu& s = S();
  catchUp(s);
  const Core& co = core(s, c);
  switch (reg) {
    case HostSpuCoreParam::Mix: return co.mix;
    case HostSpuCoreParam::MasterLeft: return co.masterL;
    case HostSpuCoreParam::MasterRight: return co.masterR;
    case HostSpuCoreParam::EffectReturnLeft: return co.effL;
    case HostSpuCoreParam::EffectReturnRight: return co.effR;
    case HostSpuCoreParam::ExternalInLeft: return co.extL;
    case HostSpuCoreParam::ExternalInRight: return co.extR;
    case HostSpuCoreParam::DataInLeft: return co.dataL;
    case HostSpuCoreParam::DataInRight: return co.dataR;
  }
  return 0;
}

void hostSpuSetSwitch(int c, HostSpuSwitch reg, uint32_t mask) {
  HostAllocScope hostAllocScope;
  Spu& s = S();
  catchUp(s);
  Core& co = core(s, c);
  mask &= kHostSpuVoiceMask;
  switch (reg) {
    case HostSpuSwitch::PitchModulation: co.pmon = mask; break;
    case HostSpuSwitch::Noise: co.noise = mask; break;
    case HostSpuSwitch::KeyOn:
      for (int v = 0; v < kHostSpuVoices; ++v)
        if (mask & (1u << v)) keyOn(co, v);
      break;
    case HostSpuSwitch::KeyOff:
      for (int v = 0; v < kHostSpuVoices; ++v)
        if (mask & (1u << v)) keyOff(co.voices[v]);
      break;
    case HostSpuSwitch::EndFlags: co.endFlags = mask; break;
    case HostSpuSwitch::DryLeft: co.dryLMask = mask; break;
    case HostSpuSwitch::EffectLeft: co.effLMask = mask; break;
    case HostSpuSwitch::DryRight: co.dryRMask = mask; break;
    case HostSpuSwitch::EffectRight: co.effRMask = mask; break;
  }
}

uint32_t hostSpuSwitch(int c, HostSpuSwitch reg) {
  HostAllocScope hostAllocScope;
  Spu& s = S();
  catchUp(s);
  const Core& co = core(s, c);
  switch (reg) {
    case HostSpuSwitch::PitchModulation: return co.pmon;
    case HostSpuSwitch::Noise: return co.noise;
    case HostSpuSwitch::KeyOn:
    case HostSpuSwitch::KeyOff: return 0;
    case HostSpuSwitch::EndFlags: return co.endFlags;
    case HostSpuSwitch::DryLeft: return co.dryLMask;
    case HostSpuSwitch::EffectLeft: return co.effLMask;
    case HostSpuSwitch::DryRight: return co.dryRMask;
    case HostSpuSwitch::EffectRight: return co.effRMask;
  }
  return 0;
}

void hostSpuSetVoiceAddress(int c, int v, HostSpuVoiceAddress reg, uint32_t address) {
  HostAllocScope hostAllocScope;
  Spu& s = S();
  catchUp(s);
  Voice& vo = voice(s, c, v);
  address = (address % kHostSpuMemoryBytes) & ~(kAdpcmBlockBytes - 1u);
  switch (reg) {
    case HostSpuVoiceAddress::Start: vo.start = address; break;
    case HostSpuVoiceAddress::Loop:
      vo.loop = address;
      vo.loopWritten = true;
      break;
    case HostSpuVoiceAddress::Next: break;
  }
}

uint32_t hostSpuVoiceAddress(int c, int v, HostSpuVoiceAddress reg) {
  HostAllocScope hostAllocScope;
  Spu& s = S();
  catchUp(s);
  const Voice& vo = voice(s, c, v);
  switch (reg) {
    case HostSpuVoiceAddress::Start: return vo.start;
    case HostSpuVoiceAddress::Loop: return vo.loop;
    case HostSpuVoiceAddress::Next: return vo.next;
  }
  return 0;
}

void hostSpuSetEffectEnd(int c, uint32_t lastByte) {
  HostAllocScope hostAllocScope;
  Spu& s = S();
  catchUp(s);
  Effect& e = core(s, c).fx;
  e.end = std::min(lastByte, kHostSpuMemoryBytes - 1);
  e.pos = e.apPos = 0;
}

uint32_t hostSpuEffectEnd(int c) {
  HostAllocScope hostAllocScope;
  return core(S(), c).fx.end;
}

void hostSpuSetEffect(int c, int mode, int delay, int feedback) {
  HostAllocScope hostAllocScope;
  Spu& s = S();
  catchUp(s);
  Effect& e = core(s, c).fx;
  mode = std::clamp(mode, 0, kHostSpuEffectModes - 1);
  if (mode != e.mode) e.pos = e.apPos = 0;
  e.mode = mode;
  e.delay = std::clamp(delay, 0, 127);
  e.feedback = std::clamp(feedback, 0, 127);
}

int hostSpuEffectMode(int c) {
  HostAllocScope hostAllocScope;
  return core(S(), c).fx.mode;
}

void hostSpuEffectDelayFeedback(int c, int* delay, int* feedback) {
  HostAllocScope hostAllocScope;
  const Effect& e = core(S(), c).fx;
  *delay = e.delay;
  *feedback = e.feedback;
}

void hostSpuSetEffectEnable(int c, bool on) {
  HostAllocScope hostAllocScope;
  Spu& s = S();
  catchUp(s);
  Effect& e = core(s, c).fx;
  if (on && !e.enabled) {
    e.pos = e.apPos = 0;
    e.prevL = e.prevR = e.curL = e.curR = 0;
  }
  e.enabled = on;
}

bool hostSpuEffectEnabled(int c) {
  HostAllocScope hostAllocScope;
  return core(S(), c).fx.enabled;
}

void hostSpuClearEffectArea(int c, int mode) {
  HostAllocScope hostAllocScope;
  Spu& s = S();
  catchUp(s);
  const Effect& e = core(s, c).fx;
  mode = std::clamp(mode, 0, kHostSpuEffectModes - 1);
  uint32_t bytes = std::min(kHostSpuEffectAreaBytes[mode], e.end + 1);
  std::fill(s.mem.begin() + (e.end + 1 - bytes), s.mem.begin() + e.end + 1, 0);
}

bool hostSpuWrite(uint32_t address, const void* data, size_t size) {
  HostAllocScope hostAllocScope;
  Spu& s = S();
  if (address > kHostSpuMemoryBytes || size > kHostSpuMemoryBytes - address) return false;
  catchUp(s);
  if (size) std::memcpy(&s.mem[address], data, size);
  return true;
}

bool hostSpuRead(uint32_t address, void* data, size_t size) {
  HostAllocScope hostAllocScope;
  Spu& s = S();
  if (address > kHostSpuMemoryBytes || size > kHostSpuMemoryBytes - address) return false;
  catchUp(s);
  if (size) std::memcpy(data, &s.mem[address], size);
  return true;
}

uint8_t* hostSpuMemory() {
  HostAllocScope hostAllocScope;
  return S().mem.data();
}

void hostSpuRenderToNow() {
  HostAllocScope hostAllocScope;
  catchUp(S());
}

void hostSpuRenderFrames(int count) {
  HostAllocScope hostAllocScope;
  Spu& s = S();
  if (count > 0) renderFrames(s, static_cast<uint64_t>(count));
  s.frameBase = clockFrame() - std::min(clockFrame(), s.rendered);
}

uint64_t hostSpuFramesRendered() {
  HostAllocScope hostAllocScope;
  return S().rendered;
}

bool hostSpuSetVoiceRuns(bool on) {
  HostAllocScope hostAllocScope;
  catchUp(S());
  return std::exchange(gVoiceRuns, on);
}

HostSpuOutput hostSpuSetOutput(HostSpuOutput out) {
  HostAllocScope hostAllocScope;
  Spu& s = S();
  catchUp(s);
  HostSpuOutput old = std::move(s.output);
  s.output = std::move(out);
  return old;
}

void hostSpuSetServiceHook(std::function<void()> hook) {
  HostAllocScope hostAllocScope;
  S().hook = std::move(hook);
}

// ---- WAV -------------------------------------------------------------------------------------

namespace {

void put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

void wavHeader(uint8_t h[44], uint64_t frames) {
  const uint32_t data = static_cast<uint32_t>(std::min<uint64_t>(frames * 4, 0xFFFFFFFFull - 36));
  std::memcpy(h, "RIFF", 4);
  put32(h + 4, 36 + data);
  std::memcpy(h + 8, "WAVEfmt ", 8);
  put32(h + 16, 16);
  put16(h + 20, 1);  // PCM
  put16(h + 22, 2);
  put32(h + 24, kHostSpuRate);
  put32(h + 28, kHostSpuRate * 4);
  put16(h + 32, 4);
  put16(h + 34, 16);
  std::memcpy(h + 36, "data", 4);
  put32(h + 40, data);
}

}  // namespace

HostWavFile::~HostWavFile() {
  HostAllocScope hostAllocScope;
  close();
}

bool HostWavFile::open(const char* path) {
  HostAllocScope hostAllocScope;
  close();
  file_ = std::fopen(path, "wb");
  if (!file_) return false;
  frames_ = 0;
  uint8_t h[44];
  wavHeader(h, 0);
  if (std::fwrite(h, 1, sizeof h, file_) != sizeof h) {
    std::fclose(file_);
    file_ = nullptr;
    return false;
  }
  return true;
}

void HostWavFile::write(const int16_t* frames, int count) {
  HostAllocScope hostAllocScope;
  if (!file_ || count <= 0) return;
  std::vector<uint8_t> bytes(static_cast<size_t>(count) * 4);
  for (int i = 0; i < count * 2; ++i) put16(&bytes[i * 2], static_cast<uint16_t>(frames[i]));
  std::fwrite(bytes.data(), 1, bytes.size(), file_);
  frames_ += count;
}

bool HostWavFile::close() {
  HostAllocScope hostAllocScope;
  if (!file_) return false;
  uint8_t h[44];
  wavHeader(h, frames_);
  bool ok = std::fseek(file_, 0, SEEK_SET) == 0 && std::fwrite(h, 1, sizeof h, file_) == sizeof h;
  ok = std::fclose(file_) == 0 && ok;
  file_ = nullptr;
  return ok;
}

namespace {

HostWavFile& wavOut() {
  static HostWavFile* w = new HostWavFile;
  return *w;
}

SDL_AudioDeviceID sdlDevice = 0;

}  // namespace

bool hostSpuStartWav(const char* path) {
  HostAllocScope hostAllocScope;
  hostSpuRenderToNow();
  if (!wavOut().open(path)) return false;
  hostSpuSetOutput([](const int16_t* f, int n) { wavOut().write(f, n); });
  return true;
}

void hostSpuStopWav() {
  HostAllocScope hostAllocScope;
  hostSpuRenderToNow();
  hostSpuSetOutput(nullptr);
  wavOut().close();
}

bool hostSpuStartSdlAudio() {
  HostAllocScope hostAllocScope;
  if (sdlDevice) return true;
  if (!SDL_WasInit(SDL_INIT_AUDIO) && SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
  SDL_AudioSpec want{};
  want.freq = kHostSpuRate;
  want.format = AUDIO_S16SYS;
  want.channels = 2;
  want.samples = 1024;
  sdlDevice = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
  if (!sdlDevice) return false;
  SDL_PauseAudioDevice(sdlDevice, 0);
  hostSpuSetOutput([](const int16_t* f, int n) {
    // Never let the queue run far ahead of the device (a stalled device).
    if (SDL_GetQueuedAudioSize(sdlDevice) < static_cast<Uint32>(kHostSpuRate * 4))
      SDL_QueueAudio(sdlDevice, f, static_cast<Uint32>(n) * 4);
  });
  return true;
}

void hostSpuStopSdlAudio() {
  HostAllocScope hostAllocScope;
  if (!sdlDevice) return;
  hostSpuSetOutput(nullptr);
  SDL_CloseAudioDevice(sdlDevice);
  sdlDevice = 0;
}
