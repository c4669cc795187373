// Headset voice chat: see comm.h.
#include "gamecore/net/comm.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "gamecore/kernel/mem.h"
#include "gamecore/net/net.h"
#include "gamecore/net/netmsg.h"
#include "gamecore/save/save.h"
#include "gamecore/ui/frontend.h"
#include "platform/sound/headset.h"

// Moves headset audio through one shared block buffer, buffr, in a repeating cycle: read a block,
// encode and send it while the player speaks, overwrite it with the mix of the queued voices,
// write it out. commProcess recomputes the levels and commProcessReal steps the cycle, keeping its
// place in buffrmode between frames. Separately, commHandler queues arriving packets in
// packetbuffer, a ring whose current column is packetshift; mixBlock empties one column per block.
// commSystemInit and commInitNet must have run before voice can flow.
uint8_t packetbuffer[4][kCommSlots][kCommPacketBytes];
int32_t packetshift = 0;
uint8_t buffr[kCommBlockBytes];

// The options take the configuration's defaults until the configuration is
// applied to the running game.
int32_t commEnable = 0;
float commRecord = 0.8f;
float commThresh = 0.25f;
float commPlayback = 0.5f;
int32_t commEcho = 0;
int32_t commRVInternal = 25;
int32_t commRVThresh = 10000;
int32_t commPV = 100;
int32_t commSendmask = 0;
int32_t commNameMask = 0;
float commCVol = 0.0f;
int32_t timeout = 0;
int32_t comm_handle = -1;
int32_t codec = -1;
int32_t commHandle = -1, commStatusHandle = -1;
int32_t audinitted = 0;
int32_t lastCE = 0, lastlastCE = 0;
int32_t commRVInternalLast = -1;
int32_t buffrmode = 0;
// buffrfull counts the bytes of the block already moved; buffrout carries the length of the
// transfer under way, so both must survive between frames.
int32_t buffrfull = 0, buffrout = 0;

namespace {

// Byte 132 has two roles: the sender's number in a packet on the wire, the due flag once the
// packet sits in a slot.
constexpr int kSenderByte = kCommCodecBytes;
constexpr int kDueByte = kCommPacketBytes - 1;
constexpr uint16_t kVoiceRate = 8000;
constexpr int kOpenMode = 3;
constexpr uint16_t kRecordBuffer = 200;
constexpr uint16_t kPlayBuffer = 100;
constexpr char kCodecName[] = "GSM";

// Every call into the audio and codec libraries runs with the C library's
// allocations served by the engine heap.
class MallocRedirect {
 public:
  MallocRedirect() : saved_(enableMallocWrapper) { enableMallocWrapper = 1; }
  ~MallocRedirect() { enableMallocWrapper = saved_; }
  MallocRedirect(const MallocRedirect&) = delete;
  MallocRedirect& operator=(const MallocRedirect&) = delete;

