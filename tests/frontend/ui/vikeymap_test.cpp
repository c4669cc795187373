// The on-screen keyboard's layouts, checked row by row against a spelling
// of their own: each key as its plain and shifted characters, its alt level
// where that differs, its width where it is not standard, and its function
// keys by name.
#include "frontend/ui/vikeymap.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// These labels have to match the words in the row tables below exactly. A code without a label
// becomes "?", which makes the comparison of its row fail instead of passing unnoticed.
std::u16string functionName(int code) {
  switch (code) {
    case VIKEYFN_BLANK: return u"Blank";
    case VIKEYFN_DONE: return u"Done";
    case VIKEYFN_SHIFT: return u"Shift";
    case VIKEYFN_CAPS: return u"Caps";
    case VIKEYFN_HELP: return u"Help";
    case VIKEYFN_LEFT: return u"Left";
    case VIKEYFN_RIGHT: return u"Right";
    case VIKEYFN_UP: return u"Up";
    case VIKEYFN_BACKSPACE: return u"BS";
    case VIKEYFN_DOWN: return u"Down";
    case VIKEYFN_ALT: return u"Alt";
    case VIKEYFN_ENTER: return u"Enter";
    case VIKEYFN_KATAKANA: return u"Kata";
    case VIKEYFN_ROMAN: return u"Roman";
    case VIKEYFN_HIRAGANA: return u"Hira";
    case VIKEYFN_SPACE: return u"Space";
    default: return u"?";
  }
}

// "d" before a dead key's accent, the character otherwise.
std::u16string character(int32_t code) {
  // The dead-key mark is a bit above the character's 16 bits, so it is tested first and then
  // masked off. For example, kDead | 0x5E is spelled "d^".
  std::u16string s;
  if (code & VIKeyMap::kDead) s += u'd';
  s += static_cast<char16_t>(code & 0xFFFF);
  return s;
}

std::u16string widthSuffix(uint32_t flags) {
  // The width sits in the top bits of the flags, in tenths of a standard key. Zero means the
  // standard width and adds nothing to the spelling, while 20 adds ":20".
  const int w = static_cast<int>(flags >> VIKeyMap::kWidthShift);
  if (w == 0) return u"";
  std::u16string s = u":";
  for (char ch : std::to_string(w)) s += static_cast<char16_t>(ch);
  return s;
}

// One row, its keys up to the end-of-row key apart by spaces.
std::u16string spellRow(const VIKeyMap& map, int row) {
  std::u16string out;
  for (int c = 0; c < VIKeyMap::kColumns; ++c) {
    const VIKeyInfo& k = *map.KeyInfo(row, c);
    if (!out.empty()) out += u' ';
    // Blank keys have code 0 and so count as function keys here. The space bar is named separately
    // because the range below 32 does not cover it.
    if (k.code < 32 || k.code == VIKEYFN_SPACE) {
      // Function keys carry one code in all four fields.
      EXPECT_TRUE(k.shiftCode == k.code && k.altCode == k.code && k.altShiftCode == k.code) << row << "," << c;
      out += functionName(k.code);
    } else {
      out += character(k.code) + character(k.shiftCode);
      // The alt part is written if either of its two characters differs, and then both are
      // written. An e key whose alt level is é and É becomes "eE/éÉ".
      if (k.altCode != k.code || k.altShiftCode != k.shiftCode)
        out += u"/" + character(k.altCode) + character(k.altShiftCode);
    }
    if (k.flags & VIKeyMap::kNotSelectable) out += u'!';
    out += widthSuffix(k.flags);
    if (k.flags & VIKeyMap::kEndOfRow) {
      // Slots after the end key are not part of the spelling, so leftovers there would go unseen
      // if they were not checked here.
      for (int e = c + 1; e < VIKeyMap::kColumns; ++e) {
        const VIKeyInfo& empty = *map.KeyInfo(row, e);
        EXPECT_TRUE(empty.code == 0 && empty.shiftCode == 0 && empty.altCode == 0 && empty.altShiftCode == 0 &&
                    empty.flags == 0)
            << "slot " << row << "," << e << " after the end of its row";
      }
      return out;
    }
  }
  // No table row contains this text, so a row that lacks its end flag always fails the comparison.
  return out + u" (no end)";
}

