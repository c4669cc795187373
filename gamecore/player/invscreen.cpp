// The inventory screen's life cycle, loading, halves, tasks and paper doll.
#include "gamecore/player/invscreen.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstddef>
#include <cstring>

#include "gamecore/graphics/draw2d.h"
#include "gamecore/graphics/font.h"
#include "gamecore/graphics/light.h"
#include "gamecore/graphics/model.h"
#include "gamecore/graphics/particle.h"
#include "gamecore/graphics/texture.h"
#include "gamecore/kernel/cd.h"
#include "gamecore/kernel/core.h"
#include "gamecore/kernel/engine.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/kernel/lump.h"
#include "gamecore/kernel/pad.h"
#include "gamecore/kernel/task.h"
#include "gamecore/kernel/text.h"
#include "gamecore/net/net.h"
#include "gamecore/objects/game.h"
#include "gamecore/objects/object.h"
#include "gamecore/objects/gametasks.h"
#include "gamecore/objects/script.h"
#include "gamecore/player/inventory.h"
#include "gamecore/player/invmsg.h"
#include "gamecore/player/itemgrid.h"
#include "gamecore/player/player.h"
#include "gamecore/player/playerobj.h"
#include "gamecore/player/statsview.h"
#include "gamecore/props/fxkit.h"
#include "gamecore/props/lightprops.h"
#include "gamecore/sound/sound.h"
#include "gamecore/ui/hud.h"
#include "gamecore/ui/hudmsg.h"
#include "gamecore/world/camera.h"
#include "gamecore/world/world.h"
#include "platform/log.h"
#include "gamecore/kernel/emath.h"
#include "gamecore/ui/dialog.h"

// Opens, loads, runs, draws and closes the inventory screen, which has two halves of 320 pixels.
// inventoryStart hides the game and adds two engine tasks: inventoryFrameDraw drives inventoryLoad
// until this state reaches 2 (0 is not begun, 1 is reading), and inventoryFrameRun does nothing
// before that. A half's state is 0 while a player uses it and 2 while it is idle. inventoryRun
// handles each half's buttons and calls invShutDown when the screen is done, which undoes what
// inventoryStart set up. The lump and both item grids share one locked buffer, so their pointers
// are good only between load and unload.
int32_t inventoryLoadState = 0;
void* inventoryLump = nullptr;
// Frames to skip once loading is done. inventoryFrameDraw counts it down, and inventoryFrameRun
// takes no input until it reaches 0.
int32_t inventoryDrawDelay = 0;

namespace {

constexpr char kLump[] = "inventry.lmp";
void* invLockedBuffer = nullptr;
// Handed to cdLoadAsync by address and polled until it is set.
uint8_t invLoadDone = 0;
int invLoadBytes = 0;

// Each player's doll has an animation state of its own: the body's drives
// the game, which runs on in network play.
AnimationState4 dollState[4];

bool valid(int p) { return p >= 0 && p < 4; }
_texture* invTexture(const char* name) { return static_cast<_texture*>(lumpQueryResource(kLump, name)); }

void sceneLights() {
  lightPushSceneLights({-0.5f, -0.5f, 0.5f}, 101, 107, 78, 128, 38, 40, 48, 128, 128);
}

// Both callers run this last, after setting up the half, so that the tab chosen here stands.
void levelUpHalf(screenStruct& s, int p) {
  gridPlayFx(p, "game_lvl_complet.anm");
  msgLevelUp(p, player[p].earnedLevel);
  s.tab = 5;
  player[p].abilitiesAssigned = 0;
}

// Counts the living players of this console. A result of 0 or 1 selects the layout with a single
// half.
int localAlive() {
  int n = 0;
  for (int p = 0; p < nmPlayers && p < 4; ++p) n += netPlayerIsLocal(p) && player[p].health > 0.0f;
  return n;
}

// Counts entries of list 0, leaving out ammunition and entries without a table row. A stack counts
// once, whatever its quantity.
int weaponsHeld(int p) {
  const item::list& l = player[p].inventory[0];
  int n = 0;
  for (int i = 0; i < l.count && i < 64; ++i) {
    const item::itemTableEntry* r = l.entries[i].entry();
    n += r && r->slot != item::kSlotAmmunition;
  }
  return n;
}

}  // namespace

