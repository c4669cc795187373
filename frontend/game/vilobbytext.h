// Text helpers of the lobby screens: the widening of page texts for the
// lobby service, its inverse, string-table rows filled with one value, and
// the readers of address texts that arrive from the service.
#pragma once

#include "frontend/lobby/bytestream.h"
#include "frontend/lobby/visocket.h"

// Every byte widened as a signed 8-bit value (bytes 128 to 255 become 0xFF80
// to 0xFFFF); null gives the empty text.
Base::string16 VILobbyWiden(const char* text);

// The inverse for lobby texts: a unit of 0xFF80 to 0xFFFF gives its low
// byte, any other goes through the front end's code page. At most size - 1
// characters; always terminated (size > 0). Null gives the empty text.
void VILobbyNarrow(char* dst, int size, const unsigned short* src);

// A string-table row with one value put in: the row's first "%s", "%S",
// "%i" or "%d" takes `value` (8-bit text, widened through the code page),
// "%%" gives "%", and every other character, further conversions included,
// is copied as it stands. Rows come from the disc, so they never act as a
// format. `bytes` is the size of dst in bytes; always terminated.
void VILobbyFillRow(unsigned short* dst, int bytes, const unsigned short* row, const char* value);

// "address:port", split at the last ":" into the address (at most
// hostBytes - 1 characters, a longer one is refused) and a decimal port of 1
// to 65535. False, with an empty address and port 0, for anything else.
bool VILobbySplitLocation(const char* text, char* host, int hostBytes, int* port);

// A dotted IPv4 literal ("a.b.c.d", each part 0 to 255 in at most three
// digits); no name is ever looked up. False for anything else.
bool VILobbyParseDottedQuad(const char* text, VIInetAddress* out);

// A text with every character but the terminator shown as "*", for logs of
// values that identify the user. At most size - 1 characters.
void VILobbyMask(char* dst, int size, const unsigned short* src);
