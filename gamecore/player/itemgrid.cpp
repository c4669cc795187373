// The item grid screens' framework: grids, cursor, pointer, tabs, the grid
// run and draw, gold, weight and the help bar.
#include "gamecore/player/itemgrid.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "gamecore/graphics/draw2d.h"
#include "gamecore/graphics/font.h"
#include "gamecore/graphics/texture.h"
#include "gamecore/kernel/core.h"
#include "gamecore/kernel/emath.h"
#include "gamecore/kernel/engine.h"
#include "gamecore/kernel/lump.h"
#include "gamecore/kernel/pad.h"
#include "gamecore/kernel/text.h"
#include "gamecore/net/net.h"
#include "gamecore/objects/game.h"
#include "gamecore/objects/gameconfig.h"
#include "gamecore/objects/gametasks.h"
#include "gamecore/objects/itemprop.h"
#include "gamecore/objects/object.h"
#include "gamecore/objects/objfind.h"
#include "gamecore/player/inventory.h"
#include "gamecore/player/invmsg.h"
#include "gamecore/player/invscreen.h"
#include "gamecore/player/iteminfo.h"
#include "gamecore/player/itempic.h"
#include "gamecore/player/combine.h"
#include "gamecore/player/playerobj.h"
#include "gamecore/player/statsview.h"
#include "gamecore/sound/sound.h"
#include "gamecore/ui/hud.h"
#include "gamecore/ui/hudmsg.h"
#include "gamecore/player/shop.h"
#include "gamecore/player/playerfight.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/ui/frontend.h"
#include "gamecore/ui/netpages.h"

// Runs and draws the item grids of the shop and inventory screens. shopUnpackToGrid copies every
// list entry that fits into all the cells its picture covers, and a copy's listIndex leads back to
// the entry. Each frame displayItems first runs input (tabs, pointer, then buy, sell, equip,
// combine or drop on the cell under the pointer) and then draws for a local player. Item changes
// go out as messages, while gridRenumber, gridSubtract and gridClearItem bring the copies back in
// line with the lists. Locks on the pointer are kept per screen half and link one frame's draw to
// the next frame's run.
static_assert(kShopGridOffset + kGridBytes <= kTextureCacheBufferBytes, "the shop grid fits the cache buffer");

GridSlot* invGrid = nullptr;
GridSlot* shopGrid = nullptr;
// Set by a sell press and held until the sale is settled, as the question about a worn item lasts
// many frames.
int32_t sellMode[4] = {};
int32_t shopDisableMouse[2] = {};
// Counts draws until the pointer is live again; an open sell question keeps putting it back to
// 100.
int32_t shopMouseDecay[2] = {};
int32_t hideAbilityAdjustMouse[2] = {};
uint8_t shopPromptOK[2] = {};
int32_t itemInfoHeight[4] = {};
int32_t buySellVertSpacing = kGridCellHeight;
screenStruct shop[4];
screenStruct inventory[4];
screenStruct statsScreen[2];

using item::description;

namespace {

// Stands in for a real pad when the player is invalid or the controls are paused, so callers read
// no buttons and need no null test.
const pad kNoPad{};

bool validPlayer(int p) { return p >= 0 && p < 4; }
int half(int slot) { return slot & 1; }

unsigned short* text(const char* key) { return textGetString(key); }

_texture* invTexture(const char* name) {
  return static_cast<_texture*>(lumpQueryResource("inventry.lmp", name));
}

// The height of the menu arrow, which centres the grid rows on it.
int arrowHeight() { return rcursor ? rcursor->height : 0; }

void clearPressed(int p) {
  pads[p & 3].repeat = 0;
  netLocalPad[p & 3].repeat = 0;
}

void resetStatsRecord(int p) {
  if (p < 0 || p > 1) return;
  statsScreen[p].row = 0;
  statsScreen[p].cursorY = 0;
  statsScreen[p].scroll = 0;
}

bool frozen(int p) { return helpMessageOn || (validPlayer(p) && (multiHelpMessageOn[p] || sellMode[p])); }

// The grid a mode works on.
GridSlot* modeGrid(int mode) { return mode == 0 ? shopGrid : invGrid; }

item::list* modeList(int p, int mode, int tab) {
  if (tab < 0 || tab > 2) return nullptr;
  return mode == 0 ? &shopList[tab] : &::player[p & 3].inventory[tab];
}

}  // namespace

// ---- grids ------------------------------------------------------------------------------------

description* gridCell(GridSlot* grid, int slot, int tab, int column, int row) {
  // The pointer may lie outside the grid, so gridPointerCell's -4 and -1 end here as null rather
  // than as a read outside the array.
  if (!grid || slot < 0 || slot >= kGridSlots || tab < 0 || tab >= kGridTabs) return nullptr;
  if (column < 0 || column >= kGridColumns || row < 0 || row >= kGridRows) return nullptr;
  return &grid[slot][tab][column][row];
}

void gridItemCover(int look, description* d, int* columns, int* rows) {
  int w = 0, h = 0;
  item::getPicSize(look, d, &w, &h);
  *columns = gridCoverColumns(w);
  *rows = gridCoverRows(h);
}

