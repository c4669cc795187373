// The lockstep step, control packets and state checks: see lockstep.h.
#include "gamecore/net/lockstep.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "gamecore/kernel/emath.h"
#include "gamecore/kernel/engine.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/kernel/pad.h"
#include "gamecore/net/byteorder.h"
#include "gamecore/net/drop.h"
#include "gamecore/net/netmsg.h"
#include "gamecore/objects/object.h"
#include "platform/log.h"
#include "platform/net/net.h"
#include "gamecore/net/predict.h"
#include "gamecore/player/playerobj.h"
#include "gamecore/player/player.h"
#include "gamecore/save/save.h"
#include "gamecore/ui/hudmsg.h"
#include "gamecore/world/camera.h"
#include "gamecore/world/megatile.h"
#include "gamecore/world/route.h"

// Keeps the consoles' games identical by exchanging controller input instead of game state.
// netGameStep records the local controller into numbered frames, sends them to the partners, and
// runs a real frame only once each partner still connected has a record for it. Input and check
// words sit in per-partner rings indexed by frame number, filled by netGameStep,
// receiveControlPacket and advanceRealState. After each real frame a check word is stored and
// compared with the partners' words to detect a game that has diverged. Frames must be stored in
// order, because the coder and decoder states depend on the frames before them.
int netTrueStep = 0;
// Optional hook, called after each real step with the new trueNetFrameNm and before frameNm is put
// back; null means no call.
void (*netAfterRealStep)(int frame) = nullptr;
int packetSendCycleLength = 2;
int packetSendCycleTime = 0;
// Lowest count of executable frames seen since netStepTimer last restarted; 100 is just a high
// start for the minimum.
int minStepsToTake = 100;
int netStepTimer = 0;
int netLargeLeadSteps = 0;

