#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/dma.h"
#include "platform/gs.h"
#include "platform/gsregs.h"
#include "platform/kernel.h"
#include "platform/mainmem.h"
#include "platform/vif.h"
#include "tests/platform/gs/gif_packet.h"
#include "tests/support/host_capture.h"

namespace {

constexpr uint32_t kBase = 0x1F00000;  // test memory in the arena
constexpr uint32_t kSize = 0x40000;

std::vector<std::string> log;

struct Piece {
  int channel;
  uint32_t address;
  uint32_t qwords;
  int firstWord;
  bool operator==(const Piece&) const = default;
};
std::vector<Piece> pieces;

void tap(HostDmaChannel ch, const uint8_t* data, uint32_t qwords, int firstWord) {
  pieces.push_back(Piece{static_cast<int>(ch), hostDmaAddress(data), qwords, firstWord});
}

void onDma(int channel) { log.push_back("dma" + std::to_string(channel)); }
void onGs(int) {
  log.push_back("gs");
  hostGsCsrWrite(GS_CSR_FINISH);
}

// Writes quadwords into test memory at an address.
struct Mem {
  static uint8_t* at(uint32_t a) { return static_cast<uint8_t*>(hostMainMemPointer(a)); }
  static void q(uint32_t a, uint64_t lo, uint64_t hi) {
    std::memcpy(at(a), &lo, 8);
    std::memcpy(at(a) + 8, &hi, 8);
  }
  static void tag(uint32_t a, uint32_t id, uint32_t qwc, uint32_t addr, uint32_t vif0 = 0, uint32_t vif1 = 0) {
    q(a, hostDmaTag(id, qwc, addr), uint64_t{vif0} | uint64_t{vif1} << 32);
  }
};

uint32_t vifCode(uint32_t cmd, uint32_t imm = 0, uint32_t num = 0) { return cmd << 24 | num << 16 | imm; }

class Dma : public ::testing::Test {
 protected:
  void SetUp() override {
    hostKernelInit();
    hostDmaReset();
    hostDmaSetTiming(HostDmaTiming::AtStart);
    hostVifReset(HostVif::Vif1);
    hostGsReset();
    hostVuClearMemory();
    block = hostMainMemTake(kBase, kSize);
    std::memset(block, 0, kSize);
    log.clear();
    pieces.clear();
    hostDmaSetTap(tap);
  }
  void TearDown() override {
    hostDmaSetTap(nullptr);
    hostDmaSetTiming(HostDmaTiming::AtStart);
    hostMainMemRelease(block);
    hostKernelShutdown();
  }
  void* block = nullptr;

