/*
 * Turns 16-bit samples into ADPCM blocks and wraps them as sample files or stream audio. The
 * encoder tries each filter and shift on a block, decodes every attempt with the host's own
 * decoder step and keeps the closest. Its history then passes to the next block, so one encoder
 * must see one channel's blocks in playing order. The sample and stream functions cut the input
 * into blocks and differ in flags, headers and padding.
 */
#include "tools/writers/sound/adpcm.h"

#include <cmath>
#include <cstring>
#include <stdexcept>

#include "platform/sound/spu.h"

namespace toolwriters {

// samples may be null when count is 0, as it is then never read; the block encodes silence.
void AdpcmEncoder::encodeBlock(const int16_t* samples, int count, uint8_t flags, uint8_t out[16]) {
  int16_t in[kAdpcmBlockSamples] = {};
  for (int i = 0; i < count && i < kAdpcmBlockSamples; ++i) in[i] = samples[i];
  int64_t bestErr = -1;
  uint8_t best[16] = {};
  int32_t bestH1 = 0, bestH2 = 0;
  for (int filter = 0; filter < kAdpcmFilters; ++filter) {
    for (int shift = 0; shift <= 12; ++shift) {
      uint8_t blk[16] = {};
      blk[0] = static_cast<uint8_t>((filter << 4) | shift);
      // Every attempt starts from the history of the last block kept, in copies, so a rejected one
      // leaves no trace.
      int32_t h1 = hist1_, h2 = hist2_;
      int64_t err = 0;
      for (int i = 0; i < kAdpcmBlockSamples; ++i) {
        // The coefficients are in 64ths; adding 32 before the shift rounds to the nearest.
        int32_t pred = (h1 * kAdpcmFilterCoef[filter][0] + h2 * kAdpcmFilterCoef[filter][1] + 32) >> 6;
        // The step the nibble must make, in the nibble's own units, rounded.
        double want = static_cast<double>(in[i] - pred) * std::ldexp(1.0, shift) / 4096.0;
        // With shift 4 a nibble's unit is 4096 / 16 = 256, so a difference of 1000 gives 3.9 and
        // rounds to 4.
        int q = static_cast<int>(std::lround(want));
        q = q < -8 ? -8 : (q > 7 ? 7 : q);
        int nibble = q & 15;
        // The error is measured on the decoded value, and the history follows it too, so rounding
        // errors count in the predictions after it.
        int32_t v = hostAdpcmStep(nibble, shift, filter, &h1, &h2);
        int64_t d = v - in[i];
        err += d * d;
        // Even samples take the low nibble and odd ones the high: sample 5 goes to the high half
        // of byte 4.
        blk[2 + i / 2] |= static_cast<uint8_t>(nibble << ((i & 1) * 4));
        // An attempt cut short here also fails the test below, so its unfinished block is never
        // kept. On a tie the earlier one stays.
        if (bestErr >= 0 && err >= bestErr) break;
      }
      if (bestErr < 0 || err < bestErr) {
        bestErr = err;
        std::memcpy(best, blk, 16);
        bestH1 = h1;
        bestH2 = h2;
      }
    }
  }
  best[1] = flags;
  std::memcpy(out, best, 16);
  hist1_ = bestH1;
  hist2_ = bestH2;
}

std::vector<uint8_t> adpcmEncode(const std::vector<int16_t>& pcm, bool loop, size_t loopStart) {
  // Rounds up, so 29 samples take two blocks. Empty input still gets one, which carries the end
  // flag.
  size_t blocks = std::max<size_t>(1, (pcm.size() + kAdpcmBlockSamples - 1) / kAdpcmBlockSamples);
  if (loop && loopStart >= blocks * kAdpcmBlockSamples)
    throw std::invalid_argument("adpcm: loop start past the end of the sample");
  std::vector<uint8_t> out(blocks * kAdpcmBlockBytes);
  AdpcmEncoder enc;
  size_t loopBlock = loopStart / kAdpcmBlockSamples;
  for (size_t b = 0; b < blocks; ++b) {
    uint8_t flags = 0;
    if (loop && b == loopBlock) flags |= kAdpcmFlagLoopStart;
    if (b + 1 == blocks) flags |= loop ? (kAdpcmFlagEnd | kAdpcmFlagRepeat) : kAdpcmFlagEnd;
    size_t at = b * kAdpcmBlockSamples;
    int count = at < pcm.size() ? static_cast<int>(std::min<size_t>(kAdpcmBlockSamples, pcm.size() - at)) : 0;
    // The count is 0 only for empty input, where there is no element to point to.
    enc.encodeBlock(count ? &pcm[at] : nullptr, count, flags, &out[b * kAdpcmBlockBytes]);
  }
  return out;
}

std::vector<uint8_t> vagFile(const std::vector<int16_t>& pcm, int rate, const std::string& name,
                             bool loop, size_t loopStart) {
  std::vector<uint8_t> data = adpcmEncode(pcm, loop, loopStart);
  std::vector<uint8_t> out(48 + data.size(), 0);
  std::memcpy(out.data(), "VAGp", 4);
  auto be32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
  };
  be32(4, 0x20);
  be32(12, static_cast<uint32_t>(data.size()));
  be32(16, static_cast<uint32_t>(rate));
  // A name of 16 characters or more fills the field with no closing zero; a shorter one is
  // followed by the zeros already there.
  std::memcpy(out.data() + 32, name.data(), std::min<size_t>(name.size(), 16));
  std::memcpy(out.data() + 48, data.data(), data.size());
  return out;
}

std::vector<uint8_t> streamAudio(const std::vector<int16_t>& left, const std::vector<int16_t>* right,
                                 size_t padTo) {
  if (right && right->size() != left.size())
    throw std::invalid_argument("adpcm: left and right differ in length");
  size_t blocks = (left.size() + kAdpcmBlockSamples - 1) / kAdpcmBlockSamples;
  std::vector<uint8_t> out;
  // Each channel needs its own history, hence two encoders.
  AdpcmEncoder encL, encR;
  uint8_t blk[16];
  for (size_t b = 0; b < blocks; ++b) {
    size_t at = b * kAdpcmBlockSamples;
    int count = static_cast<int>(std::min<size_t>(kAdpcmBlockSamples, left.size() - at));
    encL.encodeBlock(&left[at], count, 0, blk);
    out.insert(out.end(), blk, blk + 16);
    if (right) {
      encR.encodeBlock(&(*right)[at], count, 0, blk);
      out.insert(out.end(), blk, blk + 16);
    }
  }
  // A padTo of 0 turns padding off and keeps the remainder below from dividing by zero.
  if (padTo > 0)
    while (out.size() % padTo) out.push_back(0);
  return out;
}

std::vector<int16_t> sineTone(double hz, int rate, size_t samples, int amplitude) {
  std::vector<int16_t> out(samples);
  for (size_t i = 0; i < samples; ++i)
    out[i] = static_cast<int16_t>(std::lround(amplitude * std::sin(2.0 * M_PI * hz * static_cast<double>(i) / rate)));
  return out;
}

}  // namespace toolwriters