namespace {

constexpr int kPresenceReset = 25;
constexpr int kThrottleRealGap = 39;     // local frames beyond the slowest real frame
constexpr int kThrottleLeadGap = 5;      // lead above the slowest partner's lead ...
constexpr int kThrottleLeadSteps = 31;   // ... for this many steps running
constexpr int kStepTimerPeriod = 51;     // the step timer's last value before it restarts
constexpr int kTroubleAfter = 251;       // steps without a real step before trouble counts
constexpr int kOutOfSyncFrames = 250;
constexpr uint32_t kIgnorePredictionCopy = 0x20000;
constexpr uint32_t kIgnoreRealLocalPlayer = 0x200000;
// Indexed by the number of remote partners, so one partner gets a packet every 2 steps, two share
// a cycle of 4 and three a cycle of 6.
constexpr int kSendCycle[kNetMaxPartners] = {6, 2, 4, 6};


int align4(int n) { return (n + 3) & ~3; }

bool isPartner(int n) { return n >= 0 && n < nmPartners && n < kNetMaxPartners; }

// Neither local, disconnected nor dropped: a console that still sends and receives frames.
bool isRemote(const netPartner& p) { return !p.local && !p.disconnected && !p.dropped; }

// The mask works as a remainder only while kNetFrameWindow is a power of two. A slot may still
// hold a frame from a whole window earlier, so readers must compare its frame field with f.
netFrameRecord& slot(int n, int f) { return partners[n].frames[f & (kNetFrameWindow - 1)]; }
statePacket& stateSlot(int n, int f) { return partners[n].states[f & (kNetFrameWindow - 1)]; }

netControllerRecord recordOf(int n, int f) { return netFrameControl(n, f); }

netControllerRecord fromRaw(const padUnprocessedData& raw, int32_t camera) {
  netControllerRecord r{};
  r.buttons = raw.buttons;
  r.sticks[0] = raw.leftX;
  r.sticks[1] = raw.leftY;
  r.sticks[2] = raw.rightX;
  r.sticks[3] = raw.rightY;
  r.pressure[0] = raw.l1;
  r.pressure[1] = raw.r1;
  r.camera = camera;
  return r;
}

padUnprocessedData toRaw(const netControllerRecord& r) { return netRawFromRecord(r); }

// The camera word: the yaw with bit 0 carrying "the camera is not in normal play".
int32_t cameraWord() {
  if (!gameCam) return 0;
  // Clearing bit 0 frees it for the mode flag at the cost of one yaw unit: yaw 1001 travels as
  // 1000 in normal play and as 1001 otherwise.
  int32_t word = static_cast<int16_t>(gameCam->GetYaw() & ~1);
  if (gameCam->GetMode() != 1) word |= 1;
  return word;
}

// A coordinate truncated toward zero; values no 32-bit integer holds saturate.
int32_t truncated(float v) {
  // Only a NaN differs from itself. It is caught first because converting it, or a value out of
  // range, to an integer is undefined and could differ between consoles.
  if (!(v == v)) return 0;
  if (v >= 2147483647.0f) return INT32_MAX;
  if (v <= -2147483648.0f) return INT32_MIN;
  return static_cast<int32_t>(v);
}

// Reads player 0's controller and turns it into the local player's live pad.
padUnprocessedData readLocalController(int local) {
  padUnprocessedData raw{};
  pad& presence = pads[0];
  if (padGetUnprocessedData(0, &raw)) {
    // The count drops by one per failed read, so a controller counts as present through short gaps
    // and reaches 0 only after 25 failures in a row.
    presence.connected = kPresenceReset;
  } else if (presence.connected > 0) {
    --presence.connected;
  }
  if (local >= 0) {
    // Processing works on a copy so that raw goes back as read. The live pad is built here, before
    // applyBlanking, so blanking affects only what is recorded for the lockstep.
    padUnprocessedData live = raw;
    padProcessData(&netLocalPad[local], &live, &netLocalPadState[local]);
  }
  return raw;
}

void applyBlanking(int local, padUnprocessedData& raw) {
  if (local < 0 || padBlank[local].steps == 0) return;
  // Counts calls of netGameStep, not recorded frames, so blanking also runs down while recording
  // is throttled. Sticks are blanked to 128, their centre, not to 0.
  --padBlank[local].steps;
  raw.buttons = static_cast<uint16_t>(raw.buttons & ~padBlank[local].buttonMask);
  raw.l1 = raw.r1 = 0;
  if (padBlank[local].blankSticks) raw.leftX = raw.leftY = raw.rightX = raw.rightY = 128;
}

// Decides whether this console skips recording new frames so that slower ones can catch up. It
// must run once per netGameStep, because it also advances the lead counter and the step timer.
bool throttled(bool noNewFrames, int lead, int minLead, int minReal) {
  bool skip = noNewFrames || localNetFrameNm - minReal >= kThrottleRealGap;
  if (lead - minLead >= kThrottleLeadGap) {
    if (++netLargeLeadSteps >= kThrottleLeadSteps) {
      skip = true;
      netLargeLeadSteps = 0;
    }
  } else {
    netLargeLeadSteps = 0;
  }
  if (netStepTimer >= kStepTimerPeriod) {
    // If at least 3 complete frames were waiting at every step of the period, the input buffer is
    // longer than needed, and one skipped recording shortens the delay. The timer runs from 0 to
    // 51, so this is tested on every 52nd call.
    if (minStepsToTake >= 3) skip = true;
    netStepTimer = 0;
    minStepsToTake = 100;
  } else {
    ++netStepTimer;
  }
  // The first local frames are recorded whatever the counters say, so the exchange can get going.
  return skip && localNetFrameNm >= 3;
}

void sendToPartners(int local) {
  int remote = 0;
  for (int n = 0; n < nmPartners && n < kNetMaxPartners; ++n)
    if (isRemote(partners[n])) ++remote;
  packetSendCycleLength = kSendCycle[remote];
  // A modem stretches the cycle by half: 2, 4 and 6 become 3, 6 and 9.
  if (isModem) packetSendCycleLength += packetSendCycleLength / 2;
  int k = 0;
  for (int j = 0; j < nmPartners && j < kNetMaxPartners && local >= 0; ++j) {
    netPartner& p = partners[j];
    if (!isRemote(p)) continue;
    // Spreads the packets over the cycle: three partners with length 6 are served at steps 0, 2
    // and 4. With no remote partner the loop never gets here, so remote is not 0 in the division.
    if (packetSendCycleTime == k * packetSendCycleLength / remote) {
      // Sending restarts at the last frame the partner confirmed, so lost packets are made good
      // without a separate request. Frame numbers start at 1.
      const int first = std::max(p.firstFrameToSend, 1);
      // The coder's state must cover exactly the frames before first, so the newly confirmed ones
      // are run through it. Only the last window of frames can still be read from the ring.
      if (p.coderBaseFrame < first) {
        netControllerRecord frames[kNetFrameWindow];
        const int from = std::max(p.coderBaseFrame, first - kNetFrameWindow);
        for (int f = from; f < first; ++f) frames[f - from] = recordOf(local, f);
        netAdvanceCoder(p.coder, frames, first - from);
      }
      p.coderBaseFrame = first;
      sendControlPacket(j, first, localNetFrameNm - 1, kNetKindControl, local, p.coder, false);
      localNetSentFrameNm = localNetFrameNm;
    }
    ++k;
  }
  // Testing with >= also restarts the cycle when a partner has left and the new length is already
  // below the current step.
  if (++packetSendCycleTime >= packetSendCycleLength) packetSendCycleTime = 0;
}

// Counts the frames from trueNetFrameNm on that have a record from every partner still connected,
// stopping at the first gap. The newest local frame is held back: with real frame 100 and local
// frame 106, records reach 105 and at most 100 to 104 run.
int executableFrames() {
  int c = 0;
  const int most = localNetFrameNm - trueNetFrameNm - 1;
  for (int f = trueNetFrameNm; c < most; ++f, ++c) {
    bool complete = true;
    for (int n = 0; n < nmPartners && n < kNetMaxPartners && complete; ++n)
      if (!partners[n].disconnected && slot(n, f).frame != f) complete = false;
    if (!complete) break;
  }
  return c;
}

}  // namespace