  // Runs the body on the game's main thread with the DMA and GS handlers installed.
  static void run(const std::function<void()>& body) {
    hostKernelRunMain([&] {
      for (HostInterrupt s : {HostInterrupt::DmaVif0, HostInterrupt::DmaVif1, HostInterrupt::DmaGif,
                              HostInterrupt::DmaFromScratchpad}) {
        hostHandlerAdd(s, onDma);
        hostInterruptEnable(s, true);
      }
      hostHandlerAdd(HostInterrupt::Gs, onGs);
      hostInterruptEnable(HostInterrupt::Gs, true);
      hostGsImrWrite(0xFF00 & ~GS_IMR_FINISH);
      body();
    });
  }
  static void letHandlersRun() {
    hostInterruptsOff();
    hostInterruptsOn();
  }
};

// The chain of the test: a cnt with STCYCL and an UNPACK in its upper half and
// one quadword of data; a call of a subroutine (next, then ret); a ref to data
// elsewhere; then an end whose upper half holds FLUSH and DIRECT of a FINISH.
void buildVifChain() {
  const uint32_t list = kBase, sub = kBase + 0x1000, data = kBase + 0x2000;
  Mem::tag(list, DMA_TAG_CNT, 1, 0, vifCode(0x01, 0x0101), 0x6C010000 | 5);  // STCYCL 1,1; UNPACK V4-32 x1 to 5
  Mem::q(list + 16, 0x0000000200000001ull, 0x0000000400000003ull);
  Mem::tag(list + 32, DMA_TAG_CALL, 0, sub, vifCode(0x07, 0x22));
  Mem::tag(list + 48, DMA_TAG_REF, 1, data, 0, 0x6C010000 | 6);
  Mem::tag(list + 64, DMA_TAG_END, 2, 0, vifCode(0x11), vifCode(0x50, 2));
  Mem::q(list + 80, gsGifTagLow(1, true, 1), kGsGifRegsAD);
  Mem::q(list + 96, 0, GS_FINISH);
  Mem::tag(sub, DMA_TAG_NEXT, 0, sub + 0x100, vifCode(0x07, 0x33));
  Mem::tag(sub + 0x100, DMA_TAG_RET, 1, 0, 0, 0x6C010000 | 7);
  Mem::q(sub + 0x110, 0x0000000600000005ull, 0x0000000800000007ull);
  Mem::q(data, 0x0000000A00000009ull, 0x0000000C0000000Bull);
}

uint32_t vuWord(uint32_t qword, int field) {
  uint32_t v;
  std::memcpy(&v, hostVuData(HostVif::Vif1) + 16 * qword + 4 * field, 4);
  return v;
}

TEST_F(Dma, ChainFeedsTheVifStreamInOrderAndRaisesItsInterruptsAfterTheFinish) {
  buildVifChain();
  run([] {
    hostDmaWrite(HostDmaChannel::Vif1, HostDmaReg::Qwc, 0);
    hostDmaWrite(HostDmaChannel::Vif1, HostDmaReg::Tadr, kBase);
    hostDmaWrite(HostDmaChannel::Vif1, HostDmaReg::Chcr, 0x145);
    EXPECT_FALSE(hostDmaBusy(HostDmaChannel::Vif1));
    // The return address of the call, the tag after the end, the end tag's top bits.
    EXPECT_EQ(hostDmaRead(HostDmaChannel::Vif1, HostDmaReg::Asr0), kBase + 48);
    EXPECT_EQ(hostDmaRead(HostDmaChannel::Vif1, HostDmaReg::Tadr), kBase + 112);
    EXPECT_EQ(hostDmaRead(HostDmaChannel::Vif1, HostDmaReg::Chcr) >> 16, 0x7000u);
    EXPECT_EQ(hostDmaStatus() & 2, 2u);
    EXPECT_TRUE(log.empty());  // handlers wait for the next point that lets them run
    letHandlersRun();
  });
  const uint32_t sub = kBase + 0x1000;
  EXPECT_EQ(pieces, (std::vector<Piece>{{1, kBase, 1, 2},
                                        {1, kBase + 16, 1, 0},
                                        {1, kBase + 32, 1, 2},
                                        {1, sub, 1, 2},
                                        {1, sub + 0x100, 1, 2},
                                        {1, sub + 0x110, 1, 0},
                                        {1, kBase + 48, 1, 2},
                                        {1, kBase + 0x2000, 1, 0},
                                        {1, kBase + 64, 1, 2},
                                        {1, kBase + 80, 2, 0}}));
  EXPECT_EQ(hostVifRegisters(HostVif::Vif1).mark, 0x33u);
  EXPECT_EQ(vuWord(5, 3), 4u);
  EXPECT_EQ(vuWord(7, 0), 5u);
  EXPECT_EQ(vuWord(6, 2), 0xBu);
  EXPECT_EQ(log, (std::vector<std::string>{"gs", "dma1"}));
}

TEST_F(Dma, GifChainUploadsFromRefsAndRefe) {
  GifPacket head, body;
  std::vector<uint8_t> pixels(8 * 2 * 4);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 7);
  head.image(100, 1, GS_PSMCT32, 0, 0, 8, 2, pixels);
  std::memcpy(Mem::at(kBase + 0x3000), head.bytes.data(), head.bytes.size());
  Mem::tag(kBase, DMA_TAG_REF, 3, kBase + 0x3000);
  Mem::tag(kBase + 16, DMA_TAG_REFE, static_cast<uint32_t>(head.qwords() - 3), kBase + 0x3000 + 48);
  run([] {
    hostDmaWrite(HostDmaChannel::Gif, HostDmaReg::Tadr, kBase);
    hostDmaWrite(HostDmaChannel::Gif, HostDmaReg::Chcr, 0x105);
    letHandlersRun();
  });
  EXPECT_EQ(hostGsReadPixel(GS_PSMCT32, 100, 1, 1, 0), 0x312A231Cu);
  EXPECT_EQ(hostGsReadPixel(GS_PSMCT32, 100, 1, 7, 1), 0xB9B2ABA4u);
  EXPECT_EQ(hostDmaRead(HostDmaChannel::Gif, HostDmaReg::Tadr), kBase + 32);
  EXPECT_EQ(log, (std::vector<std::string>{"dma2"}));
}

// In frame-end timing a handler that starts the next transfer is served in the
// same drain.
int chained = 0;
void startGifAgain(int) {
  if (chained++ == 0) {
    hostDmaWrite(HostDmaChannel::Gif, HostDmaReg::Tadr, kBase + 0x100);
    hostDmaWrite(HostDmaChannel::Gif, HostDmaReg::Chcr, 0x105);
  }
}

