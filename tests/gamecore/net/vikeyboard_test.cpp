// The USB keyboard reader: translation of key events, the device's life
// (plugging, errors, freeing), dead keys and the queue; and the game core's
// adapter with its key repeat and glyph mapping.
#include "gamecore/net/vikeyboard.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "gamecore/kernel/engine.h"
#include "platform/input/keyboard.h"
#include "tests/support/host_capture.h"

namespace {

using Keys = std::vector<std::pair<int, int>>;  // {code, down}

constexpr uint8_t kShiftL = kHostKbdLeftShift;

void key(uint8_t usage, bool down, uint8_t modifiers = 0, uint8_t leds = 0) {
  HostKbdEvent e;
  e.usage = usage;
  e.pressed = down ? 1 : 0;
  e.modifiers = modifiers;
  e.leds = leds;
  hostKbdPush(e);
}
void keyTap(uint8_t usage, uint8_t modifiers = 0, uint8_t leds = 0) {
  key(usage, true, modifiers, leds);
  key(usage, false, modifiers, leds);
}

Keys readAll(VIKeyboard& kb) {
  Keys out;
  VIConsoleKey k;
  for (int i = 0; i < 400; ++i) {
    if (kb.Read(k)) {
      out.emplace_back(k.code, k.down);
    } else if (!hostKbdPlugged() || i > 20) {
      break;
    }
  }
  return out;
}

class Keyboard : public ::testing::Test {
 protected:
  void SetUp() override {
    hostKbdReset();
    ASSERT_EQ(VIStartKeyboardDriver(), 0);
    hostKbdPlug(true);
    kb.Init();
    VIConsoleKey k;
    EXPECT_EQ(kb.Read(k), 0);  // this read opens the keyboard
    ASSERT_EQ(kb.state, 1);
  }
  void TearDown() override { hostKbdReset(); }
  VIKeyboard kb;
};

TEST_F(Keyboard, KeyEventsBecomeCharactersAndKeyCodes) {
  struct Case {
    const char* what;
    uint8_t usage, modifiers, leds;
    Keys expected;
  } cases[] = {
      {"a", 0x04, 0, 0, {{'a', 1}, {'a', 0}}},
      {"shift a", 0x04, kShiftL, 0, {{'A', 1}, {'A', 0}}},
      {"caps a", 0x04, 0, kHostKbdCapsLock, {{'A', 1}, {'A', 0}}},
      {"shift caps a", 0x04, kHostKbdRightShift, kHostKbdCapsLock, {{'A', 1}, {'A', 0}}},
      {"right alt a", 0x04, kHostKbdRightAlt, 0, {}},
      {"shift 2", 0x1F, kShiftL, 0, {{'@', 1}, {'@', 0}}},
      {"caps 2", 0x1F, 0, kHostKbdCapsLock, {{'2', 1}, {'2', 0}}},
      {"backspace", 0x2A, 0, 0, {{8, 1}, {8, 0}}},
      {"keypad 8 num lock", 0x60, 0, kHostKbdNumLock, {{'8', 1}, {'8', 0}}},
      {"keypad 8", 0x60, 0, 0, {{kVIKeyUp, 1}, {kVIKeyUp, 0}}},
      {"keypad 5", 0x5D, 0, 0, {}},
      {"keypad 5 num lock", 0x5D, 0, kHostKbdNumLock, {{'5', 1}, {'5', 0}}},
      {"keypad 0", 0x62, 0, 0, {{'0', 1}, {'0', 0}}},
      {"keypad enter", 0x58, 0, kHostKbdNumLock, {{kVIKeyEnter, 1}, {kVIKeyEnter, 0}}},
      {"shift keypad enter", 0x58, kShiftL, 0, {{kVIKeyShiftEnter, 1}, {kVIKeyShiftEnter, 0}}},
      {"enter", 0x28, 0, 0, {{kVIKeyEnter, 1}, {kVIKeyEnter, 0}}},
      {"shift enter", 0x28, kHostKbdRightShift, 0, {{kVIKeyShiftEnter, 1}, {kVIKeyShiftEnter, 0}}},
      {"delete", 0x4C, 0, 0, {{kVIKeyDelete, 1}, {kVIKeyDelete, 0}}},
      {"left", 0x50, 0, 0, {{kVIKeyLeft, 1}, {kVIKeyLeft, 0}}},
      {"F1", 0x3A, 0, 0, {}},
      {"a key without a character", 0x87, 0, 0, {}},
  };
  for (const Case& c : cases) {
    keyTap(c.usage, c.modifiers, c.leds);
    EXPECT_EQ(readAll(kb), c.expected) << c.what;
  }
}

TEST_F(Keyboard, AReleaseReportsTheCharacterOfItsPress) {
  key(0x04, true);
  key(0x04, false, kShiftL);  // shift went down meanwhile
  key(0x2F, true, kShiftL);   // {
  key(0x2F, false);
  EXPECT_EQ(readAll(kb), (Keys{{'a', 1}, {'a', 0}, {'{', 1}, {'{', 0}}));
  EXPECT_EQ(kb.keys[0x04].character, 0);
  EXPECT_EQ(kb.keys[0x04].down, 0);
}

TEST_F(Keyboard, TheDeviceIsReopenedAfterUnpluggingErrorsAndFree) {
  EXPECT_EQ(hostKbdOpenCount(), 1);
  VIConsoleKey k;
  EXPECT_EQ(kb.Read(k), 0);
  EXPECT_EQ(gKeyboardAttached, 1);

  // Unplugged: the hint closes the device; nothing is read until it is back.
  hostKbdPlug(false);
  EXPECT_EQ(kb.Read(k), 0);
  EXPECT_EQ(kb.state, 0);
  EXPECT_EQ(kb.Read(k), 0);
  EXPECT_EQ(gKeyboardAttached, 0);
  hostKbdPlug(true);
  EXPECT_EQ(kb.Read(k), 0);  // opens it again
  EXPECT_EQ(kb.state, 1);
  EXPECT_EQ(hostKbdOpenCount(), 2);

  struct Case {
    int error;
    int stateAfter;
    const char* printed;
  } cases[] = {
      {kHostKbdBusy, 1, nullptr},  // passing: ignored
      {kHostKbdGone, 0, nullptr},
      {kHostKbdBadHandle, 0, nullptr},
      {kHostKbdNotOpen, 0, nullptr},
      {kHostKbdOverflow, 0, "Keyboard Buffer Overflow? Resetting...\n"},
  };
  for (const Case& c : cases) {
    LogCapture log;
    keyTap(0x04);
    hostKbdFailNextRead(c.error);
    EXPECT_EQ(kb.Read(k), 0) << c.error;
    EXPECT_EQ(kb.state, c.stateAfter) << c.error;
    if (c.printed) {
      EXPECT_TRUE(log.contains(c.printed));
    }
    // Whatever happened, the next reads bring the keys again.
    const Keys got = readAll(kb);
    EXPECT_FALSE(got.empty()) << c.error;
    EXPECT_EQ(kb.state, 1);
  }

  // Free lets the handle go but not the state: the next read finds the handle
  // dead and reopens the keyboard.
  LogCapture log;
  const int opens = hostKbdOpenCount();
  kb.Free();
  EXPECT_TRUE(log.contains("======= FREE KEYBOARD =======\n"));
  EXPECT_EQ(kb.handle, -1);
  EXPECT_EQ(kb.state, 1);
  keyTap(0x05);
  EXPECT_EQ(kb.Read(k), 0);
  EXPECT_EQ(kb.state, 0);
  EXPECT_EQ(readAll(kb), (Keys{{'b', 1}, {'b', 0}}));
  EXPECT_EQ(hostKbdOpenCount(), opens + 1);
}

TEST_F(Keyboard, NoKeyboardMeansNoKeysEveryCall) {
  hostKbdReset();
  VIStartKeyboardDriver();
  VIKeyboard none;
  none.Init();
  VIConsoleKey k;
  for (int i = 0; i < 3; ++i) EXPECT_EQ(none.Read(k), 0);
  EXPECT_EQ(gKeyboardAttached, 0);
  hostKbdFailStart(true);
  EXPECT_EQ(VIStartKeyboardDriver(), -1);
}

TEST_F(Keyboard, DeadKeysCombineWithTheNextCharacter) {
  kb.SetDeadKeys(sFrDeadkey, sFrDeadkeyCount);
  keyTap(0x23, kShiftL);  // ^
  keyTap(0x08);           // e
  keyTap(0x23, kShiftL);
  keyTap(0x1B);  // x: no combination
  keyTap(0x35, kShiftL);  // ~
  keyTap(0x11, kShiftL);  // N
  EXPECT_EQ(readAll(kb), (Keys{{0xEA, 1}, {0xEA, 0}, {'^', 1}, {'^', 0}, {'x', 1}, {'x', 0}, {0xD1, 1}, {0xD1, 0}}));
  struct Case {
    int dead;
    unsigned char c;
    int result;
  } combos[] = {{0x60, 'u', 0xF9}, {0xA8, 'y', 0xFF}, {0xB4, 'Y', 0xDD}, {0x5E, 'y', 0}, {0x7E, 'e', 0}};
  for (const Case& c : combos) {
    kb.deadKey = c.dead;
    EXPECT_EQ(kb.CombineDeadkey(c.c), c.result) << c.dead << " " << c.c;
  }
  // The US list in force by default has no dead keys.
  VIKeyboard us;
  us.Init();
  us.deadKey = 0;
  VIConsoleKey caret{'^', 1};
  us.PrepareQueueKeyEvent(&caret);
  EXPECT_EQ(us.count, 1);
}

TEST_F(Keyboard, TheQueueHoldsAHundredAndTwentyEightKeys) {
  for (int i = 0; i < 129; ++i) {
    VIConsoleKey k{static_cast<uint8_t>(i), 1};
    kb.QueueKeyEvent(&k);
  }
  EXPECT_EQ(kb.count, kVIKeyQueueSize);
  VIConsoleKey k;
  for (int i = 0; i < 128; ++i) {
    ASSERT_EQ(kb.DequeueKeyEvent(&k), 1);
    EXPECT_EQ(k.code, i);
  }
  EXPECT_EQ(kb.DequeueKeyEvent(&k), 0);

  // Through the device: a read takes at most a dozen events and hands one
  // key on, so a reader that is not drained fills up and drops the rest.
  for (int i = 0; i < 200; ++i) keyTap(0x04);
  VIConsoleKey taken;
  int got = 0;
  for (int reads = 0; reads < 12; ++reads) got += kb.Read(taken);
  EXPECT_EQ(kb.count, kVIKeyQueueSize - 1);  // 133 offered to 128 places, then one taken
  while (kb.Read(taken)) ++got;
  EXPECT_LT(got, 400);
  EXPECT_GT(got, 128);
}

TEST(KeyMap, TheUsLayoutHasItsSeventyFourRows) {
  int letters = 0, keypad = 0;
  for (const VIKbdMapRow& r : USEnglishKbdMapTable) {
    if (r.kind == 0x80) ++letters;
    if (r.kind == 0x40) {
      ++keypad;
      EXPECT_EQ(r.plain, r.shifted);
    }
    EXPECT_EQ(r.third, 0);
    EXPECT_EQ(r.fourth, 0);
  }
  EXPECT_EQ(letters, 26);
  EXPECT_EQ(keypad, 16);
}

// ---- the game core's adapter --------------------------------------------------------------

class CoreKeys : public ::testing::Test {
 protected:
  void SetUp() override {
    hostKbdReset();
    hostKbdPlug(true);
    textSystemInit();
    lastkey = lasttime = framedone = inesc = 0;
    drawFrameNm = 100;
    EXPECT_EQ(keyboardGetNextKey(), -1);  // opens the keyboard
  }
  void TearDown() override {
    keyboardFree();
    hostKbdReset();
  }
};

TEST_F(CoreKeys, AHeldKeyRepeatsAfterThirtyOneCallsOncePerDrawnFrame) {
  key(0x04, true);
  EXPECT_EQ(keyboardGetNextKey(), 'a');
  for (int i = 0; i < 30; ++i) EXPECT_EQ(keyboardGetNextKey(), -1) << i;
  EXPECT_EQ(keyboardGetNextKey(), 'a');  // the 31st call after the press
  EXPECT_EQ(keyboardGetNextKey(), -1);   // same drawn frame
  ++drawFrameNm;
  EXPECT_EQ(keyboardGetNextKey(), 'a');
  key(0x04, false);
  ++drawFrameNm;
  EXPECT_EQ(keyboardGetNextKey(), -1);
  EXPECT_EQ(lastkey, 0);
}

TEST_F(CoreKeys, SomeCharactersBecomeGlyphsAndNavigationKeysNothing) {
  struct Case {
    uint8_t usage, modifiers;
    int expected;
  } cases[] = {
      {0x2F, 0, 0x8A},         // [
      {0x30, 0, 0x8B},         // ]
      {0x35, 0, '\''},         // grave accent
      {0x35, kShiftL, '`'},    // ~
      {0x2F, kShiftL, '['},    // {
      {0x31, kShiftL, 0x8C},   // |
      {0x52, 0, -1},           // up
      {0x4A, 0, -1},           // home
      {0x50, 0, kVIKeyLeft},   // left stays
      {0x28, 0, kVIKeyEnter},
  };
  for (const Case& c : cases) {
    keyTap(c.usage, c.modifiers);
    EXPECT_EQ(keyboardGetNextKey(), c.expected) << int(c.usage);
    EXPECT_EQ(keyboardGetNextKey(), -1) << int(c.usage);  // the release gives nothing
  }
  EXPECT_EQ(translate('~'), '`');
  EXPECT_EQ(translate('a'), 'a');
}

TEST_F(CoreKeys, EscapeSequencesGiveTheFontsSpecialGlyphs) {
  struct Case {
    uint8_t usage, modifiers;
    int expected;
  } cases[] = {
      {0x1A, 0, 0x81},        // w
      {0x1A, kShiftL, 0x81},  // W
      {0x27, 0, 0x85},        // 0
      {0x1D, 0, 0x82},        // z
      {0x14, 0, 'q'},         // no glyph: the key itself
  };
  for (const Case& c : cases) {
    keyTap(0x29);  // Escape
    keyTap(c.usage, c.modifiers);
    EXPECT_EQ(keyboardGetNextTranslatedKey(), c.expected) << int(c.usage);
    EXPECT_EQ(inesc, 0);
  }
  // An Escape alone stays pending until the next key comes.
  keyTap(0x29);
  EXPECT_EQ(keyboardGetNextTranslatedKey(), -1);
  EXPECT_EQ(inesc, 1);
  keyTap(0x0C);  // i
  EXPECT_EQ(keyboardGetNextTranslatedKey(), 0x7C);
  keyTap(0x04);
  EXPECT_EQ(keyboardGetNextTranslatedKey(), 'a');
}

}  // namespace
