/*
 * Holds the keyboard layouts as compact rows of keys and expands the chosen one into a fixed grid
 * for lookup. SetLayout copies a layout's rows into that layout's own table in the map, packing
 * width and flags into one word and padding short rows with empty slots. KeyInfo then reads only
 * from the current layout's table, so SetLayout has to run before any real key is found; until
 * then the slots are all zero. Width unpacks what SetLayout packed.
 */
#include "frontend/ui/vikeymap.h"

#include <initializer_list>

namespace {

// One key as the layouts below write it; the end-of-row flag is added to
// the last key of each row when a table is written.
struct Key {
  // The codes stand in the same order as in VIKeyInfo, so SetLayout can pass them straight
  // through. K('1', '!') becomes '1', '!', '1', '!', which keeps the key typing the same
  // characters while alt is on. A('e', 'E', u'é', u'É') gives alt a pair of its own.
  int32_t code, shift, alt, altShift;
  uint8_t width;  // tenths; 0 standard
  // The helpers below leave this 0. The one key that sets it, the alt key of the hiragana layout,
  // is therefore written out as a full Key; it keeps its place and its code there.
  uint8_t notSelectable;
};

// The accent must fit below bit 30, or the mark could not be separated from it again. D('^') is
// 0x4000005E: the character 0x5E with the dead bit on top.
constexpr int32_t D(int32_t accent) { return accent | VIKeyMap::kDead; }

// A character key whose alt level repeats its plain level.
constexpr Key K(int32_t c, int32_t s, uint8_t width = 0) { return Key{c, s, c, s, width, 0}; }
// A character key with an alt level of its own.
constexpr Key A(int32_t c, int32_t s, int32_t a, int32_t as, uint8_t width = 0) { return Key{c, s, a, as, width, 0}; }
// A function key.
constexpr Key F(int32_t f, uint8_t width = 0) { return Key{f, f, f, f, width, 0}; }
// Code 0 on all four levels, but the width still counts, which is how the bottom rows keep their
// keys in position. Blank() has width 0 and so takes a standard key's space.
constexpr Key Blank(uint8_t width = 0) { return Key{0, 0, 0, 0, width, 0}; }

using Row = std::initializer_list<Key>;

// ---- rows shared by several layouts ----

const Row kUsRow0 = {K('`', '~'), K('1', '!'), K('2', '@'), K('3', '#'), K('4', '$'), K('5', '%'),
                     K('6', '^'), K('7', '&'), K('8', '*'), K('9', '('), K('0', ')'), K('-', '_'),
                     K('=', '+'), F(VIKEYFN_BACKSPACE, 20)};
// The widths of a row add up to 150 tenths in every layout: here 15 + 12 * 10 + 15, and in the US
// bottom row 20 + 10 + 70 + 5 * 10. A key made wider needs another made narrower, or the right
// edge no longer lines up.
const Row kUsRow1 = {F(VIKEYFN_HELP, 15), K('q', 'Q'), K('w', 'W'), K('e', 'E'), K('r', 'R'),
                     K('t', 'T'),         K('y', 'Y'), K('u', 'U'), K('i', 'I'), K('o', 'O'),
                     K('p', 'P'),         K('[', '{'), K(']', '}'), K('\\', '|', 15)};
// Thirteen keys, one fewer than the grid has columns, so SetLayout ends this row at column 12 and
// leaves column 13 empty.
const Row kUsRow2 = {F(VIKEYFN_CAPS, 20), K('a', 'A'), K('s', 'S'), K('d', 'D'), K('f', 'F'),
                     K('g', 'G'),         K('h', 'H'), K('j', 'J'), K('k', 'K'), K('l', 'L'),
                     K(';', ':'),         K('\'', '"'), F(VIKEYFN_ENTER, 20)};
// The US rows serve both the US layout and the Latin layout of the Japanese set, so a change to a
// key here shows in both. The two shift keys carry the same code and can be told apart only by
// their column.
const Row kUsRow3 = {F(VIKEYFN_SHIFT, 25), K('z', 'Z'), K('x', 'X'), K('c', 'C'), K('v', 'V'), K('b', 'B'),
                     K('n', 'N'),          K('m', 'M'), K(',', '<'), K('.', '>'), K('/', '?'), F(VIKEYFN_SHIFT, 25)};
// The bottom row of the European layouts, with an alt key.
const Row kAltRow4 = {Blank(20),        F(VIKEYFN_SPACE, 60), F(VIKEYFN_ALT, 20), F(VIKEYFN_LEFT),
                      F(VIKEYFN_RIGHT), F(VIKEYFN_UP),        F(VIKEYFN_DOWN),    F(VIKEYFN_DONE)};

// ---- the layouts ----

const Row kLayoutRows[VIKeyMap::kLayouts][VIKeyMap::kRows] = {
    // US English.
    {kUsRow0, kUsRow1, kUsRow2, kUsRow3,
     {Blank(20), Blank(), F(VIKEYFN_SPACE, 70), F(VIKEYFN_LEFT), F(VIKEYFN_RIGHT), F(VIKEYFN_UP), F(VIKEYFN_DOWN),
      F(VIKEYFN_DONE)}},
    // UK English: accented vowels and the euro sign on the alt level.
    {{A('`', u'¬', u'¦', u'¦'), K('1', '!'), K('2', '"'), K('3', u'£'), A('4', '$', u'€', u'€'), K('5', '%'),
      K('6', '^'), K('7', '&'), K('8', '*'), K('9', '('), K('0', ')'), K('-', '_'), K('=', '+'),
      F(VIKEYFN_BACKSPACE, 20)},
     {F(VIKEYFN_HELP, 15), K('q', 'Q'), K('w', 'W'), A('e', 'E', u'é', u'É'), K('r', 'R'), K('t', 'T'), K('y', 'Y'),
      A('u', 'U', u'ú', u'Ú'), A('i', 'I', u'í', u'Í'), A('o', 'O', u'ó', u'Ó'), K('p', 'P'), K('[', '{'),
      K(']', '}'), K('#', '~', 15)},
     {F(VIKEYFN_CAPS, 20), A('a', 'A', u'á', u'Á'), K('s', 'S'), K('d', 'D'), K('f', 'F'), K('g', 'G'), K('h', 'H'),
      K('j', 'J'), K('k', 'K'), K('l', 'L'), K(';', ':'), K('\'', '@'), F(VIKEYFN_ENTER, 20)},
     {F(VIKEYFN_SHIFT, 15), K('\\', '|'), K('z', 'Z'), K('x', 'X'), K('c', 'C'), K('v', 'V'), K('b', 'B'),
      K('n', 'N'), K('m', 'M'), K(',', '<'), K('.', '>'), K('/', '?'), F(VIKEYFN_SHIFT, 25)},
     kAltRow4},
    // French (AZERTY) with dead keys.
    {{K(u'²', u'²'), K('&', '1'), A(u'é', '2', D('~'), D('~')), A('"', '3', '#', '#'), A('\'', '4', '{', '{'),
      A('(', '5', '[', '['), A('-', '6', '|', '|'), A(u'è', '7', D('`'), D('`')), A('_', '8', '\\', '\\'),
      A(u'ç', '9', '^', '^'), A(u'à', '0', '@', '@'), A(')', u'°', ']', ']'), A('=', '+', '}', '}'),
      F(VIKEYFN_BACKSPACE, 20)},
     {F(VIKEYFN_HELP, 15), K('a', 'A'), K('z', 'Z'), A('e', 'E', u'€', u'€'), K('r', 'R'), K('t', 'T'), K('y', 'Y'),
      K('u', 'U'), K('i', 'I'), K('o', 'O'), K('p', 'P'), A(D('^'), D(u'¨'), D('^'), D('^')),
      A('$', u'£', u'¤', u'¤'), K('*', u'µ', 15)},
     {F(VIKEYFN_CAPS, 20), K('q', 'Q'), K('s', 'S'), K('d', 'D'), K('f', 'F'), K('g', 'G'), K('h', 'H'),
      K('j', 'J'), K('k', 'K'), K('l', 'L'), K('m', 'M'), K(u'ù', '%'), F(VIKEYFN_ENTER, 20)},
     {F(VIKEYFN_SHIFT, 15), K('<', '>'), K('w', 'W'), K('x', 'X'), K('c', 'C'), K('v', 'V'), K('b', 'B'),
      K('n', 'N'), K(',', '?'), K(';', '.'), K(':', '/'), K('!', u'§'), F(VIKEYFN_SHIFT, 25)},
     kAltRow4},
    // German (QWERTZ) with dead keys.
    {{K(D('^'), u'°'), K('1', '!'), A('2', '"', u'²', u'²'), A('3', u'§', u'³', u'³'), K('4', '$'), K('5', '%'),
      K('6', '&'), A('7', '/', '{', '{'), A('8', '(', '[', '['), A('9', ')', ']', ']'), A('0', '=', '}', '}'),
      K(u'ß', '?'), K(D(u'´'), D('`')), F(VIKEYFN_BACKSPACE, 20)},
     {F(VIKEYFN_HELP, 15), A('q', 'Q', '@', '@'), K('w', 'W'), A('e', 'E', u'€', u'€'), K('r', 'R'), K('t', 'T'),
      K('z', 'Z'), K('u', 'U'), K('i', 'I'), K('o', 'O'), K('p', 'P'), K(u'ü', u'Ü'), A('+', '*', '~', '~'),
      K('#', '\'', 15)},
     {F(VIKEYFN_CAPS, 20), K('a', 'A'), K('s', 'S'), K('d', 'D'), K('f', 'F'), K('g', 'G'), K('h', 'H'),
      K('j', 'J'), K('k', 'K'), K('l', 'L'), K(u'ö', u'Ö'), K(u'ä', u'Ä'), F(VIKEYFN_ENTER, 20)},
     {F(VIKEYFN_SHIFT, 15), A('<', '>', '|', '|'), K('y', 'Y'), K('x', 'X'), K('c', 'C'), K('v', 'V'), K('b', 'B'),
      K('n', 'N'), A('m', 'M', u'µ', u'µ'), K(',', ';'), K('.', ':'), K('-', '_'), F(VIKEYFN_SHIFT, 25)},
     kAltRow4},
    // Hiragana at the kana positions; no alt level.
    {{K(u'ろ', u'ろ'), K(u'ぬ', u'ぬ'), K(u'ふ', u'ふ'), K(u'あ', u'ぁ'), K(u'う', u'ぅ'), K(u'え', u'ぇ'),
      K(u'お', u'ぉ'), K(u'や', u'ゃ'), K(u'ゆ', u'ゅ'), K(u'よ', u'ょ'), K(u'わ', u'を'), K(u'ほ', u'ほ'),
      K(u'へ', u'へ'), F(VIKEYFN_BACKSPACE, 20)},
     {F(VIKEYFN_HELP, 15), K(u'た', u'た'), K(u'て', u'て'), K(u'い', u'ぃ'), K(u'す', u'す'), K(u'か', u'か'),
      K(u'ん', u'ん'), K(u'な', u'な'), K(u'に', u'に'), K(u'ら', u'ら'), K(u'せ', u'せ'), K(u'゛', u'゛'),
      K(u'゜', u'ヂ'), K(u'む', u'む', 15)},
     {F(VIKEYFN_CAPS, 20), K(u'ち', u'ち'), K(u'と', u'と'), K(u'し', u'し'), K(u'は', u'は'), K(u'き', u'き'),
      K(u'く', u'く'), K(u'ま', u'ま'), K(u'の', u'の'), K(u'り', u'り'), K(u'れ', u'れ'), K(u'け', u'け'),
      F(VIKEYFN_ENTER, 20)},
     {F(VIKEYFN_SHIFT, 25), K(u'つ', u'っ'), K(u'さ', u'さ'), K(u'そ', u'そ'), K(u'ひ', u'ひ'), K(u'こ', u'こ'),
      K(u'み', u'み'), K(u'も', u'も'), K(u'ね', u'ね'), K(u'る', u'る'), K(u'め', u'め'), F(VIKEYFN_SHIFT, 25)},
     {F(VIKEYFN_KATAKANA, 20), Key{VIKEYFN_ALT, VIKEYFN_ALT, VIKEYFN_ALT, VIKEYFN_ALT, 0, 1}, F(VIKEYFN_SPACE, 70),
      F(VIKEYFN_LEFT), F(VIKEYFN_RIGHT), F(VIKEYFN_UP), F(VIKEYFN_DOWN), F(VIKEYFN_DONE)}},
    // Katakana; the alt level gives half-width katakana.
    {{A(u'ロ', u'ロ', u'ﾛ', u'ﾛ'), A(u'ヌ', u'ヌ', u'ﾇ', u'ﾇ'), A(u'フ', u'フ', u'ﾌ', u'ﾌ'), A(u'ア', u'ァ', u'ｱ', u'ｧ'),
      A(u'ウ', u'ゥ', u'ｳ', u'ｩ'), A(u'エ', u'ェ', u'ｴ', u'ｪ'), A(u'オ', u'ォ', u'ｵ', u'ｫ'), A(u'ヤ', u'ャ', u'ﾔ', u'ｬ'),
      A(u'ユ', u'ュ', u'ﾕ', u'ｭ'), A(u'ヨ', u'ョ', u'ﾖ', u'ｮ'), A(u'ワ', u'ヲ', u'ﾜ', u'ｦ'), A(u'ホ', u'ー', u'ﾎ', u'ｰ'),
      A(u'ヘ', u'ヘ', u'ﾍ', u'ﾍ'), F(VIKEYFN_BACKSPACE, 20)},
     {F(VIKEYFN_HELP, 15), A(u'タ', u'タ', u'ﾀ', u'ﾀ'), A(u'テ', u'テ', u'ﾃ', u'ﾃ'), A(u'イ', u'ィ', u'ｲ', u'ｨ'),
      A(u'ス', u'ス', u'ｽ', u'ｽ'), A(u'カ', u'カ', u'ｶ', u'ｶ'), A(u'ン', u'ン', u'ﾝ', u'ﾝ'), A(u'ナ', u'ナ', u'ﾅ', u'ﾅ'),
      A(u'ニ', u'ニ', u'ﾆ', u'ﾆ'), A(u'ラ', u'ラ', u'ﾗ', u'ﾗ'), A(u'セ', u'セ', u'ｾ', u'ｾ'), A(u'゛', u'「', u'ﾞ', u'「'),
      A(u'゜', u'」', u'ﾟ', u'」'), A(u'ム', u'ム', u'ﾑ', u'ﾑ', 15)},
     {F(VIKEYFN_CAPS, 20), A(u'チ', u'チ', u'ﾁ', u'ﾁ'), A(u'ト', u'ト', u'ﾄ', u'ﾄ'), A(u'シ', u'シ', u'ｼ', u'ｼ'),
      A(u'ハ', u'ハ', u'ﾊ', u'ﾊ'), A(u'キ', u'キ', u'ｷ', u'ｷ'), A(u'ク', u'ク', u'ｸ', u'ｸ'), A(u'マ', u'マ', u'ﾏ', u'ﾏ'),
      A(u'ノ', u'ノ', u'ﾉ', u'ﾉ'), A(u'リ', u'リ', u'ﾘ', u'ﾘ'), A(u'レ', u'レ', u'ﾚ', u'ﾚ'), A(u'ケ', u'ケ', u'ｹ', u'ｹ'),
      F(VIKEYFN_ENTER, 20)},
     {F(VIKEYFN_SHIFT, 25), A(u'ツ', u'ッ', u'ﾂ', u'ｯ'), A(u'サ', u'サ', u'ｻ', u'ｻ'), A(u'ソ', u'ソ', u'ｿ', u'ｿ'),
      A(u'ヒ', u'ヒ', u'ﾋ', u'ﾋ'), A(u'コ', u'コ', u'ｺ', u'ｺ'), A(u'ミ', u'ミ', u'ﾐ', u'ﾐ'), A(u'モ', u'モ', u'ﾓ', u'ﾓ'),
      A(u'ネ', u'、', u'ﾈ', u'、'), A(u'ル', u'。', u'ﾙ', u'。'), A(u'メ', u'・', u'ﾒ', u'・'), F(VIKEYFN_SHIFT, 25)},
     {F(VIKEYFN_ROMAN, 20), F(VIKEYFN_ALT), F(VIKEYFN_SPACE, 70), F(VIKEYFN_LEFT), F(VIKEYFN_RIGHT), F(VIKEYFN_UP),
      F(VIKEYFN_DOWN), F(VIKEYFN_DONE)}},
    // Latin letters of the Japanese set: the US rows over the Japanese bottom row.
    {kUsRow0, kUsRow1, kUsRow2, kUsRow3,
     {F(VIKEYFN_HIRAGANA, 20), F(VIKEYFN_ALT), F(VIKEYFN_SPACE, 70), F(VIKEYFN_LEFT), F(VIKEYFN_RIGHT),
      F(VIKEYFN_UP), F(VIKEYFN_DOWN), F(VIKEYFN_DONE)}},
};

// Used both to pad short rows and as the answer for places outside the grid. It has static
// lifetime, so a pointer to it stays valid. Its flags are 0, so it does not mark the end of a row,
// and Width would count it as a standard key.
const VIKeyInfo kEmptySlot = {0, 0, 0, 0, 0};

}  // namespace

