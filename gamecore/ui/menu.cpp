// The menu widget. Rows are drawn from their text keys every frame, so a
// language change or a rewritten row shows at once.
#include "gamecore/ui/menu.h"

#include <cmath>
#include <cstring>

#include "gamecore/graphics/draw2d.h"
#include "gamecore/graphics/font.h"
#include "gamecore/kernel/core.h"
#include "gamecore/kernel/emath.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/kernel/lump.h"
#include "gamecore/kernel/pad.h"
#include "gamecore/kernel/text.h"
#include "gamecore/net/comm.h"
#include "gamecore/player/inventory.h"
#include "gamecore/sound/sound.h"
#include "gamecore/ui/frontend.h"

// Runs and draws list menus held in row tables. menuRun reads the pad, moves the selection past
// rows that cannot be chosen, edits the value behind the chosen row and writes the new and old
// selection into the terminating row; menuDraw reads them back to place the rows and slide the bar
// between the two. Both share menuT: a move sets it to 0, menuRun advances it a step a call and
// takes no input until it reaches 1, and menuDraw turns it into the bar's position and the fading
// row colours.
float menuT = 1.0f;

namespace {

constexpr int kLabelChars = 128;

bool skipped(const Menu& row) { return row.kind == kMenuLabel || (row.flags & kMenuHidden) != 0; }

// Packs both into the terminating row's kind: selection 3 after 1 is stored as 0x103. n must be
// the menuRows count, or a real row's kind is overwritten.
void setSelection(Menu* menu, int n, int s, int previous) { menu[n].kind = (s & 0x7F) | (previous << 8); }

// Integer and float steps, and the toggle's flip, for left (-1) or right (+1).
void stepRow(Menu& row, int direction) {
  int32_t* word = row.word();
  float* number = row.number();
  if (row.kind == kMenuInt && word)
    *word += direction;
  else if (row.kind == kMenuFloat && number)
    *number += 0.1f * static_cast<float>(direction);
  else if (row.kind == kMenuToggle && word)
    *word = *word ? 0 : 1;
  else
    return;
  menuPlayFx("menu_main_toggle.anm");
}

// The row's text as drawn: its key's text (the recall row with the potion
// count), an 8-bit text widened, and a toggle's state after it.
void rowText(const Menu& row, int player, unsigned short* out) {
  out[0] = 0;
  if (std::strstr(row.text, "menu_")) {
    // The recall key's text serves as the format itself, with the count as its argument.
    if (std::strcmp(row.text, "menu_recall") == 0)
      usprintf(out, kLabelChars, textGetString("menu_recall"), queryInventoryItem("recallpotion", player));
    else
      usprintf(out, kLabelChars, "%u", static_cast<const unsigned short*>(textGetString(row.text)));
  } else {
    usprintf(out, kLabelChars, "%s", row.text);
  }
  if (row.kind == kMenuToggle) {
    const bool on = row.word() && *row.word();
    const int used = ustrlen(out);
    usprintf(out + used, kLabelChars - used, "%s%u", language == 3 ? " : " : ": ",
             static_cast<const unsigned short*>(textGetString(on ? "on" : "off")));
  }
}

int roundHalfAway(float v) { return static_cast<int>(std::lround(v)); }

}  // namespace

// The count stops at kMenuMaxRows, yet menu[n] is still read as the terminating row, so a table
// must hold one.
int menuRows(const Menu* menu) {
  int n = 0;
  while (n < kMenuMaxRows && menu[n].text) ++n;
  return n;
}
int menuSelection(const Menu* menu) { return menu[menuRows(menu)].kind & 0x7F; }
int menuPrevious(const Menu* menu) { return menu[menuRows(menu)].kind >> 8; }

int menuHeight(const Menu* menu) {
  const int n = menuRows(menu);
  int visible = 0;
  for (int i = 0; i < n; ++i) visible += (menu[i].flags & kMenuHidden) ? 0 : 1;
  return kMenuRowHeight * visible + 6;
}

// Starts from the selected row's y for a menu centred on 240 (237 after the 3 that menuRowY takes
// off) and shifts by whole rows until it lies in 20 to 400. With 30 visible rows the height is
// 666: selection 0 starts at -96 and needs six steps, giving 132; selection 29 starts at 542 and
// needs seven, giving -154.
int menuScrollOffset(const Menu* menu) {
  const int s = menuSelection(menu);
  int q = kMenuRowHeight * s - menuHeight(menu) / 2 + 237, scroll = 0;
  while (q < 20) {
    q += kMenuRowHeight;
    scroll += kMenuRowHeight;
  }
  while (q >= 401) {
    q -= kMenuRowHeight;
    scroll -= kMenuRowHeight;
  }
  return scroll;
}

