// The DMA controller as the host has it: the channels the game core uses
// (VIF0, VIF1, GIF and the channel from the scratchpad), normal and chain mode
// with the tag kinds refe, cnt, next, ref, refs, call, ret and end, tag
// transfer to the VIFs, the channel registers as the hardware leaves them, the
// status register's channel-end bits and the channel-end interrupts.
//
// Addresses are main-memory addresses (platform/mainmem.h); an address with
// bit 31 set is a byte offset into the 16 KB scratchpad.
//
// Two timing modes give the same picture:
//   - AtStart: a transfer runs whole the moment its channel starts;
//   - AtFrameEnd: started transfers are held until someone waits for them
//     (hostDmaRunHeld, hostDmaWait, hostGsWaitIdle, hostDmaGifSend), which
//     the game does at its frame end. Data a transfer reads must then live
//     until the frame ends, which shows any packet freed or rewritten early.
// A finished transfer sets its channel's status bit and raises its channel's
// interrupt (HostInterrupt::DmaVif0 ... with the channel number as argument);
// handlers run at the next point the kernel lets them.
#pragma once

#include <cstdint>

enum class HostDmaChannel : int { Vif0 = 0, Vif1 = 1, Gif = 2, FromScratchpad = 8 };

enum class HostDmaReg { Chcr, Madr, Qwc, Tadr, Asr0, Asr1, Sadr };

// CHCR fields.
enum : uint32_t {
  DMA_CHCR_FROM_MEMORY = 1u << 0,
  DMA_CHCR_CHAIN = 1u << 2,
  DMA_CHCR_TTE = 1u << 6,  // tag transfer
  DMA_CHCR_TIE = 1u << 7,  // a tag's IRQ bit stops the chain
  DMA_CHCR_STR = 1u << 8,  // start / busy
};

// DMA tag kinds (bits 28-30 of a tag).
enum : uint32_t {
  DMA_TAG_REFE = 0,
  DMA_TAG_CNT = 1,
  DMA_TAG_NEXT = 2,
  DMA_TAG_REF = 3,
  DMA_TAG_REFS = 4,
  DMA_TAG_CALL = 5,
  DMA_TAG_RET = 6,
  DMA_TAG_END = 7,
};
// The low 64 bits of a DMA tag.
constexpr uint64_t hostDmaTag(uint32_t id, uint32_t qwc, uint32_t address) {
  return (qwc & 0xFFFF) | uint64_t{id & 7} << 28 | uint64_t{address} << 32;
}
constexpr uint32_t kHostScratchpadFlag = 0x80000000u;
constexpr uint32_t kHostScratchpadBytes = 16384;

// The DMA address of a host pointer: a main-memory address, or the scratchpad
// flag and offset for a pointer into the scratchpad; fatal for anything else.
uint32_t hostDmaAddress(const void* p);

// Writing CHCR with STR set starts the channel from the other registers.
void hostDmaWrite(HostDmaChannel ch, HostDmaReg reg, uint32_t value);
uint32_t hostDmaRead(HostDmaChannel ch, HostDmaReg reg);
bool hostDmaBusy(HostDmaChannel ch);

// D_STAT's channel-end bits (bit n for channel n); writing a bit clears it.
uint32_t hostDmaStatus();
void hostDmaClearStatus(uint32_t bits);
// D_CTRL and D_PCR, kept as written.
void hostDmaWriteControl(uint32_t value);
void hostDmaWritePriority(uint32_t value);
uint32_t hostDmaReadPriority();

enum class HostDmaTiming { AtStart, AtFrameEnd };
void hostDmaSetTiming(HostDmaTiming timing);
HostDmaTiming hostDmaTiming();
// Runs every held transfer, and those their handlers start, until none is left.
void hostDmaRunHeld();
// Waits until the channel is idle.
void hostDmaWait(HostDmaChannel ch);
// Every channel idle and nothing held; registers and status cleared.
void hostDmaReset();

// The scratchpad: 16 KB the CPU reads and writes directly.
uint8_t* hostScratchpad();

// Tests and tools may watch what reaches the devices: the tap sees every piece
// of a transfer as it is handed over (firstWord 2 for a tag's upper half under
// tag transfer). A null tap stops watching.
using HostDmaTap = void (*)(HostDmaChannel ch, const uint8_t* data, uint32_t qwords, int firstWord);
void hostDmaSetTap(HostDmaTap tap);
