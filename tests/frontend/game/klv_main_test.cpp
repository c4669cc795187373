// The front end's entry on the sample disc, entered as the game enters it
// (the image's constructors first) and driven by the first controller: the
// set-up program's outcomes when no interface is up, the lobby at once when
// one is, and what the entry writes into the game's buffers on each way out.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <filesystem>
#include <set>
#include <sstream>
#include <functional>
#include <string>
#include <vector>

#include "frontend/core/base/viimage.h"
#include "frontend/core/base/vilanguage.h"
#include "frontend/ee_support_dll/vimemcard.h"
#include "frontend/ee_support_dll/vinetctl.h"
#include "frontend/game/viklv.h"
#include "frontend/game/vilauncher.h"
#include "frontend/game/visetup.h"
#include "frontend/game/viwndgenericrenderer.h"
#include "frontend/ui/viwndlegal.h"
#include "frontend/ui/viwndsplash.h"
#include "platform/dma.h"
#include "platform/gs.h"
#include "platform/input/pad.h"
#include "platform/iop/iop_modules.h"
#include "platform/kernel.h"
#include "platform/net/netcnf.h"
#include "platform/net/netif.h"
#include "platform/power.h"
#include "platform/session.h"
#include "platform/storage/disc.h"
#include "platform/storage/memcard.h"
#include "platform/vif.h"
#include "tests/frontend/game/lobby_disc.h"
#include "tests/frontend/game/lobby_rig.h"
#include "tests/frontend/gui_harness.h"
#include "tests/support/host_capture.h"

namespace {

constexpr uint8_t kCanary = 0xCC;

// The game's buffers: 32-byte address texts, as the game core keeps them,
// every byte a canary before the call.
struct Buffers {
  int mode = 1, count = 4, myIndex = -7;
  char ips[4][32];
  char localIps[4][32];
  int ports[4] = {-1, -1, -1, -1};
  int localPorts[4] = {-1, -1, -1, -1};
  Buffers() {
    std::memset(ips, kCanary, sizeof ips);
    std::memset(localIps, kCanary, sizeof localIps);
  }
  bool textsUntouched() const {
    for (const auto* block : {&ips, &localIps})
      for (size_t i = 0; i < sizeof *block; ++i)
        if (static_cast<uint8_t>(reinterpret_cast<const char*>(block)[i]) != kCanary) return false;
    return true;
  }
};

struct ExecTaken {};

// The field handler's job: what the first controller holds at each field.
std::function<uint16_t()> gPads;
void onField(int) {
  if (gPads) {
    HostPadInput input = hostPadGetInput(0, 0);
    input.buttons = gPads();
    hostPadSetInput(0, 0, input);
  }
}

template <class W>
bool focusIs() {
  return dynamic_cast<W*>(VIWnd::GetFocus()) != nullptr;
}

// Presses `button` for two fields out of every eight while `when` holds.
std::function<uint16_t()> pressWhile(std::function<bool()> when, uint16_t button) {
  auto field = std::make_shared<int>(0);
  return [=] {
    ++*field;
    return when() && *field % 8 < 2 ? button : 0;
  };
}

class KlvMainTest : public ::testing::Test {
 protected:
  void SetUp() override {
    hostNetIfReset();
    hostNetCtlReset();
    hostNetCnfReset();
    hostMcResetDevices();
    hostPowerReset();
    VIMemCardReset();
    hostSessionReset();
  }
  void start(const std::string& disc = gui::sampleDiscFolder()) {
    lobbydisc::startHostOnly(stage, disc);
    hostGsSetPicture(true);
    // A run that loses its way ends instead of waiting for ever.
    hostSessionSetFrameLimit(4000);
    hostHandlerAdd(HostInterrupt::VBlankStart, onField);
    hostInterruptEnable(HostInterrupt::VBlankStart, true);
  }
  void TearDown() override {
    gPads = nullptr;
    hostSetExecHook(nullptr);
    if (stage.running()) stage.run([] { unpreparePowerOff(); });
    stage.stop();
    hostSessionReset();
    hostNetIfReset();
    hostNetCtlReset();
    VILanguage::SetDefault(0);
    VIMemCardReset();
  }
  // No interface up: the set-up program runs.
  static void interfaceDown() {
    const int ids[] = {1};
    const int states[] = {1};
    hostNetIfSetInterfaces(ids, states, 1);
  }
  static int interfaceState() {
    int state = -1;
    hostNetIfState(1, &state);
    return state;
  }
  // One entry as the game makes it: the image's constructors, then the call.
  int enter(Buffers& b, int language = 0, const std::function<void()>& afterReturn = nullptr) {
    int result = -99;
    stage.run([&] {
      for (VIConstructor* c = _klvctorsstart; c != _klvctorsend; ++c) (*c)();
      char* ips[4];
      char* localIps[4];
      for (int i = 0; i < 4; ++i) ips[i] = b.ips[i], localIps[i] = b.localIps[i];
      try {
        result = klv_main("Coop", &b.mode, &b.count, ips, b.ports, &b.myIndex, localIps, b.localPorts, true,
                          "Hero", "Warrior", 12, language);
      } catch (const ExecTaken&) {
        result = -100;
      }
      powerOffThreadLeft = gPowerOffTid >= 0 || gPowerOffSid >= 0;
      if (afterReturn) afterReturn();
    });
    return result;
  }

