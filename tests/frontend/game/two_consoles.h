// What the tests of two consoles in processes of their own share: whole
// reads and writes on the pipes to and from each console, and the lobby
// test service on the lobby host of the consoles' network with an account
// for each console ("player1", "player2", their passwords "pw" and the name).
#pragma once

#include <unistd.h>

#include <cstddef>
#include <memory>
#include <string>

#include "frontend/lobby/encryptor.h"
#include "tests/frontend/game/lobby_rig.h"
#include "tests/support/console_network.h"
#include "tests/support/lobby_test_service.h"

namespace twoconsoles {

inline bool readAll(int fd, void* p, std::size_t n) {
  auto* b = static_cast<char*>(p);
  while (n > 0) {
    const ssize_t r = ::read(fd, b, n);
    if (r <= 0) return false;
    b += r;
    n -= static_cast<std::size_t>(r);
  }
  return true;
}

inline bool writeAll(int fd, const void* p, std::size_t n) {
  const auto* b = static_cast<const char*>(p);
  while (n > 0) {
    const ssize_t r = ::write(fd, b, n);
    if (r <= 0) return false;
    b += r;
    n -= static_cast<std::size_t>(r);
  }
  return true;
}

inline void startService(const ConsoleNetwork& net, const EncryptorSettings& keys,
                         std::unique_ptr<LobbyTestServer>& server, std::unique_ptr<LobbyTestService>& service) {
  server = std::make_unique<LobbyTestServer>(LobbyTestServer::Keys{keys.publicKey, keys.privateKey, rigKey("SeSs")},
                                             net.text(ConsoleNetwork::kLobbyHost), 40804, true);
  service = std::make_unique<LobbyTestService>(*server, net.text(ConsoleNetwork::kLobbyHost));
  for (int n : {1, 2}) {
    const std::string account = "player" + std::to_string(n);
    service->accounts[u16(account)] = LobbyTestService::Account{u16("pw" + account), u"", u"", {}, {}};
  }
}

}  // namespace twoconsoles
