// The whole road of a network game through the front end, as two consoles
// in processes of their own, each entering the front end as the game does
// (the image's constructors, then the entry) with no interface up and a
// memory card holding a network configuration, against the lobby test
// service in this process. Every field of each console waits for this
// process: it reports what is on screen and takes the first controller's
// buttons for the next field, so the consoles and the service move in
// lockstep on their virtual clocks.
//
// Each console goes through the legal notice, the title menu, the card
// check and the connect screen to a connection (its controller pressed by
// the console itself while the set-up program runs), then the lobby logs in
// on its own; this process drives the lobby's pages: the host opens a game,
// the joiner finds and joins it, the host starts it. Both entries return
// 100 with the same table, and the launch record filled from each reply
// holds the peers.
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "frontend/core/base/viimage.h"
#include "frontend/game/viklv.h"
#include "frontend/game/vilauncher.h"
#include "frontend/game/visetup.h"
#include "frontend/game/vivelmora.h"
#include "frontend/lobby/encryptor.h"
#include "frontend/ui/viwndconnect.h"
#include "frontend/ui/viwndlegal.h"
#include "frontend/ui/viwndmcerr.h"
#include "frontend/ui/viwndsplash.h"
#include "gamecore/kernel/klv.h"
#include "gamecore/net/launch.h"
#include "platform/input/pad.h"
#include "platform/kernel.h"
#include "platform/net/netcnf.h"
#include "platform/net/netif.h"
#include "platform/session.h"
#include "platform/storage/memcard.h"
#include "tests/frontend/game/lobby_disc.h"
#include "tests/frontend/game/lobby_rig.h"
#include "tests/frontend/game/two_consoles.h"
#include "tests/frontend/gui_harness.h"
#include "tests/support/console_network.h"
#include "tests/support/host_capture.h"
#include "tests/support/lobby_test_service.h"

namespace {

// The set-up screens a console passed, in the order it first saw them.
enum Seen : uint8_t { kSeenLegal = 1, kSeenTitle, kSeenCardCheck, kSeenConnect, kSeenLobby };

struct Report {
  int done = 0;  // the entry has returned
  int result = -1;
  int lobby = 0;  // the lobby application runs
  int loggedIn = 0, state = 0, recordState = 0, gamesFound = 0, dialogOpen = 0;
  char page[64] = {};
  char gameName[32] = {};
  uint8_t seen[8] = {};
  int upDraws = 0;
  int socketReady = 0;
  int mode = 0, count = 0, myIndex = -1;
  char ips[4][32] = {};
  int ports[4] = {};
  int launchStored = 0;
  uint8_t launch[sizeof(NetGameLaunchInfo)] = {};
  int port3000Free = 0;
  int powerOffThreadLeft = 1;
  int setupLog = 0;  // the set-up program's lines, in order
};

using twoconsoles::readAll;
using twoconsoles::writeAll;

// ---- the console's side -------------------------------------------------------------------

struct Console {
  int in = -1, out = -1;
  Report r;
  uint64_t fields = 0;
  int setupPress = 0;
  bool lost = false;
};
Console gConsole;

void see(Seen s) {
  for (uint8_t& slot : gConsole.r.seen) {
    if (slot == s) return;
    if (slot == 0) {
      slot = s;
      return;
    }
  }
}

// While the set-up program runs, the console presses its own way through:
// cross on the title menu, on the card prompt and on the connect screen.
uint16_t setupButtons() {
  VIWnd* focus = VIWnd::GetFocus();
  if (dynamic_cast<VIWndLegal*>(focus)) see(kSeenLegal);
  bool press = false;
  if (auto* title = dynamic_cast<VIWndSplash*>(focus)) {
    see(kSeenTitle);
    press = title->Drawn() != 0;
  } else if (focus == McErrWnd()) {
    see(kSeenCardCheck);
    press = true;
  } else if (auto* connect = dynamic_cast<VIWndConnect*>(focus)) {
    see(kSeenConnect);
    press = !connect->Connecting();
    if (connect->SocketStartup()) gConsole.r.socketReady = 1;
  }
  ++gConsole.setupPress;
  return press && gConsole.setupPress % 8 < 2 ? kHostPadCross : 0;
}

void fillLobbyReport() {
  Report& r = gConsole.r;
  VIVelmora* app = VIRunningVelmora();
  r.lobby = app != nullptr;
  if (!app) return;
  see(kSeenLobby);
  VIWndGenericRenderer& w = app->LobbyWindow();
  VIOrvanInterface& o = w.GetOrvanInterface();
  r.loggedIn = o.GetSessionId()[0] != 0;
  r.state = o.GetState();
  r.recordState = o.ClientTable()[0].state;
  r.gamesFound = o.GetGamesFound();
  r.page[0] = r.gameName[0] = 0;
  if (VILobbyPage* p = w.GetCurrentPage()) {
    std::strncpy(r.page, p->GetName(), sizeof r.page - 1);
    if (const char* name = p->GetStringValue("GameName")) std::strncpy(r.gameName, name, sizeof r.gameName - 1);
  }
  r.dialogOpen = w.Dialog() && w.Dialog()->IsOpen();
}

// Each field: report, then wait for this field's buttons.
void consoleField(int) {
  if (gConsole.lost) return;
  ++gConsole.fields;
  fillLobbyReport();
  uint16_t buttons = 0;
  if (!writeAll(gConsole.out, &gConsole.r, sizeof gConsole.r) || !readAll(gConsole.in, &buttons, sizeof buttons)) {
    gConsole.lost = true;
    return;
  }
  if (VISetupPad() != nullptr) buttons = setupButtons();
  HostPadInput input = hostPadGetInput(0, 0);
  input.buttons = buttons;
  hostPadSetInput(0, 0, input);
}

bool port3000Free(const HostInetAddress& own) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(3000);
  std::memcpy(&a.sin_addr, own.bytes, 4);
  const bool free = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(fd);
  return free;
}