void inventoryInitScreens() {
  for (screenStruct& s : inventory) s = screenStruct{};
  // Only the first two records serve as halves; they start idle and without a player.
  for (int i = 0; i < 2; ++i) {
    inventory[i].state = 2;
    inventory[i].player = -1;
    inventory[i].width = 320;
    inventory[i].height = 448;
    inventory[i].x = 0;
    statsScreen[i] = screenStruct{};
    statsScreen[i].x = 320 * i;
  }
}

void inventoryReset() {
  for (int i = 0; i < nmPlayers && i < 4; ++i) {
    inventory[i].row = 0;
    inventory[i].cursorY = 0;
  }
}

// Picks the mode in order: nothing in the active weapon set gives 5, a second weapon while set 0
// is active gives 7, otherwise the weapon's own class counts. With set 1 active, a second weapon
// is ignored.
int inventoryWieldMode(int p) {
  // The masks keep both indices inside their arrays: a player of -1 reads record 3.
  const playerStruct& pl = player[p & 3];
  item::description* active = const_cast<playerStruct&>(pl).itemAt(pl.weaponSet[pl.activeWeaponSet & 1]);
  if (!active) return 5;
  if (pl.itemAt(pl.equipment[item::kSlotSecondWeapon]) && pl.activeWeaponSet == 0) return 7;
  const item::itemTableEntry* r = active->entry();
  return r ? r->weaponClass : 5;
}

void inventoryStart(int p, int levelUp) {
  if (!valid(p) || !netPlayerIsLocal(p)) return;
  // In single play a nonzero result means the dialogue lock was not obtained, and the screen stays
  // shut. The test comes before anything is changed, so there is nothing to undo.
  if (!netNetworkMode && DLG_SetMutex()) return;
  interfaceOn = 1;
  engineSetBlur(128);
  hudClearInfoMessage();
  // This push and the one in sceneLights are matched by the pops in invShutDown.
  P_Push();
  sceneLights();
  gameNoDraw = 1;
  objectDrawEnable = 0;
  hudNoDraw = 1;
  // In network play only half 0 is reset for the opening player; in single play both are.
  const int records = netNetworkMode ? 1 : 2;
  for (int i = 0; i < records; ++i) {
    screenStruct& s = inventory[i];
    s.state = 2;
    s.player = -1;
    s.owner = p;
    s.row = s.column = s.cursorX = s.cursorY = s.scroll = 0;
  }
  if (gameCam) gameCam->SetMode(0);
  msgHudSetPlayerBusy(static_cast<char>(p), 1);
  player[p].previewYaw = 0;
  // Network play goes on behind the screen, so only single play is paused.
  if (!netNetworkMode) {
    gamePause = 1;
    particlesPaused = 1;
  }
  inventory[0].state = 0;
  // The grid is skipped because it does not exist yet; inventoryLoad fills half 0 once it has the
  // buffer.
  inventoryUnpack(p, 0, 1);
  inventoryDrawDelay = 2;
  // Removing the tasks first keeps a repeated start from leaving two of each.
  engineRemoveTask(inventoryFrameRun);
  engineRemoveTask(inventoryFrameDraw);
  engineAddTask(inventoryFrameRun, 50, "inventoryRun", 1);
  engineAddTask(inventoryFrameDraw, 50, "inventoryDraw", 1);
  if (levelUp) levelUpHalf(inventory[0], p);
}

void inventoryStartDoll(int p) {
  if (!valid(p)) return;
  // The doll starts over in the idle of its wield mode.
  animInitState(&dollState[p]);
  inventoryPaperDoll[p] = &dollState[p];
  inventorySetAnim(p, &dollState[p], 1);
}

// Seats a player in a half and puts the pointer near its left edge: half 1 starts at x 320 with
// the pointer at 420. A caller passes skipGrid while the grids are not allocated, otherwise the
// items are laid out at once.
void inventoryUnpack(int p, int screen, int skipGrid) {
  if (!valid(p) || screen < 0 || screen > 1) return;
  inventoryStartDoll(p);
  screenStruct& s = inventory[screen];
  s.x = 320 * screen;
  s.player = p;
  s.owner = p;
  s.pointerX = static_cast<float>(s.x + 100);
  s.pointerY = 200.0f;
  statsScreen[screen].player = p;
  if (!skipGrid) shopUnpackToGrid(p, screen, 0);
}

