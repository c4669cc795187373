// In-game text chat: see textchat.h.
#include "gamecore/net/textchat.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "gamecore/graphics/font.h"
#include "gamecore/kernel/core.h"
#include "gamecore/kernel/engine.h"
#include "gamecore/net/net.h"
#include "gamecore/net/netmsg.h"
#include "gamecore/net/vikeyboard.h"
#include "gamecore/player/player.h"
#include "gamecore/ui/dialog.h"
#include "gamecore/ui/frontend.h"
#include "gamecore/ui/playersel.h"

// Until the first textInit the typing line is empty and no line was received.
msg outMsg = {1, 0, -1, {' ', 0}};
// Sender 0 is a real player, so an unused slot has to be marked with kTextEmptySlot; zeroed memory
// would pass for a line from player 0.
msg inMsg[kTextReceivedLines] = {{0, 0, kTextEmptySlot, {}}, {0, 0, kTextEmptySlot, {}}, {0, 0, kTextEmptySlot, {}},
                                 {0, 0, kTextEmptySlot, {}}, {0, 0, kTextEmptySlot, {}}, {0, 0, kTextEmptySlot, {}},
                                 {0, 0, kTextEmptySlot, {}}, {0, 0, kTextEmptySlot, {}}};
// Ages in runs of textMessageProcess; entry i belongs to inMsg[i] and must move with it.
int32_t msgTimeout[kTextReceivedLines];
// 1 from textSend until textHandler receives a line equal to outMsg; meanwhile typing is blocked,
// which keeps outMsg unchanged for that comparison.
int32_t waiting = 0;
int32_t dataHandle = 0;
int32_t chatOn = 1;

namespace {

constexpr int kKeyBackspace = 8;
constexpr int kLineX = 20;
constexpr int kLineY = 390;
constexpr int kLineWidth = 600;
constexpr int kBandTop = 230;
constexpr int kBandBottom = 580;
constexpr int kLineStep = 21;
constexpr unsigned kChatColour = 0x7f808080u;
constexpr int kBlinkPeriod = 60;

void drainKeys() {
  while (keyboardGetNextKey() != -1) {
  }
}

// The three colour bytes halved, alpha kept.
unsigned dimmed(unsigned colour) { return (colour & 0xFF000000u) | ((colour >> 1) & 0x007F7F7Fu); }

// Moves text[from..len] (the terminator included) one place right or left.
void shiftRight(msg& m, int from) { std::memmove(m.text + from + 1, m.text + from, m.len + 1 - from); }
// The cell at from - 1 is overwritten, so from must be at least 1; len is left for the caller to
// lower.
void shiftLeft(msg& m, int from) { std::memmove(m.text + from - 1, m.text + from, m.len + 1 - from); }

// The cursor owns a cell of the text and is counted in len: "ab" with the cursor at the end has
// len 3 and cursor 2. Typing c opens a gap at 2 and stores it there, giving len 4 and cursor 3.
// The cursor's cell may hold a stale character between draws, since textMessageDraw rewrites the
// glyph.
void typeKey(int k) {
  msg& m = outMsg;
  const int cursor = m.cursor;
  switch (k) {
    case kKeyBackspace:
      if (cursor > 0) {
        shiftLeft(m, cursor);
        --m.cursor;
        --m.len;
      }
      break;
    case kVIKeyLeft:
      if (cursor > 0) {
        m.text[cursor] = m.text[cursor - 1];
        --m.cursor;
      }
      break;
    case kVIKeyRight:
      if (cursor < m.len - 1) {
        m.text[cursor] = m.text[cursor + 1];
        ++m.cursor;
      }
      break;
    case kVIKeyDelete:
      if (cursor < m.len - 1) {
        // This removes the cursor's own cell, and the character to be deleted slides into its
        // place, where the next draw covers it with the glyph or textSend cuts it out.
        shiftLeft(m, cursor + 1);
        --m.len;
      }
      break;
    default:
      // At most 122 cells, which leaves the last of the 123 bytes for the terminator.
      if (m.len < kTextMaxLine) {
        shiftRight(m, cursor);
        m.text[cursor] = static_cast<unsigned char>(k);
        ++m.cursor;
        ++m.len;
      }
      break;
  }
}

unsigned char cursorGlyph() { return (drawFrameNm % kBlinkPeriod) < kBlinkPeriod / 2 ? kTextCursorGlyphOn : kTextCursorGlyphOff; }

}  // namespace

