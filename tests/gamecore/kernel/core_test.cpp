#include "gamecore/kernel/core.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "gamecore/kernel/pad.h"
#include "gamecore/net/comm.h"
#include "gamecore/net/netmsg.h"
#include "gamecore/objects/objrecord.h"
#include "platform/storage/disc.h"
#include "platform/gs.h"
#include "platform/session.h"
#include "gamecore/objects/factory.h"
#include "gamecore/objects/game.h"
#include "gamecore/objects/gameobj.h"
#include "gamecore/objects/gametasks.h"
#include "gamecore/objects/prop.h"
#include "gamecore/objects/script.h"
#include "gamecore/player/shop.h"
#include "gamecore/player/invmsg.h"
#include "gamecore/player/playerobj.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/ui/menu.h"
#include "gamecore/ui/hud.h"
#include "gamecore/ui/dialog.h"
#include "gamecore/ui/cutscene.h"
#include "gamecore/world/camera.h"
#include "gamecore/creatures2/woodelf.h"
#include "tests/gamecore/kernel/boot_fixture.h"
#include "tests/support/disc_fixture.h"
#include "tests/support/host_capture.h"
#include "tools/writers/manifest.h"
#include "tests/support/card_request.h"

namespace {

std::vector<std::string> linesStartingWith(const std::string& text, const std::string& prefix) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (line.compare(0, prefix.size(), prefix) == 0) out.push_back(line);
  return out;
}


const std::vector<std::string> kModuleLines = {
    "load iop module 'cdrom0:\\QV\\0MOD\\SIO2MAN.IRX;1'", "load iop module 'cdrom0:\\QV\\0MOD\\MTAPMAN.IRX;1'",
    "load iop module 'cdrom0:\\QV\\0MOD\\MCMAN.IRX;1'",   "load iop module 'cdrom0:\\QV\\0MOD\\MCSERV.IRX;1'",
    "load iop module 'cdrom0:\\QV\\0MOD\\PADMAN.IRX;1'",  "load iop module 'cdrom0:\\QV\\0MOD\\CDVDSTM.IRX;1'",
    "load iop module 'cdrom0:\\QV\\0MOD\\LIBSD.IRX;1'",   "load iop module 'cdrom0:\\QV\\0MOD\\SDRDRV.IRX;1'",
    "load iop module 'cdrom0:\\QV\\0MOD\\HELLO.IRX;1'",   "load iop module 'cdrom0:\\QV\\0MOD\\USBD.IRX;1'",
    "load iop module 'cdrom0:\\QV\\0MOD\\LGKBM.IRX;1'",   "load iop module 'cdrom0:\\QV\\0MOD\\LGAUD.IRX;1'",
    "load iop module 'cdrom0:\\QV\\0MOD\\DEV9.IRX;1'",    "load iop module 'cdrom0:\\QV\\0MOD\\NETCNF.IRX;1'",
    "load iop module 'cdrom0:\\QV\\0MOD\\INET.IRX;1'",    "load iop module 'cdrom0:\\QV\\0MOD\\INETCTL.IRX;1'",
    "load iop module 'cdrom0:\\QV\\0MOD\\MSIFRPC.IRX;1'", "load iop module 'cdrom0:\\QV\\0MOD\\LIBNET.IRX;1'",
    "load iop module 'cdrom0:\\QV\\0MOD\\EZNETCTL.IRX;1'", "load iop module 'cdrom0:\\QV\\0MOD\\EZNETCNF.IRX;1'"};

std::string block(const char* bytes, size_t n) { return std::string(bytes, n); }

class StartUp : public BootRun {};