// Places entries first-fit in list order, trying each row from left to right before the next. A
// first item of 2 by 3 cells takes columns 0 and 1 of rows 0 to 2, so a 1 by 1 item after it lands
// in column 2 of row 0. An entry that fits nowhere gets no cell but stays in its list.
void shopUnpackToGrid(int p, int slot, int fromShop) {
  if (p < 0 || p > 3 || slot < 0 || slot >= kGridSlots) return;
  GridSlot* grid = fromShop ? shopGrid : invGrid;
  if (!grid) return;
  const int look = ::player[p].characterType;
  for (int t = 0; t < kGridTabs; ++t) {
    item::list& l = fromShop ? shopList[t] : ::player[p].inventory[t];
    GridTab& cells = grid[slot][t];
    for (auto& column : cells)
      for (description& c : column) {
        // A zero kind alone marks a cell free; the other fields keep old data, so kind must be
        // tested before they are read.
        c.kind = 0;
        c.listIndex = 0;
      }
    const int count = std::clamp(l.count, 0, 64);
    for (int i = 0; i < count; ++i) {
      description& e = l.entries[i];
      // The entry gets its index too, because compareToItem also compares the list place; copies
      // with another index would not match it.
      e.listIndex = static_cast<int16_t>(i);
      int cw = 1, ch = 1;
      gridItemCover(look, &e, &cw, &ch);
      // A cover of zero would count as placed without filling any cell, so each item takes at
      // least one.
      cw = std::max(cw, 1);
      ch = std::max(ch, 1);
      bool placed = false;
      for (int y0 = 0; y0 < kGridRows && !placed; ++y0)
        for (int x0 = 0; x0 < kGridColumns && !placed; ++x0) {
          if (x0 + cw > kGridColumns || y0 + ch > kGridRows) continue;
          bool free = true;
          for (int x = x0; x < x0 + cw && free; ++x)
            for (int y = y0; y < y0 + ch && free; ++y) free = cells[x][y].kind == 0;
          if (!free) continue;
          for (int x = x0; x < x0 + cw; ++x)
            for (int y = y0; y < y0 + ch; ++y) {
              cells[x][y] = e;
              cells[x][y].listIndex = static_cast<int16_t>(i);
            }
          placed = true;
        }
    }
  }
}

bool gridCopiesKept(int p) { return invGrid && interfaceOn && validPlayer(p) && netPlayerIsLocal(p); }

// Matching includes the list place, so the entries must still carry their old listIndex when this
// runs. An entry moved from place 5 to 4 still says 5, matches the copies that say 5, and these
// become 4.
void gridRenumber(int p, int slot, int list) {
  if (!gridCopiesKept(p) || slot < 0 || slot >= kGridSlots || list < 0 || list > 2) return;
  const item::list& l = ::player[p].inventory[list];
  for (auto& column : invGrid[slot][list])
    for (description& c : column) {
      if (!c.kind) continue;
      for (int i = 0; i < 64; ++i)
        if (c.compareToItem(&l.entries[i])) c.listIndex = static_cast<int16_t>(i);
    }
}

// Every covered cell has its own quantity, so all copies go down together. The count must not
// exceed the quantity: the 16-bit result of 3 less 5 would be 65534.
void gridSubtract(int p, int slot, int list, const description* entry, int count) {
  if (!gridCopiesKept(p) || !entry || slot < 0 || slot >= kGridSlots || list < 0 || list > 2) return;
  for (auto& column : invGrid[slot][list])
    for (description& c : column)
      if (c.kind && c.compareToItem(entry)) c.quantity = static_cast<uint16_t>(c.quantity - count);
}

void gridClearItem(int p, int slot, int list, const description* entry, int column, int row) {
  if (!gridCopiesKept(p) || !entry || slot < 0 || slot >= kGridSlots || list < 0 || list > 2) return;
  // The entry may itself be one of the cells; without this copy, clearing it would make it empty
  // and the remaining cells would no longer match.
  const description same = *entry;
  for (auto& cells : invGrid[slot][list])
    for (description& c : cells)
      if (c.kind && c.compareToItem(&same)) c.kind = 0;
  // The named cell is emptied even if it does not match; a place outside the grid is ignored.
  if (description* c = gridCell(invGrid, slot, list, column, row)) c->kind = 0;
}

// ---- the eased cursor -------------------------------------------------------------------------

const pad& gridPad(int p) {
  if (!validPlayer(p) || gameControlPaused) return kNoPad;
  return netNetworkMode ? netLocalPad[p] : pads[p];
}

// Codes are 1 down, -1 up, 4 right and 2 left, with 0 at rest. A step under way is kept until
// updateCursor ends it, whatever is held meanwhile.
int getMoveDir(int p, int columns, int rows, screenStruct* s) {
  if (s->moveDir) return s->moveDir;
  const uint32_t h = gridPad(p).held;
  int dir = 0;
  // The first held direction in this order decides alone: down held on the last row gives no move
  // even when right is held too.
  if (h & (PAD_DOWN | PAD_STICK_DOWN)) {
    if (s->row <= rows - 2) dir = 1;
  } else if (h & (PAD_UP | PAD_STICK_UP)) {
    if (s->row >= 1) dir = -1;
  } else if (h & (PAD_RIGHT | PAD_STICK_RIGHT)) {
    if (s->column < columns - 1) dir = 4;
  } else if (h & (PAD_LEFT | PAD_STICK_LEFT)) {
    if (s->column >= 1) dir = 2;
  }
  s->moveDir = dir;
  return dir;
}

namespace {
// One axis of a step: true when it ended.
bool easeStep(float& t, int& place, int& pixels, int pitch, int sign) {
  t += 0.0909091f;
  const float e = 3.0f * t * t - 2.0f * t * t * t;
  // e eases from 0 to 1 over eleven calls, slow at both ends. The extra 0.01 makes up for rounding
  // and truncation, so the last call reaches the next place. With place 2, pitch 40 and sign 1 the
  // first call gives 81 pixels, and the eleventh ends at place 3, 120 pixels.
  pixels = place * pitch + static_cast<int>((e + 0.01f) * static_cast<float>(pitch * sign));
  if (pixels >= (place + 1) * pitch || pixels <= (place - 1) * pitch) {
    place += sign;
    pixels = place * pitch;
    t = 0.0f;
    return true;
  }
  return false;
}
}  // namespace

