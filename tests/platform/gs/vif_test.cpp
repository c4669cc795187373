#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/gs.h"
#include "platform/gsregs.h"
#include "platform/vif.h"
#include "tests/platform/gs/gif_packet.h"
#include "tests/support/host_capture.h"

namespace {

// A VIF word stream, fed in quadwords (padded with NOPs).
struct VifStream {
  std::vector<uint32_t> words;
  VifStream& w(uint32_t v) {
    words.push_back(v);
    return *this;
  }
  VifStream& bytes(const std::vector<uint8_t>& b) {
    for (size_t i = 0; i < b.size(); i += 4) {
      uint32_t v = 0;
      for (size_t k = 0; k < 4 && i + k < b.size(); ++k) v |= static_cast<uint32_t>(b[i + k]) << (8 * k);
      words.push_back(v);
    }
    return *this;
  }
  // Pads with NOPs so that the next word starts a quadword.
  VifStream& align() {
    while (words.size() % 4) words.push_back(0);
    return *this;
  }
  void send(HostVif vif = HostVif::Vif1) {
    align();
    hostVifFeed(vif, words.data(), words.size() / 4);
    words.clear();
  }
};

uint32_t unpackCode(uint32_t format, uint32_t num, uint32_t addr, bool usn = false, bool flg = false,
                    bool mask = false) {
  return (0x60u | format | (mask ? 0x10u : 0u)) << 24 | (num & 0xFF) << 16 | (flg ? 0x8000u : 0u) |
         (usn ? 0x4000u : 0u) | addr;
}
uint32_t code(uint32_t cmd, uint32_t imm = 0, uint32_t num = 0) { return cmd << 24 | num << 16 | imm; }

uint32_t vuMemWord(uint32_t qword, int field) {
  uint32_t v;
  std::memcpy(&v, hostVuData(HostVif::Vif1) + 16 * qword + 4 * field, 4);
  return v;
}
std::vector<uint32_t> vuQword(uint32_t qword) {
  return {vuMemWord(qword, 0), vuMemWord(qword, 1), vuMemWord(qword, 2), vuMemWord(qword, 3)};
}

class Vif : public ::testing::Test {
 protected:
  void SetUp() override {
    hostVifReset(HostVif::Vif0);
    hostVifReset(HostVif::Vif1);
    hostVuClearMemory();
    hostGsReset();
    VifStream().w(code(0x01, 0x0101)).send();  // STCYCL 1, 1
  }
};

struct UnpackCase {
  const char* name;
  uint32_t format;  // vn << 2 | vl
  bool usn;
  std::vector<uint8_t> data;  // two elements
  std::vector<uint32_t> first, second;
};

TEST_F(Vif, EveryUnpackFormatExpandsToFourFields) {
  const UnpackCase cases[] = {
      {"S-32", 0x0, false, {1, 0, 0, 0x80, 2, 0, 0, 0}, {0x80000001u, 0x80000001u, 0x80000001u, 0x80000001u}, {2, 2, 2, 2}},
      {"S-16 signed", 0x1, false, {1, 0x80, 2, 0}, {0xFFFF8001u, 0xFFFF8001u, 0xFFFF8001u, 0xFFFF8001u}, {2, 2, 2, 2}},
      {"S-16 unsigned", 0x1, true, {1, 0x80, 2, 0}, {0x8001, 0x8001, 0x8001, 0x8001}, {2, 2, 2, 2}},
      {"S-8 signed", 0x2, false, {0x80, 0x7F}, {0xFFFFFF80u, 0xFFFFFF80u, 0xFFFFFF80u, 0xFFFFFF80u}, {0x7F, 0x7F, 0x7F, 0x7F}},
      {"V2-32", 0x4, false, {1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0}, {1, 2, 1, 2}, {3, 4, 3, 4}},
      {"V2-16", 0x5, false, {0xFF, 0xFF, 2, 0, 3, 0, 4, 0}, {0xFFFFFFFFu, 2, 0xFFFFFFFFu, 2}, {3, 4, 3, 4}},
      {"V2-8 unsigned", 0x6, true, {1, 2, 3, 0xFE}, {1, 2, 1, 2}, {3, 0xFE, 3, 0xFE}},
      {"V3-32", 0x8, false, {1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0, 5, 0, 0, 0, 6, 0, 0, 0}, {1, 2, 3, 0}, {4, 5, 6, 0}},
      {"V3-16", 0x9, false, {1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 0xFA, 0xFF}, {1, 2, 3, 0}, {4, 5, 0xFFFFFFFAu, 0}},
      {"V3-8", 0xA, false, {1, 2, 3, 4, 5, 0x86}, {1, 2, 3, 0}, {4, 5, 0xFFFFFF86u, 0}},
      {"V4-32", 0xC, false, {1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0, 5, 0, 0, 0, 6, 0, 0, 0, 7, 0, 0, 0, 8, 0, 0, 0},
       {1, 2, 3, 4}, {5, 6, 7, 8}},
      {"V4-16", 0xD, true, {1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0, 7, 0, 0xFF, 0xFF}, {1, 2, 3, 4}, {5, 6, 7, 0xFFFF}},
      {"V4-8", 0xE, false, {1, 2, 3, 4, 5, 6, 7, 0xFF}, {1, 2, 3, 4}, {5, 6, 7, 0xFFFFFFFFu}},
      {"V4-5", 0xF, false, {0x1F, 0x80, 0xE0, 0x03}, {0xF8, 0, 0, 0x80}, {0, 0xF8, 0, 0}},
  };
  for (const UnpackCase& c : cases) {
    SCOPED_TRACE(c.name);
    hostVuClearMemory();
    // The MARK after the data shows that exactly the data's words (padded to a
    // word) were taken.
    VifStream().w(unpackCode(c.format, 2, 7, c.usn)).bytes(c.data).w(code(0x07, 0x1234)).send();
    EXPECT_EQ(vuQword(7), c.first);
    EXPECT_EQ(vuQword(8), c.second);
    EXPECT_EQ(hostVifRegisters(HostVif::Vif1).mark, 0x1234u);
    EXPECT_TRUE(hostVifIdle(HostVif::Vif1));
    VifStream().w(code(0x07, 0)).send();
  }
}

// Long runs of the narrow formats of four fields, as the game's vertices come
// (their widening works on several elements at once, and the last few one by
// one): every field of every element extended as the format says, across the
// end of data memory too, with write cycles of more than one.
TEST_F(Vif, LongRunsOfNarrowFieldsOfFourWidenEveryField) {
  struct Case {
    const char* name;
    uint32_t format, bytes;
    bool usn;
    uint32_t num, addr, cycle;
  };
  const Case cases[] = {{"V4-8 signed", 0xE, 1, false, 37, 100, 1},     {"V4-8 unsigned", 0xE, 1, true, 38, 1000, 4},
                        {"V4-16 signed", 0xD, 2, false, 39, 1010, 4}, {"V4-16 unsigned", 0xD, 2, true, 40, 3, 1},
                        {"V4-8 whole", 0xE, 1, false, 256, 900, 2}};
  uint32_t seed = 12345;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    hostVuClearMemory();
    std::vector<uint8_t> data(4 * c.bytes * c.num);
    for (uint8_t& b : data) {
      seed = seed * 1103515245u + 12345u;
      b = static_cast<uint8_t>(seed >> 16);
    }
    VifStream().w(code(0x01, c.cycle << 8 | c.cycle)).w(unpackCode(c.format, c.num & 0xFF, c.addr, c.usn)).bytes(data)
        .w(code(0x07, 0x4321)).send();
    for (uint32_t e = 0; e < c.num; ++e) {
      for (int f = 0; f < 4; ++f) {
        const uint8_t* at = data.data() + c.bytes * (4 * e + f);
        uint32_t want;
        if (c.bytes == 1) {
          want = c.usn ? at[0] : static_cast<uint32_t>(static_cast<int8_t>(at[0]));
        } else {
          const uint16_t h = static_cast<uint16_t>(at[0] | at[1] << 8);
          want = c.usn ? h : static_cast<uint32_t>(static_cast<int16_t>(h));
        }
        ASSERT_EQ(vuMemWord((c.addr + e) % 1024, f), want) << "element " << e << " field " << f;
      }
    }
    EXPECT_EQ(hostVifRegisters(HostVif::Vif1).mark, 0x4321u);
  }
}

