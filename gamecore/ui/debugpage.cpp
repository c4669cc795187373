// The pause menu's actions that are more than page changes: the recall to the
// hub, and the debug main page with its level warp, invulnerability toggle,
// clean-up and coordinate overlay.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <vector>

#include "gamecore/graphics/font.h"
#include "gamecore/graphics/particle.h"
#include "gamecore/kernel/core.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/kernel/lump.h"
#include "gamecore/kernel/pad.h"
#include "gamecore/kernel/text.h"
#include "gamecore/net/net.h"
#include "gamecore/objects/game.h"
#include "gamecore/objects/gametasks.h"
#include "gamecore/objects/itemprop.h"
#include "gamecore/objects/object.h"
#include "gamecore/objects/trigger.h"
#include "gamecore/player/inventory.h"
#include "gamecore/player/item.h"
#include "gamecore/player/player.h"
#include "gamecore/player/playerframe.h"
#include "gamecore/player/playerobj.h"
#include "gamecore/props/fxobjects.h"
#include "gamecore/save/acts.h"
#include "gamecore/sound/sound.h"
#include "gamecore/ui/hud.h"
#include "gamecore/ui/hudmsg.h"
#include "gamecore/ui/menu.h"
#include "gamecore/ui/pausemenu.h"
#include "gamecore/world/megatile.h"
#include "gamecore/creatures2/npc.h"
#include "gamecore/player/recall.h"
#include "gamecore/kernel/emath.h"
#include "gamecore/ui/frontend.h"
#include "gamecore/ui/cutscene.h"
#include "platform/log.h"

// The text of each row is the key debugMainPageAccept compares, so a renamed row needs the same
// change there. The invulnerability row is bound straight to its variable and has no branch there.
Menu superMainMenu[] = {menuAction("menu_returntogame"),
                        menuAction("menu_levelwarp"),
                        menuToggle("menu_invulnerability", &cheatInvulnerability),
                        menuAction("Clean Up"),
                        menuEnd()};

#define ROW(n) menuAction(n)
// Each text is at once the row's label and the level name: hudWarpAccept hands it to the warp
// unchanged, and hudWarpOpeningRow compares it with the current level by exact case. The list must
// end with menuEnd(), whose null text stops the loops.
Menu warpMenu[] = {
    ROW("varnholt"),        ROW("mossvale1"),        ROW("mossvale2"),         ROW("mossvale3"),
    ROW("goblin1a_0"),      ROW("goblin1a_2"),       ROW("goblin1a_4"),        ROW("goblin1a_6"),
    ROW("goblin1_f0"),      ROW("goblin1_f1"),       ROW("goblin1_f2"),        ROW("goblin2_0"),
    ROW("goblin2_1"),       ROW("goblin2_2"),        ROW("goblin2_3"),         ROW("goblin2_4"),
    ROW("goblin2_6"),       ROW("orccave1"),         ROW("orccave2"),          ROW("orccave3"),
    ROW("ruinint1"),        ROW("ruinint2"),         ROW("gnomehub"),          ROW("anthill1"),
    ROW("anthill2"),        ROW("lava1"),            ROW("lava2"),             ROW("battle1"),
    ROW("battle3"),         ROW("gothic1"),          ROW("gothic2"),           ROW("merivel"),
    ROW("beachhub"),        ROW("island2"),          ROW("hollumn"),           ROW("islcaves"),
    ROW("islcaves_bromm"),  ROW("islcaves_hollumn"), ROW("islcaves_decave1"),  ROW("islcaves_decave2"),
    ROW("oceanc2"),         ROW("oceanc1"),          ROW("ocefloor"),          ROW("des2"),
    ROW("des1"),            ROW("grass"),            ROW("desert"),            ROW("bronzeht"),
    ROW("frozesea"),        ROW("cloudt"),           ROW("elfhub"),            ROW("elfhubn"),
    ROW("dravhune_katone"), ROW("dravhune_kattwo"),  ROW("dravhune_katnn"),    ROW("dravhune_katne"),
    ROW("arena1"),          ROW("garden"),           ROW("airhub"),            ROW("hate1"),
    ROW("hate2"),           ROW("hate3"),            ROW("hate4"),             menuEnd()};
#undef ROW

// Names are matched whole and with case by inHub. In one of these levels a recall leads out to the
// stored level and costs no potion; elsewhere it leads to a hub and costs one.
const char* const hudHubLevels[6] = {"varnholt", "gnomehub", "beachhub", "elfhub", "elfhubn", "airhub"};

