/*
 * Runs a game from set-up to bail-out, one displayed frame at a time. gameLoop prepares state and
 * tasks, repeats frame until gameBailFromGameLoop is non-zero, then clears up. A level change is
 * asked for by filling levelName.request: the next frame picks it up before drawing starts, and
 * changeLevel has startNewWorld split the name, load the world and create the players, then waits
 * for textures to settle. Game logic advances in steps, of which one displayed frame may hold
 * several, so frameNm counts steps while drawFrameNm counts frames. The music is chosen from a
 * ring of recent activity counts that other code adds to.
 */
#include "gamecore/kernel/gameloop.h"

#include "gamecore/creatures1/creature.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <new>

#include "gamecore/graphics/anim.h"
#include "gamecore/graphics/draw.h"
#include "gamecore/graphics/draw2d.h"
#include "gamecore/graphics/floor.h"
#include "gamecore/graphics/light.h"
#include "gamecore/graphics/particle.h"
#include "gamecore/graphics/texture.h"
#include "gamecore/kernel/cd.h"
#include "gamecore/kernel/core.h"
#include "gamecore/kernel/corethreads.h"
#include "gamecore/kernel/engine.h"
#include "gamecore/kernel/lump.h"
#include "gamecore/kernel/mem.h"
#include "gamecore/kernel/pad.h"
#include "gamecore/kernel/task.h"
#include "gamecore/kernel/text.h"
#include "gamecore/objects/objfind.h"
#include "gamecore/sound/sound.h"
#include "platform/kernel.h"
#include "platform/log.h"
#include "gamecore/net/comm.h"
#include "gamecore/net/net.h"
#include "gamecore/net/vikeyboard.h"
#include "gamecore/net/lockstep.h"
#include "gamecore/net/lantest.h"
#include "gamecore/net/launch.h"
#include "gamecore/net/textchat.h"
#include "gamecore/kernel/emath.h"
#include "gamecore/ui/frontend.h"
#include "gamecore/ui/pausemenu.h"
#include "gamecore/ui/hud.h"
#include "gamecore/ui/hudmsg.h"
#include "gamecore/ui/dialog.h"
#include "gamecore/ui/cutscene.h"
#include "gamecore/ui/playersel.h"
#include "gamecore/world/camera.h"
#include "gamecore/world/megatile.h"
#include "gamecore/world/route.h"
#include "gamecore/world/world.h"
#include "gamecore/objects/factory.h"
#include "gamecore/objects/game.h"
#include "gamecore/objects/gameobj.h"
#include "gamecore/objects/gametasks.h"
#include "gamecore/objects/prop.h"
#include "gamecore/objects/script.h"
#include "gamecore/player/playerobj.h"
#include "gamecore/player/shop.h"
#include "gamecore/player/armorcache.h"
#include "gamecore/player/inventory.h"
#include "gamecore/player/playerfight.h"
#include "gamecore/player/recall.h"
#include "gamecore/player/statsview.h"
#include "gamecore/save/save.h"

LevelNameRecord levelName;
int32_t frameNm = 0;
int32_t gameControlPaused = 0;
uint8_t gameControlDontResetPause = 0;

int32_t gameBailFromGameLoop = 0;
// Non-zero while loading. It counts down one per pass without textures loading and goes back to 10
// whenever one is, so it reaches 0 only after a quiet stretch.
int32_t coreLoading = 10;
int32_t coreLoadingStart = 0;
int32_t coreSwitchScene = 0;
int32_t coreSwitchSceneStart = 0;
uint32_t coreClearColor = 0x80000000;
float coreInterfaceBrightness[4] = {1.0f, 1.0f, 1.0f, 1.0f};
float coreInterfaceFadeUpVal[4] = {1.0f, 1.0f, 1.0f, 1.0f};
int32_t coreLevelCommentTimer = 0;
int32_t coreHeadsetResetTimer = 0;
int32_t musicTimer = 0;
SuperGamestateInit superGamestateInit = {nullptr, 0};
int32_t engineLastAITime = 0;
Point3 playerStartPos[4] = {};
int16_t playerStartYaw[4] = {};

