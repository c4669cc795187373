// One console of the multi-console harness: the game headless on the sample
// disc, its network stack behind the socket seam forwarded to the test
// process that holds the shared wire, and a double of the online front end
// that hands back a game whose peers are the other consoles. Once its
// network is up the console runs one field per turn the test grants, and
// reports after each a hash of its synchronised state per real frame.
//
//   netconsole --disc DIR --index I --count N [--in FD --out FD]
//              [--disturb FRAME] [--chat FRAME] [--kick FRAME PLAYER] [--quick-spell FRAME] [--leave FRAME] [--png FIELD FILE]
//              [--card DIR] [--saved-game] [--save FRAME] [--describe FILE] [--sturdy] [--wound FRAME]
//              [--pad FIELD BUTTONS LX LY]...
//              [--kick-menu FRAME PLAYER] [--leave-menu FRAME] [--walk-pages]
#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <functional>
#include <memory>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "gamecore/creatures1/creature.h"
#include "gamecore/kernel/core.h"
#include "gamecore/kernel/engine.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/kernel/klv.h"
#include "gamecore/kernel/list.h"
#include "gamecore/kernel/pad.h"
#include "gamecore/net/drop.h"
#include "gamecore/net/launch.h"
#include "gamecore/net/lockstep.h"
#include "gamecore/net/net.h"
#include "gamecore/net/textchat.h"
#include "gamecore/objects/gameobj.h"
#include "gamecore/objects/objfind.h"
#include "gamecore/objects/object.h"
#include "gamecore/objects/script.h"
#include "gamecore/player/player.h"
#include "gamecore/player/playerobj.h"
#include "gamecore/save/mcbrowser.h"
#include "gamecore/save/mcchange.h"
#include "gamecore/save/mcmodes.h"
#include "gamecore/save/ramslot.h"
#include "gamecore/skills/skill.h"
#include "gamecore/ui/cutscene.h"
#include "gamecore/ui/dialog.h"
#include "gamecore/ui/frontend.h"
#include "gamecore/ui/hud.h"
#include "gamecore/ui/menu.h"
#include "gamecore/ui/hudmsg.h"
#include "gamecore/ui/menu.h"
#include "gamecore/ui/pausemenu.h"
#include "gamecore/kernel/text.h"
#include "gamecore/ui/netpages.h"
#include "gamecore/ui/playersel.h"
#include "gamecore/world/world.h"
#include "platform/storage/disc.h"
#include "platform/display.h"
#include "platform/dma.h"
#include "platform/gs.h"
#include "platform/iop/iop_modules.h"
#include "platform/kernel.h"
#include "platform/input/keyboard.h"
#include "platform/log.h"
#include "platform/storage/memcard.h"
#include "platform/net/net.h"
#include "platform/net/netif.h"
#include "platform/input/pad.h"
#include "platform/session.h"
#include "tests/gamecore/net/runner/harness_protocol.h"

namespace {

struct Options {
  std::string disc;
  int index = 0;
  int count = 2;
  int in = 3, out = 4;
  int disturbFrame = -1;
  int chatFrame = -1;  // this console sends a chat line after this real frame
  int kickFrame = -1;  // the host kicks kickPlayer out after this real frame
  int leaveFrame = -1;  // this console's player leaves the game after this real frame
  int quickSpellFrame = -1;  // this console's player puts spell entry 3 on its first button after this real frame
  int kickPlayer = -1;
  int pngField = -1;  // fields into the game
  std::string png;
  // The memory card and the saved games.
  std::string card;         // the card's folder, inserted in the first slot (a joiner walking the pages
                            // brings the character of its first slot from it)
  bool savedGame = false;   // (the host) brings the saved game from its card
  int saveFrame = -1;       // this console's player saves the game after this real frame
  std::string describe;     // where the game's start is written once this console is in it
  bool sturdy = false;      // every player's health is topped up after each real frame (on every console)
  int woundFrame = -1;      // after this real frame the first player keeps a third of its health and the
                            // second none (on every console, so they stay in step)
  // The controller as a player works it, from a number of fields into the
  // game on, each step held until the next; with none, the player walks its
  // square.
  struct PadStep {
    int field;
    uint32_t buttons;
    uint8_t lx, ly;
  };
  std::vector<PadStep> padSteps;
  // Presses on the controller, as a player makes them: the host kicks
  // kickMenuPlayer out through the pause menu after this real frame; this
  // console leaves through its pause menu after this real frame; the title's
  // pages are walked into the game in place of the quick entry.
  int kickMenuFrame = -1;
  int kickMenuPlayer = -1;
  int leaveMenuFrame = -1;
  bool walkPages = false;
};
Options opt;

// ---- the network stack: everything goes to the test process -----------------------------

void turnIfDue();
void kickThroughPauseMenu();
void leaveThroughPauseMenu();

class PipeStack final : public HostNetStack {
 public:
  int init() override { return 0; }
  void term() override {}
  int interfaceAddress(HostInetAddress* out) override {
    *out = own();
    return 0;
  }
  int addressToText(HostInetAddress a, char* text, int size) override {
    const int n = std::snprintf(text, static_cast<size_t>(size), "%d.%d.%d.%d", a.bytes[0], a.bytes[1], a.bytes[2],
                                a.bytes[3]);
    return n < size ? 0 : -1;
  }
  int addressToName(HostInetAddress a, char* name, int size) override { return addressToText(a, name, size); }
  int nameToAddress(const char* name, HostInetAddress* out) override {
    unsigned a, b, c, d;
    if (std::sscanf(name, "%u.%u.%u.%u", &a, &b, &c, &d) != 4) return HOST_NET_NO_ROUTE;
    *out = hostInetAddressV4(static_cast<uint8_t>(a), static_cast<uint8_t>(b), static_cast<uint8_t>(c),
                             static_cast<uint8_t>(d));
    return 0;
  }
  int open(HostNetKind kind, HostInetAddress, int port) override {
    if (kind != HOST_NET_UDP) return HOST_NET_INVALID_ARGUMENT;
    const int id = next_++;
    ports_[id] = port >= 0 ? port : harness::kBasePort + id;
    events.u8(harness::kOpen);
    events.u32(static_cast<uint32_t>(id));
    events.u32(static_cast<uint32_t>(ports_[id]));
    return id;
  }
  int localAddress(int id, HostInetAddress* addr, int* port) override {
    if (!ports_.count(id)) return HOST_NET_INVALID_ARGUMENT;
    if (addr) *addr = own();
    if (port) *port = ports_[id];
    return 0;
  }
  int close(int id) override {
    if (!ports_.erase(id)) return HOST_NET_INVALID_ARGUMENT;
    queues_.erase(id);
    events.u8(harness::kClose);
    events.u32(static_cast<uint32_t>(id));
    return 0;
  }
  int sendTo(int id, const void* data, int length, int, HostInetAddress to, int port, int) override {
    if (!ports_.count(id) || length < 0) return HOST_NET_INVALID_ARGUMENT;
    events.u8(harness::kSend);
    events.u32(static_cast<uint32_t>(id));
    events.raw(to.bytes, 4);
    events.u32(static_cast<uint32_t>(port));
    events.u32(static_cast<uint32_t>(length));
    events.raw(data, static_cast<size_t>(length));
    return length;
  }
  int recvFrom(int id, void* buffer, int capacity, int* flags, HostInetAddress* from, int* port, int) override {
    turnIfDue();
    auto q = queues_.find(id);
    if (q == queues_.end() || q->second.empty()) return HOST_NET_TIMEOUT;
    Datagram d = std::move(q->second.front());
    q->second.pop_front();
    std::memcpy(buffer, d.bytes.data(), std::min<size_t>(d.bytes.size(), static_cast<size_t>(capacity)));
    if (flags) *flags = 0;
    if (from) *from = d.from;
    if (port) *port = d.port;
    return static_cast<int>(d.bytes.size());
  }
  int recv(int id, void* buffer, int capacity, int timeout_ms) override {
    return recvFrom(id, buffer, capacity, nullptr, nullptr, nullptr, timeout_ms);
  }
  void interrupt(int) override {}
  bool runsInline() const override { return true; }