bool operator==(const msg& a, const msg& b) {
  if (a.sender != b.sender || a.len != b.len || a.cursor != b.cursor) return false;
  // Bytes behind the terminator are leftovers of earlier editing and do not count; the bound keeps
  // a large len inside the array.
  const int n = std::min<int>(a.len + 1, sizeof a.text);
  return std::memcmp(a.text, b.text, static_cast<size_t>(n)) == 0;
}

void initOutMsg() {
  outMsg.len = 1;
  outMsg.cursor = 0;
  outMsg.text[0] = ' ';
  outMsg.text[1] = 0;
}

void textInit() {
  if (frontEndRunning) return;
  std::memset(inMsg, 0, sizeof inMsg);
  for (msg& m : inMsg) m.sender = kTextEmptySlot;
  std::memset(msgTimeout, 0, sizeof msgTimeout);
  waiting = 0;
  initOutMsg();
}

void textInitNet() { dataHandle = netRegisterMessageHandler(textHandler); }

void textHandler(unsigned char* data, int length) {
  // A line from the network: header, at most 121 characters and a terminator.
  if (!data || length < 3) return;
  // Starts at the oldest slot, so that no line is overwritten before it has moved; the line in the
  // last slot is lost.
  for (int i = kTextReceivedLines - 1; i > 0; --i) {
    inMsg[i] = inMsg[i - 1];
    msgTimeout[i] = msgTimeout[i - 1];
  }
  msg& m = inMsg[0];
  std::memset(&m, 0, sizeof m);
  std::memcpy(&m, data, static_cast<size_t>(std::min(length, kTextMessageBytes)));
  msgTimeout[0] = 0;
  // Whatever the bytes claim, the line ends inside its slot and what was received.
  const int room = std::min<int>(length - 3, kTextMaxLine - 1);
  if (m.len > room) m.len = static_cast<uint8_t>(std::max(room, 0));
  m.text[m.len] = 0;
  if (m.cursor != kTextNoCursor && m.cursor >= m.len) m.cursor = kTextNoCursor;
  // This also keeps a received sender of -2 from marking the new line as an empty slot.
  if (m.sender < 0 || m.sender >= kNetMaxPartners) m.sender = -1;
  if (m == outMsg) {
    initOutMsg();
    waiting = 0;
  }
}

void textSend() {
  msg& m = outMsg;
  // The cursor's cell is not part of the message: a full line of 122 cells goes out as 121
  // characters.
  if (m.cursor != kTextNoCursor && m.cursor < m.len) {
    shiftLeft(m, m.cursor + 1);
    --m.len;
  }
  m.cursor = kTextNoCursor;
  bool words = false;
  for (int i = 0; i < m.len; ++i) words = words || !std::isspace(m.text[i]);
  if (words) {
    // Three header bytes, the text, its terminator and one byte more: 121 characters make 126,
    // exactly the size of msg.
    netSendMessage(dataHandle, reinterpret_cast<unsigned char*>(&m), m.len + 5);
    waiting = 1;
  } else {
    initOutMsg();
  }
}

void textMessageProcess() {
  if (!netNetworkMode || chatOn == 0) {
    drainKeys();
    return;
  }
  if (frontEndRunning) return;
  outMsg.sender = static_cast<int8_t>(netGetLocalPlayerNmSafe(0));
  for (int i = 0; i < kTextReceivedLines; ++i)
    if (inMsg[i].sender != kTextEmptySlot) ++msgTimeout[i];
  // No typing until the echo: keys read meanwhile are dropped rather than left to pile up.
  if (waiting == 1) {
    while (keyboardGetNextTranslatedKey() != -1) {
    }
    return;
  }
  for (int k = keyboardGetNextTranslatedKey(); k != -1; k = keyboardGetNextTranslatedKey()) {
    if (k == kVIKeyEnter) {
      if (outMsg.sender != -1) {
        textSend();
        // Keys still queued wait for the next run, which drops them if a line is on its way.
        return;
      }
      continue;
    }
    typeKey(k);
  }
}

