// The DMA controller: channel registers, normal and chain transfers, tag
// transfer, the held transfers of the frame-end timing and the channel-end
// interrupts.
#include "platform/dma.h"
#include "platform/hostmem.h"

#include <cstring>
#include <deque>

#include "platform/gs.h"
#include "platform/kernel.h"
#include "platform/log.h"
#include "platform/mainmem.h"
#include "platform/vif.h"

namespace {

struct Channel {
  uint32_t chcr = 0, madr = 0, qwc = 0, tadr = 0, asr0 = 0, asr1 = 0, sadr = 0;
  bool held = false;
};

struct Controller {
  Channel ch[10];
  uint32_t stat = 0, ctrl = 0, pcr = 0;
  HostDmaTiming timing = HostDmaTiming::AtStart;
  std::deque<int> held;
  HostDmaTap tap = nullptr;
  alignas(16) uint8_t scratchpad[kHostScratchpadBytes] = {};
};

Controller& C() {
  static Controller* c = new Controller;
  return *c;
}

const char* channelName(int n) {
  switch (n) {
    case 0: return "VIF0";
    case 1: return "VIF1";
    case 2: return "GIF";
    default: return "fromSPR";
  }
}

bool known(int n) { return n == 0 || n == 1 || n == 2 || n == 8; }

// Bytes at a DMA address, checked to hold `bytes`.
uint8_t* resolve(int n, uint32_t address, uint32_t bytes) {
  if (address & kHostScratchpadFlag) {
    uint32_t off = address & 0x3FFF;
    if (bytes > kHostScratchpadBytes - off) {
      hostFatal("DMA %s: %u bytes at scratchpad offset %x run past its end\n", channelName(n), bytes, off);
    }
    return C().scratchpad + off;
  }
  if (address == 0 || address >= kMainMemorySize || bytes > kMainMemorySize - address) {
    hostFatal("DMA %s: %u bytes at %x lie outside main memory\n", channelName(n), bytes, address);
  }
  return static_cast<uint8_t*>(hostMainMemPointer(address));
}

void deliver(int n, const uint8_t* data, uint32_t qwords, int firstWord) {
  HostAllocScope hostAllocScope;
  Controller& c = C();
  if (c.tap) c.tap(static_cast<HostDmaChannel>(n), data, qwords, firstWord);
  switch (n) {
    case 0: hostVifFeed(HostVif::Vif0, data, qwords, firstWord); break;
    case 1: hostVifFeed(HostVif::Vif1, data, qwords, firstWord); break;
    case 2: hostGsFeed(HostGifPath::Path3, data, qwords); break;
    default: break;
  }
}

HostInterrupt sourceOf(int n) {
  switch (n) {
    case 0: return HostInterrupt::DmaVif0;
    case 1: return HostInterrupt::DmaVif1;
    case 2: return HostInterrupt::DmaGif;
    default: return HostInterrupt::DmaFromScratchpad;
  }
}

void sendData(int n, uint32_t address, uint32_t qwc) {
  if (qwc == 0) return;
  deliver(n, resolve(n, address, qwc * 16), qwc, 0);
}

void runChain(int n) {
  Channel& c = C().ch[n];
  if (c.qwc > 0) {
    sendData(n, c.madr, c.qwc);
    c.madr += c.qwc * 16;
    c.qwc = 0;
  }
  int asp = static_cast<int>((c.chcr >> 4) & 3);
  bool tte = c.chcr & DMA_CHCR_TTE;
  if (tte && n == 2) hostFatal("DMA GIF: tag transfer is not allowed on the GIF channel\n");
  // A chain that never ends is a fault of the lists; stop it rather than spin.
  for (uint32_t steps = 0; steps < (1u << 20); ++steps) {
    const uint8_t* t = resolve(n, c.tadr, 16);
    uint64_t tag;
    std::memcpy(&tag, t, 8);
    uint32_t qwc = tag & 0xFFFF;
    uint32_t id = (tag >> 28) & 7;
    bool irq = (tag >> 31) & 1;
    uint32_t addr = static_cast<uint32_t>(tag >> 32) & 0x7FFFFFF0u;
    if (tag >> 63) addr |= kHostScratchpadFlag;
    c.chcr = (c.chcr & 0xFFFF) | static_cast<uint32_t>(tag & 0xFFFF0000u);
    if (tte) deliver(n, t, 1, 2);
    uint32_t follows = c.tadr + 16;  // data right after the tag
    bool done = false;
    switch (id) {
      case DMA_TAG_REFE:
        c.madr = addr;
        c.tadr = follows;
        done = true;
        break;
      case DMA_TAG_CNT:
        c.madr = follows;
        c.tadr = follows + qwc * 16;
        break;
      case DMA_TAG_NEXT:
        c.madr = follows;
        c.tadr = addr;
        break;
      case DMA_TAG_REF:
      case DMA_TAG_REFS:
        c.madr = addr;
        c.tadr = follows;
        break;
      case DMA_TAG_CALL:
        if (asp >= 2) hostFatal("DMA %s: call nested more than twice at %x\n", channelName(n), c.tadr);
        c.madr = follows;
        (asp == 0 ? c.asr0 : c.asr1) = follows + qwc * 16;
        ++asp;
        c.tadr = addr;
        break;
      case DMA_TAG_RET:
        c.madr = follows;
        if (asp > 0) {
          --asp;
          c.tadr = asp == 0 ? c.asr0 : c.asr1;
        } else {
          c.tadr = follows + qwc * 16;
          done = true;
        }
        break;
      default:  // end
        c.madr = follows;
        c.tadr = follows + qwc * 16;
        done = true;
        break;
    }
    c.chcr = (c.chcr & ~0x30u) | static_cast<uint32_t>(asp) << 4;
    sendData(n, c.madr, qwc);
    c.madr += qwc * 16;
    if (done || (irq && (c.chcr & DMA_CHCR_TIE))) return;
  }
  hostFatal("DMA %s: chain did not end\n", channelName(n));
}

void run(int n) {
  HostAllocScope hostAllocScope;
  Channel& c = C().ch[n];
  if (n == 8) {
    uint32_t bytes = c.qwc * 16;
    uint32_t off = c.sadr & 0x3FF0;
    if (bytes > kHostScratchpadBytes - off) {
      hostFatal("DMA fromSPR: %u bytes at scratchpad offset %x run past its end\n", bytes, off);
    }
    if (bytes) std::memcpy(resolve(n, c.madr, bytes), C().scratchpad + off, bytes);
    c.madr += bytes;
    c.sadr = off + bytes;
    c.qwc = 0;
  } else if (((c.chcr >> 2) & 3) == 1) {
    runChain(n);
  } else {
    sendData(n, c.madr, c.qwc);
    c.madr += c.qwc * 16;
    c.qwc = 0;
  }
  c.chcr &= ~DMA_CHCR_STR;
  c.held = false;
  C().stat |= 1u << n;
  hostInterruptRaise(sourceOf(n), n);
}

// Gives pending handlers their turn where the caller may take them.
void letHandlersRun() {
  if (hostThreadSelf() < 0 || hostInHandler()) return;
  if (hostInterruptsOff()) hostInterruptsOn();
}

Channel& channel(HostDmaChannel ch) {
  int n = static_cast<int>(ch);
  if (!known(n)) hostFatal("DMA: channel %d is not one the host has\n", n);
  return C().ch[n];
}

}  // namespace