namespace {

void fadeStream() {
  if (soundGetStreamPlayStatus(0) & 0x40) soundFadeStream(0);
}

bool inHub() {
  for (const char* h : hudHubLevels)
    if (std::strcmp(levelName.current, h) == 0) return true;
  return false;
}

// Returns nothing, so debugRecall can write "return refuse(...)" and leave in one statement.
void refuse(const char* key, int player) { hudSetInfoMessage(textGetString(key), 150, player, 0); }

// Takes one recall potion from the player's third list; false without one.
bool takeRecallPotion(int p) {
  item::list& l = player[p].inventory[2];
  for (int i = 0; i < l.count && i < 64; ++i) {
    const item::itemTableEntry* row = l.entries[i].entry();
    if (!row || !row->name || std::strcmp(row->name, "recallpotion") != 0) continue;
    // A stack of 3 drops to 2 and stays; a stack of 1 drops to 0 and its entry is removed. An
    // entry already at 0 is not lowered further, but it is removed and counts as the potion taken.
    if (l.entries[i].quantity > 0) --l.entries[i].quantity;
    if (l.entries[i].quantity == 0) removeItemFromInventory(p, i, 2, 0);
    return true;
  }
  return false;
}

// The grid iterator takes a plain function with no context argument, so the result is collected in
// this shared vector.
std::vector<GameObject*> gathered;
void gather(GameObject* o) { gathered.push_back(o); }

// Every object of the grid, taken before any is acted on: an action may
// destroy objects or move them between cells.
std::vector<GameObject*> gridObjects() {
  gathered.clear();
  objectIterateGrid(gather);
  // Moving the vector out gives the caller a list of its own. killExpendables can therefore gather
  // again from inside cleanUp's loops without changing the list being walked; the clear() above
  // puts the moved-from vector back into a known state.
  return std::move(gathered);
}

bool named(GameObject* o, const char* className) {
  return o->className && strcasecmp(o->className, className) == 0;
}

void killExpendables() {
  for (GameObject* o : gridObjects()) killExpendableFunc(o);
}

// An item's category for the tidy-up; -1: left alone.
int category(const item::description& d, int list) {
  const item::itemTableEntry* row = d.entry();
  if (!row) return -1;
  if (list == 0) return row->weaponClass == 4 ? 1 : 0;
  if (row->slot < 0 || row->slot >= 16) return -1;
  if (list == 2 && row->slot == 15) return -1;
  return row->slot;
}

}  // namespace

void debugDrawCoordinates() { showCoords(); }

void debugMainPageAccept(const char* row) {
  if (std::strcmp(row, "menu_levelwarp") == 0) {
    pausemenu::menu = warpMenu;
    pausemenu::menuNm = kPauseWarp;
    coreInterfaceFlare(0);
    // The rows are coloured on each opening, because the kinds depend on the act of the level
    // being played.
    colorLevelNames(warpMenu);
    menuSetPos(warpMenu, hudWarpOpeningRow());
  } else if (std::strcmp(row, "Clean Up") == 0) {
    cleanUp();
  }
}

// Opens the list on the current level when it has a row, else on the last row warped to. The clamp
// keeps that remembered row inside the list.
int hudWarpOpeningRow() {
  for (int i = 0; warpMenu[i].text; ++i)
    if (std::strcmp(warpMenu[i].text, levelName.current) == 0) return i;
  return std::clamp(lastWarpPos, 0, menuRows(warpMenu) - 1);
}

// The warp list's accept (page 1 of the pause menu).
void hudWarpAccept(int row) {
  // A warp is refused while a cut scene plays, and the row is checked before it is used as an
  // index or remembered.
  if (cutMode || row < 0 || row >= menuRows(warpMenu)) return;
  lastWarpPos = row;
  if (netNetworkMode)
    hudNetLevelWarp(warpMenu[row].text);
  else
    newLevel(warpMenu[row].text);
}

void colorLevelNames(Menu* menu) {
  const int act = MC_NameToAct(levelName.current);
  for (int i = 0; menu[i].text; ++i) {
    const int a = MC_NameToAct(menu[i].text);
    // The test for -1 comes first, so when the current level itself belongs to no act, other
    // levels without one are not taken for the same act.
    menu[i].kind = a == -1 ? kMenuOtherLevel : a == act ? kMenuAction : kMenuActLevel;
  }
}

void newLevel(const char* name) {
  pauseMenuRequestLevel(name);
  fadeStream();
}

void showCoords() {
  if (validLocalPlayer < 0 || validLocalPlayer > 3) return;
  Player* body = playerGetObject(validLocalPlayer);
  // Holding the button of bit 0x2 on pad 1 hides the overlay.
  if (!body || (pads[1].held & 0x2) || !smallFont) return;
  fontStart(smallFont, 7, 0x80404040u, -1);
  const int x = static_cast<int>(std::lround(body->pos.x)), y = static_cast<int>(std::lround(body->pos.y));
  if (mt_dyndat) {
    // With megatile data loaded, the position is also shown as getMegatileOriginalPosition maps
    // it, next to the world position.
    const Point3 o = getMegatileOriginalPosition(body->pos);
    fontPrintf(320, 10, "x:%d y:%d -- Mega %d, %d", x, y, static_cast<int>(std::lround(o.x)),
               static_cast<int>(std::lround(o.y)));
  } else {
    fontPrintf(320, 10, "x:%d y:%d", x, y);
  }
  fontPrintf(320, 26, "Build: %s,  %s\n", __DATE__, __TIME__);
  if (mt_dyndat) fontPrintf(320, 40, "Megatile seed %08x:%d\n", megatileSeed, megatileRot);
  fontEnd();
}

