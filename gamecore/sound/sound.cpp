// The sound manager's core: samples, voice channels, the per-frame batch and
// the frame's order of sound work.
#include "gamecore/sound/sound.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "gamecore/kernel/mem.h"
#include "gamecore/sound/streamserver.h"
#include "platform/iop/iop_memory.h"
#include "platform/kernel.h"
#include "platform/log.h"
#include "platform/sound/spu.h"
#include "gamecore/objects/factory.h"
#include "gamecore/objects/game.h"
#include "gamecore/objects/gameobj.h"
#include "gamecore/objects/gametasks.h"
#include "gamecore/objects/prop.h"
#include "gamecore/objects/script.h"
#include "gamecore/kernel/emath.h"
#include "gamecore/world/world.h"

// Keeps the registered samples in sound memory and turns play requests into register writes for
// hardware voices. soundInit must come first, as it creates the buffers and the server link that
// the rest uses. Playing, stopping and panning queue records or set key bits, and
// soundFlushCommandBuffer sends them together near the end of soundFrame. Samples are stacked
// upward in sound memory in list order, so they are released by cutting the list.
// sequenceInProgress and sequenceVolume carry the context of the current sequence into
// soundPlaySound.
#define SOUND_ASSERT(expr, value) \
  ((expr) ? (void)0 : hostAssertFailed(#expr, __FILE__, __LINE__, nullptr, static_cast<int>(value)))

// Entries lie in address order, and the end of the last one is where the next sample may begin.
// name and sample are pointers kept as given, so they must outlive the entry.
soundListEntry soundList[kSoundMaxSounds];
int nmSounds;
channelInfoEntry channelInfo[kSoundChannels];
int nextChannel;
delaySound delaySoundList[kSoundDelaySlots];
HostSoundBatchRecord batchBuffer[kSoundBatchRecords];
int nmBatchCommands;
// Pending key-on and key-off bits, one word per core and one bit per voice, gathered until the
// next flush.
uint32_t kons[2];
uint32_t koffs[2];
float soundSfxVolume = 1.0f;
float soundMusicVolume = 1.0f;
int soundStereoEnable = 1;
float masterVolume;
int soundFrameNm;
// Frames left during which soundPlaySound refuses to play, lowered once per soundFrame. A negative
// value is not counted down and blocks until it is set again.
int disableSoundPlaying;
// The pause state seen last time, so that pauseProcess acts on a change and not on each frame.
int paused;
int sequenceInProgress = -1;
float sequenceVolume = 1.0f;
uint32_t batchIopBuffer;
uint32_t IOPbuffer;
HostRpcClient gCd;
// One entry per allocated block, not per stream: a block can hold the rings of several streams.
uint32_t streamAllocation[kSoundStreams];
int nmAllocations;
uint8_t sbuffin[16];
uint8_t sbuff[64];

namespace {

constexpr int kBatchIopBytes = 4096;
constexpr int kTransferPiece = 4096;
constexpr int kStreamBufferMargin = 4096;
constexpr int kStreamBufferMinBlock = 16384;

constexpr channelVoice voiceOf(int channel) {
  // Channel 23 is voice 23 of core 0, channel 24 is voice 0 of core 1 and channel 30 is voice 6 of
  // core 1.
  return channel < 24 ? channelVoice{0, channel} : channelVoice{1, channel - 24};
}

bool validChannel(int channel) { return channel >= 0 && channel < kSoundChannels; }

// Register entry of a voice register for a channel.
uint16_t voiceEntry(uint16_t reg, int channel) {
  const channelVoice& cv = channelVoiceInfo[channel];
  // The voice number sits above the core bit. For channel 30 (core 1, voice 6), register 0x0200
  // becomes 0x0200 + 12 + 1 = 0x020D.
  return static_cast<uint16_t>(reg + cv.voice * 2 + cv.core);
}

// Reverses the byte order: 0x80BB0000, as a little-endian load sees it, becomes 0xBB80, which is
// 48000.
uint32_t be32(uint32_t v) {
  return (v >> 24) | ((v >> 8) & 0xFF00) | ((v << 8) & 0xFF0000) | (v << 24);
}

bool sameName(const char* a, const char* b) {
  for (;; ++a, ++b) {
    char x = *a, y = *b;
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
    if (!x) return true;
  }
}

void keyOn(int channel) {
  const channelVoice& cv = channelVoiceInfo[channel];
  kons[cv.core] |= 1u << cv.voice;
  // Withdraws a key-off from earlier in the frame, because the flush lets key-offs win. A channel
  // stopped and then reused in one frame therefore still starts.
  koffs[cv.core] &= ~(1u << cv.voice);
}

void keyOff(int channel) {
  const channelVoice& cv = channelVoiceInfo[channel];
  koffs[cv.core] |= 1u << cv.voice;
}

// The "vag" entries of a lump: registered as the lump loads; only the header
// stays in main memory.
int vagInit(char* name, void* data, int size) {
  // Must precede any read of the header, and it also keeps the unsigned subtraction below from
  // wrapping.
  if (size < static_cast<int>(sizeof(_vagHeader))) {
    hostPrintf("vag '%s' too short\n", name);
    return 0;
  }
  // The header is read in place and the blocks go to sound memory by DMA:
  // a sample off its quadword is refused unread (and never registered).
  if (reinterpret_cast<uintptr_t>(data) % 16) {
    hostPrintf("vag '%s' refused: not on a quadword boundary\n", name);
    return 0;
  }
  auto* vag = static_cast<_vagHeader*>(data);
  uint32_t dataSize = be32(vag->dataSizeBE);
  if (dataSize > static_cast<uint32_t>(size) - sizeof(_vagHeader)) {
    // The header claims more data than the resource holds: the sample is
    // refused (not registered) and plays silence if anything asks for it.
    hostPrintf("vag '%s' refused: %u bytes of data claimed, %d in the resource\n", name,
               static_cast<unsigned>(dataSize), size - static_cast<int>(sizeof(_vagHeader)));
    vag->size = 0;
    vag->pitch = getStockPitch(vag);
    vag->address = kSoundSilentAddress;
    vag->loop = 0;
    return 0;
  }
  soundAddSound(name, vag, noNewVags != 0);
  // soundAddSound has to be done with the blocks by now, since the value returned covers the bytes
  // past kVagKeptBytes.
  return size > kVagKeptBytes ? size - kVagKeptBytes : 0;
}

LumpTypeRegistration vagType("vag", vagInit, nullptr);

}  // namespace

const channelVoice channelVoiceInfo[kSoundChannels] = {
#define V(c) voiceOf(c)
    V(0),  V(1),  V(2),  V(3),  V(4),  V(5),  V(6),  V(7),  V(8),  V(9),  V(10),
    V(11), V(12), V(13), V(14), V(15), V(16), V(17), V(18), V(19), V(20), V(21),
    V(22), V(23), V(24), V(25), V(26), V(27), V(28), V(29), V(30), V(31), V(32),
    V(33), V(34), V(35), V(36), V(37), V(38), V(39), V(40), V(41), V(42),
#undef V
};

// ---- commands ------------------------------------------------------------------------------

void soundQueueCommand(uint16_t kind, uint16_t entry, uint32_t value) {
  // When the buffer is full, the record is dropped without a message.
  if (nmBatchCommands >= kSoundBatchRecords) return;
  batchBuffer[nmBatchCommands++] = {kind, entry, value};
}

// Packs up to four words, low byte first, into the shared request buffer, whose unused rest is
// zero. The functions named below send the full 16 bytes even when fewer words are given. The
// reply buffer is shared too, so each call overwrites the last reply.
int soundServerCall(int function, const uint32_t* words, int count) {
  std::memset(sbuffin, 0, sizeof sbuffin);
  for (int i = 0; i < count && i < 4; ++i)
    for (int b = 0; b < 4; ++b) sbuffin[4 * i + b] = static_cast<uint8_t>(words[i] >> (8 * b));
  int sendSize = count > 0 ? 4 * count : 0;
  if (function == kStreamSrvPause || function == kStreamSrvResume) sendSize = 16;
  if (function == kStreamSrvData || function == kStreamSrvReset || function == kStreamSrvVolume ||
      function == kStreamSrvMix)
    sendSize = 16;
  return hostRpcCall(&gCd, function, sbuffin, sendSize, sbuff, sizeof sbuff);
}

void soundFlushCommandBuffer() {
  // A voice with both bits set is not started: a stop requested after a start in the same frame
  // wins.
  for (int c = 0; c < 2; ++c) kons[c] &= ~koffs[c];
  for (int c = 0; c < 2; ++c) {
    // Key-ons are appended after the volume, pitch and address records queued during the frame, so
    // a voice has its registers before it starts.
    if (kons[c]) soundQueueCommand(kSoundBatchSwitch, static_cast<uint16_t>(0x1500 + c), kons[c]);
    kons[c] = 0;
  }
  for (int c = 0; c < 2; ++c) {
    if (koffs[c]) soundQueueCommand(kSoundBatchSwitch, static_cast<uint16_t>(0x1600 + c), koffs[c]);
    koffs[c] = 0;
  }
  if (nmBatchCommands == 0) return;
  uint8_t bytes[kSoundBatchRecords * sizeof(HostSoundBatchRecord)];
  for (int i = 0; i < nmBatchCommands; ++i) {
    uint8_t* p = bytes + i * sizeof(HostSoundBatchRecord);
    const HostSoundBatchRecord& r = batchBuffer[i];
    // Written byte by byte, low byte first, which fixes the layout the batch command reads: two
    // bytes of kind, two of entry and four of value.
    p[0] = static_cast<uint8_t>(r.kind);
    p[1] = static_cast<uint8_t>(r.kind >> 8);
    p[2] = static_cast<uint8_t>(r.entry);
    p[3] = static_cast<uint8_t>(r.entry >> 8);
    for (int b = 0; b < 4; ++b) p[4 + b] = static_cast<uint8_t>(r.value >> (8 * b));
  }
  uint32_t n = static_cast<uint32_t>(nmBatchCommands) * sizeof(HostSoundBatchRecord);
  hostSoundCopyToIop(batchIopBuffer, bytes, n);
  hostSoundCommand(kSoundCmdRunBatch, batchIopBuffer, static_cast<uintptr_t>(nmBatchCommands));
  nmBatchCommands = 0;
}

// ---- start-up, sleep and restore --------------------------------------------------------------

void soundInitHardware() {
  hostSoundCommand(kSoundCmdInit);
  hostSoundCommand(kSoundCmdSetParam, 0x0980, 0x3FFF);
  hostSoundCommand(kSoundCmdSetParam, 0x0A80, 0x3FFF);
  // masterVolume must already lie between 0 and 1, as soundInit ensures. 0.5 gives 8191.
  uint32_t mv = static_cast<uint32_t>(masterVolume * 16383.0f);
  hostSoundCommand(kSoundCmdSetParam, 0x0981, mv);
  hostSoundCommand(kSoundCmdSetParam, 0x0A81, mv);
  for (int c = 0; c < 2; ++c) {
    for (uint32_t reg : {0x0B80u, 0x0C80u, 0x0F80u, 0x1080u}) hostSoundCommand(kSoundCmdSetParam, reg + c, 0);
    if (c == 1) {
      hostSoundCommand(kSoundCmdSetParam, 0x0D81, 0x7FFF);
      hostSoundCommand(kSoundCmdSetParam, 0x0E81, 0x7FFF);
    }
    hostSoundCommand(kSoundCmdSetSwitch, 0x1300 + c, 0);
    hostSoundCommand(kSoundCmdSetSwitch, 0x1400 + c, 0);
  }
  hostSoundCommand(kSoundCmdSetParam, 0x0800, 0x0C00);
  hostSoundCommand(kSoundCmdSetParam, 0x0801, 0x0C0C);
}

void soundInit(float volume) {
  masterVolume = std::clamp(volume, 0.0f, 1.0f);
  hostPrint("a\n");
  hostSoundLinkInit();
  soundInitHardware();
  hostPrint("b\n");
  for (channelInfoEntry& c : channelInfo) {
    c.sample = nullptr;
    c.flags = 0;
  }
  hostPrint("c\n");
  // The buffers must not exist yet; a second soundInit trips here before it can lose the first
  // allocation.
  SOUND_ASSERT(!batchIopBuffer, batchIopBuffer);
  batchIopBuffer = hostIopAlloc(kBatchIopBytes);
  SOUND_ASSERT(!IOPbuffer, IOPbuffer);
  IOPbuffer = hostIopAlloc(kBatchIopBytes);
  hostPrint("d\n");
  // The server is one of the modules loaded at start-up; a bind that finds it
  // not yet running tries again after a short wait.
  while (!hostRpcBind(&gCd, kStreamServerId)) hostClockAdvance(34'000);
  hostPrint("e\n");
  // The hardware was set up above, so the restore is told to deal with the stream buffers alone.
  soundRestore(false);
  soundUpdateAdjustments();
}

void soundSleep() {
  // Memory is freed by block, after which all rings are zeroed, since one block may have served
  // several streams. Entries and count must return to zero because soundRestore fills them from
  // the start and asserts that each is empty.
  for (uint32_t& a : streamAllocation) {
    if (a) hostIopFree(a);
    a = 0;
  }
  nmAllocations = 0;
  for (streamRecord& s : stream) {
    s.ringAddress = 0;
    s.ringSize = 0;
  }
  soundServerCall(kStreamSrvSleep, nullptr, 0);
}

// Shares out memory for the stream rings. Each round takes the largest free block and packs into
// it as many of the remaining streams as fit. Streams left without memory get a zero ring, and the
// server is told about them as well.
void soundRestore(bool reinit) {
  if (reinit) {
    streamBufferSize[0] = 204800;
    soundInitHardware();
  }
  int next = 0;
  int nmStreamsAllocated = 0;
  while (next < kSoundStreams) {
    int maxSize = static_cast<int>(hostIopMaxFreeBlock());
    hostPrintf("maxSize=%dk\n", maxSize / 1024);
    if (maxSize < kStreamBufferMinBlock) break;
    int n = 0, total = 0;
    // The first stream of a round is taken even if it is too big. A wish for 204800 bytes in a
    // free block of 100000 gets the whole block and a ring of 100000 - 4096 = 95904.
    while (next + n < kSoundStreams &&
           (n == 0 || total + streamBufferSize[next + n] + kStreamBufferMargin <= maxSize)) {
      total += streamBufferSize[next + n] + kStreamBufferMargin;
      ++n;
    }
    int size = std::min(total, maxSize);
    hostPrintf("tot=%d maxSize=%d\n", total, maxSize);
    SOUND_ASSERT(!streamAllocation[nmAllocations], streamAllocation[nmAllocations]);
    uint32_t buffer = hostIopAlloc(static_cast<uint32_t>(size));
    SOUND_ASSERT(buffer, size);
    streamAllocation[nmAllocations] = buffer;
    int offset = 0;
    for (int i = 0; i < n; ++i) {
      streamRecord& s = stream[next + i];
      // The margin is split: 2048 bytes lie before the ring and 2048 after it.
      s.ringAddress = static_cast<int32_t>(buffer + offset + 2048);
      s.ringSize = n == 1 ? size - kStreamBufferMargin : streamBufferSize[next + i];
      offset += streamBufferSize[next + i] + kStreamBufferMargin;
    }
    nmStreamsAllocated += n;
    SOUND_ASSERT(nmStreamsAllocated <= kSoundStreams, nmStreamsAllocated);
    ++nmAllocations;
    next += n;
  }
  for (; next < kSoundStreams; ++next) {
    stream[next].ringAddress = 0;
    stream[next].ringSize = 0;
  }
  hostPrintf("made %d allocations\n", nmAllocations);
  for (int s = 0; s < kSoundStreams; ++s) {
    hostPrintf("%d: %d %d\n", s, stream[s].ringAddress, stream[s].ringSize);
    stream[s].name[0] = 0;
    stream[s].left = 0;
    stream[s].size = 0;
    stream[s].flags = 0;
    stream[s].preloaded = 0;
    uint32_t w[3] = {static_cast<uint32_t>(s), static_cast<uint32_t>(stream[s].ringAddress),
                     static_cast<uint32_t>(stream[s].ringSize)};
    soundServerCall(kStreamSrvSetRing, w, 3);
  }
  soundServerCall(kStreamSrvReady, nullptr, 0);
}

// Pairs with soundIOPEnable. Sample transfers and the effect setup run between the two, so a path
// that skips the second leaves the server paused.
void soundIOPDisable() { soundServerCall(kStreamSrvPause, nullptr, 0); }
void soundIOPEnable() { soundServerCall(kStreamSrvResume, nullptr, 0); }

void soundError(const char* text) {
  hostPrintf("SOUND ERROR: %s\n", text);
  hostAssertFailed("0", __FILE__, __LINE__, nullptr, 0);
}

void soundPrintChannelInfo() {}

// Writes the registers directly and not through the batch, so it does not wait for a flush.
// soundInitHardware sets the same four again.
void soundQuiet() {
  for (uint32_t entry : {0x0980u, 0x0A80u, 0x0981u, 0x0A81u}) hostSoundCommand(kSoundCmdSetParam, entry, 0);
}

void soundDisable(float seconds) { disableSoundPlaying = static_cast<int>(seconds * 50.0f); }

// ---- samples ---------------------------------------------------------------------------------------

int getStockPitch(_vagHeader* sample) {
  // 4096 stands for 48000 Hz, so a sample at 24000 Hz gets 2048. The product is formed in 64 bits
  // because a high rate times 4096 would overflow an int.
  return static_cast<int>(static_cast<int64_t>(static_cast<int32_t>(be32(sample->rateBE))) * 4096 / 48000);
}

int convertEnd(int value) { return static_cast<int>(be32(static_cast<uint32_t>(value))); }

// Copies the blocks behind the header to sound memory and returns when they have arrived.
// sample->size must already be in native byte order, as soundAddSound leaves it.
void transferVAG(_vagHeader* sample, int address) {
  soundIOPDisable();
  const int size = sample->size;
  // Rounds up to 64 bytes, so 100 becomes 128, and the added tail is cleared below so that no
  // stray bytes are sent.
  const int padded = (size + 63) & ~63;
  auto* copy = static_cast<uint8_t*>(memAlloc(std::max(padded, 64), "vag"));
  if (!copy) soundError("Couldn't allocate aligned VAG body copy.");
  std::memcpy(copy, reinterpret_cast<uint8_t*>(sample) + sizeof(_vagHeader), static_cast<size_t>(size));
  std::memset(copy + size, 0, static_cast<size_t>(padded - size));
  for (int off = 0; off < padded; off += kTransferPiece) {
    int piece = std::min(kTransferPiece, padded - off);
    if (hostSoundCopyToIop(IOPbuffer, copy + off, static_cast<uint32_t>(piece)) < 0)
      soundError("Failed to transfer to IOP.");
    if (hostSoundCommand(kSoundCmdVoiceTransfer, 0, IOPbuffer, static_cast<uintptr_t>(address + off),
                         static_cast<uintptr_t>(piece)) < 0)
      soundError("Failed to transfer to SPU2");
    // The wait is needed in each round, because the next piece overwrites the same IOPbuffer.
    if (hostSoundCommand(kSoundCmdWaitTransfer, 0) != 1) soundError("Complete transfer to SPU2 failed");
  }
  memFree(copy);
  soundIOPEnable();
}

void soundAddSound(char* name, _vagHeader* sample, bool noNew) {
  sample->size = static_cast<int32_t>(be32(sample->dataSizeBE));
  sample->pitch = getStockPitch(sample);
  // A name already listed, in whatever case, shares the address and loop mark of the first sample,
  // and nothing is transferred. The list goes on pointing at the first header.
  for (int i = 0; i < nmSounds; ++i) {
    if (sameName(soundList[i].name, name)) {
      sample->address = soundList[i].sample->address;
      sample->loop = soundList[i].sample->loop;
      return;
    }
  }
  if (noNew) return;
  if (nmSounds >= kSoundMaxSounds) {
    // Beyond the list: the sample stays silent and takes no sound memory.
    hostPrintf("sound list full: '%s' is not registered\n", name);
    sample->address = kSoundSilentAddress;
    sample->loop = 0;
    return;
  }
  const int size = sample->size;
  // Starts after the last sample, rounded up to 64: an end of 5000 gives 5056.
  int address = nmSounds ? soundList[nmSounds - 1].end : kSoundFirstAddress;
  address = (address + 63) & ~63;
  // Keeps 1024 bytes spare below the effect area. The sum is taken in 64 bits so that a huge size
  // cannot wrap and seem to fit.
  if (static_cast<int64_t>(address) + size + 1024 < static_cast<int64_t>(kSoundMemoryBytes) - effectsBufferSize) {
    sample->address = address;
    const uint8_t* blocks = reinterpret_cast<const uint8_t*>(sample) + sizeof(_vagHeader);
    sample->loop = 0;
    // Looks at the flag byte of each block but the last, so a loop start found in the final block
    // alone does not make the sample loop.
    for (int o = 0; o < size - kAdpcmBlockBytes; o += kAdpcmBlockBytes)
      if (blocks[o + 1] & kAdpcmFlagLoopStart) sample->loop = 1;
    transferVAG(sample, address);
  } else {
    sample->address = kSoundSilentAddress;
    sample->loop = 0;
  }
  soundList[nmSounds++] = {name, sample, address + size, 0};
}

_vagHeader* soundMapSound(const char* name, int) {
  if (!name) return nullptr;
  for (int i = 0; i < nmSounds; ++i)
    if (sameName(soundList[i].name, name)) return soundList[i].sample;
  return nullptr;
}

void soundLock(int level) {
  // Raises lock levels and does not lower them. Samples locked at 2 survive soundClear(1),
  // provided no entry before them has a level of 1 or less.
  for (int i = 0; i < nmSounds; ++i)
    if (soundList[i].lockLevel < level) soundList[i].lockLevel = static_cast<int8_t>(level & 0xFF);
}

int soundGetFreeRam() {
  return static_cast<int>(kSoundMemoryBytes) - effectsBufferSize - (nmSounds ? soundList[nmSounds - 1].end : 0);
}

// ---- channels ---------------------------------------------------------------------------------------

int findChannel() {
  // The search begins after the channel given out last, so voices are used in turn and a freed one
  // rests as long as possible. It returns -1 when all channels are playing or kept.
  for (int i = 0; i < kSoundChannels + 1; ++i) {
    nextChannel = nextChannel >= kSoundChannels - 1 ? 0 : nextChannel + 1;
    if (!(channelInfo[nextChannel].flags & (kChannelKept | kChannelPlaying))) return nextChannel;
  }
  return -1;
}

// Loudness falls in a straight line between the two distances, and the sideways offset splits it.
// With 360 and 840, a sound 600 away has a = 0.5; if it lies 420 to the right, s is 0.5, which
// gives 0.25 left and 0.75 right.
void pan(Point3 position, float nearDist, float farDist, float* left, float* right) {
  Point3 d = {position.x - worldCameraPos.x, position.y - worldCameraPos.y, position.z - worldCameraPos.z};
  float dist = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
  float a;
  if (dist <= nearDist)
    a = 1.0f;
  else if (farDist > nearDist)
    a = std::max(0.0f, 1.0f - (dist - nearDist) / (farDist - nearDist));
  else
    a = 0.0f;  // equal distances: a hard edge
  // The camera's right axis is the first column of its matrix.
  float side = d.x * worldCameraMatrix.m[0][0] + d.y * worldCameraMatrix.m[1][0] + d.z * worldCameraMatrix.m[2][0];
  float s;
  if (farDist > 0.0f)
    s = std::clamp(side / farDist, -1.0f, 1.0f);
  else
    s = side > 0.0f ? 1.0f : (side < 0.0f ? -1.0f : 0.0f);
  *left = a * (1.0f - s);
  *right = a * (1.0f + s);
}

// Takes gains without the effects volume, which is applied here. In mono both sides get the
// average, so 0.25 and 0.75 become 0.5, or 8191 in the register. Gains above 1, which pan can
// return for one side, are capped.
void soundChangeVolume(int channel, float left, float right) {
  if (!validChannel(channel)) return;
  float l = left * soundSfxVolume, r = right * soundSfxVolume;
  if (!soundStereoEnable) l = r = (l + r) / 2.0f;
  auto reg = [](float v) {
    int x = static_cast<int>(v * 16383.0f);
    return static_cast<uint32_t>(std::clamp(x, 0, 16383));
  };
  soundQueueCommand(kSoundBatchParam, voiceEntry(0x0000, channel), reg(l));
  soundQueueCommand(kSoundBatchParam, voiceEntry(0x0100, channel), reg(r));
}

// Sets the volume from position alone and leaves out the channel's own volume. A scale of 2
// stretches the distances to 720 and 1680.
void soundPan2D(int channel, Point3* position, float scale) {
  if (!validChannel(channel) || !position) return;
  float l, r;
  pan(*position, 360.0f * scale, 840.0f * scale, &l, &r);
  soundChangeVolume(channel, l, r);
}

void soundChangePitch(int channel, float factor) {
  if (!validChannel(channel) || !channelInfo[channel].sample) return;
  // Works from the sample's stock pitch, so repeated calls do not multiply up.
  uint32_t p = static_cast<uint32_t>(static_cast<int>(channelInfo[channel].sample->pitch * factor));
  soundQueueCommand(kSoundBatchParam, voiceEntry(0x0200, channel), p);
}

// Returns the channel, or -1 if nothing was started now, which includes a sound put off by a
// delay. Callers therefore get no handle for a delayed sound.
int soundPlaySound(_vagHeader* sample, Point3* position, float pitchFactor, float volume, float delaySeconds) {
  if (disableSoundPlaying != 0 || !sample) return -1;
  if (delaySeconds > 0.0f) {
    for (delaySound& d : delaySoundList) {
      // A due frame of 0 marks a free slot. When all are taken, the sound is dropped.
      if (d.dueFrame != 0) continue;
      d.sample = sample;
      d.hasPosition = position != nullptr;
      if (position) d.position = *position;
      d.pitch = pitchFactor;
      // The sequence's volume is folded in now, because sequenceVolume is back at 1 when
      // soundFrame plays the sound.
      d.volume = volume * sequenceVolume;
      d.dueFrame = soundFrameNm + static_cast<int>(delaySeconds * 50.0f);
      d.sequenceSlot = sequenceInProgress;
      return -1;
    }
    return -1;
  }
  const bool looping = sample->loop != 0;
  // Outside a sequence, -1 is stored as 0xFFFF, which matches no slot index when channels are
  // searched by slot.
  const uint16_t slot = static_cast<uint16_t>(sequenceInProgress);
  if (looping) {
    // A loop needs a sequence, whose end will stop it. The check below refuses a second copy for
    // the same slot, so a repeated loop event does not stack up voices.
    if (sequenceInProgress == -1) return -1;
    for (const channelInfoEntry& c : channelInfo)
      if (c.sample == sample && c.sequenceSlot == slot) return -1;
  }
  int channel = findChannel();
  if (channel < 0) return -1;
  channelInfoEntry& ch = channelInfo[channel];
  ch.sample = sample;
  ch.flags = looping ? (kChannelPlaying | kChannelLooping) : kChannelPlaying;
  ch.sequenceSlot = slot;
  const sequenceRecord* seq =
      sequenceInProgress >= 0 && sequenceInProgress < kSoundSequences ? &sequence[sequenceInProgress] : nullptr;
  if (seq) {
    ch.sequenceCounter = seq->counter;
    if (seq->notPausedWithGame) ch.flags |= kChannelNotPausedWithGame;
  }
  // Capped at 16383: a stock pitch of 4096 with a factor of 5 would give 20480. The value is kept
  // so that pauseProcess can put it back.
  ch.pitch = static_cast<uint32_t>(std::clamp(static_cast<int>(sample->pitch * pitchFactor), 0, 16383));
  ch.volume = volume;
  float gl = 1.0f, gr = 1.0f;
  if (position) {
    if (seq)
      pan(*position, seq->nearDist, seq->farDist, &gl, &gr);
    else
      pan(*position, 360.0f, 840.0f, &gl, &gr);
  }
  float left = gl * volume * sequenceVolume, right = gr * volume * sequenceVolume;
  // An inaudible one-shot is not keyed on, but an inaudible loop is, as its volume may be raised
  // later.
  if (left <= 0.0f && right <= 0.0f && !looping) return -1;
  soundChangeVolume(channel, left, right);
  soundQueueCommand(kSoundBatchParam, voiceEntry(0x0200, channel), ch.pitch);
  soundQueueCommand(kSoundBatchAddress, voiceEntry(0x2040, channel), static_cast<uint32_t>(sample->address));
  soundQueueCommand(kSoundBatchParam, voiceEntry(0x0300, channel), 0x00FF);
  soundQueueCommand(kSoundBatchParam, voiceEntry(0x0400, channel), 0x1FC0);
  soundQueueCommand(kSoundBatchAddress, voiceEntry(0x2140, channel), kSoundSilentAddress);
  keyOn(channel);
  return channel;
}

// Does not check the index, so callers must pass a valid one. Clearing the flags also drops the
// kept mark, which frees the channel for findChannel at once.
void soundStopChannel(int channel) {
  keyOff(channel);
  channelInfo[channel].flags = 0;
}

void soundStopSound(int id) {
  if (id == -1) return;
  if (id & 0x8000) {
    soundStopSequence(id);
    return;
  }
  if (validChannel(id)) soundStopChannel(id);
}

void soundStopAllSounds() {
  // A count of zero frees the slot: runSequences skips it and a new start may claim it.
  for (sequenceRecord& s : sequence) s.state.count = 0;
  for (int c = 0; c < kSoundChannels; ++c) soundStopChannel(c);
}

void soundMakePersistant(int id) {
  if (id == -1) return;
  if (id & 0x8000) {
    soundMakeSequencePersistant(id);
    return;
  }
  // findChannel passes over a kept channel even after its sound has ended; soundStopChannel
  // releases it.
  if (validChannel(id)) channelInfo[id].flags |= kChannelKept;
}

void pauseProcess() {
  int now = gameIsPaused() ? 1 : 0;
  if (now && !paused) {
    for (int c = 0; c < kSoundChannels; ++c) {
      channelInfoEntry& ch = channelInfo[c];
      if ((ch.flags & (kChannelKept | kChannelPlaying)) && !(ch.flags & kChannelNotPausedWithGame)) {
        // Pitch 0 halts the voice where it is, so it resumes from the same place. The paused flag
        // records which channels to restore.
        soundQueueCommand(kSoundBatchParam, voiceEntry(0x0200, c), 0);
        ch.flags |= kChannelPaused;
      }
    }
  } else if (!now && paused) {
    for (int c = 0; c < kSoundChannels; ++c) {
      channelInfoEntry& ch = channelInfo[c];
      if (ch.flags & kChannelPaused) {
        soundQueueCommand(kSoundBatchParam, voiceEntry(0x0200, c), ch.pitch);
        ch.flags &= ~kChannelPaused;
      }
    }
  }
  paused = now;
}

void soundClear(int level) {
  for (delaySound& d : delaySoundList) d.dueFrame = 0;
  paused = 0;
  for (int c = 0; c < kSoundChannels; ++c) {
    channelInfo[c].sample = nullptr;
    soundStopChannel(c);
  }
  for (int i = 0; i < nmSounds; ++i) {
    // Cuts the list at the first entry whose lock level is not above the given one, and all later
    // entries go with it. Levels 2, 2, 1, 2 cleared at 1 leave two samples.
    if (soundList[i].lockLevel <= level) {
      nmSounds = i;
      break;
    }
  }
  for (int s = 0; s < kSoundSequences; ++s) {
    // Builds the same id as a start returns, so the counter matches and the sequence is reset.
    if (sequence[s].state.count) soundStopSound(s | sequence[s].counter << 8 | 0x8000);
    listDestroy(&sequence[s].link);
  }
  for (int s = 0; s < kSoundStreams; ++s) {
    uint32_t w[2] = {static_cast<uint32_t>(s), 0};
    soundServerCall(kStreamSrvVolume, w, 2);
    soundFadeStream(s);
  }
  soundSetAudioEffect(0, 0, 0, 0, 0);
  // Sends the key-offs gathered above without waiting for the next soundFrame.
  soundFlushCommandBuffer();
}

// ---- the frame ---------------------------------------------------------------------------------------

void soundFrame() {
  runMusicDucking();
  // Delayed sounds run under the slot they were requested in, which gives them that sequence's
  // distances and counter. The delay passed on is 0, so they are not put off again.
  for (delaySound& d : delaySoundList) {
    if (d.dueFrame == 0 || d.dueFrame > soundFrameNm) continue;
    sequenceInProgress = d.sequenceSlot;
    Point3 p = d.position;
    soundPlaySound(d.sample, d.hasPosition ? &p : nullptr, d.pitch, d.volume, 0.0f);
    d.dueFrame = 0;
  }
  sequenceInProgress = -1;
  pauseProcess();
  if (soundFrameNm % 4 == 0) runScreaming();
  runSequences();
  runAmbient();
  // Comes after the delayed sounds, the pause handling, the sequences and the ambience, so what
  // they queued goes out in this frame.
  soundFlushCommandBuffer();
  ++soundFrameNm;
  // Ended voices are collected once in eight frames, so a channel can stay marked as playing for a
  // few frames after its sound is over. Bit 6 of core 1 releases channel 30. Loops are left out,
  // since a looping voice passes its end while still sounding.
  if (soundFrameNm % 8 == 1) {
    uint32_t ended[2] = {static_cast<uint32_t>(hostSoundCommand(kSoundCmdGetSwitch, 0x1700)),
                         static_cast<uint32_t>(hostSoundCommand(kSoundCmdGetSwitch, 0x1701))};
    for (int c = 0; c < kSoundChannels; ++c) {
      const channelVoice& cv = channelVoiceInfo[c];
      if ((ended[cv.core] >> cv.voice & 1) && !(channelInfo[c].flags & kChannelLooping))
        channelInfo[c].flags &= ~kChannelPlaying;
    }
  }
  // Without speech, stream 0 follows the music volume: 0.25 gives 0.5 * 0.78125 = 0.390625, and
  // from 0.5 upward it stays at 0.78125.
  if (!(soundGetStreamPlayStatus(0) & kStreamSpeech))
    soundSetStreamVolume(0, std::min(1.0f, 2.0f * soundMusicVolume) * 0.78125f);
  if (disableSoundPlaying > 0) --disableSoundPlaying;
  if (soundFrameNm % 16 == 0) soundUpdateAdjustments();
}
