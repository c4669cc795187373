// The HUD's tasks, the status panels, the flying gold and the boss meter.
#include "gamecore/ui/hud.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "gamecore/graphics/draw2d.h"
#include "gamecore/graphics/font.h"
#include "gamecore/graphics/texture.h"
#include "gamecore/kernel/core.h"
#include "gamecore/kernel/corethreads.h"
#include "gamecore/kernel/engine.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/kernel/lump.h"
#include "gamecore/kernel/pad.h"
#include "gamecore/kernel/task.h"
#include "gamecore/kernel/text.h"
#include "gamecore/net/comm.h"
#include "gamecore/net/net.h"
#include "gamecore/objects/game.h"
#include "gamecore/objects/gametasks.h"
#include "gamecore/objects/script.h"
#include "gamecore/player/item.h"
#include "gamecore/player/player.h"
#include "gamecore/player/playerobj.h"
#include "gamecore/save/mcfiles.h"
#include "gamecore/ui/hudmsg.h"
#include "gamecore/world/camera.h"
#include "gamecore/world/world.h"
#include "gamecore/creatures2/jumpgate.h"
#include "gamecore/player/invscreen.h"
#include "gamecore/player/recall.h"
#include "gamecore/player/statsview.h"
#include "gamecore/kernel/emath.h"
#include "gamecore/ui/cutscene.h"

// Runs and draws the in-game overlay through two engine tasks that HUDInit registers. The run task
// changes game state: it credits collected gold, opens the inventory on SELECT and counts down the
// bust and compass timers. The draw task paints gold, one panel per player, messages, the boss
// meter and the remaining overlays. The two meet in the file's global arrays: hudGivePlayerGold
// fills a goldNumber slot, drawGold moves and fades it, and runGold passes its amount through
// countUp into the player's purse. Some timers and fades advance inside the draw functions, so
// they stand still while those return early.
_texture* globalIcons[kGlobalIcons] = {};
int32_t hudNoDraw = 0;
uint8_t interfaceOn = 0;
int32_t shopRunning = 0;
int32_t hudNetWaiting = 0;
uint8_t hudBustCovered = 0;
int32_t hudDisplayNetCamToggle = 0;
int32_t gameFlags[4] = {};
int32_t levelUpFade[4] = {};
int32_t fadeTimer[4][7] = {};
int32_t fadeIconY[4][7] = {};
int32_t iconAlpha[4][7] = {};

GoldNumber goldNumber[kGoldNumbers] = {};
// Gold whose flying number has expired but which is not yet in the purse; runGold pays it out in
// steps and hudFinishGold pays the rest at once.
int32_t countUp[4] = {};
// Draw frames for which the purse stays shown. drawGold resets it to 50 while a number is in
// flight and otherwise counts it down.
int32_t playerGettinIt[4] = {};
int32_t goldAlpha[4] = {};
// Even players have their purse on the left and odd ones on the right, where 590 is the right edge
// of the text, not its start.
const int playerGoldx[4] = {50, 590, 50, 590};
const int playerGoldy[4] = {200, 200, 250, 250};
const int playerGoldIconx[4] = {16, 593, 16, 593};

int32_t bossMeterCurrent = 0, bossMeterMax = 0;
int32_t bossMeterAlpha = 0;
char bossMeterName[128] = {};

const int hudPanelX[4] = {12, 478, 167, 323};
const int hudIconX[4] = {0, 477, 162, 321};
const int hudPendingClamp[4] = {180, 605, 333, 447};