// Despite its name this puts a player into a half and makes it active. It is reached by message,
// sent from inventoryRun when a player presses accept at an idle half.
void inventoryExit(int screen, int p, int levelUp) {
  if (!valid(p) || screen < 0 || screen > 1) return;
  screenStruct& s = inventory[screen];
  resetMenu(&s);
  s.state = 0;
  // The row is taken from lastWord after the menu reset, and cursorY is derived from it so that
  // both name the same line.
  s.row = s.lastWord;
  s.cursorY = s.row * buySellVertSpacing;
  inventoryUnpack(p, screen, 0);
  if (levelUp) levelUpHalf(s, p);
}

// The lowest player number wins when several press in the same frame; -1 means nobody did.
int inventoryPadFindButton(uint32_t mask) {
  for (int p = 0; p < nmPlayers && p < 4; ++p)
    if (player[p].health > 0.0f && netPlayerIsLocal(p) && (gridPad(p).pressed & mask)) return p;
  return -1;
}

// One step of loading per call, never waiting: it returns 0 until everything is ready and 1 from
// then on. A busy disc or an unavailable buffer leaves the state at 0, and the next frame tries
// again.
int inventoryLoad() {
  if (inventoryLoadState == 0) {
    if (cdIsBusy()) return 0;
    int size = 0;
    // A lump that is not found counts as size 0: nothing is read or added, yet the state still
    // advances, so the screen opens without it.
    if (!cdDirectoryLookup(kLump, nullptr, &size, 0)) size = 0;
    // The grids sit 3 MB into the buffer: a larger lump would run into them.
    if (size > kInventoryLumpMaxBytes)
      hostFatal("inventoryLoad: %s of %d bytes does not fit below the item grids (%d bytes)\n", kLump, size,
                kInventoryLumpMaxBytes);
    void* buffer = textureLockCacheBuffer();
    if (!buffer) return 0;
    invLockedBuffer = buffer;
    invLoadBytes = size;
    // Cleared before the read starts, because the read sets it.
    invLoadDone = 0;
    if (size > 0) cdLoadAsync(kLump, buffer, &invLoadDone, size, 0);
    inventoryLoadState = 1;
    auto* base = static_cast<uint8_t*>(buffer);
    // The grids are placed inside the locked buffer above the lump, so they need no allocation of
    // their own and go away with the buffer.
    invGrid = reinterpret_cast<GridSlot*>(base + kInvGridOffset);
    shopGrid = reinterpret_cast<GridSlot*>(base + kShopGridOffset);
    // The buffer holds leftover bytes, so each cell is made empty before items are laid out.
    for (GridSlot* g : {invGrid, shopGrid})
      for (int slot = 0; slot < kGridSlots; ++slot)
        for (auto& tab : g[slot])
          for (auto& column : tab)
            for (item::description& c : column) c = item::description{};
    // Makes up for the grid that inventoryStart skipped. It can run while the lump is still being
    // read, since the grids lie above it.
    shopUnpackToGrid(inventory[0].player, 0, 0);
    return 0;
  }
  if (inventoryLoadState == 1) {
    cdProcess();
    if (invLoadBytes > 0 && !invLoadDone) return 0;
    if (invLoadBytes > 0) {
      // The lump has to be registered before the textures are looked up by its name.
      lumpAdd(invLockedBuffer, kLump, invLoadBytes);
      inventoryLump = lumpQuery(kLump);
    }
    inventoryLoadState = 2;
    invInitSharedInterfaceTextures();
    return 1;
  }
  return inventoryLoadState == 2 ? 1 : 0;
}

