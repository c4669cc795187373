// The game loop: one game from the game's menus until the players leave it, a
// level change whenever a level is requested, the logic steps with the pads'
// new presses seen by the first step only, and the level's music chosen from a
// short history of combat activity.
#pragma once

#include <cstdint>

#include "gamecore/kernel/emath.h"

// The level-change record. A non-empty request makes the game loop change level.
struct LevelNameRecord {
  char request[80];   // a level name, optionally "_" and a sub-level name
  int8_t entry;       // entry point of the request (255 from the menus; -2 once consumed)
  char current[80];   // the loaded level, without its sub-level
  char sub[80];       // the loaded sub-level, or empty
  int8_t prevEntry;   // the entry of the request that loaded the current level
  char previous[80];  // full name of the level that was left
};
extern LevelNameRecord levelName;

// The game's frame counter: logic steps of the current level or screen.
extern int32_t frameNm;
// frameNm x k as a 16-bit angle. The product is formed in unsigned 32 bits:
// as a signed int it overflows after some 87 minutes of play.
inline short frameAngle(int k) {
  return static_cast<short>(static_cast<uint16_t>(static_cast<uint32_t>(frameNm) * static_cast<uint32_t>(k)));
}
// frameNm x k + add, wrapped to 32 bits as a signed product wraps, for the
// noise seeds, phases and divisions that need more than the 16 bits of an
// angle. A plain signed product overflows (undefined) after hours of play.
inline int32_t frameTimes(int k, int add = 0) {
  return static_cast<int32_t>(static_cast<uint32_t>(frameNm) * static_cast<uint32_t>(k) + static_cast<uint32_t>(add));
}
// The frame n frames from now, and whether a frame so formed has come; both
// keep working when the counter wraps.
inline int32_t frameAfter(int n) {
  return static_cast<int32_t>(static_cast<uint32_t>(frameNm) + static_cast<uint32_t>(n));
}
inline bool frameReached(int32_t frame) {
  return static_cast<int32_t>(static_cast<uint32_t>(frameNm) - static_cast<uint32_t>(frame)) >= 0;
}

extern int32_t gameControlPaused;         // frames the players' control stays held
extern uint8_t gameControlDontResetPause; // the hold is not released by idle pads
extern int32_t gameBailFromGameLoop;  // non-zero ends gameLoop after the frame; 101 also starts the credits
extern int32_t coreLoading;           // frames of texture settling still to wait
extern int32_t coreLoadingStart;      // drawFrameNm when the wait began
extern int32_t coreSwitchScene;       // frames of the scene-switch blur still to run
extern int32_t coreSwitchSceneStart;  // drawFrameNm when the switch began
extern uint32_t coreClearColor;       // clear colour of normal frames
extern float coreInterfaceBrightness[4];  // per player, 1.0 normal
extern float coreInterfaceFadeUpVal[4];   // per player, 0 to 1.0
extern int32_t coreLevelCommentTimer;     // frames until a player comments on a new level
extern int32_t coreHeadsetResetTimer;     // frames until voice chat comes back after a level change
extern int32_t musicTimer;                // frames until the theme restarts while music runs by time

// A game-state variable set once when gameLoop starts (null name: none).
struct SuperGamestateInit {
  char* name;
  int32_t value;
};
extern SuperGamestateInit superGamestateInit;

extern int32_t engineLastAITime;  // timer-0 ticks the last frame's logic took
extern Point3 playerStartPos[4];
extern int16_t playerStartYaw[4];

// The music's activity ring: one count of attacks per evaluation.
constexpr int kActivitySlots = 32;
extern int8_t worldActivityLevel[kActivitySlots];
extern int16_t currScorePos, startScorePos;  // newest and oldest slot
extern float currActivityScore;
extern int32_t lastMusicState;      // -1 ambient, 0 theme, 1 environment music, 2 combat music
extern int32_t timeLastTransition;  // frameNm of the last music change
extern int16_t numEnvironments;     // environment tunes of the level
extern int32_t musicLastEvaluation; // frameNm of the level's last music evaluation, -1 before it

// Runs a game; returns when gameBailFromGameLoop is set.
void gameLoop();
// Runs the given number of logic steps (the second argument is not used).
void coreGameStep(int steps, int);
// Performs the pending level change.
void startNewWorld();
// One music update.
void runMusic();
void coreStartLoading();
void coreStartSwitchScene(int frames);
void coreInterfaceFlare(int player);
void coreInterfaceFadeUp(int player);
void coreSetMusicTimer(int frames);
// The task "plotroute".
void plotRouteTask();