// Ring of activity counts. currScorePos is the newest slot and startScorePos lies just before the
// oldest one scored; equal positions mean that no history exists yet.
int8_t worldActivityLevel[kActivitySlots] = {};
int16_t currScorePos = 0, startScorePos = 0;
float currActivityScore = 0.0f;
// What the music code started last: -1 ambience, 0 theme, 1 environment music, 2 combat music.
// runMusic switches on it to pick what may follow.
int32_t lastMusicState = -1;
int32_t timeLastTransition = 0;
int16_t numEnvironments = 0;
int32_t musicLastEvaluation = -1;

namespace {

constexpr uint32_t kInterfaceClearColour = 0x80000000;
constexpr int kSettleFrames = 251;
constexpr int kLoadingFrames = 351;
constexpr int kSwitchSceneFrames = 351;
constexpr int kDecompressFramesBeforeHalfRate = 21;
// Stick directions are not presses that keep the players' control held.
constexpr uint32_t kNotStickBits = 0xFF0FFFFF;

int decompressFrames = 0;  // consecutive field-mode frames with textures decompressing

void checkStack(int line) { _engineCheckStack("core.cc", line); }

// Copies at most size - 1 characters and always ends the copy.
void copyName(char* to, size_t size, const char* from, size_t length) {
  // The size must be at least 1: size - 1 is unsigned and would wrap at 0. The source needs no
  // terminator, since exactly length characters are read.
  if (length > size - 1) length = size - 1;
  std::memcpy(to, from, length);
  to[length] = 0;
}

// The loaded level's full name: its name and, with a sub-level, "_" and the
// sub-level. Both came from one request of at most 79 characters, so the
// name always fits a level-name field.
void fullLevelName(char* out, size_t size) {
  const size_t current = strnlen(levelName.current, sizeof levelName.current);
  copyName(out, size, levelName.current, current);
  // The '_' overwrites the terminator that copyName has just put at index current, so it is
  // written only if a character is left after it. The second copy then has a size of at least 1,
  // as copyName needs.
  if (levelName.sub[0] && current + 1 < size) {
    out[current] = '_';
    copyName(out + current + 1, size - current - 1, levelName.sub, strnlen(levelName.sub, sizeof levelName.sub));
  }
}

bool anyPlayerAlive() {
  for (int i = 0; i < nmPlayers && i < 4; ++i)
    if (player[i].health > 0.0f) return true;
  return false;
}

// The hubs' shop tiers.
int hubShopTier(const char* level) {
  // Whole names are compared, without the sub-level, because changeLevel passes levelName.current.
  // A level that is no hub gives 0, which makes changeLevel skip the shop.
  static const struct {
    const char* level;
    int tier;
  } kHubs[] = {{"varnholt", 1}, {"gnomehub", 2}, {"beachhub", 3}, {"elfhub", 4}, {"elfhubn", 4}, {"airhub", 5}};
  for (const auto& h : kHubs)
    if (std::strcmp(level, h.level) == 0) return h.tier;
  return 0;
}

// The frames after a level change in which textures settle behind the loading
// screen, which draws meanwhile.
void settleTextures() {
  // Needs coreStartLoading first: it sets the count that keeps this loop going and the start frame
  // that its time limit is measured from.
  while (coreLoading != 0) {
    enumerateAlivePlayers();
    if (gameCam) gameCam->Update();
    gameDrawWorld();
    if (cutMode) cutRunFrame(true);
    cdProcess();
    texProcessLoad(-1);
    hostTimer0Write(0);
    texProcessDecompress();
    // Ten passes in a row without a texture loading end the wait: 10, 9, and so on to 0. A single
    // texture still loading puts the count back to 10.
    coreLoading = texIsLoading() ? 10 : coreLoading - 1;
    bool armourPending = false;
    for (int i = 0; i < nmPlayers && i < 4; ++i) {
      Player* p = playerGetObject(i);
      if (p && p->preCacheArmor()) {
        armourPending = true;
        // Pending armour keeps the count at 3 or more, so even a count that has just reached 0
        // goes on. Once nothing is pending, three more quiet passes finish the wait.
        if (coreLoading < 3) coreLoading = 3;
      }
    }
    // A worn piece is read only frames after it is asked for, and frames are
    // the loading screen's: give it the next one rather than spin.
    if (armourPending) engineSyncVBlank();
    // The time limit overrides both textures and armour, so that an asset which never finishes
    // cannot hold the level back for good. It counts displayed frames, not passes of this loop.
    if (drawFrameNm - coreLoadingStart >= kSettleFrames) coreLoading = 0;
  }
}

void changeLevel() {
  // Survives from one level change to the next, so the network game is launched at the first
  // suitable change and not started again at later ones.
  static bool networkLaunched = false;
  if (netNetworkMode) {
    if (MC_KickProtect) subDrawLoop([] { return mcProcessKick() ? 1 : 0; });
    netWaitForPeersToCatchUp();
  }
  hostPrintf("to level %s\n", levelName.request);
  frameNm = 0;
  if (netNetworkMode && netBroadCastStart && !networkLaunched) {
    networkLaunched = true;
    netInit();
    netStartNetworkGameInit();
    simpleDrawLoop(netStartNetworkGameFrame);
    netStart();
  }
  // The recall flags have to be read here, because startNewWorld clears both of them. After a
  // recall the music timer keeps running from where it was.
  if (!playerRecalled && !recallEnter) musicTimer = 50;
  engineSetDisplayDisable(1);
  if (!MC_SavingOrLoading && gameCam && (MC_GetAsyncMode() != 7 || MC_FrontEndImport)) gameCam->Reset(1, 0);
  particlesPaused = 0;
  worldDrawEnable = 0;
  gameCreatureThinkSpinner = 0;
  checkStack(__LINE__);
  startNewWorld();
  checkStack(__LINE__);
  // Comes after the world load, so that the time the load takes does not use up the frame limit of
  // settleTextures.
  coreStartLoading();
  scriptRun();
  checkStack(__LINE__);
  if (netNetworkMode) netStartLevel();
  settleTextures();
  checkStack(__LINE__);
  if (netNetworkMode) {
    netGameStep(true, false);
    netClearContact();
    // One step per displayed frame: the wait for the other consoles is
    // counted in frames, and a console still loading is not dropped by a
    // host that spun through its silence count in a moment.
    do {
      netGameStep(true, true);
      if (netInContact()) break;
      engineSyncVBlank();
    } while (netTrouble <= 500);
  }
  if (int tier = hubShopTier(levelName.current)) shopStart(0, 1, tier);
  coreEndLoadingScreen();
  P_Clear();
  drawListClear();
  engineSetDisplayDisable(6);
  engineSetScreenColor(-128, -128, -128, 0);
  worldDrawEnable = 1;
  if (void* env = lumpQuery("env.lmp")) {
    lumpEntry e = lumpFindByType(env, "etex", 0);
    auto* t = static_cast<_texture*>(e.data);
    // The tests run from left to right: an entry too small to hold a _texture is never
    // initialised, and one that fails to initialise is not loaded as the environment map.
    if (e && e.size >= static_cast<int32_t>(sizeof(_texture)) && textureInitTexture(t)) engineLoadEnvTex(t);
  }
  // Set to zero again, since code run during the load may have moved it. Play and the music
  // evaluation then count from step 0.
  frameNm = 0;
  checkStack(__LINE__);
  corePrintIopMemory("preLevelStart %dk %dk\n");
}

void levelComment() {
  // The countdown stands still during cut scenes, pauses, menus and dialogs, so the comment is put
  // off rather than lost.
  if (coreLevelCommentTimer <= 0 || cutMode || gamePause || interfaceOn || DLG_Active()) return;
  // Fires as the timer reaches 1. From 250 that is after 249 counted frames; the next frame takes
  // it to 0, where the test above stops it.
  if (--coreLevelCommentTimer == 1 && gamePlayersPresent && nmPlayers > 0)
    playerPlaySound(randNext(&eRandState) % nmPlayers, 2);
}

// A level change to a level the disc does not hold (a sample disc holds a
// few of the game's levels, and recalls, gates, exits and scripts may name
// any): the players stay where they are.
void refuseLevelNotOnDisc() {
  hostPrintf("level %s is not on this disc: staying in %s\n", levelName.request,
             levelName.current[0] ? levelName.current : "no level");
  levelName.request[0] = 0;
  levelName.entry = -2;
  // Without this a later, unrelated level change would still count as a recall and put the players
  // at the recall positions.
  playerRecalled = 0;
  recallEnter = 0;
  if (gamePlayersPresent) hudSetInfoMessage(textGetString("ErrorLevelNotOnDisc"), 150, -1, 0);
}

void frame() {
  levelComment();
  // With players present but none alive the request is dropped, unless the front end is running or
  // the memory card code is busy.
  if (levelName.request[0] && gamePlayersPresent && !engineTaskActive("frontend") && !MC_Busy() &&
      !anyPlayerAlive())
    levelName.request[0] = 0;
  // With no level yet there is nowhere to stay: the load stops on the
  // missing lump as it would on any disc without its first level.
  if (levelName.request[0] && levelName.current[0] && !gameLevelOnDisc(levelName.request)) refuseLevelNotOnDisc();
  if (coreHeadsetResetTimer != 0 && --coreHeadsetResetTimer == 0) commEnable = 1;
  // Done before engineFrameStart, because the loading screen shows frames of its own during the
  // change and must not do so inside an open frame. The rest of this function then draws the new
  // level's first frame.
  if (levelName.request[0]) changeLevel();

  engineFrameStart(interfaceOn || coreLoading || coreSwitchScene ? kInterfaceClearColour : coreClearColor, false);
  // Timer 0 is read on both sides of the game steps; the difference, in ticks, is the time they
  // took in this frame, whichever of the two branches ran.
  const uint32_t aiStart = hostTimer0Read();
  const int steps = engineGetAIStepCount();
  if (netNetworkMode) {
    netGameStep(false, false);
  } else {
    padProcess();
    coreGameStep(steps, 0);
  }
  engineLastAITime = static_cast<int32_t>(hostTimer0Read() - aiStart);
  engineRunTasks(0, TASK_FLAG_DRAW);

  // The countdown moves only while no texture is loading, and each counted frame sets the blur
  // again. The limit below, in displayed frames, ends the switch even if loading never stops.
  if (coreSwitchScene) {
    if (!texIsLoading()) {
      --coreSwitchScene;
      engineSetBlur(64);
    }
    if (drawFrameNm - coreSwitchSceneStart >= kSwitchSceneFrames) {
      coreSwitchScene = 0;
      engineSetBlur(64);
    }
    // The blurred previous picture stays: nothing new is drawn.
    drawListClear();
  } else if (texIsDecompressing() && !fullFrameMode) {
    // Drops to 30 frames a second on the 22nd frame in a row that decompresses in field mode. Once
    // in that mode the branch below runs instead and clears the count.
    if (++decompressFrames > kDecompressFramesBeforeHalfRate) engineSetVideoMode(true);
  } else {
    decompressFrames = 0;
  }

  runMusic();
  soundFrame();
  animFrame();
  cdProcess();
  texProcessLoad(-1);
  item::picProcess();
  texProcessDecompress();

  // The minutes are worked out for 60 frames a second: 3600 frames print as 1.
  if (drawFrameNm % 600 == 0) hostPrintf("still running %d min\n", drawFrameNm / 3600);

  if (coreLoading) {
    coreLoading = texIsLoading() ? 10 : coreLoading - 1;
    if (drawFrameNm - coreLoadingStart >= kLoadingFrames) coreLoading = 0;
    // Whatever this frame queued is thrown away while loading, including on the frame in which the
    // count reaches 0. The first picture kept is the next frame's.
    drawListClear();
    if (coreLoading == 0) {
      engineSetScreenColor(-128, -128, -128, 0);
      engineDisplayDisable = 0;
    }
  }
  engineFrameEnd(false);

  for (int i = 0; i < 4; ++i) {
    // A flare set to 2.0 falls back towards 1 by a fifth of the excess each frame: 1.8, 1.64,
    // 1.512. A fade-up climbs from 0 by 0.12 and is capped at 1 on its ninth frame.
    if (coreInterfaceBrightness[i] > 1.0f)
      coreInterfaceBrightness[i] = (coreInterfaceBrightness[i] - 1.0f) * 0.8f + 1.0f;
    if (coreInterfaceFadeUpVal[i] < 1.0f)
      coreInterfaceFadeUpVal[i] = std::min(coreInterfaceFadeUpVal[i] + 0.12f, 1.0f);
  }
}

}  // namespace