int menuRowY(const Menu* menu, int y, int row) {
  int k = 0;
  for (int i = 0; i < row && menu[i].text; ++i) k += (menu[i].flags & kMenuHidden) ? 0 : 1;
  return y - menuHeight(menu) / 2 + kMenuRowHeight * k + menuScrollOffset(menu) - 3;
}

void menuPlayFx(const char* name) {
  if (auto* anim = static_cast<AnimationHeader*>(lumpQueryResource("fx.lmp", name)))
    soundPlaySequence(anim, static_cast<GameObject*>(nullptr), 1.0f);
}

// Each byte is blended on its own and truncated: 0x80 to 0x40 at f 0.5 gives 0x60. f must stay
// within 0 to 1, since a result beyond a byte is masked and wraps.
unsigned int lerpColor(unsigned int a, unsigned int b, float f) {
  unsigned int out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    const int ca = static_cast<int>((a >> shift) & 0xFF), cb = static_cast<int>((b >> shift) & 0xFF);
    const int v = static_cast<int>(static_cast<float>(ca) + static_cast<float>(cb - ca) * f);
    out |= (static_cast<unsigned int>(v) & 0xFF) << shift;
  }
  return out;
}

int paramRunning() { return 0; }

void menuSetPos(Menu* menu, int pos) {
  const int n = menuRows(menu);
  // The upper bound comes first so that an empty table, where n - 1 is -1, still ends at 0.
  if (pos > n - 1) pos = n - 1;
  if (pos < 0) pos = 0;
  setSelection(menu, n, pos, pos);
}

int menuRun(Menu* menu, pad* p, int* changed) {
  if (changed) *changed = 0;
  const int n = menuRows(menu);
  int s = menu[n].kind & 0x7F;
  const int previous = menu[n].kind >> 8;
  const int s0 = s;
  menuT += 0.203f;
  // After a move the sum climbs from 0 to 1.015 on the fifth call, the first that takes input
  // again.
  if (menuT < 1.0f || n == 0) return s;
  menuT = 1.0f;

  uint32_t repeat = 0, held = 0;
  if (p) {
    repeat = p->repeat;
    held = p->held;
  } else {
    for (const pad& q : pads) {
      repeat |= q.repeat;
      held |= q.held;
    }
  }

  int direction = 0;
  if (repeat & kMenuUp) {
    --s;
    direction = -1;
  }
  if (repeat & kMenuDown) {
    ++s;
    direction = 1;
  }
  if (s < 0) s = 0;
  if (s > n - 1) s = n - 1;
  // Keeps going the way the player moved to get past labels and hidden rows; running off an end
  // clamps back to a row that may itself be skipped.
  if (direction) {
    while (s >= 0 && s < n && skipped(menu[s])) s += direction;
    if (s < 0) s = 0;
    if (s > n - 1) s = n - 1;
  }
  // No row to land on that way, or the selected row has become hidden: return to the old
  // selection, or to row 0 if that is skipped too. With a label in row 0 and selection 1, Up walks
  // to -1, clamps to 0 and comes back to 1 without a sound.
  if (skipped(menu[s])) s = skipped(menu[s0 < n ? s0 : 0]) ? 0 : s0;
  // A stored selection can lie past the end of the table, and the line above may have put it back.
  if (s > n - 1) s = 0;
  if (s != s0 && gameBailFromGameLoop != 101) menuPlayFx("menu_main_toggle.anm");

  Menu& row = menu[s];
  if (repeat & kMenuLeft) stepRow(row, -1);
  // Reads held, not repeat, so the value glides while the arrow is down; both ends are clamped.
  if (row.kind == kMenuSlider && row.number()) {
    float& v = *row.number();
    if (held & kMenuLeft) v = v - 0.01f < 0.0f ? 0.0f : v - 0.01f;
    if (held & kMenuRight) v = v + 0.01f > 1.0f ? 1.0f : v + 0.01f;
  }
  if ((repeat & padAcceptButton) && row.kind == kMenuToggle && row.word()) {
    *row.word() = *row.word() ? 0 : 1;
    menuPlayFx("menu_main_accept.anm");
  }
  if (repeat & kMenuRight) stepRow(row, 1);

  int stored = previous;
  if (s != s0) {
    menuT = 0.0f;
    stored = s0;
  }
  setSelection(menu, n, s, stored);
  if (changed) *changed = s != s0;
  return s;
}