void inventoryUnload() {
  // A read in progress must finish first, or it would go on writing into a buffer already given
  // back. Once the data is there, inventoryLoad takes the state to 2 and the loop ends.
  while (inventoryLoadState == 1) {
    if (invLoadBytes > 0 && !invLoadDone) {
      cdProcess();
      if (!invLoadDone) continue;
    }
    inventoryLoad();
  }
  // The dolls are reset even when nothing was loaded, because inventoryStartDoll works without the
  // lump.
  for (int p = 0; p < 4; ++p) {
    inventoryPaperDoll[p] = nullptr;
    animInitState(&dollState[p]);
  }
  if (inventoryLoadState == 0) return;
  // The lump is unregistered while its memory is still held; then the buffer is given back, and
  // inventoryForget clears the pointers into it.
  if (inventoryLump) lumpUnload(inventoryLump);
  textureReleaseCacheBuffer();
  inventoryForget();
  coreStartLoading();
}

// These textures belong to the inventory lump. They are looked up when loading ends and must not
// be used after inventoryForget.
_texture* moneyTex[7] = {};
_texture* scaleTex[7] = {};
_texture* invHeader = nullptr;
_texture* rcursor = nullptr;
_texture* lcursor = nullptr;
_texture* marble = nullptr;
_texture* bevel = nullptr;

// Clears pointers and state but releases nothing. inventoryUnload gives back the lump and the
// buffer before calling it; called alone on a loaded screen it would lose track of both.
void inventoryForget() {
  for (int p = 0; p < 4; ++p) {
    inventoryPaperDoll[p] = nullptr;
    animInitState(&dollState[p]);
  }
  inventoryLump = nullptr;
  for (int i = 0; i < 7; ++i) moneyTex[i] = scaleTex[i] = nullptr;
  invHeader = rcursor = lcursor = marble = bevel = nullptr;
  invLockedBuffer = nullptr;
  invLoadBytes = 0;
  invLoadDone = 0;
  invGrid = nullptr;
  shopGrid = nullptr;
  inventoryLoadState = 0;
}

void invInitSharedInterfaceTextures() {
  for (int i = 0; i < 7; ++i) {
    char name[16];
    // For i = 3 the names are gold03.tex and scale03.tex.
    std::snprintf(name, sizeof name, "gold0%d.tex", i);
    moneyTex[i] = invTexture(name);
    std::snprintf(name, sizeof name, "scale0%d.tex", i);
    scaleTex[i] = invTexture(name);
  }
  invHeader = invTexture("inv_header.tex");
  rcursor = invTexture("cursorright.tex");
  lcursor = invTexture("cursorleft.tex");
  marble = invTexture("bigback.tex");
  bevel = invTexture("marblebevel.tex");
}

void invShutDown(int) {
  // interfaceOn is cleared at the end, so a second call does nothing and the light and particle
  // states are popped only once.
  if (!interfaceOn) return;
  lightPopSceneLights();
  P_Pop();
  if (gameCam) gameCam->SetMode(1);
  engineRemoveTask(inventoryFrameRun);
  inventoryUnload();
  engineRemoveTask(inventoryFrameDraw);
  const int first = netGetLocalPlayerNm(0);
  if (valid(first)) msgHudSetPlayerBusy(static_cast<char>(first), 0);
  for (int i = 0; i < 2; ++i) {
    const int owner = inventory[i].owner;
    // When both halves have the same owner only half 0 sends, so one player is not reset twice.
    // The message carries the wield mode worked out from what is worn now.
    if (valid(owner) && netPlayerIsLocal(owner) && (i == 0 || inventory[1].owner != inventory[0].owner))
      msgResetPlayerAnimations(owner, inventoryWieldMode(owner));
  }
  // Opening took the dialogue lock in single play: a talk may start again.
  if (!netNetworkMode) DLG_ForceMutexRelease();
  gameControlPaused = 50;
  gameNoDraw = 0;
  objectDrawEnable = 1;
  hudNoDraw = 0;
  gamePause = 0;
  particlesPaused = 0;
  engineSetBlur(128);
  interfaceOn = 0;
}