TEST_F(Dma, FrameEndTimingHoldsTransfersUntilSomeoneWaits) {
  Mem::tag(kBase, DMA_TAG_END, 0, 0);
  Mem::tag(kBase + 0x100, DMA_TAG_END, 0, 0);
  Mem::tag(kBase + 0x200, DMA_TAG_END, 0, 0);
  chained = 0;
  run([] {
    hostHandlerAdd(HostInterrupt::DmaGif, startGifAgain);
    hostDmaSetTiming(HostDmaTiming::AtFrameEnd);
    hostDmaWrite(HostDmaChannel::Gif, HostDmaReg::Tadr, kBase);
    hostDmaWrite(HostDmaChannel::Gif, HostDmaReg::Chcr, 0x105);
    hostDmaWrite(HostDmaChannel::Vif1, HostDmaReg::Tadr, kBase + 0x200);
    hostDmaWrite(HostDmaChannel::Vif1, HostDmaReg::Chcr, 0x145);
    letHandlersRun();
    EXPECT_TRUE(hostDmaBusy(HostDmaChannel::Gif));
    EXPECT_EQ(hostDmaRead(HostDmaChannel::Gif, HostDmaReg::Tadr), kBase);
    EXPECT_TRUE(pieces.empty());
    EXPECT_TRUE(log.empty());
    hostDmaWait(HostDmaChannel::Vif1);
    EXPECT_FALSE(hostDmaBusy(HostDmaChannel::Gif));
    EXPECT_FALSE(hostDmaBusy(HostDmaChannel::Vif1));
  });
  EXPECT_EQ(chained, 2);
  EXPECT_EQ(log, (std::vector<std::string>{"dma2", "dma1", "dma2"}));
  // Only VIF1's tag reached a device: the end tags carry no data.
  EXPECT_EQ(pieces, (std::vector<Piece>{{1, kBase + 0x200, 1, 2}}));
}

TEST_F(Dma, ScratchpadChannelCopiesToMainMemory) {
  for (uint32_t i = 0; i < 64; ++i) hostScratchpad()[0x100 + i] = static_cast<uint8_t>(i + 1);
  run([] {
    hostDmaClearStatus(1u << 8);
    hostDmaWrite(HostDmaChannel::FromScratchpad, HostDmaReg::Sadr, 0x100);
    hostDmaWrite(HostDmaChannel::FromScratchpad, HostDmaReg::Madr, kBase + 0x800);
    hostDmaWrite(HostDmaChannel::FromScratchpad, HostDmaReg::Qwc, 4);
    hostDmaWrite(HostDmaChannel::FromScratchpad, HostDmaReg::Chcr, DMA_CHCR_STR);
    hostDmaWait(HostDmaChannel::FromScratchpad);
    EXPECT_EQ(hostDmaStatus() & (1u << 8), 1u << 8);
    letHandlersRun();
  });
  EXPECT_EQ(Mem::at(kBase + 0x800)[0], 1);
  EXPECT_EQ(Mem::at(kBase + 0x800)[63], 64);
  EXPECT_EQ(Mem::at(kBase + 0x800)[64], 0);
  EXPECT_EQ(log, (std::vector<std::string>{"dma8"}));
}

TEST_F(Dma, BadChainsStop) {
  LogCapture quiet;
  Mem::tag(kBase, DMA_TAG_REF, 4, kMainMemorySize - 16);
  hostDmaWrite(HostDmaChannel::Gif, HostDmaReg::Tadr, kBase);
  EXPECT_EQ(CAPTURE_FATAL(hostDmaWrite(HostDmaChannel::Gif, HostDmaReg::Chcr, 0x105)),
            "DMA GIF: 64 bytes at 1fffff0 lie outside main memory\n");
  hostDmaReset();
  Mem::tag(kBase, DMA_TAG_CALL, 0, kBase + 16);
  Mem::tag(kBase + 16, DMA_TAG_CALL, 0, kBase + 32);
  Mem::tag(kBase + 32, DMA_TAG_CALL, 0, kBase + 48);
  hostDmaWrite(HostDmaChannel::Gif, HostDmaReg::Tadr, kBase);
  EXPECT_EQ(CAPTURE_FATAL(hostDmaWrite(HostDmaChannel::Gif, HostDmaReg::Chcr, 0x105)),
            "DMA GIF: call nested more than twice at 1f00020\n");
  hostDmaReset();
  Mem::tag(kBase, DMA_TAG_NEXT, 0, kBase);
  hostDmaWrite(HostDmaChannel::Gif, HostDmaReg::Tadr, kBase);
  EXPECT_EQ(CAPTURE_FATAL(hostDmaWrite(HostDmaChannel::Gif, HostDmaReg::Chcr, 0x105)),
            "DMA GIF: chain did not end\n");
  hostDmaReset();
}

}  // namespace