namespace {

_texture* crystalTex[4] = {};
// The meter's value at the previous draw; a lower value now makes the bar flash.
int16_t bossLastValue = 0;
uint8_t bossDrawnLast = 0;

constexpr unsigned int kGoldColour = 0x4080E4u;

// With no game camera yet the answer is true, so callers need no null test of their own.
bool cameraNormal() { return !gameCam || gameCam->GetMode() == 1; }

// A network game reads netLocalPad and local play reads pads; the mask keeps the index within 0 to
// 3.
const pad& hudPad(int p) { return netNetworkMode ? netLocalPad[p & 3] : pads[p & 3]; }

_texture* hudTexture(const char* name) { return static_cast<_texture*>(lumpQueryResource("hud.lmp", name)); }

// The frame is padded to two digits, so "red" and 3 give "bar_red03.tex".
_texture* animatedBar(const char* colour, int frame) {
  char name[32];
  std::snprintf(name, sizeof name, "bar_%s%02d.tex", colour, frame);
  return hudTexture(name);
}

// The angle wraps at 65536 and grows by 1024 a draw frame, so the pulse repeats every 64 draw
// frames.
int pulse() { return static_cast<int>(25.0f * isin((drawFrameNm * 1024) & 0xFFFF)); }

// Puts an alpha of 0 to 128 into the top byte. An alpha of 128 sets the sign bit of the int, so
// callers cast to unsigned before merging in a colour.
int alphaWord(int alpha) { return std::clamp(alpha, 0, 128) << 24; }

// Without a small font the width is 0, so hudPanelName leaves the name uncut.
int smallWidth(const char* text) { return smallFont ? fontStringSize(smallFont, const_cast<char*>(text), 1000000) : 0; }

void printLeft(Font* font, int layer, unsigned int colour, int x, int y, const char* text) {
  if (!font) return;
  fontStart(font, layer, colour, -1);
  fontPrint(x, y, const_cast<char*>(text), 1000000);
  fontEnd();
}

void printCentred(Font* font, int layer, unsigned int colour, int x, int y, const char* text) {
  if (!font) return;
  fontStart(font, layer, colour, -1);
  fontPrintCentered(x, y, const_cast<char*>(text), 1000000);
  fontEnd();
}

bool ridesVehicle(int p) {
  Player* body = playerGetObject(p);
  return body && body->vehicle;
}

// Status slot k: icon, row, x offset, whether it counts.
struct StatusSlot {
  int icon, row, dx;
  bool counter;
};
// The index k is also the second index of fadeTimer, fadeIconY and iconAlpha, and statusCount
// tests it by number, so reordering the rows means changing those uses too.
constexpr StatusSlot kStatusSlots[7] = {{33, 1, 51, false}, {31, 0, -17, false}, {32, 1, -17, false},
                                        {30, 0, 51, false}, {34, 0, -17, true},  {35, 1, -17, true},
                                        {36, 0, 51, true}};

// Serves slots 4 to 6 only. The result -1 means no ammunition is equipped, and the caller then
// draws the icon without a number; a count of 0 is still printed.
int statusCount(int p, int k) {
  if (k == 4) return healthPotionsLeft[p];
  if (k == 5) return manaPotionsLeft[p];
  const item::description* ammo = player[p].equipped(item::kSlotAmmunition);
  return ammo ? ammo->quantity : -1;
}

}  // namespace

// Draws the slots whose timer is running and counts each down by one. Since runHUD is what calls
// this for a panel, a hidden panel also holds its timers.
void hudDrawStatusIcons(int p) {
  if (p < 0 || p > 3 || !netPlayerIsLocal(p)) return;
  const int P = pulse();
  for (int k = 0; k < 7; ++k) {
    if (!fadeTimer[p][k]) continue;
    const StatusSlot& s = kStatusSlots[k];
    const int x = hudIconX[p] + 37 + s.dx, y = 27 * s.row + 82;
    const unsigned int intensity = static_cast<unsigned int>(std::clamp(P + 103, 0, 255));
    const unsigned int grey = intensity | intensity << 8 | intensity << 16;
    if (!s.counter) {
      textureDrawColor(globalIcons[s.icon], x, y, 4, 0x80000000u | grey);
    } else {
      int& a = iconAlpha[p][k];
      // The fade follows the time left: up by 4 a frame above 67, down by 4 below 31, steady
      // between. A timer started at 99 from alpha 0 rises for 32 frames to 128, holds, then falls
      // for 30 frames to 8 before the slot stops drawing.
      if (fadeTimer[p][k] > 67) a += 4;
      if (fadeTimer[p][k] < 31) a -= 4;
      a = std::clamp(a, 0, 128);
      textureDrawColor(globalIcons[s.icon], x, y, 4, static_cast<unsigned int>(a) << 24 | grey);
      const int count = statusCount(p, k);
      if (count >= 0 && smallFont) {
        char text[16];
        std::snprintf(text, sizeof text, "x %d", count);
        printLeft(smallFont, 4, static_cast<unsigned int>(a) << 24 | kGoldColour, x + 31, 27 * s.row + 81, text);
      }
    }
    if (--fadeTimer[p][k] == 0) fadeIconY[p][k] = 0;
  }
}

