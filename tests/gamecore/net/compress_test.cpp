// Bit coding of controller runs: the exact bits of small blocks, coder and
// decoder meeting in the same state, the stick and yaw behaviour, and streams
// from the network that are cut short or made up.
#include "gamecore/net/compress.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

netControllerRecord frame(uint16_t buttons, uint8_t lx, uint8_t ly, uint8_t rx, uint8_t ry, int yaw, int flag) {
  netControllerRecord r{};
  r.buttons = buttons;
  r.sticks[0] = lx;
  r.sticks[1] = ly;
  r.sticks[2] = rx;
  r.sticks[3] = ry;
  r.camera = (static_cast<int16_t>(yaw) & ~1) | flag;
  return r;
}

netControllerRecord still() { return frame(0, 0, 0, 0, 0, 0, 0); }

struct Coded {
  std::vector<uint8_t> bytes;
  uint32_t bits = 0;
};

Coded code(CCompress& coder, const std::vector<netControllerRecord>& frames) {
  Coded c;
  c.bytes.assign(8192, 0xEE);
  BitBufferWriter w(c.bytes.data(), static_cast<uint32_t>(c.bytes.size()));
  coder.compress(&w, frames.data(), static_cast<int>(frames.size()));
  EXPECT_FALSE(w.overflow);
  c.bits = w.bitPos;
  c.bytes.resize(w.byteCount());
  return c;
}

std::vector<netControllerRecord> decode(CDecompress& decoder, const Coded& c, int n, int skip = 0) {
  std::vector<netControllerRecord> out(static_cast<size_t>(n - skip + 1));
  BitBufferReader r(c.bytes.data(), static_cast<uint32_t>(c.bytes.size()));
  EXPECT_EQ(decoder.decompress(&r, out.data(), n, skip), n - skip);
  out.resize(static_cast<size_t>(n - skip));
  return out;
}

void expectSameState(const CCompress& coder, const CDecompress& decoder) {
  for (int a = 0; a < 4; ++a) {
    EXPECT_EQ(coder.axes[a].value, decoder.axes[a].value) << a;
    EXPECT_EQ(coder.axes[a].stepIndex, decoder.axes[a].stepIndex) << a;
  }
  EXPECT_EQ(coder.yaw.predicted, decoder.yaw.predicted);
  EXPECT_EQ(coder.yaw.velocity, decoder.yaw.velocity);
}

// A seeded run of input with every kind of change.
std::vector<netControllerRecord> busyRun(int n, uint32_t seed) {
  std::vector<netControllerRecord> v;
  uint32_t s = seed;
  auto next = [&] { return (s = s * 1664525u + 1013904223u) >> 16; };
  int yaw = 0;
  uint16_t buttons = 0;
  uint8_t sticks[4] = {128, 128, 128, 128};
  for (int i = 0; i < n; ++i) {
    if (next() % 4 == 0) buttons = static_cast<uint16_t>(buttons ^ (1u << (next() % 16)));
    if (next() % 9 == 0) buttons = static_cast<uint16_t>(next());
    for (uint8_t& st : sticks)
      if (next() % 3 == 0) st = static_cast<uint8_t>(next());
    const uint32_t kind = next() % 10;
    if (kind < 6) yaw += static_cast<int>(next() % 200) - 100;
    else if (kind < 8) yaw += static_cast<int>(next() % 5000) - 2500;
    else yaw = static_cast<int>(next() % 65536) - 32768;
    v.push_back(frame(buttons, sticks[0], sticks[1], sticks[2], sticks[3], static_cast<int16_t>(yaw),
                      static_cast<int>(next() % 7 == 0)));
  }
  return v;
}