void killExpendableFunc(GameObject* o) {
  // Takes objects with bit 0x1000 set and bit 0x100000 clear: flags 0x1000 go on the delete list,
  // flags 0x101000 stay.
  if ((o->flags & 0x101000) == 0x1000) objectAddToDeleteList(o);
}

// First pass: gold is made to collide with player 0 and other objects take 300 damage. Objects
// with flag 0x20 and containers are also run, so a container with that flag is run twice. Flag
// 0x40 exempts an object from all of it.
void cleanUpFunc2(GameObject* o) {
  if (o->flags & 0x40) return;
  GameObject* hero = playerGetObject(0);
  if (dynamic_cast<Gold*>(o)) {
    if (hero) o->msg_collision(hero);
    return;
  }
  o->msg_hurt(300.0f, hero, 64);
  if (o->flags & 0x20) o->msg_run();
  if (named(o, "Container")) o->msg_run();
  killExpendables();
}

// Second pass: pokes objects with flag 0x100000, passing over push triggers, NPCs and save points.
void cleanUpFunc1(GameObject* o) {
  if (dynamic_cast<PushTrigger*>(o) || dynamic_cast<NPC*>(o) || named(o, "Savepoint")) return;
  if (o->flags & 0x100000) o->msg_poke(0);
  killExpendables();
}

void cleanUp() {
  for (GameObject* o : gridObjects()) cleanUpFunc2(o);
  // The grid is read again, so objects the first pass added are included. The inventory comes
  // last, after both passes have had their effect on it.
  for (GameObject* o : gridObjects()) cleanUpFunc1(o);
  cleanUpInventory();
}

// Keeps one item of the highest value in each category of player 0's three lists and turns the
// rest into gold at 40 percent, rounded down per item: a value of 99 brings 39.
void cleanUpInventory() {
  int total = 0;
  for (int list = 0; list < 3; ++list) {
    item::list& l = player[0].inventory[list];
    int best[16];
    std::fill(std::begin(best), std::end(best), -1);
    for (int i = 0; i < l.count && i < 64; ++i) {
      const int c = category(l.entries[i], list);
      if (c >= 0) best[c] = std::max(best[c], item::getValue(&l.entries[i]));
    }
    for (int i = 0; i < l.count && i < 64;) {
      const int c = category(l.entries[i], list);
      if (c < 0) {
        ++i;
        continue;
      }
      const int value = item::getValue(&l.entries[i]);
      if (value < best[c]) {
        total += static_cast<int>(0.4f * static_cast<float>(value));
        // The index stays where it is, as the loop counts on the removal closing the gap and
        // bringing the next entry to this place.
        removeItemFromInventory(0, i, list, 0);
      } else {
        // Raising the mark by one makes the kept item unique. With values 50, 80, 80 the mark is
        // 80: 50 is sold, the first 80 stays and lifts the mark to 81, and the second 80 is then
        // sold.
        ++best[c];
        ++i;
      }
    }
  }
  playerRecomputeWeight(0);
  player[0].gold += total;
}

// The refusals come in order and the potion is asked for last, so a recall refused for another
// reason costs nothing. The missing potion is reported to player p, the other refusals to player
// -1.
void debugRecall(int p) {
  debugClearStartMenu();
  if (p < 0 || p > 3) return;
  if (gameCheckNoSaveZone()) return refuse("ErrorCannotRecall", -1);
  if (player[p].health <= 0.0f) return refuse("ErrorCannotRecallDead", -1);
  if (inHub()) {
    if (std::strcmp(player[0].recallLevel, "None") == 0) return refuse("ErrorNoRecallTarget", -1);
  }
  // A recall whose end lies on no level of this disc does not start (nor
  // takes a potion): the players stay.
  char to[sizeof player[0].recallLevel + 1] = {};
  if (inHub()) {
    // The whole field is copied; the extra zeroed byte of `to` ends the string even when the field
    // is full.
    std::memcpy(to, player[0].recallLevel, sizeof player[0].recallLevel);
  } else if (const char* hub = recallHubOfFlags(levelFlags)) {
    std::snprintf(to, sizeof to, "%s", hub);
  }
  // With no hub found for the level flags `to` stays empty, and this check is passed over.
  if (to[0] && !gameLevelOnDisc(to)) {
    hostPrintf("recall: level %s is not on this disc: staying in %s\n", to, levelName.current);
    return refuse("ErrorNoRecallTarget", -1);
  }
  if (!inHub() && !takeRecallPotion(p)) {
    return refuse("ErrorNoRecallCharges", p);
  }
  // While this is not zero, handleStart in dialog.cpp drops dialogue start messages.
  recallOn = 50;
  for (int i = 0; i < nmPlayersAlive && i < 4; ++i) {
    Player* body = playerGetObject(playersAlive[i]);
    if (!body) continue;
    new RecallEffect(body->pos);  // nothing when the pool is full
  }
  menuPlayFx("spel_gatescroll.anm");
  fadeStream();
  // The recall is chosen from the paused game, so the pause is lifted for game and particles,
  // while player control is held with the same count as recallOn.
  gamePause = 0;
  particlesPaused = 0;
  gameControlPaused = 50;
}
