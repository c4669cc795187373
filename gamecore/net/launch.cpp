// The network game launch: see launch.h.
#include "gamecore/net/launch.h"

#include <algorithm>
#include <cstring>

#include "gamecore/kernel/engine.h"
#include "gamecore/kernel/pad.h"
#include "gamecore/kernel/text.h"
#include "gamecore/net/byteorder.h"
#include "gamecore/net/net.h"
#include "platform/log.h"
#include "platform/net/net.h"
#include "gamecore/net/lantest.h"
#include "gamecore/net/launchstatus.h"
#include "gamecore/ui/frontend.h"
#include "gamecore/ui/hudmsg.h"
#include "gamecore/ui/playersel.h"
#include "gamecore/objects/factory.h"
#include "gamecore/objects/game.h"
#include "gamecore/objects/gameobj.h"
#include "gamecore/objects/gametasks.h"
#include "gamecore/objects/prop.h"
#include "gamecore/objects/script.h"
#include "gamecore/player/player.h"
#include "gamecore/save/save.h"

// Connects the consoles of a launch in pairs over UDP, exchanges characters or a saved game, and
// turns the result into lockstep partners. netStartNetworkGameInit prepares records and socket,
// then netDoNewLaunch is called until it returns nonzero. Each call passes at most one datagram to
// takeDatagram, which reacts to messages, and runs stepPeer for the other peers, which sends and
// watches timeouts. Both drive the same state in launchPeers. Each pair makes two transfers, one
// each way, and finishLaunch installs what arrived.
NetGameLaunchInfo netGameLaunchInfo;
launchPeer launchPeers[kLaunchMaxPeers];
int udpLaunchConnection = -1;
// Stays -1 unless this console hosts a saved game. Then it is both the number of bytes to send and
// the length finishLaunch unpacks.
int compressSize = -1;
float currentTime = 0.0f;
float lastPingTime = 0.0f;
int netLaunchExpirationCount = 0;
int netLaunchTimer = 0;
int hostLaunchMask = 0;
uint8_t hostForcedLaunch = 0;
uint8_t hostStartedWithoutMe = 0;
uint8_t netNewLaunchMaybeQuit = 0;
uint8_t netNewLaunchMaybeLaunch = 0;
uint8_t netAttemptLaunch = 0;
uint8_t netBroadCastStart = 0;
playerEntry playerSpecStorage[kLaunchMaxPeers];

