// The in-game overlay: a status panel per player (name, bars, level, marker
// crystal, timed status icons), the flying gold and the purses, the boss meter,
// the quick-spell ring, the HUD's messages to every console, the compass, the
// portrait bust, the screen fade and the letterbox, the network camera hint
// and the trouble display; and the pause menu's recall and debug page.
#pragma once

#include <cstdint>

#include "gamecore/kernel/emath.h"

class GameObject;
struct Menu;

// ---- flags and inputs other subsystems set ------------------------------------------------

struct _texture;
struct _modelHeader;
// The HUD's global icon slots, filled when the game starts.
constexpr int kGlobalIcons = 64;
extern _texture* globalIcons[kGlobalIcons];
extern int32_t hudNoDraw;       // the whole HUD is hidden
extern uint8_t interfaceOn;     // a full-screen game screen is open
extern int32_t shopRunning;     // the shop screen is open
extern int32_t hudNetWaiting;   // the consoles wait for each other: no inventory, no ring
extern uint8_t hudBustCovered;  // something lies over the bust this frame
extern int32_t hudDisplayNetCamToggle;
extern int32_t gameFlags[4];    // bit 0: flash the health bar once
extern int32_t levelUpFade[4];
extern int32_t fadeTimer[4][7];
extern int32_t fadeIconY[4][7];
extern int32_t iconAlpha[4][7];

// ---- gold ----------------------------------------------------------------------------------

constexpr int kGoldNumbers = 8;
struct GoldNumber {
  Point3 position;  // screen x, y and depth
  Point3 velocity;
  int32_t startFrame;
  int32_t amount;  // 0: free
  uint8_t player;
  uint8_t offScreen;
};
extern GoldNumber goldNumber[kGoldNumbers];
extern int32_t countUp[4];
extern int32_t playerGettinIt[4];
extern int32_t goldAlpha[4];
extern const int playerGoldx[4], playerGoldy[4], playerGoldIconx[4];

// ---- boss meter ----------------------------------------------------------------------------

extern int32_t bossMeterCurrent, bossMeterMax;
extern int32_t bossMeterAlpha;
extern char bossMeterName[128];  // a text key

// ---- the panel's geometry ------------------------------------------------------------------

extern const int hudPanelX[4];      // name, bars, level, crystal
extern const int hudIconX[4];       // status icons
extern const int hudPendingClamp[4];
constexpr int kHudBarWidth = 99;

// ---- tasks ---------------------------------------------------------------------------------

void HUDInit();
void HUDRunFrame();
void HUDDrawFrame();
void runHUD(int player);
void hudGivePlayerGold(int player, Point3 where, int amount);
// The seven timed status icons of a local player's panel, and their timers.
void hudDrawStatusIcons(int player);
void runGold();
void drawGold();
void hudFinishGold();
void hudBossMeterDraw();
// The panel's pieces as numbers, for the drawing and its checks: the bar's
// filled width (0-99) of value over maximum; the right end of a pending
// extension; the experience fill; the name as shown (cut to width).
int hudBarFill(float value, float maximum);
int hudPendingEnd(int player, float value, float pending, float maximum);
int hudExperienceFill(int experience, int level);
void hudPanelName(const char* name, char* out, int capacity, int (*width)(const char*));
// "1,234,567".
void commaString(char* out, int capacity, int value);
// The debug cheat: controller 0 presses SELECT while holding L2 and R2.
constexpr uint32_t kHudCheatHeld = 0x1 | 0x2, kHudCheatPress = 0x100;

// ---- the quick-spell ring ------------------------------------------------------------------

extern int32_t curBoxOld[4];
extern int32_t quickSpellAlpha[4];
void drawNewestQuickSpellMenu(int player, int side, int assignMode, char kind, long value);
void hudAssignQuickSpell(int player, int button, int entry);
void hudAssignSpellBookSpell(int player, int entry, int kind, long value);
int hudGetButtonIcon(int buttonBit);
int hudGetRemappedButtonIcon(int player, int action);
// The entry a held direction word highlights, -1 with none.
int hudRingEntry(uint32_t held);

// ---- the HUD's messages to every console ---------------------------------------------------

enum : uint8_t {
  kHudMsgQuickSpell = 0,
  kHudMsgSpellBook = 1,
  kHudMsgBusy = 2,
  kHudMsgRecall = 3,
  kHudMsgSavePoint = 4,
  kHudMsgPlayerExit = 5,
  kHudMsgLevelWarp = 6,
};
constexpr int kHudWarpNameBytes = 80;
extern int hudMsgHandle;
extern int netWaitMsgHandler;
void hudInitNet();
void hudMsgCallback(unsigned char* data, int length);
void netWaitCallBack(unsigned char* data, int length);
// Whether the message is one the handler takes (the exact length of its
// opcode, its player and its values in range, sent by that player's console).
bool hudMsgValid(const unsigned char* data, int length);
void msgHudAssignQuickSpell(int player, int button, int entry);
void msgHudAssignSpellBookSpell(int player, int entry, int kind, long value);
void msgHudSetPlayerBusy(char player, char flag);
void msgHudRecall(char player);
void msgHudSavePoint(GameObject* savepoint);
int msgHudPlayerExit();
// False (and nothing sent) for a name of 80 bytes or more.
bool hudNetLevelWarp(const char* level);
void hudNetWaitMsgStart();
void hudNetWaitMsgReady();
// The reference every console gives a save crystal: its index among the
// level's crystals (0xFFFFFFFF for an object that is none).
uint32_t hudSavePointId(GameObject* savepoint);
// An identifier of a class name and whole position (FNV-1a).
uint32_t hudSavePointId(const char* className, Point3 position);

// ---- compass, bust, fade, letterbox, camera hint, trouble ----------------------------------

extern uint8_t drawCompassOn;
extern Point3 drawCompassPoint;
extern unsigned short drawCompassTitle[32];
extern uint8_t drawBustOn;
extern char drawBustTexName[32];
extern unsigned short drawBustTitle[32];
extern int32_t drawBustCur, drawBustMax;
extern float bustAlpha;
extern int32_t fadeDownVal;
void hudShowCompass(Point3 target, const unsigned short* text);
void drawCompass();
// The compass model at a point turned to a yaw: once over everything (no
// depth read), then once more depth-tested without volumetric and local
// lights; the model and light options are reset after each.
void hudDrawCompassModel(_modelHeader* model, _texture* texture, Point3 at, short yaw);
void hudShowBust(const char* texture, const unsigned short* text, int current, int maximum);
void drawBust();
int hudFadeScreen(int step);
void hudResetFadeScreen(int dark);
void hudLetterBox();
int hudGetFadeIconPos(int player, int slot);
void doNetCamToggle();
void hudNetTrouble();

// ---- recall and the debug page -------------------------------------------------------------

extern Menu superMainMenu[];
extern Menu warpMenu[];
extern const char* const hudHubLevels[6];
void debugMainPageAccept(const char* row);
void debugDrawCoordinates();
void showCoords();
void colorLevelNames(Menu* menu);
void cleanUp();
// Clean Up's tidy-up of player 0's lists: one item per category stays (the
// first of the best value), the rest are sold for 0.4 of their value.
void cleanUpInventory();
void cleanUpFunc1(GameObject* object);
void cleanUpFunc2(GameObject* object);
void killExpendableFunc(GameObject* object);
void debugRecall(int player);
void newLevel(const char* name);
// The warp list's opening row: the current level's base name, else the last.
int hudWarpOpeningRow();
// A warp-list row chosen: in network play only the message goes out.
void hudWarpAccept(int row);