// Shared by the US and Roman layouts, which differ only in their bottom row. These strings must
// stay above the layout table: it copies them when it is built, and objects in one source file are
// built in the order they are defined.
const std::u16string kUsRows[4] = {
    u"`~ 1! 2@ 3# 4$ 5% 6^ 7& 8* 9( 0) -_ =+ BS:20",
    u"Help:15 qQ wW eE rR tT yY uU iI oO pP [{ ]} \\|:15",
    u"Caps:20 aA sS dD fF gG hH jJ kK lL ;: '\" Enter:20",
    u"Shift:25 zZ xX cC vV bB nN mM ,< .> /? Shift:25",
};
// The bottom row shared by the UK, French and German layouts.
const std::u16string kEuropeanBottom = u"Blank:20 Space:60 Alt:20 Left Right Up Down Done";

// Pairs a layout with its five rows from top to bottom; the position in the array is the row
// number passed to the map.
struct Layout {
  VIKeyMap::LAYOUT layout;
  std::u16string rows[5];
} const kLayouts[] = {
    {VIKeyMap::LAYOUT_US,
     {kUsRows[0], kUsRows[1], kUsRows[2], kUsRows[3], u"Blank:20 Blank Space:70 Left Right Up Down Done"}},
    {VIKeyMap::LAYOUT_UK,
     {u"`¬/¦¦ 1! 2\" 3£ 4$/€€ 5% 6^ 7& 8* 9( 0) -_ =+ BS:20",
      u"Help:15 qQ wW eE/éÉ rR tT yY uU/úÚ iI/íÍ oO/óÓ pP [{ ]} #~:15",
      u"Caps:20 aA/áÁ sS dD fF gG hH jJ kK lL ;: '@ Enter:20",
      u"Shift:15 \\| zZ xX cC vV bB nN mM ,< .> /? Shift:25", kEuropeanBottom}},
    {VIKeyMap::LAYOUT_FRENCH,
     {u"²² &1 é2/d~d~ \"3/## '4/{{ (5/[[ -6/|| è7/d`d` _8/\\\\ ç9/^^ à0/@@ )°/]] =+/}} BS:20",
      u"Help:15 aA zZ eE/€€ rR tT yY uU iI oO pP d^d¨/d^d^ $£/¤¤ *µ:15",
      u"Caps:20 qQ sS dD fF gG hH jJ kK lL mM ù% Enter:20",
      u"Shift:15 <> wW xX cC vV bB nN ,? ;. :/ !§ Shift:25", kEuropeanBottom}},
    {VIKeyMap::LAYOUT_GERMAN,
     {u"d^° 1! 2\"/²² 3§/³³ 4$ 5% 6& 7//{{ 8(/[[ 9)/]] 0=/}} ß? d´d` BS:20",
      u"Help:15 qQ/@@ wW eE/€€ rR tT zZ uU iI oO pP üÜ +*/~~ #':15",
      u"Caps:20 aA sS dD fF gG hH jJ kK lL öÖ äÄ Enter:20",
      u"Shift:15 <>/|| yY xX cC vV bB nN mM/µµ ,; .: -_ Shift:25", kEuropeanBottom}},
    {VIKeyMap::LAYOUT_HIRAGANA,
     {u"ろろ ぬぬ ふふ あぁ うぅ えぇ おぉ やゃ ゆゅ よょ わを ほほ へへ BS:20",
      u"Help:15 たた てて いぃ すす かか んん なな にに らら せせ ゛゛ ゜ヂ むむ:15",
      u"Caps:20 ちち とと しし はは きき くく まま のの りり れれ けけ Enter:20",
      u"Shift:25 つっ ささ そそ ひひ ここ みみ もも ねね るる めめ Shift:25",
      u"Kata:20 Alt! Space:70 Left Right Up Down Done"}},
    {VIKeyMap::LAYOUT_KATAKANA,
     {u"ロロ/ﾛﾛ ヌヌ/ﾇﾇ フフ/ﾌﾌ アァ/ｱｧ ウゥ/ｳｩ エェ/ｴｪ オォ/ｵｫ ヤャ/ﾔｬ ユュ/ﾕｭ ヨョ/ﾖｮ ワヲ/ﾜｦ ホー/ﾎｰ ヘヘ/ﾍﾍ BS:20",
      u"Help:15 タタ/ﾀﾀ テテ/ﾃﾃ イィ/ｲｨ スス/ｽｽ カカ/ｶｶ ンン/ﾝﾝ ナナ/ﾅﾅ ニニ/ﾆﾆ ララ/ﾗﾗ セセ/ｾｾ ゛「/ﾞ「 ゜」/ﾟ」 ムム/ﾑﾑ:15",
      u"Caps:20 チチ/ﾁﾁ トト/ﾄﾄ シシ/ｼｼ ハハ/ﾊﾊ キキ/ｷｷ クク/ｸｸ ママ/ﾏﾏ ノノ/ﾉﾉ リリ/ﾘﾘ レレ/ﾚﾚ ケケ/ｹｹ Enter:20",
      u"Shift:25 ツッ/ﾂｯ ササ/ｻｻ ソソ/ｿｿ ヒヒ/ﾋﾋ ココ/ｺｺ ミミ/ﾐﾐ モモ/ﾓﾓ ネ、/ﾈ、 ル。/ﾙ。 メ・/ﾒ・ Shift:25",
      u"Roman:20 Alt Space:70 Left Right Up Down Done"}},
    {VIKeyMap::LAYOUT_ROMAN,
     {kUsRows[0], kUsRows[1], kUsRows[2], kUsRows[3], u"Hira:20 Alt Space:70 Left Right Up Down Done"}},
};

