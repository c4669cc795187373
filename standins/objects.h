// Stand-in declarations of the game objects, rules and level scripting that
// graphics, start-up and the game loop use before that subsystem is built
// (see README.md). The real subsystem replaces this header and objects.cpp.
#pragma once

#include <cstdint>

#include "gamecore/kernel/emath.h"
#include "gamecore/kernel/list.h"

// The base of every object in a level: its leading fields in order (the
// sound sequences link to listReference and follow pos).
class GameObject {
 public:
  virtual ~GameObject() = default;
  ListHead listReference;
  ListHead runReference;
  ListHead gridReference;
  uint32_t flags = 0;
  Point3 pos = {0, 0, 0};
};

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
// The object draw pass switch: while 0 nothing of the objects or effects draws.
extern int objectDrawEnable;
// The game's blood setting: 0 hides blood decals.
extern int g_BloodLevel;
void gameSetObjectVis();
void gameMiscTaskSync();

// ---- objects -----------------------------------------------------------------------
void gameobjInit();
void objectInit();
Point3 objectFindEmptySpot(Point3 pos, int spread, int radius, char* ok);

// ---- level scripts -----------------------------------------------------------------
void scriptInit();
void scriptRun();
void scriptSetGameState(char* name, int value);
void scriptSetScript(void* script);
