// Experience, levels and ability points; the character sheet and the
// ability-point view; the entry of the status tabs.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "gamecore/graphics/draw2d.h"
#include "gamecore/graphics/font.h"
#include "gamecore/graphics/light.h"
#include "gamecore/kernel/core.h"
#include "gamecore/kernel/emath.h"
#include "gamecore/kernel/engine.h"
#include "gamecore/kernel/lump.h"
#include "gamecore/kernel/pad.h"
#include "gamecore/kernel/task.h"
#include "gamecore/kernel/text.h"
#include "gamecore/net/net.h"
#include "gamecore/player/invmsg.h"
#include "gamecore/player/invscreen.h"
#include "gamecore/player/itemgrid.h"
#include "gamecore/player/player.h"
#include "gamecore/player/playerobj.h"
#include "gamecore/player/statsview.h"
#include "gamecore/ui/hudmsg.h"

namespace {
// Levels 0 to 49 follow 500n² + 600n, so entry(1) is 1100 and entry(2) is 2000 + 1200 = 3200.
// Entry 50 leaves the curve for a fixed figure; the level loop stops at 50 and does not test
// experience against it.
constexpr int32_t entry(int n) { return n == 50 ? 99999999 : 500 * n * n + 600 * n; }
bool valid(int p) { return p >= 0 && p < 4; }
_texture* invTexture(const char* name) { return static_cast<_texture*>(lumpQueryResource("inventry.lmp", name)); }
// The width comes from curFont, so the right edges line up as long as that is also the font that
// prints.
void printRight(int right, int y, unsigned short* t) { fontPrintu(right - fontStringSizeu(curFont, t, 1000000), y, t, 1000000); }
void printCentred(int x, int y, unsigned short* t) { fontPrintCenteredu(x, y, t, 1000000); }
// Measuring function that characterSheet hands to statsSheetName. The name is widened first
// because the font measures 16-bit text; without a small font each character counts as 8 pixels,
// so five characters give 40.
int fontWidth8(const char* s) {
  unsigned short u[64];
  usprintf(u, 64, "%s", s);
  return smallFont ? fontStringSizeu(smallFont, u, 1000000) : 8 * static_cast<int>(std::strlen(s));
}
}  // namespace

const int32_t experienceTable[kExperienceLevels] = {
    entry(0),  entry(1),  entry(2),  entry(3),  entry(4),  entry(5),  entry(6),  entry(7),  entry(8),  entry(9),
    entry(10), entry(11), entry(12), entry(13), entry(14), entry(15), entry(16), entry(17), entry(18), entry(19),
    entry(20), entry(21), entry(22), entry(23), entry(24), entry(25), entry(26), entry(27), entry(28), entry(29),
    entry(30), entry(31), entry(32), entry(33), entry(34), entry(35), entry(36), entry(37), entry(38), entry(39),
    entry(40), entry(41), entry(42), entry(43), entry(44), entry(45), entry(46), entry(47), entry(48), entry(49),
    entry(50)};
// Pins two points of the curve at build time, so a slip in the formula stops the build instead of
// quietly moving level thresholds.
static_assert(entry(2) == 3200 && entry(49) == 1229900, "the experience table");

int32_t experienceFor(int level) { return experienceTable[std::clamp(level, 0, kExperienceLevels - 1)]; }

// The argument is the level being left, not the one reached. Climbing from 1 to 50 brings 5×1 +
// 10×2 + 10×3 + 10×4 + 14×5 = 165 points.
int skillPointsForLevel(int level) { return level < 6 ? 1 : level < 16 ? 2 : level < 26 ? 3 : level < 36 ? 4 : 5; }

