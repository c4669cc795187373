// Stand-in declarations of the game objects, rules and level scripting that
// graphics, start-up, the game loop and the object manager use before the
// game session and the entity factory are built (see README.md). The objects
// and the level-script host are real: gamecore/objects/.
#pragma once

#include <cstdint>

#include "gamecore/kernel/emath.h"
#include "gamecore/objects/gameobj.h"
#include "gamecore/objects/prop.h"
#include "gamecore/objects/gametasks.h"  // the game tasks are real
#include "gamecore/objects/factory.h"  // the entity factory is real
#include "gamecore/objects/script.h"  // the level-script host is real
#include "standins/player.h"

// ---- the game session ------------------------------------------------------------------
extern int32_t gamePlayersPresent;        // the players' objects exist in this level
extern int gamePause;                     // non-zero while play is paused
extern int32_t gameControlPaused;         // frames the players' control stays held
extern uint8_t gameControlDontResetPause; // the hold is not released by idle pads
extern uint8_t cheatMode;
extern int32_t gameCreatureThinkSpinner;  // next think slot of a new creature
extern int8_t gotPlayerStartThisLevel;    // 3: the level load fixed the players' starts
extern int8_t recallEnter;                // the players arrive by recall

void gameBoot();
void gameInit();
void gameClear(int);
// Loads the level's lump "<level>.lmp" when the disc holds one.
void gameLoadWorld(char* level);
void gameDrawWorld();
// The pause flag.
int gameIsPaused();

// ---- difficulty and level ------------------------------------------------------------------------
namespace item {
struct description;
}
extern float worldDifficulty;  // the game's difficulty
// The current level's flag word: 0x100 underwater, 0x40000 icy.
extern uint32_t levelFlags;

// ---- the entity factory's maker of this subsystem's class not built yet ------------
// The wave maker of a "Line" entity. It stands for building its class in place (recorded as
// "make <Class>" with its yaw); the stand-in builds no object and answers null.
GameObject* makeWaveMaker(Point3 pos, short yaw, char** tags);


// ---- props made in code ------------------------------------------------------------
struct _texture;
// The current world difficulty factor of treasure; the stand-in answers
// standinTreasureRamp (1.0).
float gameTreasureRamp();
extern float standinTreasureRamp;
// The game's difficulty: 1 easy, 2 and 3 the harder ones.
extern int32_t gameDifficulty;

// ---- what the script natives use of the game session ---------------------------------
extern int gameLevelLoading;            // non-zero while a level loads
extern int32_t gameRecallInhibit;       // non-zero: the level is a no-save zone
extern uint8_t gameHidePlayers;         // the players are not drawn while non-zero
extern float gamePlayerLightAttenuate;  // the players' light attenuation (1.0)
extern int gameNoDraw;                  // a full-screen screen hides the HUD
extern uint8_t gameOver;
extern char startEntranceName[32];      // entrance of the players in the next level
// The number of players whose health is above 0.
// Closes menus, shop, inventory and card operations and releases vehicles (recorded).
// Starts the death screen (recorded).
// Raises the camera shake (recorded with the whole amount).

// The loaded level's full name: the level, and "_" and the sub-level when one
// is set.
void gameGetFullLevelName(char* out);
