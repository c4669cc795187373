// The lobby pages' targets' shared part: the pages a reply may find on top
// and the delivery of an input's replies (see the `lobby_pages` target).
#pragma once

#include <memory>
#include <vector>

#include "frontend/lobby/accountmessages.h"
#include "frontend/lobby/gamemessages.h"
#include "fuzz/harness.h"
#include "fuzz/lobby_replies.h"
#include "tests/frontend/game/lobby_doubles.h"

inline const char* fuzzLobbyPage(uint8_t choice) {
  static const char* const pages[] = {"data/ui/FindGame.xml", "data/ui/GameClnt.xml", "data/ui/GameServ.xml",
                                      "data/ui/KLVMainc.xml", "data/ui/KLVMains.xml", "data/ui/Login.xml"};
  return pages[choice % (sizeof pages / sizeof pages[0])];
}

// One lobby window for the program (its word table and its interface's
// connection manager and lists are the cost of making one).
inline FakeWindow& fuzzLobbyWindowOnce() {
  static FakeWindow* made = [] {
    FakeWindow* w = nullptr;
    fuzzMustNotStop([&] { w = new FakeWindow; });
    return w;
  }();
  return *made;
}

// A lobby window made once brought back to what a new one knows: the
// interface forgets everything, no pages but `page` (when given), a fresh
// dialog and application, no counts.
inline void fuzzFreshLobbyWindow(FakeWindow& window, const char* page) {
  window.GetOrvanInterface().ForgetAll();
  window.pages.clear();
  window.added.clear();
  window.dialog = FakeDialog{};
  window.app = FakeApp{};
  window.hasDialog = window.hasApp = true;
  window.forcedDisconnects = window.finishes = window.returnCode = 0;
  window.column = 0;
  if (page) window.push(page);
}

// Up to 64 replies of the input, each that reads whole delivered to the
// window's interface; every fourth, the interface's operations on what the
// replies left.
inline void fuzzDeliverLobbyReplies(FuzzInput& in, FakeWindow& window) {
  VIOrvanInterface& client = window.GetOrvanInterface();
  for (int i = 0; i < 64 && !in.empty(); ++i) {
    const int choice = in.u8();
    std::vector<uint8_t> payload = in.piece();
    if (choice >= fuzzLobbyReplyClasses()) continue;
    std::unique_ptr<OrvanService::OrvanResponse> reply(fuzzLobbyReply(choice));
    Base::ByteStream s(payload.data(), static_cast<unsigned int>(payload.size()));
    Base::ByteStream::ReadIterator it = s.begin();
    reply->unpack(it);
    if (it.malformed()) continue;
    reply->deliver(client, client.getCore());
    if (i % 4 == 3) {
      const auto list = window.page().lists.find("GameName");
      const int listed = list == window.page().lists.end() ? 0 : static_cast<int>(list->second.options.size());
      for (int index : {0, listed - 1, listed, choice % 8}) {
        client.SetGameCodeByIndex(index);
        client.ShowGameDescription(index);
      }
      client.KickPlayer(2 + choice % 4);
    }
  }
}