// With full 0 the cursor ignores the stick bits, follows only the direction buttons and plays no
// sound.
void updateCursor(int p, int columns, int rows, int pitchX, int pitchY, screenStruct* s, int full) {
  if (frozen(p)) return;
  uint32_t saved = 0;
  pad* live = validPlayer(p) ? (netNetworkMode ? &netLocalPad[p] : &pads[p]) : nullptr;
  if (!full && live) {
    // The stick bits are hidden only while getMoveDir reads the pad and are put back after, so
    // later readers this frame still see them.
    saved = live->held;
    live->held &= ~(PAD_STICK_UP | PAD_STICK_DOWN | PAD_STICK_LEFT | PAD_STICK_RIGHT);
  }
  s->moveDir = getMoveDir(p, columns, rows, s);
  if (!full && live) live->held = saved;
  if (columns > 0) {
    if ((s->moveDir == -1 && s->row < 0) || (s->moveDir == 1 && s->row > rows - 1) ||
        (s->moveDir == 4 && s->column + 1 > columns) || (s->moveDir == 2 && s->column - 1 < 0))
      s->moveDir = 0;
  }
  if (s->moveDir == -1 || s->moveDir == 1) {
    if (easeStep(s->moveTime, s->row, s->cursorY, pitchY, s->moveDir)) {
      if (full) gridPlayFx(p, "game_butn_browse.anm");
      s->moveDir = 0;
    }
  } else if ((s->moveDir == 2 || s->moveDir == 4) && pitchX > 0) {
    // moveDir less 3 turns 2 into -1 and 4 into 1, the sign easeStep needs.
    if (easeStep(s->moveTime, s->column, s->cursorX, pitchX, s->moveDir - 3)) {
      if (full) gridPlayFx(p, "game_butn_browse.anm");
      s->moveDir = 0;
    }
  }
}

void resetMenu(screenStruct* s) {
  s->moveDir = s->row = s->column = s->cursorY = s->scroll = 0;
  s->moveTime = s->infoRaiseTime = 0.0f;
}

// ---- pointer and tabs -------------------------------------------------------------------------

void shopRunMouseLogic(int p, int slot, screenStruct* s, int maxScroll) {
  if (validPlayer(p) && multiHelpMessageOn[p]) return;
  const pad& c = gridPad(p);
  if (!shopDisableMouse[half(slot)] && !hideAbilityAdjustMouse[half(slot)]) {
    s->pointerX += c.leftX * 5.59495f;
    s->pointerY += c.leftY * 5.59495f;
  }
  s->pointerX = std::clamp(s->pointerX, static_cast<float>(s->x), static_cast<float>(s->x + 320));
  s->pointerY = std::clamp(s->pointerY, 0.0f, 492.0f);
  // The bands add up: at 440 the scroll grows by 2 a call, at 490 by 4, and the top edge takes
  // away in the same way.
  if (s->pointerY > 435.2f) s->scroll += 2;
  if (s->pointerY > 486.4f) s->scroll += 2;
  if (s->pointerY < 128.0f) s->scroll -= 2;
  if (s->pointerY < 25.6f) s->scroll -= 2;
  s->scroll = std::clamp(s->scroll, 0, std::max(maxScroll, 0));
}

int shopMouseOnHotSpot(screenStruct* s) {
  if (s->pointerY >= 98.0f) return -1;
  const int d = static_cast<int>(s->pointerX - static_cast<float>(s->x));
  // In the shop 150 pixels from the left edge gives (150 - 91) / 47 = 1, the second tab. The clamp
  // gives the outer tabs all the space beyond them.
  if (shopRunning) return std::clamp((d - 91) / 47, 0, 2);
  return std::clamp((d - 16) / 47, 0, 5);
}

void updateTaskBar(int p, screenStruct* s) {
  if (frozen(p)) return;
  const int tabs = shopRunning ? 3 : 6;
  const pad& c = gridPad(p);
  const int hot = shopMouseOnHotSpot(s);
  auto changed = [&](int tab) {
    s->tab = tab;
    s->row = s->column = s->cursorX = s->cursorY = s->scroll = 0;
    resetStatsRecord(p);
  };
  if ((c.pressed & padAcceptButton) && hot >= 0) {
    clearPressed(p);
    changed(hot);
    gridPlayFx(p, "game_butn_tab.anm");
    s->moveDir = 0;
    return;
  }
  int to = s->tab;
  if (c.repeat & (PAD_R1 | PAD_R2)) {
    s->moveDir = 0;
    if (s->tab <= tabs - 2) to = s->tab + 1;
  } else if (c.repeat & (PAD_L1 | PAD_L2)) {
    s->moveDir = 0;
    if (s->tab >= 1) to = s->tab - 1;
  }
  if (to != s->tab) {
    s->page = 0;
    changed(to);
    gridPlayFx(p, "menu_shop_tab.anm");
  }
}