netControllerRecord netFrameControl(int n, int f) {
  const netFrameRecord& r = slot(n, f);
  if (r.frame == f) return r.control;
  // A frame no longer or not yet in the ring reads as an untouched controller, with centred sticks
  // and no buttons.
  netControllerRecord idle{};
  for (uint8_t& s : idle.sticks) s = 128;
  return idle;
}

padUnprocessedData netRawFromRecord(const netControllerRecord& r) {
  padUnprocessedData raw{};
  raw.buttons = r.buttons;
  raw.leftX = r.sticks[0];
  raw.leftY = r.sticks[1];
  raw.rightX = r.sticks[2];
  raw.rightY = r.sticks[3];
  raw.l1 = r.pressure[0];
  raw.r1 = r.pressure[1];
  return raw;
}

// Resets the pacing state only; the frame counters and partner records are not touched here.
void netLockstepReset() {
  packetSendCycleLength = 2;
  packetSendCycleTime = 0;
  minStepsToTake = 100;
  netStepTimer = 0;
  netLargeLeadSteps = 0;
  netTrueStep = 0;
}

void netGameStep(bool hold, bool noNewFrames) {
  // 1. Who we are, and everything that has arrived.
  const int local = netGetLocalPlayerNm(0);
  netNmPartners = static_cast<uint8_t>(nmPartners);
  receivePackets();

  // 2. Drops.
  if (!hold) netSendDropNotices();
  if (local == 0) netHostDropStep();

  // 3. Leads.
  const int lead = localNetFrameNm - trueNetFrameNm;
  int minLead = lead;
  int minReal = trueNetFrameNm;
  for (int n = 0; n < nmPartners && n < kNetMaxPartners; ++n) {
    const netPartner& p = partners[n];
    if (!isRemote(p)) continue;
    minLead = std::min(minLead, p.lead);
    minReal = std::min(minReal, p.realFrame);
  }

  // 4, 5. The local controller.
  padUnprocessedData raw = readLocalController(local);
  const int32_t camera = cameraWord();
  applyBlanking(local, raw);

  // 6, 7. Record this display frame's local frames unless throttled.
  if (!throttled(noNewFrames, lead, minLead, minReal) && local >= 0) {
    // Each frame recorded in this display frame gets the same controller reading.
    const int steps = engineGetAIStepCount();
    for (int s = 0; s < steps; ++s) {
      netFrameRecord& r = slot(local, localNetFrameNm);
      r.frame = localNetFrameNm;
      r.control = fromRaw(raw, camera);
      r.msgStart = 0;
      r.msgCount = 0;
      ++localNetFrameNm;
    }
  }

  // 8, 9. Messages ride on an unsent frame; packets go out in a staggered cycle.
  netAttachMessages();
  sendToPartners(local);

  // 10. Dropped players reaching their drop frame leave the game.
  netDisconnectDroppedPlayers();

  // 11, 12. Execute the complete frames.
  const int complete = executableFrames();
  // Taken before the count is limited to this display frame's steps, because throttled needs the
  // true size of the backlog.
  minStepsToTake = std::min(minStepsToTake, complete);
  int steps = std::min(complete, engineGetAIStepCount());
  const bool hostGone = nmPartners > 0 && partners[0].disconnected;
  // Holding stops real frames only; receiving and sending have already taken place above, so
  // partners can still catch up.
  if (hold || (!totallyDisconnected && hostGone)) steps = 0;
  if (steps > 0) {
    noAdvanceTime = 0;
    advanceRealState(steps);
  } else {
    ++noAdvanceTime;
  }
  if (totallyDisconnected) {
    // Trouble starts after 251 steps in a row without a real frame, or at once when the host is
    // gone, and ends with the next real frame. Once totally disconnected there is nobody to wait
    // for.
    netTrouble = 0;
  } else if (noAdvanceTime >= kTroubleAfter || hostGone) {
    ++netTrouble;
  } else {
    netTrouble = 0;
  }

  // 13, 14. The local player runs ahead; between frames the game sees the live controller.
  runPrediction(0);
  if (local >= 0) {
    // advanceRealState leaves pads[local] with the input of an older real frame, so the live pad
    // replaces it. The presence count is kept because it is maintained in pads and not in
    // netLocalPad.
    const int presence = pads[local].connected;
    pads[local] = netLocalPad[local];
    pads[local].connected = presence;
  }
}

