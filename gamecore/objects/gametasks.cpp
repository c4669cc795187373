/*
 * Supplies the tasks that choose visibility points, update the camera, draw the world and play out
 * the death of the party, together with small queries about the players. Some tests go by the
 * flags of the objects from playerGetObject, others by the health in the player array, and the two
 * are separate sources. enumerateAlivePlayers rebuilds the live lists that gameCheckForDeathScreen
 * reads, so the counts are as fresh as its last call. When the shared timer runs out, that check
 * either requests another level or calls gameDeathStart, which installs gameDeath as a task that
 * stays until the reload is done.
 */
#include "gamecore/objects/gametasks.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <typeinfo>

#include "gamecore/graphics/font.h"
#include "gamecore/graphics/light.h"
#include "gamecore/graphics/model.h"
#include "gamecore/kernel/corethreads.h"
#include "gamecore/kernel/lump.h"
#include "gamecore/kernel/engine.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/kernel/pad.h"
#include "gamecore/kernel/task.h"
#include "gamecore/net/net.h"
#include "gamecore/objects/game.h"
#include "gamecore/objects/object.h"
#include "gamecore/objects/script.h"
#include "gamecore/objects/trigger.h"
#include "gamecore/world/world.h"
#include "gamecore/creatures1/creature.h"
#include "gamecore/objects/factory.h"
#include "gamecore/objects/gameobj.h"
#include "gamecore/objects/prop.h"
#include "gamecore/player/playerobj.h"
#include "gamecore/player/shop.h"
#include "gamecore/player/invscreen.h"
#include "gamecore/player/player.h"
#include "gamecore/player/recall.h"
#include "gamecore/props/props.h"
#include "gamecore/save/save.h"
#include "gamecore/kernel/emath.h"
#include "gamecore/ui/hudmsg.h"
#include "gamecore/ui/pausemenu.h"
#include "gamecore/ui/hud.h"
#include "gamecore/ui/dialog.h"
#include "gamecore/ui/cutscene.h"
#include "gamecore/world/automap.h"
#include "gamecore/world/camera.h"

// Packed from the front, not indexed by player: with players 1 and 3 alive it begins 1, 3 and
// nmPlayersAlive is 2. Entries past the count are left over from earlier rebuilds and must not be
// read.
int32_t playersAlive[4] = {0, 0, 0, 0};
int32_t nmPlayersAlive = 0;
int32_t localPlayersAlive[4] = {0, 0, 0, 0};
int32_t localNmPlayersAlive = 0;
int32_t lastNmLocalPlayersAlive = 0;
int32_t validLocalPlayer = -1;
int16_t gameDeathTimer = kDeathTimerFrames;
// Indexed by player number, unlike the packed lists above.
int16_t gameDeathTimerSingle[4] = {kDeathTimerFrames, kDeathTimerFrames, kDeathTimerFrames, kDeathTimerFrames};
int8_t gameDeathStage = 0;
int8_t gameDeathNetwork = 0;
float gameCameraShake = 0.0f;
int32_t gameMusicTimer = 0;

namespace {

constexpr float kCloseToCamera = 480.0f;
constexpr int kDeathPadFilter = 10;
constexpr int kFadedOut = 128;
constexpr int kPauseFreeFrames = 50;
constexpr int kDomeTurn = 3;  // angle units per frame on the levels whose sky turns

// The players' objects stand in for their creatures until the player code
// builds them as game objects: their position and flags are what is read.
Player* creatureOf(int i) { return playerGetObject(i); }
// Goes by an object flag, not by health, and is false for a missing object, so callers can pass
// the result of creatureOf straight in.
bool alive(const Player* p) { return p && !(p->flags & kObjNeverTarget); }

// Height is ignored and the edge is outside: with r 480, a point exactly 480 away in x fails.
bool withinSquare(Point3 a, Point3 b, float r) { return std::fabs(a.x - b.x) < r && std::fabs(a.y - b.y) < r; }

// Carries the answer out of the object walk, because the callback returns nothing.
// gameCheckNoSaveZone has to clear it before each walk.
bool noSaveZoneFound;
void checkNoSaveZone(GameObject* o) {
  // typeid matches Trigger itself and not classes derived from it, which also makes the
  // static_cast below valid. Once a zone is found, the rest of the walk falls straight through
  // here.
  if (noSaveZoneFound || typeid(*o) != typeid(Trigger)) return;
  auto* t = static_cast<Trigger*>(o);
  if (!t->scriptName || std::strcmp(t->scriptName, "noSaveZone") != 0) return;
  for (int i = 0; i < 4; ++i)
    if (Player* p = creatureOf(i); p && player[i].health > 0.0f && t->pointInside(p->pos)) noSaveZoneFound = true;
}

}  // namespace