namespace {

constexpr int kPackedBytes = static_cast<int>(sizeof(playerEntry));
constexpr int kModemDatagram = 512;
constexpr int kLanDatagram = 1300;
constexpr int kMinDatagram = kLaunchHeaderBytes + 16;  // a peer's claim below this would stall the transfer
// Time advances by this step per call and is not read from a clock: the ping interval is about 25
// calls and the resend wait about 50.
constexpr float kClockStep = 0.02f;
constexpr float kPingInterval = 0.5f;
constexpr float kResendAfter = 1.0f;
constexpr int kKeepAliveTries = 21;
constexpr int kExpiryCalls = 2250;
constexpr int kStartDelayFrames = 99;
constexpr int kLaunchSendTimeoutMs = 100;
constexpr int kOpenTimeoutMs = 1000;
constexpr uint32_t kCircle = 0x20;
constexpr uint32_t kCross = 0x40;
constexpr int kButtonConfigFirstWord = 13;
constexpr int kButtonWords = 9;

// The check value's constants: any values serve, the same on every console.
constexpr uint32_t kCheckStart = 0x5EED1234u;
constexpr uint32_t kCheckMultiplier = 33u;
constexpr uint32_t kCheckXor = 0x2A5A5Bu;    // 22 bits
constexpr uint32_t kCheckMask = 0x1FFFFFu;   // 21 bits


// Clamped so that loops over launchPeers stay inside the array. ownIndex is not clamped and relies
// on netStartNetworkGameInit having put myIndex in range.
int nPeers() { return std::clamp<int>(netGameLaunchInfo.peerCount, 0, kLaunchMaxPeers); }
int ownIndex() { return netGameLaunchInfo.myIndex; }
// Set on a peer when this console sends first in that pair and receives second.
bool starts(const launchPeer& p) { return (p.flags & kPeerStarts) != 0; }

// The record's address (first octet first) as an address record.
HostInetAddress recordAddress(const uint8_t a[4]) { return hostInetAddressV4(a[0], a[1], a[2], a[3]); }

// The peer's largest DATA datagram, as it announced it, within what any console accepts.
int peerDatagram(const launchPeer& p) {
  return std::clamp<int>(launchPartWord(p.exchanged, launchPart::kMaxDatagram), kMinDatagram, kLanDatagram);
}

// Bytes this console sends, and where they come from.
int ownDataSize() {
  const uint8_t f = netGameLaunchInfo.flags;
  // The character flags are tested before the host flag, so a host that brings a character sends
  // that and not a saved game.
  if (f & kLaunchNewCharacter) return kPackedBytes;
  if (f & kLaunchOldCharacter) return kMcPlayerRecordBytes;
  if (f & kLaunchHosts) return compressSize;
  return 0;
}
uint8_t* ownData() {
  // The flags must be tested in the same order as in ownDataSize, or the pointer and the length
  // would describe different data.
  const uint8_t f = netGameLaunchInfo.flags;
  if (f & kLaunchNewCharacter) return reinterpret_cast<uint8_t*>(&playerSpecStorage[ownIndex()]);
  if (f & kLaunchOldCharacter) return MC_GetTempPlayerStorage(ownIndex());
  return MC_GetRamSlot(nullptr);
}

void send(launchPeer& p, int type, int argument, const uint8_t* payload = nullptr, int length = 0) {
  peerMsg(type, argument, &p.currentAddress, p.currentPort, payload, length);
}
// The own exchanged part as it travels, its two resend counters brought up to date.
const uint8_t* ownPart() {
  launchPeer& own = launchPeers[ownIndex()];
  netPutLE32(own.exchanged + launchPart::kResend, static_cast<uint32_t>(own.resend[0]));
  netPutLE32(own.exchanged + launchPart::kResend + 4, static_cast<uint32_t>(own.resend[1]));
  return own.exchanged;
}
void sendWithPart(launchPeer& p, int type, int argument) { send(p, type, argument, ownPart(), kLaunchExchangedBytes); }

// Peers (this console's own record aside) that are done: the asking peer
// counts too, so that a console done with everyone answers n - 1.
int othersDone() {
  int done = 0;
  for (int i = 0; i < nPeers(); ++i)
    if (i != ownIndex() && launchPeers[i].state == kLaunchDone) ++done;
  return done;
}

void fillOwnPart() {
  uint8_t* part = launchPeers[ownIndex()].exchanged;
  // Zeroed first because the name's last byte is not written below, and the data size is filled in
  // later by netStartNetworkGameInit.
  std::memset(part, 0, kLaunchExchangedBytes);
  // The own character is in player[0] at this point, whatever this console's launch index is.
  const playerStruct& me = player[0];
  std::memcpy(part + launchPart::kName, me.name, 31);
  part[launchPart::kRace] = static_cast<uint8_t>(me.characterType);
  // The appearance bytes travel in the record's order 32, 33, 35, 34.
  part[launchPart::kLooks + 0] = static_cast<uint8_t>(me.hairStyle);
  part[launchPart::kLooks + 1] = static_cast<uint8_t>(me.hairColor);
  part[launchPart::kLooks + 2] = static_cast<uint8_t>(me.bodyVariant);
  part[launchPart::kLooks + 3] = static_cast<uint8_t>(me.beardStyle);
  for (int i = 0; i < 4; ++i) part[launchPart::kAttributes + i] = static_cast<uint8_t>(me.baseAbility[i]);
  netPutLE32(part + launchPart::kGold, static_cast<uint32_t>(me.gold));
  netPutLE32(part + launchPart::kLevel, static_cast<uint32_t>(static_cast<int32_t>(me.level)));
  const uint8_t f = netGameLaunchInfo.flags;
  // Only a host that brings a character sends its difficulty; otherwise the word is 0.
  const bool hostsNewGame = (f & kLaunchHosts) && (f & (kLaunchNewCharacter | kLaunchOldCharacter));
  netPutLE32(part + launchPart::kDifficulty, static_cast<uint32_t>(hostsNewGame ? gameDifficulty : 0));
  for (int k = 0; k < launchPart::kConfigWords; ++k)
    netPutLE32(part + launchPart::kConfig + 4 * k, static_cast<uint32_t>(MC_GameConfig[kButtonConfigFirstWord + k]));
  netPutLE32(part + launchPart::kMaxDatagram, static_cast<uint32_t>(isModem ? kModemDatagram : kLanDatagram));
}

// The destination of a peer's data of that size, or null when no such data may come from it.
uint8_t* receiveDestination(int index, int size, launchPeer& p) {
  // The announced size alone tells the kind of data, so the two fixed sizes must differ. The flag
  // set here later tells finishLaunch whether the character still has to be built.
  if (size == kPackedBytes) {
    p.flags |= kPeerGotPacked;
    return reinterpret_cast<uint8_t*>(&playerSpecStorage[index]);
  }
  if (size == kMcPlayerRecordBytes) {
    p.flags |= kPeerGotRecord;
    return MC_GetTempPlayerStorage(index);
  }
  // Only the host sends a save image, and never more than the image holds.
  int room = 0;
  uint8_t* image = MC_GetRamSlot(&room);
  if (index != 0 || size <= 0 || size > room) return nullptr;
  return image;
}

// The most any peer can send this console: a packed character, a player
// record, or (the host) a save image as large as the image holds.
int largestReceivable() {
  int room = 0;
  MC_GetRamSlot(&room);
  return std::max({kPackedBytes, kMcPlayerRecordBytes, room});
}

// Handles one received datagram; false when the host started without this console.
bool takeDatagram(const uint8_t* d, int length, const HostInetAddress& from, int fromPort) {
  const int id = static_cast<int32_t>(netGetLE32(d));
  // The first word is the sender's launch index. An unusable one returns true, meaning ignored,
  // because false would stop the launch.
  if (id < 0 || id >= nPeers() || id == ownIndex()) return true;
  launchPeer& p = launchPeers[id];
  const int type = static_cast<int32_t>(netGetLE32(d + 4));
  const int argument = static_cast<int32_t>(netGetLE32(d + 8));
  const uint8_t* payload = d + kLaunchHeaderBytes;
  const int payloadLength = length - kLaunchHeaderBytes;

  // Until the handshake fixes the address, replies go to where the datagram really came from,
  // since an address translator may have changed the port.
  if (!p.addressFixed) {
    const HostInetAddress ownPublic = recordAddress(netGameLaunchInfo.publicAddress[ownIndex()]);
    if (hostInetAddressEqual(from, ownPublic)) {
      // Both consoles behind one address translator: talk inside the network.
      p.currentAddress = p.localAddress;
      p.currentPort = kLaunchPort;
    } else {
      p.currentAddress = from;
      p.currentPort = fromPort;
    }
  }
  // Any datagram shows that the peer is alive, so the count of unanswered keep-alives starts
  // again.
  p.tries = 0;

  switch (type) {
    case kLaunchMsgShake:
    case kLaunchMsgShakeAck:
      if (payloadLength < kLaunchExchangedBytes) break;
      // Only a peer still shaking hands begins a transfer. A late or repeated handshake must not
      // reset one that is under way.
      if (p.state == kLaunchShake) {
        std::memcpy(p.exchanged, payload, kLaunchExchangedBytes);
        p.exchanged[launchPart::kName + 31] = 0;
        p.addressFixed = 1;
        p.state = starts(p) ? kLaunchStartSend : kLaunchStartReceive;
        // A finished peer that fell silent comes back through this state, so what is left of the
        // earlier exchange is cleared.
        p.flags &= static_cast<uint8_t>(~kPeerAllDone);
        p.chunk = 0;
        p.transferred = 0;
        // The peer's claim is bounded by what it could send before it is added.
        p.total = ownDataSize() + std::clamp(launchPartWord(p.exchanged, launchPart::kDataSize), 0, largestReceivable());
      }
      // Answered in any state, because the peer repeats its handshake until it hears back.
      if (type == kLaunchMsgShake) sendWithPart(p, kLaunchMsgShakeAck, argument);
      break;
    case kLaunchMsgSize:
      // The earlier acknowledgement may have been lost, so it is repeated without touching the
      // transfer.
      if (p.state == kLaunchReceive) {
        send(p, kLaunchMsgSizeAck, argument);
      } else if (p.state == kLaunchStartReceive) {
        uint8_t* destination = receiveDestination(id, argument, p);
        // A size with no place to go gets no acknowledgement, and the state stays as it was.
        if (!destination) break;
        p.remaining = argument;
        p.transfer = destination;
        send(p, kLaunchMsgSizeAck, argument);
        p.state = kLaunchReceive;
      }
      break;
    case kLaunchMsgSizeAck:
      if (p.state == kLaunchSizeAckWait) p.state = kLaunchSend;
      break;
    case kLaunchMsgData:
      if (p.state == kLaunchReceive) {
        // The low half of the argument is the chunk number and the high half the checksum, as
        // peerSendDataMsg packs them.
        const int chunk = argument & 0xFFFF;
        const int check = (argument >> 16) & 0xFFFF;
        // Another number is treated as a repeat of a stored chunk whose acknowledgement was lost:
        // it is acknowledged again but not copied twice.
        if (chunk != p.chunk) {
          send(p, kLaunchMsgDataAck, argument);
          break;
        }
        // These tests come before the copy, so that a payload cannot run past the announced size.
        // A rejected chunk gets no answer, and the sender's timeout repeats it.
        if (payloadLength <= 0 || payloadLength > p.remaining || getChecksum(payload, payloadLength) != check) break;
        std::memcpy(p.transfer, payload, static_cast<size_t>(payloadLength));
        p.transfer += payloadLength;
        p.remaining -= payloadLength;
        p.transferred += payloadLength;
        ++p.chunk;
        send(p, kLaunchMsgDataAck, argument);
        if (p.remaining == 0) {
          p.chunk = 0;
          p.stateTime = currentTime;
          // If this console sent first, both directions are now complete. Otherwise its own turn
          // to send begins.
          p.state = starts(p) ? kLaunchAlmostDone : kLaunchStartSend;
        }
      } else if (p.state == kLaunchDone || !starts(p)) {
        // The receive is over, but the peer still repeats its last chunk. Without this answer it
        // would keep waiting.
        send(p, kLaunchMsgDataAck, argument);
      }
      break;
    case kLaunchMsgDataAck:
      if (p.state == kLaunchDataAckWait) {
        p.state = kLaunchSend;
        // Only an echo of the latest argument moves the transfer on. After an older one the state
        // is back at sending with the pointer unchanged, so the same chunk goes again.
        if (argument == p.lastDataArgument) {
          p.transfer += p.lastChunkSize;
          p.remaining -= p.lastChunkSize;
          p.transferred += p.lastChunkSize;
          ++p.chunk;
          if (p.remaining <= 0) {
            p.chunk = 0;
            // The mirror of the receiving side: the first sender now receives, the second one is
            // finished.
            p.state = starts(p) ? kLaunchStartReceive : kLaunchAlmostDone;
          }
        }
      }
      break;
    case kLaunchMsgKeepAlive:
      sendWithPart(p, kLaunchMsgKeepAliveAck, othersDone());
      break;
    case kLaunchMsgKeepAliveAck:
      // With three consoles the answer must be 2: the peer is done with both others. A lower
      // answer leaves the flag as it is.
      if (argument == nPeers() - 1) p.flags |= kPeerAllDone;
      break;
    case kLaunchMsgHostForceLaunch:
      // Only the host decides who starts.
      if (id != 0) break;
      // Bit i stands for launch index i: a mask of 5 starts consoles 0 and 2, and console 1 is
      // left out.
      if (!(argument & (1 << ownIndex()))) {
        hostStartedWithoutMe = 1;
        return false;
      }
      hostForcedLaunch = 1;
      hostLaunchMask = argument;
      break;
    default:
      break;
  }
  return true;
}

// Advances one peer by one step. ping is shared by all peers of a call and paces the handshakes
// and keep-alives; the waiting states use stateTime instead.
void stepPeer(int i, bool ping) {
  launchPeer& p = launchPeers[i];
  switch (p.state) {
    case kLaunchShake:
      if (!ping) break;
      ++p.tries;
      sendWithPart(p, kLaunchMsgShake, 0);
      // The same public address means both consoles sit behind one translator. The local address
      // is tried too, so contact does not depend on the translator sending packets back inside.
      if (hostInetAddressEqual(p.publicAddress, launchPeers[ownIndex()].publicAddress))
        peerMsg(kLaunchMsgShake, 1, &p.localAddress, p.localPort, ownPart(), kLaunchExchangedBytes);
      break;
    case kLaunchStartSend:
      // Pointer and remaining size are both set here, so returning to this state begins again from
      // the first byte.
      p.transfer = ownData();
      p.remaining = ownDataSize();
      send(p, kLaunchMsgSize, p.remaining);
      p.state = kLaunchSizeAckWait;
      p.stateTime = currentTime;
      launchPeers[ownIndex()].resend[i] = 0;
      break;
    case kLaunchSizeAckWait:
      if (currentTime - p.stateTime > kResendAfter) {
        // A peer that missed the handshake answer ignores the size message. Repeating the answer
        // first moves it on to where it can accept the size.
        sendWithPart(p, kLaunchMsgShakeAck, 0);
        p.state = kLaunchStartSend;
      }
      break;
    case kLaunchSend: {
      // The peer's limit applies, not this console's: a modem peer gets datagrams of at most 512
      // bytes even from a console on a local network.
      const int size = std::min(p.remaining, peerDatagram(p) - kLaunchHeaderBytes);
      p.lastChunkSize = size;
      p.lastDataArgument = peerSendDataMsg(p.transfer, size, p.chunk, &p.currentAddress, p.currentPort);
      p.state = kLaunchDataAckWait;
      p.stateTime = currentTime;
      break;
    }
    case kLaunchDataAckWait:
      // Going back to the sending state leaves pointer and chunk number alone, so the same bytes
      // go out again under the same number.
      if (currentTime - p.stateTime > kResendAfter) {
        ++launchPeers[ownIndex()].resend[i];
        p.state = kLaunchSend;
      }
      break;
    case kLaunchAlmostDone:
      p.state = kLaunchDone;
      break;
    case kLaunchDone:
      if (!ping) break;
      // After 21 keep-alives in a row without any datagram from the peer, it counts as lost and
      // the handshake starts over.
      if (p.tries < kKeepAliveTries) {
        ++p.tries;
        sendWithPart(p, kLaunchMsgKeepAlive, 8);
      } else {
        p.state = kLaunchShake;
      }
      break;
    default:
      break;
  }
}

// The launch is over with a game to play: keep the consoles that start,
// install the characters or the saved game, and set up lockstep play.
int finishLaunch() {
  NetGameLaunchInfo& info = netGameLaunchInfo;
  const int n = nPeers();
  const int own = ownIndex();
  int kept = 0;
  int newOwn = 0;
  const bool hostBroughtCharacter = [&] {
    // The size the host announced shows what it brought: either fixed size means a character,
    // another one a saved game.
    const int hostSize = own == 0 ? ownDataSize() : launchPartWord(launchPeers[0].exchanged, launchPart::kDataSize);
    return hostSize == kPackedBytes || hostSize == kMcPlayerRecordBytes;
  }();
  const int hostDifficulty =
      own == 0 ? gameDifficulty : launchPartWord(launchPeers[0].exchanged, launchPart::kDifficulty);
  for (int i = 0; i < n; ++i) {
    // The host is kept whatever the mask says. With a mask of 5 and three consoles, index 2
    // becomes 1. kept is never above i, so moving down overwrites no record that is still to be
    // read.
    if (i != 0 && !(hostLaunchMask & (1 << i))) continue;
    launchPeer& p = launchPeers[i];
    if (i == own) newOwn = kept;
    if (kept != i) {
      launchPeers[kept] = p;
      std::memcpy(MC_GetTempPlayerStorage(kept), MC_GetTempPlayerStorage(i), kMcPlayerRecordBytes);
      playerSpecStorage[kept] = playerSpecStorage[i];
      std::memcpy(info.localAddress[kept], info.localAddress[i], 4);
      info.localPort[kept] = info.localPort[i];
    }
    // The address and port that the launch settled on replace the listed public ones.
    const HostInetAddress& a = launchPeers[kept].currentAddress;
    for (int b = 0; b < 4; ++b) info.publicAddress[kept][b] = a.bytes[b];
    info.publicPort[kept] = launchPeers[kept].currentPort;
    ++kept;
  }
  // Stored after the loop, which still needs the old indexes. The tests of own against 0 below
  // stay valid, because the host remains at 0.
  info.peerCount = static_cast<int8_t>(kept);
  info.myIndex = static_cast<int8_t>(newOwn);

  int result = 1;
  const uint8_t f = info.flags;
  const bool everyoneBroughtOne =
      ((f & kLaunchHosts) && (f & (kLaunchNewCharacter | kLaunchOldCharacter))) || (own != 0 && hostBroughtCharacter);
  if (everyoneBroughtOne) {
    for (int p = 0; p < kept; ++p) {
      // The flag marks received data only. This console's own character was already built by
      // netStartNetworkGameInit and lies in its slot.
      if (launchPeers[p].flags & kPeerGotPacked) MC_BuildPackedPlayer(playerSpecStorage, p);
      MC_ConvertTempPlayerToReal(p);
    }
    result = 2;
    gameDifficulty = hostDifficulty;
  } else {
    // The host's image as it arrived (the host unpacks its own packing).
    const int received = own == 0 ? compressSize : launchPartWord(launchPeers[0].exchanged, launchPart::kDataSize);
    // Without the host's game there is nothing to play, so partners and players are cleared before
    // the failure is returned.
    if (!MC_NetUnPack(received)) {
      MC_ProtectRamSlot = 0;
      nmPartners = 0;
      for (playerStruct& p : player) p = playerStruct{};
      return -1;
    }
    // Begins at 1 because player 0 comes with the host's saved game.
    for (int p = 1; p < kept; ++p) {
      if (launchPeers[p].flags & kPeerGotPacked) MC_BuildPackedPlayer(playerSpecStorage, p);
      std::memcpy(MC_GetRamPlayerPtr(p), MC_GetTempPlayerStorage(p), kMcPlayerRecordBytes);
    }
    MC_SetRamNmPlayers(kept);
    MC_ReplicateFirstPlayersImportantThings();
  }
  MC_ProtectRamSlot = 0;

  // Lockstep play: partner i is launch index i.
  int32_t* tables[kButtonWords] = {attackButton,       spellButton1,       spellButton2,
                                   actionButton,       blockButton,        healthPotionButton,
                                   energyPotionButton, automapButton,      weaponToggleButton};
  for (int i = 0; i < kept; ++i) {
    netPartner& partner = partners[i];
    netSetPartnerAddress(i, launchPeers[i].currentAddress, launchPeers[i].currentPort);
    partner.local = i == newOwn ? 1 : 0;
    partner.firstFrameToSend = 1;
    partner.coderBaseFrame = 1;
    partner.dropFrame = -1;
    const uint8_t* part = launchPeers[i].exchanged;
    // Word k goes to table k, so the order of the tables must match the order in which fillOwnPart
    // writes the button settings.
    for (int k = 0; k < kButtonWords; ++k) tables[k][i] = launchPartWord(part, launchPart::kConfig + 4 * k);
  }
  nmPartners = kept;
  netOpenGameSocket(myaddr, kNetGamePort);
  return result;
}

}  // namespace