// Repeats held steps until each connected partner has confirmed our frames up to the current real
// frame. It gives up after 101 rounds, so a silent partner cannot block the caller for good.
void netWaitForPeersToCatchUp() {
  engineDisplayDisable = 3;
  for (int i = 0; i < 101; ++i) {
    bool behind = false;
    for (int n = 0; n < nmPartners && n < kNetMaxPartners; ++n) {
      const netPartner& p = partners[n];
      if (!p.local && !p.disconnected && p.firstFrameToSend < trueNetFrameNm) behind = true;
    }
    if (!behind) return;
    netGameStep(true, true);
    engineSyncVBlank();
  }
}

// Builds and sends one datagram: header, coded or plain frames, padding to 4 bytes, check record
// or marker, then messages. With uncoded set, source may be another player whose frames are being
// passed on, and byte 9 names the sender instead of giving its lead.
void sendControlPacket(int destination, int first, int last, uint32_t kind, int source, const CCompress& coder,
                       bool uncoded) {
  if (!isPartner(destination) || !isPartner(source) || broadcastConnection < 0) return;
  if (last < first) return;
  // A packet holds at most 255 frames (its count is one byte), the newest ones.
  first = std::max(first, last - (kNetMaxBlockFrames - 1));
  alignas(16) uint8_t datagram[kNetMaxDatagramBytes];
  const netPartner& to = partners[destination];

  // Fewer frames when the trailer of their messages would not fit.
  for (;;) {
    const int n = last - first + 1;
    netPutLE32(datagram, kind);
    netPutLE32(datagram + 4, static_cast<uint32_t>(last));
    datagram[8] = static_cast<uint8_t>(source);
    if (uncoded) {
      const int own = netNetworkMode ? netGetLocalPlayerNm(0) : 0;
      datagram[9] = static_cast<uint8_t>(own < 0 ? 0xFF : own);
    } else {
      datagram[9] = static_cast<uint8_t>((last - trueNetFrameNm) & 0xFF);
    }
    datagram[10] = static_cast<uint8_t>(n);
    // Tells the destination which of its frames we hold, relative to last so that it fits one
    // signed byte: holding 40 with last at 45 gives -5. It is recomputed on each pass because last
    // may shrink.
    const int held = partners[destination].lastReceivedFrame;
    const int ack = std::clamp(held - last, -128, 127);
    datagram[11] = static_cast<uint8_t>(static_cast<int8_t>(ack));

    netControllerRecord frames[kNetMaxBlockFrames];
    for (int f = first; f <= last; ++f) frames[f - first] = recordOf(source, f);
    int at = kNetControlHeaderBytes;
    if (uncoded) {
      if (at + n * kNetUncodedRecordBytes > kNetMaxDatagramBytes) return;
      for (int i = 0; i < n; ++i) {
        uint8_t* r = datagram + at + i * kNetUncodedRecordBytes;
        r[0] = static_cast<uint8_t>(frames[i].buttons);
        r[1] = static_cast<uint8_t>(frames[i].buttons >> 8);
        std::memcpy(r + 2, frames[i].sticks, 4);
        std::memcpy(r + 6, frames[i].pressure, 2);
        netPutLE32(r + 8, static_cast<uint32_t>(frames[i].camera));
      }
      at += n * kNetUncodedRecordBytes;
    } else {
      // Coding changes the coder, so it runs on a copy. The same frames may be coded again, in a
      // shorter pass of this loop or in a later packet.
      CCompress copy = coder;
      // sendToPartners has already moved the base to its own first, so for its calls this applies
      // only when the 255-frame limit raised first, as when 10 to 300 becomes 46 to 300.
      if (to.coderBaseFrame > 0 && to.coderBaseFrame < first) {
        // The coder stands at the destination's base frame: bring the copy to `first`.
        netControllerRecord skipped[kNetFrameWindow];
        const int from0 = std::max(to.coderBaseFrame, first - kNetFrameWindow);
        for (int f = from0; f < first; ++f) skipped[f - from0] = recordOf(source, f);
        netAdvanceCoder(copy, skipped, first - from0);
      }
      const int bytes = netCodeBlock(copy, frames, n, datagram + at, kNetMaxDatagramBytes - at);
      if (bytes < 0) return;
      at += bytes;
    }
    while (at & 3) datagram[at++] = 0;
    if (at + 16 > kNetMaxDatagramBytes) return;
    bool withCheck = false;
    // The check record goes along only while no packet has carried it for the current real frame.
    if (sentStatePacketFrameNm != trueNetFrameNm) {
      const int local = netGetLocalPlayerNm(0);
      if (isPartner(local)) {
        withCheck = true;
        const statePacket& s = stateSlot(local, trueNetFrameNm);
        netPutLE32(datagram + at, kNetKindCheckMarker);
        netPutLE32(datagram + at + 4, static_cast<uint32_t>(s.realFrame));
        netPutLE32(datagram + at + 8, static_cast<uint32_t>(s.displayFrame));
        netPutLE32(datagram + at + 12, static_cast<uint32_t>(s.check));
        at += 16;
      }
    }
    if (!withCheck) {
      netPutLE32(datagram + at, kNetNoCheckMarker);
      at += 4;
    }
    const int trailer = netWriteMessageTrailer(source, first, last, datagram + at, kNetMaxDatagramBytes - at);
    if (trailer < 0) {
      if (last == first) return;  // one frame's messages always fit; nothing sensible to send
      // Keeps the older half, since the receiver refuses a packet that starts after a gap: 10 to
      // 17 becomes 10 to 13, and the rest goes later.
      last = first + (last - first) / 2;
      continue;
    }
    at += trailer;
    // Noted only once the packet is complete, so a pass thrown away for its size does not use up
    // the check record.
    if (withCheck) sentStatePacketFrameNm = trueNetFrameNm;
    hostNet().sendTo(broadcastConnection, datagram, at, 0, netPartnerAddress(destination), to.port,
                     kNetSendTimeoutMs);
    return;
  }
}