// An UNPACK that runs past the end of a unit's data memory goes on at its
// start (VIF0's memory is a quarter of VIF1's, so its addresses wrap more
// than once), whole quadwords as other formats do.
TEST_F(Vif, UnpacksPastTheEndOfDataMemoryGoOnAtItsStart) {
  struct Case {
    const char* name;
    HostVif vif;
    uint32_t format, addr;
  };
  const Case cases[] = {{"VIF1 V4-32", HostVif::Vif1, 0xC, 1022},
                        {"VIF1 V4-16", HostVif::Vif1, 0xD, 1022},
                        {"VIF0 V4-32", HostVif::Vif0, 0xC, 1021},
                        {"VIF0 V4-16", HostVif::Vif0, 0xD, 1021}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    hostVuClearMemory();
    const uint32_t qwords = hostVuDataQwords(c.vif);
    VifStream s;
    s.w(code(0x01, 0x0101));
    s.w(unpackCode(c.format, 5, c.addr, true));
    for (uint32_t v = 1; v <= 20; ++v) {
      if (c.format == 0xC) {
        s.w(v);
      } else if (v % 2) {
        s.w(v | (v + 1) << 16);
      }
    }
    s.send(c.vif);
    for (uint32_t e = 0; e < 5; ++e) {
      const uint8_t* q = hostVuData(c.vif) + 16 * ((c.addr + e) % qwords);
      for (uint32_t f = 0; f < 4; ++f) {
        uint32_t got;
        std::memcpy(&got, q + 4 * f, 4);
        EXPECT_EQ(got, 4 * e + f + 1) << "element " << e << " field " << f;
      }
    }
  }
}