// ---- the game ----------------------------------------------------------------------------

void gameLoop() {
  frameNm = 0;
  if (netNetworkMode) {
    // The synchronised state came with the network launch.
    eRandState = 0;
  } else {
    // Both generators start from the same cycle count, so a local game differs from run to run.
    eRandState = syncRandState = hostCycleCounter();
  }
  levelName.previous[0] = 0;
  levelName.current[0] = 0;
  musicLastEvaluation = -1;
  gameInit();
  // The game's start cleared the entrance; one asked for on the command line
  // is for the first level of the first game alone.
  std::memcpy(startEntranceName, coreFirstEntrance, sizeof startEntranceName);
  coreFirstEntrance[0] = 0;
  engineAddTask(worldRunWaterTask, 0, "runwater", 2);
  inventoryInit();
  supersampleMode = 1;
  engineSetDisplayDisable(1);
  gameBailFromGameLoop = 0;
  lightVU0StoppedProcessing();
  coreInterfaceBrightness[0] = coreInterfaceBrightness[1] = 1.0f;
  engineAddTask(gameSetObjectVis, 0, "gameSetObjectVis", 0);
  engineAddTask(plotRouteTask, 1000, "plotroute", 0);
  engineAddTask(gameMiscTaskSync, 1, "gameMiscSync", 0);
  engineAddTask(textMessageProcess, 123, "textMessageProcess", 0);
  engineAddTask(textMessageDraw, 125, "textMessageDraw", TASK_FLAG_DRAW);
  engineAddTask(commProcess, 124, "commProcess", 0);
  // The name is cleared after use, so the requested state goes into one game only and not into the
  // next call of gameLoop.
  if (superGamestateInit.name) {
    scriptSetGameState(superGamestateInit.name, superGamestateInit.value);
    superGamestateInit.name = nullptr;
  }

  while (!gameBailFromGameLoop) frame();

  engineDisplayDisable = 2;
  bossMeterCurrent = bossMeterMax = 0;
  engineSetDisplayDisable(1);
  cheatMode = 0;
  scriptSetScript(nullptr, 0);
  gameClear(1);
  for (int s = 0; s < 3; ++s) soundResetStream(s);
  lumpClear(10);
  playerDeallocateArmorCaches();
  debugClearStartMenu();
  particlesPaused = 0;
  gamePause = 0;
  world = nullptr;
  // Of the bail-out values, only 101 starts the front end here; the others just return to the
  // caller.
  if (gameBailFromGameLoop == 101) frontEndInit(1);
}

