// Recall: the hot key sends the request on the HUD's channel, whose handler
// checks it and starts the same countdown on every console; at its end the
// recall points go into the player records and the level change is asked for.
#include "gamecore/player/recall.h"

#include <cstdio>
#include <cstring>

#include "gamecore/graphics/light.h"
#include "gamecore/kernel/emath.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/kernel/pad.h"
#include "gamecore/kernel/task.h"
#include "gamecore/net/net.h"
#include "gamecore/objects/game.h"
#include "gamecore/objects/gametasks.h"
#include "gamecore/objects/objfind.h"
#include "gamecore/player/itemgrid.h"
#include "gamecore/player/player.h"
#include "gamecore/player/playerframe.h"
#include "gamecore/player/playerobj.h"
#include "gamecore/ui/cutscene.h"
#include "gamecore/ui/dialog.h"
#include "gamecore/ui/hud.h"

int8_t playerRecalled = 0;
int8_t recallEnter = 0;
int32_t recallOn = 0;
Point3 recallPos[4] = {};

namespace {

constexpr const char* kHubs[5] = {"varnholt", "gnomehub", "beachhub", "elfhub", "airhub"};

// The level request: a bounded copy of a name of at most capacity bytes (a
// stored recall level may fill its field without a terminator).
void request(const char* level, size_t capacity) {
  std::snprintf(levelName.request, sizeof levelName.request, "%.*s", static_cast<int>(strnlen(level, capacity)), level);
  levelName.entry = kRecallRequest;
}

bool mayRecall(int p) {
  Player* body = playerGetObject(p);
  if (!body) return false;
  if (gameControlPaused || gameIsPaused() || DLG_Active() || body->noControlCountdown || recallOn || hudNetWaiting)
    return false;
  if (netGetCameraCustomControl(p)) return false;
  if (engineTaskActive("jumpgate") || engineTaskActive("pauseMenu")) return false;
  return !body->vehicle && !(body->flags & kPlayerBusy);
}

}  // namespace

const char* recallHubOfFlags(uint32_t flags) {
  static const struct {
    uint32_t bit;
    const char* hub;
  } kOrder[] = {{0x20000, "varnholt"}, {0x10000, "gnomehub"}, {0x8000, "beachhub"}, {0x400, "elfhub"}, {0x200, "airhub"}};
  for (const auto& o : kOrder)
    if (flags & o.bit) return o.hub;
  return nullptr;
}

bool recallIsHub(const char* level) {
  for (const char* h : kHubs)
    if (std::strcmp(level, h) == 0) return true;
  return false;
}

void playerCheckRecallHotKey() {
  for (int i = 0; i < localNmPlayersAlive && i < 4; ++i) {
    const int p = localPlayersAlive[i];
    if (p < 0 || p > 3 || !mayRecall(p)) continue;
    const pad& c = gridPad(p);
    if ((c.held & static_cast<uint32_t>(actionButton[p])) && (c.pressed & 0x100u)) msgHudRecall(static_cast<char>(p));
  }
}

int playerRecallSpell() {
  if (recallOn == 0) return 0;
  const int players = nmPlayers < 4 ? nmPlayers : 4;
  if (recallOn == kRecallFrames) {
    for (int n = 0; n < players; ++n) {
      haloColor[n][0] = 100, haloColor[n][1] = 200, haloColor[n][2] = 255;
      castLightColor[n][0] = 86, castLightColor[n][1] = 126, castLightColor[n][2] = 250, castLightColor[n][3] = -96;
      lightIntensity[n] = 0.0f;
      lightInc[n] = 0.05f;
    }
  }
  if (--recallOn != 0) return 0;
  for (int n = 0; n < players; ++n) {
    lightIntensity[n] = lightInc[n] = 0.0f;
    if (Player* body = playerGetObject(n)) lightDeactivate(&body->spellLight);
  }
  bool alive = false;
  for (int n = 0; n < players; ++n) alive = alive || player[n].health > 0.0f;
  if (cutMode || !alive) return 0;
  if (recallIsHub(levelName.current)) {
    playerRecalled = 1;
    for (int n = 0; n < players; ++n) recallPos[n] = player[n].recallPosition;
    request(player[0].recallLevel, sizeof player[0].recallLevel);
    return kRecallRequest;
  }
  int firstAlive = -1;
  for (int n = 0; n < players && firstAlive < 0; ++n)
    if (playerGetObject(n) && player[n].health > 0.0f) firstAlive = n;
  char full[160];  // the longest full name the game forms
  gameGetFullLevelName(full);
  for (int n = 0; n < players; ++n) {
    Player* body = playerGetObject(n);
    if (body && player[n].health > 0.0f) {
      player[n].recallPosition = body->pos;
    } else if (firstAlive >= 0) {
      player[n].recallPosition = objectFindEmptySpot(playerGetObject(firstAlive)->pos, 72, 24, nullptr);
    }
    // The saved field holds 31 characters; every level name is far shorter.
    std::snprintf(player[n].recallLevel, sizeof player[n].recallLevel, "%.31s", full);
  }
  recallEnter = 1;
  if (const char* hub = recallHubOfFlags(levelFlags)) request(hub, sizeof levelName.request);
  levelName.entry = kRecallRequest;
  return kRecallRequest;
}
