/*
 * Converts lobby texts between 8-bit and 16-bit units, fills string-table rows and takes address
 * texts apart. The functions share no state and work only on their arguments. Those that write
 * text into a caller's buffer keep room for the terminator, and the two address readers reset
 * their results first, so a refused text leaves no half-read value.
 */
#include "frontend/game/vilobbytext.h"

#include <cstring>

#include "frontend/core/base/vistring.h"

Base::string16 VILobbyWiden(const char* text) {
  Base::string16 out;
  if (!text) return out;
  for (const char* p = text; *p; ++p)
    out.push_back(static_cast<unsigned short>(static_cast<short>(static_cast<signed char>(*p))));
  return out;
}

void VILobbyNarrow(char* dst, int size, const unsigned short* src) {
  if (size <= 0) return;
  int n = 0;
  // Byte 0xE9 was widened to 0xFFE9, and its low byte gives 0xE9 back.
  for (; src && src[n] && n + 1 < size; ++n)
    dst[n] = src[n] >= 0xFF80 ? static_cast<char>(src[n] & 0xFF) : VIString::char16to8(src[n]);
  dst[n] = '\0';
}

void VILobbyFillRow(unsigned short* dst, int bytes, const unsigned short* row, const char* value) {
  const int room = bytes / 2;
  if (room <= 0) return;
  int n = 0;
  auto put = [&](unsigned short c) {
    // Units beyond the room are dropped, keeping the last place for the terminator.
    if (n + 1 < room) dst[n++] = c;
  };
  // Only the first conversion takes the value: "%s of %d" with "3" becomes "3 of %d".
  bool filled = false;
  for (const unsigned short* p = row; p && *p; ++p) {
    if (*p == '%' && p[1] == '%') {
      put('%');
      ++p;
    } else if (*p == '%' && !filled && (p[1] == 's' || p[1] == 'S' || p[1] == 'i' || p[1] == 'd')) {
      for (const char* v = value ? value : ""; *v; ++v) put(VIString::char8to16(*v));
      filled = true;
      ++p;
    } else {
      put(*p);
    }
  }
  dst[n] = 0;
}

bool VILobbySplitLocation(const char* text, char* host, int hostBytes, int* port) {
  if (hostBytes > 0) host[0] = '\0';
  *port = 0;
  if (!text || hostBytes <= 0) return false;
  const char* colon = std::strrchr(text, ':');
  if (!colon || colon == text) return false;
  const long hostLength = colon - text;
  // A host of exactly hostBytes characters is refused too, as its terminator would not fit.
  if (hostLength >= hostBytes) return false;
  long value = 0;
  const char* digits = colon + 1;
  if (!*digits) return false;
  for (const char* d = digits; *d; ++d) {
    // A sixth digit is refused, so value never exceeds 99999 before the range test.
    if (*d < '0' || *d > '9' || d - digits >= 5) return false;
    value = value * 10 + (*d - '0');
  }
  if (value < 1 || value > 65535) return false;
  std::memcpy(host, text, static_cast<size_t>(hostLength));
  host[hostLength] = '\0';
  *port = static_cast<int>(value);
  return true;
}

bool VILobbyParseDottedQuad(const char* text, VIInetAddress* out) {
  *out = VIInetAddress{};
  if (!text) return false;
  int parts[4];
  const char* p = text;
  for (int i = 0; i < 4; ++i) {
    int digits = 0, value = 0;
    // At most three digits are taken; in "1234.1.1.1" the "4" then stands where a "." must be, and
    // the text is refused.
    while (*p >= '0' && *p <= '9' && digits < 3) {
      value = value * 10 + (*p++ - '0');
      ++digits;
    }
    if (digits == 0 || value > 255) return false;
    parts[i] = value;
    if (i < 3 && *p++ != '.') return false;
  }
  if (*p) return false;
  out->address = hostInetAddressV4(static_cast<std::uint8_t>(parts[0]), static_cast<std::uint8_t>(parts[1]),
                                   static_cast<std::uint8_t>(parts[2]), static_cast<std::uint8_t>(parts[3]));
  out->valid = 1;
  return true;
}

void VILobbyMask(char* dst, int size, const unsigned short* src) {
  if (size <= 0) return;
  int n = 0;
  for (; src && src[n] && n + 1 < size; ++n) dst[n] = '*';
  dst[n] = '\0';
}
