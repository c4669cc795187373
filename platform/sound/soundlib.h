// The remote sound library: the I/O processor's driver of the sound processor,
// which the main processor reaches with numbered commands, batches of register
// writes and transfers through I/O-processor memory.
//
// Register entries are numbered as the library numbers them: voice registers
// are the register number + voice × 2 + core, core registers the register
// number + core.
//   parameters  0x0000 volume left, 0x0100 volume right, 0x0200 pitch,
//               0x0300 envelope 1, 0x0400 envelope 2, 0x0500 envelope level
//               (voice); 0x0800 core mix, 0x0980/0x0A80 master left/right,
//               0x0B80/0x0C80 effect return, 0x0D80/0x0E80 external input,
//               0x0F80/0x1080 data input (core)
//   switches    0x1300 pitch modulation, 0x1400 noise, 0x1500 key on,
//               0x1600 key off, 0x1700 end flags, 0x1800 dry left,
//               0x1900 effect left, 0x1A00 dry right, 0x1B00 effect right
//   addresses   0x1D00 effect end (core); 0x2040 start, 0x2140 loop,
//               0x2240 next (voice); byte addresses
// An entry the library does not know is ignored (a command returns -1).
#pragma once

#include <cstdint>
#include <functional>

enum HostSoundCommand : int {
  kSoundCmdInit = 0x8000,            // registers to their defaults (memory is kept)
  kSoundCmdSetParam = 0x8010,        // (entry, value)
  kSoundCmdSetSwitch = 0x8030,       // (entry, mask)
  kSoundCmdGetSwitch = 0x8040,       // (entry) -> mask
  kSoundCmdSetAddress = 0x8050,      // (entry, byte address)
  kSoundCmdSetCoreAttr = 0x8070,     // (attribute, value)
  kSoundCmdRunBatch = 0x80B0,        // (I/O-processor address, record count) -> records run
  kSoundCmdVoiceTransfer = 0x80D0,   // (channel, I/O-processor address, sound address, bytes)
  kSoundCmdWaitTransfer = 0x80F0,    // (channel) -> 1 when the channel's transfer is done
  kSoundCmdGetEffectAttr = 0x8140,   // (core, HostSoundEffectAttr*)
  kSoundCmdClearEffect = 0x8190,     // (core, channel, mode): zeroes the mode's work area
  kSoundCmdSetEffectMode = 0x81A0,   // (core, HostSoundEffectAttr*)
  kSoundCmdSetEffectParams = 0x81B0, // (core, HostSoundEffectAttr*): depths, delay, feedback
};

// Core attributes: the attribute number is the kind × 2 + core.
constexpr int kSoundCoreAttrEffectEnable = 2;

// One record of a batch, as it lies in I/O-processor memory.
struct HostSoundBatchRecord {
  uint16_t kind;  // 1 set parameter, 2 set switch, 3 set address
  uint16_t entry;
  uint32_t value;
};
static_assert(sizeof(HostSoundBatchRecord) == 8, "batch records are 8 bytes");
enum : uint16_t { kSoundBatchParam = 1, kSoundBatchSwitch = 2, kSoundBatchAddress = 3 };

// The effect attributes: depths are the effect return volumes.
struct HostSoundEffectAttr {
  int32_t core;
  int32_t mode;
  int16_t depthLeft;
  int16_t depthRight;
  int32_t delay;
  int32_t feedback;
};
static_assert(sizeof(HostSoundEffectAttr) == 20, "effect attribute record is 20 bytes");

// The first sound address that samples may use, and the silent block that the
// library keeps for voices with nothing to play: one block that loops on
// itself.
constexpr uint32_t kSoundSilentAddress = 0x5000;

// Sets up the link to the library (no effect on the sound processor).
int hostSoundLinkInit();
// Runs one command; the result is the command's (0 for success, -1 for a bad
// argument, or the value asked for).
int hostSoundCommand(int command, uintptr_t a = 0, uintptr_t b = 0, uintptr_t c = 0,
                     uintptr_t d = 0);
// Sees every batch the library runs, as it runs it (tests keep a record of
// what each frame sent). An empty observer removes it.
using HostSoundBatchObserver = std::function<void(const HostSoundBatchRecord* records, int count)>;
void hostSoundObserveBatches(HostSoundBatchObserver observer);

// Copies main-processor bytes into I/O-processor memory; 0, or -1 when the
// range leaves that memory.
int hostSoundCopyToIop(uint32_t iopAddress, const void* source, uint32_t size);