  void deliver(int id, HostInetAddress from, int port, std::vector<uint8_t> bytes) {
    if (ports_.count(id)) queues_[id].push_back({from, port, std::move(bytes)});
  }
  harness::Writer events;

 private:
  struct Datagram {
    HostInetAddress from;
    int port;
    std::vector<uint8_t> bytes;
  };
  static HostInetAddress own() {
    uint8_t a[4];
    harness::consoleAddress(opt.index, a);
    return hostInetAddressV4(a[0], a[1], a[2], a[3]);
  }
  int next_ = 1;
  std::map<int, int> ports_;
  std::map<int, std::deque<Datagram>> queues_;
};
PipeStack stack;

// ---- the online front end's double ------------------------------------------------------

int onlineFrontEnd(const char*, int*, int* count, char** addresses, int* ports, int* myIndex, char** localAddresses,
                   int* localPorts, bool, const char*, const char*, int, int) {
  *count = opt.count;
  *myIndex = opt.index;
  for (int k = 0; k < opt.count; ++k) {
    uint8_t a[4];
    harness::consoleAddress(k, a);
    std::snprintf(addresses[k], kKlvAddressChars, "%d.%d.%d.%d", a[0], a[1], a[2], a[3]);
    std::snprintf(localAddresses[k], kKlvAddressChars, "%d.%d.%d.%d", a[0], a[1], a[2], a[3]);
    ports[k] = localPorts[k] = 3000;
  }
  return kKlvStartNetworkGame;
}

// ---- the state hash ---------------------------------------------------------------------------

struct Hash {
  uint64_t h = 1469598103934665603ull;
  void bytes(const void* p, size_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    for (size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 1099511628211ull;
  }
  template <class T>
  void add(const T& v) {
    bytes(&v, sizeof v);
  }
};

void hashCreatures(Hash& hash, ListHead* list) {
  for (ListSafeIterator it(list, static_cast<int>(kObjPredictionCopy)); it.current(); it.next()) {
    auto* o = static_cast<GameObject*>(it.currentObject());
    if (!o || !(o->flags & kObjCreature)) continue;
    const auto* c = static_cast<const Creature*>(o);
    hash.add(c->pos);
    hash.add(c->yaw);
    hash.add(c->state);
    hash.add(c->health);
  }
}

// The synchronised state: syncRandState, the players' records and objects,
// and every creature's position, heading, state and health.
// Each part's own hash goes to the console's log as well, so that a
// difference found by the test can be traced to the part that drifted.
void logParts(int frame) {
  Hash sync, creatures;
  sync.add(syncRandState);
  hashCreatures(creatures, &runList);
  for (ListHead& l : mediumRunList) hashCreatures(creatures, &l);
  for (ListHead& l : slowRunList) hashCreatures(creatures, &l);
  std::fprintf(stderr, "parts %d sync %08x creatures %016llx", frame, static_cast<unsigned>(syncRandState),
               static_cast<unsigned long long>(creatures.h));
  for (int i = 0; i < nmPlayers && i < 4; ++i) {
    const playerStruct& r = player[i];
    std::fprintf(stderr, " | p%d h%.9g e%.9g x%d g%d l%d", i, static_cast<double>(r.health), static_cast<double>(r.energy),
                 static_cast<int>(r.experience), static_cast<int>(r.gold), static_cast<int>(r.level));
    if (const Player* o = playerGetObject(i))
      std::fprintf(stderr, " (%g %g %g) y%g s%d", static_cast<double>(o->pos.x), static_cast<double>(o->pos.y),
                   static_cast<double>(o->pos.z), static_cast<double>(o->yaw), static_cast<int>(o->state));
  }
  std::fprintf(stderr, "\n");
  static const int detailFrom = getenv("NETGAME_DETAIL") ? std::atoi(getenv("NETGAME_DETAIL")) : -1;
  if (detailFrom < 0 || frame < detailFrom || frame > detailFrom + 6) return;
  auto each = [&](ListHead* list) {
    for (ListSafeIterator it(list, 0); it.current(); it.next()) {
      auto* o = static_cast<GameObject*>(it.currentObject());
      if (!o) continue;
      std::fprintf(stderr, "  obj %s f%x (%.9g %.9g %.9g)", objectClassName(o), o->flags, static_cast<double>(o->pos.x),
                   static_cast<double>(o->pos.y), static_cast<double>(o->pos.z));
      if (o->flags & kObjCreature) {
        const auto* c = static_cast<const Creature*>(o);
        std::fprintf(stderr, " y%d s%d h%g", static_cast<int>(c->yaw), static_cast<int>(c->state),
                     static_cast<double>(c->health));
      }
      std::fprintf(stderr, "\n");
    }
  };
  each(&runList);
  for (ListHead& l : mediumRunList) each(&l);
  for (ListHead& l : slowRunList) each(&l);
}

uint64_t stateHash(int frame) {
  if (getenv("NETGAME_LOG_DIR")) logParts(frame);
  Hash hash;
  hash.add(frame);
  hash.add(syncRandState);
  for (int i = 0; i < nmPlayers && i < 4; ++i) {
    const playerStruct& r = player[i];
    hash.add(r.health);
    hash.add(r.energy);
    hash.add(r.experience);
    hash.add(r.gold);
    hash.add(r.level);
    if (const Player* o = playerGetObject(i)) {
      hash.add(o->pos);
      hash.add(o->yaw);
      hash.add(o->state);
    }
  }
  hashCreatures(hash, &runList);
  for (ListHead& l : mediumRunList) hashCreatures(hash, &l);
  for (ListHead& l : slowRunList) hashCreatures(hash, &l);
  return hash.h;
}

std::vector<std::pair<int, uint64_t>> hashes;
int chatSeenAt = 0;  // the real frame after whose step the chat line had arrived
int disconnectedAt[kNetMaxPartners] = {};  // per partner: the real frame after whose step it was gone
int quickSpellSeenAt = 0;  // the real frame after whose step player 2's first button held entry 3
// What this console's own player did in the real steps: frames striking,
// casting and blocking, and the ground its real object covered.
struct Deeds {
  uint32_t strikes = 0, casts = 0, blocks = 0;
  float walked = 0.0f;
  Point3 last{};
  bool placed = false;
};
Deeds deeds;
// Every player can cast one spell its first level's energy pays for from its
// first spell button:
// granted after a real step on every console alike (and again after a
// restart makes the characters anew), so the grant is itself in step.
void grantSpells() {
  static const int kSpellOfClass[5] = {kSkillBlessed, kSkillBlessed, kSkillDiseaseWeapons, kSkillPoisonWeapons,
                                       kSkillBlessed};
  for (int n = 0; n < nmPlayers && n < 4; ++n) {
    const int c = player[n].playerClass;
    if (c >= 0 && c < 5) givePlayerSkill(kSpellOfClass[c], n);
  }
}
void countDeeds() {
  const Player* o = playerGetObject(netGetLocalPlayerNmSafe(0));
  if (!o) return;
  if (o->state == 0 || o->state == 1) ++deeds.strikes;
  if (o->state == 5) ++deeds.casts;
  if (o->blockRequest) ++deeds.blocks;
  if (deeds.placed) {
    const float dx = o->pos.x - deeds.last.x, dy = o->pos.y - deeds.last.y;
    deeds.walked += std::sqrt(dx * dx + dy * dy);
  }
  deeds.last = o->pos;
  deeds.placed = true;
}

// The real frames after whose step a talk and a cut scene were seen to
// change: the talk begun, its highlighted answer moved, the miller's errand
// taken (the choice's result in the script's state), the talk over, the
// scene begun and over, and how many steps the scene had played by its end.
struct TalkMoments {
  int talkFrom = 0, cursorMoved = 0, errand = 0, talkTo = 0, sceneFrom = 0, sceneTo = 0, sceneSteps = 0;
} moments;

void watchTalkAndScene(int frame) {
  TalkMoments& m = moments;
  if (!m.talkFrom && DLG_Active()) m.talkFrom = frame;
  if (m.talkFrom && !m.cursorMoved && DLG_Active() && dialogView().optionIndex != 0) m.cursorMoved = frame;
  if (!m.errand && scriptGetGameState("millerErrand") != 0) m.errand = frame;
  if (m.talkFrom && !m.talkTo && !DLG_Active()) m.talkTo = frame;
  if (!m.sceneFrom && cutMode) m.sceneFrom = frame;
  if (cutMode) m.sceneSteps = cutView().displayFrame;
  if (m.sceneFrom && !m.sceneTo && !cutMode) m.sceneTo = frame;
}
std::vector<int> busyTurns[4];  // per player: the real frames after whose step its object turned busy
bool wasBusy[4] = {};

void afterRealStep(int frame) {
  watchTalkAndScene(frame);
  // The disturbance knob: this console's state drifts at a chosen frame.
  if (frame == opt.disturbFrame) syncRandState ^= 0x5A5A5A5Au;
  if (frame == opt.kickFrame) netKickPlayer(opt.kickPlayer);
  if (frame == opt.leaveFrame) msgHudPlayerExit();
  if (frame == opt.saveFrame) MC_SaveGameBrowser(netGetLocalPlayerNmSafe(0));
  if (frame == opt.woundFrame && nmPlayers >= 2) {
    player[0].health = player[0].maxHealth / 3.0f;
    player[1].health = 0.0f;
  }
  if (opt.sturdy)
    for (int i = 0; i < nmPlayers && i < 4; ++i)
      if (player[i].health > 0.0f) player[i].health = player[i].maxHealth;
  if (frame == opt.kickMenuFrame) kickThroughPauseMenu();
  if (frame == opt.leaveMenuFrame) leaveThroughPauseMenu();
  for (int p = 0; p < nmPlayers && p < 4; ++p) {
    const Player* o = playerGetObject(p);
    const bool busy = o && (o->flags & kPlayerBusy);
    if (busy && !wasBusy[p] && busyTurns[p].size() < 8) busyTurns[p].push_back(frame);
    wasBusy[p] = busy;
  }
  for (int n = 0; n < nmPartners && n < kNetMaxPartners; ++n)
    if (!disconnectedAt[n] && partners[n].disconnected) disconnectedAt[n] = frame;
  if (frame == opt.quickSpellFrame) msgHudAssignQuickSpell(netGetLocalPlayerNmSafe(0), 0, 3);
  if (!quickSpellSeenAt && nmPlayers > 1 && player[1].quickSpell[0] == 3) quickSpellSeenAt = frame;
  if (frame == opt.chatFrame) {
    initOutMsg();
    static const char kLine[] = "hello";
    std::memcpy(outMsg.text, kLine, sizeof kLine);
    outMsg.len = static_cast<uint8_t>(sizeof kLine - 1);
    outMsg.cursor = kTextNoCursor;
    outMsg.sender = static_cast<int8_t>(netGetLocalPlayerNmSafe(0));
    textSend();
  }
  if (!chatSeenAt && inMsg[0].sender >= 0 && std::memcmp(inMsg[0].text, "hello", 5) == 0) chatSeenAt = frame;
  grantSpells();
  countDeeds();
  hashes.emplace_back(frame, stateHash(frame));
}

// ---- the turns -----------------------------------------------------------------------------------

int fields = 0;
bool injected = false;
bool fieldPending = false;  // a field has passed since the last turn

bool inGame() {
  return netNetworkMode && std::strcmp(levelName.current, "varnholt") == 0 && coreLoading == 0 &&
         playerGetObject(netGetLocalPlayerNmSafe(0)) != nullptr;
}

// At the settled title: this console has just made its character and waits
// on the network pages (the host, console 0, for its game); the pages hand
// over to the online front end's double next.
bool hostTheSavedGame();

void enterNetworkPages() {
  if (hostTheSavedGame()) return;
  static char name[16];
  std::snprintf(name, sizeof name, "Hero%d", opt.index + 1);
  static const int kTypes[4] = {0, 3, 6, 9};
  playerInit(0, kTypes[opt.index & 3], name, 0, 0, -1, 0, nullptr);
  // The character pages leave the made character's name in the selection's entry.
  std::snprintf(playerSelectInfo[0].name, sizeof playerSelectInfo[0].name, "%s", name);
  MC_BuildPackedPlayer(playerSelectInfo, 0);
  std::memset(&netGameLaunchInfo, 0, sizeof netGameLaunchInfo);
  netGameLaunchInfo.flags = kLaunchNewCharacter | (opt.index == 0 ? kLaunchHosts : 0);
  playerSelectSuccessful = 1;
  statusPtr = &playerSelectSuccessful;
  title::menuNm = opt.index == 0 ? kFrontHostWaits : kFrontJoinerWaits;
}

// ---- a player's hands: presses steered by what the screen shows ------------------------------

// Each step taps its buttons (held 3 fields, let go for the rest of its
// cycle) until its goal holds, or holds them down until it does; a step
// without buttons only waits. The goal is looked at between taps, so a page
// that takes a while to answer is not pressed twice.
struct PadStep {
  uint32_t buttons = 0;
  std::function<bool()> goal;
  bool hold = false;
  int cycle = 8;
};
// START in the game acts when the lockstep runs the frame that carries it,
// up to 39 local frames after the press: a second tap before then would
// close the menu the first one opens.
constexpr int kLockstepTapCycle = 48;
std::deque<PadStep> padSteps;
int tapPhase = 0;

void tapUntil(uint32_t buttons, std::function<bool()> goal, int cycle = 8) {
  padSteps.push_back({buttons, std::move(goal), false, cycle});
}
void holdUntil(uint32_t buttons, std::function<bool()> goal) { padSteps.push_back({buttons, std::move(goal), true}); }
void waitUntil(std::function<bool()> goal) { padSteps.push_back({0, std::move(goal), false}); }

// True while steps are left: `input` then holds this field's presses.
bool walkPads(HostPadInput& input) {
  while (!padSteps.empty()) {
    PadStep& s = padSteps.front();
    if (tapPhase == 0 && s.goal()) {
      padSteps.pop_front();
      static int made = 0;
      std::fprintf(stderr, "presses: step %d reached at field %d\n", ++made, fields);
      continue;
    }
    if (s.hold) {
      input.buttons = static_cast<uint16_t>(s.buttons);
      return true;
    }
    if (s.buttons && tapPhase < 3) input.buttons = static_cast<uint16_t>(s.buttons);
    if (s.buttons) tapPhase = (tapPhase + 1) % s.cycle;
    return true;
  }
  return false;
}

const char* selectedText(const Menu* table) {
  const char* text = table[menuSelection(table)].text;
  return text ? text : "";
}

bool pauseMenuOnMain() { return debugStartMenuIsOn() && pausemenu::menu == pausemenu::mainMenu; }

// The host opens its pause menu, goes to the page listing the players and
// kicks the chosen one; once the kicked player is gone it opens the page
// again, notes who it lists, and closes the menu.
uint32_t kickListAfter = 0;  // players the kick page listed after the kick

void kickThroughPauseMenu() {
  const int kicked = opt.kickMenuPlayer;
  auto toKickPage = [] {
    tapUntil(kHostPadStart, pauseMenuOnMain, kLockstepTapCycle);
    tapUntil(kHostPadDown, [] { return std::strcmp(selectedText(pausemenu::menu), "menu_kickplayers") == 0; });
    tapUntil(kHostPadCross, [] { return pausemenu::menuNm == kPauseKick; });
  };
  toKickPage();
  tapUntil(kHostPadDown, [kicked] { return kickMenuList[menuSelection(pausemenu::kickMenu)] == kicked; });
  tapUntil(kHostPadCross, [] { return !debugStartMenuIsOn(); });
  waitUntil([kicked] { return kicked >= 0 && kicked < nmPartners && partners[kicked].disconnected; });
  toKickPage();
  waitUntil([] {
    for (int row = 1; row <= 4 && pausemenu::kickMenu[row].text; ++row) kickListAfter |= 1u << kickMenuList[row];
    return true;
  });
  tapUntil(kHostPadCircle, pauseMenuOnMain);
  tapUntil(kHostPadStart, [] { return !debugStartMenuIsOn(); }, kLockstepTapCycle);
}

// This console opens its pause menu, leaves the game and answers yes.
void leaveThroughPauseMenu() {
  tapUntil(kHostPadStart, pauseMenuOnMain, kLockstepTapCycle);
  tapUntil(kHostPadDown, [] { return std::strcmp(selectedText(pausemenu::menu), "menu_exitmultiplayer") == 0; });
  tapUntil(kHostPadCross, [] { return exitToMenuMode != 0; });
  tapUntil(kHostPadLeft, [] { return yesNoPos[0] == 1; });
  tapUntil(kHostPadCross, [] { return waitNetExitCount != 0 || !netNetworkMode; });
}

// The title's pages as a player walks them: "Start New Game", Network, join
// (or host a new game at the first difficulty), a new character made on the
// creation screen and named "HeroN" (or, for a joiner with a card, the
// character of the card's first slot); the pages then hand over to the
// online front end's double and the launch.
bool titleSettled() {
  return frontEndRunning && title::menuNm == kFrontTitle && coreLoading == 0 &&
         std::strcmp(levelName.current, "intro") == 0 && fields > 60;
}

void typeOnNamePad(int cell, bool upper) {
  const int w = playersel::nameGridW;
  auto at = [] { return playersel::nameGridPos < 0 ? 0 : playersel::nameGridPos; };
  auto still = [] { return playersel::otherHermiteTime >= 1.0f; };
  tapUntil(kHostPadDown, [=] { return still() && playersel::nameGridPos >= 0 && at() / w >= cell / w; });
  tapUntil(kHostPadUp, [=] { return still() && at() / w <= cell / w; });
  tapUntil(kHostPadRight, [=] { return still() && at() % w >= cell % w; });
  tapUntil(kHostPadLeft, [=] { return still() && at() % w <= cell % w; });
  auto typed = std::make_shared<int>(-1);
  tapUntil(upper ? kHostPadCross | kHostPadR1 : kHostPadCross, [typed] {
    if (*typed < 0) *typed = playersel::namePos;
    return playersel::namePos > *typed;
  });
}

void walkTitlePages() {
  const bool host = opt.index == 0;
  tapUntil(kHostPadCross, titleSettled);  // the logos skipped
  tapUntil(kHostPadCross, [] { return title::menuNm == kFrontGameType; });
  tapUntil(kHostPadDown, [] { return std::strcmp(selectedText(title::menu), "menu_netgame") == 0; });
  tapUntil(kHostPadCross, [] { return title::menuNm == kFrontJoinOrHost; });
  tapUntil(kHostPadDown,
           [host] { return std::strcmp(selectedText(title::menu), host ? "menu_net_server" : "menu_net_client") == 0; });
  if (!host && !opt.card.empty()) {
    // The character from the card: the change-players screen over the
    // title, the card's slot browsed, its first player taken, and accepted.
    tapUntil(kHostPadCross, [] { return title::menuNm == kFrontJoinerCharacter; });
    tapUntil(kHostPadDown, [] { return std::strcmp(selectedText(title::menu), "menu_net_importplayer") == 0; });
    tapUntil(kHostPadCross, [] { return title::menuNm == kFrontJoinerWaits && asyncMode == kMcChangePlayers; });
    tapUntil(kHostPadTriangle, [] { return syncState >= 2; });
    tapUntil(kHostPadCross, [] { return syncState == 4 && mcchange::curImportPlayer >= 0; });
    tapUntil(kHostPadCross, [] { return syncState == 1 && mcchange::playerStatus[0] == mcchange::kBoxImported; });
    tapUntil(kHostPadCross, [] { return asyncMode == kMcIdle; });
    return;
  }
  if (host) {
    tapUntil(kHostPadCross, [] { return title::menuNm == kFrontHostGame; });
    tapUntil(kHostPadCross, [] { return title::menuNm == kFrontHostDifficulty; });
    tapUntil(kHostPadCross, [] { return title::menuNm == kFrontHostWaits; });
  } else {
    tapUntil(kHostPadCross, [] { return title::menuNm == kFrontJoinerCharacter; });
    tapUntil(kHostPadCross, [] { return title::menuNm == kFrontJoinerWaits; });
  }
  // The creation screen: a character along the ring, its look as it comes,
  // every ability point into strength, a name.
  using namespace playersel;
  auto resting = [] {
    return playerSelRunning && playersel::flareDelta == 0.0f && hermiteTime == 0.0f && delta == 0.0f && !requestToExit;
  };
  static const int kTypes[4] = {0, 3, 6, 9};
  const int type = kTypes[opt.index & 3];
  waitUntil([resting] { return resting() && selectMode == 1; });
  // The ring's glide names the next row half-way; the walk waits for it to rest.
  tapUntil(kHostPadRight, [type] { return playerSelectInfo[0].type >= type; });
  waitUntil(resting);
  tapUntil(kHostPadCross, [] { return selectMode == 2; });
  waitUntil([] { return selectMode == 2 && playersel::flareDelta == 0.0f && otherHermiteTime >= 1.0f; });
  tapUntil(kHostPadCross, [] { return selectMode == 3; });
  waitUntil([] { return selectMode == 3 && playersel::flareDelta == 0.0f; });
  holdUntil(kHostPadRight, [] { return statAllocation == 0; });
  tapUntil(kHostPadCross, [] { return selectMode == 4; });
  waitUntil([] { return selectMode == 4 && playersel::flareDelta == 0.0f && otherHermiteTime >= 1.0f; });
  typeOnNamePad(7, true);   // H
  typeOnNamePad(4, false);  // e
  typeOnNamePad(17, false); // r
  typeOnNamePad(14, false); // o
  typeOnNamePad(26 + opt.index + 1, false);
  // Done lies below the last cells of the grid's last full row.
  const int doneFrom = playersel::nameGridCount / playersel::nameGridW * playersel::nameGridW - 1;
  auto at = [] { return playersel::nameGridPos; };
  auto still = [] { return playersel::otherHermiteTime >= 1.0f; };
  tapUntil(kHostPadDown, [=] { return still() && at() >= 0 && at() / nameGridW >= doneFrom / nameGridW; });
  tapUntil(kHostPadRight, [=] { return still() && at() % nameGridW >= doneFrom % nameGridW; });
  tapUntil(kHostPadDown, [=] { return still() && at() == -1; });
  tapUntil(kHostPadCross, [] { return selectMode != 4 || !playerSelRunning; });
}

bool leftGame = false;

bool kickedOutShown() {
  const unsigned short* text = textGetString("netMessageKickedOut");
  if (!text || infoMessageTimer <= 0) return false;
  for (int i = 0;; ++i) {
    if (infoMessage[i] != text[i]) return false;
    if (!text[i]) return true;
  }
}

void report() {
  harness::Writer w;
  w.u32(static_cast<uint32_t>(fields));
  w.u32(static_cast<uint32_t>(trueNetFrameNm));
  w.u32(static_cast<uint32_t>(localNetFrameNm));
  w.u32(inGame() ? 1 : 0);
  uint32_t outOfSync = 0, disconnected = 0;
  for (int n = 0; n < nmPartners && n < kNetMaxPartners; ++n) {
    if (partners[n].outOfSync) outOfSync |= 1u << n;
    if (partners[n].disconnected) disconnected |= 1u << n;
  }
  w.u32(outOfSync);
  w.u32(disconnected);
  const int local = netGetLocalPlayerNmSafe(0);
  const Player* real = playerGetObject(local);
  float ahead = -1.0f;
  if (real && localPredictedPlayer) {
    const float dx = localPredictedPlayer->pos.x - real->pos.x, dy = localPredictedPlayer->pos.y - real->pos.y;
    ahead = dx * dx + dy * dy;
  }
  w.raw(&ahead, 4);
  w.u32(deeds.strikes);
  w.u32(deeds.casts);
  w.u32(deeds.blocks);
  w.raw(&deeds.walked, 4);
  w.u32(static_cast<uint32_t>(chatSeenAt));
  // Each player's settled drop frame (-1 none) and whether the host kicked this console out.
  for (int n = 0; n < kNetMaxPartners; ++n)
    w.u32(static_cast<uint32_t>(n < nmPartners && partners[n].dropped ? partners[n].dropFrame : -1));
  w.u32(netKickedOut);
  w.u32(static_cast<uint32_t>(quickSpellSeenAt));
  for (int at : disconnectedAt) w.u32(static_cast<uint32_t>(at));
  for (int at : {moments.talkFrom, moments.cursorMoved, moments.errand, moments.talkTo, moments.sceneFrom,
                 moments.sceneTo, moments.sceneSteps})
    w.u32(static_cast<uint32_t>(at));
  // The pause menu's kick and leave, and the walked pages: whether the HUD
  // tells this console it was kicked out, whether it has left the game,
  // whether its presses are all made, and the players' names as it sees them.
  w.u32(kickedOutShown() ? 1 : 0);
  w.u32(leftGame ? 1 : 0);
  w.u32(padSteps.empty() ? 1 : 0);
  for (const std::vector<int>& turns : busyTurns) {
    w.u32(static_cast<uint32_t>(turns.size()));
    for (int at : turns) w.u32(static_cast<uint32_t>(at));
  }
  w.u32(kickListAfter);
  for (int i = 0; i < 4; ++i) {
    char name[16] = {};  // the first 15 characters, NUL-padded
    if (i < nmPlayers) std::memcpy(name, player[i].name, strnlen(player[i].name, sizeof name - 1));
    w.raw(name, sizeof name);
  }
  w.u32(static_cast<uint32_t>(hashes.size()));
  for (const auto& [frame, h] : hashes) {
    w.u32(static_cast<uint32_t>(frame));
    w.raw(&h, 8);
  }
  hashes.clear();
  w.raw(stack.events.bytes.data(), stack.events.bytes.size());
  stack.events.bytes.clear();
  if (!harness::writeMessage(opt.out, harness::kReport, w.bytes)) _exit(3);
}

void awaitTurn() {
  uint32_t kind = 0;
  std::vector<uint8_t> payload;
  if (!harness::readMessage(opt.in, &kind, &payload) || kind != harness::kTurn) _exit(4);
  harness::Reader r(payload.data(), payload.size());
  const uint32_t flags = r.u32();
  if (flags & 1) _exit(0);
  const uint32_t n = r.u32();
  for (uint32_t i = 0; i < n && r.ok(); ++i) {
    const int id = static_cast<int>(r.u32());
    const uint8_t* a = r.raw(4);
    const int port = static_cast<int>(r.u32());
    const uint32_t len = r.u32();
    const uint8_t* bytes = r.raw(len);
    if (!a || !bytes) break;
    stack.deliver(id, hostInetAddressV4(a[0], a[1], a[2], a[3]), port, std::vector<uint8_t>(bytes, bytes + len));
  }
}

// Beside the picture: each player's name as its record holds it and where
// its body (the prediction copy for this console's own player, which is what
// is drawn) shows in the 512-wide picture.
void describePicture(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "w");
  if (!f) return;
  const int local = netGetLocalPlayerNmSafe(0);
  for (int i = 0; i < nmPlayers && i < 4; ++i) {
    const GameObject* o = i == local && localPredictedPlayer ? static_cast<const GameObject*>(localPredictedPlayer)
                                                             : playerGetObject(i);
    if (!o) continue;
    Point3 at{o->pos.x, o->pos.y, o->pos.z + 30.0f}, c;
    matTransform(&c, &worldCameraMatrix, &at);
    const int x = c.z > 0.0f ? static_cast<int>(256.0f + 0.4f * worldScrz * c.x / c.z) : -1;
    const int y = c.z > 0.0f ? static_cast<int>(256.0f + 0.5333f * worldScrz * c.y / c.z) : -1;
    std::fprintf(f, "%d %s %d %d\n", i, player[i].name, x, y);
  }
  std::fclose(f);
}

// ---- the memory card: the host's saved game, a save in the game -------------------------------

// The host brings the saved game on its card: the network pages' "load a
// saved game" row opens the load browser, whose list the card presses below
// walk; once the load succeeds the pages hand over as for a character.
bool hostTheSavedGame() {
  if (!opt.savedGame || opt.index != 0) return false;
  std::memset(&netGameLaunchInfo, 0, sizeof netGameLaunchInfo);
  netGameLaunchInfo.flags = kLaunchHosts;
  title::menu = title::menuNetImportOrNewGame;
  menuSetPos(title::menuNetImportOrNewGame, 1);
  title::menuNm = kFrontHostGame;
  frontEndNetAccept(1);
  return true;
}

// While a card mode runs: cross on the browser's first line (the newest
// slot, or a new one when saving) once the list is up, and cross on the
// finished save's message. A press lasts one field.
void pressForTheCard(HostPadInput& input) {
  static int lastPress = -100;
  static int modeSeen = kMcIdle;
  const int mode = MC_GetAsyncMode();
  if (mode != kMcIdle) modeSeen = mode;
  if (modeSeen == kMcSaveGame && mode == kMcIdle && !opt.describe.empty()) {
    // The save is over: say how it ended, beside the game's description.
    const std::string path = opt.describe + ".saved";
    if (FILE* f = std::fopen((path + ".part").c_str(), "w")) {
      std::fprintf(f, "%d\n", MC_LastModeSuccessfulFlag);
      std::fclose(f);
      std::rename((path + ".part").c_str(), path.c_str());
    }
    modeSeen = kMcIdle;
  }
  if (mode != kMcLoadGame && mode != kMcSaveGame) return;
  if (fields - lastPress < 8) return;
  const bool listed = browserState == 4 && flareAlpha > 100;
  const bool saved = mode == kMcSaveGame && syncState == 4 && flareAlpha >= 127;
  if (!listed && !saved) return;
  input.buttons |= kHostPadCross;
  lastPress = fields;
}

// Once this console is in the game: the fields from the launch's start to
// the game, the level, the difficulty, every
// player's record (name, level, gold, experience) and where the level started it,
// and the game-state variables, written whole to the file named.
int launchField = -1;  // the field at which this console's launch started

void describeTheStart() {
  if (launchField < 0 && netAttemptLaunch) launchField = fields;
  static bool written = false;
  if (written || opt.describe.empty() || !inGame()) return;
  written = true;
  const std::string part = opt.describe + ".part";
  FILE* f = std::fopen(part.c_str(), "w");
  if (!f) return;
  std::fprintf(f, "level %s difficulty %d players %d\n", levelName.current, static_cast<int>(gameDifficulty),
               static_cast<int>(nmPlayers));
  std::fprintf(f, "fields %d %d\n", launchField, fields);
  for (int i = 0; i < nmPlayers && i < 4; ++i)
    std::fprintf(f, "player %d %s %d %d %d %.1f %.1f\n", i, player[i].name, static_cast<int>(player[i].level),
                 static_cast<int>(player[i].gold), static_cast<int>(player[i].experience),
                 static_cast<double>(playerStartPos[i].x), static_cast<double>(playerStartPos[i].y));
  int value = 0;
  for (int n = 0; const char* name = scriptGameStateEntry(n, &value); ++n) std::fprintf(f, "state %s %d\n", name, value);
  std::fclose(f);
  std::rename(part.c_str(), opt.describe.c_str());
}

// The game's script, one round of 240 fields of its own play (a talk, a
// scene or the shop stops the round), each console a quarter round ahead of the one
// before: the player walks a side of its own square, strikes a chain of
// strokes, blocks, casts its spell, and walks on striking. The round counts
// from the console's first field in the game, so that every console has done
// each deed within its first round, before the town's beasts can kill it.
HostPadInput scriptedPlay() {
  const int local = netGetLocalPlayerNmSafe(0);
  const uint32_t strike = local >= 0 ? static_cast<uint32_t>(attackButton[local]) : uint32_t{kHostPadCross};
  const uint32_t block = local >= 0 ? static_cast<uint32_t>(blockButton[local]) : uint32_t{kHostPadR1};
  const uint32_t cast = local >= 0 ? static_cast<uint32_t>(spellButton1[local]) : uint32_t{kHostPadCircle};
  HostPadInput input;
  auto walk = [&] {
    // Each console walks its own square.
    static const uint8_t kX[4] = {255, 128, 0, 128}, kY[4] = {128, 255, 128, 0};
    const int side = (fields / 120 + opt.index) & 3;
    input.lx = kX[side];
    input.ly = kY[side];
  };
  // A talk or a cut scene stops every player's play until it is over: the
  // consoles tap cross through the talk and the host's START skips the scene.
  if (DLG_Active()) {
    if (fields % 16 < 8) input.buttons = kHostPadCross;
    return input;
  }
  if (cutMode) {
    if (opt.index == 0 && fields % 12 < 3) input.buttons = kHostPadStart;
    return input;
  }
  // So does the merchant's shop, opened by walking into his stall by the
  // start: its menu is left with the back button.
  if (shopRunning) {
    if (fields % 16 < 8) input.buttons = static_cast<uint16_t>(padBackButton);
    return input;
  }
  static int played = 0;
  const int t = (played++ + 60 * opt.index) % 240;
  if (t < 120) {
    walk();
  } else if (t < 168) {
    if (t % 12 < 4) input.buttons = static_cast<uint16_t>(strike);
  } else if (t < 184) {
    input.buttons = static_cast<uint16_t>(block);
  } else if (t < 216) {
    input.buttons = static_cast<uint16_t>(cast);
  } else {
    walk();
    if (t % 12 < 4) input.buttons = static_cast<uint16_t>(strike);
  }
  return input;
}

// Beside the picture as well: each player's health, its maximum and the
// healing still to come as its record holds them, which its HUD panel's red
// bar shows.
void describeBars(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "w");
  if (!f) return;
  for (int i = 0; i < nmPlayers && i < 4; ++i)
    std::fprintf(f, "%d %.9g %.9g %.9g\n", i, static_cast<double>(player[i].health),
                 static_cast<double>(player[i].maxHealth), static_cast<double>(player[i].pendingHealth));
  std::fclose(f);
}