void shopDrawTaskBar(screenStruct* s) {
  static const char* const shopTabs[3] = {"tabweapons.tex", "tabarmor.tex", "tabmagic.tex"};
  static const char* const shopGlows[3] = {"tabweaponglow.tex", "tabarmorglow.tex", "tabmagicglow.tex"};
  static const char* const invTabs[6] = {"tabweapon.tex", "tabarmor.tex", "tabmagic.tex",
                                         "tabstats.tex", "tabquests.tex", "tababilities.tex"};
  static const char* const invGlows[6] = {"tabweaponglow.tex", "tabarmorglow.tex", "tabmagicglow.tex",
                                          "tabstatsglow.tex", "tabquestsglow.tex", "tababilitiesglow.tex"};
  static const int shopGlowX[3] = {97, 142, 188};
  static const int invGlowX[6] = {27, 72, 118, 165, 211, 256};
  // Pulses between 100 and 164, so it fits the top byte of the colour.
  const int alpha = static_cast<int>(32.0f * isin(drawFrameNm * 1024) + 132.0f);
  const unsigned int glowColour = static_cast<unsigned int>(alpha) << 24 | 0x808080u;
  const bool inShop = shopRunning != 0;
  const int t = std::clamp(s->tab, 0, inShop ? 2 : 5);
  const char* lump = inShop ? "shop.lmp" : "inventry.lmp";
  auto pic = [&](const char* name) { return static_cast<_texture*>(lumpQueryResource(lump, name)); };
  if (_texture* g = pic(inShop ? shopGlows[t] : invGlows[t]))
    textureDrawColor(g, s->x + (inShop ? shopGlowX[t] : invGlowX[t]), 59, 0, glowColour);
  if (_texture* b = pic(inShop ? shopTabs[t] : invTabs[t])) textureDrawColor(b, s->x, 48, 0, 0x80808080u);
  if (inShop && invHeader) textureDrawColor(invHeader, s->x, 0, 0, 0x80808080u);
}

void shopClipGridCoordinates(int* x0, int* y0, int* x1, int* y1) {
  (void)x0;
  (void)x1;
  *y0 = std::clamp(*y0, 105, 600);
  *y1 = std::clamp(*y1, 105, 600);
}

void gridPointerCell(const screenStruct* s, int* cx, int* cy) {
  const int top = std::max(0, s->cursorY - 2 * kGridCellHeight);
  // Division rounds towards zero, so up to 4 pixels left of the grid still count as column 0,
  // while anything further left becomes -4, which gridCell rejects.
  const int dx = static_cast<int>(s->pointerX - static_cast<float>(s->x) - 17.0f);
  *cx = dx < -4 ? -4 : dx / kGridCellWidth;
  // Points above the first row must not round to row 0, so a negative dy becomes -1.
  const int dy = static_cast<int>(s->pointerY + static_cast<float>(140 - top - arrowHeight() / 2 + s->scroll - 229));
  *cy = dy < 0 ? -1 : dy / kGridCellHeight;
}

// ---- sounds ---------------------------------------------------------------------------------

void gridPlayFx(int p, const char* name) {
  if (!validPlayer(p) || !netPlayerIsLocal(p)) return;
  auto* a = static_cast<AnimationHeader*>(lumpQueryResource("fx.lmp", name));
  if (a) soundPlaySequence(a, playerGameObject(p), 1.0f);
}

// ---- the drop limit -------------------------------------------------------------------------

int gridDropCrowd(int p) {
  Player* body = validPlayer(p) ? playerGetObject(p) : nullptr;
  if (!body) return 0;
  // Filled anew by each call; a full array has no closing null, so the count also stops at 128.
  static GameObject* found[128];
  // The box reaches 240 units each way on the ground but 12000 up and down, so height hardly
  // matters.
  const Point3 at = body->pos;
  objectFindInBox({at.x - 240.0f, at.y - 240.0f, at.z - 12000.0f}, {at.x + 240.0f, at.y + 240.0f, at.z + 12000.0f},
                  found, 128);
  int n = 0;
  while (n < 128 && found[n]) ++n;
  return n;
}

namespace {
// objectIterateGrid takes a plain function, so the count and the farthest item pass through these
// variables, which gridCullLooseItems resets first.
int looseCount = 0;
GameObject* farthest = nullptr;
float farthestDistance = -1.0f;
Point3 cullFrom{};
}  // namespace

void countItems(GameObject* o) {
  auto* prop = dynamic_cast<ItemProp*>(o);
  // Quest items neither count nor can be removed here.
  if (!prop || (prop->item.bits & item::kBitQuest)) return;
  ++looseCount;
  const float dx = prop->pos.x - cullFrom.x, dy = prop->pos.y - cullFrom.y, dz = prop->pos.z - cullFrom.z;
  const float d = dx * dx + dy * dy + dz * dz;
  if (d > farthestDistance) {
    farthestDistance = d;
    farthest = prop;
  }
}

void gridCullLooseItems() {
  Player* from = playerGetObject(0);
  if (!from) from = playerGetObject(1);
  cullFrom = from ? from->pos : Point3{};
  looseCount = 0;
  farthest = nullptr;
  farthestDistance = -1.0f;
  objectIterateGrid(countItems);
  // With this flag 32 items already reach the limit (32 * 4 = 128); otherwise it takes 128.
  if (levelFlags & 0x4000) looseCount *= 4;
  // One item goes per call, and only after the iteration has ended, so the walk does not lose an
  // object under it.
  if (looseCount > 127 && farthest) delete farthest;
  farthest = nullptr;
}

// ---- gold, weight and separators ----------------------------------------------------------------