[[noreturn]] void consoleMain(int n, int mode, const std::string& lobbyHost, const EncryptorSettings& keys,
                              const HostInetAddress& own, const std::string& card, int in, int out) {
  gConsole.in = in;
  gConsole.out = out;
  hostSetOwnAddress(&own);
  setEncryptorSettings(keys);
  VILobbySettings s = defaultLobbySettings();
  s.gatewayHost = lobbyHost;
  s.autoLoginName = "player" + std::to_string(n);
  s.autoLoginPassword = "pw" + s.autoLoginName;
  setLobbySettings(s);
  hostNetIfReset();
  hostNetCtlReset();
  hostNetCnfReset();
  hostMcResetDevices();
  toolwriters::FrontEndStage stage;
  toolwriters::StageOptions options;
  options.discFolder = gui::sampleDiscFolder();
  options.engine = false;
  std::string error;
  if (!stage.start(options, &error)) ::_exit(3);
  if (!hostMcInsert(0, 0, card)) ::_exit(5);
  HostNetConfig home;
  home.name = "Combination1";
  home.interfaceName = "Home";
  home.deviceName = "SCE/Ethernet (Network Adaptor)";
  home.isDefault = true;
  hostNetCnfSetStored("mc0:", {home});
  hostNetCtlSetPhases({{0, kHostNetStateUp, "Connected"}});
  const int ids[] = {1};
  const int states[] = {1};
  hostNetIfSetInterfaces(ids, states, 1);
  hostSessionSetFrameLimit(20000);
  hostHandlerAdd(HostInterrupt::VBlankStart, consoleField);
  hostInterruptEnable(HostInterrupt::VBlankStart, true);
  LogCapture log;
  Report& r = gConsole.r;
  stage.run([&] {
    for (VIConstructor* c = _klvctorsstart; c != _klvctorsend; ++c) (*c)();
    KlvLaunchReply reply = {};
    reply.count = 4;
    char* ips[4];
    char* localIps[4];
    for (int i = 0; i < 4; ++i) ips[i] = reply.addresses[i], localIps[i] = reply.localAddresses[i];
    int m = mode;
    const std::string name = "Hero" + std::to_string(n);
    r.result = klv_main("Coop", &m, &reply.count, ips, reply.ports, &reply.myIndex, localIps, reply.localPorts,
                        true, name.c_str(), "Warrior", 10 + n, 0);
    r.powerOffThreadLeft = gPowerOffTid >= 0;
    r.mode = m;
    r.count = reply.count;
    r.myIndex = reply.myIndex;
    std::memcpy(r.ips, reply.addresses, sizeof r.ips);
    std::memcpy(r.ports, reply.ports, sizeof r.ports);
    NetGameLaunchInfo info = {};
    r.launchStored = klvStoreLaunchReply(reply, &info);
    std::memcpy(r.launch, &info, sizeof info);
  });
  r.port3000Free = port3000Free(own);
  r.upDraws = log.contains("ret = 0\n") && log.contains("deleting setup\n");
  r.setupLog = log.contains("INIT\n") && log.contains("creating VIVelmora");
  r.done = 1;
  r.lobby = 0;
  gConsole.lost = false;
  writeAll(out, &r, sizeof r);
  stage.stop();
  ::_exit(0);
}

