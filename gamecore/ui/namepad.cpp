// The name pad: a grid of 64 characters and the Space and Done buttons that
// the player walks with the controller to type a character's name straight
// into the current packed record.
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "gamecore/graphics/draw2d.h"
#include "gamecore/graphics/font.h"
#include "gamecore/kernel/core.h"
#include "gamecore/kernel/engine.h"
#include "gamecore/kernel/emath.h"
#include "gamecore/kernel/pad.h"
#include "gamecore/kernel/text.h"
#include "gamecore/objects/gameconfig.h"
#include "gamecore/ui/hudmsg.h"
#include "gamecore/ui/menu.h"
#include "gamecore/ui/playersel.h"

namespace playersel {
// Lets the player build a name by walking a bar over a character grid and two buttons. initNamePad
// fills the grid, switchToNamePad opens the pad and resetName empties the name; then doNamePad
// handles one frame of input and drawNamePad paints it. Positions from 0 up are grid cells,
// negative ones the buttons or no place yet. setNewGridPosition records where the bar comes from
// and goes to and restarts otherHermiteTime, which holds back input in doNamePad and eases the bar
// in drawNamePad.
unsigned char fontGrid[kNameGridCount];
int32_t nameGridW = 10, nameGridCount = kNameGridCount, nameGridPos = -3, namePos = 0;
int32_t nameGridSrcX = 0, nameGridSrcY = 0, nameGridSrcW = 0, nameGridDstX = 0, nameGridDstY = 0, nameGridDstW = 0;
uint8_t showNoNamePrompt = 0;
}  // namespace playersel
using namespace playersel;

namespace {

constexpr int kSpace = -2, kDone = -1, kUnplaced = -3;
const unsigned char kAccented[28] = {0xC1, 0xC4, 0xC8, 0xC9, 0xD3, 0xD6, 0xDC, 0xDF, 0xE0, 0xE1,
                                     0xE2, 0xE4, 0xE7, 0xE8, 0xE9, 0xEA, 0xEC, 0xED, 0xEF, 0xF1,
                                     0xF2, 0xF3, 0xF4, 0xF6, 0xF9, 0xFA, 0xFB, 0xFC};

char* nameBytes() { return playerSelectInfo[curPlayer >= 0 && curPlayer < 4 ? curPlayer : 0].name; }

int buttonX(int place) {
  const bool english = language == 0;
  return place == kSpace ? (english ? 163 : 192) : (english ? 233 : 262);
}

int labelWidth(const char* key) {
  return mediumFont ? fontStringSizeu(mediumFont, textGetString(key), 1000000) : 0;
}

const char* buttonKey(int place) { return place == kSpace ? "selectSetNameSpace" : "selectSetNameDone"; }

// Rewrites the first 26 cells; the digits and accented letters after them stay as they are.
void setCase(bool upper) {
  for (int i = 0; i < 26; ++i) fontGrid[i] = static_cast<unsigned char>((upper ? 'A' : 'a') + i);
}

}  // namespace

void initNamePad() {
  for (int i = 0; i < 26; ++i) fontGrid[i] = static_cast<unsigned char>('a' + i);
  for (int i = 0; i < 10; ++i) fontGrid[26 + i] = static_cast<unsigned char>('0' + i);
  std::memcpy(fontGrid + 36, kAccented, sizeof kAccented);
  nameGridCount = kNameGridCount;
  nameGridW = 10;
}

void switchToNamePad() {
  setCase(false);
  // Must precede the call below, which returns at once when asked for the place already held.
  nameGridPos = kUnplaced;
  setNewGridPosition(0, 1);
  showNoNamePrompt = 0;
  // Undoes the wait that setNewGridPosition starts, so the pad takes input at once.
  otherHermiteTime = 1.0f;
}

void resetName() {
  std::memset(nameBytes(), 0, 32);
  namePos = 0;
}

// A jump, used for wraps, makes source and target equal so that the bar appears there instead of
// crossing the grid. It still restarts the timer, so input waits as after a slide. With width 10,
// cell 23 is column 3 of row 2 and its y is 162.
void setNewGridPosition(int place, int jump) {
  if (place == nameGridPos) return;
  nameGridSrcX = nameGridDstX;
  nameGridSrcY = nameGridDstY;
  nameGridSrcW = nameGridDstW;
  if (place >= 0) {
    nameGridDstX = 20 * (place % nameGridW) + gridAdjust() + 61;
    nameGridDstY = 20 * (place / nameGridW) + 122;
    nameGridDstW = 20;
  } else {
    nameGridDstX = buttonX(place);
    nameGridDstY = 20 * (nameGridCount / nameGridW) + 122;
    nameGridDstW = labelWidth(buttonKey(place)) + 10;
  }
  if (nameGridPos == kUnplaced || jump) {
    nameGridSrcX = nameGridDstX;
    nameGridSrcY = nameGridDstY;
    nameGridSrcW = nameGridDstW;
  }
  nameGridPos = place;
  otherHermiteTime = 0.0f;
}