void coreGameStep(int steps, int) {
  // Network games never hold the players' control, so whatever was set locally is cancelled before
  // the steps run.
  if (netNetworkMode) gameControlPaused = 0;
  uint32_t pressed[4], repeat[4];
  for (int i = 0; i < 4; ++i) {
    // Saved because the step loop wipes the presses. They are put back at the end, for the draw
    // tasks that frame runs afterwards.
    pressed[i] = pads[i].pressed;
    repeat[i] = pads[i].repeat;
  }
  for (int s = 0; s < steps; ++s) {
    engineRunTasks(TASK_FLAG_DRAW, -1);
    if (!netNetworkMode && !gameIsPaused() && !coreLoading) ++frameNm;
    // Later steps of the frame see no new presses.
    for (pad& p : pads) p.pressed = p.repeat = 0;
    // The presses are already wiped here, even in the first step: only that step's tasks see them,
    // so one press cannot act twice in a frame with two steps.
    enumerateAlivePlayers();
    gameCheckForDeathScreen();
    padRunFrame();
  }
  if (gameControlPaused > 0 && !gameControlDontResetPause) {
    bool held = false;
    for (const pad& p : pads) held = held || (p.held & kNotStickBits) != 0;
    // Runs down once per frame, not per step, and only while a button stays down. With 30 left,
    // holding gives 29, and letting go of everything gives 0 at once. Stick directions do not
    // count as holding.
    gameControlPaused = held ? gameControlPaused - 1 : 0;
  }
  // The draw pass sees this frame's presses.
  for (int i = 0; i < 4; ++i) {
    pads[i].pressed = pressed[i];
    pads[i].repeat = repeat[i];
  }
}

