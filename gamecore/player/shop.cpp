// The merchant's stock and the shop screen: filling the three lists at a
// town's start, opening and closing the screen, its per-frame task with one
// or two halves, the buy/sell menu, and the restocking daemon.
#include "gamecore/player/shop.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "gamecore/graphics/draw2d.h"
#include "gamecore/graphics/font.h"
#include "gamecore/graphics/particle.h"
#include "gamecore/graphics/texture.h"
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
#include "gamecore/player/invscreen.h"
#include "gamecore/player/itemgrid.h"
#include "gamecore/player/player.h"
#include "gamecore/player/playerfight.h"
#include "gamecore/ui/dialog.h"
#include "gamecore/ui/hud.h"
#include "gamecore/world/camera.h"
#include "gamecore/graphics/floor.h"
#include "platform/log.h"
#include "gamecore/kernel/emath.h"
#include "gamecore/ui/frontend.h"
#include "gamecore/ui/hudmsg.h"
#include "gamecore/ui/pausemenu.h"

// Fills the merchant's three lists (weapons, armour, magic) and runs the screen that sells from
// them. shopStart either fills the stock or opens the screen and registers shopFrame as a task,
// which loads the inventory graphics over as many frames as that takes and then runs one or two
// halves through shopRun. Each half is a small state machine kept in shop[slot].state: 3 is the
// buy/sell menu, 0 buying, 1 selling, 2 closed. When nobody is left in the shop, shopKick undoes
// what opening changed. ShopDaemon is a separate source of stock that refills the same lists as
// frames pass.
item::list shopList[3];
int32_t shopActiveFrame = 0;

// Read together with manaPotion by the same row: three rows for each difficulty, the hardest
// first. Difficulty 3 with kind 4 gives row 0, difficulty 2 with kind 2 gives 3 * 1 + 1 = 4, and
// difficulty 1 with kind 1 gives 3 * 2 + 2 = 8.
const char* const healthPotion[9] = {"fullhealpotion",  "gianthealpotion", "exhealingpotion",
                                     "greathealpotion", "largehealpotion", "healingpotion",
                                     "minorhealpotion", "smallhealpotion", "leshealingpotion"};
const char* const manaPotion[9] = {"fullrejuvpotion",  "giantrejuvpotion", "exrejuvpotion",
                                   "greatrejuvpotion", "largerejuvpotion", "rejuvpotion",
                                   "minorrejuvpotion", "smallrejuvpotion", "lesrejuvpotion"};

