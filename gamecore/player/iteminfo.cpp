// The item grid's cells and the information box.
#include "gamecore/player/iteminfo.h"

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
#include "gamecore/kernel/text.h"
#include "gamecore/player/inventory.h"
#include "gamecore/player/itemgrid.h"
#include "gamecore/player/itempic.h"
#include "gamecore/player/player.h"

using item::description;

namespace {

// Indexed by attribute id, 0 to 40, so the order is fixed by the item data. The null entries at 35
// to 37 keep the later ids in place, and itemInfoLines makes no line for them.
const char* const kAttributeKeys[41] = {
    "FireResistanceFull", "ColdResistanceFull", "PoisonResistanceFull", "DiseaseResistanceFull",
    "MagicResistanceFull", "HealthBonus", "ManaBonus", "StrengthBonus", "IntelligenceBonus", "DexterityBonus",
    "StaminaBonus", "HealthRegen", "ManaRegen", "ArmorBonusNew", "ReqLevel", "ReqStrength", "ReqIntelligence",
    "ReqDexterity", "ReqStamina", "ReqClass", "AttackSpeed", "FireTag", "ColdTag", "PoisonTag", "LightningTag",
    "BugZapperTag", "BugExploderTag", "UndeadBonusTag", "UndeadDestroyTag", "CriticalHitTag", "StunResistanceTag",
    "FireBurstTag", "FrostBurstTag", "PoisonBurstTag", "LightningBurstTag", nullptr, nullptr, nullptr,
    "DiseaseDamageTag", "ReqBlunt", "ReqSlashing"};
// Indexed by playerClass. The class attribute holds that number plus one, so a value of 1 picks
// "WarriorOnly".
const char* const kClassKeys[5] = {"WarriorOnly", "ClericOnly", "SKnightOnly", "RangerOnly", "WizardOnly"};
const char* const kSpeedKeys[7] = {"Speed1", "Speed2", "Speed3", "Speed4", "Speed5", "Speed6", "Speed7"};
const char* const kCloudKeys[4] = {"SmallPoisonCloud", "MediumPoisonCloud", "LargePoisonCloud", "HugePoisonCloud"};
// The names serve twice: as substrings looked for in an item's name, where the first match in this
// order wins, and as the stems of text keys such as "bullruneweapdesc". Changing one changes both
// lookups.
const char* const kGemFamilies[17] = {"fireeye",   "bonechip",   "venomsac",   "poisongland", "mummytongue",
                                      "stormshard", "soulgem",   "vampirefang", "bullrune",   "starglyph",
                                      "ghoulflesh", "bloodstone", "regenstone", "manastone",  "carapace",
                                      "mistyglobe", "whetstone"};
// Callers pick these by number: 0 armour, 2 or 8 damage, 6 weight, 7 the coin of the price.
// Reordering means changing those calls too.
const char* const kTinyIcons[9] = {"tinyab.tex",     "tinycritical.tex", "tinydamage.tex",
                                   "tinyeletric.tex", "tinyflaming.tex", "tinyice.tex",
                                   "tinyweight.tex",  "tinygp.tex",      "tinyblunt.tex"};

_texture* invTexture(const char* name) { return static_cast<_texture*>(lumpQueryResource("inventry.lmp", name)); }
_texture* tinyIcon(int n) { return n >= 0 && n < 9 ? invTexture(kTinyIcons[n]) : nullptr; }
// Copies the low byte of g into the three colour bytes under a top byte of 0x80, so 128 gives
// 0x80808080.
unsigned int level(int g) { return 0x80000000u | static_cast<unsigned int>(g & 0xFF) * 0x010101u; }
bool ammunition(const item::itemTableEntry* r) { return r && r->slot == item::kSlotAmmunition; }

// Adds one text row to the box's running height. The border is sized from this sum, so the count
// must start from zero for each box or the border grows.
int line(int p) {
  if (p >= 0 && p < 4) ++itemInfoHeight[p];
  return p;
}

// The box's icons wait until its text is done: no picture may go between a
// font's start and end.
struct PendingIcon {
  int n, x, y, level;
};
PendingIcon pendingIcons[4];
int pendingIconCount = 0;
// Queues an icon for drawPendingIcons; a fifth one is dropped. displayItemStats queues at most
// two.
void drawIcon(int n, int x, int y, int iconLevel) {
  if (pendingIconCount < 4) pendingIcons[pendingIconCount++] = {n, x, y, iconLevel};
}
void drawPendingIcons() {
  for (int i = 0; i < pendingIconCount; ++i)
    if (_texture* t = tinyIcon(pendingIcons[i].n))
      textureDrawColor(t, pendingIcons[i].x, pendingIcons[i].y, 6, level(pendingIcons[i].level));
  pendingIconCount = 0;
}

void printCentred(int x, int y, unsigned short* t) { fontPrintCenteredu(x, y, t, 1000000); }

void weightString(int p, description* d, unsigned short* out, int capacity) {
  float w = item::getWeight(d);
  const item::itemTableEntry* r = d->entry();
  // Only the displayed figure is halved here for ammunition: with the feat, a weight of 3.0 is
  // shown as 1.5, and the item itself is not changed.
  if (ammunition(r) && playerGetFeatRank(p, 0x10000) >= 1) w *= 0.5f;
  char s[32];
  std::snprintf(s, sizeof s, "%.1f", static_cast<double>(w));
  if (language != 0)
    if (char* dot = std::strchr(s, '.')) *dot = ',';
  usprintf(out, capacity, "%s", s);
}

}  // namespace