void startNewWorld() {
  checkStack(__LINE__);
  // The old level's entities are saved under its full name, so this must come before the name
  // fields are overwritten below. Nothing is saved when no level was loaded or while the death
  // task is active.
  if (levelName.current[0] && !engineTaskActive("deathTask")) {
    char full[sizeof levelName.current + 1 + sizeof levelName.sub];
    fullLevelName(full, sizeof full);
    MC_SaveLevelEntities(full);
  }
  checkStack(__LINE__);
  levelName.request[sizeof levelName.request - 1] = 0;
  int actChanged = 0;
  if (!engineTaskActive("frontend")) actChanged = MC_SetActByLevelName(levelName.request);
  MC_CheckPlayerImportOrChange();
  playerSelectionEnforce();

  // Rebuilt from current and sub, so it has to run before the new request replaces them.
  fullLevelName(levelName.previous, sizeof levelName.previous);
  const char* request = levelName.request;
  // Only the first '_' splits: "a_b_c" becomes level "a" with sub-level "b_c", and fullLevelName
  // joins them to "a_b_c" again.
  const char* split = std::strchr(request, '_');
  if (split) {
    copyName(levelName.current, sizeof levelName.current, request, static_cast<size_t>(split - request));
    copyName(levelName.sub, sizeof levelName.sub, split + 1, std::strlen(split + 1));
  } else {
    copyName(levelName.current, sizeof levelName.current, request, std::strlen(request));
    levelName.sub[0] = 0;
  }
  levelName.request[0] = 0;
  copyName(engineCurrentLevelName, sizeof engineCurrentLevelName, levelName.current,
           std::strlen(levelName.current));
  levelName.prevEntry = levelName.entry;
  // -2 is the value left when no entry is asked for; the entry used for this change lives on in
  // prevEntry.
  levelName.entry = -2;
  // A new level's music history starts empty.
  currScorePos = startScorePos = 0;
  std::memset(worldActivityLevel, 0, sizeof worldActivityLevel);
  musicLastEvaluation = -1;

  soundDisable(0.05f);
  checkStack(__LINE__);
  gameLoadWorld(levelName.current);
  checkStack(__LINE__);

  if (playerRecalled) {
    // Only x and y come from the recall; the height is looked up in the loaded world further down,
    // as for every other start.
    for (int i = 0; i < 4; ++i) {
      playerStartPos[i].x = recallPos[i].x;
      playerStartPos[i].y = recallPos[i].y;
    }
    playerRecalled = 0;
  }
  if (gotPlayerStartThisLevel == 0 && worldLayoutRoot(world) != 0 && mt_tiledata[0][2] != -1) {
    // A generated level whose pieces carry no start marker: the players
    // start in the middle of the start piece, not at the layout's corner
    // (which may be solid rock).
    const Point2 c = getMegatileCenter(Point2{mt_tiledata[0][7] * 720.0f + 1.0f, mt_tiledata[0][8] * 720.0f + 1.0f});
    // Sets the four players on a square 40 units wide: offsets (0,0), (40,0), (0,40) and (40,40)
    // from the centre. The height of 0 is replaced just below.
    for (int i = 0; i < 4; ++i) playerStartPos[i] = Point3{c.x + 40.0f * (i % 2), c.y + 40.0f * (i / 2), 0.0f};
  }
  for (Point3& start : playerStartPos) start.z = worldFindHeight(world, start, 12.0f);

  hostPrintf(">>  %d %d\n", gamePlayersPresent, nmPlayers);
  if (gamePlayersPresent) {
    for (int i = 0; i < nmPlayers && i < 4; ++i) {
      // Players after the first are moved to a free spot and turned by 8000, unless the level's
      // start value is 3. The cast brings a yaw past the 16-bit range back into it, and the height
      // is looked up again because the spot has changed.
      if (i > 0 && gotPlayerStartThisLevel != 3) {
        playerStartPos[i] = objectFindEmptySpot(playerStartPos[i], 36, 14, nullptr);
        playerStartYaw[i] = static_cast<int16_t>(playerStartYaw[i] + 8000);
        playerStartPos[i].z = worldFindHeight(world, playerStartPos[i], 12.0f);
      }
      hostPrintf("    %f\n", static_cast<double>(player[i].health));
      if (player[i].health > 0.0f && netPlayerIsConnected(i)) {
        // A dead or disconnected player gets no object, and neither does one for whom no block
        // could be allocated, so code that asks for a player's object must expect none.
        if (void* block = blockAlloc(sizeof(Player))) new (block) Player(playerStartPos[i], playerStartYaw[i], i, 0);
      }
      if (actChanged && MC_GetAsyncMode() != 3 && !engineTaskActive("deathTask")) removeAllQuestsFromLog();
    }
  }
  recallEnter = 0;
  // Only a level without saved state gets the spoken comment.
  if (!MC_HasThisLevelBeenSaved()) coreLevelCommentTimer = 250;
  if (commEnable) {
    // Voice stays off until the timer, counted down in frame, runs out 16 frames later and sets
    // commEnable again.
    commEnable = 0;
    coreHeadsetResetTimer = 16;
  }
}