void commaString(char* t, int capacity) {
  if (!t || capacity <= 0) return;
  // An unterminated text gives n equal to capacity and is left unchanged, as is a text whose
  // separators would not fit.
  const int n = static_cast<int>(strnlen(t, static_cast<size_t>(capacity)));
  if (n >= capacity || n == 0) return;
  // Seven digits make a first group of 1 and two separators, so 1234567 becomes 1,234,567; six
  // digits start with a group of 3. The text must be digits only, since a minus sign would count
  // as one.
  const int first = n % 3 == 0 ? 3 : n % 3;
  const int separators = (n - first) / 3;
  if (n + separators + 1 > capacity) return;
  const char sep = language == 0 ? ',' : '.';
  char out[64];
  if (n + separators + 1 > static_cast<int>(sizeof out)) return;
  int o = 0;
  for (int i = 0; i < n; ++i) {
    if (i >= first && (i - first) % 3 == 0) out[o++] = sep;
    out[o++] = t[i];
  }
  out[o] = 0;
  std::memcpy(t, out, static_cast<size_t>(o + 1));
}

void weightText(float weight, float maxWeight, char* out, int capacity) {
  std::snprintf(out, static_cast<size_t>(capacity), "%.1f/%d", static_cast<double>(weight), static_cast<int>(maxWeight));
  // The first dot is the decimal one, as the whole-number limit prints none: 12.34 of 150.9 reads
  // "12.3/150", or "12,3/150" in other languages.
  if (language != 0)
    if (char* dot = std::strchr(out, '.')) *dot = ',';
}

// Seven pictures in steps of 14 percent: half a load gives 50 / 14 = 3, and 84 percent or more
// gives 6. A limit that is not above zero gives 6 as well, without dividing.
int weightPicture(float weight, float maxWeight) {
  if (!(maxWeight > 0.0f)) return 6;
  return std::clamp(static_cast<int>(weight / maxWeight * 100.0f) / 14, 0, 6);
}

namespace {
void printRightAligned(int right, int y, const char* s) {
  unsigned short u[64];
  usprintf(u, 64, "%s", s);
  fontPrintu(right - fontStringSizeu(curFont, u, 1000000), y, u, 1000000);
}
}  // namespace

void displayGold(playerStruct* p, screenStruct* s) {
  if (p->gold > 99999999) p->gold = 99999999;
  if (_texture* t = moneyTex[std::clamp(p->gold / 100, 0, 6)])
    textureDrawColor(t, s->x + 278, s->y + 38 - t->height + ((t->flags & 0x800) ? 1 : 0), 1, 0x80808080u);
  char digits[24];
  std::snprintf(digits, sizeof digits, "%d", std::max(p->gold, 0));
  commaString(digits, sizeof digits);
  if (!smallFont) return;
  fontStart(smallFont, 1, 0x80323C3Cu, -1);
  printRightAligned(s->x + 275, s->y + 16, digits);
  fontEnd();
}

void displayWeight(playerStruct* p, screenStruct* s) {
  if (_texture* t = scaleTex[weightPicture(p->weight, p->maxWeight)]) textureDrawColor(t, s->x + 8, s->y + 4, 1, 0x80808080u);
  char line[32];
  weightText(p->weight, p->maxWeight, line, sizeof line);
  if (!smallFont) return;
  fontStart(smallFont, 1, 0x80323C3Cu, -1);
  printRightAligned(s->x + 127, s->y + 17, line);
  fontEnd();
}

// ---- the help bar -----------------------------------------------------------------------------

namespace {
// The hint's key and icons for a screen; null key: no hint.
const char* hintFor(int p, screenStruct* s, int mode, description* it, int icons[6], int* count) {
  const playerStruct& pl = ::player[p];
  // The icons array has room for six, which the longest list below fills exactly. Each return
  // first runs set, then the comma operator gives the key.
  auto set = [&](std::initializer_list<int> list) {
    *count = 0;
    for (int i : list) icons[(*count)++] = i;
  };
  if (s->tab == 3 || s->tab == 4) return set({gameMenuBackIcon}), "Back";
  if (s->tab == 5 && !pl.abilitiesAssigned) return set({gameMenuAcceptIcon, gameMenuBackIcon}), "ChooseBack";
  if (s->tab == 5 && s->page == 0)
    return set({gameMenuInfoIcon, gameMenuAcceptIcon, gameMenuBackIcon}), "SpellBookChooseDone";
  if (s->tab == 5) return set({127, 128, 129, 130, gameMenuAcceptIcon, gameMenuBackIcon}), "SelectChooseDone";
  if (mode == -2) return set({gameMenuAcceptIcon, gameMenuBackIcon}), "ChooseDone";
  if (mode == 0) return set({gameMenuInfoIcon, gameMenuBackIcon}), "BuyBack";
  if (mode == 1) return set({gameMenuInfoIcon, gameMenuBackIcon}), "SellBack";
  if (mode == 3) return it ? (set({gameMenuEquipIcon, gameMenuBackIcon}), "CombineWith") : nullptr;
  if (!it) return set({gameMenuBackIcon}), "Back";
  // itemEquipped is asked about the list entry, not the grid's copy, so listIndex leads back to it
  // first.
  item::description* entry = nullptr;
  if (s->tab >= 0 && s->tab <= 2 && it->listIndex >= 0 && it->listIndex < 64)
    entry = &::player[p].inventory[s->tab].entries[it->listIndex];
  const bool worn = entry && itemEquipped(p, entry);
  const item::itemTableEntry* row = it->entry();
  if (!worn && row && (row->bits & item::kBitConsumable)) return set({gameMenuDropIcon, gameMenuBackIcon}), "DropBack";
  if (!worn) return set({gameMenuEquipIcon, gameMenuDropIcon, gameMenuBackIcon}), "EquipDropBack";
  return set({gameMenuEquipIcon, gameMenuDropIcon, gameMenuBackIcon}), "UnequipDropBack";
}

void formatIcons(unsigned short* out, int capacity, const char* key, const int* icons, int count) {
  UsArg a[6];
  for (int i = 0; i < count && i < 6; ++i) a[i] = UsArg(icons[i]);
  usprintf(out, capacity, text(key), a[0], a[1], a[2], a[3], a[4], a[5]);
}

void printBar(unsigned short* line, int o, bool wrapped, int lift) {
  if (wrapped) {
    fontPrintWrapCenteredu(320 + o, 412 - lift, line, 320, 0, 512, 31);
    return;
  }
  for (unsigned short* c = line; *c; ++c)
    if (*c == 10) *c = ' ';
  fontPrintWrapCenteredu(320 + o, 412, line, 640, 0, 512, 21);
}
}  // namespace

