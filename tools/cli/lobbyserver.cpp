// lobbyserver [options]: the project's own lobby service for playing online
// on one machine: the gateway, the lobby and the game discovery of the test
// service (tests/support/lobby_test_service.h), answering on a loopback
// address only, until interrupted.
//
// Options:
//   --address A.B.C.D   the loopback address to answer on (127.0.0.1); any
//                       address outside 127.0.0.0/8 is refused
//   --language N        the front end's language the gateway serves: its
//                       port is 40802 for 2 (French), 40803 for 3 (German),
//                       else 40804
//   --account NAME:PASSWORD   an account that may log in (repeatable); the
//                       front end's automatic login account when none is given
//   --seconds N         stop after N seconds (0, the default: run until ^C)
//
// The keys are settings: FOURFOLD_LOBBY_PUBLIC_KEY and
// FOURFOLD_LOBBY_PRIVATE_KEY when set, else the front end's own defaults, so
// that a game started without settings finds it. The session key is drawn
// afresh at each start. No key or password is printed.
#include <poll.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "frontend/game/viorvaninterface.h"
#include "frontend/lobby/encryptor.h"
#include "tests/support/lobby_test_server.h"
#include "tests/support/lobby_test_service.h"

namespace {

volatile std::sig_atomic_t gStop = 0;

int usage() {
  std::fprintf(stderr,
               "usage: lobbyserver [--address 127.x.y.z] [--language N] [--account NAME:PASSWORD]... "
               "[--seconds N]\n");
  return 2;
}

bool loopback(const std::string& address) {
  unsigned a = 0, b = 0, c = 0, d = 0;
  char tail = 0;
  return std::sscanf(address.c_str(), "%u.%u.%u.%u%c", &a, &b, &c, &d, &tail) == 4 && a == 127 && b < 256 &&
         c < 256 && d < 256;
}

std::string setting(const char* name, const std::string& fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::string(v) : fallback;
}

std::string freshSessionKey() {
  std::random_device random;
  std::string key;
  for (int i = 0; i < 32; ++i) key.push_back(static_cast<char>('!' + random() % 94));
  return key;
}

}  // namespace

int main(int argc, char** argv) {
  std::string address = "127.0.0.1";
  int language = 0;
  long seconds = 0;
  std::vector<std::pair<std::string, std::string>> accounts;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const bool more = i + 1 < argc;
    if (a == "--address" && more) {
      address = argv[++i];
    } else if (a == "--language" && more) {
      language = std::atoi(argv[++i]);
    } else if (a == "--seconds" && more) {
      seconds = std::atol(argv[++i]);
    } else if (a == "--account" && more) {
      const std::string pair = argv[++i];
      const size_t colon = pair.find(':');
      if (colon == std::string::npos || colon == 0) return usage();
      accounts.emplace_back(pair.substr(0, colon), pair.substr(colon + 1));
    } else {
      return usage();
    }
  }
  if (!loopback(address)) {
    std::fprintf(stderr, "lobbyserver: %s is not a loopback address; it answers on 127.0.0.0/8 only\n",
                 address.c_str());
    return 2;
  }
  if (accounts.empty()) {
    const VILobbySettings s = defaultLobbySettings();
    accounts.emplace_back(s.autoLoginName, s.autoLoginPassword);
  }
  const EncryptorSettings defaults = defaultEncryptorSettings();
  const LobbyTestServer::Keys keys{setting("FOURFOLD_LOBBY_PUBLIC_KEY", defaults.publicKey),
                                   setting("FOURFOLD_LOBBY_PRIVATE_KEY", defaults.privateKey), freshSessionKey()};
  const int port = language == 2 ? 40802 : language == 3 ? 40803 : 40804;
  LobbyTestServer server(keys, address, port, true);
  LobbyTestService service(server, address);
  for (const auto& [name, password] : accounts)
    service.accounts[u16(name)] = LobbyTestService::Account{u16(password), u"", u"", {}, {}};
  std::signal(SIGINT, [](int) { gStop = 1; });
  std::signal(SIGTERM, [](int) { gStop = 1; });
  std::printf("lobbyserver: answering on %s port %d with %zu account(s)\n", address.c_str(), port, accounts.size());
  std::fflush(stdout);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!gStop && (seconds == 0 || std::chrono::steady_clock::now() < until)) {
    service.pump();
    std::vector<pollfd> fds;
    for (int fd : service.fds()) fds.push_back(pollfd{fd, POLLIN, 0});
    ::poll(fds.data(), fds.size(), 50);
  }
  service.pump();
  std::printf("lobbyserver: %d connection(s) served\n", server.lobby.acceptedCount());
  return 0;
}