namespace {
// An earned level stays pending until the player's level catches up with it.
bool levelUpPending(int p) { return player[p].level < player[p].earnedLevel; }
}  // namespace

// ---- numbers of the panel ------------------------------------------------------------------

int hudBarFill(float value, float maximum) {
  // Written as a negated comparison so that a NaN maximum yields 0 as well as a zero or negative
  // one. For 50 of 200 the result is 0.25 * 99 = 24.75, cut to 24.
  if (!(maximum > 0.0f)) return 0;
  const float f = std::clamp(value / maximum, 0.0f, 1.0f);
  return static_cast<int>(f * kHudBarWidth);
}

int hudPendingEnd(int p, float value, float pending, float maximum) {
  const int B = hudPanelX[p & 3];
  // Both sums are cut to whole numbers before the fill is taken. Player 0 with 50, 25.6 pending
  // and a maximum of 100 gets 75, a fill of 74 and a right end of 12 + 15 + 74 = 101.
  const float total = std::min(static_cast<float>(static_cast<int>(value + pending)),
                               static_cast<float>(static_cast<int>(maximum)));
  return std::min(B + 15 + hudBarFill(total, maximum), hudPendingClamp[p & 3]);
}

// The bar spans the player's experience table between the level below and
// the level.
int hudExperienceFill(int experience, int level) {
  // Keeps both L - 1 and L valid as table levels, so level 0 is shown against the span of level 1.
  // Experience outside the span gives an empty or full bar through hudBarFill.
  const int L = std::clamp(level, 1, kExperienceLevels - 1);
  const float lo = static_cast<float>(experienceFor(L - 1)), hi = static_cast<float>(experienceFor(L));
  return hudBarFill(static_cast<float>(experience) - lo, hi - lo);
}

void hudPanelName(const char* name, char* out, int capacity, int (*width)(const char*)) {
  if (capacity <= 0) return;
  std::snprintf(out, static_cast<size_t>(capacity), "%s", name ? name : "");
  int len = static_cast<int>(std::strlen(out));
  bool cut = false;
  // Drops one character at a time until the text is narrower than 120 or only five characters
  // remain. The dots are added after measuring, so the final text can be wider than that limit.
  while (width(out) >= 120 && len >= 6) {
    out[--len] = 0;
    cut = true;
  }
  // The dots go in only if they and the terminator fit the buffer.
  if (cut && len + 3 < capacity) std::strcat(out, "...");
}

void commaString(char* out, int capacity, int value) {
  char digits[16];
  // Widened first because the lowest 32-bit value has no positive counterpart in 32 bits.
  const long long v = value;
  std::snprintf(digits, sizeof digits, "%lld", v < 0 ? -v : v);
  const int n = static_cast<int>(std::strlen(digits));
  std::string s = value < 0 ? "-" : "";
  for (int i = 0; i < n; ++i) {
    // A comma goes before a digit when a multiple of three digits remains. For 1234567, n is 7, so
    // commas fall before i = 1 and i = 4.
    if (i > 0 && (n - i) % 3 == 0) s += ',';
    s += digits[i];
  }
  std::snprintf(out, static_cast<size_t>(capacity), "%s", s.c_str());
}

// ---- tasks ---------------------------------------------------------------------------------