// Returns 0 while typing goes on, 1 when Done accepts a name and -1 on the back button. After a
// move four calls just advance the timer by 0.25 and the fifth reads the pad.
int doNamePad() {
  if (otherHermiteTime < 1.0f) {
    otherHermiteTime += 0.25f;
    if (otherHermiteTime > 1.0f) otherHermiteTime = 1.0f;
    return 0;
  }
  const pad& p = pads[curPlayer >= 0 && curPlayer < 4 ? curPlayer : 0];
  if (showNoNamePrompt) {
    unsigned short footer[160];
    usprintf(footer, 160, textGetString("MemcardContinue"), padAcceptButtonFontChar);
    hudShowMsg(textGetString("nameWarnTitle"), textGetString("nameWarnBody"), footer, 128, 0, 0);
    if (p.pressed & padAcceptButton) showNoNamePrompt = 0;
    return 0;
  }
  const int W = nameGridW, C = nameGridCount;
  const int g = nameGridPos == kUnplaced ? 0 : nameGridPos;
  int to = g;
  int jump = 0;
  const uint32_t r = p.repeat;
  if (r & (PAD_UP | PAD_STICK_UP)) {
    // With 64 cells in rows of 10, Space goes up to cell 55 and Done to 59, both in the last full
    // row.
    if (g == kSpace) to = C - W + 1;
    else if (g == kDone) to = C - W + 5;
    else if (g >= W) to = g - W;
    else {
      jump = 1;
      const int col = g % W;
      // The top row wraps: cells 0 to 3 land on 60 to 63, 4 to 7 on Space, 8 and 9 on Done, since
      // the bottom row has just four cells.
      to = col <= 3 ? g + 6 * W : col <= 7 ? kSpace : kDone;
    }
  } else if (r & (PAD_DOWN | PAD_STICK_DOWN)) {
    if (g == kSpace) to = W - 5, jump = 1;
    else if (g == kDone) to = W - 1, jump = 1;
    else if (g + W < C) to = g + W;
    else {
      // Reached from cells 54 to 63: 60 to 63 wrap to the top, while 54 to 59 step down onto a
      // button without a jump.
      const int col = g % W;
      if (col <= 3) to = g - 6 * W, jump = 1;
      else to = col <= 7 ? kSpace : kDone;
    }
  } else if (r & (PAD_LEFT | PAD_STICK_LEFT)) {
    if (g == kSpace) to = C - 1, jump = 1;
    else if (g == kDone) to = kSpace;
    else if (g % W == 0) {
      jump = 1;
      // Cell 60 would wrap to 69, beyond the grid, so it goes to Done.
      to = g + W - 1 < C ? g + W - 1 : kDone;
    } else {
      to = g - 1;
    }
  } else if (r & (PAD_RIGHT | PAD_STICK_RIGHT)) {
    if (g == kDone) to = C - C % W, jump = 1;
    else if (g == kSpace) to = kDone;
    else if (g % W == W - 1) to = g - W + 1, jump = 1;
    else {
      to = g + 1;
      if (to >= C) to = kSpace;
    }
  }
  if (to != g) {
    menuPlayFx("menu_main_toggle.anm");
    setNewGridPosition(to, jump);
  }
  // Set before the accept test so that R1 already decides the case of a letter typed in this call.
  setCase((p.held & PAD_R1) != 0);
  char* name = nameBytes();
  if ((p.repeat & PAD_SQUARE) && namePos > 0) {
    name[--namePos] = 0;
    menuPlayFx("menu_main_back.anm");
  }
  if (p.pressed & padBackButton) return -1;
  if (p.pressed & padAcceptButton) {
    menuPlayFx("menu_main_accept.anm");
    // Reads the place after the move above, so a direction and accept in one frame type the new
    // cell.
    const int at = nameGridPos == kUnplaced ? 0 : nameGridPos;
    if (at == kDone) {
      // An empty name never enters the loop and counts as blank, like one of spaces.
      bool blank = true;
      for (int i = 0; i < namePos; ++i)
        if (name[i] != ' ') blank = false;
      if (blank) {
        showNoNamePrompt = 1;
        return 0;
      }
      return 1;
    }
    if (namePos <= kSelectNameChars - 1) {
      name[namePos++] = at == kSpace ? ' ' : static_cast<char>(fontGrid[at]);
      name[namePos] = 0;
    }
  }
  return 0;
}