// The scripted controller once the game has begun: the last step due.
void scriptedPad(HostPadInput* input) {
  static int since = -1;
  if (opt.padSteps.empty() || (since < 0 && !inGame())) return;
  if (since < 0) since = fields;
  *input = HostPadInput{};
  for (const Options::PadStep& s : opt.padSteps)
    if (fields - since >= s.field) {
      input->buttons = static_cast<uint16_t>(s.buttons);
      input->lx = s.lx;
      input->ly = s.ly;
    }
}

// Every field: the title's way into the network pages once, the script's
// pad in the game; the turn itself waits for the game's next network call.
void onField(int) {
  ++fields;
  if (!injected && !opt.walkPages && frontEndRunning && title::menuNm == kFrontTitle && coreLoading == 0 &&
      std::strcmp(levelName.current, "intro") == 0 && fields > 60) {
    injected = true;
    enterNetworkPages();
  }
  HostPadInput input;
  // A console that has left the game (through its pause menu, or kicked
  // out) and is back at the title says so once more and stops: it takes no
  // more turns.
  static bool wasInGame = false;
  if (inGame()) wasInGame = true;
  if (wasInGame && !netNetworkMode && frontEndRunning && title::menuNm == kFrontTitle && coreLoading == 0 &&
      !leftGame) {
    leftGame = true;
    report();
    _exit(0);
  }
  if (walkPads(input)) {
    // the presses of a walk through the pages or the pause menu
  } else if (inGame() && MC_GetAsyncMode() == kMcIdle) {
    input = scriptedPlay();  // a card's pages take the pad while they are up
  } else if (!injected && (fields / 4) % 2) {
    input.buttons = kHostPadCross;  // the logos skipped
  }
  pressForTheCard(input);
  scriptedPad(&input);
  hostPadSetInput(0, 0, input);
  // The picture is taken a chosen number of fields into the game.
  static int inGameAt = -1;
  if (inGameAt < 0 && inGame()) inGameAt = fields;
  if (inGameAt >= 0 && fields == inGameAt + opt.pngField && !opt.png.empty()) {
    hostWritePng(opt.png, hostGsReadDisplay());
    describePicture(opt.png + ".txt");
    describeBars(opt.png + ".bars");
  }
  fieldPending = true;
}

