// Test helpers of network play: the module's state put back to program start,
// partner tables laid out by a test, and several consoles in one process (the
// module's state swapped in and out per console).
#pragma once

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "gamecore/graphics/draw2d.h"
#include "gamecore/kernel/emath.h"
#include "gamecore/kernel/engine.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/net/comm.h"
#include "gamecore/net/net.h"
#include "gamecore/net/netmsg.h"
#include "gamecore/save/save.h"
#include "gamecore/ui/frontend.h"
#include "gamecore/ui/hud.h"
#include "gamecore/ui/hudmsg.h"
#include "gamecore/ui/playersel.h"
#include "platform/net/net.h"

namespace nettest {

// While it lives, the frame's packet buffer has no room left, so screens drawn
// by the code under test skip their 2D packets (the 2D layer has tests of its
// own) and everything else they do still runs.
class NoDrawRoom {
 public:
  NoDrawRoom() : buffer_(new Unit[kUnits]) {
    gstart = reinterpret_cast<uint8_t*>(buffer_.get());
    glistp = gstart + 8 * (GLISTSIZE - 1);
  }
  ~NoDrawRoom() { gstart = glistp = nullptr; }
  NoDrawRoom(const NoDrawRoom&) = delete;
  NoDrawRoom& operator=(const NoDrawRoom&) = delete;

 private:
  // A whole buffer, so that the write position lies inside it.
  struct alignas(16) Unit {
    uint8_t bytes[16];
  };
  static constexpr int kUnits = GLISTSIZE / 2 + 1;
  std::unique_ptr<Unit[]> buffer_;
};

// Program-start state, no handlers, single play; the game socket closed (on
// the stack it was opened on: call this before uninstalling a test's wire).
inline void resetNet() {
  if (netInitState) netFree(false);
  for (netPartner& p : partners) p = netPartner{};
  netNetworkMode = 0;
  nmPartners = 0;
  netNmPartners = 1;
  trueNetFrameNm = localNetFrameNm = localNetSentFrameNm = 1;
  sentStatePacketFrameNm = 0;
  msgBufferSent = 0;
  if (broadcastConnection >= 0) hostNet().close(broadcastConnection);
  broadcastConnection = -1;
  localPredictedPlayer = nullptr;
  std::memset(padBlank, 0, sizeof padBlank);
  std::memset(netCameraYaw, 0, sizeof netCameraYaw);
  netResetHandlers();
}

// Voice chat as a game start leaves it: no device open, empty jitter
// buffers, the options at the values the tests and fuzz targets use (a
// threshold of 4,096 on the peak scale, playback at half), on a LAN.
inline void resetVoiceChat() {
  std::memset(packetbuffer, 0, sizeof packetbuffer);
  packetshift = 0;
  comm_handle = -1;
  codec = -1;
  audinitted = 0;
  buffrmode = buffrfull = buffrout = 0;
  commSendmask = commNameMask = 0;
  commEnable = 1;
  commEcho = 0;
  commRecord = 0.8f;
  commThresh = 16388 / 65536.0f;
  commPlayback = 0.5f;
  lastCE = lastlastCE = 0;
  timeout = 0;
  isModem = 0;
  frontEndRunning = 0;
}

// A network game of `count` players in which `local` is this console's.
inline void layOut(int count, int local) {
  netNetworkMode = 1;
  nmPartners = count;
  for (int n = 0; n < count; ++n) {
    partners[n].local = n == local ? 1 : 0;
    partners[n].dropFrame = -1;
  }
}

// Records `frames` empty input frames of the local player from localNetFrameNm on.
inline void recordLocalFrames(int frames) {
  const int local = netGetLocalPlayerNm(0);
  for (int i = 0; i < frames; ++i) {
    netFrameRecord& r = partners[local].frames[localNetFrameNm & 0xFF];
    r = netFrameRecord{};
    r.frame = localNetFrameNm++;
  }
}

// Partner n holds frames first..last (as if their control packet arrived).
inline void holdFrames(int n, int first, int last) {
  for (int f = first; f <= last; ++f) {
    netFrameRecord& r = partners[n].frames[f & 0xFF];
    r = netFrameRecord{};
    r.frame = f;
  }
  partners[n].lastReceivedFrame = last;
}

// One console's share of the module state.
struct Console {
  std::unique_ptr<netPartner[]> table{new netPartner[kNetMaxPartners]()};
  uint8_t networkMode = 1;
  int count = 0;
  int32_t sent = 0;
  int trueFrame = 1, localFrame = 1, localSent = 1;
  int socket = -1;

  void save() {
    for (int i = 0; i < kNetMaxPartners; ++i) table[i] = partners[i];
    networkMode = netNetworkMode;
    count = nmPartners;
    sent = msgBufferSent;
    trueFrame = trueNetFrameNm;
    localFrame = localNetFrameNm;
    localSent = localNetSentFrameNm;
    socket = broadcastConnection;
  }
  void load() const {
    for (int i = 0; i < kNetMaxPartners; ++i) partners[i] = table[i];
    netNetworkMode = networkMode;
    nmPartners = count;
    msgBufferSent = sent;
    trueNetFrameNm = trueFrame;
    localNetFrameNm = localFrame;
    localNetSentFrameNm = localSent;
    broadcastConnection = socket;
  }
};

}  // namespace nettest