 private:
  uint8_t saved_;
};

// This console's player bit, 0 when it has no player.
int myBit() {
  const int local = netGetLocalPlayerNmSafe(0);
  return local >= 0 && local < 4 ? 1 << local : 0;
}

void sendStatus(bool active) {
  unsigned char status = static_cast<unsigned char>(myBit() | (active ? kCommStatusActive : 0));
  if (commStatusHandle >= 0) netSendMessage(commStatusHandle, &status, 1);
}

void closeDevice() {
  hostAudClose(comm_handle);
  comm_handle = -1;
  sendStatus(false);
  commNameMask = 0;
}

bool qualifies(const HostAudFormat* formats, int count) {
  for (int i = 0; i < std::min(count, kHostAudMaxFormats); ++i)
    if (formats[i].channels == 1 && formats[i].bits == 16 && formats[i].minRate <= kVoiceRate &&
        formats[i].maxRate >= kVoiceRate)
      return true;
  return false;
}

int16_t sampleAt(int i) { return static_cast<int16_t>(buffr[2 * i] | (buffr[2 * i + 1] << 8)); }
void setSample(int i, int16_t s) {
  buffr[2 * i] = static_cast<uint8_t>(s);
  buffr[2 * i + 1] = static_cast<uint8_t>(static_cast<uint16_t>(s) >> 8);
}

// Tries the devices in turn; true when one opened.
bool openDevice() {
  HostAudOpenParams params;
  params.mode = kOpenMode;
  params.record = HostAudStream{1, 16, kVoiceRate, kRecordBuffer};
  params.play = HostAudStream{1, 16, kVoiceRate, kPlayBuffer};
  for (int index = 0;; ++index) {
    HostAudDeviceInfo info;
    if (hostAudEnumerate(index, &info) == kHostAudNoDevice) return false;
    if (!qualifies(info.record, info.recordCount) || !qualifies(info.play, info.playCount)) continue;
    int handle = -1;
    if (hostAudOpen(index, params, &handle) == 0) {
      comm_handle = handle;
      return true;
    }
  }
}

// Starts moving the rest of the block one way; false when the device
// refused (it is then closed).
bool startTransfer(bool write) {
  // After a partial transfer only the remainder is requested: with 500 of 1280 bytes moved, 780
  // more from offset 500.
  buffrout = kCommBlockBytes - buffrfull;
  const int started = write ? hostAudWriteAsync(comm_handle, buffr + buffrfull, &buffrout)
                            : hostAudReadAsync(comm_handle, buffr + buffrfull, &buffrout);
  if (started == 0) return true;
  closeDevice();
  return false;
}

// True once the transfer under way has completed the block. While it runs,
// after a failure (the device is closed) and after a part of the block (the
// cycle goes back to `restart` next frame) the cycle stops for this frame.
bool finishTransfer(int restart) {
  int result = 0;
  if (hostAudSync(&result)) return false;
  if (result != 0) {
    closeDevice();
    return false;
  }
  buffrfull += buffrout;
  if (buffrfull < kCommBlockBytes) {
    buffrmode = restart;
    return false;
  }
  buffrfull = 0;
  return true;
}

// A captured block: its peak, and while the player speaks a voice packet.
void takeBlock() {
  int peak = 0;
  // Doubling makes full scale 65536, so commCVol ends between 0 and 1; widening to int first keeps
  // -32768 from overflowing.
  for (int i = 0; i < kCommBlockSamples; ++i) peak = std::max(peak, std::abs(2 * static_cast<int>(sampleAt(i))));
  commCVol = static_cast<float>(peak) / 65536.0f;
  // Re-armed by each loud block, so short quiet gaps do not cut speech.
  if (peak > commRVThresh) timeout = kCommHangBlocks;
  if (timeout <= 0) return;
  --timeout;
  unsigned char packet[kCommPacketBytes] = {};
  int size = kCommCodecBytes;
  if (hostCodecEncode(codec, buffr, packet, &size) != 0) return;
  packet[kSenderByte] = static_cast<unsigned char>(std::max(netGetLocalPlayerNmSafe(0), 0));
  netSendPacket(commHandle, commSendmask, packet, kCommPacketBytes);
}

// The due packets of all players, decoded, mixed and scaled into buffr.
void mixBlock() {
  int32_t mix[kCommBlockSamples];
  bool any = false;
  commNameMask = 0;
  for (int p = 0; p < 4; ++p) {
    uint8_t* slot = packetbuffer[p][packetshift];
    if (!slot[kDueByte]) continue;
    commNameMask |= 1 << p;
    // Decoding reuses buffr and destroys the captured samples, so takeBlock must have run first.
    int size = kCommBlockBytes;
    hostCodecDecode(codec, slot, buffr, &size);  // a broken frame decodes as silence
    // The first due player starts the sum, since mix is not initialised; four full-scale voices
    // still fit 32 bits.
    for (int i = 0; i < kCommBlockSamples; ++i) mix[i] = (any ? mix[i] : 0) + sampleAt(i);
    any = true;
  }
  for (int i = 0; i < kCommBlockSamples; ++i) {
    int16_t out = 0;
    if (any) {
      // 32768 is unity gain: commPV 131072 turns a sum of 1000 into 4000, and 10000 into 40000,
      // which the clamp cuts to 32767. The product needs 64 bits.
      const int64_t scaled = static_cast<int64_t>(mix[i]) * commPV / 32768;
      out = static_cast<int16_t>(std::clamp<int64_t>(scaled, -32768, 32767));
    }
    setSample(i, out);
  }
  // Only after mixing, because it clears the due flags of the column just read.
  advancePacketshift();
}

}  // namespace