void receivePackets() {
  if (broadcastConnection < 0) return;
  alignas(16) uint8_t buffer[kNetMaxDatagramBytes];
  for (;;) {
    HostInetAddress from{};
    int port = 0;
    // The zero timeout makes this a poll: the loop empties what has arrived and ends at the first
    // negative result.
    const int got = hostNet().recvFrom(broadcastConnection, buffer, sizeof buffer, nullptr, &from, &port, 0);
    if (got < 0) return;
    // A datagram larger than the buffer arrived cut short: nothing of it can be trusted.
    if (got > static_cast<int>(sizeof buffer) || got < 4) continue;
    const uint32_t kind = netGetLE32(buffer);
    switch (kind) {
      case kNetKindControl:
        receiveControlPacket(buffer, got, false);
        break;
      case kNetKindDroppedFrames:
        receiveControlPacket(buffer, got, true);
        break;
      case kNetKindDropList:
        netReceiveDropList(buffer, got, from, port);
        break;
      case kNetKindDroppedNotice:
        netReceiveDroppedNotice(from, port);
        break;
      default:
        netDispatchPacket(buffer, got);
        break;
    }
  }
}

// Takes in one packet of partner P's frames. Everything that can refuse the packet comes before
// the decoder, the ring and lastReceivedFrame are changed, so a refused packet can simply be sent
// again.
void receiveControlPacket(const uint8_t* datagram, int length, bool uncoded) {
  if (length < kNetControlHeaderBytes) return;
  const int last = static_cast<int32_t>(netGetLE32(datagram + 4));
  const int P = datagram[8];
  const int byte9 = datagram[9];
  const int n = datagram[10];
  const int ack = static_cast<int8_t>(datagram[11]);
  // The peer's frame numbers are checked before any arithmetic on them.
  if (!isPartner(P) || n == 0 || last < n || last > kNetMaxFrame) return;
  netPartner& p = partners[P];
  if (p.local || p.disconnected || p.outOfSync || (p.dropped && !uncoded)) return;
  const bool host = netGetLocalPlayerNm(0) == 0;

  // Set before the test for new frames, so a repeated packet still shows that there is contact.
  p.silenceCount = 0;
  p.contact = 1;
  if (uncoded) {
    if (host) netMarkDropAnswered(byte9);
  } else {
    // Byte 9 is the sender's lead: last 120 with a lead of 6 puts its real frame at 114.
    p.realFrame = last - byte9;
  }
  p.lead = last - p.realFrame;

  if (last <= p.lastReceivedFrame) {
    // The drop frame is the first frame that will not come from the dropped player; it moves on as
    // passed-on frames arrive.
    if (uncoded && !host) p.dropFrame = p.lastReceivedFrame + 1;
    return;
  }
  // Frames of ours the sender holds: never beyond what we have recorded.
  if (!uncoded) {
    const int confirmed = std::min(last + ack, localNetFrameNm - 1);
    // The maximum keeps a late, older packet from moving the start of sending backwards.
    p.firstFrameToSend = std::max(p.firstFrameToSend, confirmed);
  }
  const int first = last - n + 1;
  if (first > p.lastReceivedFrame + 1) return;  // a gap: a later packet will start earlier
  // Counts the frames at the front that are already held. With 40 received and a packet of 38 to
  // 45, n is 8, k is 3 and the five frames from 41 are fresh.
  const int k = p.lastReceivedFrame - first + 1;

  netControllerRecord fresh[kNetMaxBlockFrames];
  int at = kNetControlHeaderBytes;
  CDecompress decoder = p.decoder;  // decoded on a copy: a refused packet leaves it as it was
  if (uncoded) {
    if (at + n * kNetUncodedRecordBytes > length) return;
    for (int i = k; i < n; ++i) {
      const uint8_t* r = datagram + at + i * kNetUncodedRecordBytes;
      netControllerRecord& c = fresh[i - k];
      c.buttons = static_cast<uint16_t>(r[0] | (r[1] << 8));
      std::memcpy(c.sticks, r + 2, 4);
      std::memcpy(c.pressure, r + 6, 2);
      c.camera = static_cast<int32_t>(netGetLE32(r + 8));
    }
    at += n * kNetUncodedRecordBytes;
  } else {
    BitBufferReader reader(datagram + at, static_cast<uint32_t>(length - at));
    // The decoder must yield exactly the fresh frames; any other count refuses the packet.
    if (decoder.decompress(&reader, fresh, n, k) != n - k) return;
    at += static_cast<int>((reader.bitPos + 7) / 8);
  }

  // Where the check record and the message trailer lie.
  at = align4(at);
  const bool hasMarker = at + 4 <= length;
  const uint32_t marker = hasMarker ? netGetLE32(datagram + at) : kNetNoCheckMarker;
  const bool hasCheck = hasMarker && marker == kNetKindCheckMarker && at + 16 <= length;
  const int trailerAt = !hasMarker ? length : hasCheck ? at + 16 : std::min(at + 4, length);
  const bool hasTrailer = hasMarker && (marker != kNetKindCheckMarker || hasCheck);
  // Messages that would not fit beside those of frames not yet delivered hold
  // the whole packet back: the sender repeats it until it is confirmed.
  if (hasTrailer &&
      netTrailerBytesWanted(P, last, first + k, datagram + trailerAt, length - trailerAt) >
          netMessageRingRoom(P))
    return;

  // From here on the packet is accepted. The decoder must move together with lastReceivedFrame, or
  // the next block would be decoded from the wrong state.
  if (!uncoded) p.decoder = decoder;
  for (int i = 0; i < n - k; ++i) {
    netFrameRecord& r = slot(P, first + k + i);
    r.frame = first + k + i;
    r.control = fresh[i];
    r.msgStart = 0;
    r.msgCount = 0;
  }
  p.lastReceivedFrame = last;
  if (uncoded && !host) p.dropFrame = last + 1;

  if (!hasMarker) return;
  if (marker == kNetKindCheckMarker) {
    if (!hasCheck) return;
    statePacket s{};
    s.realFrame = static_cast<int32_t>(netGetLE32(datagram + at + 4));
    s.displayFrame = static_cast<int32_t>(netGetLE32(datagram + at + 8));
    s.check = static_cast<int32_t>(netGetLE32(datagram + at + 12));
    // Stored even if we have not reached that real frame. Whichever side comes later makes the
    // comparison: this function, or advanceRealState when it gets there.
    stateSlot(P, s.realFrame) = s;
    const int local = netGetLocalPlayerNm(0);
    if (isPartner(local)) {
      const statePacket& own = stateSlot(local, s.realFrame);
      if (own.realFrame == s.realFrame) compareStatePackets(&own, &s, P);
    }
  }
  at = trailerAt;
  netReadMessageTrailer(P, last, datagram + at, length - at);
}