TEST_F(Vif, WriteCyclesSkipAndFill) {
  VifStream s;
  s.w(code(0x30)).w(0xA0).w(0xA1).w(0xA2).w(0xA3);        // STROW
  s.w(code(0x01, 0x0204));                                  // CL 4, WL 2: skipping
  s.w(unpackCode(0x0, 4, 10)).w(1).w(2).w(3).w(4);
  s.w(code(0x01, 0x0301));                                  // CL 1, WL 3: filling
  s.w(unpackCode(0x0, 6, 20)).w(5).w(6);
  s.send();
  EXPECT_EQ(vuMemWord(10, 0), 1u);
  EXPECT_EQ(vuMemWord(11, 0), 2u);
  EXPECT_EQ(vuMemWord(12, 0), 0u);
  EXPECT_EQ(vuMemWord(14, 0), 3u);
  EXPECT_EQ(vuMemWord(15, 0), 4u);
  EXPECT_EQ(vuQword(20), (std::vector<uint32_t>{5, 5, 5, 5}));
  EXPECT_EQ(vuQword(21), (std::vector<uint32_t>{0xA0, 0xA1, 0xA2, 0xA3}));
  EXPECT_EQ(vuQword(22), (std::vector<uint32_t>{0xA0, 0xA1, 0xA2, 0xA3}));
  EXPECT_EQ(vuMemWord(23, 0), 6u);
  EXPECT_EQ(vuMemWord(26, 0), 0u);
}

TEST_F(Vif, MasksRowsColumnsAndModes) {
  VifStream s;
  s.w(code(0x30)).w(100).w(200).w(300).w(400);  // STROW
  s.w(code(0x31)).w(7).w(8).w(9).w(10);         // STCOL
  // Cycle 0: x data, y row, z column, w protected; cycle 1: all column.
  s.w(code(0x20)).w(0xE4 | 0xAA << 8);
  s.w(code(0x01, 0x0404));
  for (uint32_t q = 30; q < 32; ++q) {
    uint32_t* p = reinterpret_cast<uint32_t*>(hostVuData(HostVif::Vif1) + 16 * q);
    p[3] = 0x5555;
  }
  s.w(unpackCode(0xC, 2, 30, false, false, true)).w(1).w(2).w(3).w(4).w(5).w(6).w(7).w(8);
  s.w(code(0x05, 1));  // offset mode: data + row
  s.w(unpackCode(0x0, 1, 40)).w(5);
  s.w(code(0x05, 2));  // difference mode: the row accumulates
  s.w(unpackCode(0x0, 2, 41)).w(1).w(2);
  s.send();
  EXPECT_EQ(vuQword(30), (std::vector<uint32_t>{1, 200, 7, 0x5555}));
  EXPECT_EQ(vuQword(31), (std::vector<uint32_t>{8, 8, 8, 8}));
  EXPECT_EQ(vuQword(40), (std::vector<uint32_t>{105, 205, 305, 405}));
  EXPECT_EQ(vuQword(41), (std::vector<uint32_t>{101, 201, 301, 401}));
  EXPECT_EQ(vuQword(42), (std::vector<uint32_t>{103, 203, 303, 403}));
  EXPECT_EQ(hostVifRegisters(HostVif::Vif1).row[0], 103u);
}