// ---- this process's side -------------------------------------------------------------------

struct ConsoleProcess {
  pid_t pid = -1;
  int to = -1, from = -1;
  Report last;
  std::deque<uint16_t> queued;
  bool finished = false;

  // Each press: held for three fields, released for three.
  void press(std::initializer_list<uint16_t> buttons) {
    for (uint16_t b : buttons) {
      for (int i = 0; i < 3; ++i) queued.push_back(b);
      for (int i = 0; i < 3; ++i) queued.push_back(0);
    }
  }
  bool field() {
    if (finished) return true;
    if (!readAll(from, &last, sizeof last)) return false;
    if (last.done) {
      finished = true;
      return true;
    }
    uint16_t b = 0;
    if (!queued.empty()) {
      b = queued.front();
      queued.pop_front();
    }
    return writeAll(to, &b, sizeof b);
  }
};

class KlvRoadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gui::sampleDiscFolder();
    keys = EncryptorSettings{"PUBLIC-LOBBY", rigKey("pRiv")};
  }
  void TearDown() override {
    for (ConsoleProcess& c : consoles) {
      ::close(c.to);
      ::close(c.from);
      int status = 0;
      ::waitpid(c.pid, &status, 0);
    }
  }
  void spawn(int n, int mode) {
    int down[2], up[2];
    ASSERT_EQ(::pipe(down), 0);
    ASSERT_EQ(::pipe(up), 0);
    cards.push_back(std::make_unique<TempFolder>());
    const std::string card = cards.back()->path() + "/card";
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::close(down[1]);
      ::close(up[0]);
      consoleMain(n, mode, net.text(ConsoleNetwork::kLobbyHost), keys, net.at(n), card, down[0], up[1]);
    }
    ::close(down[0]);
    ::close(up[1]);
    consoles.push_back(ConsoleProcess{pid, down[1], up[0], {}, {}, false});
  }
  void step() {
    for (ConsoleProcess& c : consoles) {
      ASSERT_TRUE(c.field());
      if (service) service->pump();
    }
    if (!service) return;
    std::vector<pollfd> p;
    for (int fd : service->fds()) p.push_back(pollfd{fd, POLLIN, 0});
    ::poll(p.data(), p.size(), 1);
    service->pump();
  }
  bool runUntil(const std::function<bool()>& done, int maxFields) {
    for (int i = 0; i < maxFields; ++i) {
      step();
      if (::testing::Test::HasFatalFailure()) return false;
      if (done()) return true;
    }
    return false;
  }
  bool idle(ConsoleProcess& c) { return c.queued.empty(); }
  bool pressAndSettle(ConsoleProcess& c, std::initializer_list<uint16_t> buttons) {
    c.press(buttons);
    return runUntil([&] { return idle(c); }, 400);
  }

  ConsoleNetwork net;
  EncryptorSettings keys;
  std::vector<std::unique_ptr<TempFolder>> cards;
  std::vector<ConsoleProcess> consoles;
  std::unique_ptr<LobbyTestServer> server;
  std::unique_ptr<LobbyTestService> service;
};