void HUDInit() {
  // Removing both tasks before adding them lets HUDInit be called again without registering them
  // twice.
  engineRemoveTask(HUDRunFrame);
  engineRemoveTask(HUDDrawFrame);
  engineAddTask(HUDRunFrame, 50, "HUD Run", 0);
  engineAddTask(HUDDrawFrame, 51, "HUD Draw", 1);
  static const char* const kCrystals[4] = {"playerred.tex", "playergreen.tex", "playeryellow.tex", "playerblue.tex"};
  for (int p = 0; p < 4; ++p) crystalTex[p] = hudTexture(kCrystals[p]);
  bustAlpha = 1.0f;
  hudBustCovered = 0;
  hudNetWaiting = 0;
}

void HUDRunFrame() {
  // Comes before the input tests, so gold keeps being credited while the HUD is hidden or the game
  // is paused, as long as this task runs.
  runGold();
  if (!hudNoDraw && !coreLoading && infoMessageTimer > 0) {
    hudInfoMessageTick();
    if (nmPlayers == 4) hudBustCovered = 1;
  }
  const bool jumpGate = jumpGateJumping() || engineTaskActive("jumpgate");
  for (int p = 0; p < nmPlayers && p < 4; ++p) {
    const pad& c = hudPad(p);
    // SELECT counts only on the frame it is pressed, and not while SQUARE is held.
    if (!(c.pressed & PAD_SELECT) || (c.held & PAD_SQUARE)) continue;
    Player* body = playerGetObject(p);
    // The null test on body must stay ahead of the flags test; ridesVehicle does its own.
    if (interfaceOn || gameIsPaused() || !cameraNormal() || cutMode || hudNetWaiting || ridesVehicle(p) ||
        jumpGate || recallOn || !body || (body->flags & kPlayerBusy))
      continue;
    if (!(body->flags & 0x8) && player[p].health > 0.0f) {
      // With a level pending the inventory opens with argument 1, and the panel's glow starts
      // again from zero.
      if (levelUpPending(p)) {
        inventoryStart(p, 1);
        levelUpFade[p] = 0;
      } else {
        inventoryStart(p, 0);
      }
    }
    for (int q = 0; q < nmPlayers && q < 4; ++q)
      if (player[q].inventory[0].count >= 1) scriptStart("*inventoryOnNotify");
  }
  // The cheat changes every console's state from one console: single play only.
  if (MC_Debug && !netNetworkMode && (pads[0].pressed & kHudCheatPress) &&
      (pads[0].held & kHudCheatHeld) == kHudCheatHeld) {
    player[0].gold = 1500000;
    for (int p = 0; p < nmPlayers && p < 4; ++p) givePlayerExperience(p, 20000);
  }
  if (drawBustOn > 0) --drawBustOn;
  if (drawCompassOn > 0) --drawCompassOn;
}

void HUDDrawFrame() {
  drawGold();
  for (int p = 0; p < nmPlayers && p < 4; ++p) runHUD(p);
  helpfulMessagesDraw();
  hudBossMeterDraw();
  drawBust();
  drawCompass();
  doNetCamToggle();
  if (!coreLoading && !cutMode) hudRunNoControllers(nmPlayers, 0);
  hudNetTrouble();
}