void commSystemInit() {
  MallocRedirect redirect;
  if (!audinitted) {
    hostAudInit();
    audinitted = 1;
  }
  hostCodecInit();
  int id = -1;
  char name[16];
  for (int i = 0; hostCodecEnumerate(i, name, sizeof name) == 0; ++i)
    if (id < 0 && std::strcmp(name, kCodecName) == 0) id = i;
  if (id >= 0) hostCodecOpen(id, &codec);
}

void commInitNet() {
  commHandle = netRegisterPacketHandler(commHandler);
  commStatusHandle = netRegisterMessageHandler(commStatusHandler);
}

void commInit() {
  if (comm_handle == -1) return;
  MallocRedirect redirect;
  hostAudClose(comm_handle);
  comm_handle = -1;
}

void commProcess() {
  if (!netNetworkMode || frontEndRunning) return;
  // The default 0.5 gives 131072, four times unity gain in mixBlock. This and the next two lines
  // overwrite whatever the commSet volume and threshold functions stored.
  commPV = static_cast<int32_t>(commPlayback * 4.0f * 65536.0f);
  // Default 0.25: 16384 * 32767 / 131072 gives 4095, so a sample of 2048, doubled to 4096, counts
  // as speech.
  commRVThresh = static_cast<int32_t>(static_cast<int64_t>(commThresh * 65536.0f) * 32767 / 131072);
  commRVInternal = static_cast<int32_t>(static_cast<int64_t>(commRecord * 4.0f * 65536.0f) * 25 / 65536);
  commSetLocalEcho(commEcho);
  MallocRedirect redirect;
  commProcessReal();
}

void commProcessReal() {
  commEnable = commEnable && !netIsModem() ? 1 : 0;
  lastlastCE = lastCE;
  lastCE = commEnable;

  if (comm_handle == -1) {
    if (!commEnable) return;
    int hint = 0;
    hostAudEnumHint(&hint);
    // Devices are searched only on the frame voice was switched on or when hostAudEnumHint gives a
    // nonzero hint, not on every frame.
    if (hint == 0 && lastCE == lastlastCE) return;
    if (!openDevice()) return;
    hostAudSetRecordVolume(comm_handle, 0, commRVInternal);
    commRVInternalLast = commRVInternal;
    hostAudStartRecording(comm_handle);
    hostAudStartPlayback(comm_handle);
    for (auto& player : packetbuffer)
      for (auto& slot : player) slot[kDueByte] = 0;
    timeout = 0;
    sendStatus(true);
    commNameMask = 0;
    // A device lost in mid-cycle leaves both values where they stood, so a new one must start from
    // an empty block.
    buffrmode = 0;
    buffrfull = 0;
  }

  if (commRVInternal != commRVInternalLast) {
    hostAudSetRecordVolume(comm_handle, 0, commRVInternal);
    commRVInternalLast = commRVInternal;
  }

  // Steps run on within one call until a transfer is unfinished, partial or failed, or voice is
  // off.
  for (;;) {
    switch (buffrmode) {
      case 0:  // start a read
        // Checked only here, so a block in progress is finished and played before the device
        // closes.
        if (!commEnable) {
          closeDevice();
          return;
        }
        if (!startTransfer(false)) return;
        buffrmode = 1;
        break;
      case 1:  // read finished?
        if (!finishTransfer(0)) return;
        takeBlock();
        buffrmode = 2;
        break;
      case 2:  // mix
        mixBlock();
        buffrmode = 3;
        break;
      case 3:  // start a write
        if (!startTransfer(true)) return;
        buffrmode = 4;
        break;
      case 4:  // write finished?
        if (!finishTransfer(3)) return;
        std::memset(buffr, 0, sizeof buffr);
        buffrmode = 0;
        break;
      default:
        buffrmode = 0;
        return;
    }
  }
}