namespace {

constexpr char kShopLump[] = "shop.lmp";
constexpr int kRetriesInARow = 6;

bool valid(int p) { return p >= 0 && p < 4; }

struct Draw {
  int r1, r2;
};
// Takes both numbers from the synchronised random state in a fixed order. Each call uses exactly
// two draws, even for a candidate that is refused later, so an added or skipped call shifts all
// stock drawn after it.
Draw draw() {
  const int a = randNext(&syncRandState);
  return {a, randNext(&syncRandState)};
}

bool duplicates(const item::list& l, const item::description& d) {
  for (int i = 0; i < l.count && i < 64; ++i)
    if (l.entries[i].compareToItem(&d)) return true;
  return false;
}

// Draws random items of a kind until `wanted` are accepted, a duplicate of
// an entry tried again up to six times in a row. The loop gives up (with a
// line every console prints alike) after a long run of refusals: with other
// tables the wanted count might never be reached.
void fillRandom(item::list& l, int wanted, int kindFilter, int level, bool noShopTest, int rm1, int rm2, int radd,
                int add, int scale, int base) {
  // retries counts duplicates only and refusals counts every rejection; both restart when an item
  // is accepted. Once six duplicates have been turned away, the next one passes this test and is
  // stocked.
  int accepted = 0, retries = 0, refusals = 0;
  while (accepted < wanted && l.count < 64) {
    if (refusals >= kShopFillRefusalLimit) {
      hostPrintf("shopStart: list %d stops at %d of %d items after %d refusals in a row\n", kindFilter, accepted,
                 wanted, refusals);
      return;
    }
    const Draw r = draw();
    // The price target climbs with the number accepted. With the weapon settings, scale 2 and base
    // 0, remainders of 10 and 30 after three accepted items give (10 + 3 * (30 + 50) + 25) * 2 =
    // 550.
    const int value = (r.r1 % rm1 + accepted * (r.r2 % rm2 + radd) + add) * scale + base;
    // The candidate is built in the slot just past the end, so duplicates() does not compare it
    // with itself and a refused one is simply overwritten by the next try. Only the increment of
    // count makes it stock.
    item::description& e = l.entries[l.count];
    e = item::description{};
    if (!item::createRandom(&e, value, kindFilter, -1, level)) {
      ++refusals;
      continue;
    }
    if (duplicates(l, e) && retries < kRetriesInARow) {
      ++retries;
      ++refusals;
      continue;
    }
    if (noShopTest && (e.bits & item::kBitNoShop)) {
      ++refusals;
      continue;
    }
    ++l.count;
    ++accepted;
    retries = 0;
    refusals = 0;
  }
}

void fillStock(int kind) {
  // At difficulty 2 and kind 3 the base is 56000, the scale 12 and the level below 60, so weapons
  // and armour are drawn at level 36 and magic at 42. Difficulty 1 has a base of 0.
  const int d = gameDifficulty;
  const int base = (d - 1) * 7 * 8000, scale = 2 * kind * d;
  lumpLoad(kShopLump);
  // Weapons: the arrows and three thrown potions, then the random ones.
  item::list& w = shopList[0];
  w.count = 0;
  for (const char* key : {"arrows", "firepotion", "explodingpotion", "gaspotion"}) {
    w.entries[w.count] = item::description{};
    item::create(key, &w.entries[w.count], -1, 0);
    ++w.count;
  }
  const int level = (6 * d + kind) * 4;
  fillRandom(w, kShopWeapons, 0, level - 24, true, 150, 200, 50, 25, scale, base);
  // Armour in the order it was made.
  item::list& a = shopList[1];
  a.count = 0;
  fillRandom(a, kShopArmour, 1, level - 24, false, 100, 300, 214, 50, scale, base);
  // Magic: the kind's potions (a difficulty outside 1-3 reads the nearest
  // row rather than past the tables), a recall potion, then ten tries at
  // items with a suffix word.
  item::list& m = shopList[2];
  m.count = 0;
  const int dc = std::clamp(d, 1, 3);
  int row = -1;
  if (kind == 1) row = 3 * (3 - dc) + 2;
  else if (kind == 2 || kind == 3) row = 3 * (3 - dc) + 1;
  else if (kind == 4 || kind == 5) row = 3 * (3 - dc);
  // A kind outside 1 to 5 leaves row at -1 and gets no health or mana potion, but still the recall
  // potion.
  if (row >= 0) {
    for (const char* key : {healthPotion[row], manaPotion[row]}) {
      m.entries[m.count] = item::description{};
      item::create(key, &m.entries[m.count], -1, 0);
      ++m.count;
    }
  }
  m.entries[m.count] = item::description{};
  item::create("recallpotion", &m.entries[m.count], -1, 0);
  ++m.count;
  int retries = 0;
  // Unlike fillRandom, a refusal here uses up the attempt, so the list may end with fewer items
  // than attempts. The value grows with the attempt number, not with the number accepted.
  for (int attempt = 0; attempt < kShopMagicAttempts && m.count < 64; ++attempt) {
    const Draw r = draw();
    const int value = (r.r1 % 200 + attempt * (r.r2 % 500 + 700) + 250) * scale + base;
    item::description& e = m.entries[m.count];
    e = item::description{};
    if (!item::createRandom(&e, value, 2, 1, level - 18)) continue;
    if (duplicates(m, e) && retries < kRetriesInARow) {
      ++retries;
      continue;
    }
    if (e.suffix == 255) continue;
    ++m.count;
    retries = 0;
  }
  // Blanks everything past the end, including a refused candidate left in the first free slot.
  for (int i = m.count; i < 64; ++i) m.entries[i] = item::description{};
  // Weapons by ascending value; equal values keep their order.
  for (int i = 1; i < w.count; ++i)
    for (int j = i; j >= 1; --j)
      if (item::getValue(&w.entries[j]) < item::getValue(&w.entries[j - 1]))
        std::swap(w.entries[j], w.entries[j - 1]);
}

// Finds a texture in the lump that fillStock loads. Callers test the result and skip the drawing
// when it is null.
_texture* shopTexture(const char* name) { return static_cast<_texture*>(lumpQueryResource(kShopLump, name)); }

int localAlive() {
  int n = 0;
  for (int p = 0; p < nmPlayers && p < 4; ++p) n += netPlayerIsLocal(p) && player[p].health > 0.0f;
  return n;
}

int firstLocal() {
  const int n = netGetLocalPlayerNm(0);
  return valid(n) ? n : 0;
}

// A network game counts as a one-player shop whatever its number of players, so only slot 0 is run
// there.
bool onePlayerShop() { return nmPlayers <= 1 || netNetworkMode; }

// Resets cursor, scrolling and timers but leaves the half's place, state and player alone;
// shopStart sets those itself.
void clearSlot(screenStruct& s) {
  s.moveDir = s.row = s.column = s.cursorY = s.scroll = s.infoRaise = s.page = s.menuChoice = 0;
  s.moveTime = s.infoRaiseTime = 0.0f;
  s.pointedCell = nullptr;
  s.lastWord = 0;
}

void drawMarble(int x) {
  if (!marble) return;
  textureDrawColor(marble, x, 111, 0, 0x80808080u);
  textureDrawColor(marble, x, 111 + marble->height, 0, 0x80808080u);
}

}  // namespace