// Without a held gem other modes, 3 among them, are read as 2, so the combining hint needs a held
// gem.
const char* helpfulMessageKey(int p, screenStruct* s, int mode, description* it) {
  int icons[6], n = 0;
  if (!s->holdingGem && mode != 0 && mode != 1 && mode != -2) mode = 2;
  return validPlayer(p) ? hintFor(p, s, mode, it, icons, &n) : nullptr;
}

void doHelpfulMessage(int slot, int p, screenStruct* s, int mode, int enterPrompt, description* it) {
  if (!s->holdingGem && mode != 0 && mode != 1 && mode != -2) mode = 2;
  // One local player gets the bar centred on x 320; with more it moves 160 left or right to the
  // middle of its half.
  const int o = localNmPlayersAlive < 2 ? 0 : (half(slot) == 0 ? -160 : 160);
  unsigned short line[256];
  if (enterPrompt && mediumFont) {
    const char* key = localNmPlayersAlive >= 3 ? "OtherEnter" : (half(slot) == 0 ? "Player1Enter" : "Player2Enter");
    usprintf(line, 256, text(key), UsArg(padAcceptButtonFontChar));
    const int w = fontStringSizeu(mediumFont, line, 1000000);
    textureSmoothBorder(o - w / 2 + 306, 410, w + 50, 31, 6, 0x40808080u, 0, 0, 0);
    fontStart(mediumFont, 7, 0x80464646u, -1);
    printBar(line, o, false, 0);
    fontEnd();
  }
  if (!validPlayer(p) || !playerGetObject(p)) return;
  Player* body = playerGetObject(p);
  if (shopPromptOK[half(slot)] && p < nmPlayers && !(body->flags & 0x8) && mediumFont) {
    int icons[6], n = 0;
    if (const char* key = hintFor(p, s, mode, it, icons, &n)) {
      formatIcons(line, 256, key, icons, n);
      const bool wrapped = localNmPlayersAlive >= 2 && language != 0 && mode == 2 && s->tab != 3 && s->tab != 4;
      int lift = 0;
      // Measures the wrapped text first: a returned 62 gives a lift of 32, by which the border
      // grows upwards and the text starts higher.
      if (wrapped) lift = std::max(0, fontPrintWrapCenteredu(320 + o, 412, line, 320, 10000, 10000, 31) - 30);
      int w = fontStringSizeu(mediumFont, line, 1000000);
      // Keeps the border inside a half screen: 256 plus 50 makes 306 of 320 pixels.
      if (localNmPlayersAlive >= 2 && w > 256) w = 256;
      textureSmoothBorder(o - (w + 50) / 2 + 306, 410 - lift, w + 50, 31 + lift, 6, 0x40808080u, 0, 0, 0);
      fontStart(mediumFont, 7, 0x80464646u, -1);
      printBar(line, o, wrapped, lift);
      fontEnd();
    }
  }
  shopPromptOK[half(slot)] = 1;
}

// ---- the grid run -----------------------------------------------------------------------------

