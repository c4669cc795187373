// Several consoles in one test process against the lobby test service: each
// console is a lobby client with the screen doubles, its own loopback
// address, its own virtual clock, its own account and its own copy of the
// front end's globals (the hand-back record, the session's touch, the frame
// count). One step runs every console's frame in turn with its globals put
// in place, then the network's step and the service; all clocks move 20 ms
// (one field) a step. Runs are bounded in frames and in datagrams.
#pragma once

#include <unistd.h>

#include <array>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "frontend/core/base/vitimer.h"
#include "frontend/game/viklv.h"
#include "frontend/lobby/encryptor.h"
#include "tests/frontend/game/lobby_doubles.h"
#include "tests/frontend/game/lobby_rig.h"
#include "tests/support/console_network.h"
#include "tests/support/host_capture.h"
#include "tests/support/lobby_test_service.h"

// What one console keeps of the front end's globals between its frames.
struct ConsoleGlobals {
  std::uint64_t clockMs = 0;
  int connected = 0;
  std::uint64_t lastSessionTouch = 0;
  int frameCount = 0;
  int mode = 3, numClients = 0, myIndex = 0;
  char ips[kKlvMaxPeers][kKlvAddressTextBytes] = {};
  int ports[kKlvMaxPeers] = {};
  char localIp[kKlvAddressTextBytes] = {};
  int localPort = 0;
  char localClientIps[kKlvMaxPeers][kKlvAddressTextBytes] = {};
  int localClientPorts[kKlvMaxPeers] = {};

  void swapIn() const {
    VITimer::SystemTime.store(clockMs);
    ::connected = connected;
    g_lastSessionTouch = lastSessionTouch;
    g_orvanFrameCount = frameCount;
    g_mode = mode;
    g_numClients = numClients;
    g_myIndex = myIndex;
    std::memcpy(g_ips, ips, sizeof ips);
    std::memcpy(g_ports, ports, sizeof ports);
    std::memcpy(g_localIp, localIp, sizeof localIp);
    g_localPort = localPort;
    std::memcpy(g_localClientIps, localClientIps, sizeof localClientIps);
    std::memcpy(g_localClientPorts, localClientPorts, sizeof localClientPorts);
  }
  void swapOut() {
    clockMs = VITimer::SystemTime.load();
    connected = ::connected;
    lastSessionTouch = g_lastSessionTouch;
    frameCount = g_orvanFrameCount;
    mode = g_mode;
    numClients = g_numClients;
    myIndex = g_myIndex;
    std::memcpy(ips, g_ips, sizeof ips);
    std::memcpy(ports, g_ports, sizeof ports);
    std::memcpy(localIp, g_localIp, sizeof localIp);
    localPort = g_localPort;
    std::memcpy(localClientIps, g_localClientIps, sizeof localClientIps);
    std::memcpy(localClientPorts, g_localClientPorts, sizeof localClientPorts);
  }
};

struct PeerConsole {
  int host = 0;  // its address in the block
  std::string account;
  ConsoleGlobals globals;
  std::unique_ptr<FakeWindow> window;
  bool paused = false;  // a console that stopped running (and sending)

  VIOrvanInterface& lobby() { return window->GetOrvanInterface(); }
  int state() { return lobby().GetState(); }
};

class PeerHarness {
 public:
  static constexpr std::uint32_t kFieldMs = 20;

  PeerHarness()
      : server(LobbyTestServer::Keys{"PUBLIC-LOBBY", rigKey("pRiv"), rigKey("SeSs")},
               net.text(ConsoleNetwork::kLobbyHost), 40804, true),
        service(server, net.text(ConsoleNetwork::kLobbyHost)) {
    setEncryptorSettings(EncryptorSettings{server.keys.publicKey, server.keys.privateKey});
    VILanguage::SetDefault(0);
  }
  ~PeerHarness() {
    for (auto& c : consoles) {
      enter(*c);
      c->window.reset();
      leave(*c);
    }
    ConsoleGlobals{}.swapIn();
    hostSetOwnAddress(nullptr);
    setLobbySettings(savedSettings);
    setEncryptorSettings(savedKeys);
    VILanguage::SetDefault(savedLanguage);
  }