// One gift can bring several levels. A player of earned level 1 with no experience who gets 3500
// passes 1100 and 3200, stops short of 6300, and ends at level 3 with 2 more skill points and 6
// more ability points. A negative amount lowers experience but takes no level back.
void givePlayerExperience(int p, int amount) {
  if (!valid(p)) return;
  playerStruct& pl = player[p];
  // Experience saturates rather than wrapping.
  const int64_t sum = static_cast<int64_t>(pl.experience) + amount;
  // The sum is formed in 64 bits, so it cannot overflow before the clamp brings it back into the
  // field's range.
  pl.experience = static_cast<int32_t>(std::clamp<int64_t>(sum, INT32_MIN, INT32_MAX));
  while (pl.earnedLevel < 50 && pl.experience >= experienceFor(pl.earnedLevel)) {
    // Must come before the increment, as the award is looked up by the level being left.
    pl.skillPoints += skillPointsForLevel(pl.earnedLevel);
    ++pl.earnedLevel;
    // abilityPoints is a byte: without the cap, 254 + 3 would wrap round to 1.
    pl.abilityPoints = static_cast<uint8_t>(std::min(255, pl.abilityPoints + 3));
    playerRecomputeAbilityModifiers();
    // A level-up refills the living but does not revive a player whose health is 0. The refill
    // follows the recompute, so it uses the maxima as they stand after it.
    if (pl.health > 0.0f) {
      pl.health = pl.maxHealth;
      pl.energy = pl.maxEnergy;
    }
    gridPlayFx(p, "menu_lvlup.anm");
    hudSetInfoMessage(textGetString("LevelUpMessage"), 150, p, 0);
  }
}

// ability is 0 to 3 in the order of the names in abilityView: strength, intelligence, dexterity,
// stamina. The point goes into baseAbility while the views print ability, which is why the
// modifiers are recomputed at the end.
void inventoryAdjustAbility(int p, int ability) {
  if (!valid(p) || ability < 0 || ability > 3) return;
  playerStruct& pl = player[p];
  if (pl.abilityPoints >= 1) {
    ++pl.baseAbility[ability];
    --pl.abilityPoints;
  }
  gridPlayFx(p, "menu_char_incr.anm");
  // Set once no points remain, so a player with points left over from several levels is not marked
  // until the last one is spent.
  if (pl.abilityPoints == 0) pl.abilitiesAssigned = 1;
  playerRecomputeAbilityModifiers();
}

// ---- the character sheet ----------------------------------------------------------------------

void statsSheetName(const char* name, char* out, int capacity, int (*width)(const char*)) {
  if (capacity <= 0) return;
  std::snprintf(out, static_cast<size_t>(capacity), "%s", name ? name : "");
  int len = static_cast<int>(std::strlen(out));
  bool cut = false;
  // Drops one character at a time from the end until the name fits or 10 are left, so a very wide
  // name may still exceed 220 pixels.
  while (width(out) > 220 && len > 10) {
    out[--len] = 0;
    cut = true;
  }
  // The dots go on after the measuring and may reach past the 220 pixels. They need three
  // characters and the terminator: in a 40-byte buffer they are added up to a cut length of 36.
  if (cut && len + 3 < capacity) std::strcat(out, "...");
}

int statsPercent(float r) { return static_cast<int>(100.0f * r + 0.5f); }

// characterType is tested first: types 0 and 1 get the warrior's title whatever playerClass says.
// The mask keeps the index within the four players.
const char* statsClassTitle(int p) {
  const playerStruct& pl = player[p & 3];
  if (pl.characterType == 0 || pl.characterType == 1) return "BarbarianWarrior";
  switch (pl.playerClass) {
    case 2: return "DarkElfShadowKnight";
    case 1: return "HighElfCleric";
    case 4: return "OsraniWizard";
    default: return "WoodElfBard";
  }
}

// Both hands are worked out through the same minDamage and maxDamage fields, so the first pair has
// to be printed before the second recompute replaces it. A result with both hands looks like
// 5-9/3-6. Without a player object the recorded figures are printed as they stand.
void statsDamageText(int p, char* out, int capacity) {
  playerStruct& pl = player[p & 3];
  Player* body = playerGetObject(p);
  if (!body) {
    std::snprintf(out, static_cast<size_t>(capacity), "%d-%d", pl.minDamage, pl.maxDamage);
    return;
  }
  body->playerRecomputeDamage(pl.itemAt(pl.weaponSet[pl.activeWeaponSet & 1]), 0);
  const int n = std::snprintf(out, static_cast<size_t>(capacity), "%d-%d", pl.minDamage, pl.maxDamage);
  // The off hand counts with weapon set 0 alone. The test on n makes sure the first pair was
  // written whole, so that out + n and the remaining capacity are valid.
  if (item::description* off = pl.itemAt(pl.offHandWeapon); off && pl.activeWeaponSet == 0 && n > 0 && n < capacity) {
    body->playerRecomputeDamage(off, 0);
    std::snprintf(out + n, static_cast<size_t>(capacity - n), "/%d-%d", pl.minDamage, pl.maxDamage);
  }
}