// When the engine is let go its heap goes, and with it whatever the level's
// creatures and vehicles registered of themselves in lists outside it: every
// such list forgets them, so that the next boot walks none of them.
TEST(CoreForget, EveryLevelRegistryForgetsWhatTheGoneHeapHeld) {
  __listNode* const stale = &nodes[7];
  Vehicle* const gone = reinterpret_cast<Vehicle*>(stale);
  Wraith::s_rWraithList[2].first = stale;
  Wraith::s_wraithCount = 3;
  Orc::m_commanderList.slots[4].first = stale;
  WoodElfSoldier::m_commanderList.slots[5].first = stale;
  vehicleList[0] = vehicleList[1] = gone;
  vehicleCount = 2;
  coreForgetLevelRegistries();
  EXPECT_EQ(Wraith::s_rWraithList[2].first, nullptr);
  EXPECT_EQ(Wraith::s_wraithCount, 0);
  EXPECT_EQ(Orc::m_commanderList.slots[4].first, nullptr);
  EXPECT_EQ(WoodElfSoldier::m_commanderList.slots[5].first, nullptr);
  EXPECT_EQ(vehicleList[0], nullptr);
  EXPECT_EQ(vehicleList[1], nullptr);
  EXPECT_EQ(vehicleCount, 0);
}

TEST_F(StartUp, TheTwentyModulesLoadInOrderWithTheirArgumentBlocksAfterARetriedReboot) {
  mount(bootDisc());
  hostIopRefuseReboots(3);
  hostIopSetSyncLatency(2);
  LogCapture log;
  run([] { initSif(); });
  EXPECT_EQ(linesStartingWith(log.text(), "load iop module"), kModuleLines);
  EXPECT_EQ(hostIopRebootCount(), 1);
  EXPECT_EQ(hostIopRebootImage(), "cdrom0:\\QV\\0MOD\\IOPIMAGE.IMG;1");
  const std::vector<HostIopLoadRecord> loads = hostIopLoadLog();
  ASSERT_EQ(loads.size(), 20u);
  for (size_t i = 0; i < loads.size(); ++i) EXPECT_GE(loads[i].result, 0) << loads[i].path;
  auto args = [&](int i) { return loads[i].block; };
  EXPECT_EQ(args(9), block("hub=1\0dev=11\0ed=32\0gtd=64\0itd=64\0ioreq=128", 43));
  EXPECT_EQ(args(11), block("maxstream=1280", 15));
  EXPECT_EQ(args(13), block("icon=cdrom0:\\CONF\\NETICON\\JAPANESE\\SYS_NET.ICO\0"
                            "iconsys=cdrom0:\\CONF\\NETICON\\JAPANESE\\ICON.SYS",
                            94));
  EXPECT_EQ(args(15), block("-no_auto\0-no_decode", 20));
  for (int i : {0, 1, 2, 3, 4, 5, 6, 7, 8, 10, 12, 14, 16, 17, 18, 19}) EXPECT_EQ(args(i), "") << i;
  EXPECT_TRUE(hostIopServiceAvailable(HostIopService::SoundStream));
  // The keyboard reader and voice chat's codec are ready.
  EXPECT_TRUE(log.contains("======= INIT KEYBOARD =======\n"));
  EXPECT_GE(codec, 0);
}

TEST_F(StartUp, AModuleThatCannotLoadEndsTheProgramWithAFailureStatus) {
  mount(bootDisc());
  hostIopFailLoad("DEV9.IRX");
  LogCapture log;
  bool after = false;
  EXPECT_EQ(run([&] {
              initSif();
              after = true;
            }),
            HostRunEnd::PoweredOff);
  EXPECT_FALSE(after);
  EXPECT_EQ(hostSessionEnd().kind, HostSessionEndKind::Exit);
  EXPECT_EQ(hostSessionEnd().status, 1);
  EXPECT_TRUE(log.contains("DEV9.IRX;1'\nCan't load iop modules!\n"));
  EXPECT_EQ(hostIopLoadLog().size(), 13u);  // nothing after the failed module
}

TEST_F(StartUp, FindArgMatchesWholeArgumentsFromTheFirstOn) {
  char a0[] = "fourfold", a1[] = "--net", a2[] = "--disc", a3[] = "x", a4[] = "--mainmenu";
  char* argv[] = {a0, a1, a2, a3, a4};
  EXPECT_EQ(findArg(5, argv, "--net", false), a1);
  EXPECT_EQ(findArg(5, argv, "--disc", true), a3);
  EXPECT_EQ(findArg(5, argv, "--mainmenu", true), nullptr);  // last: no value after it
  EXPECT_EQ(findArg(5, argv, "--ne", false), nullptr);
  EXPECT_EQ(findArg(5, argv, "fourfold", false), nullptr);    // argv[0] is not an argument
  EXPECT_EQ(findArg(1, argv, "--net", false), nullptr);
}