void shopClearStock() {
  for (item::list& l : shopList) {
    for (item::description& e : l.entries) e = item::description{};
    l.count = 0;
  }
}

void shopStart(int p, int fill, int kind) {
  // Filling uses only kind and opens nothing; opening uses only p and shows whatever the lists
  // already hold.
  if (fill) {
    fillStock(kind);
    return;
  }
  if (!valid(p)) return;
  if (netPlayerIsLocal(p)) interfaceOn = 1;
  if (!netNetworkMode) {
    gamePause = 1;
  } else if (playerNetDead()) {
    if (gameCam) gameCam->Pop();
    interfaceOn = 0;
    return;
  }
  msgHudSetPlayerBusy(static_cast<char>(firstLocal()), 2);
  hudClearInfoMessage();
  // These switches stop the world from being drawn behind the shop. shopKick has to turn back each
  // of them, so a switch added here needs its counterpart there.
  gameNoDraw = 1;
  shopRunning = 1;
  floorDrawEnable = 0;
  objectDrawEnable = 0;
  if (gameCam) {
    if (engineTaskActive("pauseMenu")) gameCam->Push();
    else gameCam->SetMode(0);
  }
  engineSetBlur(128);
  // Both halves are prepared alike, 320 pixels wide and side by side, so slot 1 starts at x 320
  // with its pointer at 420. Slot 1 is then marked closed below until a second player joins.
  for (int slot = 0; slot < 2; ++slot) {
    inventory[slot].tab = 0;
    screenStruct& s = shop[slot];
    s.x = 320 * slot;
    s.y = 0;
    s.width = 320;
    s.height = 447;
    s.pointerX = static_cast<float>(320 * slot + 100);
    s.pointerY = 200.0f;
    s.state = 3;
    s.tab = 0;
    clearSlot(s);
    player[slot].previewYaw = 0;
    shopDisableMouse[slot] = 0;
    shopMouseDecay[slot] = 0;
  }
  shop[0].player = shop[0].owner = p;
  shop[1].player = shop[1].owner = -1;
  shop[1].state = 2;
  engineAddTask(shopFrame, 50, "shop", TASK_FLAG_DRAW);
}