uint32_t hostDmaAddress(const void* p) {
  HostAllocScope hostAllocScope;
  const uint8_t* b = static_cast<const uint8_t*>(p);
  const uint8_t* spr = C().scratchpad;
  if (b >= spr && b < spr + kHostScratchpadBytes) return kHostScratchpadFlag | static_cast<uint32_t>(b - spr);
  return hostMainMemAddress(p);
}

void hostDmaWrite(HostDmaChannel ch, HostDmaReg reg, uint32_t value) {
  HostAllocScope hostAllocScope;
  Channel& c = channel(ch);
  int n = static_cast<int>(ch);
  switch (reg) {
    case HostDmaReg::Chcr: {
      if (c.chcr & DMA_CHCR_STR) hostFatal("DMA %s: written while busy\n", channelName(n));
      c.chcr = value;
      if (!(value & DMA_CHCR_STR)) return;
      if (C().timing == HostDmaTiming::AtStart) {
        run(n);
      } else {
        c.held = true;
        C().held.push_back(n);
      }
      return;
    }
    case HostDmaReg::Madr: c.madr = value; return;
    case HostDmaReg::Qwc: c.qwc = value & 0xFFFF; return;
    case HostDmaReg::Tadr: c.tadr = value; return;
    case HostDmaReg::Asr0: c.asr0 = value; return;
    case HostDmaReg::Asr1: c.asr1 = value; return;
    case HostDmaReg::Sadr: c.sadr = value & 0x3FF0; return;
  }
}