// The width and left offset of the text column, chosen per language. Half the width added to the
// offset stays within three units of zero (-109 + 111 = 2, -129 + 126 = -3), so centred lines stay
// under the item's name.
void itemInfoColumn(int lang, int* width, int* offset) {
  if (lang == 3) {
    *width = 253;
    *offset = -129;
  } else if (lang == 4) {
    *width = 299;
    *offset = -150;
  } else {
    *width = 223;
    *offset = -109;
  }
}

int itemInfoGemFamily(const char* kindName) {
  for (int i = 0; kindName && i < 17; ++i)
    if (std::strstr(kindName, kGemFamilies[i])) return i;
  return -1;
}

// Counts the attribute slots in use, a negative id marking a free one. The result -1 means that no
// socket pictures are drawn at all, unlike 0, which draws four empty ones.
int itemInfoSockets(description* d) {
  const item::itemTableEntry* r = d ? d->entry() : nullptr;
  if (!r || r->kind == 2 || ammunition(r) || std::strstr(r->name, "potion")) return -1;
  int used = 0;
  for (const description::Attribute& a : d->attributes) used += a.id >= 0;
  return used;
}

// The entry's value covers the whole stack, so a sale price is first brought down to one piece: a
// value of 100 for 4 pieces gives 25 before the factor. Ammunition and spears keep the stack's
// value. The quantity test avoids a division by zero, and the final cast drops any fraction.
int itemInfoPrice(description* d, int sale) {
  int value = item::getValue(d);
  if (!sale) return value;
  const item::itemTableEntry* r = d->entry();
  float v = static_cast<float>(value);
  if (!(ammunition(r) || (r && std::strstr(r->name, "spear"))) && d->quantity > 0) v /= static_cast<float>(d->quantity);
  return static_cast<int>(v * kSalePriceFactor);
}