void commHandler(unsigned char* data, int length) {
  // Packets come from the network: only whole voice packets are taken.
  if (!data || length < kCommPacketBytes) return;
  recievePacket(data[kSenderByte], data);
}

void recievePacket(int player, unsigned char* data) {
  // The number comes from a packet byte, 0 to 255, and getBuffer does not check it.
  if (player < 0 || player > 3) return;
  int newest = -1;
  for (int k = 0; k < kCommSlots; ++k)
    if (getBuffer(player, k)[kDueByte]) newest = k;
  // Offsets count from the column to be played next. With offsets 0 to 2 due the packet goes to 3;
  // with none due it goes to 4, so four blocks, 320 ms, play before it.
  const int position = newest >= 0 ? newest + 1 : kCommStartDelay;
  if (position >= kCommSlots) return;  // the ring is full up to its end
  uint8_t* slot = getBuffer(player, position);
  std::memcpy(slot, data, kCommCodecBytes);
  slot[kDueByte] = 1;
}

void commStatusHandler(unsigned char* data, int length) {
  if (!data || length < 1) return;
  // 0x82 adds player 1 to the send mask, 0x02 removes it; one byte may name several players.
  const int bits = data[0] & 15;
  if (data[0] & kCommStatusActive)
    commSendmask |= bits;
  else
    commSendmask &= ~bits;
}

void commSystemEnable() {
  sendStatus(true);
  commNameMask = 0;
}

void commSystemDisable() {
  sendStatus(false);
  commNameMask = 0;
}

void commSetRecordVolume(int v) { commRVInternal = static_cast<int32_t>(static_cast<int64_t>(v) * 25 / 65536); }

void commSetRecordThreshold(int v) {
  commRVThresh = static_cast<int32_t>(static_cast<int64_t>(v) * 32767 / 131072);
}

void commSetPlaybackVolume(int v) { commPV = v; }

// commProcess calls this on every frame it handles, so the own bit follows commEcho and the
// current player number, whatever a status message did to it.
void commSetLocalEcho(int on) {
  if (on)
    commSendmask |= myBit();
  else
    commSendmask &= ~myBit();
}

// Codec and device are closed before the audio library is shut down; clearing audinitted lets
// commSystemInit start it again.
void commSystemShutdown() {
  MallocRedirect redirect;
  hostCodecClose(codec);
  codec = -1;
  if (comm_handle != -1) {
    hostAudClose(comm_handle);
    comm_handle = -1;
  }
  hostAudTerm();
  audinitted = 0;
}

// k wraps around the ring: packetshift 14 and k 4 give slot 2. Neither argument is range-checked.
uint8_t* getBuffer(int player, int k) { return packetbuffer[player][(packetshift + k) % kCommSlots]; }

void advancePacketshift() {
  // The flags are cleared before the index moves, since this column becomes the farthest one,
  // offset 15, and must be free for new packets.
  for (auto& player : packetbuffer) player[packetshift][kDueByte] = 0;
  packetshift = (packetshift + 1) % kCommSlots;
}

// Clearing the flags is enough, as mixBlock skips slots without one; packetshift stays.
void clearPacketBuffer() {
  for (auto& player : packetbuffer)
    for (auto& slot : player) slot[kDueByte] = 0;
  timeout = 0;
}