void inventoryRun(int screen) {
  screenStruct& s = inventory[screen];
  const bool idle0 = inventory[0].state == 2, idle1 = inventory[1].state == 2;
  // The screen closes when both halves are idle, or when this half is idle and no more than one
  // local player lives to use the other.
  if ((idle0 && idle1) || (localAlive() <= 1 && s.state == 2)) {
    invShutDown(0);
    return;
  }
  if (s.state == 2) {
    const int p = inventoryPadFindButton(padAcceptButton);
    // An idle half takes a player who is in neither half yet. A player with earned level 6 and
    // level 5 enters with the level-up flag set.
    if (p >= 0 && inventory[0].player != p && inventory[1].player != p)
      msgInventoryExit(screen, p, player[p].earnedLevel > player[p].level ? 1 : 0);
    return;
  }
  const int p = s.player;
  if (!valid(p)) return;
  displayItems(screen, p, &s, s.holdingGem ? 3 : 2);
  const pad& c = gridPad(p);
  // Each press goes back one layer: first it lets go of a held gem, then it closes the page, and
  // only then does it leave the half. While the player's help message is up, the press is ignored
  // here.
  if ((c.pressed & (padBackButton | PAD_SELECT)) && !multiHelpMessageOn[p]) {
    if (s.holdingGem) {
      s.holdingGem = 0;
    } else if (s.page) {
      s.page = 0;
    } else {
      // Looks at all players, not just the one leaving, and starts the script once for each who
      // has two or more weapon entries.
      for (int q = 0; q < nmPlayers && q < 4; ++q)
        if (weaponsHeld(q) >= 2) scriptStart("*exitInventoryNotify");
      // The half only turns idle here; the test at the top closes the screen on a later call.
      s.state = 2;
      s.player = -1;
    }
  }
}

void inventoryDraw(int screen) {
  screenStruct& s = inventory[screen];
  if (s.state == 0 && valid(s.player)) {
    displayGold(&player[s.player], &s);
    displayWeight(&player[s.player], &s);
  } else {
    doHelpfulMessage(screen, -1, &s, -2, 1, nullptr);
  }
}

void inventoryFrameRun() {
  if (inventoryLoadState != 2) return;
  if (inventoryDrawDelay > 0) return;
  // With one living local player only half 0 is used, so half 1 is not run.
  if (localAlive() <= 1) {
    inventoryRun(0);
    return;
  }
  inventoryRun(1);
  // Running half 1 may have closed the screen and dropped the grids, and half 0 must not run after
  // that.
  if (interfaceOn) inventoryRun(0);
}

void inventoryDrawPlayerColor(int p, int side, int inShop) {
  static const char* const tags[4] = {"invtagred.tex", "invtaggreen.tex", "invtagyellow.tex", "invtagblue.tex"};
  if (!valid(p)) return;
  // The tag lands at x 131 on the left half and 451 on the right. The shop has its own copy in its
  // own lump.
  if (auto* t = static_cast<_texture*>(lumpQueryResource(inShop ? "shop.lmp" : kLump, tags[p])))
    textureDrawColor(t, 320 * side + 131, 21, 1, 0x80808080u);
}