// Panels are skipped, not queued, when the draw list has too little room. An early return leaves
// gameFlags untouched, so a pending health flash waits for the next panel that is drawn.
void runHUD(int p) {
  if (p < 0 || p > 3 || gameNoDraw || hudNoDraw || shopRunning || !cameraNormal() || !netPlayerIsConnected(p))
    return;
  Player* body = playerGetObject(p);
  if (!body || body->vehicle || glistRoom() < kDraw2DMinimumRoom) return;
  playerStruct& rec = player[p];
  const int B = hudPanelX[p];
  // Eleven bar textures, each held for four draw frames, make a cycle of 44.
  const int frame = (drawFrameNm / 4) % 11;

  // Health, with its one-frame flash when the player was hit.
  const unsigned int healthColour = (gameFlags[p] & 1) ? 0x80FFFFFFu : 0x80808080u;
  gameFlags[p] &= ~1;
  textureDrawSuperColor(animatedBar("red", frame), B + 15, 46, 6, healthColour, B + 15, 24,
                        B + 15 + hudBarFill(rec.health, rec.maxHealth), 124, 0, 0);
  if (rec.pendingHealth > 0.0f)
    rectangleDraw(B + 15 + hudBarFill(rec.health, rec.maxHealth), 47,
                  hudPendingEnd(p, rec.health, rec.pendingHealth, rec.maxHealth), 51, 6, 0x80000060u);
  if (rec.pendingEnergy > 0.0f)
    rectangleDraw(B + 15 + hudBarFill(rec.energy, rec.maxEnergy), 66,
                  hudPendingEnd(p, rec.energy, rec.pendingEnergy, rec.maxEnergy), 70, 6, 0x805A4632u);
  if (rec.level > 0)
    textureDrawSuperColor(animatedBar("green", frame), B + 15, 56, 6, 0x80808080u, B + 15, 24,
                          B + 15 + hudExperienceFill(rec.experience, rec.level), 124, 0, 0);
  // Alpha 42 while the energy is locked.
  const unsigned int energyColour = body->energyLock > 0 ? 0x2AACACACu : 0x80ACACACu;
  textureDrawSuperColor(animatedBar("blue", frame), B + 15, 63, 6, energyColour, B + 15, 24,
                        B + 15 + hudBarFill(rec.energy, rec.maxEnergy), 124, 0, 0);

  const int P = pulse();
  unsigned int colour = nmPlayers == 1 ? 0x80323C3Cu : playerGetMarkerColor(p, 128);
  // While the player's bit is set, the name is drawn at half brightness for 32 of every 64 draw
  // frames. Each channel is halved on its own so that no bits spill into its neighbour.
  if ((commNameMask >> p & 1) && (drawFrameNm & 32)) {
    const unsigned int r = (colour & 0xFF) / 2, g = (colour >> 8 & 0xFF) / 2, b = (colour >> 16 & 0xFF) / 2;
    colour = (colour & 0xFF000000u) | b << 16 | g << 8 | r;
  }
  // Replaces the marker colour, including the dimmed one, with a pulsing grey.
  if (levelUpPending(p)) {
    const unsigned int rg = static_cast<unsigned int>(std::clamp(P / 2 + 60, 0, 255));
    const unsigned int bl = static_cast<unsigned int>(std::clamp(P / 2 + 50, 0, 255));
    colour = 0x80000000u | bl << 16 | rg << 8 | rg;
  }
  char name[40];
  hudPanelName(rec.name, name, sizeof name, smallWidth);
  printCentred(smallFont, 5, colour, B + 73, 8, name);
  char level[8];
  std::snprintf(level, sizeof level, "%d", rec.earnedLevel);
  printCentred(smallFont, 6, colour, B + 129, 43, level);

  if (levelUpPending(p) && !(body->flags & 0x8) && rec.health > 0.0f) {
    // Reaches full alpha after 32 draws; HUDRunFrame sets it back to 0 when the player opens the
    // inventory.
    levelUpFade[p] = std::min(levelUpFade[p] + 4, 128);
    const unsigned int i = static_cast<unsigned int>(std::clamp(P + 103, 0, 255));
    textureDrawColor(hudTexture("hud_statusbar00glow.tex"), B + 4, 26, 6,
                     static_cast<unsigned int>(levelUpFade[p]) << 24 | i << 16 | i << 8 | i);
  }
  _texture* frameTex = hudTexture("hud_statusbar00.tex");
  if (nmPlayers >= 2 && crystalTex[p] && frameTex)
    textureDrawColor(crystalTex[p], B + 7 + frameTex->width / 2 - crystalTex[p]->width / 2 - 3, 29, 6, 0x80808080u);
  textureDrawColor(frameTex, B + 4, 26, 6, 0x80808080u);
  hudDrawStatusIcons(p);
  drawNewestQuickSpellMenu(p, 0, 0, 0, 0);
}

// ---- gold ----------------------------------------------------------------------------------