void shopFrame() {
  // Until the load state is 2 nothing is run or drawn. The goods go into slot 0's grid in the
  // frame inventoryLoad reports success.
  if (inventoryLoadState != 2) {
    if (inventoryLoad()) shopUnpackToGrid(shop[0].player, 0, 1);
    return;
  }
  if (onePlayerShop()) {
    shopRun(0);
    drawMarble(0);
  } else {
    // Either run may end in shopKick, which unloads the inventory graphics. That is why
    // shopRunning is tested again after each run, before anything more is drawn.
    shopRun(1);
    if (shopRunning) shopRun(0);
    if (!shopRunning) return;
    for (int slot = 0; slot < 2; ++slot) {
      const int p = shop[slot].player;
      // Closes the half of a fallen player. Both halves have already run by now, so shopRun acts
      // on it in the next frame.
      if (valid(p) && player[p].health <= 0.0f) shop[slot].state = 2;
    }
    drawMarble(0);
    if (shop[1].state == 2) {
      inventoryDrawPlayerColor(shop[0].player, 0, 1);
    } else {
      inventoryDrawPlayerColor(shop[0].player, 0, 1);
      inventoryDrawPlayerColor(shop[1].player, 1, 1);
      drawMarble(320);
      if (bevel) textureDrawColor(bevel, 314, 0, 1, 0x80808080u);
    }
  }
  if (!shopRunning) return;
  if (_texture* front = shopTexture("front.tex")) {
    // A single front panel covers the unused half; with both halves open neither branch draws it.
    if (onePlayerShop() || shop[1].state == 2)
      textureDrawColor(front, 320, 0, 1, 0x80808080u);
    else if (shop[0].state == 2)
      textureDrawSuperColor(front, 0, 0, 1, 0x80808080u, 0, 0, 640, 448, 1, 0);
  }
}

void shopRun(int slot) {
  shopActiveFrame = frameNm;
  screenStruct& s = shop[slot];
  const int p = s.player;
  // A half that has just closed may still hold a valid player number, so the state is tested as
  // well.
  if (s.state != 2 && valid(p)) {
    displayGold(&player[p], &s);
    displayWeight(&player[p], &s);
  }
  switch (s.state) {
    case 0:
      if (!valid(p)) return;
      displayItems(slot, p, &s, 0);
      doHelpfulMessage(slot, p, &s, 0, 0, nullptr);
      return;
    case 1:
      if (!valid(p)) return;
      // Selling works on the player's own inventory screen, while buying works on the shop's
      // screen for this half.
      displayItems(slot, p, &inventory[slot], 1);
      doHelpfulMessage(slot, p, &inventory[slot], 1, 0, nullptr);
      return;
    case 3:
      if (!valid(p)) return;
      doHelpfulMessage(slot, p, &s, -2, 0, nullptr);
      mainMenu(slot, p);
      return;
    default:
      break;
  }
  const int other = slot ^ 1;
  // The shop ends when both halves are closed, or at once when only slot 0 is in use. Otherwise
  // the closed half stays open to another player.
  if ((shop[0].state == 2 && shop[1].state == 2) || onePlayerShop()) {
    msgHudSetPlayerBusy(static_cast<char>(firstLocal()), 0);
    shopKick();
    return;
  }
  const int q = inventoryPadFindButton(padAcceptButton);
  // Nobody pressed accept, or only the player in the other half did: the half is given up, and the
  // invitation appears if that other player lives and at least two living players are on this
  // console.
  if (q < 0 || q == shop[other].player) {
    s.player = -1;
    const int op = shop[other].player;
    if (valid(op) && player[op].health > 0.0f && localAlive() >= 2) {
      const int y = static_cast<int>(0.75f * static_cast<float>(s.height));
      char lump[] = "interfac.lmp";
      textureDrawBorder(s.x + 30, y + 25, 270, 51, 4, 0x80616369u, lump, 0, 0);
      if (defaultFont) {
        fontStart(defaultFont, 5, 0x80323C3Cu, -1);
        fontPrintWrapCenteredu(s.x + s.width / 2, y + 35, textGetString("PressEnterShop"), 250, 0, 448, 20);
        fontEnd();
      }
    }
    return;
  }
  // The other half's player was dealt with above, so this catches the one who has just left this
  // half. Their number stays in s.player until a frame without a new accept press, which keeps
  // that press from reopening the menu.
  if (q == shop[0].player || q == shop[1].player) return;
  s.state = 3;
  s.moveDir = s.row = s.column = s.cursorY = s.scroll = 0;
  s.moveTime = s.infoRaiseTime = 0.0f;
  s.player = q;
  // The goods are unpacked on joining, so choosing Buy later only has to change the state.
  shopUnpackToGrid(q, slot, 1);
}

