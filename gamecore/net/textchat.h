// In-game text chat: in network play each player types one line on a USB
// keyboard and sends it to every console; the last eight received lines show
// above the typing line, each in its sender's marker colour, fading out after
// a while. A sent line stays dimmed until the console receives it back, the
// sign that it went out.
#pragma once

#include <cstdint>

constexpr int kTextMaxLine = 122;      // characters of the typing line, the cursor glyph included
constexpr int kTextReceivedLines = 8;
constexpr int kTextMessageBytes = 126;  // a received slot; the largest message
constexpr int kTextShownRuns = 600;     // runs a received line stays in view
constexpr int kTextFadeFrom = 480;      // runs after which it fades
constexpr uint8_t kTextNoCursor = 0xFF;
constexpr int8_t kTextEmptySlot = -2;
constexpr unsigned char kTextCursorGlyphOn = 0x8D;
constexpr unsigned char kTextCursorGlyphOff = 0x8C;

// One chat line: the typing line or a received one.
struct msg {
  uint8_t len;                // text characters, the cursor glyph included while typing
  uint8_t cursor;             // position of the cursor glyph, 0xFF for none
  int8_t sender;              // player index 0-3; -2 an empty slot; -1 no local player yet
  unsigned char text[kTextMessageBytes - 3];  // len characters of the game font, then a terminator
};
static_assert(sizeof(msg) == kTextMessageBytes, "a chat line is 126 bytes");

bool operator==(const msg& a, const msg& b);

extern msg outMsg;
extern msg inMsg[kTextReceivedLines];
extern int32_t msgTimeout[kTextReceivedLines];
extern int32_t waiting;
extern int32_t dataHandle;
extern int32_t chatOn;

// A new game: empties the received lines and the typing line.
void textInit();
// The typing line back to one space, the cursor on it.
void initOutMsg();
// Registers the chat's message handler (start-up's fixed order keeps its channel).
void textInitNet();
void textHandler(unsigned char* data, int length);
void textSend();
// Engine tasks: "textMessageProcess" (logic) and "textMessageDraw" (draw).
void textMessageProcess();
void textMessageDraw();
// Draws a line upwards from y (name and text wrapped to width) and returns its top.
int drawUpFrom(int x, int y, const unsigned char* text, const unsigned char* name, int width, unsigned colour);
// The alpha a received line of that age is drawn with; -1 once it is out of view.
int textLineAlpha(int age);
// Diagnostics: a chart of the current font's characters, and a widening copy.
void drawCharacterTest();
void strcpy(unsigned short* dst, const char* src);