void hudGivePlayerGold(int p, Point3 where, int amount) {
  if (p < 0 || p > 3) return;
  GoldNumber* g = nullptr;
  for (GoldNumber& n : goldNumber)
    if (n.amount == 0) {
      g = &n;
      break;
    }
  // With all eight slots in flight the gold is credited at once, without a flying number, so none
  // is lost.
  if (!g) {
    player[p].gold += amount;
    return;
  }
  *g = GoldNumber{};
  g->amount = amount;
  g->player = static_cast<uint8_t>(p);
  // Counted in game frames: the count-up changes the player's record, which
  // every console of a network game must change at the same real frame.
  g->startFrame = frameNm;
  Point3 v;
  const float w = matTransform(&v, &worldViewMatrix, &where);
  // The limits allow a margin round the 640 by 480 picture: x from -30 to 670 and y from -60 to
  // 540 after the projection below.
  if (w < 20.0f || std::fabs(v.x) > 700.0f * w || std::fabs(v.y) > 300.0f * w) g->offScreen = 1;
  const float iw = w != 0.0f ? 1.0f / w : 0.0f;
  g->position = Point3{0.5f * v.x * iw + 320.0f, v.y * iw + 240.0f, v.z * iw};
  float dx = static_cast<float>(playerGoldx[p]) - g->position.x, dy = static_cast<float>(playerGoldy[p]) - g->position.y;
  const float len = std::sqrt(dx * dx + dy * dy);
  if (len > 0.0f) {
    dx /= len;
    dy /= len;
  }
  // The starting push is at right angles to the line to the purse, so numbers swing out to either
  // side before being pulled in. A random u of 0 to 65535 gives a speed from -4.5 to just under
  // 4.5.
  const float u = static_cast<float>(randNext(&eRandState));
  const float r = (u / 65536.0f - 0.5f) * 9.0f;
  g->velocity = Point3{dy * r, -dx * r, 0.0f};
}

void runGold() {
  for (GoldNumber& g : goldNumber) {
    // A number expires at 43 game frames, since 3 * 42 = 126 is still below 128. This matches the
    // fade in drawGold, whose alpha reaches 0 on that frame.
    if (g.amount == 0 || 3 * (frameNm - g.startFrame) < 128) continue;
    countUp[g.player & 3] += g.amount;
    g.amount = 0;
  }
  for (int p = 0; p < 4; ++p) {
    if (countUp[p] <= 0) continue;
    // Pays an eighth, rounded up, so the purse runs fast and then slows. From 100 the first step
    // is 107 >> 3 = 13, leaving 87; the rounding keeps the last step at 1 rather than 0, so the
    // count finishes.
    const int step = (countUp[p] + 7) >> 3;
    countUp[p] -= step;
    player[p].gold += step;
  }
}

void drawGold() {
  if (gameNoDraw || hudNoDraw) return;
  for (GoldNumber& g : goldNumber) {
    if (g.amount == 0 || !netPlayerIsLocal(g.player)) continue;
    const int p = g.player & 3;
    playerGettinIt[p] = 50;
    g.position.x += g.velocity.x;
    g.position.y += g.velocity.y;
    g.position.z += g.velocity.z;
    const float tx = static_cast<float>(playerGoldx[p]) - g.position.x;
    const float ty = static_cast<float>(playerGoldy[p]) - g.position.y;
    const float tz = -g.position.z;
    const float k = 0.006366f, damp = 1.0f - 0.08776589f;
    // A damped spring towards the purse: the pull grows with distance and about 9 percent of the
    // speed is lost each draw. The depth is drawn to 0 in the same way. This affects only the
    // picture; the credit depends on frameNm alone.
    g.velocity = Point3{(g.velocity.x + tx * k) * damp, (g.velocity.y + ty * k) * damp, (g.velocity.z + tz * k) * damp};
    const int alpha = std::clamp(128 - 3 * (frameNm - g.startFrame), 0, 128);
    char text[16];
    std::snprintf(text, sizeof text, "%d", g.amount);
    printLeft(defaultFont, 6, static_cast<unsigned int>(alpha) << 24 | kGoldColour,
              static_cast<int>(std::lround(g.position.x)), static_cast<int>(std::lround(g.position.y)), text);
  }
  for (int p = 0; p < 4; ++p) {
    if (!netPlayerIsLocal(p)) continue;
    // The purse fades in over 32 draws, stays while the hold count lasts and then fades out as
    // slowly.
    if (playerGettinIt[p] > 0) {
      --playerGettinIt[p];
      goldAlpha[p] = std::min(goldAlpha[p] + 4, 128);
    } else {
      goldAlpha[p] = std::max(goldAlpha[p] - 4, 0);
    }
    if (goldAlpha[p] <= 0 || !defaultFont) continue;
    char text[24];
    commaString(text, sizeof text, player[p].gold);
    const unsigned int c = static_cast<unsigned int>(goldAlpha[p]) << 24 | kGoldColour;
    // Odd players' text is shifted left by its own width, so the purse grows away from the screen
    // edge as digits are added.
    const int x = (p & 1) ? playerGoldx[p] - fontStringSize(defaultFont, text, 1000000) : playerGoldx[p];
    printLeft(defaultFont, 6, c, x, playerGoldy[p], text);
  }
  for (int p = 0; p < 4; ++p)
    if (goldAlpha[p] > 0)
      textureDrawColor(hudTexture("gold03.tex"), playerGoldIconx[p], playerGoldy[p] - 10, 6,
                       static_cast<unsigned int>(goldAlpha[p]) << 24 | 0x808080u);
}