namespace {

// The menu's two buttons with the highlighted choice.
void drawMenuChoices(const screenStruct& r) {
  if (_texture* t = shopTexture(r.row == 0 ? "buttontop.tex" : "buttonbottom.tex"))
    textureDrawColor(t, r.x + 66, r.row == 0 ? 210 : 248, 0, 0x80808080u);
  if (defaultFont) {
    char buy[] = "Buy", sell[] = "Sell";
    const int c = r.x + r.width / 2;
    fontStart(defaultFont, 0, r.row == 0 ? 0x8049616Au : 0x80323C3Cu, -1);
    fontPrintCenteredu(c, 203, textGetString(buy), 1000);
    fontEnd();
    fontStart(defaultFont, 0, r.row == 1 ? 0x8049616Au : 0x80323C3Cu, -1);
    fontPrintCenteredu(c, 243, textGetString(sell), 1000);
    fontEnd();
  }
}

// The menu box and the two cursors that sway about the choice.
void drawMenuBox(const screenStruct& r, int p) {
  if (_texture* t = shopTexture("buysell.tex")) textureDrawColor(t, r.x + 60, 174, 0, 0x80808080u);
  int gap = 0, amplitude = 10;
  // Some languages move the cursors further from the centre and make them sway less.
  if (language == 1) gap = 15, amplitude = 7;
  else if (language == 3) gap = 15, amplitude = 5;
  else if (language == 4) gap = 21, amplitude = 7;
  const int centre = r.x + r.width / 2;
  // One sway takes about 63 frames, and the player number shifts the phase so that two halves do
  // not move in step. The offset is subtracted on the left and added on the right, so the cursors
  // part and close together: an offset of 5 with no gap puts the right one at centre + 49.
  const int b = static_cast<int>(static_cast<float>(amplitude) *
                                 std::sin(1.5f * static_cast<float>(p) + 0.1f * static_cast<float>(drawFrameNm)));
  const int y = r.cursorY + 206;
  if (rcursor) textureDrawColor(rcursor, centre - gap - rcursor->width - b - 38, y, 1, 0x80808080u);
  if (lcursor) textureDrawColor(lcursor, centre + b + gap + 44, y, 1, 0x80808080u);
}

}  // namespace

void mainMenu(int slot, int p) {
  screenStruct& r = shop[slot];
  shopDrawTaskBar(&r);
  updateCursor(p, 0, 2, 0, 39, &r, 1);
  r.menuChoice = r.row;
  drawMenuChoices(r);
  const pad& c = gridPad(p);
  // A choice counts only while the cursor is at rest, that is, when moveTime is 0.
  if ((c.pressed & padAcceptButton) && r.moveTime == 0.0f) {
    if (r.row == 0) {
      resetMenu(&r);
      r.state = 0;
    } else {
      // The player's items must be unpacked before state 1 is entered, since the selling screen
      // displays them.
      inventoryUnpack(p, slot, 0);
      resetMenu(&r);
      r.state = 1;
    }
  }
  const int h = slot & 1;
  // Tested after accept, so back wins when both are pressed in one frame. State 2 only marks the
  // half as closed; the next shopRun decides whether the whole shop ends.
  if ((c.pressed & padBackButton) && !shopDisableMouse[h] && !shopMouseDecay[h]) {
    gridPlayFx(p, "menu_shop_back.anm");
    r.state = 2;
  }
  if (r.state != 3) return;
  drawMenuBox(r, p);
}

