// The game's per-frame tasks and the small shared queries built on the
// players' state: which players are alive and local, where objects are
// visible from, whether the game is paused, whether the players stand where
// saving is forbidden, and the death sequence that fades out and reloads the
// last save when every player has died.
#pragma once

#include <cstdint>

#include "gamecore/kernel/emath.h"

struct Font;
class Creature;

constexpr int16_t kDeathTimerFrames = 200;

// The live players in player order, and the local ones among them.
extern int32_t playersAlive[4];
extern int32_t nmPlayersAlive;
extern int32_t localPlayersAlive[4];
extern int32_t localNmPlayersAlive;
extern int32_t lastNmLocalPlayersAlive;  // the local count before the last rebuild
extern int32_t validLocalPlayer;         // the first live local player, -1 none

extern int16_t gameDeathTimer;           // runs while every player is dead
extern int16_t gameDeathTimerSingle[4];  // each dead player's own
extern int8_t gameDeathStage;
extern int8_t gameDeathNetwork;          // the death sequence began in a network game
extern float gameCameraShake;
extern int32_t gameMusicTimer;

// The death timers back to 200 (gameClear).
void gameResetDeathTimers();

// ---- tasks ----
void gameSetObjectVis();   // "gameSetObjectVis", priority 0
void gameMiscTaskSync();   // "gameMiscSync", priority 1
void gameCameraTask();     // "camera", priority 11
void gameDeath();          // "deathTask", priority 20, while dying
// The draw task "drawWorld", priority 30: the automap, the world and the sky
// dome (the dome and the automap not behind the loading screen).
void gameDrawWorld();
// The level's "dome.lmp": model i with texture i until either runs out,
// around the camera, turning on the levels that turn their sky.
void drawDome();

// ---- queries ----
// The pause flag alone in a network game; otherwise loading during a cut
// scene, nothing in the first 50 frames, else pause, loading or a missing
// controller outside dialogues and cut scenes.
int gameIsPaused();
void enumerateAlivePlayers();
// Players whose health is above 0.
int gameCheckPlayerAlive();
// The players' creature nearest to p (by squared distance, below 1e11), or
// null when no player has one.
Creature* gameFindClosestPlayer(Point3 p);
// In a network game: a live player is in a shop.
bool gameSomeoneInShop();
// Some player (or, with the camera centre in use, the view centre) lies
// within r of p in x and in y.
bool gamePositionVisible(Point3* p, float r);
bool gameCloseToCamera(Point3* p);
// The four vertical planes that keep the players on the shared screen, for
// a reference height: each side plane of the view frustum stood upright where
// it meets that height, then moved 60 units outward. Normals point into the view.
extern Point3 gameFlatCollidePoints[4], gameFlatCollideNormals[4];
void gameBuildCollisionPlanes(Point3* reference);
// Recall inhibited, a dialogue, a player riding, or a live player inside a
// "noSaveZone" trigger.
bool gameCheckNoSaveZone();
void gameSetMusicTimer(int32_t frames);
// The shake becomes the larger of itself and amount; unless noRumble, every
// living player with a creature feels it in the pad.
void gameSetCameraShake(bool noRumble, float amount);
// In a network game: this console's menus, shop, inventory, HUD and card
// service close, and unless keepVehicles every rider is thrown out.
void gameNetKick(int32_t keepVehicles);
// Copies name into out, dropping its last characters (and adding "...")
// while it is wider than maxWidth in the font; out holds 64 bytes.
void gameGetShortPlayerName(const char* name, Font* font, int32_t maxWidth, char* out);

// ---- death ----
void gameCheckForDeathScreen();
void gameDeathStart(int32_t network);
