#include "gamecore/kernel/pad.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/input/pad.h"
#include "gamecore/net/net.h"

pad pads[4];
padStateData padState[4];
padVibration padVibrations[4];
uint8_t padIndexMap[4] = {0, 1, 2, 3};
int8_t tapCount[2] = {1, 1};
int padFilter = 0;
uint32_t padAcceptButton = PAD_CROSS;
uint32_t padBackButton = PAD_CIRCLE | PAD_SELECT;
int padAcceptButtonFontChar = 123;
int padBackButtonFontChar = 124;
int padVibrationEnable = 1;

namespace {

// Slot counts are read again every this many calls of padProcess.
constexpr int kTapCountInterval = 150;
constexpr int kConnectedFrames = 25;
constexpr int kRepeatDelay = 21;
constexpr float kDeadZone = 0.32f;
constexpr float kStickBit = 0.8f;

int processCalls = 0;
// A controller switched to analogue mode still needs its motors aligned.
bool needsAlign[4] = {};

// Port and slot of a controller, or false when that slot is not read.
bool controllerSlot(int c, int* port, int* slot) {
  if (c < 0 || c > 3) return false;
  if (c < tapCount[0]) {
    *port = 0;
    *slot = c;
  } else {
    *port = 1;
    *slot = c - tapCount[0];
  }
  return *slot < tapCount[*port];
}

void writeLabels() {
  for (int i = 0; i < 4; ++i) {
    int c = padIndexMap[i];
    int port = c < tapCount[0] ? 0 : 1;
    if (tapCount[port] > 1)
      std::snprintf(pads[i].label, sizeof pads[i].label, "%d-%c", port + 1, 'A' + c);
    else
      std::snprintf(pads[i].label, sizeof pads[i].label, "%d", port + 1);
  }
}

void sendMotors(int port, int slot, int small, int big) {
  const uint8_t values[6] = {static_cast<uint8_t>(small), static_cast<uint8_t>(big), 0, 0, 0, 0};
  hostPadSetActuators(port, slot, values);
}

}  // namespace

void padInitPadIndexMap() {
  for (int i = 0; i < 4; ++i) padIndexMap[i] = static_cast<uint8_t>(i);
}

void padChangeIndex(int a, int b) {
  if (a < 0 || a > 3 || b < 0 || b > 3) return;
  uint8_t t = padIndexMap[a];
  padIndexMap[a] = padIndexMap[b];
  padIndexMap[b] = t;
}

void padInit() {
  hostPadLibInit();
  for (int port = 0; port < 2; ++port) {
    hostPadOpen(port, 0);
    hostPadOpenMultitap(port);
    for (int slot = 1; slot <= 4; ++slot) hostPadOpen(port, slot);
  }
  std::memset(pads, 0, sizeof pads);
  std::memset(padState, 0, sizeof padState);
  for (bool& n : needsAlign) n = false;
  processCalls = 0;
  padInitPadIndexMap();
}

bool padGetUnprocessedData(int c, padUnprocessedData* out) {
  *out = padUnprocessedData{0, 128, 128, 128, 128, 0, 0};
  int port, slot;
  if (!controllerSlot(c, &port, &slot)) return false;
  uint8_t r[kHostPadReportBytes];
  if (hostPadRead(port, slot, r) < 1) return false;
  const uint8_t mode = r[1];
  if ((mode >> 4) != 0x7) {
    hostPadSetMainMode(port, slot, 1, 3);
    needsAlign[c] = true;
    return false;
  }
  if (needsAlign[c]) {
    static const uint8_t align[6] = {0, 1, 0xFF, 0xFF, 0xFF, 0xFF};
    hostPadSetActuatorAlign(port, slot, align);
    needsAlign[c] = false;
    return false;
  }
  if (mode != 0x79 && hostPadHasPressureMode(port, slot)) {
    hostPadEnterPressureMode(port, slot);
    return false;
  }
  out->buttons = static_cast<uint16_t>(~(r[2] * 256 + r[3]));
  out->leftX = r[6];
  out->leftY = r[7];
  out->rightX = r[4];
  out->rightY = r[5];
  out->l1 = r[16];
  out->r1 = r[17];
  return true;
}

void processAnalogInput(int x, int y, float* outX, float* outY) {
  float fx = (x - 128) / 128.0f;
  float fy = (y - 128) / 128.0f;
  float m = std::sqrt(fx * fx + fy * fy);
  if (m < kDeadZone) {
    *outX = 0;
    *outY = 0;
    return;
  }
  // The magnitude 0.32..1 becomes 0..1, the direction stays.
  float k = (1.0f - kDeadZone / m) * 1.4705882f;
  *outX = fx * k;
  *outY = fy * k;
}