// Draws a half as it stands, without reading the pad, moving the cursor or changing state. It
// repeats the layout of shopRun and mainMenu, so a change to the picture has to be made in both
// places.
void shopDraw(int slot) {
  if (slot < 0 || slot >= 2) return;
  screenStruct& s = shop[slot];
  const int p = s.player;
  if (s.state == 2 || !valid(p)) return;
  displayGold(&player[p], &s);
  displayWeight(&player[p], &s);
  switch (s.state) {
    case 0:
      shopInventoryGridDraw(p, 0, slot, &s);
      doHelpfulMessage(slot, p, &s, 0, 0, nullptr);
      break;
    case 1:
      shopInventoryGridDraw(p, 1, slot, &inventory[slot]);
      doHelpfulMessage(slot, p, &inventory[slot], 1, 0, nullptr);
      break;
    case 3:
      doHelpfulMessage(slot, p, &s, -2, 0, nullptr);
      shopDrawTaskBar(&s);
      drawMenuChoices(s);
      drawMenuBox(s, p);
      break;
    default:
      break;
  }
}

void shopKick() {
  // Makes a second call harmless: the camera is popped and the graphics are unloaded once for each
  // opening.
  if (!shopRunning) return;
  objectDrawEnable = 1;
  floorDrawEnable = 1;
  gameNoDraw = 0;
  shopRunning = 0;
  shopMouseDecay[0] = shopMouseDecay[1] = 0;
  for (int32_t& m : sellMode) m = 0;
  gameControlPaused = 50;
  interfaceOn = 0;
  if (gameCam) gameCam->Pop();
  inventoryUnload();
  engineRemoveTask(shopFrame);
  // Only a game off the network was paused by shopStart, so only there is the pause lifted.
  if (netNetworkMode) hudNetWaitMsgReady();
  else gamePause = 0;
}

void shopRestock() {
  const int g = player[0].gold;
  // Cutting the counts to 1 keeps the arrows and the healing potion that the daemon puts in entry
  // 0; armour has no fixed item and empties.
  shopList[0].count = 1;
  shopList[1].count = 0;
  shopList[2].count = 1;
  // Each list gets fifteen requests, five at each of three values around the first player's gold:
  // 1000 gold asks for 500, 1000 and 2000.
  for (int l = 0; l < 3; ++l)
    for (int value : {g / 2, g, 2 * g})
      for (int i = 0; i < 5; ++i) item::createUniqueRandom(&shopList[l], value, i, l);
}

ShopDaemon::ShopDaemon(Point3 position) : GameObject(position, nullptr, nullptr) {
  flags |= 0xB;
  lastRestock = frameNm;
  objectAddToRunList(this);
  // The fixed items must be in entry 0 before shopRestock runs, because it keeps that entry and
  // adds behind it.
  shopList[0].entries[0] = item::description{};
  item::create("arrows", &shopList[0].entries[0], -1, 0);
  shopList[0].count = 1;
  shopList[2].entries[0] = item::description{};
  item::create("healingpotion", &shopList[2].entries[0], -1, 0);
  shopList[2].count = 1;
  shopRestock();
}

ShopDaemon::~ShopDaemon() = default;

void ShopDaemon::msg_run() {
  // After a restock, the next one comes once drawFrameNm has advanced by at least 101.
  if (drawFrameNm - lastRestock > 100) {
    lastRestock = drawFrameNm;
    shopRestock();
  }
}

GameObject* ShopDaemon::clone() { return objectCopyOf(*this); }

// ---- the script's openers --------------------------------------------------------------------

void shopOpenForLocalPlayers() {
  // During a dialogue the shop is not opened; the request is left in a flag instead.
  if (DLG_Active()) {
    DLG_FireUpShopOnExit = 1;
    return;
  }
  for (int p = 0; p < nmPlayers && p < 4; ++p)
    if (player[p].health > 0.0f && netPlayerIsLocal(p)) shopStart(p, 0, 1);
}