// Fills out with at most max lines and returns their number, 0 for a missing item or a player
// outside 0 to 3. Lines come in order of attribute id, not in the order the item stores them.
int itemInfoLines(int p, description* d, unsigned int textColour, ItemInfoLine* out, int max) {
  const item::itemTableEntry* r = d ? d->entry() : nullptr;
  if (!r || p < 0 || p > 3) return 0;
  const playerStruct& pl = player[p];
  int n = 0;
  for (int id = 0; id <= 40 && n < max; ++id) {
    const description::Attribute* a = item::findAttribute(d, id);
    if (!a || a->value[0] == 0 || !kAttributeKeys[id]) continue;
    // For kind 1, displayItemStats already prints an armour figure beside the icon, so a line here
    // would show the bonus twice.
    if (id == 13 && r->kind == 1) continue;
    ItemInfoLine l{kAttributeKeys[id], nullptr, {a->value[0], a->value[1], a->value[2]}, 1, textColour};
    const int v = a->value[0];
    bool warn = false;
    switch (id) {
      case 12: warn = pl.playerClass == 0; break;
      case 14: warn = pl.earnedLevel < v; break;
      case 15:
      case 16:
      case 17:
      // Ids 15 to 18 map onto ability[0] to ability[3], so the four requirement ids must stay
      // consecutive and in the order of that array.
      case 18: warn = pl.ability[id - 15] < v; break;
      case 19:
        // The value is the class number plus one: 3 is met by playerClass 2 and names
        // kClassKeys[2]. Outside 1 to 5 there is no class text.
        warn = pl.playerClass != v - 1;
        l.inner = v >= 1 && v <= 5 ? kClassKeys[v - 1] : nullptr;
        l.valueCount = 0;
        break;
      case 20:
        // Speeds run from -2 to 4 and are moved up by two to index the table, so 1 gives "Speed4".
        l.inner = v >= -2 && v <= 4 ? kSpeedKeys[v + 2] : nullptr;
        l.valueCount = 0;
        break;
      case 21:
      case 22:
      case 23:
      case 24:
      case 25:
      case 38: l.valueCount = 2; break;
      case 31:
      case 32:
      case 34: l.valueCount = 3; break;
      case 33:
        // The second value selects the cloud's size and replaces the whole key; a size outside 0
        // to 3 falls back to the small cloud.
        l.key = a->value[1] >= 0 && a->value[1] <= 3 ? kCloudKeys[a->value[1]] : kCloudKeys[0];
        break;
      default: break;
    }
    if (warn) l.colour = kInfoWarningColour;
    out[n++] = l;
  }
  return n;
}

// Turns a line into text in one of three ways: a class requirement puts the class text into its
// key's format, a speed joins two texts, and the rest format their numbers.
void itemInfoLineText(const ItemInfoLine& l, unsigned short* out, int capacity) {
  if (l.inner && std::strcmp(l.key, "ReqClass") == 0) {
    usprintf(out, capacity, textGetString(l.key), UsArg(textGetString(l.inner)));
    return;
  }
  if (l.inner) {  // the speed: its key, then the speed's text
    // In usprintf, %u takes a game text, not an unsigned number.
    usprintf(out, capacity, "%u %u", UsArg(textGetString(l.key)), UsArg(textGetString(l.inner)));
    return;
  }
  // All three values are passed whatever valueCount says; the key's text decides how many of them
  // it prints.
  usprintf(out, capacity, textGetString(l.key), UsArg(static_cast<int>(l.values[0])),
           UsArg(static_cast<int>(l.values[1])), UsArg(static_cast<int>(l.values[2])));
}

// ---- one cell ---------------------------------------------------------------------------------