  toolwriters::FrontEndStage stage;
  bool powerOffThreadLeft = true;
};

TEST_F(KlvMainTest, BackOnTheTitleMenuReturnsZeroWithTheInterfaceDownAndNothingWritten) {
  start();
  LogCapture log;
  // The title menu's connection had brought the interface up by the time
  // the user turned back.
  gPads = pressWhile(
      [] {
        if (!focusIs<VIWndSplash>()) return false;
        const int ids[] = {1};
        const int states[] = {kHostNetIfUp};
        hostNetIfSetInterfaces(ids, states, 1);
        return true;
      },
      kHostPadCircle);
  Buffers b;
  for (int visit = 0; visit < 2; ++visit) {
    SCOPED_TRACE(visit);
    interfaceDown();
    log.clear();
    const int dev9Before = static_cast<int>(hostIopLoadLog().size());
    const int downsBefore = hostNetCtlDownCount();
    EXPECT_EQ(enter(b), 0);
    EXPECT_EQ(hostNetCtlDownCount(), downsBefore + 1);
    EXPECT_EQ(b.mode, 1);
    EXPECT_EQ(b.count, 4);
    EXPECT_EQ(b.myIndex, -7);
    EXPECT_TRUE(b.textsUntouched());
    EXPECT_EQ(b.ports[0], -1);
    EXPECT_FALSE(powerOffThreadLeft);
    EXPECT_FALSE(ezNetCtlRunning());
    EXPECT_FALSE(ezNetCnfRunning());
    EXPECT_NE(interfaceState(), kHostNetIfUp);
    EXPECT_TRUE(hostNetworkAdapterPowered());
    // The legal notice, then the title menu, then the way back.
    // The mode that came in (1) is announced; the way back leaves it as it was.
    EXPECT_TRUE(log.contains("Server mode\n"));
    EXPECT_FALSE(log.contains("Unknown mode\n"));
    EXPECT_TRUE(log.contains("INIT\n"));
    EXPECT_TRUE(log.contains("ret = 0\n"));
    EXPECT_TRUE(log.contains("deleting setup\n"));
    EXPECT_TRUE(log.contains("Down the interface\n"));
    EXPECT_FALSE(log.contains("creating VIVelmora"));
    bool dev9 = false;
    const std::vector<HostIopLoadRecord> loads = hostIopLoadLog();
    for (size_t i = static_cast<size_t>(dev9Before); i < loads.size(); ++i)
      dev9 = dev9 || loads[i].path.find("DEV9.IRX") != std::string::npos;
    EXPECT_TRUE(dev9);
  }
}

TEST_F(KlvMainTest, NetworkConfigurationFadesAndStartsTheConsolesProgramWithTheLanguage) {
  start();
  for (const auto& [language, argument] : std::vector<std::pair<int, std::string>>{{0, "1"}, {2, "2"}}) {
    SCOPED_TRACE(language);
    interfaceDown();
    std::string path;
    std::vector<std::string> args;
    bool freed = false;
    uint64_t chosenAt = 0, execAt = 0;
    hostSetExecHook([&](const std::string& p, const std::vector<std::string>& a) {
      path = p;
      args = a;
      execAt = hostFieldCount();
      freed = gPowerOffTid < 0 && !ezNetCtlRunning();
      throw ExecTaken{};
    });
    // Down to the second entry, then cross on it.
    auto field = std::make_shared<int>(0);
    gPads = [&, field]() -> uint16_t {
      if (!focusIs<VIWndSplash>()) return 0;
      ++*field;
      if (*field == 4) return kHostPadDown;
      if (*field == 12) {
        chosenAt = hostFieldCount();
        return kHostPadCross;
      }
      return 0;
    };
    Buffers b;
    EXPECT_EQ(enter(b, language), -100);
    EXPECT_EQ(path, "cdrom0:\\NTGUI2.ELF;1");
    EXPECT_EQ(args, (std::vector<std::string>{"language", argument}));
    EXPECT_TRUE(freed);
    // Half a second of fade (25 fields) lies between the choice and the start.
    EXPECT_GE(execAt, chosenAt + 25);
    EXPECT_TRUE(b.textsUntouched());
    hostSessionReset();
  }
}

TEST_F(KlvMainTest, WithTheInterfaceUpTheLobbyStartsAtOnceAndCircleOnItsFirstPageReturnsZero) {
  start();
  LobbyWorld world;
  LogCapture log;
  const size_t loadsBefore = hostIopLoadLog().size();
  // The lobby fills its record while it runs: a 23-character address for
  // the first peer and the index; circle on the first page then leaves.
  const std::string longAddress(23, '7');
  auto field = std::make_shared<int>(0);
  gPads = [&, field]() -> uint16_t {
    if (!focusIs<VIWndGenericRenderer>()) return 0;
    ++*field;
    if (*field == 3) {
      g_numClients = 1;
      g_myIndex = 0;
      std::memcpy(g_ips[0], longAddress.c_str(), 24);
      std::memcpy(g_localClientIps[0], longAddress.c_str(), 24);
      g_ports[0] = 3000;
      g_localClientPorts[0] = 3001;
    }
    return *field > 30 && *field % 8 < 2 ? kHostPadCircle : 0;
  };
  Buffers b;
  b.mode = 2;
  EXPECT_EQ(enter(b), 0);
  EXPECT_FALSE(log.contains("INIT\n"));
  EXPECT_TRUE(log.contains("Client mode\n"));
  EXPECT_TRUE(log.contains("creating VIVelmora"));
  for (size_t i = loadsBefore; i < hostIopLoadLog().size(); ++i)
    EXPECT_EQ(hostIopLoadLog()[i].path.find("DEV9"), std::string::npos);
  // The lobby set no mode; one peer was written, its texts whole and the
  // bytes beyond the 24 untouched.
  EXPECT_EQ(b.mode, 3);
  EXPECT_EQ(b.count, 1);
  EXPECT_EQ(b.myIndex, 0);
  EXPECT_EQ(std::string(b.ips[0]), longAddress);
  EXPECT_EQ(std::string(b.localIps[0]), longAddress);
  EXPECT_EQ(b.ports[0], 3000);
  EXPECT_EQ(b.localPorts[0], 3001);
  for (int i = 24; i < 32; ++i) {
    EXPECT_EQ(static_cast<uint8_t>(b.ips[0][i]), kCanary);
    EXPECT_EQ(static_cast<uint8_t>(b.localIps[0][i]), kCanary);
  }
  EXPECT_EQ(static_cast<uint8_t>(b.ips[1][0]), kCanary);
  EXPECT_EQ(b.ports[1], -1);
  EXPECT_FALSE(powerOffThreadLeft);
  EXPECT_EQ(interfaceState(), kHostNetIfUp);
}

// The toolkit's fixture disc with the sample disc's loading pictures and
// the launcher's modules: neither the set-up program nor the lobby finds
// its scene files there.
const std::string& discWithoutScenes() {
  static std::unique_ptr<TempFolder> folder;
  return gui::writtenOnce(
      [] {
        toolwriters::DiscFolderWriter d = gui::fixtureDisc();
        const std::string sample = gui::sampleDiscFolder();
        for (const char* path : {"DATA2/US/LOADING0.16", "DATA2/US/LOADING1.16", "DATA2/US/LOADING2.16",
                                 "DATA2/US/LOADING3.16", "MODULES/EZNETCTL.IRX", "MODULES/DEV9.IRX"})
          d.addFile(path, toolwriters::readHostFile(sample + "/" + path));
        return d;
      },
      folder);
}

TEST_F(KlvMainTest, ALobbyThatCannotStartReturnsZeroWithNoPeers) {
  start(discWithoutScenes());
  LogCapture log;
  Buffers b;
  EXPECT_EQ(enter(b), 0);
  EXPECT_TRUE(log.contains("creating VIVelmora"));
  EXPECT_FALSE(log.contains("INIT\n"));
  EXPECT_EQ(b.mode, 3);
  EXPECT_EQ(b.count, 0);
  EXPECT_EQ(b.myIndex, 0);
  EXPECT_TRUE(b.textsUntouched());
  EXPECT_FALSE(powerOffThreadLeft);
}

TEST_F(KlvMainTest, AFailingSetUpStillLeadsIntoTheLobbyAndFreesWhatItStarted) {
  start(discWithoutScenes());
  interfaceDown();
  LogCapture log;
  Buffers b;
  EXPECT_EQ(enter(b), 0);
  EXPECT_TRUE(log.contains("ret = -1\n"));
  EXPECT_FALSE(log.contains("deleting setup\n"));
  EXPECT_TRUE(log.contains("creating VIVelmora"));
  EXPECT_EQ(VISetupPad(), nullptr);
  EXPECT_FALSE(powerOffThreadLeft);
  EXPECT_EQ(b.count, 0);
  EXPECT_TRUE(hostNetworkAdapterPowered());
}

// Whether VIF1 and the GIF were between packets when the front end's first
// transfer to each began (-1: none came).
int gVif1IdleAtFirstTransfer = -1;
int gGifIdleAtFirstTransfer = -1;
void onDma(HostDmaChannel channel, const uint8_t*, uint32_t, int) {
  if (channel == HostDmaChannel::Vif1 && gVif1IdleAtFirstTransfer < 0)
    gVif1IdleAtFirstTransfer = hostVifIdle(HostVif::Vif1) ? 1 : 0;
  if (channel == HostDmaChannel::Gif && gGifIdleAtFirstTransfer < 0)
    gGifIdleAtFirstTransfer = hostGsPathIdle(HostGifPath::Path3) ? 1 : 0;
}

TEST_F(KlvMainTest, PacketsTheGameLeftHalfSentDoNotSwallowTheFrontEndsFirstTransfers) {
  start();
  LobbyWorld world;
  gPads = pressWhile(focusIs<VIWndGenericRenderer>, kHostPadCircle);
  stage.run([] {
    // The game stopped part-way through an unpack of four quadwords into
    // vector unit 1 (after its write cycle, two words of the first came) ...
    const uint32_t unpack[4] = {0x01000101u, 0x6C040000u, 1, 2};
    hostVifFeed(HostVif::Vif1, unpack, 1);
    // ... and through a packet of four register writes, one of which came.
    const uint64_t writes[4] = {gsGifTagLow(4, true, 1), kGsGifRegsAD, 0, 0};
    hostGsFeed(HostGifPath::Path3, writes, 2);
  });
  gVif1IdleAtFirstTransfer = gGifIdleAtFirstTransfer = -1;
  hostDmaSetTap(onDma);
  Buffers b;
  enter(b);
  hostDmaSetTap(nullptr);
  EXPECT_EQ(gVif1IdleAtFirstTransfer, 1);
  EXPECT_EQ(gGifIdleAtFirstTransfer, 1);
}

TEST_F(KlvMainTest, TheTimeTheCallerRunsAtComesBack) {
  start();
  LobbyWorld world;
  gPads = pressWhile(focusIs<VIWndGenericRenderer>, kHostPadCircle);
  int before = -1, after = -1;
  Buffers b;
  stage.run([&] { before = hostThreadPriority(hostThreadSelf()); });
  enter(b, 0, [&] { after = hostThreadPriority(hostThreadSelf()); });
  EXPECT_EQ(after, before);
}

// The disc paths the sample disc's manifest makes, as "FOLDER/NAME".
std::set<std::string> manifestPaths() {
  const std::filesystem::path data = std::filesystem::path(__FILE__).parent_path() / "../../../data";
  const toolwriters::Bytes text = toolwriters::readHostFile((data / "disc.manifest").string());
  std::istringstream in(std::string(text.begin(), text.end()));
  std::set<std::string> paths;
  for (std::string line; std::getline(in, line);) {
    if (const size_t hash = line.find('#'); hash != std::string::npos) line.erase(hash);
    std::istringstream words(line);
    std::vector<std::string> w;
    for (std::string word; words >> word;) w.push_back(word);
    if (w.size() < 2) continue;
    static const std::set<std::string> plain = {"file", "scene", "module", "table", "bundle", "screen16", "saveicon"};
    if (plain.count(w[0])) paths.insert(w[1]);
    if (w[0] == "lump" || w[0] == "glob") {
      std::string folder = "QV/DATA";
      for (size_t i = 2; i + 1 < w.size(); ++i)
        if (w[i] == "folder") folder = w[i + 1];
      paths.insert(folder + "/" + w[1]);
    }
  }
  std::set<std::string> upper;
  for (std::string p : paths) {
    for (char& c : p) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    upper.insert(p);
  }
  return upper;
}

// A lookup's path as the manifest writes it.
std::string manifestForm(std::string path) {
  if (const size_t version = path.find(';'); version != std::string::npos) path.erase(version);
  for (char& c : path) c = c == '\\' ? '/' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  while (!path.empty() && path[0] == '/') path.erase(0, 1);
  return path;
}

TEST_F(KlvMainTest, EveryFileTheRoadOpensIsOneTheManifestMakes) {
  start();
  LobbyWorld world;
  hostDiscClearLookups();
  // The set-up program to its title menu and back, then the lobby to its
  // first page and back.
  interfaceDown();
  gPads = pressWhile(focusIs<VIWndSplash>, kHostPadCircle);
  Buffers b;
  ASSERT_EQ(enter(b), 0);
  hostNetIfReset();
  gPads = pressWhile(focusIs<VIWndGenericRenderer>, kHostPadCircle);
  ASSERT_EQ(enter(b), 0);
  const std::set<std::string> made = manifestPaths();
  std::set<std::string> opened;
  for (const HostDiscLookup& l : hostDiscLookups()) {
    if (l.path.find(';') == std::string::npos) continue;  // folders
    const std::string path = manifestForm(l.path);
    opened.insert(path);
    // The lobby's host override is read when a disc has one; ours has none.
    if (path == "DATA/UI/KLV.TXT") continue;
    EXPECT_TRUE(l.found) << l.path;
    EXPECT_EQ(made.count(path), 1u) << path;
  }
  for (const char* expected : {"DATA2/US/LOADING0.16", "MODULES/EZNETCTL.IRX", "MODULES/DEV9.IRX", "DATA2/SETUP.CSF",
                               "DATA2/STATUI.CSF", "DATA/UI/KLVMAINS.XML"}) {
    bool seen = opened.count(expected) > 0;
    // The first picture of a visit is chosen at random.
    if (std::string(expected).find("LOADING") != std::string::npos)
      for (int i = 0; i < 4; ++i) seen = seen || opened.count("DATA2/US/LOADING" + std::to_string(i) + ".16") > 0;
    EXPECT_TRUE(seen) << expected;
  }
}

}  // namespace