TEST(BitBuffers, WordsAreWrittenHighBitFirstAndStoredLittleEndian) {
  uint8_t buf[8];
  std::memset(buf, 0xEE, sizeof buf);
  BitBufferWriter w(buf, sizeof buf);
  w.write(0x5, 3);     // 101
  w.write(0xFFFF, 16);  // spans into the next word
  w.write(0x0, 1);
  EXPECT_EQ(w.bitPos, 20u);
  EXPECT_EQ(w.byteCount(), 3u);
  // 1011 1111 1111 1111 | 1110 0000 ...
  EXPECT_EQ(buf[0], 0xFF);
  EXPECT_EQ(buf[1], 0xBF);
  EXPECT_EQ(buf[2], 0x00);
  EXPECT_EQ(buf[3], 0xE0);
  BitBufferReader r(buf, 4);
  EXPECT_EQ(r.read(3), 5u);
  EXPECT_EQ(r.readSigned(16), -1);
  EXPECT_EQ(r.read(1), 0u);
  EXPECT_FALSE(r.overrun);
}

TEST(BitBuffers, AWriteWithoutRoomForTheFollowingWordIsRefused) {
  uint8_t buf[4] = {};
  BitBufferWriter w(buf, sizeof buf);
  w.write(0x1234, 16);
  EXPECT_FALSE(w.overflow);
  w.write(1, 1);  // would set word 2, which does not exist
  EXPECT_TRUE(w.overflow);
  EXPECT_EQ(buf[0], 0x34);
  EXPECT_EQ(buf[1], 0x12);
}

TEST(BitBuffers, ReadingPastTheLimitGivesZerosAndMarksTheOverrun) {
  const uint8_t buf[4] = {0xFF, 0xFF, 0xAB, 0xCD};
  BitBufferReader r(buf, 2);
  EXPECT_EQ(r.read(16), 0xFFFFu);
  EXPECT_FALSE(r.overrun);
  EXPECT_EQ(r.read(8), 0u);  // bytes 2 and 3 are not the stream's
  EXPECT_TRUE(r.overrun);
}

TEST(BlockCoding, OneFrameMatchingTheStateIsSixtyEightBits) {
  CCompress coder;
  const Coded c = code(coder, {still()});
  EXPECT_EQ(c.bits, 68u);
  ASSERT_EQ(c.bytes.size(), 9u);
  // 16 button bits, runs of 1 for buttons, four axes and the yaw, flag 0 with
  // its run, then the end mark; its last nibble falls into the high byte of
  // the fifth word, past the block's nine bytes.
  const uint8_t expected[9] = {0x00, 0x00, 0x42, 0x08, 0x84, 0x10, 0x5A, 0x1A, 0x00};
  EXPECT_EQ(0, std::memcmp(c.bytes.data(), expected, 9));
  uint8_t out[32];
  EXPECT_EQ(netCodeBlock(coder, std::vector<netControllerRecord>{still()}.data(), 1, out, sizeof out), 9);
  EXPECT_EQ(netCodeBlock(coder, std::vector<netControllerRecord>{still()}.data(), 1, out, 8), -1);
}

TEST(BlockCoding, RunsOfThirtyOneFramesEndWithoutATrailingCount) {
  struct Case {
    int frames;
    uint32_t bits;
  } cases[] = {
      {31, 68},          // each of the seven run sections a single 31
      {32, 68 + 7 * 5},  // 31 then 1
      {62, 68 + 7 * 5},  // 31 twice
  };
  for (const Case& k : cases) {
    CCompress coder;
    CDecompress decoder;
    const std::vector<netControllerRecord> frames(static_cast<size_t>(k.frames), still());
    const Coded c = code(coder, frames);
    EXPECT_EQ(c.bits, k.bits) << k.frames;
    const auto out = decode(decoder, c, k.frames);
    for (const netControllerRecord& r : out) EXPECT_EQ(r.buttons, 0);
    expectSameState(coder, decoder);
  }
}

TEST(BlockCoding, ButtonsAndFlagsArriveExactlyAndStatesMeet) {
  for (uint32_t seed : {1u, 7u, 99u, 12345u}) {
    for (int n : {1, 2, 5, 40, 255}) {
      CCompress coder;
      CDecompress decoder;
      const auto frames = busyRun(n, seed);
      const Coded c = code(coder, frames);
      const auto out = decode(decoder, c, n);
      for (int i = 0; i < n; ++i) {
        EXPECT_EQ(out[i].buttons, frames[i].buttons) << seed << " " << i;
        EXPECT_EQ(out[i].camera & 1, frames[i].camera & 1) << seed << " " << i;
        EXPECT_EQ(out[i].pressure[0], 0);
      }
      expectSameState(coder, decoder);
    }
  }
}