int32_t netStateCheckWord() {
  // Adds the shared random state and each player's truncated position, wrapping at 32 bits: a
  // state of 100 with positions 10.7, -3.9 and 0 gives 100 + 10 - 3 = 107. Drift that crosses no
  // whole number does not show.
  uint32_t check = syncRandState;
  for (int i = 0; i < nmPlayers && i < kNetMaxPartners; ++i) {
    const Player* obj = playerGetObject(i);
    if (!obj) continue;
    check += static_cast<uint32_t>(truncated(obj->pos.x));
    check += static_cast<uint32_t>(truncated(obj->pos.y));
    check += static_cast<uint32_t>(truncated(obj->pos.z));
  }
  return static_cast<int32_t>(check);
}

void advanceRealState(int steps) {
  uint32_t pressed[kNetMaxPartners], repeat[kNetMaxPartners];
  for (int i = 0; i < kNetMaxPartners; ++i) {
    // The loop clears these after each step, so they are saved here and restored at the end for
    // the prediction and the live pad that follow.
    pressed[i] = netLocalPad[i].pressed;
    repeat[i] = netLocalPad[i].repeat;
  }
  const int local = netGetLocalPlayerNm(0);
  for (int s = 0; s < steps; ++s) {
    objectIgnoreFlags = kIgnorePredictionCopy;
    // A requested level change ends the batch before the next frame; trueNetFrameNm has not moved,
    // so the remaining frames stay in the rings.
    if (levelName.request[0]) break;
    const int savedFrame = frameNm;
    // Game code must see the same frame number on every console during a real step, so the local
    // display count is put aside until the step is done.
    frameNm = trueNetFrameNm;
    for (int n = 0; n < nmPartners && n < kNetMaxPartners; ++n) {
      netPartner& p = partners[n];
      if (p.disconnected) continue;
      netControllerRecord rec = recordOf(n, trueNetFrameNm);
      // Our own frames play as the others reconstruct them.
      if (n == local) rec = netReconstructFrame(compLocalCompressor, compLocalDecompressor, rec);
      padUnprocessedData raw = toRaw(rec);
      padProcessData(&pads[n], &raw, &p.padState);
      netCameraYaw[n] = static_cast<int16_t>(rec.camera & 0xFFFF);
      // A handler sees this frame's input of every partner before it, and
      // the previous frame's of those after it, on every console alike.
      netDeliverPartnerMessages(n, trueNetFrameNm);
    }
    netTrueStep = 1;
    netKillDroppedPlayers(trueNetFrameNm);
    coreGameStep(1, 2);
    netMoveHitFlashToCopy();
    worldPlotRouteProcess(1);
    netTrueStep = 0;
    ++trueNetFrameNm;
    if (isPartner(local)) {
      // Filed under the number after the increment: the state left by frame 100 is check 101, the
      // number sendControlPacket looks up and partners compare.
      statePacket& own = stateSlot(local, trueNetFrameNm);
      own.realFrame = trueNetFrameNm;
      own.displayFrame = savedFrame;
      own.check = netStateCheckWord();
    }
    if (netAfterRealStep) netAfterRealStep(trueNetFrameNm);
    frameNm = savedFrame;
    for (int n = 0; n < nmPartners && n < kNetMaxPartners && isPartner(local); ++n) {
      const netPartner& p = partners[n];
      if (p.local || p.disconnected) continue;
      const statePacket& theirs = p.states[trueNetFrameNm & (kNetFrameWindow - 1)];
      if (theirs.realFrame == trueNetFrameNm) compareStatePackets(&stateSlot(local, trueNetFrameNm), &theirs, n);
    }
    // A press reaches only the first step of a batch.
    for (pad& p : netLocalPad) p.pressed = p.repeat = 0;
  }
  for (int i = 0; i < kNetMaxPartners; ++i) {
    netLocalPad[i].pressed = pressed[i];
    netLocalPad[i].repeat = repeat[i];
  }
  // Outside real steps the flag is swapped, and the local copy is rebuilt from the new real state
  // so that prediction starts from it.
  objectIgnoreFlags = kIgnoreRealLocalPlayer;
  netRecloneLocalPlayer();
}