// ---- music ----------------------------------------------------------------------------

namespace {

constexpr int kMusicEvaluationSteps = 25;
constexpr int kAmbientHoldSteps = 3600;
constexpr int kSoundMusicFlag = 0x20;
// Speech, music and other stream contents that keep the music as it is.
constexpr int kSoundBusyFlags = 0x20 | 0x40 | 0x80 | 0x100;
// The start functions below include this bit in the flags they pass, which lets runMusic tell its
// own streams from others. runMusicByTime leaves it out.
constexpr int kSoundStartedByMusic = 0x200;
const float kCombatScore = std::bit_cast<float>(0x3FDEF96Eu);  // 1.742
const float kQuietScore = std::bit_cast<float>(0x3F893719u);   // 1.072

// The k-th (from 1) entry of the table whose name contains the text; -1 when
// there is none.
int findEntry(const dialogEntry* table, const char* text, int k = 1) {
  if (!table) return -1;
  for (int i = 0; table[i].name[0]; ++i) {
    // k drops only on a match, because the name is tested first: with k = 2 the first match is
    // passed over and the second returned. An empty name ends the table.
    if (std::strstr(table[i].name, text) && --k == 0) return i;
  }
  return -1;
}

void musicStarted(int state) {
  // Called only after something was started. When a track is missing the state stays as it was, so
  // a later evaluation can try again.
  lastMusicState = state;
  timeLastTransition = frameNm;
}

void startTheme() {
  int i = findEntry(soundGetDialogDir(), "mx_theme");
  if (i < 0) return;
  soundStartMusic(i, 0x202);
  musicStarted(0);
}

void startEnvironment() {
  if (numEnvironments <= 0) {
    startTheme();
    return;
  }
  int i = findEntry(soundGetDialogDir(), "mx_env", 1 + randNext(&eRandState) % numEnvironments);
  if (i < 0) return;
  soundStartMusic(i, 0x202);
  musicStarted(1);
}

void startCombat() {
  const dialogEntry* table = soundGetGlobalDialogDir();
  // Draws one of four tracks. If the table has fewer and the number drawn is missing, nothing
  // starts and the state does not change to combat.
  int i = findEntry(table, "mx_boss_g", 1 + (randNext(&eRandState) & 3));
  if (i < 0) return;
  soundStartGlobalMusic(table[i].name, 0x203);
  musicStarted(2);
}

void startAmbient() {
  int i = findEntry(soundGetDialogDir(), "amb_");
  if (i < 0) return;
  soundStartDialogStream(0, i, 0x203);
  musicStarted(-1);
}

// Cut scenes and character selection: the theme comes back now and then, and
// ambience fills the gaps.
void runMusicByTime() {
  if (--musicTimer <= 0) {
    // The next attempt comes 12000 to 17999 frames later, and the timer is set again even if music
    // is playing and nothing is started now.
    musicTimer = 12000 + randNext(&eRandState) % 6000;
    const dialogEntry* table = soundGetDialogDir();
    if (table && !(soundGetStreamPlayStatus(0) & kSoundMusicFlag)) {
      for (int i = 0; table[i].name[0]; ++i) {
        if (std::strstr(table[i].name, "_env_") || std::strstr(table[i].name, "mx_theme")) {
          soundStartMusic(i, 2);
          break;
        }
      }
    }
  }
  // Looks every 16 frames, and starts ambience only when the stream reports nothing at all.
  if (drawFrameNm % 16 == 0 && soundGetStreamPlayStatus(0) == 0) {
    int i = findEntry(soundGetDialogDir(), "amb_");
    if (i >= 0) soundStartDialogStream(0, i, 3);
  }
}

}  // namespace