TEST_F(KlvRoadTest, TwoConsolesGoFromTheSetUpThroughTheLobbyToOneNetworkGame) {
  spawn(1, 1);
  spawn(2, 2);
  ASSERT_EQ(consoles.size(), 2u);
  twoconsoles::startService(net, keys, server, service);
  ConsoleProcess& host = consoles[0];
  ConsoleProcess& joiner = consoles[1];
  ASSERT_TRUE(runUntil([&] { return host.last.loggedIn && joiner.last.loggedIn && !host.last.dialogOpen &&
                                    !joiner.last.dialogOpen; },
                       6000));
  for (const ConsoleProcess* c : {&host, &joiner}) {
    const uint8_t* s = c->last.seen;
    EXPECT_EQ(s[0], kSeenLegal);
    EXPECT_EQ(s[1], kSeenTitle);
    // The card check comes and goes before the connect screen, then the lobby.
    const bool card = s[2] == kSeenCardCheck;
    EXPECT_EQ(s[card ? 3 : 2], kSeenConnect);
    EXPECT_EQ(s[card ? 4 : 3], kSeenLobby);
    EXPECT_EQ(c->last.socketReady, 1);
  }
  EXPECT_STREQ(host.last.page, "data/ui/KLVMains.xml");
  EXPECT_STREQ(joiner.last.page, "data/ui/KLVMainc.xml");

  // The host opens a public game with the keyboard's first key as its name.
  ASSERT_TRUE(pressAndSettle(host, {kHostPadDown, kHostPadDown, kHostPadCross}));
  EXPECT_STREQ(host.last.page, "data/ui/HostGame.xml");
  ASSERT_TRUE(pressAndSettle(host, {kHostPadCross, kHostPadCross, kHostPadR2}));
  EXPECT_STRNE(host.last.gameName, "");
  ASSERT_TRUE(pressAndSettle(host, {kHostPadDown, kHostPadDown, kHostPadDown, kHostPadCross}));
  ASSERT_TRUE(runUntil([&] { return host.last.state == VIOrvanInterface::kHostDiscovered && host.last.dialogOpen; },
                       1000));
  ASSERT_TRUE(pressAndSettle(host, {kHostPadCross}));

  // The joiner finds it and joins.
  ASSERT_TRUE(pressAndSettle(joiner, {kHostPadDown, kHostPadDown, kHostPadCross}));
  ASSERT_TRUE(runUntil([&] { return joiner.last.gamesFound == 1 && joiner.last.dialogOpen; }, 1000));
  ASSERT_TRUE(pressAndSettle(joiner, {kHostPadCross}));
  ASSERT_TRUE(pressAndSettle(joiner, {kHostPadCross, kHostPadRight, kHostPadCross}));
  ASSERT_TRUE(runUntil([&] { return joiner.last.state == 12 && host.last.recordState == 8; }, 1500));

  // The host starts; both entries return with the peers.
  ASSERT_TRUE(pressAndSettle(host, {kHostPadDown, kHostPadCross}));
  ASSERT_TRUE(runUntil([&] { return host.finished && joiner.finished; }, 3000));
  for (ConsoleProcess* c : {&host, &joiner}) {
    const Report& r = c->last;
    EXPECT_EQ(r.result, kKlvStartNetworkGame);
    EXPECT_EQ(r.count, 2);
    EXPECT_STREQ(r.ips[0], net.text(1).c_str());
    EXPECT_STREQ(r.ips[1], net.text(2).c_str());
    EXPECT_EQ(r.ports[0], 3000);
    EXPECT_EQ(r.ports[1], 3000);
    EXPECT_EQ(r.launchStored, 1);
    EXPECT_EQ(r.powerOffThreadLeft, 0);
    EXPECT_EQ(r.upDraws, 1);
    EXPECT_EQ(r.setupLog, 1);
    // The front end's peer socket has gone before the game opens its own.
    EXPECT_EQ(r.port3000Free, 1);
    // The launch record: the count, this console's index, both peers'
    // public and local addresses and ports.
    EXPECT_EQ(r.launch[4], 2);
    EXPECT_EQ(r.launch[6], c == &host ? 0 : 1);
    const HostInetAddress one = net.at(1), two = net.at(2);
    EXPECT_EQ(0, std::memcmp(&r.launch[263], one.bytes, 4));
    EXPECT_EQ(0, std::memcmp(&r.launch[267], two.bytes, 4));
    EXPECT_EQ(0, std::memcmp(&r.launch[279], one.bytes, 4));
    EXPECT_EQ(r.launch[296] | r.launch[297] << 8, 3000);
    EXPECT_EQ(r.launch[312] | r.launch[313] << 8, 3000);
  }
  EXPECT_EQ(host.last.mode, 1);
  EXPECT_EQ(joiner.last.mode, 2);
  EXPECT_EQ(host.last.myIndex, 0);
  EXPECT_EQ(joiner.last.myIndex, 1);
}

}  // namespace
