// Local prediction: re-cloning the local player and replaying 40 unexecuted
// frames of its step, as after a long stall of the other consoles. Reported as
// a share of one 20 ms field ("field"; target under 0.25) and as a ratio to
// the baseline in the same run, 40 steps of the real player object alone
// (BM_playerStepFortyFramesBaseline).
#include <benchmark/benchmark.h>

#include <algorithm>

#include "bench/field_timer.h"
#include "bench/party.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/net/compress.h"
#include "gamecore/net/net.h"
#include "gamecore/net/predict.h"
#include "gamecore/player/playerobj.h"

namespace {

constexpr uint32_t kHeapAt = 0x400000;
constexpr int kHeapBytes = 0x800000;
constexpr int kFrames = 40;

struct NetParty {
  NetParty() {
    benchFourPlayers(kHeapAt, kHeapBytes);
    nmPlayers = 2;
    real = new Player({0, 0, 0}, 0, 0, 0);
    playerSetObject(0, real);
    playerSetObject(1, new Player({300, 0, 0}, 0, 1, 0));
    netNetworkMode = 1;
    nmPartners = 2;
    partners[0].local = 1;
    partners[1].local = 0;
    // Forty local frames of the stick pushed forward, none executed yet.
    for (int f = 1; f <= kFrames; ++f) {
      netFrameRecord& r = partners[0].frames[f & 0xFF];
      r = netFrameRecord{};
      r.frame = f;
      std::fill(std::begin(r.control.sticks), std::end(r.control.sticks), 128);
      r.control.sticks[1] = 0;
    }
    localNetFrameNm = kFrames + 1;
    trueNetFrameNm = 1;
  }
  Player* real;
};

NetParty& party() {
  static NetParty p;
  return p;
}

void BM_playerStepFortyFramesBaseline(benchmark::State& state) {
  NetParty& p = party();
  const Point3 start = p.real->pos;
  timedFieldShare(state, [&] {
    for (int i = 0; i < kFrames; ++i) p.real->msg_run();
    p.real->pos = start;
  });
}
BENCHMARK(BM_playerStepFortyFramesBaseline);

void BM_runPredictionFortyFrames(benchmark::State& state) {
  NetParty& p = party();
  timedFieldShare(state, [&] {
    netRecloneLocalPlayer();
    runPrediction(0);
  });
  benchmark::DoNotOptimize(localPredictedPlayer);
  (void)p;
}
BENCHMARK(BM_runPredictionFortyFrames);

}  // namespace