void gameResetDeathTimers() {
  gameDeathTimer = kDeathTimerFrames;
  for (int16_t& t : gameDeathTimerSingle) t = kDeathTimerFrames;
}

// ---- tasks --------------------------------------------------------------------------------------

void gameSetObjectVis() {
  // A dialogue takes over completely: the speaker becomes the single visibility point and the
  // camera centre is switched off.
  if (Creature* talker = DLG_GetDialogCreature()) {
    objectVisCount = 1;
    objectVisPoints[0] = talker->pos;
    objectVisUseCamCenter = 0;
    return;
  }
  bool camCentre = gameCam && gameCam->GetMode() != 1;
  // Players in a network game are not held to one shared view, so the camera centre counts there
  // during cut scenes alone.
  if (netNetworkMode) camCentre = camCentre && cutMode;
  objectVisUseCamCenter = camCentre ? 1 : 0;
  int n = 0;
  for (int i = 0; i < 4; ++i)
    if (Player* p = creatureOf(i)) objectVisPoints[n++] = p->pos;
  objectVisCount = static_cast<int8_t>(n);
}

void gameMiscTaskSync() {
  playerRecallSpell();
  playerCheckRecallHotKey();
}

void gameCameraTask() {
  if (gameCam && !netNetworkMode) gameCam->Update();
}

void gameDrawWorld() {
  if (gameNoDraw) return;
  worldSetViewCenter();
  if (!coreLoadingScreenRunning && !hudNoDraw && world) drawAutoMap();
  worldDrawWorld(world);
  if (!coreLoadingScreenRunning) drawDome();
}

void drawDome() {
  if (!gameDomeLump) return;
  // The matrix is rebuilt around the camera on each draw, so the sky never comes nearer and the
  // turn below does not add up from frame to frame.
  matMakeTrans(&gameDomeMatrix, worldCameraPos);
  static const char* const kTurning[] = {"hate1", "hate3", "hatecut", "intro"};
  // The angle comes from the frame number and wraps in 16 bits without a jump: frame 65535 gives
  // 196605, which is 65533 in 16 bits, and the next frame gives 0, again 3 further on.
  for (const char* level : kTurning)
    if (std::strcmp(levelName.current, level) == 0)
      matRot(&gameDomeMatrix, 2, static_cast<short>((frameNm & 0xFFFF) * kDomeTurn));
  modelClippingOn = 1;
  // Without depth writes the dome cannot hide anything drawn after it.
  modelSetNoZWrite();
  lightDisableLocalLights();
  short ambient[4] = {128, 128, 128, 128};
  lightSetAmbientOnly();
  lightSetAmbientColor(ambient);
  // The indices must run without gaps, since the first one lacking a model or a texture ends the
  // dome.
  for (int i = 0;; ++i) {
    lumpEntry model = lumpFindByType(gameDomeLump, "vif", i);
    lumpEntry texture = lumpFindByType(gameDomeLump, "tex", i);
    if (!model || !texture) break;
    modelDraw(static_cast<_modelHeader*>(model.data), static_cast<_texture*>(texture.data), 0,
              Point3{1000000.0f, 0.0f, 0.0f}, &gameDomeMatrix, nullptr, static_cast<unsigned long>(-1), nullptr, 0);
  }
  modelResetOptionalParams();
  lightResetOptionalParams();
}

// ---- queries ------------------------------------------------------------------------------------