int32_t launchPartWord(const uint8_t* part, int offset) { return static_cast<int32_t>(netGetLE32(part + offset)); }

int getChecksum(const uint8_t* data, int length) {
  // Unsigned arithmetic wraps, so consoles get equal results. Bytes at odd positions are added,
  // those at even ones subtracted with weights 0, 2, 4, 6, and the first byte is added each round.
  // The single byte 1 gives 0x1235; the bytes 1, 2 give 0x6C4F.
  uint32_t sum = kCheckStart;
  if (length <= 0) return static_cast<int>(sum & 0xFFFF);
  const uint32_t first = data[0];
  for (int i = 0; i < length; ++i) {
    const uint32_t b = data[i];
    if (i & 1) {
      sum += (b * kCheckMultiplier) ^ kCheckXor;
    } else {
      sum -= (b & kCheckMask) * static_cast<uint32_t>(i & 7);
    }
    sum += first;
  }
  return static_cast<int>(sum & 0xFFFF);
}

int peerSendDataMsg(const uint8_t* data, int length, int chunk, const HostInetAddress* address, int port) {
  uint8_t datagram[kLaunchHeaderBytes + kLanDatagram];
  length = std::clamp(length, 0, kLanDatagram - kLaunchHeaderBytes);
  // Computed after the length is clamped, so that it covers exactly the bytes sent. Checksum
  // 0x1235 and chunk 3 give 0x12350003.
  const int argument = (getChecksum(data, length) << 16) | (chunk & 0xFFFF);
  netPutLE32(datagram, static_cast<uint32_t>(ownIndex()));
  netPutLE32(datagram + 4, kLaunchMsgData);
  netPutLE32(datagram + 8, static_cast<uint32_t>(argument));
  if (length > 0) std::memcpy(datagram + kLaunchHeaderBytes, data, static_cast<size_t>(length));
  if (udpLaunchConnection >= 0)
    hostNet().sendTo(udpLaunchConnection, datagram, kLaunchHeaderBytes + length, 0, *address, port,
                     kLaunchSendTimeoutMs);
  return argument;
}

