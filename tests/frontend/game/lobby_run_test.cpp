// Two consoles each running the whole lobby program (the application
// object, its engine, the lobby-page window on the sample disc's lobby
// pages) in a process of its own, on its own loopback address and clock,
// stepped in lockstep with the lobby test service in this process and driven
// only by presses on each console's pad: the host names and opens a game,
// the joiner finds and joins it, the host starts it, and both lobby runs end
// with code 1 after the fade, holding the same table of peers.
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "frontend/core/base/vitimer.h"
#include "frontend/game/viklv.h"
#include "frontend/game/vivelmora.h"
#include "frontend/lobby/encryptor.h"
#include "platform/input/pad.h"
#include "tests/frontend/gui_harness.h"
#include "tools/writers/frontend/fe_stage.h"
#include "tests/frontend/game/lobby_rig.h"
#include "tests/frontend/game/two_consoles.h"
#include "tests/support/console_network.h"
#include "tests/support/lobby_test_service.h"

namespace {

constexpr int kMatchGameRequest = 24;

// What a console tells the test after each frame.
struct LobbyReport {
  int code = 0;
  int state = 0;
  int playerCount = 0;
  int recordState = 0;
  int gamesFound = 0;
  int loggedIn = 0;
  char page[64] = {};
  char player2[24] = {};
  char gameName[32] = {};
  int dialogOpen = 0;
  int mode = 0, numClients = 0, myIndex = 0;
  char ips[kKlvMaxPeers][kKlvAddressTextBytes] = {};
  int ports[kKlvMaxPeers] = {};
  char lanIps[kKlvMaxPeers][kKlvAddressTextBytes] = {};
  int lanPorts[kKlvMaxPeers] = {};
};

// A command: a frame, a press of pad buttons (their bits as a number: held
// for one frame, released for the next), or the end.
struct Command {
  char op = 'f';
  char text[64] = {};
};

using twoconsoles::readAll;
using twoconsoles::writeAll;

// The console's process: the lobby run (Init, Process until a code, Free),
// one Process per frame command.
[[noreturn]] void consoleMain(int n, int mode, const std::string& lobbyHost, const EncryptorSettings& keys,
                              const HostInetAddress& own, int in, int out) {
  hostSetOwnAddress(&own);
  setEncryptorSettings(keys);
  VILobbySettings s = defaultLobbySettings();
  s.gatewayHost = lobbyHost;
  s.autoLoginName = "player" + std::to_string(n);
  s.autoLoginPassword = "pw" + s.autoLoginName;
  setLobbySettings(s);
  toolwriters::FrontEndStage stage;
  toolwriters::StageOptions options;
  options.discFolder = gui::sampleDiscFolder();
  options.engine = false;
  std::string error;
  if (!stage.start(options, &error)) ::_exit(3);
  std::unique_ptr<VIVelmora> app;
  int result = -1;
  stage.run([&] {
    VITimer::Init();
    app = std::make_unique<VIVelmora>();
    char user[] = "player", password[] = "secret";
    const std::string name = "Hero" + std::to_string(n);
    result = app->Init(mode, "Coop", user, password, name.c_str(), "Warrior", 10 + n);
  });
  if (result < 0) ::_exit(4);
  int code = 0;
  Command c;
  auto frame = [&] {
    if (code != 0) return;
    LobbyTestClock().advanceMs(20);
    code = app->Process();
  };
  auto press = [&](uint16_t buttons) {
    HostPadInput input = hostPadGetInput(0, 0);
    input.buttons = buttons;
    hostPadSetInput(0, 0, input);
  };
  while (readAll(in, &c, sizeof c)) {
    if (c.op == 'q') break;
    stage.run([&] {
      if (c.op == 'b') {
        press(static_cast<uint16_t>(std::atoi(c.text)));
        frame();
        press(0);
      }
      frame();
      VIWndGenericRenderer& w = app->LobbyWindow();
      LobbyReport r;
      r.code = code;
      VIOrvanInterface& o = w.GetOrvanInterface();
      r.state = o.GetState();
      r.playerCount = o.GetPlayerCount();
      r.recordState = o.ClientTable()[0].state;
      r.gamesFound = o.GetGamesFound();
      r.loggedIn = o.GetSessionId()[0] != 0;
      std::memcpy(r.player2, o.ClientTable()[0].player.name, sizeof r.player2);
      if (VILobbyPage* p = code == 0 ? w.GetCurrentPage() : nullptr) {
        std::strncpy(r.page, p->GetName(), sizeof r.page - 1);
        if (const char* name = p->GetStringValue("GameName")) std::strncpy(r.gameName, name, sizeof r.gameName - 1);
      }
      r.dialogOpen = code == 0 && w.Dialog() && w.Dialog()->IsOpen();
      r.mode = g_mode;
      r.numClients = g_numClients;
      r.myIndex = g_myIndex;
      std::memcpy(r.ips, g_ips, sizeof r.ips);
      std::memcpy(r.ports, g_ports, sizeof r.ports);
      std::memcpy(r.lanIps, g_localClientIps, sizeof r.lanIps);
      std::memcpy(r.lanPorts, g_localClientPorts, sizeof r.lanPorts);
      writeAll(out, &r, sizeof r);
    });
  }
  stage.run([&] {
    app->Free();
    app.reset();
  });
  stage.stop();
  ::_exit(0);
}

struct LobbyConsole {
  pid_t pid = -1;
  int to = -1, from = -1;
  LobbyReport last;