TEST_F(StartUp, LegalScreenKeepsItsLengthWhileALogoEndsOnANewPress) {
  mount(bootDisc());
  boot([] {
    struct Case {
      int (*screen)();
      int frame;
      uint32_t pressed;
      int done;
      int skip;
    } cases[] = {
        {displayLegalScreen, 500, PAD_CROSS, 0, 0}, {displayLegalScreen, 501, 0, 1, 0},
        {displayVekLogo, 250, 0, 0, 0},             {displayVekLogo, 251, 0, 1, 0},
        {displayVekLogo, 3, PAD_START, 1, 1},       {displayTQXLogo, 3, PAD_CIRCLE, 1, 1},
        {displayMWLogoScreen, 251, 0, 1, 0},
    };
    for (const Case& c : cases) {
      skipIntro = 0;
      frameNm = c.frame;
      pads[1].pressed = c.pressed;
      EXPECT_EQ(c.screen(), c.done) << c.frame;
      EXPECT_EQ(skipIntro, c.skip) << c.frame;
    }
    pads[1].pressed = 0;
    // A whole logo screen: the press that skips it ends the loop at once, and
    // the loop's end leaves only the lumps locked above level 1.
    hostPadSetInput(0, 0, HostPadInput{kHostPadCross});
    skipIntro = 0;
    const int64_t before = hostSessionFrames();
    simpleDrawLoop(displayVekLogo);
    EXPECT_EQ(skipIntro, 1);
    EXPECT_LT(hostSessionFrames() - before, 10);
    EXPECT_EQ(lumpQuery("veklogo.lmp"), nullptr);
    EXPECT_NE(lumpQuery("engine.lmp"), nullptr);
  });
}

TEST_F(StartUp, TheLanguageMenuSetsTheLanguageOfTheRowChosenWithCross) {
  mount(bootDisc("langmenu"));
  boot([] {
    // A row past the table is the last row.
    const int8_t kLanguageOfRow[][2] = {{0, 0}, {1, 3}, {2, 4}, {5, 4}};
    for (const auto& [row, lang] : kLanguageOfRow) {
      language = 2;
      menuSetPos(languageMenu, row);
      frameNm = 10;
      pads[0].pressed = PAD_START;  // not cross: nothing chosen yet
      EXPECT_EQ(runLanguageMenu(), 0);
      pads[0].pressed = PAD_CROSS;
      EXPECT_EQ(runLanguageMenu(), 1);
      EXPECT_EQ(language, lang) << int(row);
    }
    // From frame 51 on, a missing controller holds the menu.
    pads[0].connected = 0;
    frameNm = 51;
    EXPECT_EQ(runLanguageMenu(), 0);
    pads[0].pressed = 0;
  });
}

TEST_F(StartUp, TheLanguagePicksTheTextLump) {
  mount(bootDisc());
  boot([] {
    lumpLoad("fx.lmp");
    lumpLock(50);
    const char* const kLumps[] = {"gtext.lmp", "gtext_sp.lmp", "gtext_fr.lmp", "gtext_ge.lmp"};
    struct Case {
      int8_t language;
      const char* lump;
    } cases[] = {{0, "gtext.lmp"}, {1, "gtext_sp.lmp"}, {2, "gtext.lmp"}, {3, "gtext_fr.lmp"}, {4, "gtext_ge.lmp"}};
    for (const Case& c : cases) {
      language = c.language;
      coreLoadLanguageLumps();
      for (const char* l : kLumps) EXPECT_EQ(lumpQuery(l) != nullptr, std::strcmp(l, c.lump) == 0) << int(c.language) << l;
      EXPECT_NE(lumpQuery("fx.lmp"), nullptr);
      // The text lump stays through the clear that ends every screen, fx through a game's.
      lumpClear(10);
      EXPECT_NE(lumpQuery(c.lump), nullptr);
      lumpClear(100);  // the next language's turn
    }
  });
}

