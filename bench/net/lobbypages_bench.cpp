// One frame of the lobby pages' client with a full game list: the replies of
// a session touch, the service's statistics and a search of 100 games (each
// with its 256 bytes of game data) are read and delivered to the client,
// which fills the list page, and then runs its frame. Reported as the share
// of a 20 ms field one frame takes (to stay within 1/20) and the heap
// allocations per frame.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>

#include "bench/alloc_count.h"
#include "frontend/game/vilobbywindow.h"
#include "frontend/lobby/accountmessages.h"
#include "frontend/lobby/gamemessages.h"
#include "platform/log.h"

namespace {

using namespace OrvanService;

const unsigned short kWord[] = {'W', 'o', 'r', 'd', 0};

// Screens that keep nothing, so that only the client's own work counts.
class QuietList : public VILobbyList {
 public:
  void AddOption(const char* text) override {
    benchmark::DoNotOptimize(text);
    if (options++ == 0) selected = 0;
  }
  void SetValue(int n) override { selected = n; }
  void Clear() override {
    options = 0;
    selected = -1;
  }
  int GetSelectedIndex() const override { return selected; }
  int options = 0, selected = -1;
};

class QuietPage : public VILobbyPage {
 public:
  const char* GetName() const override { return "data/ui/FindGame.xml"; }
  const char* GetStringValue(const char*) override { return nullptr; }
  void SetStringValue(const char*, const char* text) override { benchmark::DoNotOptimize(text); }
  void SetStringValue(const char*, const unsigned short* text) override { benchmark::DoNotOptimize(text); }
  void SetLabelTextColor(const char*, const VIColor32F&) override {}
  VILobbyList* GetComboBox(const char*) override { return &list; }
  QuietList list;
};

class QuietDialog : public VILobbyDialog {
 public:
  void Show(const unsigned short*, const char*) override {}
  void SetText(const unsigned short* text, bool) override { benchmark::DoNotOptimize(text); }
  void Lock() override {}
  void UnLock() override {}
  void Hide() override {}
};

class QuietWindow : public VILobbyWindow {
 public:
  VILobbyPage* GetCurrentPage() override { return &page; }
  VILobbyDialog* GetDialog() override { return &dialog; }
  VILobbyApp* GetLobbyApp() override { return nullptr; }
  void AddPage(const char*) override {}
  void GoBack() override {}
  void ForceDisconnect() override {}
  void Finish() override {}
  void SetReturnCode(int) override {}
  const unsigned short* GetWord(int) override { return kWord; }
  QuietPage page;
  QuietDialog dialog;
};

Base::string16 text16(const std::string& s) { return Base::string16(s.begin(), s.end()); }

void header(Base::ByteStream& wire, short type, std::uint32_t track) {
  Base::putNumber<std::uint16_t>(wire, static_cast<std::uint16_t>(type));
  Base::putNumber<std::uint32_t>(wire, track);
  Base::putNumber<std::uint32_t>(wire, 0);
}

// Reads a reply and hands it to the client; `own` counts the allocations
// of the hand-over alone (the client's callbacks), not of the reading.
template <class Reply>
void deliver(const Base::ByteStream& wire, VIOrvanInterface& client, std::uint64_t& own) {
  Base::ByteStream s(wire.getBuffer(), wire.getSize());
  auto it = s.begin();
  Reply reply(nullptr);
  reply.unpack(it);
  const std::uint64_t before = benchAllocationCount();
  reply.deliver(client, client.getCore());
  own += benchAllocationCount() - before;
}

void BM_LobbyPagesFrameWithAHundredGames(benchmark::State& state) {
  constexpr std::uint32_t kGames = 100;
  Base::ByteStream match;
  header(match, kMsgMatchGame, 7);
  for (const char* prefix : {"10.0.0.", "Game ", "Owner "}) {
    Base::putNumber<std::uint32_t>(match, kGames);
    for (std::uint32_t i = 0; i < kGames; ++i) Base::put(match, text16(prefix + std::to_string(i) + ":3000"));
  }
  Base::putNumber<std::uint32_t>(match, kGames);
  for (std::uint32_t i = 0; i < kGames; ++i) Base::putNumber<std::uint32_t>(match, 500 + i);
  std::string data = "2 / 4:Deep caves and a dragon";
  data.resize(256, '\0');
  data.replace(220, 11, "192.168.1.9");
  Base::putNumber<std::uint32_t>(match, kGames);
  for (std::uint32_t i = 0; i < kGames; ++i)
    Base::put(match, Blob(reinterpret_cast<const std::uint8_t*>(data.data()), 256));
  Base::ByteStream touch, stats;
  header(touch, kMsgTouchSession, 8);
  header(stats, kMsgGetOrvanStats, 9);
  for (int i = 0; i < 8; ++i) Base::putNumber<std::uint32_t>(stats, 40 + i);

  // The frames' own lines are printed; they are not what is measured.
  HostLogSink previous = hostSetLogSink([](std::string_view) {});
  auto window = std::make_unique<QuietWindow>();
  VIOrvanInterface& client = window->GetOrvanInterface();
  std::uint64_t frames = 0, own = 0;
  const std::uint64_t before = benchAllocationCount();
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    deliver<ResTouchSession>(touch, client, own);
    deliver<ResGetOrvanStats>(stats, client, own);
    deliver<ResMatchGame>(match, client, own);
    const std::uint64_t beforeFrame = benchAllocationCount();
    client.process();
    own += benchAllocationCount() - beforeFrame;
    ++frames;
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // Everything, the replies' reading included, and the client's own part.
  state.counters["allocs/frame"] =
      static_cast<double>(benchAllocationCount() - before) / static_cast<double>(frames);
  state.counters["client_allocs/frame"] = static_cast<double>(own) / static_cast<double>(frames);
  // A frame's time over the 0.02 s of a field (the target: 0.05 or less).
  state.counters["field_share"] = seconds / static_cast<double>(frames) / 0.02;
  state.counters["games_listed"] = window->page.list.options;
  window.reset();
  hostSetLogSink(previous);
}
BENCHMARK(BM_LobbyPagesFrameWithAHundredGames)->Unit(benchmark::kMicrosecond);

}  // namespace
