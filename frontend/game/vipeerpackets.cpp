/*
 * Converts between raw UDP datagrams and the structures two consoles exchange before a network
 * game, at fixed byte offsets, so struct padding and the processor's byte order do not shape the
 * numbers on the wire. The readers check the length first, then copy fields out through small
 * helpers that terminate each player or address text. The writers zero the whole buffer and fill
 * it through the mirror helpers. Only the start reader checks the packet's kind itself; the ping
 * and report readers hand it back unjudged. Nothing is kept between calls.
 */
#include "frontend/game/vipeerpackets.h"

#include <cstring>

namespace VIPeer {

namespace {

// Field offsets.
constexpr int kPingLan = 4, kPingCounts = 28, kPingPlayers = 32;
constexpr int kReportLan = 4, kReportPublic = 28, kReportPort = 52, kReportPlayer = 56;
// Four texts of 24 bytes take 96, so the ports start at 8 + 96 = 104; four ports take 16, which
// puts the LAN texts at 120, the local ports at 216 and the index at 232.
constexpr int kStartCount = 4, kStartPublic = 8, kStartPorts = 104, kStartLan = 120, kStartLocal = 216,
              kStartIndex = 232;
constexpr int kEntryName = 0, kEntryClass = 24, kEntryLevel = 48;
// The last 16 bytes belong to no field: 32 + 4 * 52 = 240, and 240 + 16 = 256. The assertion also
// holds VIPlayerEntry at 52 bytes, the stride the loops below write as a plain number.
static_assert(kPingPlayers + kPlayers * sizeof(VIPlayerEntry) + 16 == kPingBytes, "ping layout");
static_assert(kReportPlayer + sizeof(VIPlayerEntry) == kReportBytes, "report layout");
static_assert(kStartIndex + 4 == kStartBytes, "start layout");

std::int32_t getI32(const std::uint8_t* p) {
  // Each byte is widened to unsigned before its shift, since a top byte of 128 or more shifted by
  // 24 would not fit a signed int. The hex bytes 10 27 00 00 give 10000.
  return static_cast<std::int32_t>(std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
                                   std::uint32_t(p[3]) << 24);
}

void putI32(std::uint8_t* p, std::int32_t v) {
  const std::uint32_t u = static_cast<std::uint32_t>(v);
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(u >> (8 * i));
}

// A text field as a terminated text, cut at the field's last byte.
void getText(char (&out)[kTextBytes], const std::uint8_t* p) {
  std::memcpy(out, p, kTextBytes);
  out[kTextBytes - 1] = '\0';
}

// Whether a field holds a terminated text.
bool terminated(const std::uint8_t* p) { return std::memchr(p, 0, kTextBytes) != nullptr; }

// A 24-byte text field from the packet's own structures: cut at 23.
void putField(std::uint8_t* p, const char (&field)[kTextBytes]) {
  std::memset(p, 0, kTextBytes);
  // Copies at most 23 bytes over the zero fill, so the field's last byte stays 0 even if the
  // source array has no terminator.
  std::memcpy(p, field, strnlen(field, kTextBytes - 1));
}

VIPlayerEntry getEntry(const std::uint8_t* p) {
  VIPlayerEntry e;
  getText(e.name, p + kEntryName);
  getText(e.className, p + kEntryClass);
  e.level = getI32(p + kEntryLevel);
  return e;
}

void putEntry(std::uint8_t* p, const VIPlayerEntry& e) {
  putField(p + kEntryName, e.name);
  putField(p + kEntryClass, e.className);
  putI32(p + kEntryLevel, e.level);
}

bool portOk(std::int32_t port) { return port >= 1 && port <= 65535; }

}  // namespace

std::int32_t Kind(const std::uint8_t* data, int length) { return data && length >= 4 ? getI32(data) : -1; }

bool ReadPing(const std::uint8_t* data, int length, Ping* out) {
  if (!data || length < kPingBytes) return false;
  out->kind = getI32(data);
  getText(out->lanText, data + kPingLan);
  // Copied raw because the characters may fill the field: "2/4" leaves room for a 0, "2/10" does
  // not.
  std::memcpy(out->counts, data + kPingCounts, sizeof out->counts);
  for (int i = 0; i < kPlayers; ++i) out->players[i] = getEntry(data + kPingPlayers + i * 52);
  return true;
}

bool ReadReport(const std::uint8_t* data, int length, Report* out) {
  if (!data || length < kReportHeadBytes) return false;
  out->kind = getI32(data);
  getText(out->lanText, data + kReportLan);
  getText(out->publicText, data + kReportPublic);
  out->publicPort = getI32(data + kReportPort);
  // A datagram of 56 to 107 bytes is still a report. Its player is then reset to an empty entry,
  // so a reused `out` keeps no old one.
  out->hasPlayer = length >= kReportBytes;
  out->player = out->hasPlayer ? getEntry(data + kReportPlayer) : VIPlayerEntry{};
  return true;
}

bool ReadStart(const std::uint8_t* data, int length, Start* out) {
  if (!data || length < kStartBytes || getI32(data) != kStart) return false;
  const std::int32_t count = getI32(data + kStartCount);
  const std::int32_t index = getI32(data + kStartIndex);
  // The count is checked before it bounds the loops, as the tables hold four entries. With a count
  // of 2 the only index that passes is 1.
  if (count < 2 || count > kPlayers || index < 1 || index >= count) return false;
  for (int i = 0; i < count; ++i) {
    if (!terminated(data + kStartPublic + i * kTextBytes) || !terminated(data + kStartLan + i * kTextBytes))
      return false;
    if (!portOk(getI32(data + kStartPorts + i * 4)) || !portOk(getI32(data + kStartLocal + i * 4))) return false;
  }
  // Filled aside and copied out whole; entries from the count on keep their zero defaults.
  Start s;
  s.count = count;
  s.index = index;
  for (int i = 0; i < count; ++i) {
    getText(s.publicTexts[i], data + kStartPublic + i * kTextBytes);
    getText(s.lanTexts[i], data + kStartLan + i * kTextBytes);
    s.publicPorts[i] = getI32(data + kStartPorts + i * 4);
    s.localPorts[i] = getI32(data + kStartLocal + i * 4);
  }
  *out = s;
  return true;
}

void WriteControl(std::uint8_t (&out)[kControlBytes], std::int32_t kind) { putI32(out, kind); }

void WritePing(std::uint8_t (&out)[kPingBytes], const Ping& ping) {
  // Also clears the trailing 16 bytes, which nothing below writes, so leftover memory is not sent.
  std::memset(out, 0, sizeof out);
  putI32(out, ping.kind);
  putField(out + kPingLan, ping.lanText);
  std::memcpy(out + kPingCounts, ping.counts, sizeof ping.counts);
  for (int i = 0; i < kPlayers; ++i) putEntry(out + kPingPlayers + i * 52, ping.players[i]);
}

void WriteReport(std::uint8_t (&out)[kReportBytes], const Report& report) {
  std::memset(out, 0, sizeof out);
  putI32(out, report.kind);
  putField(out + kReportLan, report.lanText);
  putField(out + kReportPublic, report.publicText);
  putI32(out + kReportPort, report.publicPort);
  putEntry(out + kReportPlayer, report.player);
}

void WriteStart(std::uint8_t (&out)[kStartBytes], const Start& start) {
  std::memset(out, 0, sizeof out);
  putI32(out, kStart);
  putI32(out + kStartCount, start.count);
  // Writes all four entries whatever the count is; ReadStart ignores those past it.
  for (int i = 0; i < kPlayers; ++i) {
    putField(out + kStartPublic + i * kTextBytes, start.publicTexts[i]);
    putField(out + kStartLan + i * kTextBytes, start.lanTexts[i]);
    putI32(out + kStartPorts + i * 4, start.publicPorts[i]);
    putI32(out + kStartLocal + i * 4, start.localPorts[i]);
  }
  putI32(out + kStartIndex, start.index);
}

}  // namespace VIPeer
