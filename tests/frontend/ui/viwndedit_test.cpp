// The on-screen keyboard played on the front-end stage: what choosing keys
// types (capacity, dead keys, caps and shift), how the key cursor moves and
// repeats, how the text falls into rows and where the caret stands, the
// Enter rules, compact mode, the USB keyboard, and the help window.
#include "frontend/ui/viwndedit.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "frontend/core/base/vitimer.h"
#include "frontend/game/vigameoptions.h"
#include "gamecore/net/vikeyboard.h"
#include "tests/frontend/gui_harness.h"
#include "tests/frontend/ui/ui_text.h"

namespace {


struct Place {
  int row, column;
  bool operator==(const Place& o) const { return row == o.row && column == o.column; }
};
std::ostream& operator<<(std::ostream& os, const Place& p) { return os << "(" << p.row << "," << p.column << ")"; }

class KeyboardTest : public gui::GuiTest {
 protected:
  void SetUp() override { startOn(gui::fixtureDiscFolder()); }
  void TearDown() override {
    VIGetGameOptions()->compactKeyboard = 0;
    GuiTest::TearDown();
  }

  // A keyboard of the root holding the focus, drawn once (its layout
  // chosen by the language).
  VIWndEdit* open(int capacity = 64) {
    kb = show<VIWndEdit>();
    stage.run([&] {
      kb->InitMe();
      kb->SetMaxTextLen(capacity);
      kb->SetDisplayRows(2);
      kb->SetCenter(VIVect2I(320, 256));
      kb->SetMode(0);
    });
    focus(kb);
    stage.frame();
    sounds();
    root->messages.clear();
    return kb;
  }
  // Keys pressed and released straight at the window, then a frame (which
  // sends their sounds).
  std::vector<int> keys(std::initializer_list<int> list) {
    stage.run([&] {
      for (int k : list) {
        kb->OnKeyDown(k);
        kb->OnKeyUp(k);
      }
    });
    stage.frame();
    return sounds();
  }
  // The key at (row, column) chosen with cross.
  std::vector<int> choose(int row, int column) {
    stage.run([&] { kb->SetCursor(row, column); });
    return keys({VIKEY_CROSS});
  }
  void layout(VIKeyMap::LAYOUT l) {
    stage.run([&] { kb->SetLayout(l); });
  }
  void setText(const char16_t* t, int caret = -1) {
    stage.run([&] {
      kb->SetText(us(t));
      if (caret >= 0) kb->SetCaretOffset(caret);
    });
  }
  std::u16string typed() const { return str(kb->GetText()); }
  Place cursor() const { return Place{kb->CursorRow(), kb->CursorColumn()}; }
  std::vector<int> toldMessages() const {
    std::vector<int> out;
    for (const gui::WndMessage& m : root->told()) out.push_back(m.message);
    return out;
  }