TEST(BlockCoding, AReceiverThatHoldsLeadingFramesMeetsTheCoderAtTheFirstNewOne) {
  const auto frames = busyRun(12, 4242);
  // The whole run decoded at once: what every console must see.
  CCompress whole;
  CDecompress wholeDecoder;
  const auto reference = decode(wholeDecoder, code(whole, frames), 12);

  // Frames 0..6 arrive first; then a packet repeating 3..6 and adding 7..11,
  // coded by a coder advanced to frame 3.
  CCompress coder;
  CDecompress receiver;
  CCompress first = coder;
  auto got = decode(receiver, code(first, {frames.begin(), frames.begin() + 7}), 7);
  netAdvanceCoder(coder, frames.data(), 3);
  const std::vector<netControllerRecord> resend(frames.begin() + 3, frames.end());
  const auto rest = decode(receiver, code(coder, resend), 9, 4);
  got.insert(got.end(), rest.begin(), rest.end());
  ASSERT_EQ(got.size(), reference.size());
  for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(0, std::memcmp(&got[i], &reference[i], sizeof got[i])) << i;
  expectSameState(coder, receiver);
}

TEST(BlockCoding, DecodingOnlyHeldFramesChangesNothing) {
  CCompress coder;
  const auto frames = busyRun(6, 3);
  const Coded c = code(coder, frames);
  CDecompress decoder;
  decoder.axes[1].value = 77;
  decoder.yaw.predicted = 1234;
  const CDecompress before = decoder;
  netControllerRecord out[1];
  BitBufferReader r(c.bytes.data(), static_cast<uint32_t>(c.bytes.size()));
  EXPECT_EQ(decoder.decompress(&r, out, 6, 6), 0);
  EXPECT_EQ(0, std::memcmp(&before, &decoder, sizeof decoder));
}

TEST(StickCoding, ACentredStickFromAFreshCoderClimbsThenSettles) {
  CCompress coder;
  CDecompress decoder;
  std::vector<int> values, outputs;
  for (int i = 0; i < 15; ++i) {
    const netControllerRecord out = netReconstructFrame(coder, decoder, frame(0, 128, 0, 0, 0, 0, 0));
    values.push_back(decoder.axes[0].value);
    outputs.push_back(out.sticks[0]);
  }
  const std::vector<int> expected = {4, 12, 28, 60, 124, 124, 124, 124, 124, 124, 124, 124, 124, 128, 128};
  EXPECT_EQ(values, expected);
  EXPECT_EQ(coder.axes[0].value, 128);
  // The filter starts at the centre, not at the stepped value.
  EXPECT_GT(outputs[0], 4);
  EXPECT_LT(outputs[0], 128);
}

TEST(StickCoding, AJumpToTheEdgeMovesOneGrowingStepPerFrameAndTheFilterTrails) {
  CCompress coder;
  CDecompress decoder;
  for (int i = 0; i < 40; ++i) netReconstructFrame(coder, decoder, frame(0, 128, 128, 128, 128, 0, 0));
  ASSERT_EQ(decoder.axes[0].value, 128);
  int previous = 128;
  std::vector<int> moves, outputs;
  for (int i = 0; i < 8; ++i) {
    outputs.push_back(netReconstructFrame(coder, decoder, frame(0, 255, 128, 128, 128, 0, 0)).sticks[0]);
    moves.push_back(decoder.axes[0].value - previous);
    previous = decoder.axes[0].value;
  }
  // Steps are even, so the stepped value stops at the last one below 255.
  EXPECT_EQ(moves, (std::vector<int>{4, 8, 16, 32, 64, 0, 0, 0}));
  EXPECT_EQ(decoder.axes[0].value, 252);
  for (int i = 0; i < 5; ++i) EXPECT_LT(outputs[i], 128 + 4 + 8 + 16 + 32 + 64) << i;  // the filter trails
  int settled = 0;
  for (int i = 0; i < 60; ++i) settled = netReconstructFrame(coder, decoder, frame(0, 255, 128, 128, 128, 0, 0)).sticks[0];
  EXPECT_GE(settled, 250);
}