void enumerateAlivePlayers() {
  // Has to come before the counts are cleared, or the previous local count would be lost.
  lastNmLocalPlayersAlive = localNmPlayersAlive;
  nmPlayersAlive = 0;
  localNmPlayersAlive = 0;
  validLocalPlayer = -1;
  for (int i = 0; i < 4; ++i) {
    if (!alive(creatureOf(i))) continue;
    playersAlive[nmPlayersAlive++] = i;
    if (netPlayerIsLocal(i)) {
      localPlayersAlive[localNmPlayersAlive++] = i;
      if (validLocalPlayer < 0) validLocalPlayer = i;
    }
  }
}

int gameCheckPlayerAlive() {
  int n = 0;
  for (const playerStruct& p : player) n += p.health > 0.0f ? 1 : 0;
  return n;
}

Creature* gameFindClosestPlayer(Point3 at) {
  Creature* best = nullptr;
  float bestD2 = 1e11f;
  for (int i = 0; i < 4; ++i) {
    Player* p = creatureOf(i);
    // Distance alone decides among the objects present; neither health nor the live flag is looked
    // at.
    if (!p) continue;
    const float dx = p->pos.x - at.x, dy = p->pos.y - at.y, dz = p->pos.z - at.z;
    const float d2 = dx * dx + dy * dy + dz * dz;
    if (d2 < bestD2) {
      bestD2 = d2;
      best = p;
    }
  }
  return best;
}

bool gameSomeoneInShop() {
  if (!netNetworkMode) return false;
  for (int i = 0; i < 4; ++i)
    if (Player* p = creatureOf(i); alive(p) && (p->flags & 0x800000)) return true;
  return false;
}

int gameIsPaused() {
  if (netNetworkMode) return gamePause;
  if (cutMode) return coreLoading != 0;
  if (frameNm < kPauseFreeFrames) return 0;
  return gamePause || coreLoading || (hudNoController && !DLG_Active());
}

bool gamePositionVisible(Point3* p, float r) {
  // Relies on the choice gameSetObjectVis made last, but reads the players' present positions
  // rather than the stored points.
  if (objectVisUseCamCenter) return withinSquare(worldViewCenter, *p, r);
  for (int i = 0; i < 4; ++i)
    if (Player* c = creatureOf(i); c && withinSquare(c->pos, *p, r)) return true;
  return false;
}

bool gameCloseToCamera(Point3* p) { return withinSquare(worldViewCenter, *p, kCloseToCamera); }

Point3 gameFlatCollidePoints[4], gameFlatCollideNormals[4];

void gameBuildCollisionPlanes(Point3* reference) {
  for (int i = 0; i < 4; ++i) {
    const FrustumPlane& f = worldFrustum[i];
    // Length of the normal's horizontal part. Dividing by it turns the sloping plane into an
    // upright one facing the same way.
    const float flat = std::sqrt(f.n[0] * f.n[0] + f.n[1] * f.n[1]);
    // A side plane lying flat (a camera looking along it) keeps no one in:
    // its normal stays zero and every point is on its inner side.
    const Point3 n = flat > 1e-6f ? Point3{f.n[0] / flat, f.n[1] / flat, 0.0f} : Point3{0, 0, 0};
    // Horizontal distance from the camera to where the plane meets the reference height, less 60
    // to step outward against the normal. With a normal of (0.6, 0, 0.8) and the camera 300 above
    // the reference, it is 300 * 0.8 / 0.6 - 60 = 340.
    const float along = flat > 1e-6f ? (worldCameraPos.z - reference->z) * f.n[2] / flat - 60.0f : 0.0f;
    gameFlatCollideNormals[i] = n;
    // The camera's height serves as z because the normal has no vertical part, so any height gives
    // the same plane.
    gameFlatCollidePoints[i] = Point3{worldCameraPos.x + n.x * along, worldCameraPos.y + n.y * along, worldCameraPos.z};
  }
}

bool gameCheckNoSaveZone() {
  if (gameRecallInhibit || DLG_Active()) return true;
  for (int i = 0; i < 4; ++i)
    if (Player* p = creatureOf(i); p && p->vehicle) return true;
  noSaveZoneFound = false;
  objectIterateRunLists(checkNoSaveZone);
  return noSaveZoneFound;
}

void gameSetMusicTimer(int32_t frames) {
  gameMusicTimer = frames;
  coreSetMusicTimer(frames);
}