void shopDrawItemBitmap(int slot, screenStruct* s, float sy, description* cell, int column, int row, int shop) {
  const int p = s->player;
  if (p < 0 || p > 3 || !cell) return;
  const int look = player[p].characterType;
  _texture* pic = nullptr;
  // These sizes stand for a single empty cell until a picture's size replaces them.
  int pw = 0, ph = 0, bw = 32, bh = 34;
  if (cell->kind) {
    pic = item::getPic(look, cell);
    item::getPicSize(look, cell, &pw, &ph);
    // Rounds the picture up to whole cells, and must agree with gridCoverColumns and
    // gridCoverRows. A picture 40 wide and 73 high gets 64 by 102; a height of 38 still fits one
    // row because of the 5 taken off.
    bw = (pw / 32 + 1) * 32;
    bh = ((ph - 5) / 34 + 1) * 34;
  }
  // One background picture spans three columns and two rows, so it is drawn from the first cell of
  // each such block. This comes before the empty-cell return, so bare cells get their background
  // too.
  if (column % 3 == 0 && row % 2 == 0) {
    // The variant is computed from the position and player, so a block keeps the same picture from
    // frame to frame. Column 0, row 0, player 0 gives 15470 % 3 + 1 = 3.
    const uint32_t seed = static_cast<uint32_t>(column * 12012 + row * 248923 + p * 3483943);
    const int d = static_cast<int>(((seed * 1664525u + 1013904223u) >> 16) % 3) + 1;
    char name[24];
    std::snprintf(name, sizeof name, "inventrybox%d.tex", d);
    const int tx = s->x + 32 * column + 15, ty = static_cast<int>(sy - 24.0f);
    if (_texture* t = invTexture(name)) textureDrawSuperColor(t, tx, ty, 0, 0x80808080u, 0, 105, 640, 512, 0, 0);
    if (column == 6)
      if (_texture* t = invTexture("inventryboxend.tex")) textureDrawSuperColor(t, tx + 96, ty, 0, 0x80808080u, 0, 105, 640, 512, 0, 0);
  }
  if (!cell->kind) return;
  (void)slot;
  GridSlot* grid = shop ? shopGrid : invGrid;
  const int tab = s->tab;
  // An item draws from its top-left cell only.
  if (row > 0)
    if (description* above = gridCell(grid, slot, tab, column, row - 1); above && above->compareToItem(cell)) return;
  // Covered cells hold copies of the same entry, so an equal neighbour above or to the left shows
  // that this cell is not the corner.
  if (column > 0)
    if (description* left = gridCell(grid, slot, tab, column - 1, row); left && left->compareToItem(cell)) return;
  int left = s->x + 32 * column + 17, right = s->x + bw + 32 * column + 15;
  int top = static_cast<int>(sy - 30.0f) + 9, bottom = top + bh - 2;
  // Clipping comes before the pointer test, so a part of an item scrolled out of the grid cannot
  // light up.
  shopClipGridCoordinates(&left, &top, &right, &bottom);
  const bool lit = static_cast<float>(left) <= s->pointerX && s->pointerX <= static_cast<float>(right + 2) &&
                   static_cast<float>(top - 4) <= s->pointerY && s->pointerY <= static_cast<float>(bottom - 2);
  const int brightness = lit ? static_cast<int>(32.0f * isin(drawFrameNm * 1024) + 140.0f) : 128;
  const int px = s->x + bw / 2 - pw / 2 + 32 * column + 15, py = (bh - ph) / 2 + 6 + static_cast<int>(sy - 30.0f);
  description* entry = nullptr;
  // The cell is a copy, while the equipped test needs the player's own list entry, reached through
  // the list index. Shop cells leave entry null and so do not get the equipped tint.
  if (!shop && tab >= 0 && tab <= 2 && cell->listIndex >= 0 && cell->listIndex < 64)
    entry = &player[p].inventory[tab].entries[cell->listIndex];
  unsigned int tint = 0x20445558u;
  if (entry && itemEquipped(p, entry))
    tint = 0x20008000u;
  else if (inventoryCheckWieldingStatus(p, cell) != 0)
    tint = 0x20000080u;
  rectangleDraw(left, top, right, bottom, 1, tint);
  if (pic) {
    textureDrawSuperColor(pic, px, py, 5, level(brightness), 0, 102, 640, 600, 0, 0);
    if (lit) shopDrawItemBitmapGlow(pic, px, py);
  }
}

void shopDrawItemBitmapGlow(_texture* picture, int x, int y) {
  if (!picture) return;
  // Draws a hundred faint copies around the picture, fading with distance: the strength is 13 at
  // the centre, 2 at distance 5 and 0 at the far corner, where the distance truncates to 7.
  for (int dy = -5; dy <= 4; ++dy)
    for (int dx = -5; dx <= 4; ++dx) {
      const int d = static_cast<int>(std::sqrt(static_cast<float>(dx * dx + dy * dy)));
      const int g = std::clamp(static_cast<int>(std::exp(-0.064f * static_cast<float>(d * d)) * 13.723f), 0, 255);
      textureDrawColorSpecialHalo(picture, x + dx, y + dy, 5, 0x80000000u | static_cast<unsigned int>(g) << 8, 0, 0, 0,
                                  640, 512);
    }
}

// ---- the box ----------------------------------------------------------------------------------