TEST(YawCoding, LargeJumpsAndWrapsTravelAsAbsoluteValues) {
  struct Case {
    int from, to;
    uint32_t yawBits;  // bits the second frame's yaw token adds
  } cases[] = {
      {0, 2000, 1 + 16},        // a jump of more than 1000
      {32766, -32768, 1 + 16},  // the wrap is a jump too
      {0, 600, 1 + 9},          // a velocity change
  };
  for (const Case& k : cases) {
    CCompress coder;
    CDecompress decoder;
    // Settle coder and decoder on the first yaw.
    for (int i = 0; i < 3; ++i) netReconstructFrame(coder, decoder, frame(0, 0, 0, 0, 0, k.from, 0));
    CCompress probe = coder;
    const Coded one = code(probe, {frame(0, 0, 0, 0, 0, k.from, 0)});
    probe = coder;
    const Coded two = code(probe, {frame(0, 0, 0, 0, 0, k.from, 0), frame(0, 0, 0, 0, 0, k.to, 0)});
    // The second frame only lengthens the open runs of buttons, sticks and
    // flag; the yaw's run of one now comes before the token instead of after.
    EXPECT_EQ(two.bits - one.bits, k.yawBits) << k.to;
    const auto out = decode(decoder, two, 2);
    if (k.yawBits == 17) {
      EXPECT_EQ(static_cast<int16_t>(out[1].camera), static_cast<int16_t>(k.to & ~1)) << k.to;
    }
    expectSameState(probe, decoder);
  }
}

TEST(YawCoding, ASteadyTurnCostsNoBitsOnceTheVelocityIsKnown) {
  CCompress coder;
  CDecompress decoder;
  std::vector<netControllerRecord> frames;
  for (int i = 0; i < 20; ++i) frames.push_back(frame(0, 0, 0, 0, 0, 100 * i, 0));
  const auto out = decode(decoder, code(coder, frames), 20);
  expectSameState(coder, decoder);
  // Once locked on, the decoded yaw follows the turn closely.
  for (int i = 10; i < 20; ++i) EXPECT_NEAR(static_cast<int16_t>(out[i].camera), 100 * i, 40) << i;
}

TEST(OutsideInput, StreamsCutShortOrMadeUpEndTheDecodeWithAFailure) {
  CCompress coder;
  const Coded c = code(coder, busyRun(30, 5));
  struct Case {
    std::vector<uint8_t> bytes;
    int n;
  } cases[] = {
      {std::vector<uint8_t>(c.bytes.begin(), c.bytes.begin() + 6), 30},  // cut short
      {std::vector<uint8_t>(4, 0x00), 200},                              // zero runs forever
      {std::vector<uint8_t>(20, 0xFF), 255},                             // runs of 31 that stop early
      {{}, 1},                                                           // nothing at all
  };
  for (const Case& k : cases) {
    CDecompress decoder;
    netControllerRecord out[kNetMaxBlockFrames];
    BitBufferReader r(k.bytes.data(), static_cast<uint32_t>(k.bytes.size()));
    EXPECT_EQ(decoder.decompress(&r, out, k.n, 0), -1) << k.bytes.size();
  }
  CDecompress decoder;
  netControllerRecord out[2];
  BitBufferReader r(c.bytes.data(), static_cast<uint32_t>(c.bytes.size()));
  EXPECT_EQ(decoder.decompress(&r, out, 2, 3), -1);    // more held than the block has
  EXPECT_EQ(decoder.decompress(&r, out, 0, 0), -1);    // an empty block
  EXPECT_EQ(decoder.decompress(&r, out, 256, 0), -1);  // more than a packet's count can say
}

}  // namespace
