// The layouts of the on-screen keyboard: seven grids of 5 rows by 14 key
// slots, each slot saying what the key types with and without shift and alt,
// how wide it is drawn and whether it ends its row. The layouts are data of
// the program; the keyboard window owns one key map and picks its layout.
//
// A code of 32 or more is a character (its code point in the low 16 bits;
// bit 30 set on top marks a dead key whose character is the accent it adds
// to the next letter). A code below 32 is a function key carrying the same
// code in all four fields. Code 0 is an empty slot, or a blank key that is
// not drawn and cannot be chosen but still takes its width in its row.
#pragma once

#include <cstdint>

struct VIKeyInfo {
  int32_t code;           // no modifier
  int32_t shiftCode;      // shift on
  int32_t altCode;        // alt on
  int32_t altShiftCode;   // alt and shift on
  uint32_t flags;         // see VIKeyMap's flag bits
};
static_assert(sizeof(VIKeyInfo) == 20, "five words a key");

// Function keys.
enum VIKeyFunction : int32_t {
  VIKEYFN_BLANK = 0,
  VIKEYFN_DONE = 1,
  VIKEYFN_SHIFT = 2,
  VIKEYFN_CAPS = 3,
  VIKEYFN_HELP = 4,
  VIKEYFN_LEFT = 5,
  VIKEYFN_RIGHT = 6,
  VIKEYFN_UP = 7,
  VIKEYFN_BACKSPACE = 8,
  VIKEYFN_DOWN = 9,
  VIKEYFN_ALT = 10,
  VIKEYFN_ENTER = 13,
  VIKEYFN_KATAKANA = 14,
  VIKEYFN_ROMAN = 15,
  VIKEYFN_HIRAGANA = 16,
  VIKEYFN_SPACE = 32,  // a character, the space
};

class VIKeyMap {
 public:
  enum LAYOUT : int32_t {
    LAYOUT_US = 0,
    LAYOUT_UK = 1,
    LAYOUT_FRENCH = 2,
    LAYOUT_GERMAN = 3,
    LAYOUT_HIRAGANA = 4,
    LAYOUT_KATAKANA = 5,
    LAYOUT_ROMAN = 6,
  };
  static constexpr int kLayouts = 7;
  static constexpr int kRows = 5;
  static constexpr int kColumns = 14;

  // Flag bits.
  static constexpr uint32_t kNotSelectable = 0x1;
  static constexpr uint32_t kEndOfRow = 0x400;
  static constexpr int kWidthShift = 24;  // width in tenths of a standard key; 0 is standard
  static constexpr int kStandardWidth = 10;
  // A dead key's bit on top of its accent.
  static constexpr int32_t kDead = 0x40000000;

  VIKeyMap() = default;
  ~VIKeyMap() = default;
  int Init() { return 0; }
  void Close() {}

  // Writes every slot of the layout's table and makes it current; 0. A
  // value outside the seven layouts is refused (-1) and the current layout
  // stays.
  int SetLayout(LAYOUT layout);
  LAYOUT Layout() const { return mLayout; }

  // The slot of the current layout; a place outside the grid gives an empty
  // slot.
  const VIKeyInfo* KeyInfo(int row, int column) const;
  int Code(int row, int column) const { return KeyInfo(row, column)->code; }
  int ShiftCode(int row, int column) const { return KeyInfo(row, column)->shiftCode; }
  unsigned int Flags(int row, int column) const { return KeyInfo(row, column)->flags; }

  // A key's drawn width in tenths (a width byte of 0 counting as standard).
  static int Width(const VIKeyInfo& key);

 private:
  LAYOUT mLayout = LAYOUT_US;
  VIKeyInfo mTables[kLayouts][kRows][kColumns] = {};
};