void menuDraw(int x, int y, Menu* menu, unsigned int colour, unsigned int highlight, Font* font, int player) {
  if (glistRoom() < kDraw2DMinimumRoom) return;
  const int n = menuRows(menu);
  const int s = menu[n].kind & 0x7F;
  const int previous = menu[n].kind >> 8;
  const int height = menuHeight(menu);
  const int scroll = menuScrollOffset(menu);
  // A scrolled list shifts its rows, so the bar's old place no longer fits; ending the slide makes
  // it jump and lets the next menuRun take input.
  if (scroll != 0) menuT = 1.0f;
  const float h = evalHermite(menuT, 0.0f, 1.0f, 0.5f, 0.5f);

  const float b = coreInterfaceBrightness[0];
  fontStart(font, 7, colorScale(colour, b), -1);
  int maxW = 0, ySel = 0, wSel = 0, yPrev = 0, wPrev = 0;
  unsigned short label[kLabelChars];
  int k = 0;
  for (int i = 0; i < n; ++i) {
    const Menu& row = menu[i];
    if (row.flags & kMenuHidden) continue;
    const int yk = y - height / 2 + kMenuRowHeight * k + scroll - 3;
    rowText(row, player, label);
    const int textW = fontStringSizeu(font, label, 1000000);
    const bool barred = row.kind == kMenuSlider || row.kind == kMenuMeter;
    const int w = (row.kind == kMenuToggle ? 2 : barred ? 156 : 0) + textW + 40;
    if (w > maxW) maxW = w;
    bool coloured = false;
    if (i == s) {
      fontColor(colorScale(lerpColor(colour, highlight, menuT), b), -1, 0);
      coloured = true;
    } else if (i == previous) {
      fontColor(colorScale(lerpColor(colour, highlight, 1.0f - menuT), b), -1, 0);
      coloured = true;
    }
    // Comes after the highlight colours and overrides them, so these kinds keep their own colour
    // even when selected.
    if (row.kind == kMenuLabel || row.kind == kMenuMeter) {
      fontColor(colorScale(colour, b * 0.5f), -1, 0);
      coloured = true;
    } else if (row.kind == kMenuActLevel || row.kind == kMenuOtherLevel) {
      fontColor(colorScale(row.kind == kMenuActLevel ? 0x80202040u : 0x80402020u, b), -1, 0);
      coloured = true;
    }
    // Puts the text's right edge at x - 23, 3 short of the bar's frame: text 100 wide is centred
    // on x - 73.
    if (barred)
      fontPrintCenteredu(x - textW / 2 - 23, yk, label, 1000000);
    else
      fontPrintCenteredu(x, yk, label, 1000000);
    if (coloured) fontColor(colorScale(colour, b), -1, 0);
    if (i == s) {
      ySel = yk;
      wSel = w;
    }
    if (i == previous) {
      yPrev = yk;
      wPrev = w;
    }
    ++k;
  }
  fontEnd();

  // Restarted and stepped past hidden rows exactly as in the text pass, or the bars would drift
  // from their labels.
  k = 0;
  for (int i = 0; i < n; ++i) {
    const Menu& row = menu[i];
    if (row.flags & kMenuHidden) continue;
    if ((row.kind == kMenuSlider || row.kind == kMenuMeter) && row.number()) {
      const int r = y - height / 2 + scroll + kMenuRowHeight * k;
      const float value = *row.number();
      if (row.kind == kMenuMeter) {
        const int tx = (x - 18) + static_cast<int>(116.0f * commThresh);
        rectangleDraw(tx, r + 6, tx + 2, r + 15, 7, 0x80808080u);
      }
      // Full scale is 136 wide: a value of 0.5 ends at x + 50.
      rectangleDraw(x - 18, r + 6, x - 18 + static_cast<int>(136.0f * value), r + 15, 7, 0x800C2B40u);
      rectangleDraw(x - 18, r + 6, x + 118, r + 15, 7, 0x80000000u);
      rectangleDraw(x - 20, r + 4, x + 120, r + 17, 7, 0x80808080u);
    }
    ++k;
  }

  const int w = roundHalfAway(static_cast<float>(wPrev) + static_cast<float>(wSel - wPrev) * h);
  const int yy = roundHalfAway(static_cast<float>(yPrev) + static_cast<float>(ySel - yPrev) * h);
  textureSmoothBorder(320 - w / 2, yy, w, 32 + (yy & 1), 7, 0x300000FFu, 0, 0, 0);
  if (!frontEndRunning) {
    const int top = y - height / 2 - 10;
    textureDrawBorder(313 - maxW / 2, top < 0 ? 0 : top, maxW + 14, height + 20 < 512 ? height + 20 : 512, 7,
                      0x80808080u, nullptr, 0, 0);
  }
}
