// The game session: it boots the game once, starts a new game, loads a level
// by name (its lumps, world, per-level parameters from the level table, music,
// ambience, entities and scene lights) and clears it again; and the small
// state every part of the game reads while a level runs (pause, presence of
// the players, difficulty, the level's flags and limits).
#pragma once

#include <cstdint>

#include "gamecore/kernel/emath.h"

// ---- the level table ---------------------------------------------------------------------
// One row of the table compiled into the program. A row with a null name ends
// the table; its other columns are the defaults of names that match no row.
struct LevelTableRow {
  const char* name;  // a base name, or base "_" sub-level
  float difficultyBase;
  float shadowBrightness;
  int32_t megatileBudgetKB;
  float deathHeight;
  float minCamHeight;
  float maxCamHeight;
  int32_t weatherKind;  // 0: none
  int32_t waterPatches;
  int32_t groundType;
  float tileEntityLightScale;
  uint32_t levelFlags;
  int16_t audioEffect[4];  // type, depth, third and fourth parameter
  int16_t environments;
};
constexpr int kLevelTableRows = 63;
extern const LevelTableRow levelTable[kLevelTableRows];

// The row of a level: the exact full name (base "_" sub-level; with no
// sub-level the name ends in "_"), else the first row the base name begins,
// else the first row whose name occurs inside the base name, else the
// defaults. Never null.
const LevelTableRow* gameFindLevelRow(const char* base, const char* sub);
// Whether the disc holds the level a request names ("cavern_2": the level
// "cavern"); a disc may hold only some of the game's levels.
bool gameLevelOnDisc(const char* request);
// The world difficulty of a row's base at a game difficulty.
float gameWorldDifficultyOf(float difficultyBase, int difficulty);

// The scene-light level of a level's flags: 128, 64 with 0x4000000 (which
// wins), 32 with 0x20000000.
int gameSceneLightLevel(uint32_t flags);

// The level flags that choose the scene-light level.
constexpr uint32_t kLevelFlagSceneLight64 = 0x4000000;
constexpr uint32_t kLevelFlagSceneLight32 = 0x20000000;

// ---- what a level load publishes ------------------------------------------------------------
extern int gameLevelLoading;        // 1 from the first step of a load to its twenty-eighth
extern int32_t gamePlayersPresent;  // 0 on the character-select and intro levels
extern float worldDifficulty;
extern uint32_t levelFlags;
extern int32_t megatile_ramkmax;    // a generated layout's memory budget in KB
extern float gameDeathHeight;
extern float gameMinCamHeight;
extern float gameMaxCamHeight;
extern int32_t groundType;
extern float worldTileEntityLightScale;
extern Box worldBoundingBox;        // the union of the world objects' boxes
extern void* gameDomeLump;          // "dome.lmp" when the level has a sky dome
extern Matrix34 gameDomeMatrix;     // the dome's placement, as last drawn

// ---- the session's switches ------------------------------------------------------------------
extern int gamePause;                 // non-zero while play is paused
extern uint8_t cheatMode;
extern int32_t gameCreatureThinkSpinner;  // next think slot of a new creature
extern int8_t gotPlayerStartThisLevel;    // 3: the level load fixed the players' starts
extern int32_t gameRecallInhibit;       // non-zero: the level is a no-save zone
extern uint8_t gameHidePlayers;         // the players are not drawn while non-zero
extern uint8_t gameNetReplicateQuestItems;  // 1: the next restore shares player 0's quest items
extern float gamePlayerLightAttenuate;  // the players' light attenuation (1.0)
extern int gameNoDraw;                  // a full-screen screen hides the game
extern uint8_t gameOver;
extern char startEntranceName[32];      // entrance of the players in the next level
extern uint8_t gameShowEnemiesInMap;    // the automap shows the enemies

// ---- the player model lumps -------------------------------------------------------------------
constexpr int kPlayerModels = 10;
extern const char* const playerModelLump[kPlayerModels];
extern const char* const playerModelLumpLow[kPlayerModels];
extern const char* const playerModelPrefix[kPlayerModels];
constexpr int kPlayerLumpLock = 5;
constexpr int kGameLumpLock = 10;
// A player's model index, checked: card or network data may hold anything,
// and a value outside the tables becomes model 0 with a line.
int gamePlayerModel(int player);

// ---- the session -------------------------------------------------------------------------------
// Once per run: the game camera (first time only), the skills' ramps.
void gameBoot();
void gameInitSkillRamps();
// At each entry into the game: the tasks "camera" and "drawWorld", the
// configuration, the global sounds, help messages, a new game.
void gameInit();
void gameResetGameState();
void gameInitPostFrontend();
void gameInitGlobalSounds();
// Loads the level of that base name; the sub-level and the level left come
// from the level-change record.
void gameLoadWorld(char* name);
// The steps of the load that read the level lump (disc data): its world
// resource, the music line of its dialogue table and its ambience text;
// name is the level's.
void gameTakeLevelLump(void* lump, const char* name);
// The union of the world objects' boxes into worldBoundingBox (objects that
// lie outside the world resource are not read).
void gameMeasureWorld();
// Whether re-entering the level just left keeps its lumps: its seed record
// (card data) matches the generated layout, or it has none.
bool gameLevelLumpsStay(const char* name);
// Loads the players' model lumps and head parts when the player set changed;
// 1 when it reloaded them.
int loadPlayerLumps();
// Clears the level's game state; full also frees its lumps and water patches.
void gameClear(int full);
// The loaded level's full name; out holds 160 bytes.
void gameGetFullLevelName(char* out);
float gameDifficultyScale();
float gameTreasureRamp();
float gameItemTreasureRamp();