void gameGetShortPlayerName(const char* name, Font* font, int32_t maxWidth, char* out) {
  constexpr size_t kOut = 64;
  char text[kOut];
  std::snprintf(text, sizeof text, "%s", name);
  size_t len = std::strlen(text);
  bool dropped = false;
  // Measures again after each dropped character and stops at an empty string at the latest. A name
  // of 10 characters of which 7 fit comes out as those 7 followed by the dots.
  while (len > 0 && fontStringSize(font, text, static_cast<int>(len)) > maxWidth) {
    text[--len] = 0;
    dropped = true;
  }
  std::snprintf(out, kOut, dropped ? "%s..." : "%s", text);
}

void gameSetCameraShake(bool noRumble, float amount) {
  // Keeping the larger value stops a weak shake from cutting a strong one short. The rumble below
  // uses the new amount itself, so 10 gives 0.6 even during a stronger shake.
  if (amount > gameCameraShake) gameCameraShake = amount;
  if (noRumble) return;
  for (int i = 0; i < 4; ++i)
    if (creatureOf(i) && player[i].health > 0.0f) padBigRumble(i, amount * 0.06f, 1.0f);
}

void gameNetKick(int32_t keepVehicles) {
  if (!netNetworkMode) return;
  int me = netGetLocalPlayerNm(0);
  msgHudSetPlayerBusy(static_cast<char>(me), 0);
  debugClearStartMenu();
  invShutDown(me);
  hudKick();
  MC_Kick();
  shopKick();
  if (keepVehicles) return;
  for (int i = 0; i < 4; ++i) {
    Player* p = creatureOf(i);
    if (!alive(p) || !p->vehicle) continue;
    // What a player rides need not be a Vehicle; anything else fails the cast and is left alone.
    if (auto* v = dynamic_cast<Vehicle*>(p->vehicle)) v->Kick();
  }
}

// ---- death --------------------------------------------------------------------------------------

void gameCheckForDeathScreen() {
  // Both kinds of death timer stand still during cut scenes and pauses.
  if (cutMode || gameIsPaused()) return;
  if (gamePlayersPresent && nmPlayersAlive == 0 && nmPlayers > 0) {
    padFilter = kDeathPadFilter;
    // True on the single frame where the timer steps from 1 to 0. It then stays at 0, so the
    // sequence cannot start again until gameResetDeathTimers has run.
    if (gameDeathTimer > 0 && --gameDeathTimer == 0) {
      if (std::strcmp(levelName.current, "hate3") == 0 && nmPlayers == 1 && !netNetworkMode) {
        gamePlayersPresent = 0;
        scriptSetGameState("whichAct", -1);
        std::snprintf(levelName.request, sizeof levelName.request, "actintro");
        // As a signed byte 255 is stored as -1.
        levelName.entry = static_cast<int8_t>(255);
      } else {
        gameNetKick(0);
        gameDeathStart(0);
      }
    }
  }
  if (nmPlayersAlive < nmPlayers)
    for (int i = 0; i < 4; ++i)
      if (player[i].health <= 0.0f && gameDeathTimerSingle[i] > 0) --gameDeathTimerSingle[i];
}

void gameDeathStart(int32_t network) {
  // The stage must be back at 0 before the task is added, because gameDeath continues from
  // whatever stage it finds.
  gameDeathStage = 0;
  gameDeathNetwork = static_cast<int8_t>(network);
  hudResetFadeScreen(0);
  engineAddTask(gameDeath, 20, "deathTask", 0);
}

void gameDeath() {
  // One stage is handled per call: fade until hudFadeScreen reports 128, then blank the display
  // and start loading, then wait.
  switch (gameDeathStage) {
    case 0:
      if (hudFadeScreen(4) == kFadedOut) gameDeathStage = 1;
      break;
    case 1:
      engineDisplayDisable = 1;
      if (gameDeathNetwork) netNetworkMode = 1;
      MC_LoadRamSlot();
      gameDeathStage = 2;
      break;
    default: {
      char full[160];
      gameGetFullLevelName(full);
      // Both conditions are needed: no level request may be pending, and the current level must be
      // the one the save names. Until then the task stays and tests again on its next call.
      if (levelName.request[0] == 0 && std::strcmp(full, MC_GetLoadName()) == 0) engineRemoveTask(gameDeath);
      break;
    }
  }
}