int textLineAlpha(int age) {
  if (age > kTextShownRuns) return -1;
  if (age < kTextFadeFrom) return 127;
  // Age 480 gives 127, 540 gives 63 and 600 gives 0; at 601 the line is gone.
  return (kTextShownRuns - age) * 127 / (kTextShownRuns - kTextFadeFrom);
}

int drawUpFrom(int x, int y, const unsigned char* text, const unsigned char* name, int width, unsigned colour) {
  unsigned short wide[kTextMessageBytes + 1];
  int n = 0;
  if (text) {
    for (; text[n] && n < kTextMessageBytes; ++n) wide[n] = text[n];
  } else {
    wide[n++] = ' ';
  }
  wide[n] = 0;
  unsigned short prefix[48];
  int p = 0;
  if (name) {
    for (int i = 0; name[i] && p < 40; ++i) prefix[p++] = name[i];
    prefix[p++] = ':';
    prefix[p++] = ' ';
  } else if (text) {
    prefix[p++] = '>';
    prefix[p++] = ' ';
  }
  prefix[p] = 0;
  const int prefixWidth = p ? fontStringSizeu(smallFont, prefix, -1) : 0;
  // First pass with empty vertical bounds: only its result, the wrapped height, is wanted, because
  // the line is placed by its bottom edge y.
  const int h = fontPrintWrapu(x + prefixWidth, y, wide, width - prefixWidth, 0, 0, kLineStep);
  const int top = y - h;
  fontColor(colour, -1, 0);
  if (p) fontPrintWrapu(x, top, prefix, width, kBandTop, kBandBottom, kLineStep);
  fontColor(dimmed(colour), -1, 0);
  fontPrintWrapu(x + prefixWidth, top, wide, width - prefixWidth, kBandTop, kBandBottom, kLineStep);
  return top;
}

void textMessageDraw() {
  if (!netNetworkMode) {
    drainKeys();
    return;
  }
  if (frontEndRunning || DLG_Active() || chatOn == 0) return;
  fontStart(smallFont, 6, kChatColour, -1);
  unsigned colour = playerGetMarkerColor(outMsg.sender, 127);
  if (waiting) colour = dimmed(colour);
  if (outMsg.cursor != kTextNoCursor && outMsg.cursor < outMsg.len) outMsg.text[outMsg.cursor] = cursorGlyph();
  int y = drawUpFrom(kLineX, kLineY, outMsg.len == 1 ? nullptr : outMsg.text, nullptr, kLineWidth, colour);
  // Newest first: each line's top becomes the bottom of the next older one, and a skipped slot
  // leaves no gap.
  for (int i = 0; i < kTextReceivedLines; ++i) {
    msg& m = inMsg[i];
    if (m.sender == kTextEmptySlot) continue;
    const int alpha = textLineAlpha(msgTimeout[i]);
    if (alpha < 0) continue;
    if (m.cursor != kTextNoCursor && m.cursor < m.len) m.text[m.cursor] = cursorGlyph();
    const unsigned char* name =
        (m.sender >= 0 && m.sender < 4) ? reinterpret_cast<const unsigned char*>(player[m.sender].name) : nullptr;
    y = drawUpFrom(kLineX, y, m.text, name, kLineWidth, playerGetMarkerColor(m.sender, alpha));
  }
  fontEnd();
}

void drawCharacterTest() {
  constexpr int kOrigin = 80, kCell = 20;
  for (int r = 0; r < 17; ++r) {
    for (int c = 0; c < 17; ++c) {
      const int x = kOrigin + c * kCell, y = kOrigin + r * kCell;
      if (r == 0 && c == 0) continue;
      if (r == 0) {
        fontPrintf(x, y, "%x", c - 1);
      } else if (c == 0) {
        fontPrintf(x, y, "%x", r - 1);
      } else {
        // Row 5, column 2 gives 16 * 4 + 1 = 65, the code whose hex digits, 4 and 1, head that row
        // and column.
        unsigned short ch[2] = {static_cast<unsigned short>(16 * (r - 1) + (c - 1)), 0};
        fontPrintu(x, y, ch, 1);
      }
    }
  }
}

void strcpy(unsigned short* dst, const char* src) {
  int i = 0;
  // Going through unsigned char keeps codes from 0x80 up positive: 0x8D widens to 0x008D, where a
  // signed char would give 0xFF8D.
  for (; src[i]; ++i) dst[i] = static_cast<unsigned char>(src[i]);
  dst[i] = 0;
}