uint32_t hostDmaRead(HostDmaChannel ch, HostDmaReg reg) {
  HostAllocScope hostAllocScope;
  const Channel& c = channel(ch);
  switch (reg) {
    case HostDmaReg::Chcr: return c.chcr;
    case HostDmaReg::Madr: return c.madr;
    case HostDmaReg::Qwc: return c.qwc;
    case HostDmaReg::Tadr: return c.tadr;
    case HostDmaReg::Asr0: return c.asr0;
    case HostDmaReg::Asr1: return c.asr1;
    case HostDmaReg::Sadr: return c.sadr;
  }
  return 0;
}

bool hostDmaBusy(HostDmaChannel ch) {
  HostAllocScope hostAllocScope;
  return channel(ch).chcr & DMA_CHCR_STR;
}

uint32_t hostDmaStatus() {
  HostAllocScope hostAllocScope;
  return C().stat;
}
void hostDmaClearStatus(uint32_t bits) {
  HostAllocScope hostAllocScope;
  C().stat &= ~bits;
}
void hostDmaWriteControl(uint32_t value) {
  HostAllocScope hostAllocScope;
  C().ctrl = value;
}
void hostDmaWritePriority(uint32_t value) {
  HostAllocScope hostAllocScope;
  C().pcr = value;
}
uint32_t hostDmaReadPriority() {
  HostAllocScope hostAllocScope;
  return C().pcr;
}

void hostDmaSetTiming(HostDmaTiming timing) {
  HostAllocScope hostAllocScope;
  if (timing == HostDmaTiming::AtStart) hostDmaRunHeld();
  C().timing = timing;
}
HostDmaTiming hostDmaTiming() {
  HostAllocScope hostAllocScope;
  return C().timing;
}

void hostDmaRunHeld() {
  HostAllocScope hostAllocScope;
  Controller& c = C();
  while (!c.held.empty()) {
    int n = c.held.front();
    c.held.pop_front();
    run(n);
    letHandlersRun();
  }
}

void hostDmaWait(HostDmaChannel ch) {
  HostAllocScope hostAllocScope;
  if (hostDmaBusy(ch)) hostDmaRunHeld();
}

void hostDmaReset() {
  HostAllocScope hostAllocScope;
  Controller& c = C();
  for (Channel& ch : c.ch) ch = Channel();
  c.held.clear();
  c.stat = c.ctrl = c.pcr = 0;
}

uint8_t* hostScratchpad() {
  HostAllocScope hostAllocScope;
  return C().scratchpad;
}

void hostDmaSetTap(HostDmaTap tap) {
  HostAllocScope hostAllocScope;
  C().tap = tap;
}