namespace {

// The dolls' own view: an eye behind the origin looking along +y, the doll
// of the right half (position 1) and of the left (position 2) before it.
constexpr Point3 kDollEye = {0.0f, -108.0f, 0.0f};
constexpr Point3 kDollAt[2] = {{47.0f, 30.0f, -44.0f}, {-43.446f, 30.0f, -44.0f}};
constexpr int kDollTurn[2] = {16384, 11384};
constexpr float kDollScale = 1.19f;
constexpr short kDollPitch = -87, kDollRoll = -55;
// The stand sits far behind the doll, scaled up to look the doll's size:
// it can never cut into the doll's feet.
constexpr Point3 kStandAt[2] = {{492.0f, 1465.0f, -491.0f}, {-494.0f, 1465.0f, -491.0f}};
constexpr short kStandRoll[2] = {-820, 1304};
constexpr float kStandScale = 14.6168f;

// The world camera as it was before dollView replaced it. It must be handed to restoreView before
// anything of the world is drawn.
struct SavedView {
  Point3 eye;
  Matrix34 turn;
};

SavedView dollView() {
  SavedView saved{worldCameraPos, worldCameraMatrix};
  // The rotation alone: the translation row is the camera's position turned.
  saved.turn.m[3][0] = saved.turn.m[3][1] = saved.turn.m[3][2] = 0.0f;
  // A quarter turn about x: the eye looks along +y with +z up.
  Matrix34 turn = {{{1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f}, {0.0f, -1.0f, 0.0f}, {0.0f, 0.0f, 0.0f}}};
  Point3 eye = kDollEye;
  worldSetViewMatricies(&eye, &turn);
  return saved;
}

void restoreView(SavedView& v) { worldSetViewMatricies(&v.eye, &v.turn); }

// The doll's idle fidgets, only while it holds its one idle.
void dollFidget(int p, AnimationState* state) {
  // Any second animation, such as a fidget already playing, holds back the next one.
  if (state->count != 1) return;
  const playerStruct& rec = player[p];
  const int type = rec.characterType;
  if (type < 0 || type > 9) return;
  // One random draw serves both tests. They ask for different wield modes, so at most one fidget
  // can be chosen.
  const int r = randNext(&eRandState);
  const char* name = nullptr;
  if (rec.wieldMode == 1 && (rec.playerClass == 0 || rec.playerClass == 2) && r < 225) name = "dhs_idlec.anm";
  if (rec.wieldMode == 5 && !rec.equipment[item::kSlotBody] && !rec.equipment[item::kSlotShield] && r < 195)
    name = "nw_idlec.anm";
  // The animation comes from the character's model lump, so nothing is played while that is not
  // loaded.
  if (!name || !lumpQuery(playerModelLump[type])) return;
  if (auto* a = static_cast<AnimationHeader*>(lumpQueryResource(playerModelLump[type], name)))
    animAddOneShot(state, a, 0.3f, 0.3f, 0);
}

}  // namespace

AnimationState* inventoryDollState(int p) { return valid(p) ? &dollState[p] : nullptr; }

// Wraps a single doll in the change of view. inventoryFrameDraw makes the change itself, once
// around both dolls, and calls inventoryDrawPlayer directly.
void inventoryDrawDollInView(int p, int position, screenStruct* s) {
  SavedView world = dollView();
  inventoryDrawPlayer(p, position, nullptr, s);
  restoreView(world);
}

Point3 inventoryDollPlace(int position) { return kDollAt[position == 2 ? 1 : 0]; }

// Draws the doll with its gear, stand and weapon effects, using the player's real game body. It
// expects dollView to be in force, and each call also advances the animation and the turn, so
// drawing a doll twice in a frame doubles its speed.
void inventoryDrawPlayer(int p, int position, AnimationState* state, screenStruct* s) {
  Player* body = valid(p) ? playerGetObject(p) : nullptr;
  if (!body) return;
  const int at = position == 2 ? 1 : 0;
  // The caller's state comes first, then the registered paper doll, then the player's own doll
  // state.
  if (!state) state = inventoryPaperDoll[p] ? inventoryPaperDoll[p] : &dollState[p];
  animAdvanceAnimation(state, nullptr, nullptr, nullptr);
  const int pad0 = s && valid(s->player) ? s->player : p;
  // The right stick turns the doll: a reading of 0.5 adds 304 per draw. The cast to 16 bits lets
  // the angle wrap, so the doll can be turned round and round.
  player[p].previewYaw = static_cast<int16_t>(player[p].previewYaw + static_cast<int>(608.0f * gridPad(pad0).rightX));
  const short turn = player[p].previewYaw;
  if (body->bodyModel) {
    Matrix34 m;
    matMakeYPRScale34_ReallySlow(&m, kDollAt[at], static_cast<short>(turn - kDollTurn[at]), kDollPitch, kDollRoll,
                                 kDollScale);
    // The centre lies 36 above the doll's origin: -44 becomes -8.
    const Point3 centre = {kDollAt[at].x, kDollAt[at].y, kDollAt[at].z + 36.0f};
    // The attachments take the body's parts they cover away before it draws.
    const uint64_t parts = body->activeChunks;
    _drawRecord* record =
        modelDraw(body->bodyModel, body->bodyTexture, 1, centre, &m, state, body->activeChunks, nullptr, 0);
    body->drawAttachments(record, 1.5f);
    // activeChunks belongs to the body the game uses, so the parts hidden for the doll are put
    // back.
    body->activeChunks = parts;
  }
  dollFidget(p, state);
  if (auto* stand = static_cast<_modelHeader*>(lumpQueryResource(kLump, "stand.vif"))) {
    Matrix34 m;
    matMakeYPRScale34_ReallySlow(&m, kStandAt[at], static_cast<short>(turn - 16384), 0, kStandRoll[at], kStandScale);
    modelDraw(stand, invTexture("stand.tex"), 1, kStandAt[at], &m, nullptr, ~0ul, nullptr, 0);
  }
  // playerDrawWeaponEffects takes no place or angle, so the body itself is moved to the doll for
  // the call. It has to be moved back, or the player would be left standing there in the game.
  const Point3 savedPos = body->pos;
  const short savedYaw = body->yaw;
  body->pos = kDollAt[at];
  body->yaw = static_cast<short>(turn - kDollTurn[at]);
  body->playerDrawWeaponEffects(1.0f);
  body->pos = savedPos;
  body->yaw = savedYaw;
}