TEST(KeyMap, EveryLayoutSpellsAsWritten) {
  // Stops the build when a layout is added to the map without a spelling here, since the loop
  // below only visits the layouts in this table.
  static_assert(sizeof(kLayouts) / sizeof(kLayouts[0]) == VIKeyMap::kLayouts);
  // One map is switched through all the layouts, so keys left behind by the previous layout would
  // show up as a wrong row.
  VIKeyMap map;
  for (const Layout& l : kLayouts) {
    ASSERT_EQ(map.SetLayout(l.layout), 0);
    EXPECT_EQ(map.Layout(), l.layout);
    for (int r = 0; r < VIKeyMap::kRows; ++r) {
      SCOPED_TRACE(::testing::Message() << "layout " << l.layout << " row " << r);
      EXPECT_EQ(spellRow(map, r), l.rows[r]);
    }
  }
}

TEST(KeyMap, RowsEndWhereTheLayoutsSay) {
  VIKeyMap map;
  for (int layout = 0; layout < VIKeyMap::kLayouts; ++layout) {
    map.SetLayout(static_cast<VIKeyMap::LAYOUT>(layout));
    // Layouts 1 to 3 have a left shift 15 wide instead of 25, which makes room for one more key
    // beside it. Their fourth row therefore ends at column 12 and not at 11.
    const bool narrowShift = layout >= 1 && layout <= 3;
    const int ends[5] = {13, 13, 12, narrowShift ? 12 : 11, 7};
    for (int r = 0; r < VIKeyMap::kRows; ++r) {
      int end = -1, last = -1;
      for (int c = 0; c < VIKeyMap::kColumns; ++c) {
        if (map.Flags(r, c) & VIKeyMap::kEndOfRow) {
          EXPECT_EQ(end, -1) << "two ends in layout " << layout << " row " << r;
          end = c;
        }
        // Remembers the last slot with a code. It must be the same as the end column, so the end
        // key itself is never blank and no key follows it. Blank keys inside a row have code 0 and
        // do not disturb this.
        if (map.Code(r, c) != 0) last = c;
      }
      EXPECT_EQ(end, ends[r]) << "layout " << layout << " row " << r;
      EXPECT_EQ(last, end) << "layout " << layout << " row " << r;
    }
  }
}