  VIWndEdit* kb = nullptr;
};

TEST_F(KeyboardTest, TheTextHoldsOneCharacterLessThanItsCapacity) {
  open(64);
  std::u16string full;
  std::vector<int> played;
  for (int i = 0; i < 63; ++i) {
    full += static_cast<char16_t>('a' + i % 26);
    for (int id : keys({'a' + i % 26})) played.push_back(id);
  }
  EXPECT_EQ(played, std::vector<int>(63, VIWndEdit::kSoundDone));
  EXPECT_EQ(typed(), full);
  EXPECT_EQ(kb->CaretOffset(), 63);
  // At the end of a full text the key is refused.
  EXPECT_EQ(keys({'Z'}), std::vector<int>{VIWndEdit::kSoundRefused});
  EXPECT_EQ(typed(), full);
  // Inside it the character goes in and the last one drops out.
  stage.run([&] { kb->SetCaretOffset(10); });
  EXPECT_EQ(keys({'Z'}), std::vector<int>{VIWndEdit::kSoundDone});
  EXPECT_EQ(typed(), full.substr(0, 10) + u"Z" + full.substr(10, 52));
  EXPECT_EQ(kb->CaretOffset(), 11);
  // Longer texts are cut as they are set; a capacity below 1 is taken as 1.
  stage.run([&] {
    kb->SetMaxTextLen(4);
    kb->SetText("abcdef");
  });
  EXPECT_EQ(typed(), u"abc");
  EXPECT_EQ(kb->CaretOffset(), 3);
  stage.run([&] { kb->SetMaxTextLen(0); });
  EXPECT_EQ(kb->MaxTextLen(), 1);
  EXPECT_EQ(keys({'a'}), std::vector<int>{VIWndEdit::kSoundRefused});
  EXPECT_EQ(typed(), u"");
}

TEST_F(KeyboardTest, DeadKeysCombineWithTheNextLetterOrStandAlone) {
  open();
  layout(VIKeyMap::LAYOUT_FRENCH);
  const Place circumflex{1, 11}, e{1, 3}, x{3, 3}, left{4, 3};
  struct Case {
    const char* name;
    std::vector<Place> chosen;
    bool shiftForLast;  // R1 held while the last key is chosen
    std::u16string text;
    int caret;
  } cases[] = {
      {"^e", {circumflex, e}, false, u"abê", 3},
      {"^x", {circumflex, x}, false, u"ab^x", 4},
      {"^ then the diaeresis", {circumflex, circumflex}, true, u"ab^¨", 4},
      // The accent goes in before the caret moves.
      {"^ then Left", {circumflex, left}, false, u"ab^", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    setText(u"ab");
    for (size_t i = 0; i < c.chosen.size(); ++i) {
      const bool last = i + 1 == c.chosen.size();
      if (last && c.shiftForLast) stage.run([&] { kb->OnKeyDown(VIKEY_R1); });
      EXPECT_EQ(choose(c.chosen[i].row, c.chosen[i].column), std::vector<int>{VIWndEdit::kSoundDone});
      if (!last) { EXPECT_EQ(kb->PendingDeadKey(), '^'); }
      if (last && c.shiftForLast) stage.run([&] { kb->OnKeyUp(VIKEY_R1); });
    }
    EXPECT_EQ(typed(), c.text);
    EXPECT_EQ(kb->CaretOffset(), c.caret);
    EXPECT_EQ(kb->PendingDeadKey(), 0);
    EXPECT_EQ(kb->Shift(), 0);
  }
  // Every accent with its letters, and letters it does not take.
  struct Combination {
    unsigned short accent, letter, result;
  } combinations[] = {
      {'~', 'n', 0xF1}, {'~', 'O', 0xD5}, {'^', 'U', 0xDB}, {'`', 'a', 0xE0}, {0xA8, 'y', 0xFF},
      {0xA8, 'E', 0xCB}, {0xA8, 'Y', 0x178}, {0xB4, 'Y', 0xDD}, {0xB4, 'u', 0xFA}, {'~', 'e', 0}, {'`', 'y', 0}, {'^', '5', 0},
  };
  for (const Combination& c : combinations)
    EXPECT_EQ(VIWndEdit::CombineDeadkey(c.accent, c.letter), c.result) << c.accent << " " << c.letter;
}

TEST_F(KeyboardTest, CapsLockAndShiftAsATable) {
  open();
  const Place q{1, 1}, ru{3, 9}, a{0, 3};
  struct Case {
    VIKeyMap::LAYOUT layout;
    Place key;
    bool shift, caps;
    char16_t typed;
  } cases[] = {
      {VIKeyMap::LAYOUT_US, q, false, false, u'q'},  {VIKeyMap::LAYOUT_US, q, true, false, u'Q'},
      {VIKeyMap::LAYOUT_US, q, false, true, u'Q'},   {VIKeyMap::LAYOUT_US, q, true, true, u'q'},
      {VIKeyMap::LAYOUT_KATAKANA, ru, false, false, u'ル'}, {VIKeyMap::LAYOUT_KATAKANA, ru, false, true, u'ヰ'},
      {VIKeyMap::LAYOUT_KATAKANA, ru, true, true, u'。'}, {VIKeyMap::LAYOUT_KATAKANA, a, false, true, u'ア'},
      {VIKeyMap::LAYOUT_HIRAGANA, a, false, true, u'あ'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "layout " << c.layout << " shift " << c.shift << " caps " << c.caps);
    layout(c.layout);
    stage.run([&] {
      kb->ClearText();
      kb->SetTitle("Name");  // modifiers off
    });
    if (c.shift) choose(3, 0);
    if (c.caps) choose(2, 0);
    EXPECT_EQ(kb->Shift(), c.shift ? 1 : 0);
    EXPECT_EQ(kb->Caps(), c.caps ? 1 : 0);
    choose(c.key.row, c.key.column);
    EXPECT_EQ(typed(), std::u16string(1, c.typed));
    // The modifiers stay as toggled.
    EXPECT_EQ(kb->Shift(), c.shift ? 1 : 0);
  }
  // R1 works as a shift key held down.
  layout(VIKeyMap::LAYOUT_US);
  stage.run([&] {
    kb->ClearText();
    kb->SetTitle("Name");
    kb->OnKeyDown(VIKEY_R1);
  });
  EXPECT_EQ(kb->Shift(), 1);
  choose(1, 1);
  stage.run([&] { kb->OnKeyUp(VIKEY_R1); });
  EXPECT_EQ(kb->Shift(), 0);
  EXPECT_EQ(typed(), u"Q");
}

TEST_F(KeyboardTest, TheKeyCursorMovesOverTheLayout) {
  open();
  struct Case {
    Place from;
    int key;
    Place to;
  } cases[] = {
      {{3, 0}, VIKEY_DPAD_DOWN, {0, 0}},   // the left Shift skips the blank keys to the grave key
      {{3, 1}, VIKEY_DPAD_DOWN, {4, 2}},   // z to the space bar
      {{4, 2}, VIKEY_DPAD_UP, {3, 1}},     // and back
      {{0, 0}, VIKEY_DPAD_UP, {3, 0}},     // up from the grave key the blank keys are passed over too
      {{0, 13}, VIKEY_DPAD_RIGHT, {0, 0}}, // right wraps from the row's end
      {{2, 12}, VIKEY_DPAD_RIGHT, {2, 0}},
      {{3, 0}, VIKEY_DPAD_LEFT, {3, 11}},  // left from column 0 lands on the right Shift
      {{4, 2}, VIKEY_DPAD_LEFT, {4, 7}},   // ... or on Done, past the blank keys
      {{1, 13}, VIKEY_DPAD_DOWN, {2, 12}}, // the wide backslash key over Enter
      {{4, 7}, VIKEY_DPAD_DOWN, {0, 13}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "from " << c.from << " key " << c.key);
    stage.run([&] { kb->SetCursor(c.from.row, c.from.column); });
    EXPECT_EQ(keys({c.key}), std::vector<int>{VIWndEdit::kSoundDone});
    EXPECT_EQ(cursor(), c.to);
  }
}

TEST_F(KeyboardTest, AHeldDirectionRepeatsAfterAPauseThenEveryTwentiethOfASecond) {
  open();
  std::vector<uint64_t> drawnAt;
  std::vector<int> columns;
  stage.onDrawn = [&] {
    drawnAt.push_back(VITimer::GetTime());
    columns.push_back(kb->CursorColumn());
  };
  stage.press(kHostPadRight);
  stage.frame();
  ASSERT_EQ(kb->CursorColumn(), 1);  // once at the press
  const uint64_t pressed = drawnAt.back();
  // Nothing more until 0.45 s have passed.
  idle(0.36);
  stage.frames(10);
  stage.onDrawn = nullptr;
  stage.release(kHostPadRight);
  stage.frame();
  // The steps, frame by frame: the first at the first frame drawn 450
  // counts after the press, each next one at the first frame 50 counts
  // after the previous step (the overshoot is not carried over).
  int expectedColumn = 1;
  uint64_t lastStep = pressed;
  bool first = true;
  int steps = 0;
  for (size_t f = 1; f < drawnAt.size(); ++f) {
    const uint64_t since = drawnAt[f] - lastStep;
    if (since >= (first ? 450u : 50u)) {
      ++expectedColumn;
      lastStep = drawnAt[f];
      first = false;
      ++steps;
    }
    EXPECT_EQ(columns[f], expectedColumn) << "frame " << f << " at " << drawnAt[f] - pressed;
  }
  EXPECT_EQ(steps, 2);
  // Released, the cursor stays.
  stage.frames(30);
  EXPECT_EQ(kb->CursorColumn(), expectedColumn);
  EXPECT_EQ(kb->HeldKey(), 0);
  sounds();
  // A long pause before the next press does not count towards its repeat.
  idle(2.0);
  stage.press(kHostPadRight);
  stage.frame();
  stage.release(kHostPadRight);
  stage.frame();
  EXPECT_EQ(kb->CursorColumn(), expectedColumn + 1);
}

TEST_F(KeyboardTest, RowsWrapAt359PixelsInsideALongWordOrAfterTheLastSpace) {
  open(128);
  // The fixture's box glyphs: "c" measures 8 pixels with its spacing, a
  // space 5.
  struct Case {
    std::u16string text;
    std::vector<VIWndEdit::Row> rows;
  };
  const std::u16string groups = u"ccccccccc ccccccccc ccccccccc ccccccccc ccccccccc ccc";
  const Case cases[] = {
      // 45 "c" are 360 pixels: the 46th starts the next row.
      {std::u16string(60, u'c'), {{0, 45, 1}, {45, 15, 0}}},
      // Four groups are 308 pixels; the row reaches 359 inside the fifth
      // and is wrapped after the space before it.
      {groups, {{0, 40, 1}, {40, 13, 0}}},
      {u"ab\ncd", {{0, 3, 1}, {3, 2, 0}}},
      {u"ab\n", {{0, 3, 1}}},
      {u" a", {{0, 2, 0}}},
      {u"", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text.begin(), c.text.end()));
    setText(c.text.c_str());
    stage.run([&] { kb->ComputeTextRows(); });
    ASSERT_EQ(kb->RowCount(), static_cast<int>(c.rows.size()));
    for (size_t r = 0; r < c.rows.size(); ++r) {
      EXPECT_EQ(kb->TextRow(static_cast<int>(r)).start, c.rows[r].start) << r;
      EXPECT_EQ(kb->TextRow(static_cast<int>(r)).length, c.rows[r].length) << r;
      EXPECT_EQ(kb->TextRow(static_cast<int>(r)).broken, c.rows[r].broken) << r;
    }
  }
  // Where the caret stands: after a wrapping space or a line feed, at the
  // next row's start.
  struct Caret {
    std::u16string text;
    int offset;
    int result;
    Place place;  // (row, column)
  } carets[] = {
      {groups, 40, 0, {1, 0}}, {groups, 39, 0, {0, 39}}, {groups, 53, 0, {1, 13}},
      {u"ab\ncd", 3, 0, {1, 0}}, {u"ab\ncd", 2, 0, {0, 2}}, {u"ab\n", 3, 0, {1, 0}},
      {u"", 0, -1, {7, 7}},
  };
  for (const Caret& c : carets) {
    SCOPED_TRACE(::testing::Message() << std::string(c.text.begin(), c.text.end()) << " at " << c.offset);
    setText(c.text.c_str(), c.offset);
    VIVect2I pos(7, 7);
    int result = 0;
    stage.run([&] {
      kb->ComputeTextRows();
      result = kb->GetCaretPos(&pos);
    });
    EXPECT_EQ(result, c.result);
    EXPECT_EQ((Place{pos.y, pos.x}), c.place);
  }
  // The caret moves between rows at the pixel it started from.
  setText(u"abcd\nab\nabcdef", 3);
  std::vector<int> offsets;
  stage.frame();
  for (bool down : {true, true, false, false, false}) {
    stage.run([&] { down ? kb->MoveCaretDown() : kb->MoveCaretUp(); });
    offsets.push_back(kb->CaretOffset());
    stage.frame();
  }
  // Down to the end of the short row, down again to column 3 kept from the
  // start, up and up again to column 3; then row 0 refuses.
  EXPECT_EQ(offsets, (std::vector<int>{7, 11, 7, 3, 3}));
}

TEST_F(KeyboardTest, EnterFollowsTheLineBreakSwitch) {
  open();
  stage.run([&] {
    kb->SetParam1(7);
    kb->SetParam2(9);
  });
  // Off: the drawn Enter cannot be chosen, the keyboard's Enter accepts.
  setText(u"ab");
  EXPECT_TRUE(choose(2, 12).empty());
  EXPECT_TRUE(keys({VIKEY_L2}).empty());
  EXPECT_EQ(typed(), u"ab");
  EXPECT_TRUE(keys({13}).empty());
  ASSERT_EQ(root->told().size(), 1u);
  EXPECT_EQ(root->told()[0].message, VIWNDEDIT_ACCEPT);
  EXPECT_EQ(root->told()[0].from, kb);
  EXPECT_EQ(root->told()[0].p1, 7);
  EXPECT_EQ(root->told()[0].p2, 9);
  // On: every Enter breaks the line, shift and Enter accepts.
  root->messages.clear();
  stage.run([&] { kb->EnableCr(1); });
  EXPECT_EQ(choose(2, 12), std::vector<int>{VIWndEdit::kSoundDone});
  EXPECT_EQ(keys({13}), std::vector<int>{VIWndEdit::kSoundDone});
  EXPECT_EQ(keys({VIKEY_L2}), std::vector<int>{VIWndEdit::kSoundDone});
  EXPECT_EQ(typed(), u"ab\n\n\n");
  EXPECT_TRUE(root->told().empty());
  EXPECT_TRUE(keys({4}).empty());
  EXPECT_EQ(toldMessages(), std::vector<int>{VIWNDEDIT_ACCEPT});
  // Spaces switched off: neither the space bar nor triangle types one.
  stage.run([&] { kb->EnableSp(0); });
  EXPECT_TRUE(choose(4, 2).empty());
  EXPECT_EQ(keys({VIKEY_TRIANGLE, ' '}), (std::vector<int>{VIWndEdit::kSoundRefused, VIWndEdit::kSoundRefused}));
  EXPECT_EQ(typed(), u"ab\n\n\n");
}

TEST_F(KeyboardTest, CompactModeLeavesTheDrawnKeyboardsKeysOut) {
  open();
  ASSERT_EQ(gKeyboardAttached, 1);
  VIGetGameOptions()->compactKeyboard = 1;
  stage.frame();
  ASSERT_EQ(VIWndEdit::CompactKeyboard(), 1);
  EXPECT_EQ(kb->Size().y, 2 * 17 + 68);
  stage.run([&] { kb->EnableCr(1); });
  setText(u"ab");
  const Place before = cursor();
  EXPECT_TRUE(keys({VIKEY_CROSS, VIKEY_TRIANGLE, VIKEY_SQUARE, VIKEY_DPAD_LEFT, VIKEY_DPAD_RIGHT, VIKEY_DPAD_UP,
                    VIKEY_DPAD_DOWN, VIKEY_L2})
                  .empty());
  EXPECT_EQ(typed(), u"ab");
  EXPECT_EQ(cursor(), before);
  // The USB keyboard still types.
  EXPECT_EQ(keys({'c'}), std::vector<int>{VIWndEdit::kSoundDone});
  EXPECT_EQ(typed(), u"abc");
  // R1 toggles shift, and its release leaves it.
  EXPECT_TRUE(keys({VIKEY_R1}).empty());
  EXPECT_EQ(kb->Shift(), 1);
  layout(VIKeyMap::LAYOUT_HIRAGANA);
  EXPECT_TRUE(keys({VIKEY_SELECT}).empty());
  EXPECT_EQ(kb->KeyMap().Layout(), VIKeyMap::LAYOUT_KATAKANA);
  EXPECT_EQ(keys({VIKEY_R2}), std::vector<int>{VIWndEdit::kSoundDone});
  EXPECT_EQ(keys({VIKEY_CIRCLE}), std::vector<int>{VIWndEdit::kSoundCancel});
  EXPECT_EQ(toldMessages(), (std::vector<int>{VIWNDEDIT_ACCEPT, VIWNDEDIT_CANCEL}));
  keys({VIKEY_L3});
  EXPECT_EQ(root->keysDown, std::vector<int>{VIKEY_L3});
  // Without the option the keyboard is drawn again.
  VIGetGameOptions()->compactKeyboard = 0;
  stage.frame();
  EXPECT_EQ(VIWndEdit::CompactKeyboard(), 0);
  EXPECT_EQ(kb->Size().y, 2 * 17 + 198);
}

TEST_F(KeyboardTest, TheUsbKeyboardTypesStraightIn) {
  open();
  stage.run([&] {
    kb->SetParam1(3);
    kb->SetParam2(4);
  });
  const uint8_t shift = kHostKbdLeftShift, caps = kHostKbdCapsLock;
  auto key = [&](const char* name, uint8_t modifiers = 0, uint8_t leds = 0) {
    stage.key(toolwriters::FrontEndStage::keyNamed(name), modifiers, leds);
  };
  key("h", shift);
  key("e");
  key("l", 0, caps);
  key("l", shift, caps);
  key("o");
  EXPECT_EQ(typed(), u"HeLLo");
  EXPECT_EQ(sounds(), std::vector<int>(5, VIWndEdit::kSoundDone));
  key("left");
  key("left");
  key("backspace");
  EXPECT_EQ(typed(), u"HeLo");
  EXPECT_EQ(kb->CaretOffset(), 2);
  key("right");
  key("space");
  EXPECT_EQ(typed(), u"HeL o");
  // The arrows at the ends are refused.
  stage.run([&] { kb->SetCaretOffset(0); });
  sounds();
  key("left");
  EXPECT_EQ(sounds(), std::vector<int>{VIWndEdit::kSoundRefused});
  EXPECT_TRUE(root->told().empty());
  // Enter accepts (line breaks off), Escape cancels.
  key("enter");
  key("escape");
  EXPECT_EQ(sounds(), std::vector<int>{VIWndEdit::kSoundCancel});
  const std::vector<gui::WndMessage> told = root->told();
  ASSERT_EQ(told.size(), 2u);
  EXPECT_EQ(told[0].message, VIWNDEDIT_ACCEPT);
  EXPECT_EQ(told[0].p1, 3);
  EXPECT_EQ(told[0].p2, 4);
  EXPECT_EQ(told[1].message, VIWNDEDIT_CANCEL);
  EXPECT_EQ(told[1].p1, 0);
  // The vertical bar is never typed.
  EXPECT_TRUE(keys({'|'}).empty());
  EXPECT_EQ(typed(), u"HeL o");
}

TEST_F(KeyboardTest, TheHelpWindowOpensOnThePanelAndClosingItResetsTheKeyboard) {
  open();
  stage.run([&] { kb->SetTitle("Name"); });
  stage.frame();
  EXPECT_EQ(choose(1, 0), std::vector<int>{VIWndEdit::kSoundHelp});
  VIWndEditHelp* help = kb->Help();
  EXPECT_EQ(help->GetVisible(), 1);
  EXPECT_EQ(VIWnd::GetFocus(), help);
  EXPECT_EQ(help->Center().x, kb->UL().x + 211);
  EXPECT_EQ(help->Center().y, kb->UL().y + (kb->Size().y >> 1));
  // Keys other than circle and Escape do nothing there.
  stage.tap(kHostPadCross);
  EXPECT_TRUE(sounds().empty());
  EXPECT_EQ(VIWnd::GetFocus(), help);
  stage.tap(kHostPadCircle);
  EXPECT_EQ(sounds(), std::vector<int>{VIWndEdit::kSoundCancel});
  EXPECT_EQ(help->GetVisible(), 0);
  EXPECT_EQ(VIWnd::GetFocus(), kb);
  EXPECT_EQ(cursor(), (Place{0, 0}));
  EXPECT_EQ(str(kb->Title()), u"");
  // The keyboard's parent hears nothing of it.
  EXPECT_TRUE(root->told().empty());
}

TEST_F(KeyboardTest, GainingTheFocusResetsTheEditingStateButKeepsTheText) {
  open();
  setText(u"keep", 2);
  stage.run([&] { kb->SetTitle(us(u"A title far longer than the sixty-three characters a title can hold, cut")); });
  EXPECT_EQ(str(kb->Title()).size(), 63u);
  layout(VIKeyMap::LAYOUT_GERMAN);
  choose(0, 0);  // the dead circumflex, pending
  ASSERT_EQ(kb->PendingDeadKey(), '^');
  stage.run([&] {
    kb->SetCursor(2, 5);
    kb->OnKeyDown(VIKEY_R1);
  });
  ASSERT_EQ(kb->Shift(), 1);
  focus(root);
  focus(kb);
  EXPECT_EQ(cursor(), (Place{0, 0}));
  EXPECT_EQ(kb->Shift(), 0);
  EXPECT_EQ(kb->PendingDeadKey(), 0);
  EXPECT_EQ(str(kb->Title()), u"");
  EXPECT_EQ(typed(), u"keep");
  EXPECT_EQ(kb->CaretOffset(), 2);
  EXPECT_EQ(kb->KeyMap().Layout(), VIKeyMap::LAYOUT_GERMAN);
  // The layout keys of the Japanese set and SELECT cycle among them only.
  layout(VIKeyMap::LAYOUT_HIRAGANA);
  choose(4, 0);
  EXPECT_EQ(kb->KeyMap().Layout(), VIKeyMap::LAYOUT_KATAKANA);
  choose(4, 0);
  EXPECT_EQ(kb->KeyMap().Layout(), VIKeyMap::LAYOUT_ROMAN);
  keys({VIKEY_SELECT});
  EXPECT_EQ(kb->KeyMap().Layout(), VIKeyMap::LAYOUT_HIRAGANA);
  layout(VIKeyMap::LAYOUT_UK);
  keys({VIKEY_SELECT});
  EXPECT_EQ(kb->KeyMap().Layout(), VIKeyMap::LAYOUT_UK);
}

class KeyboardLanguageTest : public gui::GuiTest {};

TEST_F(KeyboardLanguageTest, TheFirstDrawChoosesTheLayoutOfTheLanguage) {
  struct Case {
    int language;
    VIKeyMap::LAYOUT layout;
  } cases[] = {{0, VIKeyMap::LAYOUT_US}, {2, VIKeyMap::LAYOUT_FRENCH}, {3, VIKeyMap::LAYOUT_GERMAN}};
  for (const Case& c : cases) {
    startOn(gui::fixtureDiscFolder(), c.language);
    VIWndEdit* kb = show<VIWndEdit>();
    stage.run([&] { kb->InitMe(); });
    stage.frame();
    EXPECT_EQ(kb->KeyMap().Layout(), c.layout) << c.language;
    // Chosen once: a layout set afterwards stays.
    stage.run([&] { kb->SetLayout(VIKeyMap::LAYOUT_UK); });
    stage.frame();
    EXPECT_EQ(kb->KeyMap().Layout(), VIKeyMap::LAYOUT_UK);
    TearDown();
  }
}

}  // namespace