uint32_t lastTop = 0, lastItop = 0;
int calls = 0;

void recordProgram(HostVuRun& run) {
  lastTop = run.top;
  lastItop = run.itop;
  ++calls;
  run.continueAt = 77;
}

// Draws the GIF packet whose address the double buffer's first word names.
void kickProgram(HostVuRun& run) { run.kick(static_cast<uint32_t>(run.ints(run.top)[0])); }

TEST_F(Vif, DoubleBufferAlternatesOnEachCallAndProgramsSeeTopAndItop) {
  // What the program saw is counted afresh each run (the test may repeat).
  calls = 0;
  lastTop = lastItop = 0;
  hostVuSetProgram(HostVif::Vif1, 40, recordProgram);
  hostVuSetProgram(HostVif::Vif1, 77, recordProgram);
  VifStream s;
  s.w(code(0x03, 100)).w(code(0x02, 200));  // BASE 100, OFFSET 200
  s.w(unpackCode(0x0, 1, 5, false, true)).w(0xAB);
  s.w(code(0x04, 9)).w(code(0x14, 40));  // ITOP 9, MSCAL 40
  s.w(unpackCode(0x0, 1, 5, false, true)).w(0xCD);
  s.w(code(0x17));  // MSCNT goes on where the program said
  s.send();
  EXPECT_EQ(vuMemWord(105, 0), 0xABu);
  EXPECT_EQ(vuMemWord(305, 0), 0xCDu);
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(lastTop, 300u);
  EXPECT_EQ(lastItop, 9u);
  EXPECT_EQ(hostVifRegisters(HostVif::Vif1).tops, 100u);
  hostVuSetProgram(HostVif::Vif1, 40, nullptr);
  hostVuSetProgram(HostVif::Vif1, 77, nullptr);
}

TEST_F(Vif, ProgramsKickPacketsAndDirectFeedsTheGs) {
  hostVuSetProgram(HostVif::Vif1, 3, kickProgram);
  GifPacket gif;
  gif.ads({{GS_FRAME_1, gsFrame(0, 64, GS_PSMCT32)},
           {GS_SCISSOR_1, gsScissor(0, 63, 0, 31)},
           {GS_TEST_1, gsTest(false, 0, 0, 0, false, false, true, 1)},
           {GS_ZBUF_1, gsZbuf(20 * 8192, GS_ZBUF_Z32, true)},
           {GS_PRIM, gsPrim(GS_PRIM_SPRITE, false, false, false, false, false, 0)},
           {GS_RGBAQ, gsRgbaq(0x11223344)},
           {GS_XYZ2, gsXyz2(0, 0, 0)},
           {GS_XYZ2, gsXyz2(32, 16, 0)}});
  // DIRECT the set-up; put a sprite packet in data memory and call the program.
  VifStream s;
  s.w(0).w(0).w(0).w(code(0x50, static_cast<uint32_t>(gif.qwords())));
  for (size_t i = 0; i < gif.bytes.size(); i += 4) {
    uint32_t v;
    std::memcpy(&v, gif.bytes.data() + i, 4);
    s.w(v);
  }
  s.send();
  EXPECT_EQ(hostGsReadPixel(GS_PSMCT32, 0, 1, 1, 0), 0x11223344u);

  GifPacket kick;
  kick.ads({{GS_RGBAQ, gsRgbaq(0x55667788)}, {GS_XYZ2, gsXyz2(5 * 16, 5 * 16, 0)}, {GS_XYZ2, gsXyz2(6 * 16, 6 * 16, 0)}});
  std::memcpy(hostVuData(HostVif::Vif1) + 16 * 500, kick.bytes.data(), kick.bytes.size());
  VifStream t;
  t.w(unpackCode(0x0, 1, 0)).w(500).w(code(0x14, 3));
  t.send();
  EXPECT_EQ(hostGsReadPixel(GS_PSMCT32, 0, 1, 5, 5), 0x55667788u);
  hostVuSetProgram(HostVif::Vif1, 3, nullptr);
}

