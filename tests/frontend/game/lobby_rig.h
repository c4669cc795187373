// The lobby client of the pages against the test service on loopback, on
// the virtual clock: the service's gateway listens where the client's
// language sends it (a port of 40802 to 40804 on a loopback address of its
// own), the doubles stand in for the screens.
#pragma once

#include <unistd.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "frontend/core/base/vilanguage.h"
#include "frontend/game/viklv.h"
#include "frontend/lobby/encryptor.h"
#include "tests/frontend/game/lobby_doubles.h"
#include "tests/support/host_capture.h"
#include "tests/support/lobby_test_service.h"

// The gateway's loopback address: one per test process, so that two runs of
// the tests side by side never compete for the fixed ports.
inline const std::string& rigGateway() {
  static const std::string address = "127.33." + std::to_string(::getpid() % 250) + ".1";
  return address;
}

// The console's own loopback address in these tests.
inline HostInetAddress rigConsole() {
  return hostInetAddressV4(127, 34, static_cast<std::uint8_t>(::getpid() % 250), 1);
}

inline int gatewayPortFor(int language) { return language == 2 ? 40802 : language == 3 ? 40803 : 40804; }

inline std::string rigKey(const char* seed) {
  std::string k;
  for (int i = 0; i < 32; ++i) k.push_back(static_cast<char>(seed[i % 4] * (i + 5)));
  return k;
}

// The text a 16-bit field held, as ASCII.
inline std::string ascii(const std::u16string& s) {
  std::string out;
  for (char16_t c : s) out.push_back(static_cast<char>(c & 0xFF));
  return out;
}

// Frames of a lobby client against the service until done() holds, waiting
// between frames on the service's sockets and the client's connection.
inline bool runLobbyFramesUntil(LobbyTestService& service, VIOrvanInterface& lobby,
                                const std::function<void()>& frame, const std::function<bool()>& done,
                                int maxFrames) {
  return runFramesUntil(frame, done,
                        [&] {
                          std::vector<int> fds = service.fds();
                          if (auto* c = lobby.getCore().getConnection(0))
                            if (TcpConnection* t = c->getTcpConnection()) fds.push_back(t->GetSocketId());
                          return fds;
                        },
                        maxFrames);
}

// The lobby test service on this process's loopback addresses and the
// front end's lobby settings pointed at it, with the automatic login's
// account; the console's own address set, so that its peer socket never
// takes port 3000 on every interface of the machine. Everything it changes
// is put back when it goes.
struct LobbyWorld {
  EncryptorSettings savedKeys = encryptorSettings();
  VILobbySettings savedSettings = lobbySettings();
  VILanguageID savedLanguage = VILanguage::GetDefault();
  LobbyTestServer server;
  LobbyTestService service;

  // `settings` may change the lobby settings before they are set.
  explicit LobbyWorld(int language = 0, const std::function<void(VILobbySettings&)>& settings = nullptr)
      : server(LobbyTestServer::Keys{"PUBLIC-LOBBY", rigKey("pRiv"), rigKey("SeSs")}, rigGateway(),
               gatewayPortFor(language)),
        service(server) {
    setEncryptorSettings(EncryptorSettings{server.keys.publicKey, server.keys.privateKey});
    VILanguage::SetDefault(language);
    VILobbySettings s = defaultLobbySettings();
    s.gatewayHost = rigGateway();
    if (settings) settings(s);
    setLobbySettings(s);
    service.accounts[u16(s.autoLoginName)] = LobbyTestService::Account{u16(s.autoLoginPassword), u"", u"", {}, {}};
    resetLobbyClientStatics();
    const HostInetAddress own = rigConsole();
    hostSetOwnAddress(&own);
  }
  ~LobbyWorld() {
    hostSetOwnAddress(nullptr);
    resetLobbyClientStatics();
    setLobbySettings(savedSettings);
    setEncryptorSettings(savedKeys);
    VILanguage::SetDefault(savedLanguage);
  }
  LobbyWorld(const LobbyWorld&) = delete;
  LobbyWorld& operator=(const LobbyWorld&) = delete;
};

struct LobbyRig {
  LogCapture log;
  LobbyTestClock clock;
  LobbyWorld world;
  LobbyTestServer& server = world.server;
  LobbyTestService& service = world.service;
  std::unique_ptr<FakeWindow> window;

  // `settings` may change the lobby settings before the window is made.
  explicit LobbyRig(int language = 0, const std::function<void(VILobbySettings&)>& settings = nullptr)
      : world(language, settings) {
    window = std::make_unique<FakeWindow>();
  }
  ~LobbyRig() { window.reset(); }

  VIOrvanInterface& lobby() { return window->GetOrvanInterface(); }
  FakeDialog& dialog() { return window->dialog; }

  void frame() {
    service.pump();
    lobby().process();
    service.pump();
  }
  bool runUntil(const std::function<bool()>& done, int maxFrames = 400) {
    return runLobbyFramesUntil(service, lobby(), [&] { frame(); }, done, maxFrames);
  }
  // Runs until every request has its answer (or at most a few frames when
  // the service holds one back).
  void settle(int maxFrames = 400) {
    runUntil([&] { return lobby().getCore().getPendingCount() == 0 && lobby().getCore().getQueuedCount() == 0; },
             maxFrames);
  }
  // Connects and runs the automatic login to its session.
  bool loggedIn() {
    return runUntil([&] { return lobby().GetSessionId()[0] != 0; });
  }
  // Moves the clock on by whole seconds, a frame and the answers after each.
  void seconds(int n, int framesEach = 400) {
    for (int i = 0; i < n; ++i) {
      clock.advanceMs(1000);
      settle(framesEach);
    }
  }
  // Logs in and hosts a public game of that name from a page: true once the
  // service made it and the host page is up.
  bool hostGame(const char* name) {
    if (!loggedIn()) return false;
    FakePage& create = window->push("data/ui/HostGame.xml");
    create.values["GameName"] = name;
    window->ActionOccured("SubmitCreatePublicGame");
    settle();
    return lobby().GetState() == VIOrvanInterface::kHostCreated;
  }
  int requests(int type) const { return server.lobby.countOfType(type); }
  // The last request of a type the lobby listener saw, or null.
  const ReceivedFrame* lastRequest(int type) const {
    const ReceivedFrame* found = nullptr;
    for (const ReceivedFrame& f : server.lobby.frames())
      if (f.type == type) found = &f;
    return found;
  }
  // The game data the service holds for the game this console hosts.
  Bytes publishedData() const {
    for (const auto& [id, g] : service.games)
      if (g.owner == u16(lobbySettings().autoLoginName)) return g.data;
    return {};
  }
};