// Rows 1 to 4 are the abilities, 20 pixels apart from y 337. The negative rows in the switch have
// places of their own and are centred whatever the last argument says. Languages 1 and 4 shift
// rows -7, -6 and -3 to the right.
void printStat(screenStruct* s, const char* label, int value, int row, int centred) {
  const int X = s->x;
  const int a = language == 1 || language == 4 ? 22 : 0, b = language == 1 || language == 4 ? 11 : 0;
  int labelRight = X + 132, valueX = X + 179, y = 317 + 20 * row;
  switch (row) {
    case -7: labelRight = X + 118 + a, valueX = X + 171 + a, y = 158; break;
    case -6: labelRight = X + 118 + a, valueX = X + 171 + a, y = 179; break;
    case -3: labelRight = X + 80 + b, valueX = X + 119 + b, y = 257; break;
    case -2: labelRight = X + 85, valueX = X + 166, y = 286; break;
    default: break;
  }
  printRight(labelRight, y, textGetString(label));
  unsigned short u[32];
  usprintf(u, 32, "%d", UsArg(value));
  if (centred || row < 0)
    printCentred(valueX, y, u);
  else
    printRight(valueX, y, u);
}

void displayResistances(screenStruct* s) {
  const int X = s->x, Y = s->y;
  Player* body = playerGetObject(s->player);
  printCentred(X + 273, 156, textGetString("Resistances"));
  static const int ys[5] = {195, 244, 295, 346, 392};
  for (int i = 0; i < 5; ++i) {
    unsigned short u[16];
    // Without a player object the five figures read 0%. The doubled percent sign prints a single
    // one.
    usprintf(u, 16, "%d%%", UsArg(statsPercent(body ? body->resistances[i] : 0.0f)));
    printCentred(X + 276, Y + ys[i], u);
  }
}

