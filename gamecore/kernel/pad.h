// The players' controllers: one record per player, read once per frame, with
// held, newly pressed and auto-repeated button words, the left stick as extra
// button bits, dead-zoned sticks, pressures, and the two vibration motors.
#pragma once

#include <cstdint>

// Button bits of held, pressed and repeat.
enum : uint32_t {
  PAD_L2 = 0x0001,
  PAD_R2 = 0x0002,
  PAD_L1 = 0x0004,
  PAD_R1 = 0x0008,
  PAD_TRIANGLE = 0x0010,
  PAD_CIRCLE = 0x0020,
  PAD_CROSS = 0x0040,
  PAD_SQUARE = 0x0080,
  PAD_SELECT = 0x0100,
  PAD_L3 = 0x0200,
  PAD_R3 = 0x0400,
  PAD_START = 0x0800,
  PAD_UP = 0x1000,
  PAD_RIGHT = 0x2000,
  PAD_DOWN = 0x4000,
  PAD_LEFT = 0x8000,
  PAD_STICK_UP = 0x100000,
  PAD_STICK_DOWN = 0x200000,
  PAD_STICK_LEFT = 0x400000,
  PAD_STICK_RIGHT = 0x800000,
};

struct pad {
  char label[4];     // "%d-%c" on a multitap port (port, slot letter), else "%d"
  int connected;     // 25 after a good read, one less per failed read down to 0
  uint32_t held;     // buttons held, with the stick bits
  uint32_t pressed;  // newly pressed this frame
  uint32_t repeat;   // pressed, plus everything held on auto-repeat frames
  float leftX, leftY, rightX, rightY;  // sticks after the dead zone, -1 to 1
  float right, left, up, down;         // 1.0 while held
  float l1;                            // pressure 0 to 1
  float l2;                            // 1.0 while held
  float circle, square, triangle, cross;
  float r1;  // pressure 0 to 1
  float r2;
};

struct padStateData {
  uint32_t previous;  // held word of the last frame
  int32_t count;      // frames it has stayed unchanged
};

// One controller's raw report: buttons already inverted (1 = pressed), sticks
// 128 at rest, L1 and R1 pressures.
struct padUnprocessedData {
  uint16_t buttons;
  uint8_t leftX, leftY, rightX, rightY;
  uint8_t l1, r1;
};

struct padVibration {
  int smallFrames;
  int bigFrames;
  float bigStrength;
  float bigDecrease;  // per frame
  int lastSmall;      // values last sent
  int lastBig;
};

extern pad pads[4];
extern padStateData padState[4];
extern padVibration padVibrations[4];  // per controller
extern uint8_t padIndexMap[4];         // controller read by each player
extern int8_t tapCount[2];             // readable slots on port 1 and port 2
extern int padFilter;                  // frames with input reduced to accept and back
extern uint32_t padAcceptButton;
extern uint32_t padBackButton;
// The game fonts' glyphs of the accept and back buttons (button pictures are codes 123 to 134).
extern int padAcceptButtonFontChar;
extern int padBackButtonFontChar;
extern int padVibrationEnable;

void padInit();
void padInitPadIndexMap();
void padChangeIndex(int a, int b);
void padProcess();
bool padGetUnprocessedData(int controller, padUnprocessedData* out);
void padProcessData(pad* p, padUnprocessedData* raw, padStateData* state);
void processAnalogInput(int x, int y, float* outX, float* outY);
float padGetAnalogButton(pad* p, int button);
void padSmallRumble(int player, float seconds);
void padBigRumble(int player, float seconds, float strength);
void padRunFrame();
void padClear();
