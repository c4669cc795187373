// The lobby pages' client: replies of the lobby service handed to the
// interface the lobby screens own (session ids, game lists with their
// locations, names and game-data blobs, a game's location, hosts of created
// or discovered games, the terms text), with the lobby tests' screens
// standing by (their words the project's lobby word table).
//
// Input: one byte choosing the page on top (FindGame, GameClnt, GameServ,
// KLVMainc, KLVMains, another), then a sequence of messages as the `lobby`
// target takes them: one byte choosing the reply class (others are passed
// over), a 16-bit length and the payload (reply header and fields). A reply
// that reads whole is delivered to the interface; every few messages the
// interface's own operations that take what the replies left run (choosing
// a listed game, showing its description, the kick of a player).
#include <memory>
#include <string>
#include <vector>

#include "fuzz/fuzz_target.h"
#include "fuzz/harness.h"
#include "fuzz/lobby_pages.h"
#include "fuzz/lobby_replies.h"
#include "tests/frontend/game/lobby_doubles.h"

using namespace OrvanService;

FUZZ_TARGET(lobby_pages) {
  FuzzInput in(data, size);
  const char* page = fuzzLobbyPage(in.u8());
  fuzzMustNotStop([&] {
    auto window = std::make_unique<FakeWindow>();
    window->push(page);
    fuzzDeliverLobbyReplies(in, *window);
  });
  return 0;
}

FUZZ_SEEDS(lobby_pages) {
  using Message = FuzzLobbyMessage;
  auto u16 = fuzzLobbyText;
  auto blob = [](std::string text, const char* lan) {
    text.resize(256, '\0');
    if (lan) text.replace(220, std::string(lan).size(), lan);
    return Blob(reinterpret_cast<const std::uint8_t*>(text.data()), 256);
  };
  std::vector<FuzzSeed> seeds;

  FuzzInputWriter find;
  find.u8(0);
  Message match(kMsgMatchGame, 7, true);
  const std::vector<const char*> where = {"10.0.0.1:3000", "192.168.1.2:3658", "host.example:40"};
  for (const char* prefix : {"", "Game ", "Owner "}) {
    std::vector<Base::string16> texts;
    for (const char* w : where) texts.push_back(u16((std::string(prefix) + w).c_str()));
    match << texts;
  }
  match << std::vector<uint32_t>{500, 501, 502};
  match << std::vector<Blob>{blob("2 / 4:Deep caves and a dragon", "192.168.1.9"), blob("1 / 4:", nullptr),
                             blob(std::string(255, 'x'), nullptr)};
  find.u8(fuzzLobbyReplyChoice(kMsgMatchGame)).piece(match.bytes());
  find.u8(fuzzLobbyReplyChoice(kMsgGetGame))
      .piece((Message(kMsgGetGame, 8, true) << u16("10.0.0.1:3000") << u16("Owner") << 500u).bytes());
  find.u8(fuzzLobbyReplyChoice(kMsgGetRules)).piece((Message(kMsgGetRules, 9, true) << u16("Play\tfair.\nBe kind.")).bytes());
  find.u8(fuzzLobbyReplyChoice(kMsgTouchSession)).piece(Message(kMsgTouchSession, 10, true).bytes());
  seeds.push_back({"find-games", find.out});

  FuzzInputWriter host;
  host.u8(2);
  host.u8(fuzzLobbyReplyChoice(kMsgLogin)).piece((Message(kMsgLogin, 7, true) << u16("session-1")).bytes());
  host.u8(fuzzLobbyReplyChoice(kMsgLogin)).piece((Message(kMsgLogin, 8, true, 3) << u16("")).bytes());
  host.u8(fuzzLobbyReplyChoice(kMsgCreateAccount)).piece((Message(kMsgCreateAccount, 9, true) << u16("session-2")).bytes());
  host.u8(fuzzLobbyReplyChoice(kMsgCreatePublicGame))
      .piece((Message(kMsgCreatePublicGame, 10, true) << std::string("10.0.0.2") << 3658u).bytes());
  host.u8(fuzzLobbyReplyChoice(kMsgCreatePrivateGame))
      .piece((Message(kMsgCreatePrivateGame, 11, true) << std::string("10.0.0.3") << 3659u).bytes());
  host.u8(fuzzLobbyReplyChoice(kMsgDoClientDiscovery))
      .piece((Message(kMsgDoClientDiscovery, 12, true) << std::string("10.0.0.4") << 3660u).bytes());
  host.u8(fuzzLobbyReplyChoice(kMsgGetOrvanStats))
      .piece((Message(kMsgGetOrvanStats, 13, true) << 1u << 2u << 3u << 4u << 5u << 6u << 7u << 8u).bytes());
  host.u8(fuzzLobbyReplyChoice(kMsgCancelGame)).piece(Message(kMsgCancelGame, 14, true).bytes());
  host.u8(fuzzLobbyReplyChoice(kMsgUpdateGameData)).piece(Message(kMsgUpdateGameData, 15, true, 36).bytes());
  seeds.push_back({"host-a-game", host.out});
  return seeds;
}