// The console's turn comes when the game first looks at the network after a
// field has passed: on the game's thread, inside a socket call, so that the
// console stands still between turns at a point where nothing else is owed
// to it.
void turnIfDue() {
  if (!fieldPending) return;
  fieldPending = false;
  describeTheStart();  // on file before the report that says the game is on
  report();
  awaitTurn();
}

bool parse(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&](int& out) {
      if (i + 1 >= argc) return false;
      out = std::atoi(argv[++i]);
      return true;
    };
    if (a == "--disc" && i + 1 < argc) {
      opt.disc = argv[++i];
    } else if (a == "--index") {
      if (!value(opt.index)) return false;
    } else if (a == "--count") {
      if (!value(opt.count)) return false;
    } else if (a == "--in") {
      if (!value(opt.in)) return false;
    } else if (a == "--out") {
      if (!value(opt.out)) return false;
    } else if (a == "--disturb") {
      if (!value(opt.disturbFrame)) return false;
    } else if (a == "--kick" && i + 2 < argc) {
      opt.kickFrame = std::atoi(argv[++i]);
      opt.kickPlayer = std::atoi(argv[++i]);
    } else if (a == "--leave") {
      if (!value(opt.leaveFrame)) return false;
    } else if (a == "--quick-spell") {
      if (!value(opt.quickSpellFrame)) return false;
    } else if (a == "--chat") {
      if (!value(opt.chatFrame)) return false;
    } else if (a == "--card" && i + 1 < argc) {
      opt.card = argv[++i];
    } else if (a == "--sturdy") {
      opt.sturdy = true;
    } else if (a == "--wound") {
      if (!value(opt.woundFrame)) return false;
    } else if (a == "--saved-game") {
      opt.savedGame = true;
    } else if (a == "--save") {
      if (!value(opt.saveFrame)) return false;
    } else if (a == "--describe" && i + 1 < argc) {
      opt.describe = argv[++i];
    } else if (a == "--pad" && i + 4 < argc) {
      Options::PadStep s;
      s.field = std::atoi(argv[++i]);
      s.buttons = static_cast<uint32_t>(std::strtoul(argv[++i], nullptr, 0));
      s.lx = static_cast<uint8_t>(std::atoi(argv[++i]));
      s.ly = static_cast<uint8_t>(std::atoi(argv[++i]));
      opt.padSteps.push_back(s);
    } else if (a == "--kick-menu" && i + 2 < argc) {
      opt.kickMenuFrame = std::atoi(argv[++i]);
      opt.kickMenuPlayer = std::atoi(argv[++i]);
    } else if (a == "--leave-menu") {
      if (!value(opt.leaveMenuFrame)) return false;
    } else if (a == "--walk-pages") {
      opt.walkPages = true;
    } else if (a == "--png" && i + 2 < argc) {
      opt.pngField = std::atoi(argv[++i]);
      opt.png = argv[++i];
    } else {
      return false;
    }
  }
  return !opt.disc.empty() && opt.count >= 1 && opt.count <= 4 && opt.index >= 0 && opt.index < opt.count;
}

}  // namespace