  // A console at host n of the block: mode 1 hosts, 2 joins. Its clock
  // starts at its own offset.
  PeerConsole& add(int n, int mode) {
    auto c = std::make_unique<PeerConsole>();
    c->host = n;
    c->account = "player" + std::to_string(n);
    c->globals.clockMs = 100000 + 7919 * static_cast<std::uint64_t>(n);
    service.accounts[u16(c->account)] = LobbyTestService::Account{u16("pw" + c->account), u"", u"", {}, {}};
    enter(*c);
    c->window = std::make_unique<FakeWindow>();
    c->window->app.mode = mode;
    c->window->app.playerName = "Hero" + std::to_string(n);
    c->window->app.className = n % 2 ? "Warrior" : "Sorceress";
    c->window->app.level = 10 + n;
    c->window->push(mode == 1 ? "data/ui/KLVMains.xml" : "data/ui/KLVMainc.xml");
    leave(*c);
    consoles.push_back(std::move(c));
    return *consoles.back();
  }

  // Runs a console's own code with its globals in place.
  void as(PeerConsole& c, const std::function<void()>& f) {
    enter(c);
    f();
    leave(c);
  }

  void step() {
    service.pump();
    for (auto& c : consoles) {
      if (c->paused) {
        c->globals.clockMs += kFieldMs;
        continue;
      }
      enter(*c);
      c->lobby().process();
      VITimer::SystemTime.store(VITimer::SystemTime.load() + kFieldMs);
      leave(*c);
      service.pump();
    }
    net.step(kFieldMs);
    ++frames;
  }

  // Steps until done() holds; false after maxFrames steps or once the
  // consoles sent more than maxDatagrams.
  bool runUntil(const std::function<bool()>& done, int maxFrames = 2000, std::uint64_t maxDatagrams = 20000) {
    return runFramesUntil([&] { step(); }, [&] { return done() || net.datagrams() > maxDatagrams; }, [&] {
      std::vector<int> fds = service.fds();
      for (auto& c : consoles) {
        if (auto* k = c->lobby().getCore().getConnection(0))
          if (TcpConnection* t = k->getTcpConnection()) fds.push_back(t->GetSocketId());
        fds.push_back(c->lobby().GetSocket().GetSocketId());
      }
      return fds;
    }, maxFrames) && net.datagrams() <= maxDatagrams;
  }
  void run(int n) {
    for (int i = 0; i < n; ++i) step();
  }

  bool loggedIn() {
    return runUntil([&] {
      for (auto& c : consoles)
        if (c->lobby().GetSessionId()[0] == 0) return false;
      return true;
    });
  }

  // The host creates a public game for `players` from its create page and
  // runs until the lobby has told it its own address.
  bool hostGame(PeerConsole& h, int players, const char* name = "Crypt") {
    as(h, [&] {
      FakePage& create = h.window->push("data/ui/HostGame.xml");
      create.values["GameName"] = name;
      create.values["NumPlayers"] = std::to_string(players);
      h.window->ActionOccured("SubmitCreatePublicGame");
    });
    return runUntil([&] { return h.state() == VIOrvanInterface::kHostDiscovered; });
  }

  // The joiner asks for the games (triangle), picks the one whose name
  // starts with `name` and submits: it is then on the client page asking
  // for its own address.
  bool join(PeerConsole& j, const char* name = "Crypt") {
    as(j, [&] { j.window->ActionOccured("KLVFindGame"); });
    if (!runUntil([&] { return std::string(j.window->page().name).find("FindGame") != std::string::npos; }))
      return false;
    int pick = -1;
    as(j, [&] {
      for (int i = 0; i < j.lobby().GetGamesFound(); ++i)
        if (std::string(j.lobby().GetFoundGameName(i)).rfind(name, 0) == 0) pick = i;
      if (pick < 0) return;
      j.window->page().lists["GameName"].SetValue(pick);
      j.window->ActionOccured("SubmitFindGame");
    });
    return pick >= 0;
  }

  ConsoleNetwork net;
  LogCapture log;
  EncryptorSettings savedKeys = encryptorSettings();
  VILobbySettings savedSettings = lobbySettings();
  VILanguageID savedLanguage = VILanguage::GetDefault();
  LobbyTestServer server;
  LobbyTestService service;
  std::vector<std::unique_ptr<PeerConsole>> consoles;
  int frames = 0;

 private:
  void enter(PeerConsole& c) {
    c.globals.swapIn();
    const HostInetAddress own = net.at(c.host);
    hostSetOwnAddress(&own);
    VILobbySettings s = defaultLobbySettings();
    s.gatewayHost = net.text(ConsoleNetwork::kLobbyHost);
    s.autoLoginName = c.account;
    s.autoLoginPassword = "pw" + c.account;
    setLobbySettings(s);
  }
  void leave(PeerConsole& c) { c.globals.swapOut(); }
};