namespace {

bool pointerLive(int slot) {
  const int h = half(slot);
  return !shopDisableMouse[h] && !shopMouseDecay[h] && !hideAbilityAdjustMouse[h];
}

// Ammunition counts as a stack only above 20, so a held button repeats buying, selling or dropping
// for 40 pieces but not for 20.
bool isStack(const description* d) {
  const item::itemTableEntry* r = d->entry();
  if (!r) return false;
  return r->slot == item::kSlotAmmunition ? d->quantity > 20 : d->quantity > 1;
}

void helpMessage(int p, const char* title, const char* body, int slot) {
  multiHudAddHelpMessage(p, text(title), text(body), half(slot));
}

// Tests price, then room in the list, then weight; the first that fails ends the purchase. Neither
// gold nor list changes in this function itself; the request goes out through msgShopBuy.
void buy(int p, int slot, description* cell, description* entry) {
  playerStruct& pl = ::player[p];
  float carried = item::getWeight(entry);
  const item::itemTableEntry* r = entry->entry();
  if (r && r->slot == item::kSlotAmmunition && playerGetFeatRank(p, 0x10000) >= 1) carried *= 0.5f;
  const int price = item::getValue(entry);
  if (pl.gold < price) {
    gridPlayFx(p, "menu_shop_nobuy.anm");
    helpMessage(p, "CantBuyTitle", "CantBuy", slot);
    return;
  }
  if (r && pl.inventory[r->kind].count >= 64) {
    gridPlayFx(p, "menu_shop_nobuy.anm");
    return;
  }
  if (pl.weight + carried <= pl.maxWeight) {
    gridPlayFx(p, "menu_shop_buy.anm");
    msgShopBuy(static_cast<char>(p), cell);
    playerRecomputeWeight(p);
  } else {
    gridPlayFx(p, "menu_shop_nobuy.anm");
    helpMessage(p, "CantHoldTitle", "CantHold", slot);
    playerPlaySound(p, 0);
  }
}

// Answers true when the run should stop for this frame.
bool sell(int p, int slot, screenStruct* s, description* cell, description* entry, int cx, int cy, bool press) {
  const int h = half(slot);
  // A press lasts one frame but a question may last many, so the request is kept in sellMode; it
  // starts only with the cursor at rest.
  if (press && s->moveTime == 0.0f) sellMode[slot] = 1;
  if (!sellMode[slot]) return false;
  if (cell->bits & item::kBitNoSale) {
    sellMode[slot] = 0;
    gridPlayFx(p, "menu_shop_nobuy.anm");
    helpMessage(p, "CantSellTitle", "CantSell", slot);
    return true;
  }
  if (itemEquipped(p, entry)) {
    // Set again each frame the question is open: the pointer stays put, so the same cell is still
    // under it when the answer comes.
    shopMouseDecay[h] = 100;
    const int answer = hudRunYesNo(text("AreYouSure"), -150, p, h == 1 ? 160 : -160, 0);
    if (answer == 1) {
      shopMouseDecay[h] = 0;
      sellMode[slot] = 0;
    }
    // 1 gives the sale up, 2 carries on below, and any other answer leaves sellMode set so the
    // next frame asks again.
    if (answer != 2) return false;
  }
  shopMouseDecay[h] = 0;
  gridPlayFx(p, "menu_shop_buy.anm");
  Player* body = playerGetObject(p);
  // While dropPending is set, neither sell nor drop sends another request for this player.
  if (body && !body->dropPending) {
    body->dropPending = 1;
    msgShopSell(p, cell->listIndex, static_cast<char>(s->tab), cx, cy, slot, 1);
  }
  playerRecomputeWeight(p);
  playerRecomputeAbilityModifiers();
  sellMode[slot] = 0;
  return false;
}

void drop(int p, int slot, description* cell, int cx, int cy, int tab) {
  if (cell->bits & item::kBitNoSale) {
    gridPlayFx(p, "menu_shop_nobuy.anm");
    helpMessage(p, "CantDropQuestTitle", "CantDropQuestBody", slot);
    return;
  }
  if (gridDropCrowd(p) > kGridDropCrowd) {
    gridPlayFx(p, "menu_shop_nobuy.anm");
    helpMessage(p, "CantDropTitle", "CantDrop", slot);
    return;
  }
  Player* body = playerGetObject(p);
  if (body && !body->dropPending) {
    body->dropPending = 1;
    msgInventoryGridDropItem(p, cell->listIndex, tab, cx, cy, slot, 0);
  }
}

}  // namespace

// Mode 0 buys, 1 sells, 2 equips or drops, and 3 combines a held gem with the cell under the
// pointer. The order is back button, tabs, pointer movement, then the cell, so the action uses
// this frame's pointer.
void shopInventoryGridRun(int p, int mode, int slot, screenStruct* s) {
  if (!validPlayer(p) || slot < 0 || slot >= kGridSlots) return;
  const pad& c = gridPad(p);
  const int h = half(slot);
  // Back is ignored while a message or sale question is open, so a press meant for those does not
  // also leave the screen.
  if (pointerLive(slot) && (c.pressed & padBackButton) && !multiHelpMessageOn[p] && !helpMessageOn && !sellMode[slot]) {
    gridPlayFx(p, "menu_shop_back.anm");
    if (mode == 0 || mode == 1) {
      screenStruct& r = shop[slot];
      r.state = 3;
      r.moveDir = r.cursorY = r.scroll = r.column = 0;
      r.infoRaiseTime = r.moveTime = 0.0f;
      // Returns the cursor to the shop menu row it came from; choice 2 puts it at 78 pixels.
      r.row = r.menuChoice;
      r.cursorY = r.menuChoice * 39;
    }
    statsScreen[h].cursorY = 0;
    statsScreen[h].row = 0;
  }
  if (s->tab <= 3 || statsScreen[h].moveDir == 0) updateTaskBar(p, s);
  if (pointerLive(slot)) shopRunMouseLogic(p, slot, s, s->tab == 5 ? 500 : 2239);
  int cx = 0, cy = 0;
  gridPointerCell(s, &cx, &cy);
  if (s->tab > 2) return;
  description* cell = gridCell(modeGrid(mode), slot, s->tab, cx, cy);
  if (!cell || !cell->kind) cell = nullptr;
  item::list* l = modeList(p, mode, s->tab);
  // The cell's listIndex is checked before use; if it leads to no entry the cell is dropped too,
  // so below this a cell always has its entry.
  description* entry = cell && l && cell->listIndex >= 0 && cell->listIndex < 64 ? &l->entries[cell->listIndex] : nullptr;
  if (cell && !entry) cell = nullptr;
  if (cell) {
    const bool stack = isStack(cell);
    if (mode == 0 || mode == 1) {
      const bool press = (c.pressed & infoButton) || (stack && (c.repeat & infoButton));
      if (mode == 0) {
        if (!multiHelpMessageOn[p] && !helpMessageOn && press) buy(p, slot, cell, entry);
      } else if (sell(p, slot, s, cell, entry, cx, cy, press)) {
        return;
      }
    } else if (!multiHelpMessageOn[p] && !helpMessageOn) {
      doHelpfulMessage(slot, p, &inventory[slot], mode, 0, cell);
      if (s->moveTime == 0.0f) {
        s->pointedCell = cell;
        s->lastWord = 0;
        if (mode == 2) {
          if (c.pressed & equipButton) {
            // A combinable item is picked up instead of worn. heldCell points into the grid, so
            // refilling the cells changes what is held.
            if (cell->bits & item::kBitCombinable) {
              s->heldCell = cell;
              s->holdingGem = 1;
              s->heldColumn = cx;
              s->heldRow = cy;
            } else if (itemEquipped(p, entry)) {
              msgUnequipItem(p, entry);
            } else {
              msgEquipItem(p, entry, 0);
            }
          } else if ((c.pressed & dropButton) || (stack && (c.repeat & dropButton))) {
            drop(p, slot, cell, cx, cy, s->tab);
          }
        } else if (c.pressed & equipButton) {
          combineOnGrid(p, slot, s, cell, entry);
        }
      }
    }
  }
  if ((mode == 2 || mode == 3) && !cell) doHelpfulMessage(slot, p, &inventory[slot], mode, 0, nullptr);
}

