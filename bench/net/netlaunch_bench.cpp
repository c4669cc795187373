// The launch of a full saved game: two console processes of the
// multi-console harness on the sample disc, the host bringing from its card
// a save holding every act-one level's record (547 KB of the image's 619 KB
// of level room) and 300 game-state variables (of 312), the other a new
// character. Counted
// in displayed frames from the first console's launch start until the last
// console stands in the saved town, on a clean wire and with 5% loss; the
// ratio of the two is what the loss costs (each chunk lost waits out its
// resend time).
#include <benchmark/benchmark.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "gamecore/save/acts.h"
#include "tests/gamecore/net/netgame_cards.h"
#include "tests/gamecore/net/netgame_harness.h"

namespace {

const char* const kActOne[] = {"varnholt",   "mossvale1",  "mossvale2",  "mossvale3", "goblin1a_0", "goblin1a_2",
                               "goblin1a_4", "goblin1a_6", "goblin1_f0", "goblin1_f1", "goblin1_f2", "goblin2_0",
                               "goblin2_1",  "goblin2_2",  "goblin2_3",  "goblin2_4", "goblin2_6",  "orccave1",
                               "orccave2",   "orccave3",   "ruinint1",   "ruinint2"};

// The saved game's image with every act-one level but the town saved (the
// town itself is built afresh, so the game starts as it does from any save
// made there) and 300 game-state variables.
toolwriters::Bytes fullSavedGame() {
  toolwriters::Bytes image = netgame::savedGameImage();
  toolwriters::SaveImageSpec s;
  s.base = "varnholt";
  s.difficulty = 2;
  toolwriters::Bytes record(image.begin() + kRsPlayers + kRsRecordStruct,
                            image.begin() + kRsPlayers + kRsRecordStruct + kMcPlayerRecordBytes);
  s.players.push_back({8192, 120.0f, -60.0f, 0.0f, record});
  for (int v = 0; v < 300; ++v) s.gameState.push_back({"savedvar" + std::to_string(v), v});
  uint32_t total = 0;
  for (const char* name : kActOne) {
    if (std::string(name) == "varnholt") continue;
    const uint32_t budget = static_cast<uint32_t>(MC_BudgetOfName(name));
    if (total + budget > kRsLevelRecordBytes) break;
    total += budget;
    s.levels.push_back({name, budget, toolwriters::Bytes(2000, 0x11), toolwriters::Bytes(400, 0x22), {}});
  }
  toolwriters::Bytes b = toolwriters::saveImageBytes(s);
  const uint16_t check = static_cast<uint16_t>(packChecksumOf(b.data()));
  b[110] = static_cast<uint8_t>(check);
  b[111] = static_cast<uint8_t>(check >> 8);
  return b;
}

// Displayed frames from the first launch start to the last console in the
// game; -1 when the game never started.
int launchFrames(const std::string& card, int lossPpm) {
  netgame::Harness h(61);
  if (lossPpm > 0) {
    HostNetImpairment i;
    i.loss_ppm = static_cast<uint32_t>(lossPpm);
    h.setImpairment(i);
  }
  std::vector<netgame::ConsoleOptions> o(2);
  for (int i = 0; i < 2; ++i)
    o[i].describe = "/tmp/netlaunch_bench_" + std::to_string(i) + "_" + std::to_string(getpid());
  o[0].card = card;
  o[0].savedGame = true;
  int frames = -1;
  if (h.start(2, o) && h.runUntil([&] { return h.allInGame(); }, 30000)) {
    int first = INT32_MAX, last = 0;
    for (const netgame::ConsoleOptions& c : o) {
      const netgame::StartedGame g = netgame::readStartedGame(c.describe);
      if (!g.read || g.launchField < 0 || g.players.empty() || g.players[0].name != "Keeper") return -1;
      first = std::min(first, g.launchField);
      last = std::max(last, g.gameField);
    }
    frames = last - first;
  }
  h.stop();
  for (const netgame::ConsoleOptions& c : o) std::remove(c.describe.c_str());
  return frames;
}

void BM_launchAFullSavedGame(benchmark::State& state) {
  signal(SIGPIPE, SIG_IGN);
  const std::string card = netgame::makeCard("launchbench", {fullSavedGame()});
  int clean = 0, lossy = 0;
  for (auto _ : state) {
    clean = launchFrames(card, 0);
    lossy = launchFrames(card, 50000);
  }
  netgame::removeCard(card);
  if (clean <= 0 || lossy <= 0) {
    state.SkipWithError("the saved game never started on every console");
    return;
  }
  state.counters["frames_clean"] = clean;
  state.counters["frames_5pct_loss"] = lossy;
  state.counters["loss_ratio"] = static_cast<double>(lossy) / clean;
}
BENCHMARK(BM_launchAFullSavedGame)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