namespace {

void characterSheet(screenStruct* s) {
  const int p = s->player, X = s->x;
  playerStruct& pl = player[p];
  fontStart(smallFont, 1, 0x80323C3Cu, -1);
  char name[40];
  statsSheetName(pl.name, name, sizeof name, fontWidth8);
  unsigned short u[128];
  usprintf(u, 128, "%s", name);
  printCentred(X + 160, 107, u);
  unsigned short levelText[64];
  usprintf(levelText, 64, textGetString(pl.playerClass == 2 ? "StatShortDescription" : "StatLevelDescription"),
           UsArg(static_cast<int>(pl.level)));
  // In usprintf %u takes a 16-bit string, not a number, which is how the finished level text and
  // the title are joined.
  usprintf(u, 128, "%u %u", UsArg(levelText), UsArg(textGetString(statsClassTitle(p))));
  printCentred(X + 160, 129, u);
  printStat(s, "StatExperience", pl.experience, -7, 1);
  // Shows the total needed, not what is still missing: at level 3 it prints 6300.
  printStat(s, "StatNextLevel", experienceFor(pl.level), -6, 1);
  const int c = language == 1 ? 34 : language == 4 ? 40 : 0;
  printRight(X + 81 + c, 208, textGetString("StatHealth"));
  // The casts drop fractions, so a player alive with 0.6 health is shown with 0.
  usprintf(u, 128, "%d/%d", UsArg(static_cast<int>(pl.health)), UsArg(static_cast<int>(pl.maxHealth)));
  printCentred(X + 147 + c, 208, u);
  printRight(X + 81 + c, 229, textGetString("StatEnergy"));
  usprintf(u, 128, "%d/%d", UsArg(static_cast<int>(pl.energy)), UsArg(static_cast<int>(pl.maxEnergy)));
  printCentred(X + 147 + c, 229, u);
  Player* body = playerGetObject(p);
  printStat(s, "StatArmor", body ? body->armour : 0, -3, 1);
  char damage[40];
  statsDamageText(p, damage, sizeof damage);
  printStat(s, "StatBaseAttack", pl.attackRating, -2, 1);
  printRight(X + 85, 306, textGetString("StatDamage"));
  usprintf(u, 128, "%s", damage);
  printCentred(X + 163, 306, u);
  static const char* const names[4] = {"StatStrength", "StatIntelligence", "StatDexterity", "StatStamina"};
  for (int i = 0; i < 4; ++i) printStat(s, names[i], pl.ability[i], i + 1, 0);
  displayResistances(s);
  fontEnd();
  if (_texture* t = invTexture(language == 1 || language == 4 ? "statsfull_german.tex" : "statsfull.tex"))
    textureDrawColor(t, X + 4, 99, 0, 0x80808080u);
}

void abilityView(int screen, screenStruct* s) {
  const int p = s->player, X = s->x;
  playerStruct& pl = player[p];
  updateCursor(p, 0, 4, 0, 20, s, 1);
  fontStart(smallFont, 6, 0x80323C3Cu, -1);
  printCentred(X + 160, 32, textGetString("LevelUp"));
  unsigned short u[128];
  usprintf(u, 128, "%d   %u", UsArg(static_cast<int>(pl.abilityPoints)),
           UsArg(textGetString(pl.abilityPoints == 1 ? "PointRemaining" : "PointsRemaining")));
  printCentred(X + 160, 204, u);
  fontPrintWrapu(X + 30, 55, textGetString("abilityAdjust"), 266, 0, 512, 21);
  static const char* const names[4] = {"StatStrength", "StatIntelligence", "StatDexterity", "StatStamina"};
  static const char* const descriptions[4] = {"selectStatStrengthDesc", "selectStatIntelDesc",
                                              "selectStatDexterityDesc", "selectStatStaminaDesc"};
  for (int i = 0; i < 4; ++i) {
    printRight(X + 150, 239 + 20 * i, textGetString(names[i]));
    usprintf(u, 128, "%d", UsArg(pl.ability[i]));
    fontPrintu(X + 160, 239 + 20 * i, u, 1000000);
  }
  // The row indexes the descriptions and is also sent on as the ability, so it is held to 0 to 3
  // here.
  const int row = std::clamp(s->row, 0, 3);
  fontPrintWrapu(X + 30, 331, textGetString(descriptions[row]), 266, 0, 512, 21);
  fontEnd();
  // Swings the arrow up to 10 pixels either way. A full turn is 65536 units, so at 1024 a frame it
  // takes 64 drawn frames.
  const int swing = static_cast<int>(10.0f * isin(drawFrameNm * 1024));
  if (_texture* arrow = invTexture("cursorright.tex")) textureDrawColor(arrow, X + 40 + swing, 236 + s->cursorY, 6, 0x80808080u);
  rectangleDraw(X + 30, 237 + s->cursorY, X + 290, 257 + s->cursorY, 5, 0x30FFFFFFu);
  textureSmoothBorder(X + 18, 25, 292, 446, 5, 0x40808080u, 0, 0, 0);
  const pad& c = gridPad(p);
  // The press counts only while moveDir is 0. The point is not spent here: the request goes out
  // through msgInventoryAdjustAbility.
  if ((c.pressed & padAcceptButton) && s->moveDir == 0) {
    gridPlayFx(p, "game_lvl_select.anm");
    msgInventoryAdjustAbility(p, row);
  }
  (void)screen;
}

// Shows player 0's log whichever player is looking; only the cursor and scroll position belong to
// the viewer.
void questView(screenStruct* s) {
  const int X = s->x;
  const playerStruct& first = player[0];
  const int count = std::clamp(first.questCount, 0, 64);
  updateCursor(s->player, 0, count, 0, 40, s, 1);
  if (_texture* t = invTexture("parchment.tex")) textureDrawColor(t, X - 4, 104, 0, 0x80808080u);
  fontStart(smallFont, 6, 0x80323C3Cu, -1);
  if (count == 0) {
    printCentred(X + 160, 256, textGetString("NoQuests"));
    fontEnd();
    return;
  }
  const int width = language == 4 ? 280 : 295, sc = s->cursorY;
  // Sum of the description heights printed so far. If the first description is 42 high, the second
  // title starts at 121 + 42 + 22 = 185, less the scroll.
  int d = 0;
  for (int k = 0; k < count; ++k) {
    fontColor(0x80323C3Cu, -1, 0);
    fontPrintWrapu(X + 24, 121 - sc + d + 22 * k, textGetString(first.quests[k].key), width, 82, 482, 21);
    fontColor(0x802D2D2Du, -1, 0);
    d += fontPrintWrapu(X + 24, 146 - sc + d + 22 * k, textGetString(first.quests[k].description), width, 82, 482, 21);
  }
  fontEnd();
}

}  // namespace