int main(int argc, char** argv) {
  if (!parse(argc, argv)) {
    std::fprintf(stderr, "usage: netconsole --disc DIR --index I --count N [--in FD --out FD] [--disturb FRAME] "
                         "[--png FIELD FILE]\n");
    return 2;
  }
  // The pipes move far above the small descriptors the game's own files and
  // sockets come and go on.
  for (int* fd : {&opt.in, &opt.out}) {
    const int high = fcntl(*fd, F_DUPFD_CLOEXEC, 900);
    if (high < 0) return 2;
    close(*fd);
    *fd = high;
  }
  if (!hostDiscMount(opt.disc)) return 2;
  HostKernelConfig config;
  config.clock = HostClockMode::Virtual;
  config.idleFieldLimit = 2000000000;
  hostKernelInit(config);
  hostSessionReset();
  hostSessionSetFrameLimit(1000000);
  hostIopReset();
  hostDisplayReset();
  hostDmaSetTiming(HostDmaTiming::AtStart);
  // Only a console asked for a picture draws pixels: rasterising is nearly
  // all of a field's cost, and the game never reads them back.
  hostGsSetPicture(!opt.png.empty());
  hostPadResetDevices();
  hostKbdReset();
  hostPadPlug(0, 0, HostPadKind::Pressure);
  hostMcResetDevices();
  if (!opt.card.empty() && !hostMcInsert(0, 0, opt.card)) return 2;
  hostNetIfReset();
  hostNetSetStack(&stack);
  klvEntry = onlineFrontEnd;
  if (opt.walkPages) {
    injected = true;
    walkTitlePages();
  }
  netAfterRealStep = afterRealStep;
  hostHandlerAdd(HostInterrupt::VBlankStart, onField);
  hostInterruptEnable(HostInterrupt::VBlankStart, true);
  char program[] = "fourfold";
  char* args[] = {program, nullptr};
  hostKernelRunMain([&] { coreMain(1, args); });
  return 0;
}
