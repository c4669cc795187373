// The memory-card folder's icon description ("icon.sys") and the icon file
// shown in the card's list.
//
// The description is 964 bytes, little-endian: "PS2D", the title's line
// break offset, background transparency and corner colours, three light
// directions and colours, the ambient colour, the title in Shift-JIS
// (two lines of full-width characters, 0-terminated), and the names of the
// icon files shown in the list, when copying and when deleting.
#pragma once

#include <cstdint>

class VIIconDefinition {
 public:
  static constexpr int kSysBytes = 964;
  static constexpr int kTitleOffset = 192;
  static constexpr int kTitleBytes = 68;
  static constexpr int kIconNameBytes = 64;
  static constexpr const char* kIconName = "static.ico";

  VIIconDefinition();
  ~VIIconDefinition() = default;

  // At most two lines joined by one line feed: the first of at most 16
  // characters, 33 characters in all (32 without a line feed). 0 or -1.
  int SetTitle(const char* title);
  void SetIcon(const void* data, int size);

  // The description as it is written to the card.
  const unsigned char* Sys() const { return m_sys; }
  const void* IconData() const { return m_iconData; }
  int IconSize() const { return m_iconSize; }

  // Each character's full-width Shift-JIS code, high byte first, then a 0.
  static void AsciiString2Sjis(const char* text, unsigned short* out);
  static unsigned short Ascii2Sjis(char c);

 private:
  unsigned char m_sys[kSysBytes];
  const void* m_iconData = nullptr;
  int32_t m_iconSize = 0;
};

// The icon file shown in the card's list: a small model of one shape with
// its texture in the console's icon format, 118,232 bytes.
constexpr int kVIListIconBytes = 118232;
const unsigned char* VIListIcon();
