// The HUD's messages as a network game delivers them: each arrives at the
// HUD channel's handler as the message of one partner's frame.
//
// Input: the messages, each a 16-bit length and the bytes; the first byte
// names the sending partner (modulo the four players), the rest is the
// message. Every message is handed to the handler in a four-player game in
// which this console plays player 0.
#include <cstring>
#include <vector>

#include "fuzz/fuzz_target.h"
#include "fuzz/harness.h"
#include "fuzz/channel_deliver.h"
#include "fuzz/netplay.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/net/net.h"
#include "gamecore/net/netmsg.h"
#include "gamecore/player/player.h"
#include "gamecore/ui/hud.h"
#include "gamecore/player/recall.h"

namespace {

}  // namespace

FUZZ_TARGET(hud_messages) {
  FuzzInput in(data, size);
  std::vector<std::vector<uint8_t>> messages;
  while (!in.empty() && messages.size() < 16) messages.push_back(in.piece());
  fuzzMustNotStop([&] {
    fuzzGameRun([&] {
      FuzzNetPlay game(0, 4);
      hudInitNet();
      for (playerStruct& p : player) p = playerStruct{};
      for (const auto& m : messages) {
        if (m.empty() || m.size() > 254) continue;
        fuzzDeliverOnChannel(m[0] & 3, hudMsgHandle, std::vector<uint8_t>(m.begin() + 1, m.end()));
      }
      recallOn = 0;
      gameControlPaused = 0;
      levelName = {};
      for (playerStruct& p : player) p = playerStruct{};
    });
  });
  return 0;
}

FUZZ_SEEDS(hud_messages) {
  FuzzInputWriter w;
  w.piece({1, 0, 1, 1, 5})                                           // partner 1 puts entry 5 on its button 2
      .piece({2, 1, 2, 3, 0, 1, 0, 0, 0, 9, 0, 0, 0, 0, 0, 0, 0})   // a skill into an entry
      .piece({3, 2, 3, 2})                                           // busy and browsing
      .piece({1, 3, 1})                                              // recall
      .piece({2, 4, 4, 4, 4, 0x78, 0x56, 0x34, 0x12})                // a save point
      .piece({3, 5, 3})                                              // player 3 leaves
      .piece({1, 6, 'g', 'a', 'r', 'd', 'e', 'n', 0});               // a level warp
  FuzzInputWriter bad;
  bad.piece({1, 0, 0, 1, 5}).piece({2, 6, 'x', 'y'}).piece({3, 9, 1, 2, 3});
  return {{"every-opcode", w.out}, {"refused", bad.out}};
}