// DIRECT data reaches the GS as the same quadwords however the transfers cut
// it (the code in a DMA tag's upper words, data over several feeds, the next
// code in the feed that ends the data): the GS ends as a feed of the packet
// itself leaves it, and the code after the data is read as a code.
TEST_F(Vif, DirectDataCutAnywhereFeedsTheGsAsOnePacket) {
  GifPacket gif;
  gif.ads({{GS_FRAME_1, gsFrame(0, 64, GS_PSMCT32)},
           {GS_SCISSOR_1, gsScissor(0, 63, 0, 31)},
           {GS_TEST_1, gsTest(false, 0, 0, 0, false, false, true, 1)},
           {GS_ZBUF_1, gsZbuf(20 * 8192, GS_ZBUF_Z32, true)}},
          false);
  // A strip of PACKED RGBAQ and XYZ2 pairs, the vertices' own loop.
  gif.qword(gsGifTag(4, true, true, gsPrim(GS_PRIM_TRISTRIP, false, false, false, false, false, 0), GS_GIF_PACKED, 2),
            0x51);
  const uint32_t corners[4][2] = {{0, 0}, {40, 0}, {0, 30}, {40, 30}};
  for (int v = 0; v < 4; ++v) {
    gif.words(0x10 * (v + 1), 0x20, 0x30, 0x80);
    gif.words(corners[v][0] * 16, corners[v][1] * 16, 100 + v, 0);
  }
  const uint32_t n = static_cast<uint32_t>(gif.qwords());
  const std::vector<uint8_t> blank(64 * 32 * 4);
  auto registers = [] {
    std::vector<uint64_t> r;
    for (int a = 0; a < 0x100; ++a) r.push_back(hostGsRegister(a));
    r.push_back(hostGsReadPixel(GS_PSMCT32, 0, 1, 20, 15));
    return r;
  };
  gif.send(HostGifPath::Path2);
  const std::vector<uint64_t> whole = registers();
  EXPECT_NE(whole.back(), 0u);  // the strip was drawn

  // The stream: a DMA tag's two words, the code in its upper half, the data,
  // then a MARK; fed in pieces of these many quadwords (the last takes the rest).
  std::vector<uint32_t> stream = {0x12345678, 0x9ABCDEF0, 0, code(0x50, n)};
  for (size_t i = 0; i < gif.bytes.size(); i += 4) {
    uint32_t v;
    std::memcpy(&v, gif.bytes.data() + i, 4);
    stream.push_back(v);
  }
  stream.insert(stream.end(), {code(0x07, 0x2BCD), 0, 0, 0});
  const std::vector<std::vector<size_t>> cuts = {{}, {1}, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, {2, 3}, {n + 1}};
  for (const auto& cut : cuts) {
    SCOPED_TRACE(::testing::PrintToString(cut));
    hostGsReset();
    hostGsWriteMemory(0, blank.data(), blank.size());
    hostVifReset(HostVif::Vif1);
    size_t at = 0;
    for (size_t i = 0; i <= cut.size(); ++i) {
      const size_t q = i < cut.size() ? cut[i] : stream.size() / 4 - at;
      hostVifFeed(HostVif::Vif1, stream.data() + 4 * at, q, at == 0 ? 2 : 0);
      at += q;
    }
    EXPECT_EQ(registers(), whole);
    EXPECT_EQ(hostVifRegisters(HostVif::Vif1).mark, 0x2BCDu);
    EXPECT_TRUE(hostVifIdle(HostVif::Vif1));
  }
}

TEST_F(Vif, MpgFillsMicroMemory) {
  VifStream s;
  s.w(0).w(code(0x4A, 1000, 2)).w(0x11111111).w(0x22222222).w(0x33333333).w(0x44444444);
  s.send();
  EXPECT_EQ(hostVuMicroWord(HostVif::Vif1, 1000), 0x2222222211111111ull);
  EXPECT_EQ(hostVuMicroWord(HostVif::Vif1, 1001), 0x4444444433333333ull);
}

TEST_F(Vif, MistakesInTheStreamStop) {
  LogCapture quiet;
  EXPECT_EQ(CAPTURE_FATAL(VifStream().w(code(0x14, 12)).send()), "VIF1: no microprogram at entry 12\n");
  hostVifReset(HostVif::Vif1);
  EXPECT_EQ(CAPTURE_FATAL(VifStream().w(code(0x50, 1)).send()), "VIF1: DIRECT data not on a quadword boundary\n");
  hostVifReset(HostVif::Vif1);
  EXPECT_EQ(CAPTURE_FATAL(VifStream().w(0).w(0).w(0).w(code(0x50, 1)).send(HostVif::Vif0)),
            "VIF0: code 0x50000001 is VIF1's only\n");
  hostVifReset(HostVif::Vif0);
  EXPECT_EQ(CAPTURE_FATAL(VifStream().w(code(0x40)).send()), "VIF1: unknown code 0x40000000\n");
}

}  // namespace
