// The HUD's text boxes and the small modal widgets other screens borrow: the
// one-line info message, the help boxes that hold the game until a player
// confirms them (one shared, or one per player), the centred message box, the
// yes/no question, the slider, the missing-controller notice and a rectangle
// with rounded ends.
#pragma once

#include <cstdint>

constexpr int kInfoMessageChars = 100;  // the terminator included
constexpr int kHudMsgChars = 128;
constexpr int kHelpMessagePauseFrames = 75;

extern unsigned short infoMessage[kInfoMessageChars];
extern int16_t infoMessageTimer;
extern uint8_t infoMessageAlways;

extern uint8_t helpMessageOn;
extern int32_t controlPaused;  // frames the shared box ignores input
extern uint8_t multiHelpMessageOn[4];
extern int32_t multiSide[4];
extern uint8_t multiRelease[4];
extern int32_t yesNoPos[4];    // 1 yes (left), 0 no (right)
extern int32_t activeDelay[4]; // frames the question ignores input after an answer
extern int32_t hudNoController;
extern unsigned short hudHeaderUni[kHudMsgChars];
extern unsigned short hudFooterUni[kHudMsgChars];

// Where the last message box's frame was drawn (screens place their own
// columns inside it).
struct HudBox {
  int x, y, width, height;
};
extern HudBox hudLastBox;

void hudSetInfoMessage(unsigned short* text, int frames, int player, char always);
void hudClearInfoMessage();
bool hudInfoMessageShowing();
// The info message's part of the HUD's frame: drawn, and its timer run down.
void helpfulMessagesDraw();
void hudInfoMessageTick();

void hudAddHelpMessage(int player, unsigned short* title, unsigned short* body);
void multiHudAddHelpMessage(int player, unsigned short* title, unsigned short* body, int side);
// The body of the help message a player is shown, or null.
const unsigned short* multiHudHelpMessageBody(int player);
void helpMessageInit();
void helpMessageFrame();

void hudShowMsg(unsigned short* title, unsigned short* body, unsigned short* footer, int alpha, int width,
                int bodyHeight);
// 2 yes, 1 no, 0 undecided; player -1 answers from any local controller.
int hudRunYesNo(unsigned short* question, int extra, int player, int dx, int dy);
// The out value (and the result): -1 left, 1 right, 0; player -1 only draws.
int hudRunSlider(int x, int y, int width, int height, int layer, unsigned int colour, float value, int* result,
                 int player);
// Draws the notice when a controller below count is missing; 1 when it drew.
int hudRunNoControllers(int count, int english);
// How far row i of a rounded rectangle h rows high is set in at each end.
int hudSmoothInset(int i, int h);
void hudSmoothRectangle(int x0, int y0, int x1, int y1, int layer, unsigned int colour);
void hudKick();

// Copies a 16-bit text into a buffer of capacity units, cut to fit.
void hudCopyText(unsigned short* to, int capacity, const unsigned short* from);