  // Presses the buttons one after another, each held for a frame and
  // released for the next.
  bool press(std::initializer_list<uint16_t> buttons) {
    for (uint16_t b : buttons)
      if (!send('b', std::to_string(b))) return false;
    return true;
  }
  bool send(char op, const std::string& text = "") {
    Command c;
    c.op = op;
    std::strncpy(c.text, text.c_str(), sizeof c.text - 1);
    return writeAll(to, &c, sizeof c) && (op == 'q' || readAll(from, &last, sizeof last));
  }
};

class LobbyRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gui::sampleDiscFolder();  // written before the consoles start, for both of them
    keys = EncryptorSettings{"PUBLIC-LOBBY", rigKey("pRiv")};
  }
  void TearDown() override {
    for (LobbyConsole& c : consoles) {
      c.send('q');
      int status = 0;
      ::waitpid(c.pid, &status, 0);
      ::close(c.to);
      ::close(c.from);
    }
  }
  void spawn(int n, int mode) {
    int down[2], up[2];
    ASSERT_EQ(::pipe(down), 0);
    ASSERT_EQ(::pipe(up), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::close(down[1]);
      ::close(up[0]);
      consoleMain(n, mode, net.text(ConsoleNetwork::kLobbyHost), keys, net.at(n), down[0], up[1]);
    }
    ::close(down[0]);
    ::close(up[1]);
    consoles.push_back(LobbyConsole{pid, down[1], up[0], {}});
  }
  // One frame of every console, then the service.
  void step() {
    for (LobbyConsole& c : consoles) {
      ASSERT_TRUE(c.send('f'));
      service->pump();
    }
    std::vector<pollfd> p;
    for (int fd : service->fds()) p.push_back(pollfd{fd, POLLIN, 0});
    ::poll(p.data(), p.size(), 1);
    service->pump();
  }
  bool runUntil(const std::function<bool()>& done, int maxFrames) {
    for (int i = 0; i < maxFrames; ++i) {
      step();
      if (::testing::Test::HasFatalFailure()) return false;
      if (done()) return true;
    }
    return false;
  }

  ConsoleNetwork net;
  EncryptorSettings keys;
  std::vector<LobbyConsole> consoles;
  std::unique_ptr<LobbyTestServer> server;
  std::unique_ptr<LobbyTestService> service;
};

