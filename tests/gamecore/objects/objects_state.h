// A level's worth of object state put back to how a level starts, for the
// object tests and for the fuzz targets that read level objects and scripts.
#pragma once

#include <cstring>

#include "gamecore/creatures2/orc.h"
#include "gamecore/kernel/emath.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/kernel/list.h"
#include "gamecore/kernel/mem.h"
#include "gamecore/net/net.h"
#include "gamecore/objects/gametasks.h"
#include "gamecore/objects/objrecord.h"
#include "gamecore/objects/object.h"
#include "gamecore/objects/script.h"
#include "gamecore/props/vehicle.h"
#include "gamecore/world/line.h"
#include "gamecore/objects/factory.h"
#include "gamecore/objects/game.h"
#include "gamecore/objects/gameobj.h"
#include "gamecore/objects/prop.h"
#include "gamecore/save/save.h"
#include "gamecore/ui/frontend.h"
#include "gamecore/ui/hudmsg.h"
#include "gamecore/ui/hud.h"
#include "gamecore/ui/dialog.h"
#include "gamecore/ui/cutscene.h"
#include "gamecore/ui/playersel.h"
#include "gamecore/world/automap.h"
#include "gamecore/world/camera.h"
#include "gamecore/world/megatile.h"
#include "gamecore/world/route.h"
#include "gamecore/world/world.h"
#include "gamecore/objects/scriptnatives.h"
#include "gamecore/player/player.h"

// A fresh node pool, block pools and object manager; no world, the frame
// counters and random states at their start values.
inline void resetLevelObjects() {
  listInit();
  // The orcs' commander list outlives the link pool started afresh.
  Orc::m_commanderList.reset();
  blockAllocInit();
  // The fresh pools hold none of an earlier run's lines: forget them rather
  // than free their blocks into the new pools twice.
  for (Line*& l : gameLines) l = nullptr;
  gameLineCount = 0;
  vehicleForgetAll();
  objectInit();
  // No level save is being written: a save leaves the writer's pool in the
  // block it wrote, and an earlier test's block has gone with that test.
  poolStart = poolEnd = nullptr;
  objectIgnoreFlags = 0;
  objectDrawEnable = 1;
  objectVisUseCamCenter = 1;
  objectVisCount = 0;
  currentRunningObject = nullptr;
  frameNm = 1;
  gamePause = 0;
  coreLoading = 0;
  netNetworkMode = 0;
  syncRandState = 12345;
  world = nullptr;
  worldViewCenter = {0, 0, 0};
  worldCameraPos = {0, 0, 0};
  // A fresh heap holds no water pool (an earlier run's pool went with its heap).
  waterPatch = nullptr;
  nmWaterPatches = 0;
  waterList = waterListBack = nullptr;
  // A view that holds everything, inside the guard band too.
  for (int i = 0; i < 6; ++i) {
    worldFrustum[i] = worldClipFrustum[i] = FrustumPlane{{0, 0, 0}, 1.0f};
    for (int a = 0; a < 3; ++a) frustumNormalSign[i][a] = clipFrustumNormalSign[i][a] = 0;
  }
}

// The script host with no script, no game state and no calls pending, one
// player alive and none active.
inline void resetScriptHost() {
  std::memset(gameStateData, 0, sizeof gameStateData);
  scriptSuperClear();
  scriptSetScript(nullptr, 0);
  levelName = {};
  nmPlayers = 1;
  nmPlayersAlive = 1;
  playersAlive[0] = 0;
  activePlayer = -1;
  scriptInPostAction = 0;
  for (playerStruct& p : player) p = playerStruct{};
}
