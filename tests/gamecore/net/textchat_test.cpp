// In-game text chat: editing the typing line from the keyboard, sending it on
// its channel and clearing it on the echo, the received lines and their fading,
// and keys thrown away outside network play.
#include "gamecore/net/textchat.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gamecore/kernel/engine.h"
#include "gamecore/net/net.h"
#include "gamecore/net/netmsg.h"
#include "gamecore/net/vikeyboard.h"
#include "gamecore/ui/frontend.h"
#include "platform/input/keyboard.h"
#include "tests/gamecore/net/net_fixture.h"

namespace {

// USB usage ids of the keys the tests type.
enum : uint8_t {
  kUsageH = 0x0B,
  kUsageI = 0x0C,
  kUsageEnter = 0x28,
  kUsageBackspace = 0x2A,
  kUsageSpace = 0x2C,
  kUsageDelete = 0x4C,
  kUsageRight = 0x4F,
  kUsageLeft = 0x50,
};

void tap(uint8_t usage) {
  HostKbdEvent e;
  e.usage = usage;
  e.pressed = 1;
  hostKbdPush(e);
  e.pressed = 0;
  hostKbdPush(e);
}

std::string lineText(const msg& m) { return std::string(reinterpret_cast<const char*>(m.text), m.len); }

class TextChat : public ::testing::Test {
 protected:
  void SetUp() override {
    nettest::resetNet();
    hostKbdReset();
    hostKbdPlug(true);
    textSystemInit();
    drawFrameNm = 100;
    keyboardGetNextKey();  // opens the keyboard
    frontEndRunning = 0;
    chatOn = 1;
    textInit();
    textInitNet();
    nettest::layOut(2, 1);  // this console plays player 1
  }
  void TearDown() override {
    keyboardFree();
    hostKbdReset();
    nettest::resetNet();
  }
  // Types the keys and runs the processing task once.
  void type(std::initializer_list<uint8_t> keys) {
    for (uint8_t k : keys) tap(k);
    textMessageProcess();
  }
  // The chat message queued on the local player's ring by the last send.
  std::vector<unsigned char> queued() {
    const netPartner& p = partners[1];
    if (p.msgWrite < 2) return {};
    const int len = p.msgRing[1];
    EXPECT_EQ(p.msgRing[0], dataHandle);
    return std::vector<unsigned char>(p.msgRing + 2, p.msgRing + 2 + len);
  }
};

TEST_F(TextChat, TypingMovingTheCursorAndSending) {
  type({kUsageH, kUsageI});
  EXPECT_EQ(outMsg.len, 3);
  EXPECT_EQ(outMsg.cursor, 2);
  EXPECT_EQ(outMsg.sender, 1);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(outMsg.text), 2), "hi");
  type({kUsageLeft});
  EXPECT_EQ(outMsg.cursor, 1);
  textMessageDraw();  // stores the glyph at the cursor: h, glyph, i
  EXPECT_EQ(outMsg.text[0], 'h');
  EXPECT_TRUE(outMsg.text[1] == kTextCursorGlyphOn || outMsg.text[1] == kTextCursorGlyphOff);
  EXPECT_EQ(outMsg.text[2], 'i');
  type({kUsageEnter});
  const std::vector<unsigned char> sent = queued();
  ASSERT_EQ(sent.size(), 7u);
  EXPECT_EQ(sent[0], 2);     // len
  EXPECT_EQ(sent[1], 0xFF);  // no cursor
  EXPECT_EQ(sent[2], 1);     // sender
  EXPECT_EQ(std::string(sent.begin() + 3, sent.begin() + 5), "hi");
  EXPECT_EQ(sent[5], 0);
  EXPECT_EQ(waiting, 1);

  // While the line waits for its echo, keys are consumed and change nothing.
  type({kUsageH, kUsageBackspace});
  EXPECT_EQ(outMsg.len, 2);
  EXPECT_EQ(keyboardGetNextKey(), -1);

  // The echo clears the line; it shows as the newest received line.
  std::vector<unsigned char> echo = sent;
  textHandler(echo.data(), static_cast<int>(echo.size()));
  EXPECT_EQ(waiting, 0);
  EXPECT_EQ(outMsg.len, 1);
  EXPECT_EQ(outMsg.cursor, 0);
  EXPECT_EQ(lineText(inMsg[0]), "hi");
  EXPECT_EQ(inMsg[0].sender, 1);
}