void shopDrawInfoBox(int p, screenStruct* s, description* d, int saleMode, int textLevel, int iconLevel, int pointerX,
                     int pointerY) {
  (void)pointerX;
  // The box opens low on the screen while the pointer is in the upper part and high otherwise,
  // which keeps it away from the pointed item.
  const int x0 = pointerY < 262 ? s->x + 164 : s->x + 163;
  const int y0 = pointerY < 262 ? 229 : 78;
  // Eases the raise over about 11 calls. It runs before the item check, so the movement goes on
  // while nothing is pointed at.
  s->infoRaiseTime = std::clamp(s->infoRaiseTime + (s->infoRaise ? 0.0909091f : -0.0909091f), 0.0f, 1.0f);
  const float t = s->infoRaiseTime;
  // A smooth curve from 0 to 96 units. The added 0.01 keeps the cast from ending one short: at t =
  // 1 it gives 96.96, cut to 96.
  const int slide = static_cast<int>((3.0f * t * t - 2.0f * t * t * t + 0.01f) * 96.0f);
  const item::itemTableEntry* r = d ? d->entry() : nullptr;
  if (!r || p < 0 || p > 3 || !smallFont) return;
  unsigned int nameColour = level(textLevel);
  if (d->suffix == 255 && (d->bits & item::kBitNamed)) nameColour = kInfoUniqueColour;
  // Tested last, so an item with a suffix takes the magic colour even when its named bit is set.
  if (d->suffix != 255) nameColour = kInfoMagicColour;
  fontStart(smallFont, 6, nameColour, -1);
  const int height = fontPrintWrapCenteredu(x0, y0 - slide, item::getName(d, 1), 216, 0, 512, 20);
  fontEnd();
  const int n = height / 20 + 1;
  itemInfoHeight[p] += n;
  // The name moves everything below it down by 22 for each of its n rows; yv is one row higher and
  // anchors the price.
  const int yb = y0 - slide + 22 * n, yv = yb - 22;
  char price[24];
  std::snprintf(price, sizeof price, "%d", itemInfoPrice(d, saleMode));
  commaString(price, sizeof price);
  unsigned short u[64];
  usprintf(u, 64, "%s", price);
  const int o = ammunition(r) ? -19 : 0;
  // A stackable item other than kind 2 has its price 21 units lower, leaving a row for the
  // quantity.
  const bool plain = r->kind == 2 || !(d->bits & item::kBitStackable);
  fontStart(smallFont, 6, level(textLevel), -1);
  fontPrintu(x0 + (plain ? -74 : -64), yv + o + (plain ? 43 : 64), u, 1000000);
  if (d->quantity > 1) {
    usprintf(u, 64, "x %d", UsArg(static_cast<int>(d->quantity)));
    printCentred(x0, yb - 2, u);
  }
  fontEnd();
  // Drawn after fontEnd, since no picture may go between a font's start and end.
  if (_texture* coin = tinyIcon(7))
    textureDrawSuperColor(coin, x0 + (plain ? -95 : -85), yv + o + (plain ? 47 : 68), 6, level(iconLevel), 0, 92, 639, 511, 0, 0);
  displayItemStats(p, x0, yb + 1, d, iconLevel, textLevel, n);
}