TEST_F(LobbyRunTest, TwoConsolesStartAGameAndBothRunsEndWithCodeOneAndTheSameTable) {
  spawn(1, 1);
  spawn(2, 2);
  ASSERT_EQ(consoles.size(), 2u);
  twoconsoles::startService(net, keys, server, service);
  LobbyConsole& host = consoles[0];
  LobbyConsole& joiner = consoles[1];
  ASSERT_TRUE(runUntil([&] { return host.last.loggedIn && joiner.last.loggedIn && !host.last.dialogOpen &&
                                    !joiner.last.dialogOpen; },
                       400));
  EXPECT_STREQ(host.last.page, "data/ui/KLVMains.xml");
  EXPECT_STREQ(joiner.last.page, "data/ui/KLVMainc.xml");

  // The host goes down to "host a public game", names the game with the
  // keyboard's first key (cross on the field, cross on the key, R2 to take
  // it), goes down to the submit button and opens the game.
  ASSERT_TRUE(host.press({kHostPadDown, kHostPadDown, kHostPadCross}));
  EXPECT_STREQ(host.last.page, "data/ui/HostGame.xml");
  ASSERT_TRUE(host.press({kHostPadCross, kHostPadCross, kHostPadR2}));
  EXPECT_STRNE(host.last.gameName, "");
  ASSERT_TRUE(host.press({kHostPadDown, kHostPadDown, kHostPadDown, kHostPadCross}));
  ASSERT_TRUE(runUntil([&] { return host.last.state == VIOrvanInterface::kHostDiscovered; }, 400));
  EXPECT_STREQ(host.last.page, "data/ui/GameServ.xml");
  // Cross closes the dialog that says the game is open.
  EXPECT_TRUE(host.last.dialogOpen);
  ASSERT_TRUE(host.press({kHostPadCross}));
  EXPECT_FALSE(host.last.dialogOpen);

  // The joiner goes down to "find games" and gets the list.
  ASSERT_TRUE(joiner.press({kHostPadDown, kHostPadDown, kHostPadCross}));
  ASSERT_TRUE(runUntil([&] { return joiner.last.gamesFound == 1 && joiner.last.dialogOpen; }, 400));
  EXPECT_STREQ(joiner.last.page, "data/ui/FindGame.xml");
  // Cross closes the dialog that counted the games; triangle on the list
  // then asks for the games again.
  ASSERT_TRUE(joiner.press({kHostPadCross}));
  EXPECT_FALSE(joiner.last.dialogOpen);
  const int lists = server->lobby.countOfType(kMatchGameRequest);
  ASSERT_TRUE(joiner.press({kHostPadTriangle}));
  ASSERT_TRUE(runUntil([&] { return server->lobby.countOfType(kMatchGameRequest) == lists + 1; }, 100));
  // The answer refills the list in place, without a dialog.
  for (int i = 0; i < 10; ++i) step();
  EXPECT_FALSE(joiner.last.dialogOpen);
  EXPECT_STREQ(joiner.last.page, "data/ui/FindGame.xml");
  // Cross on the list takes the game, right goes to the join button.
  ASSERT_TRUE(joiner.press({kHostPadCross, kHostPadRight, kHostPadCross}));
  EXPECT_STREQ(joiner.last.gameName, host.last.gameName);
  ASSERT_TRUE(runUntil([&] { return joiner.last.state == 12 && host.last.recordState == 8; }, 600));
  EXPECT_STREQ(joiner.last.page, "data/ui/GameClnt.xml");
  EXPECT_STREQ(host.last.player2, "Hero2");

  // The host goes down to the start button.
  ASSERT_TRUE(host.press({kHostPadDown, kHostPadCross}));
  ASSERT_TRUE(runUntil([&] { return host.last.code != 0 && joiner.last.code != 0; }, 600));
  EXPECT_EQ(host.last.code, 1);
  EXPECT_EQ(joiner.last.code, 1);
  EXPECT_EQ(host.last.mode, 1);
  EXPECT_EQ(joiner.last.mode, 2);
  EXPECT_EQ(host.last.myIndex, 0);
  EXPECT_EQ(joiner.last.myIndex, 1);
  for (const LobbyReport* r : {&host.last, &joiner.last}) {
    EXPECT_EQ(r->numClients, 2);
    EXPECT_STREQ(r->ips[0], net.text(1).c_str());
    EXPECT_STREQ(r->ips[1], net.text(2).c_str());
    EXPECT_EQ(r->ports[0], 3000);
    EXPECT_EQ(r->ports[1], 3000);
    EXPECT_STREQ(r->lanIps[1], net.text(2).c_str());
    EXPECT_EQ(r->lanPorts[0], 3000);
  }
}

}  // namespace
