// Character creation: the ten characters stand as NPCs in the creation level
// and the camera glides along a closed ring from one to the next. Each player
// in turn chooses one, shapes its look, spends ability points and types a
// name on the name pad; the packed records become real players at the next
// level start. In the town the same code stands the finished characters at
// their four markers.
#pragma once

#include <cstdint>

#include "gamecore/kernel/emath.h"
#include "gamecore/save/ramslot.h"

class NPC;
struct _modelHeader;
struct _texture;
struct _drawRecord;

constexpr int kSelectRows = 10;
constexpr int kSelectStyles = 8;  // hair and beard styles, and colour letters, a row can hold
constexpr int kSelectNameChars = 30;
constexpr int kSelectAbilityPoints = 20;

struct SelectTarget {
  const char* npcName;
  const char* raceKey;
  const char* classKey;
  const char* sexKey;
  uint8_t type;
  uint8_t characterClass;  // indexes abilityTable
  uint8_t hairOffset;      // 1: a hairless look counts as an extra hair style
  uint8_t beard;           // 1: the row offers a beard slider
  const char* weapon;
  uint8_t skinCount = 0, hairStyleCount = 0, hairColorCount = 0, beardCount = 0;
  _modelHeader* hairModels[kSelectStyles] = {};
  _modelHeader* beardModels[kSelectStyles] = {};
  _modelHeader *bodyModel = nullptr, *leggingsModel = nullptr, *bootsModel = nullptr;
  _modelHeader* weaponModel = nullptr;
  _texture* hairTextures[kSelectStyles][kSelectStyles] = {};
  _texture* beardTextures[kSelectStyles][kSelectStyles] = {};
  _texture *bodyTexture = nullptr, *leggingsTexture = nullptr, *bootsTexture = nullptr;
  _texture* weaponTexture = nullptr;
};

extern SelectTarget targets[kSelectRows];
extern const int32_t abilityTable[5][4];
extern const char* const statTable[4];

// ---- launch parameters (set by the title, the change-players screen or a level script) ----
constexpr int kPlayerSelectMessageChars = 128;
extern uint8_t playerSelectEnforce;
extern int32_t playerSelectCount;
extern int32_t playerSelectStartPlayer;
extern unsigned short playerSelectExitMessage[kPlayerSelectMessageChars];
extern char playerSelectNextName[64];
extern char playerSelectPrevName[64];
extern uint8_t playerSelectSuccessful;
// The characters made, one packed record per player.
extern playerEntry playerSelectInfo[4];

// The screen's own state keeps the short names it is known by inside a
// namespace of its own, clear of the card screens' fades and modes.
namespace playersel {
// ---- per-row looks ----
extern int8_t skinSetting[kSelectRows], hairStyleSetting[kSelectRows], hairColorSetting[kSelectRows],
    beardSetting[kSelectRows];

// ---- the camera ring ----
extern NPC* targetObjs[kSelectRows];
extern short yaws[kSelectRows];
extern Point3 hpos[kSelectRows], hvecs[kSelectRows];
extern Matrix33 lightMats[kSelectRows];
extern float lightInfo[kSelectRows][8];
extern int32_t src, dst;
extern float hermiteTime, delta, hermDeltaScale;
extern Point3 hermP0, hermP1, hermM0, hermM1;
extern short pitch1, pitch2;

// ---- the screen ----
extern int32_t selectMode, newMode, curPlayer, charDelta;
extern float bodyAlpha, headerAlpha, flareAlpha, flareDelta, lockAlpha, otherHermiteTime;
extern int32_t curSlider, lastSlider, maxSlider, statAllocation, curStat, statAllocWarn;
extern int32_t msgAlpha, msgAlphaDelta, requestToExit, startExitFade, firstTime;
extern int32_t throbR, throbG, throbB, throbA;
extern int32_t needEnforce, playerSelRunning;
extern char npcLumpName[16];
extern char playerSelectSoundLump[16];
}  // namespace playersel

// ---- operations ----
void playerSelectionSetup();
void playerSelectionStart();
int playerSelectionRunning();
void playerSelectionEnforce();
void playerSelectionTask();
int playerSelectionNPCVisible(NPC* npc);
void playerSelectionNPCDraw(NPC* npc, _modelHeader* model, _drawRecord* record);
uint64_t playerSelectionGetNPCActiveChunks(NPC* npc);

int changeSkin(int row, int step);
int changeHairStyle(int row, int step);
int changeHairColor(int row, int step);
int changeBeard(int row, int step);
int getHairStyle(int row);
void getHairAndSkin(int row);
bool getVifAndTex(const char* npcName, const char* part, _modelHeader** model, _texture** texture);
void initPosition(int from, int to);
void moveCamera();
void getTweeks(int row, short* yaw, short* pitch, Point3* offset);
void npcLookAtCamera();
void initLightInfo();
void initPreSelect();
void initPostSelect();
void allDone(int cancelled);

// The row an NPC stands for (its "name" tag), -1 for none.
int playerSelectionRowOf(NPC* npc);
// The row the current player's record shows.
int playerSelectionCurrentRow();
// Layout metrics of the language.
int getSummaryWidth();
int getSummaryGap();
int getSummaryGapWrap();
int getSliderWidth();
int gridAdjust();
// The prompt key of a mode and row.
const char* playerSelectionPromptKey(int mode, int row);
// Forgets every level object and pointer the screen held (a new level).
void playerSelectionReset();

// ---- the name pad ----
constexpr int kNameGridCount = 64;
namespace playersel {
extern unsigned char fontGrid[kNameGridCount];
extern int32_t nameGridW, nameGridCount, nameGridPos, namePos;
extern int32_t nameGridSrcX, nameGridSrcY, nameGridSrcW, nameGridDstX, nameGridDstY, nameGridDstW;
extern uint8_t showNoNamePrompt;
}  // namespace playersel
void initNamePad();
void switchToNamePad();
void resetName();
void setNewGridPosition(int place, int jump);
int doNamePad();
void drawNamePad();
