// Stand-in declarations of the game objects, rules and level scripting that
// graphics, start-up, the game loop and the object manager use before the
// game session, the entity factory and the level-script host are built (see
// README.md). The objects themselves are real: gamecore/objects/.
#pragma once

#include <cstdint>

#include "gamecore/kernel/emath.h"
#include "gamecore/objects/gameobj.h"
#include "gamecore/objects/prop.h"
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
extern int32_t playersAlive[4];
extern int32_t nmPlayersAlive;

void gameBoot();
void gameInit();
void gameClear(int);
// Loads the level's lump "<level>.lmp" when the disc holds one.
void gameLoadWorld(char* level);
void enumerateAlivePlayers();
void gameCheckForDeathScreen();
void gameDrawWorld();
// The pause flag.
int gameIsPaused();
void gameSetObjectVis();
void gameMiscTaskSync();

// ---- difficulty and level ------------------------------------------------------------------------
namespace item {
struct description;
}
extern float worldDifficulty;  // the game's difficulty
// The current level's flag word: 0x100 underwater, 0x40000 icy.
extern uint32_t levelFlags;

// ---- the entity factory -----------------------------------------------------------
// Builds the object of a level entity's class; the stand-in knows no class.
GameObject* createByName(char* name, Point3 pos, short yaw, char** tags);

// ---- level scripts -----------------------------------------------------------------
void scriptInit();
void scriptRun();
void scriptSetGameState(char* name, int value);
void scriptSetScript(void* script);
// Runs the level script's public function of that name; -1 when no script is
// installed or none has the name.
int scriptStart(char* name);

// ---- props made in code ------------------------------------------------------------
struct _texture;
// An item lying in the world, as a rigid body carrying it leaves it at rest
// (the item props are not built yet): a resting prop with the item; recorded
// when built.
class ItemProp : public Prop {
 public:
  ItemProp(Point3 pos, item::description* item, Matrix34* m);
  item::description item;
};
// Gives the item to the player: 1 taken, 0 refused. The stand-in records
// "playerMaybeGetItem <player>" and answers standinItemTaken (1 by default).
int playerMaybeGetItem(int player, item::description* item);
extern int standinItemTaken;
// The game's difficulty: 1 easy, 2 and 3 the harder ones.
extern int32_t gameDifficulty;