void peerMsg(int type, int argument, const HostInetAddress* address, int port, const uint8_t* payload, int length) {
  // These messages have one fixed length whatever the payload, and the unused rest must travel as
  // zeros, not as leftover stack contents.
  uint8_t datagram[kLaunchDatagramBytes] = {};
  length = std::clamp(length, 0, kLaunchDatagramBytes - kLaunchHeaderBytes);
  netPutLE32(datagram, static_cast<uint32_t>(ownIndex()));
  netPutLE32(datagram + 4, static_cast<uint32_t>(type));
  netPutLE32(datagram + 8, static_cast<uint32_t>(argument));
  if (payload && length > 0) std::memcpy(datagram + kLaunchHeaderBytes, payload, static_cast<size_t>(length));
  if (udpLaunchConnection >= 0)
    hostNet().sendTo(udpLaunchConnection, datagram, kLaunchDatagramBytes, 0, *address, port, kLaunchSendTimeoutMs);
}

void startNetLaunch() {
  netAttemptLaunch = 1;
  // Cleared so that netStartNetworkGameInit prepares the peer launch and not the broadcast test.
  netBroadCastStart = 0;
  engineSetDisplayDisable(10);
  engineSyncVBlank();
  netInit();
  netGameLaunchInfo.hostIndex = 0;
  netStartNetworkGameInit();
}