void displayItemStats(int p, int x, int y, description* d, int iconLevel, int textLevel, int n) {
  const item::itemTableEntry* r = d ? d->entry() : nullptr;
  if (!r || p < 0 || p > 3 || !smallFont) return;
  int W = 223, O = -109;
  itemInfoColumn(language, &W, &O);
  const bool stack = (d->bits & item::kBitStackable) != 0;
  int widest = 0;
  unsigned short u[256];
  auto measure = [&](unsigned short* t) { widest = std::max(widest, fontStringSizeu(smallFont, t, 1000000)); };
  const int sockets = itemInfoSockets(d);
  if (sockets >= 0) {
    // Socket offsets, two by two. A count over four simply shows four full pictures.
    static const int at[4][2] = {{75, 2}, {87, 2}, {75, 14}, {87, 14}};
    const int mx = r->kind == 1 ? -39 : 0, my = r->kind == 1 ? -3 : 0;
    for (int i = 0; i < 4; ++i)
      if (_texture* t = invTexture(i < sockets ? "powerupfull.tex" : "powerupemt.tex"))
        textureDrawColor(t, x + at[i][0] + mx, y + at[i][1] + my, 6, level(iconLevel));
  }
  pendingIconCount = 0;
  fontStart(smallFont, 6, level(textLevel), -1);
  weightString(p, d, u, 256);
  const int weightWidth = fontStringSizeu(smallFont, u, 1000000);
  if (r->kind == 0) {
    // Makes room for the quantity row. It moves y for everything that follows, which the larger
    // lift at the end makes up for; kind 2 uses its own local shift instead.
    if (stack) y += 21;
    const int a = ammunition(r) ? -19 : 0;
    drawIcon(6, x + 12, y + a + 23, iconLevel);
    printCentred(x + weightWidth + 21, y + a + 20, u);
    line(p);
    if (!ammunition(r)) {
      drawIcon(r->damageType == 1 ? 8 : 2, x - 33, y, iconLevel);
      int lo = 0, hi = 0;
      item::getDamageRangeAll(d, &lo, &hi, 0);
      // Damage is shown as at least 1, so a range of 0 to 1 prints as the single number "1".
      lo = std::max(lo, 1);
      if (lo == hi)
        usprintf(u, 256, "%d", UsArg(lo));
      else
        usprintf(u, 256, "%d-%d", UsArg(lo), UsArg(hi));
      fontPrintu(x - 10, y - 4, u, 1000000);
      line(p);
    }
  } else if (r->kind == 1) {
    drawIcon(0, x - 31, y + 3, iconLevel);
    drawIcon(6, x + 3, y + 23, iconLevel);
    printCentred(x + weightWidth + 12, y + 20, u);
    usprintf(u, 256, "%d", UsArg(item::getArmorBonus(d)));
    fontPrintu(x - 11, y - 3, u, 1000000);
    line(p);
    line(p);
  } else {
    const int s = stack ? 21 : 0;
    drawIcon(6, x + 20, y + s + 3, iconLevel);
    fontPrintu(x + 40, y + s, u, 1000000);
    line(p);
    line(p);
    const int family = itemInfoGemFamily(r->name);
    if ((d->bits & item::kBitCombinable) && family >= 0) {
      char key[40];
      std::snprintf(key, sizeof key, "%sweapdesc", kGemFamilies[family]);
      usprintf(u, 256, "%u %u", UsArg(textGetString("WeaponTag")), UsArg(textGetString(key)));
      measure(u);
      printCentred(x + O + W / 2, y + s + 20, u);
      std::snprintf(key, sizeof key, "%sarmordesc", kGemFamilies[family]);
      usprintf(u, 256, "%u %u", UsArg(textGetString("ArmorTag")), UsArg(textGetString(key)));
      measure(u);
      printCentred(x + O + W / 2, y + s + 40, u);
      line(p);
      line(p);
    }
  }
  int ly = y + 40;
  if (r->kind == 0 && !ammunition(r) && !std::strstr(r->name, "potion")) {
    usprintf(u, 256, textGetString("AttackBonus"), UsArg(item::getAttackBonus(d)));
    measure(u);
    printCentred(x + O + W / 2, y + 40, u);
    line(p);
    // The attack bonus took the row at 40, so the attribute lines start one row lower.
    ly = y + 60;
  }
  ItemInfoLine lines[41];
  const int count = itemInfoLines(p, d, level(textLevel), lines, 41);
  for (int i = 0; i < count; ++i, ly += 20) {
    fontColor(lines[i].colour, -1, 0);
    // Speed is printed as two pieces from a fixed left edge, with a gap of 10, and does not count
    // towards the widest line.
    if (lines[i].inner && std::strcmp(lines[i].key, "AttackSpeed") == 0) {
      unsigned short* k = textGetString(lines[i].key);
      fontPrintu(x - 83, ly, k, 1000000);
      fontPrintu(x - 83 + fontStringSizeu(smallFont, k, 1000000) + 10, ly, textGetString(lines[i].inner), 1000000);
    } else {
      itemInfoLineText(lines[i], u, 256);
      measure(u);
      printCentred(x + O + W / 2, ly, u);
    }
    line(p);
  }
  fontEnd();
  drawPendingIcons();
  // Reaches from y back up to the name, so that the border's top, y - lift - 22, falls one unit
  // below the name's own start whatever n is.
  int lift = 22 * n - 22;
  if (stack && r->kind != 2) {
    lift = 22 * n;
    line(p);
  }
  const int lines2 = itemInfoHeight[p];
  if (widest > W) {
    // Widens the border evenly when a line is too long, with 7 units to spare on each side: 243 in
    // a column of 223 gives e = 34, so the left edge moves out by 17 and the width becomes 257.
    const int e = widest - W + 14;
    textureSmoothBorder(x + O - e / 2, y - lift - 22, W + e, 20 * lines2 + 17, 6, 0x80000000u, 0, 0, 0);
  } else {
    textureSmoothBorder(x + O, y - lift - 22, W, 20 * lines2 + 17, 6, 0x80000000u, 0, 0, 0);
  }
}