void compareStatePackets(const statePacket* mine, const statePacket* theirs, int partner) {
  // Real frame 0 marks a slot that was never written, so there is nothing to compare.
  if (mine->realFrame == 0 || mine->check == theirs->check || !isPartner(partner)) return;
  // From now on receiveControlPacket ignores this partner. Its frames stop arriving, and real
  // frames stall when the stored ones run out unless it is disconnected.
  partners[partner].outOfSync = 1;
  hostPrintf("net: player %d is out of sync at frame %d\n", partner, mine->realFrame);
  if (MC_Debug <= 0) return;
  char line[64];
  std::snprintf(line, sizeof line, "Out of sync (seed=%08x:%d)\n", static_cast<unsigned>(megatileSeed),
                static_cast<int>(megatileRot));
  unsigned short text[64];
  int i = 0;
  for (; line[i] && i < 63; ++i) text[i] = static_cast<unsigned char>(line[i]);
  text[i] = 0;
  hudSetInfoMessage(text, kOutOfSyncFrames, -1, 0);
  // Draws from eRandState and not syncRandState, which is part of the check word and must advance
  // alike on all consoles.
  const int r = (randNext(&eRandState) & 0xFF);
  const int g = (randNext(&eRandState) & 0xFF);
  const int b = (randNext(&eRandState) & 0xFF);
  engineSetScreenColor(r, g, b, 0x80);
}