void netStartNetworkGameInit() {
  if (netBroadCastStart) {
    netStartBroadcastTest();
    return;
  }
  NetGameLaunchInfo& info = netGameLaunchInfo;
  nmPartners = 0;
  const int n = std::clamp<int>(info.peerCount, 0, kLaunchMaxPeers);
  // With no peers at all index 0 still stands, because the code below uses the own index without a
  // further check.
  if (info.myIndex < 0 || info.myIndex >= std::max(n, 1)) info.myIndex = 0;
  const int own = info.myIndex;
  if (info.flags & kLaunchNewCharacter) {
    // The character is built through slot 0, which is converted below, while the packed form is
    // kept under the launch index for sending.
    MC_BuildPackedPlayer(playerSelectInfo, 0);
    playerSpecStorage[own] = playerSelectInfo[0];
  }
  // A host with a saved game is represented by that game's first player, which takes the same way
  // through slot 0 to player[0].
  if ((info.flags & kLaunchHosts) && !(info.flags & (kLaunchNewCharacter | kLaunchOldCharacter)))
    std::memcpy(MC_GetTempPlayerStorage(0), MC_GetRamPlayerPtr(0), kMcPlayerRecordBytes);
  MC_ConvertTempPlayerToReal(0);
  // The own record travels from its launch index's slot, like everyone's.
  if (own != 0) std::memcpy(MC_GetTempPlayerStorage(own), MC_GetTempPlayerStorage(0), kMcPlayerRecordBytes);

  if (udpLaunchConnection >= 0) hostNet().close(udpLaunchConnection);
  udpLaunchConnection = hostNet().open(HOST_NET_UDP, myaddr, kLaunchPort);
  if (udpLaunchConnection < 0) {
    hostPrintf("net launch: no socket on port %d (%d)\n", kLaunchPort, udpLaunchConnection);
    // The launch carries on without a socket: nobody can be reached, so the expiry count runs
    // until it ends the attempt.
    udpLaunchConnection = -1;
  }
  hostLaunchMask = 0xF;
  currentTime = lastPingTime = 0.0f;
  netNewLaunchMaybeQuit = netNewLaunchMaybeLaunch = 0;
  hostForcedLaunch = hostStartedWithoutMe = 0;
  netLaunchTimer = 0;
  netLaunchExpirationCount = 0;

  for (int i = 0; i < n; ++i) {
    launchPeer& p = launchPeers[i];
    p = launchPeer{};
    p.publicAddress = recordAddress(info.publicAddress[i]);
    p.localAddress = recordAddress(info.localAddress[i]);
    p.publicPort = info.publicPort[i];
    p.localPort = info.localPort[i];
    p.currentAddress = p.publicAddress;
    p.currentPort = p.publicPort;
    p.launchId = i;
    p.state = kLaunchShake;
    // Exactly one side of each pair sends first: the host towards everyone, otherwise the higher
    // index. Of three consoles, 0 sends first to 1 and 2, and 2 sends first to 1.
    if (i != own && (own == 0 || (i < own && i != 0))) p.flags |= kPeerStarts;
  }
  fillOwnPart();
  compressSize = ((info.flags & kLaunchHosts) && !(info.flags & (kLaunchNewCharacter | kLaunchOldCharacter)))
                     ? MC_NetPack()
                     : -1;
  // This has to come last: the size depends on compressSize, and fillOwnPart would have zeroed an
  // earlier value.
  netPutLE32(launchPeers[own].exchanged + launchPart::kDataSize, static_cast<uint32_t>(ownDataSize()));
}