void drawNamePad() {
  const unsigned int base = static_cast<unsigned int>(79.0f * flareAlpha) << 24 | 0x585E5Du;
  const unsigned int throb = static_cast<unsigned int>(throbA) << 24 | static_cast<unsigned int>(throbB) << 16 |
                             static_cast<unsigned int>(throbG) << 8 | static_cast<unsigned int>(throbR);
  const int S = gridAdjust();
  fontStart(mediumFont, 6, base, -1);
  for (int i = 0; i < nameGridCount; ++i) {
    unsigned short c[2] = {fontGrid[i], 0};
    fontColor(i == nameGridPos ? throb : base, -1, 0);
    fontPrintCenteredu(20 * (i % nameGridW) + S + 61, 20 * (i / nameGridW) + 109, c, 1);
  }
  for (int b : {kSpace, kDone}) {
    fontColor(b == nameGridPos ? throb : base, -1, 0);
    // 229 is the text height of grid row 6, 20 * 6 + 109, so the buttons line up with the last
    // cells.
    fontPrintCenteredu(buttonX(b), 229, textGetString(buttonKey(b)), 1000000);
  }
  const unsigned int hint = static_cast<unsigned int>(128.0f * flareAlpha) << 24 | 0x585E5Du;
  fontColor(hint, -1, 0);
  unsigned short line[160];
  usprintf(line, 160, textGetString("selectSetNameShift"), gameButtonToIcon(PAD_R1));
  fontPrintu(81, 269, line, 1000000);
  usprintf(line, 160, textGetString("selectSetNameDelete"), gameButtonToIcon(PAD_SQUARE));
  fontPrintu(81, 289, line, 1000000);
  usprintf(line, 160, textGetString("selectSetNameLetter"), gameButtonToIcon(PAD_CROSS));
  fontPrintu(81, 309, line, 1000000);
  fontEnd();

  const float e = evalHermite(otherHermiteTime, 0.0f, 1.0f, 0.5f, 0.5f);
  // Adding 0.5 before truncation rounds positive results to the nearest pixel.
  auto lerp = [e](int a, int b) { return static_cast<int>(static_cast<float>(a) + static_cast<float>(b - a) * e + 0.5f); };
  const int x = lerp(nameGridSrcX, nameGridDstX), y = lerp(nameGridSrcY, nameGridDstY), w = lerp(nameGridSrcW, nameGridDstW);
  rectangleDraw(x - w / 2, y - 9, x - w / 2 + w, y + 11, 6, static_cast<unsigned int>(96.0f * flareAlpha) << 24 | 0x1E3053u);

  fontStart(smallFont, 6, static_cast<unsigned int>(99.0f * flareAlpha) << 24 | 0x316864u, -1);
  fontPrintWrapu(41, 49, textGetString("selectSetName"), getSummaryWidth() - getSummaryGap() - getSummaryGapWrap(), -100,
                 600, 17);
  fontEnd();

  const int x0 = language == 0 ? 51 : 46;
  unsigned short shown[40];
  const char* name = nameBytes();
  char text[34];
  // The scroll follows the name alone: the blinking cursor must not shake it.
  std::snprintf(text, sizeof text, "%.30s", name);
  ustrcpy(shown, text);
  const int width = mediumFont ? fontStringSizeu(mediumFont, shown, 1000000) : 0;
  // Bit 5 shows the underscore for 32 counts and hides it for 32.
  if (drawFrameNm & 0x20) {
    std::snprintf(text, sizeof text, "%.30s_", name);
    ustrcpy(shown, text);
  }
  fontStart(mediumFont, 6, base, -1);
  fontScissor(x0, 0, 640, 512);
  // A name wider than 169 moves left by the excess, keeping its end in view: width 200 shifts by
  // 31, and the scissor cuts what passes x0.
  fontPrintu(x0 - (width - 169 > 0 ? width - 169 : 0), 83, shown, 1000000);
  fontEnd();
}