void runMusic() {
  if (cutMode || std::strcmp(levelName.current, "varsel") == 0 || std::strcmp(levelName.current, "varsel2") == 0) {
    runMusicByTime();
    return;
  }
  // Once per 25 steps: a paused game does not evaluate again.
  if (frameNm % kMusicEvaluationSteps != 0 || frameNm == musicLastEvaluation) return;
  musicLastEvaluation = frameNm;
  const int flags = soundGetStreamPlayStatus(0);
  if ((flags & kSoundBusyFlags) && !(flags & kSoundStartedByMusic)) {
    // Someone else's stream is playing: the music is left alone, and the activity gathered
    // meanwhile is dropped so that it cannot set off combat music afterwards.
    worldActivityLevel[currScorePos] = 0;
    return;
  }
  // The ring keeps its counts between evaluations: the combat resolver adds to
  // the newest slot, and the score weighs the recent slots most.
  const bool first = currScorePos == startScorePos;
  if (!first) {
    float sum = 0.0f;
    int n = 0;
    for (int j = 0, slot = currScorePos; slot != startScorePos; ++j, slot = (slot + kActivitySlots - 1) % kActivitySlots) {
      // The weight is (32 - j) squared over 1024: 1 for the newest slot, about 0.94 for the one
      // before, 0.25 at j = 16. Counts of 4 and then 8 give (4 + 7.51) / 2, about 5.75.
      sum += static_cast<float>(worldActivityLevel[slot] * (32 - j) * (32 - j)) / 1024.0f;
      ++n;
    }
    currActivityScore = sum / static_cast<float>(n);
  }
  currScorePos = static_cast<int16_t>((currScorePos + 1) % kActivitySlots);
  worldActivityLevel[currScorePos] = 0;
  // When the ring is full the start moves on too and the oldest count falls out. The two positions
  // thus never meet again until a new level resets them.
  if (currScorePos == startScorePos) startScorePos = static_cast<int16_t>((startScorePos + 1) % kActivitySlots);
  if (first) {
    startEnvironment();
    return;
  }

  const float score = currActivityScore;
  const bool musicPlays = (flags & kSoundMusicFlag) != 0;
  // Combat music breaks in on anything but itself, even on a playing track. The switch below
  // therefore only sees scores up to the combat threshold, or state 2.
  if (lastMusicState != 2 && score > kCombatScore) {
    startCombat();
    return;
  }
  switch (lastMusicState) {
    case 0:
      if (musicPlays) break;
      if (score >= 0.0f && score < kQuietScore) {
        startAmbient();
      } else if (score >= kQuietScore && score < kCombatScore) {
        startEnvironment();
      }
      break;
    case 1:
      if (!(musicPlays && soundMusicVolume > 0.0f)) startAmbient();
      break;
    case 2:
      // Combat ends at a score far below the 1.742 that starts it, so a short lull does not make
      // the music flip back and forth.
      if (score < 0.25f) startAmbient();
      break;
    case -1:
      // Ambience is kept for more than 3600 steps before theme or environment music may return;
      // combat music, tested above, need not wait.
      if (frameNm - timeLastTransition <= kAmbientHoldSteps) break;
      if (score >= 0.0f && score < kQuietScore) {
        startTheme();
      } else if (score >= kQuietScore && score < kCombatScore) {
        startEnvironment();
      }
      break;
    default:
      break;
  }
}

// ---- small services ------------------------------------------------------------------

void coreStartLoading() {
  coreLoading = 10;
  coreLoadingStart = drawFrameNm;
}

void coreStartSwitchScene(int frames) {
  // The start frame is kept with the count because frame ends the switch after 351 displayed
  // frames at the latest, however large the count is.
  coreSwitchScene = frames;
  coreSwitchSceneStart = drawFrameNm;
}

void coreInterfaceFlare(int p) {
  // A player number outside 0 to 3 is ignored, here and in coreInterfaceFadeUp. frame brings the
  // value back to normal afterwards.
  if (p >= 0 && p < 4) coreInterfaceBrightness[p] = 2.0f;
}

void coreInterfaceFadeUp(int p) {
  if (p >= 0 && p < 4) coreInterfaceFadeUpVal[p] = 0.0f;
}

void coreSetMusicTimer(int frames) { musicTimer = frames; }

void plotRouteTask() {
  if (!cutMode) worldPlotRouteProcess(0);
}