// Returns 0 while the launch goes on, -1 when it was cancelled or the host's game did not unpack,
// 1 with a saved game installed and 2 when the characters were brought along.
int netDoNewLaunch() {
  int r = 1;
  bool decided = false;  // the result is settled: go to the end
  if (netNewLaunchMaybeQuit) {
    // Until the player answers, the launch continues below, so the peers are not kept waiting by
    // the prompt.
    const int answer = hudRunYesNo(textGetString("netLaunchCancelConfirm"), 0, 0, 0, 0);
    if (answer == 1) netNewLaunchMaybeQuit = 0;
    if (answer == 2) {
      r = -1;
      decided = true;
    }
  }
  if (!decided && netNewLaunchMaybeLaunch) {
    const int answer = hudRunYesNo(textGetString("netLaunchHostWarn"), 0, 0, 0, 0);
    if (answer == 1) {
      netNewLaunchMaybeLaunch = 0;
      return 0;
    }
    if (answer == 2) {
      // The host plus the peers it has finished with: peers 1 and 3 done give 1 + 2 + 8 = 11.
      hostLaunchMask = 1;
      for (int i = 1; i < nPeers(); ++i)
        if (launchPeers[i].state == kLaunchDone) hostLaunchMask |= 1 << i;
      hostForcedLaunch = 1;
      netNewLaunchMaybeLaunch = 0;
      showNetPlayerStatus();
      return 0;
    }
  }

  if (!decided) {
    bool skipToPrompts = false;
    // From here on no peer is served and the call returns 0. Only the prompts and the status
    // screen still run, so leaving is up to the player.
    if (netLaunchExpirationCount > kExpiryCalls || hostStartedWithoutMe) {
      r = 0;
      skipToPrompts = true;
    } else if (!hostForcedLaunch) {
      currentTime += kClockStep;
      alignas(16) uint8_t buffer[kLaunchReceiveBytes];
      HostInetAddress from{};
      int fromPort = 0;
      const int got = udpLaunchConnection >= 0
                          ? hostNet().recvFrom(udpLaunchConnection, buffer, sizeof buffer, nullptr, &from, &fromPort, 0)
                          : -1;
      // Short datagrams, and ones larger than the buffer (cut short), are ignored.
      if (got >= 16 && got <= static_cast<int>(sizeof buffer) && !takeDatagram(buffer, got, from, fromPort)) {
        r = 0;
        skipToPrompts = true;
      }
      if (!skipToPrompts) {
        bool busy = false, unreached = false;
        for (int i = 0; i < nPeers(); ++i) {
          if (i == ownIndex()) continue;
          const uint8_t s = launchPeers[i].state;
          if (s != kLaunchShake && s != kLaunchDone) busy = true;
          if (s == kLaunchShake) unreached = true;
        }
        // The count rises only while someone is unreached and no transfer is running; a running
        // transfer sets it back to 0.
        if (busy) {
          netLaunchExpirationCount = 0;
        } else if (unreached) {
          ++netLaunchExpirationCount;
        }
        const bool ping = currentTime > lastPingTime + kPingInterval;
        for (int i = 0; i < nPeers(); ++i)
          if (i != ownIndex()) stepPeer(i, ping);
        if (ping) lastPingTime = currentTime;
        for (int i = 0; i < nPeers(); ++i) {
          if (i == ownIndex()) continue;
          const launchPeer& p = launchPeers[i];
          // Being done with each peer is not enough, since two others may still be exchanging
          // data. Each must also have reported that it is done with everyone.
          if (p.state != kLaunchDone || !(p.flags & kPeerAllDone)) r = 0;
        }
      }
    }
    if (!skipToPrompts) {
      // Completion: everyone starts 100 frames after all were done (or the host forced it).
      if (r == 1 || hostForcedLaunch) {
        // Unless the launch was forced, messages are still handled during this delay, so peers can
        // get their last answers before the socket closes.
        ++netLaunchTimer;
        r = netLaunchTimer > kStartDelayFrames ? 1 : 0;
        if (hostForcedLaunch && ownIndex() == 0) {
          // Sent on each call of the delay because it is not acknowledged. Excluded consoles get
          // it too, and learn of it from their missing bit.
          for (int i = 1; i < nPeers(); ++i)
            peerMsg(kLaunchMsgHostForceLaunch, hostLaunchMask, &launchPeers[i].currentAddress,
                    launchPeers[i].currentPort, nullptr, 0);
        }
      } else {
        r = 0;
      }
    }
    // Prompts, and the status screen.
    if (netLaunchTimer == 0 && !hostForcedLaunch) {
      if (pads[0].pressed & kCircle) netNewLaunchMaybeQuit = 1;
      if (ownIndex() == 0 && othersDone() > 0 && (pads[0].pressed & kCross)) netNewLaunchMaybeLaunch = 1;
    }
    showNetPlayerStatus();
  }

  if (r == 0) return 0;
  if (udpLaunchConnection >= 0) hostNet().close(udpLaunchConnection);
  udpLaunchConnection = -1;
  if (r == -1) {
    for (playerStruct& p : player) p = playerStruct{};
    return -1;
  }
  return finishLaunch();
}
