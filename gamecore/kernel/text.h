// Text tables and 16-bit strings. Every text the player sees is looked up by
// an 8-bit key in the "uni" tables of the loaded lumps (one global hash of key
// addresses; texts stay in place) and is a 16-bit string, formatted with
// usprintf.
#pragma once

#include <cstdint>

constexpr int kTextSlots = 8192;
// One slot always stays empty, so that every probe sequence ends.
constexpr int kTextMaxKeys = kTextSlots - 1;
constexpr int kTextKeyChars = 512;  // lookup keys up to 511 characters
constexpr int kTextUnknownBuffers = 16;
constexpr int kTextUnknownUnits = 20;

// Enters every record of a table into the hash. The table must have passed
// textCheckTable (the "uni" initialiser does that). With the hash full a key
// is refused with a printed line.
void textAddText(void* table);
// Takes every record of a table that textAddText entered out of the hash. The
// keys of other tables stay reachable whatever order tables leave in.
void textRemoveText(void* table);
// Empties the hash as the program starts with it (every table forgotten
// without being visited).
void textReset();
// True when a table of size bytes at an even address is well formed: every
// key and text ends inside it and an empty key ends the table.
bool textCheckTable(const void* table, int size);
// The text of a key; for a missing key "NF:" and the key's first 16
// characters, from a ring of 16 buffers. Never null.
unsigned short* textGetString(const char* key);
unsigned short* textGetStringNoNotFound(const char* key);
// Keys loaded now.
int textKeyCount();
// The slot of the first length bytes of key (the one-at-a-time hash on signed
// bytes with arithmetic shifts, last step left out).
int one_at_a_time(const char* key, int length);

// ---- usprintf ------------------------------------------------------------------
// One argument of usprintf. On the console every argument travels as a float
// (a string as the float value of its address); here a string travels as
// itself, so any address works, and numbers keep the float form, so the
// output is the same.
struct UsArg {
  enum Kind : uint8_t { Number, Text8, Text16 };
  Kind kind = Number;
  float number = 0.0f;
  const char* text8 = nullptr;
  const unsigned short* text16 = nullptr;

  UsArg() = default;
  UsArg(float v) : number(v) {}
  UsArg(double v) : number(static_cast<float>(v)) {}
  UsArg(int v) : number(static_cast<float>(v)) {}
  UsArg(unsigned v) : number(static_cast<float>(v)) {}
  UsArg(long v) : number(static_cast<float>(v)) {}
  UsArg(const char* s) : kind(Text8), text8(s) {}
  UsArg(const unsigned short* s) : kind(Text16), text16(s) {}
};

// Formats into out, which holds capacity units (the terminator included).
// Conversions: %% %d %c %s (8-bit string) %u (16-bit string) %f (two
// decimals); any other unit after '%' is skipped with it. Arguments are taken
// left to right; a conversion given the other kind of argument, or coming
// after the eighth argument, writes nothing. Returns the units written before
// the terminator.
int usprintf(unsigned short* out, int capacity, const unsigned short* format, UsArg a1 = {},
             UsArg a2 = {}, UsArg a3 = {}, UsArg a4 = {}, UsArg a5 = {}, UsArg a6 = {},
             UsArg a7 = {}, UsArg a8 = {});
// The same with an 8-bit format (up to 255 characters), each byte zero-extended.
int usprintf(unsigned short* out, int capacity, const char* format, UsArg a1 = {}, UsArg a2 = {},
             UsArg a3 = {}, UsArg a4 = {}, UsArg a5 = {}, UsArg a6 = {}, UsArg a7 = {},
             UsArg a8 = {});

// ---- 16-bit strings ---------------------------------------------------------------
void ustrcpy(unsigned short* to, const unsigned short* from);
void ustrcpy(unsigned short* to, const char* from);   // bytes zero-extended
void ustrcpy(char* to, const unsigned short* from);   // low byte of each unit
void ustrcat(unsigned short* to, const unsigned short* from);
void ustrcat(unsigned short* to, const char* from);   // bytes zero-extended
int ustrlen(const unsigned short* s);

// Scales the colour bytes (bits 0-23) by factor, truncated and clamped to
// 0..255; alpha (bits 24-31) is kept.
unsigned int colorScale(unsigned int colour, float factor);
// Scales all four bytes, alpha included.
unsigned int colorScale(float factor, unsigned int colour);
