// Stand-in for the game session: a level is its lump; pausing is the pause
// flag alone; the players' kicks, camera shakes and the world's drawing are
// recorded or do nothing. Calls are recorded.
#include "standins/objects.h"

#include <cstdio>
#include <string>

#include "gamecore/graphics/animsound.h"
#include "gamecore/kernel/cd.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/kernel/lump.h"
#include "gamecore/kernel/mem.h"
#include "gamecore/objects/attack.h"
#include "gamecore/objects/gameconfig.h"
#include "gamecore/objects/object.h"
#include "standins/calls.h"
#include "standins/player.h"

int32_t gamePlayersPresent = 0;
int gamePause = 0;
int32_t gameControlPaused = 0;
uint8_t gameControlDontResetPause = 0;
uint8_t cheatMode = 0;
int32_t gameCreatureThinkSpinner = 0;
int8_t gotPlayerStartThisLevel = 0;
int8_t recallEnter = 0;

void gameBoot() { standinRecord("gameBoot"); }
void gameInit() {
  standinRecord("gameInit");
  gameApplyGameConfig();
  animSetSpecialSoundHandler(specialSoundHandler);
}

// The level's objects are destroyed and the pools rebuilt, which ends every
// player object of the level.
void gameClear(int) {
  objectClear();
  blockAllocInit();
  for (playerStruct& p : player) p.playerObject = nullptr;
  gameResetDeathTimers();
}

void gameLoadWorld(char* level) {
  standinRecord(std::string("gameLoadWorld ") + level);
  char lump[kLumpNameChars];
  int n = std::snprintf(lump, sizeof lump, "%s.lmp", level);
  if (n > 0 && n < static_cast<int>(sizeof lump) && cdCheckForFileInCurrentLayer(lump)) lumpLoad(lump);
}

float worldDifficulty = 1.0f;
uint32_t levelFlags = 0;

float standinTreasureRamp = 1.0f;
float gameTreasureRamp() { return standinTreasureRamp; }

void gameDrawWorld() {}
int gameIsPaused() { return gamePause; }

GameObject* makeWaveMaker(Point3, short yaw, char**) {
  standinRecord(std::string("make WaveMaker") + " " + std::to_string(static_cast<int>(yaw)));
  return nullptr;
}


int32_t gameDifficulty = 1;

int gameLevelLoading = 0;
int32_t gameRecallInhibit = 0;
uint8_t gameHidePlayers = 0;
float gamePlayerLightAttenuate = 1.0f;
int gameNoDraw = 0;
uint8_t gameOver = 0;
char startEntranceName[32] = {};

void gameGetFullLevelName(char* out) {  // out holds 160 bytes
  if (levelName.sub[0])
    std::snprintf(out, 160, "%s_%s", levelName.current, levelName.sub);
  else
    std::snprintf(out, 160, "%s", levelName.current);
}