// Entry of the status tabs, run for one half per call. s->player must be set beforehand, as
// statsInit does; x is set here and the views place everything relative to it.
void runStats(int screen, int view) {
  if (screen < 0 || screen > 1) return;
  screenStruct* s = &statsScreen[screen];
  s->x = 320 * screen;
  const int p = s->player;
  if (!valid(p) || !smallFont) return;
  if (view == 0) characterSheet(s);
  if (view == 1) questView(s);
  // These two views are left out for the frame when the graphics list has under 3000 left; the
  // recompute below still runs.
  if ((view == 2 || view == 3) && glistRoom() >= 3000) {
    if (view == 2)
      abilityView(screen, s);
    else
      statsRunSkillTree(screen);
  }
  playerRecomputeAbilityModifiers();
}

int displayQuestInfo(const questStruct* quest, int screen) {
  if (!quest || screen < 0 || screen > 1 || !smallFont) return 0;
  char key[kQuestKeyChars + 1], text[kQuestKeyChars + 1];
  // Keys come from saves and scripts: read no further than their fields.
  std::snprintf(key, sizeof key, "%.*s", kQuestKeyChars, quest->key);
  std::snprintf(text, sizeof text, "%.*s", kQuestKeyChars, quest->description);
  if (!key[0]) return 0;
  const int x = 320 * screen + 24, width = language == 4 ? 280 : 295;
  fontStart(smallFont, 6, 0x80323C3Cu, -1);
  int height = fontPrintWrapu(x, 121, textGetString(key), width, 0, 482, 21);
  fontColor(0x802D2D2Du, -1, 0);
  // The text starts 4 pixels below the title, and that gap is part of the answer: a title of 21
  // and a text of 42 give 67.
  height += fontPrintWrapu(x, 121 + height + 4, textGetString(text), width, 0, 482, 21) + 4;
  fontEnd();
  return height;
}

// ---- the stand-alone statistics screen ----------------------------------------------------------

namespace {
// -1 means closed; statsFrame then does nothing.
int statsOwner = -1;
int statsHalf = 0;
}  // namespace

void statsInit(int p, int screen) {
  if (!valid(p) || screen < 0 || screen > 1) return;
  statsOwner = p;
  statsHalf = screen;
  statsScreen[screen].player = p;
  inventoryStartDoll(p);
  // Taking the task out before adding it keeps a second opening from running the frame twice.
  engineRemoveTask(statsFrame);
  engineAddTask(statsFrame, 50, "stats", 1);
}

int statsOpenFor() { return engineTaskActive("stats") ? statsOwner : -1; }

void statsFrame() {
  const int p = statsOwner;
  if (!valid(p)) return;
  // Tested before the load below, so the player can leave while the inventory's data is still
  // loading.
  if (gridPad(p).pressed & padBackButton) {
    engineRemoveTask(statsFrame);
    inventoryUnload();
    statsOwner = -1;
    return;
  }
  // Until loading is done nothing is drawn, and the next frame asks again.
  if (!inventoryLoad()) return;
  // The sheet's lights, as the inventory screen has them.
  lightSetSceneLights({-0.5f, -0.5f, 0.5f}, 101, 107, 78, 128, 38, 40, 48, 128, 128);
  inventoryDrawDollInView(p, statsHalf == 0 ? 1 : 2, &statsScreen[statsHalf]);
  runStats(statsHalf, 0);
}