// The whole start-up on a disc of the project's writers, a button pressed and
// released every few fields: the legal screen runs its full length, the first
// logo ends at the first press after it, and the other two are skipped.
TEST_F(StartUp, BootsTheDiscToTheFirstLevelRequest) {
  toolwriters::DiscFolderWriter disc = bootDisc();
  mount(disc);
  HostDiscFile tqx;
  ASSERT_TRUE(hostDiscSearch("\\QV\\DATA\\TQXLOGO.LMP;1", 0, &tqx));
  static int fields = 0;
  fields = 0;
  hostHandlerAdd(HostInterrupt::VBlankStart, [](int) {
    hostPadSetInput(0, 0, HostPadInput{static_cast<uint16_t>((++fields / 4) % 2 ? kHostPadCross : 0)});
  });
  hostDiscResetStats();
  LogCapture log;
  char a0[] = "fourfold";
  char* argv[] = {a0};
  int64_t legalFrames = 0;
  run([&] {
    coreStartUp(1, argv);
    legalFrames = hostSessionFrames();
  });
  EXPECT_EQ(linesStartingWith(log.text(), "load iop module"), kModuleLines);
  for (const char* line : {"stack size=", "preCD IOP ", "postCD IOP ", "preSound IOP ", "postInit IOP ", "postMC ",
                           "preMainLoop "})
    EXPECT_TRUE(log.contains(line)) << line;
  EXPECT_STREQ(levelName.request, "varnholt");
  EXPECT_EQ(levelName.entry, static_cast<int8_t>(255));
  EXPECT_EQ(skipIntro, 1);
  EXPECT_GE(legalFrames, 502);
  EXPECT_LT(legalFrames, 502 + 20);
  for (const HostDiscRequest& r : hostDiscStats().requests) EXPECT_NE(r.sector, tqx.sector);
  EXPECT_EQ(netNetworkMode, 0);
  EXPECT_EQ(language, 0);
  for (const char* lump : {"engine.lmp", "pfont.lmp", "mouth.lmp", "interfac.lmp", "gtext.lmp", "fx.lmp"})
    EXPECT_NE(lumpQuery(lump), nullptr) << lump;
  // Every console registers the message handlers in this order, so their
  // channel numbers agree.
  const netHandler channels[] = {cutMsgHandlerFunction, commStatusHandler, dialogMsgCallback, hudMsgCallback,
                                 netWaitCallBack,       invMsgCallback,    textHandler,       shopMsgCallback};
  for (int c = 0; c < 8; ++c) EXPECT_EQ(msgHandler[c], channels[c]) << c;
  EXPECT_EQ(msgHandler[8], nullptr);
  EXPECT_EQ(pktHandler[0], commHandler);
  EXPECT_EQ(pktHandler[1], nullptr);
  // The game booted (its camera) and started a new game before the preset player.
  EXPECT_TRUE(engineTaskActive("Dialog Demon Run") && engineTaskActive("Dialog Demon Draw"));
  EXPECT_STREQ(configFileName, "DIVERU-74018_config") << "the card handling started";
  EXPECT_STREQ(player[0].name, "Wanderer");
  EXPECT_EQ(player[0].characterType, 0);
  EXPECT_EQ(player[0].hairStyle, 0);
  EXPECT_NE(gameCam, nullptr);
  EXPECT_TRUE(engineTaskActive("camera") && engineTaskActive("drawWorld"));
  EXPECT_TRUE(engineTaskActive("warpMenu"));
  EXPECT_EQ(nmPlayers, 1);
  // The level's entities are built by the entity factory, and the never-saved
  // classes always come from the level data.
  EXPECT_EQ(userCreateByNameFunction, &createByName);
  EXPECT_EQ(userFilterFunction, &neverSaveAlwaysLoadFromLump);
}