// The run comes first so the draw shows this frame's pointer, scroll and tab. The run is not
// limited to local players; the draw is.
void displayItems(int slot, int p, screenStruct* s, int mode) {
  shopInventoryGridRun(p, mode, slot, s);
  if (validPlayer(p) && netPlayerIsLocal(p)) shopInventoryGridDraw(p, mode, slot, s);
}

// ---- the grid draw ----------------------------------------------------------------------------

void shopInventoryGridDraw(int p, int mode, int slot, screenStruct* s) {
  if (!validPlayer(p) || slot < 0 || slot >= kGridSlots) return;
  const int h = half(slot);
  buySellVertSpacing = kGridCellHeight;
  for (int32_t& n : itemInfoHeight) n = 0;
  const int top = std::max(0, s->cursorY - 2 * kGridCellHeight);
  // Unspent ability points on tab 5 take the pointer away until they are spent or the tab changes.
  hideAbilityAdjustMouse[h] = ::player[p].abilityPoints && s->tab == 5 ? 1 : 0;
  if (multiHelpMessageOn[p]) shopDisableMouse[h] = 1;
  if (pointerLive(slot)) {
    _texture* arrow = invTexture(s->holdingGem ? "mousecursor2.tex" : "mousecursor.tex");
    if (arrow) {
      textureDrawFloat(arrow, s->pointerX, s->pointerY, 7, 0x80808080u, 1.0f, 1.0f);
      textureDrawFloat(arrow, s->pointerX, s->pointerY + 3.0f, 7, 0x34000000u, 1.0f, 1.0f);
    }
    if (s->holdingGem && s->heldCell)
      if (_texture* gem = item::getPic(::player[p].characterType, s->heldCell)) {
        textureDrawFloat(gem, s->pointerX + 22.0f, s->pointerY + 22.0f, 7, 0x80808080u, 1.0f, 1.0f);
        textureDrawFloat(gem, s->pointerX + 22.0f, s->pointerY + 25.0f, 7, 0x34000000u, 1.0f, 1.0f);
      }
  }
  // A lock set for a help message lasts for this draw only; page 1 sets it afresh for the next
  // run.
  shopDisableMouse[h] = 0;
  if (shopMouseDecay[h] > 0) --shopMouseDecay[h];
  if (s->page == 1) shopDisableMouse[h] = 1;
  if (s->tab == 3) {
    runStats(slot, 0);
  } else if (s->tab == 4) {
    runStats(slot, 1);
  } else if (s->tab == 5) {
    runStats(slot, ::player[p].abilitiesAssigned ? 3 : 2);
  } else {
    int cx = 0, cy = 0;
    gridPointerCell(s, &cx, &cy);
    // 65 rows go from nearly clear to an alpha of 128 (65 * 1.96923), a fade at the bottom of the
    // grid.
    float alpha = 1.96923f;
    for (int y = 413; y <= 477; ++y, alpha += 1.96923f) {
      const unsigned int a = static_cast<unsigned int>(std::min(alpha, 128.0f));
      rectangleDraw(s->x + 15, y, s->x + 305, y + 1, 4, a << 24);
    }
    if (_texture* bar = invTexture("inventoryunderbar.tex")) textureDrawColor(bar, slot * 320, 98, 5, 0x80808080u);
    GridSlot* grid = modeGrid(mode);
    const int arrow = arrowHeight();
    for (int r = 0; r < kGridRows; ++r)
      for (int col = 0; col < kGridColumns; ++col) {
        const int sy = kGridCellHeight * r + 140 - top - arrow / 2 - s->scroll;
        // Skips rows outside the visible band, so the pointer cannot open an info box for them
        // either.
        if (sy <= -50 || sy >= 475) continue;
        description* cell = gridCell(grid, slot, s->tab, col, r);
        if (!cell) continue;
        if (col == cx && r == cy)
          shopDrawInfoBox(p, s, cell, mode, 70, 128, static_cast<int>(s->pointerX), static_cast<int>(s->pointerY + 32.0f));
        shopDrawItemBitmap(slot, s, static_cast<float>(sy), cell, col, r, mode == 0 ? 1 : 0);
      }
  }
  shopDrawTaskBar(s);
}

void gridDropCell(int p, int slot, description* cell, int column, int row, int tab) {
  if (!validPlayer(p) || !cell || !cell->kind) return;
  drop(p, slot, cell, column, row, tab);
}