void padProcessData(pad* p, padUnprocessedData* raw, padStateData* state) {
  uint32_t held = raw->buttons;
  auto bit = [&](uint32_t b) { return (held & b) ? 1.0f : 0.0f; };
  p->right = bit(PAD_RIGHT);
  p->left = bit(PAD_LEFT);
  p->up = bit(PAD_UP);
  p->down = bit(PAD_DOWN);
  p->circle = bit(PAD_CIRCLE);
  p->square = bit(PAD_SQUARE);
  p->triangle = bit(PAD_TRIANGLE);
  p->cross = bit(PAD_CROSS);
  p->l2 = bit(PAD_L2);
  p->r2 = bit(PAD_R2);
  p->l1 = raw->l1 * (1.0f / 255);
  p->r1 = raw->r1 * (1.0f / 255);
  processAnalogInput(raw->leftX, raw->leftY, &p->leftX, &p->leftY);
  processAnalogInput(raw->rightX, raw->rightY, &p->rightX, &p->rightY);
  if (p->leftY < -kStickBit) held |= PAD_STICK_UP;
  if (p->leftY > kStickBit) held |= PAD_STICK_DOWN;
  if (p->leftX < -kStickBit) held |= PAD_STICK_LEFT;
  if (p->leftX > kStickBit) held |= PAD_STICK_RIGHT;

  uint32_t pressed = held & ~state->previous;
  uint32_t repeat = pressed;
  if (held == 0) {
    state->count = 0;
  } else if (held == state->previous) {
    ++state->count;
    if (state->count >= kRepeatDelay && state->count % 4 == 0) repeat = held;
  } else {
    state->count = 0;
  }
  if (padFilter > 0) {
    const uint32_t keep = padAcceptButton | padBackButton;
    held &= keep;
    pressed &= keep;
    repeat &= keep;
    p->leftX = p->leftY = p->rightX = p->rightY = 0;
    p->right = p->left = p->up = p->down = 0;
    p->l1 = p->l2 = p->r1 = p->r2 = 0;
    p->circle = p->square = p->triangle = p->cross = 0;
  }
  p->held = held;
  p->pressed = pressed;
  p->repeat = repeat;
  state->previous = held;
}

void padProcess() {
  if (processCalls % kTapCountInterval == 0) {
    tapCount[0] = static_cast<int8_t>(hostPadSlotCount(0));
    int second = hostPadSlotCount(1);
    // A multitap on the second port is not supported: that port is left unread.
    tapCount[1] = static_cast<int8_t>(second >= 2 ? 0 : second);
    writeLabels();
  }
  ++processCalls;
  for (int i = 0; i < 4; ++i) {
    padUnprocessedData raw;
    if (padGetUnprocessedData(padIndexMap[i], &raw))
      pads[i].connected = kConnectedFrames;
    else if (pads[i].connected > 0)
      --pads[i].connected;
    padProcessData(&pads[i], &raw, &padState[i]);
    if (!netNetworkMode) netLocalPad[i] = pads[i];
  }
}

float padGetAnalogButton(pad* p, int button) {
  if (netNetworkMode) return (p->held & static_cast<uint32_t>(button)) ? 1.0f : 0.0f;
  const struct {
    uint32_t bit;
    float pad::*field;
  } order[] = {{PAD_RIGHT, &pad::right},   {PAD_LEFT, &pad::left},     {PAD_UP, &pad::up},
               {PAD_DOWN, &pad::down},     {PAD_CIRCLE, &pad::circle}, {PAD_SQUARE, &pad::square},
               {PAD_TRIANGLE, &pad::triangle}, {PAD_CROSS, &pad::cross}, {PAD_L1, &pad::l1},
               {PAD_R1, &pad::r1},         {PAD_L2, &pad::l2},         {PAD_R2, &pad::r2}};
  for (const auto& o : order)
    if (static_cast<uint32_t>(button) & o.bit) return p->*o.field;
  return 0;
}

void padSmallRumble(int player, float seconds) {
  if (!padVibrationEnable || player < 0 || player > 3) return;
  padVibration& v = padVibrations[padIndexMap[player]];
  int frames = static_cast<int>(seconds * 50);
  if (frames > v.smallFrames) v.smallFrames = frames;
}

void padBigRumble(int player, float seconds, float strength) {
  if (!padVibrationEnable || player < 0 || player > 3) return;
  padVibration& v = padVibrations[padIndexMap[player]];
  int frames = static_cast<int>(seconds * 50);
  if (frames <= v.bigFrames) return;
  if (strength < 0) strength = 0;
  if (strength > 1) strength = 1;
  v.bigFrames = frames;
  v.bigStrength = strength;
  v.bigDecrease = strength / frames;
}

void padRunFrame() {
  if (padFilter > 0) --padFilter;
  for (int player = 0; player < 4; ++player) {
    if (netNetworkMode && !netPlayerIsLocal(player)) continue;
    int c = padIndexMap[player];
    padVibration& v = padVibrations[c];
    int small = 0;
    if (v.smallFrames > 0) {
      small = 1;
      --v.smallFrames;
    }
    v.bigStrength -= v.bigDecrease;
    if (v.bigStrength < 0) v.bigStrength = 0;
    int big = 0;
    if (v.bigFrames > 0) {
      big = static_cast<int>(v.bigStrength * 255);
      --v.bigFrames;
    }
    if (small == v.lastSmall && big == v.lastBig) continue;
    v.lastSmall = small;
    v.lastBig = big;
    int port = 0, slot = 0;
    if (netNetworkMode || controllerSlot(c, &port, &slot)) sendMotors(port, slot, small, big);
  }
}

void padClear() {
  std::memset(padVibrations, 0, sizeof padVibrations);
  for (int port = 0; port < 2; ++port)
    for (int slot = 0; slot < tapCount[port]; ++slot) sendMotors(port, slot, 0, 0);
}