// Settles everything at once: numbers still in flight and the unpaid part of countUp both go into
// the purse, then the display state is cleared. Needed wherever a purse must be complete, and a
// second call adds nothing.
void hudFinishGold() {
  for (GoldNumber& g : goldNumber) {
    if (g.amount) player[g.player & 3].gold += g.amount;
    g.amount = 0;
  }
  for (int p = 0; p < 4; ++p) {
    if (countUp[p] > 0) player[p].gold += countUp[p];
    countUp[p] = playerGettinIt[p] = goldAlpha[p] = 0;
  }
}

// ---- boss meter ----------------------------------------------------------------------------

void hudBossMeterDraw() {
  if (hudNoDraw || interfaceOn || !cameraNormal()) return;
  // The maximum follows the highest value seen and is never lowered here, so whoever starts a new
  // meter has to reset it.
  bossMeterMax = std::max(bossMeterMax, bossMeterCurrent);
  if ((bossMeterCurrent <= 0 || bossMeterMax < 1) && bossMeterAlpha < 1) {
    bossDrawnLast = 0;
    return;
  }
  // Once the value reaches 0 the meter fades by 4 a draw. From 78 that takes 20 draws, ending at
  // -2, which alphaWord clamps; the next call takes the early return.
  if (bossMeterCurrent <= 0) {
    bossMeterAlpha -= 4;
    bossMeterCurrent = 0;
  }
  // Two language values use the wider frame texture and a bar of 315 instead of 203.
  const bool wide = language == 3 || language == 4;
  if (smallFont) {
    fontStart(smallFont, 5, static_cast<unsigned int>(alphaWord(bossMeterAlpha)) | 0x464646u, -1);
    fontPrintCenteredu(320, 408, textGetString(bossMeterName), 1000000);
    fontEnd();
  }
  const float f = bossMeterMax > 0 ? static_cast<float>(bossMeterCurrent) / static_cast<float>(bossMeterMax) : 0.0f;
  const int x0 = wide ? 162 : 218;
  const int width = static_cast<int>(f * (wide ? 315.0f : 203.0f));
  unsigned int colour;
  // The first draw after a gap sets the alpha to 78, which is the 0x4E in the colour beside it.
  // Later draws use the stored alpha, and the bar turns grey for one draw whenever the value has
  // dropped since the last.
  if (!bossDrawnLast) {
    bossMeterAlpha = 78;
    colour = 0x4E181850u;
  } else {
    colour = static_cast<unsigned int>(alphaWord(bossMeterAlpha)) |
             (bossMeterCurrent < bossLastValue ? 0x808080u : 0x181850u);
  }
  rectangleDraw(x0, 414, x0 + width, 429, 5, colour);
  textureDrawColor(hudTexture(wide ? "bossmeter_pal.tex" : "bossmeter.tex"), wide ? 158 : 209, 409, 6, 0x80808080u);
  bossLastValue = static_cast<int16_t>(bossMeterCurrent);
  bossDrawnLast = 1;
}