TEST_F(TextChat, EditingKeysAtTheEndsOfTheLine) {
  struct Case {
    const char* what;
    std::initializer_list<uint8_t> keys;
    const char* text;  // typed characters, the cursor shown as '|'
  } cases[] = {
      {"backspace at the start", {kUsageH, kUsageLeft, kUsageBackspace}, "|h"},
      {"backspace removes the character before the cursor", {kUsageH, kUsageI, kUsageBackspace}, "h|"},
      {"right at the end", {kUsageH, kUsageRight}, "h|"},
      {"delete at the end", {kUsageH, kUsageDelete}, "h|"},
      {"delete removes the character after the cursor", {kUsageH, kUsageI, kUsageLeft, kUsageDelete}, "h|"},
      {"right after left", {kUsageH, kUsageI, kUsageLeft, kUsageRight}, "hi|"},
      {"insert in the middle", {kUsageH, kUsageLeft, kUsageI}, "i|h"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    initOutMsg();
    type(c.keys);
    std::string shown;
    for (int i = 0; i < outMsg.len; ++i) shown += i == outMsg.cursor ? '|' : static_cast<char>(outMsg.text[i]);
    EXPECT_EQ(shown, c.text);
    EXPECT_EQ(outMsg.text[outMsg.len], 0);
  }
}

TEST_F(TextChat, TheLineHoldsAtMost121TypedCharacters) {
  for (int i = 0; i < 130; ++i) type({kUsageH});
  EXPECT_EQ(outMsg.len, kTextMaxLine);
  EXPECT_EQ(outMsg.cursor, kTextMaxLine - 1);
  type({kUsageEnter});
  EXPECT_EQ(queued().size(), 126u);  // the largest message fills a received slot exactly
}

TEST_F(TextChat, ALineOfSpacesIsNotSent) {
  type({kUsageSpace, kUsageSpace, kUsageEnter});
  EXPECT_TRUE(queued().empty());
  EXPECT_EQ(waiting, 0);
  EXPECT_EQ(outMsg.len, 1);
  EXPECT_EQ(outMsg.cursor, 0);
}

TEST_F(TextChat, ReceivedLinesShiftAndAge) {
  for (int i = 0; i < 9; ++i) {
    unsigned char line[6] = {1, 0xFF, 0, static_cast<unsigned char>('a' + i), 0, 0};
    textHandler(line, 6);
    textMessageProcess();
  }
  // The ninth pushed the first out; ages moved with their lines.
  EXPECT_EQ(lineText(inMsg[0]), "i");
  EXPECT_EQ(lineText(inMsg[7]), "b");
  EXPECT_EQ(msgTimeout[0], 1);
  EXPECT_EQ(msgTimeout[7], 8);
  struct {
    int age, alpha;
  } fades[] = {{0, 127}, {479, 127}, {480, 127}, {540, 63}, {600, 0}, {601, -1}};
  for (auto f : fades) EXPECT_EQ(textLineAlpha(f.age), f.alpha) << f.age;
}

TEST_F(TextChat, ALineFromTheNetworkStaysInsideItsSlot) {
  // A length byte far beyond what arrived, a cursor beyond the line, a sender out of range.
  unsigned char bad[5] = {200, 90, 9, 'x', 'y'};
  textHandler(bad, 5);
  EXPECT_EQ(inMsg[0].len, 2);
  EXPECT_EQ(inMsg[0].text[2], 0);
  EXPECT_EQ(inMsg[0].cursor, kTextNoCursor);
  EXPECT_EQ(inMsg[0].sender, -1);
  std::vector<unsigned char> huge(255, 'z');
  huge[0] = 250;
  huge[1] = kTextNoCursor;
  huge[2] = 0;
  textHandler(huge.data(), 255);
  EXPECT_EQ(inMsg[0].len, kTextMaxLine - 1);
  EXPECT_EQ(inMsg[0].text[kTextMaxLine - 1], 0);
  EXPECT_EQ(lineText(inMsg[1]), "xy");
  // Too short to hold a header: nothing is taken.
  unsigned char tiny[2] = {1, 2};
  textHandler(tiny, 2);
  EXPECT_EQ(lineText(inMsg[1]), "xy");
}

TEST_F(TextChat, OutsideNetworkPlayOrWithTheOptionOffKeysAreThrownAway) {
  for (int mode = 0; mode < 2; ++mode) {
    SCOPED_TRACE(mode);
    netNetworkMode = mode == 0 ? 0 : 1;
    chatOn = mode == 0 ? 1 : 0;
    tap(kUsageH);
    tap(kUsageI);
    textMessageProcess();
    EXPECT_EQ(outMsg.len, 1);
    EXPECT_EQ(keyboardGetNextKey(), -1);
  }
  // The draw task drains them too outside network play.
  netNetworkMode = 0;
  tap(kUsageH);
  textMessageDraw();
  EXPECT_EQ(keyboardGetNextKey(), -1);
}

TEST_F(TextChat, EnterWithoutALocalPlayerIsIgnored) {
  nettest::layOut(2, 5);  // no partner of this console
  partners[0].local = partners[1].local = 0;
  type({kUsageH, kUsageEnter, kUsageI});
  EXPECT_EQ(outMsg.sender, -1);
  EXPECT_EQ(outMsg.len, 3);
  EXPECT_EQ(waiting, 0);
}

}  // namespace