void drawInventoryTorch(int slot) {
  if (slot < 0 || slot > 1) return;
  // Half 0's doll stands on the right (position 1), half 1's on the left;
  // the torch burns on the doll's outer side at shoulder height.
  const Point3 doll = kDollAt[slot];
  // Slot 0 gives x 47 + 26 = 73 and z -44 + 52 = 8; slot 1 gives x -43.446 - 26 = -69.446.
  const Point3 torch = {doll.x + (slot == 0 ? 26.0f : -26.0f), doll.y, doll.z + 52.0f};
  FxRand r = fxRand(eRandState);
  for (int i = 0; i < 2; ++i) {
    const Point3 d = fxBall(r), e = fxBall(r);
    // The absolute value keeps the particles from starting below the flame point, while x and y
    // scatter to both sides.
    Point3 at = {torch.x + 2.0f * e.x, torch.y + 2.0f * e.y, torch.z + std::fabs(2.0f * e.z)};
    // The added 4.8 gives the random velocity an upward drift.
    Point3 v = {d.x, d.y, d.z + 4.8f};
    P_AddParticle(&torchParticle, &at, &v, 0.0f);
  }
}

// Moves a choice up or down with wrap-around and returns 1 only when it changed. It reads the
// pad's repeat bits rather than fresh presses.
int menuSwitch(int* choice, int count, int p) {
  if (!choice || count <= 0) return 0;
  const uint32_t pressed = gridPad(p).repeat;
  int step = 0;
  if (pressed & (PAD_DOWN | PAD_STICK_DOWN)) step = 1;
  else if (pressed & (PAD_UP | PAD_STICK_UP)) step = -1;
  // A choice out of range counts as 0. Adding count before the remainder makes up from the first
  // line wrap: with 3 lines, (0 - 1 + 3) % 3 = 2. With one line the choice stays at 0 and no sound
  // plays.
  const int was = *choice < 0 || *choice >= count ? 0 : *choice;
  *choice = (was + step + count) % count;
  if (*choice == was && step == 0) return 0;
  if (*choice != was) gridPlayFx(p, "game_butn_browse.anm");
  return *choice != was;
}

void acceptBackText(unsigned short* out, int capacity) {
  usprintf(out, capacity, "%cAccept %cBack", UsArg(padAcceptButtonFontChar), UsArg(padBackButtonFontChar));
}

void displayAcceptBack(int x, int y) {
  unsigned short text[64];
  acceptBackText(text, 64);
  fontPrintCenteredu(x, y, text, 1000000);
}

int equipMenuCount(const item::description* d) {
  const item::itemTableEntry* r = d ? d->entry() : nullptr;
  if (!r) return 0;
  // Ammunition and anything with "spear" in its name go in lots of up to 20: a stack of 35 gives
  // 20, a stack of 7 gives 7. Other items give 1.
  if (r->slot == item::kSlotAmmunition || std::strstr(r->name, "spear")) return d->quantity < 20 ? d->quantity : 20;
  return 1;
}

