// The packets consoles exchange directly over UDP before a network game:
// the host's ping, the joining console's report, the host's start packet and
// the 4-byte control packet. Every 32-bit field is little-endian and every
// text is NUL-terminated and NUL-padded to its field.
//
// The readers are the only way bytes from the wire reach the exchange: each
// one checks the length first and hands back texts that are always
// terminated, so no field of a datagram can index past a table.
#pragma once

#include <cstdint>

#include "frontend/game/viorvaninterface.h"

namespace VIPeer {

constexpr int kControlBytes = 4;
constexpr int kPingBytes = 256;
constexpr int kStartBytes = 236;
// A report without its player entry, and a whole one.
constexpr int kReportHeadBytes = 56;
constexpr int kReportBytes = 108;
constexpr int kTextBytes = 24;
constexpr int kPlayers = 4;

// Kinds (the first field of every packet).
enum : std::int32_t {
  kRequested = 7,   // ping to a console not heard yet; carries the host's LAN address
  kHeard = 8,       // ping to a console heard
  kStart = 9,       // start packet
  kCancelled = 10,  // ping of a cancelled game
  kJoinerKnown = 11,   // report of a joiner that knows its own address
  kJoinerHeard = 12,   // report of a joiner the host has answered
  kNotInGame = 13,  // control: the sender is in no game
  kRemoved = 14,    // control: the receiver was removed from the game
};

struct Ping {
  std::int32_t kind = 0;
  char lanText[kTextBytes] = {};
  // "%i/%i": players (host included) and maximum; not always terminated.
  char counts[4] = {};
  VIPlayerEntry players[kPlayers] = {};
};

struct Report {
  std::int32_t kind = 0;
  char lanText[kTextBytes] = {};
  char publicText[kTextBytes] = {};
  std::int32_t publicPort = 0;
  // Only a whole report carries the player.
  bool hasPlayer = false;
  VIPlayerEntry player = {};
};

struct Start {
  std::int32_t count = 0;
  char publicTexts[kPlayers][kTextBytes] = {};
  std::int32_t publicPorts[kPlayers] = {};
  char lanTexts[kPlayers][kTextBytes] = {};
  std::int32_t localPorts[kPlayers] = {};
  std::int32_t index = 0;
};

// The kind of a datagram; -1 when it is shorter than a kind.
std::int32_t Kind(const std::uint8_t* data, int length);

// Readers: false (and `out` untouched) when the datagram is not one. A
// ping needs its 256 bytes; a report at least 56 (its player only from
// 108); a start packet 236 bytes, a count of 2 to 4, an index of 1 to
// count - 1, terminated texts of at most 23 characters and ports of 1 to
// 65535 in the entries in use. Player names and classes come back cut at
// 23 characters.
bool ReadPing(const std::uint8_t* data, int length, Ping* out);
bool ReadReport(const std::uint8_t* data, int length, Report* out);
bool ReadStart(const std::uint8_t* data, int length, Start* out);

// Writers: the packet's whole size; texts longer than their field are cut.
void WriteControl(std::uint8_t (&out)[kControlBytes], std::int32_t kind);
void WritePing(std::uint8_t (&out)[kPingBytes], const Ping& ping);
void WriteReport(std::uint8_t (&out)[kReportBytes], const Report& report);
void WriteStart(std::uint8_t (&out)[kStartBytes], const Start& start);

}  // namespace VIPeer