int VIKeyMap::SetLayout(LAYOUT layout) {
  // Checked before anything is written, so a refused value leaves both the current layout and the
  // tables as they were.
  if (layout < 0 || layout >= kLayouts) return -1;
  mLayout = layout;
  // Only this layout's table is written; those of layouts chosen earlier keep their contents.
  VIKeyInfo(&table)[kRows][kColumns] = mTables[layout];
  for (int r = 0; r < kRows; ++r) {
    const Row& row = kLayoutRows[layout][r];
    int c = 0;
    for (const Key& k : row) {
      // A row may hold at most 14 keys. The keys of a longer one would be dropped here, and its
      // end-of-row flag with them, since that goes on the last key of the list.
      if (c >= kColumns) break;
      // The width fills the top byte, clear of the flag bits below it. A backspace key of width 20
      // at the end of its row gets 0x14000000 | 0x400 = 0x14000400.
      uint32_t flags = static_cast<uint32_t>(k.width) << kWidthShift;
      if (k.notSelectable) flags |= kNotSelectable;
      if (c == static_cast<int>(row.size()) - 1) flags |= kEndOfRow;
      table[r][c++] = VIKeyInfo{k.code, k.shift, k.alt, k.altShift, flags};
    }
    // A bottom row of 8 keys fills columns 0 to 7, and columns 8 to 13 are emptied here.
    for (; c < kColumns; ++c) table[r][c] = kEmptySlot;
  }
  return 0;
}

const VIKeyInfo* VIKeyMap::KeyInfo(int row, int column) const {
  // The result is never null, so Code, ShiftCode and Flags can read through it without a check.
  if (row < 0 || row >= kRows || column < 0 || column >= kColumns) return &kEmptySlot;
  // The pointer leads into this map's own table, so it must not be used after the map is gone.
  return &mTables[mLayout][row][column];
}

int VIKeyMap::Width(const VIKeyInfo& key) {
  // The flags are unsigned, so the shift brings in zeros and leaves just the width byte:
  // 0x14000400 gives 20.
  const int w = static_cast<int>(key.flags >> kWidthShift);
  // Most keys are written without a width and store 0, which counts as 10 here.
  return w ? w : kStandardWidth;
}