// Shows the drop menu for the pointed cell and reports its state: 0 while it stays open, 1 once
// the drop was handed to the grid, -1 when it was cancelled or there is nothing to drop.
int equipMenu(int screen, int p) {
  if (screen < 0 || screen > 1 || !valid(p)) return -1;
  screenStruct& s = inventory[screen];
  item::description* cell = s.pointedCell;
  const item::itemTableEntry* r = cell ? cell->entry() : nullptr;
  const pad& in = gridPad(p);
  if (!r || (in.pressed & padBackButton)) return -1;
  menuSwitch(&s.menuChoice, 1, p);
  unsigned short line[64];
  usprintf(line, 64, "Drop x %d", UsArg(equipMenuCount(cell)));
  const int x = static_cast<int>(s.pointerX), y = static_cast<int>(s.pointerY);
  textureSmoothBorder(x - 70, y - 10, 140, 64, 5, 0x80808080u, 0, 0, 0);
  fontStart(mediumFont, 6, 0x80FFFFFFu, -1);
  fontPrintCenteredu(x, y, line, 1000000);
  displayAcceptBack(x, y + 28);
  fontEnd();
  if (!(in.pressed & padAcceptButton)) return 0;
  // The grid's own drop, with its refusals, sent as its message.
  if (!invGrid) return -1;
  const auto& tab = invGrid[screen][r->kind];
  // Turns the cell's address back into its place. Cells run row by row within a column, so number
  // 2 * kGridRows + 5 is column 2, row 5. A number outside the tab of the item's kind is refused.
  const std::ptrdiff_t at = cell - &tab[0][0];
  if (at < 0 || at >= kGridColumns * kGridRows) return -1;
  gridDropCell(p, screen, cell, static_cast<int>(at / kGridRows), static_cast<int>(at % kGridRows), r->kind);
  return 1;
}

void inventoryFrameDraw() {
  // This call is what moves loading forward, one step a frame; nothing is drawn until it reports
  // ready.
  if (!inventoryLoad()) return;
  if (inventoryDrawDelay > 0) {
    --inventoryDrawDelay;
    return;
  }
  lightSetSceneLights({-0.5f, -0.5f, 0.5f}, 101, 107, 78, 128, 38, 40, 48, 128, 128);
  auto draw = [](const char* name, int x, int y) {
    if (_texture* t = invTexture(name)) textureDrawColor(t, x, y, 0, 0x80808080u);
  };
  const bool active0 = inventory[0].state == 0, active1 = inventory[1].state == 0;
  // The dolls stand in a view of their own; the world's comes back for the
  // rest of the frame.
  const bool single = localAlive() <= 1;
  // The stage behind a doll: on the right for position 1, on the left for 2.
  if (single || !active1) draw("stage.tex", 319, 0);
  if (!single && !active0) draw("stage.tex", 0, 0);
  // The stages are drawn first so that the dolls appear in front of them; the panels and text
  // follow after the world's view is back.
  SavedView world = dollView();
  if (single) {
    inventoryDrawPlayer(inventory[0].player, 1, nullptr, &inventory[0]);
    restoreView(world);
    draw("inv_header.tex", 0, 0);
    draw("bigback.tex", 0, 105);
    inventoryDraw(0);
    return;
  }
  // The doll of half 0 stands where the panel of half 1 would be, so it shows only while half 1 is
  // idle, and the other way round for half 1.
  if (!active1) inventoryDrawPlayer(inventory[0].player, 1, nullptr, &inventory[0]);
  if (!active0) inventoryDrawPlayer(inventory[1].player, 2, nullptr, &inventory[1]);
  restoreView(world);
  // With half 1 in use the player tags are drawn, and its panel starts at x 320.
  if (active1) {
    inventoryDrawPlayerColor(inventory[0].player, 0, 0);
    inventoryDrawPlayerColor(inventory[1].player, 1, 0);
    draw("inv_header.tex", 320, 0);
    draw("bigback.tex", 320, 105);
  }
  if (active0) {
    draw("inv_header.tex", 0, 0);
    draw("bigback.tex", 0, 105);
  }
  // The bevel covers the seam at x 320 and is needed only when two panels meet there.
  if (active0 && active1) draw("marblebevel.tex", 314, 0);
  inventoryDraw(1);
  if (interfaceOn) inventoryDraw(0);
}