// The GS as the game sees it, field by field: a digest of every register, the
// status (events and the field bit), the event mask and SIGNAL's and LABEL's
// identifiers at each vertical blank, and the status at each GS interrupt.
struct GsTrace {
  std::vector<uint64_t> fields, events;
  static GsTrace* now;
  static uint64_t digest() {
    uint64_t h = 1469598103934665603ull;
    auto mix = [&](uint64_t v) { h = (h ^ v) * 1099511628211ull; };
    for (int r = 0; r < 0x100; ++r) mix(hostGsRegister(r));
    mix(hostGsCsrRead());
    mix(hostGsImrRead());
    mix(hostGsSiglblid());
    return h;
  }
};
GsTrace* GsTrace::now = nullptr;

// The sample disc's whole start-up (its legal screen, and the logos skipped)
// without a picture: the GS's registers, its FINISH and SIGNAL interrupts and
// the field bit go exactly as they do while it draws, and reading the
// picture back is refused.
TEST_F(StartUp, APictureLessRunKeepsTheGsStateOfADrawingRun) {
  TempFolder folder;
  toolwriters::buildDiscFolder(
      (std::filesystem::path(__FILE__).parent_path() / "../../../data/disc.manifest").string(), folder.sub("disc"));
  GsTrace traces[2];
  for (int pass = 0; pass < 2; ++pass) {
    if (pass == 1) {
      TearDown();
      SetUp();
    }
    ASSERT_TRUE(hostDiscMount(folder.sub("disc")));
    hostGsReset();
    hostGsSetPicture(pass == 0);
    GsTrace::now = &traces[pass];
    static int fields = 0;
    fields = 0;
    hostHandlerAdd(HostInterrupt::VBlankStart, [](int) {
      hostPadSetInput(0, 0, HostPadInput{static_cast<uint16_t>((++fields / 4) % 2 ? kHostPadCross : 0)});
      GsTrace::now->fields.push_back(GsTrace::digest());
    });
    hostHandlerAdd(HostInterrupt::Gs, [](int) {
      GsTrace::now->events.push_back(hostGsCsrRead() << 32 ^ hostGsSiglblid() ^ hostFieldCount() << 48);
    });
    char a0[] = "fourfold";
    char* argv[] = {a0};
    run([&] { coreStartUp(1, argv); });
    EXPECT_STREQ(levelName.request, "varnholt") << pass;
    if (pass == 1) {
      EXPECT_NE(CAPTURE_FATAL(hostGsReadDisplay()).find("picture is off"), std::string::npos);
    }
    hostGsSetPicture(true);
    endBoot();
    hostDiscUnmount();
  }
  GsTrace::now = nullptr;
  EXPECT_GT(traces[0].fields.size(), 500u);
  EXPECT_GT(traces[0].events.size(), 400u);
  EXPECT_EQ(traces[1].fields, traces[0].fields);
  EXPECT_EQ(traces[1].events, traces[0].events);
}