TEST(KeyMap, BlankKeysAltKeysAndDeadKeys) {
  VIKeyMap map;
  map.SetLayout(VIKeyMap::LAYOUT_US);
  // The two blank keys take 20 and 10 tenths: the space bar starts 30 in.
  EXPECT_EQ(map.Code(4, 0), 0);
  EXPECT_EQ(map.Code(4, 1), 0);
  EXPECT_EQ(VIKeyMap::Width(*map.KeyInfo(4, 0)), 20);
  EXPECT_EQ(VIKeyMap::Width(*map.KeyInfo(4, 1)), 10);
  EXPECT_EQ(map.Code(4, 2), VIKEYFN_SPACE);
  EXPECT_EQ(VIKeyMap::Width(*map.KeyInfo(4, 2)), 70);

  // The alt key is in the same place in all three Japanese layouts, but in Hiragana it carries the
  // flag that keeps it from being chosen. Its code alone does not tell whether it can be used.
  struct AltCase {
    VIKeyMap::LAYOUT layout;
    bool choosable;
  } alts[] = {{VIKeyMap::LAYOUT_HIRAGANA, false}, {VIKeyMap::LAYOUT_KATAKANA, true}, {VIKeyMap::LAYOUT_ROMAN, true}};
  for (const AltCase& a : alts) {
    map.SetLayout(a.layout);
    EXPECT_EQ(map.Code(4, 1), VIKEYFN_ALT);
    EXPECT_EQ((map.Flags(4, 1) & VIKeyMap::kNotSelectable) == 0, a.choosable) << a.layout;
  }

  map.SetLayout(VIKeyMap::LAYOUT_FRENCH);
  // Counting from Help at column 0, the ten letters a to p take columns 1 to 10, so column 11 is
  // the key with the circumflex and the diaeresis, both dead.
  const VIKeyInfo* key = map.KeyInfo(1, 11);
  EXPECT_EQ(key->code, VIKeyMap::kDead | 0x5E);
  EXPECT_EQ(key->shiftCode, VIKeyMap::kDead | 0xA8);
  EXPECT_EQ(map.ShiftCode(1, 11), VIKeyMap::kDead | 0xA8);
  // The record stays where it is while the map lives.
  map.SetLayout(VIKeyMap::LAYOUT_US);
  map.SetLayout(VIKeyMap::LAYOUT_FRENCH);
  // Compares addresses: a pointer taken from KeyInfo must still point at the same key after
  // switching to another layout and back.
  EXPECT_EQ(map.KeyInfo(1, 11), key);
}

TEST(KeyMap, ALayoutOutsideTheSevenIsRefused) {
  VIKeyMap map;
  map.SetLayout(VIKeyMap::LAYOUT_GERMAN);
  // 7 is the first number past the last layout, 9 lies further out and -1 lies below the first.
  for (int bad : {9, 7, -1}) {
    EXPECT_EQ(map.SetLayout(static_cast<VIKeyMap::LAYOUT>(bad)), -1) << bad;
    EXPECT_EQ(map.Layout(), VIKeyMap::LAYOUT_GERMAN);
    // The z at this place belongs to the German layout, where the US one has y. It shows that a
    // refused call leaves the keys alone as well as the layout number.
    EXPECT_EQ(map.Code(1, 6), 'z');
  }
  // A place off the grid reads as an empty slot.
  EXPECT_EQ(map.Code(5, 0), 0);
  EXPECT_EQ(map.Flags(0, 14), 0u);
}

}  // namespace
