// Drops and kicks: a console that falls silent, or that the host removes,
// leaves the lockstep without the others diverging. The host collects from
// every remaining console the dropped player's last frames, settles one drop
// frame from their union and hands those frames on; every console executes
// the player's input up to that frame and then continues without it, killing
// its character at exactly that frame.
#pragma once

#include <cstdint>

#include "platform/net/hostsock.h"

// The host's drop coordination (8 bytes).
struct netKickState {
  int32_t state;        // 0 idle, 1 announcing the drop list, 2 forwarding the dropped frames
  uint8_t answered[4];  // per player number: its console answered the drop list
};
static_assert(sizeof(netKickState) == 8, "the kick state is 8 bytes");

extern netKickState kickState;

constexpr int kNetSilenceDrop = 751;   // steps without a control packet before a drop
constexpr int kNetDropResend = 30;     // displayed frames between the host's drop messages
constexpr int kNetDroppedFrames = 40;  // frames before the last held that a dropped-frames packet repeats

// On the host: removes player n from the game (not a local, disconnected or
// already dropped one).
void netKickPlayer(int n);

// The lockstep step's calls.
void netSendDropNotices();
void netHostDropStep();
void netDisconnectDroppedPlayers();
void netKillDroppedPlayers(int realFrame);
// A drop list from `from`:`port` (only the host's is taken).
void netReceiveDropList(const uint8_t* datagram, int length, const HostInetAddress& from, int port);
// A dropped notice from `from`:`port` (only the host's counts).
void netReceiveDroppedNotice(const HostInetAddress& from, int port);
void netMarkDropAnswered(int console);