// A level without a picture: its world, water and characters go through the
// vector unit's programs, XGKICK and PACKED vertices as they do while the GS
// draws, so the GS's registers and events, and the player the game moves,
// are the same field by field.
TEST_F(StartUp, APictureLessLevelKeepsTheGsAndGameStateOfADrawingRun) {
  TempFolder folder;
  toolwriters::buildDiscFolder(
      (std::filesystem::path(__FILE__).parent_path() / "../../../data/disc.manifest").string(), folder.sub("disc"));
  GsTrace traces[2];
  static std::vector<uint64_t> players[2];
  static int pass = 0;
  for (pass = 0; pass < 2; ++pass) {
    if (pass == 1) {
      TearDown();
      SetUp();
    }
    players[pass].clear();
    ASSERT_TRUE(hostDiscMount(folder.sub("disc")));
    hostGsReset();
    hostGsSetPicture(pass == 0);
    GsTrace::now = &traces[pass];
    static int fields = 0, settledAt = 0;
    fields = settledAt = 0;
    hostHandlerAdd(HostInterrupt::VBlankStart, [](int) {
      ++fields;
      const bool settled = std::strcmp(levelName.current, "racetrack") == 0 && playerGetObject(0) &&
                           coreLoading == 0 && !coreLoadingScreenRunning;
      // The player runs forward and turns now and then once the level is in.
      HostPadInput in{static_cast<uint16_t>(!settled && (fields / 4) % 2 ? kHostPadCross : 0)};
      if (settled) {
        in.ly = 0;
        in.lx = (fields / 50) % 2 ? 40 : 216;
      }
      hostPadSetInput(0, 0, in);
      if (settled && settledAt == 0) {
        settledAt = fields;
        hostSessionSetFrameLimit(hostSessionFrames() + 150);
      }
      GsTrace::now->fields.push_back(GsTrace::digest());
      if (const Player* p = settled ? playerGetObject(0) : nullptr) {
        uint64_t h = 0;
        std::memcpy(&h, &p->pos.x, 4);
        uint32_t y = 0, z = 0, health = 0;
        std::memcpy(&y, &p->pos.y, 4);
        std::memcpy(&z, &p->pos.z, 4);
        std::memcpy(&health, &player[0].health, 4);
        players[pass].push_back((h << 32 | y) ^ (static_cast<uint64_t>(z) << 16) ^ health);
      }
    });
    hostHandlerAdd(HostInterrupt::Gs, [](int) {
      GsTrace::now->events.push_back(hostGsCsrRead() << 32 ^ hostGsSiglblid() ^ hostFieldCount() << 48);
    });
    hostSessionSetFrameLimit(3000);
    char a0[] = "fourfold", a1[] = "--level", a2[] = "racetrack";
    char* argv[] = {a0, a1, a2, nullptr};
    run([&] {
      coreStartUp(3, argv);
      for (;;) coreOuterLoopPass(3, argv);
    });
    EXPECT_EQ(hostSessionEnd().kind, HostSessionEndKind::FrameLimit);
    EXPECT_GT(settledAt, 0) << "the racetrack was not reached in pass " << pass;
    hostGsSetPicture(true);
    endBoot();
    hostDiscUnmount();
  }
  GsTrace::now = nullptr;
  EXPECT_GE(players[0].size(), 150u);
  EXPECT_NE(players[0].front(), players[0].back()) << "the player moved";
  EXPECT_EQ(traces[1].fields, traces[0].fields);
  EXPECT_EQ(traces[1].events, traces[0].events);
  EXPECT_EQ(players[1], players[0]);
}

// "--net" enters the game in network mode without the menus; "--mainmenu"
// runs the menus in every pass, and they leave network mode.
TEST_F(StartUp, CommandLineChoosesNetworkModeAndTheMenus) {
  struct Case {
    std::vector<const char*> args;
    int menus;
    int network;
    const char* level;
  } cases[] = {
      {{}, 1, 0, "to level intro\n"},
      {{"--net"}, 0, 1, "to level varnholt\n"},
      {{"--net", "--mainmenu"}, 2, 0, "to level intro\n"},
      {{"--mainmenu"}, 2, 0, "to level intro\n"},
      {{"--level", "varnholt"}, 0, 0, "to level varnholt\n"},  // in place of the title
  };
  mount(bootDisc());
  for (const Case& c : cases) {
    std::vector<char*> argv = {const_cast<char*>("fourfold")};
    for (const char* a : c.args) argv.push_back(const_cast<char*>(a));
    const int argc = static_cast<int>(argv.size());
    resetCoreState();  // each case boots a fresh console
    hostSessionReset();
    LogCapture log;
    boot([&] {
      std::strcpy(levelName.request, "varnholt");
      levelName.entry = static_cast<int8_t>(255);
      coreReadCommandLine(argc, argv.data());
      // Enough fields for the new game's disc reads and the first level change to begin.
      hostSessionSetFrameLimit(hostSessionFrames() + 30);
      coreOuterLoopPass(argc, argv.data());
    });
    EXPECT_EQ(hostSessionEnd().kind, HostSessionEndKind::FrameLimit);
    EXPECT_EQ(netNetworkMode, c.network) << argc;
    EXPECT_TRUE(log.contains(c.level)) << argc;
    endBoot();
  }
}

}  // namespace
