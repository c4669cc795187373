// The launcher's free services on the sample disc: the loading pictures put
// straight into graphics memory between black bands, the whole-memory
// clear, the power-off thread's handshake, and the module loads.
#include "frontend/game/vilauncher.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "frontend/core/base/vilanguage.h"
#include "platform/crand.h"
#include "platform/display.h"
#include "platform/gs.h"
#include "platform/gsregs.h"
#include "platform/iop/iop_modules.h"
#include "platform/kernel.h"
#include "platform/power.h"
#include "platform/storage/disc.h"
#include "platform/storage/memcard.h"
#include "tests/frontend/game/lobby_disc.h"
#include "tests/frontend/gui_harness.h"
#include "tests/support/host_capture.h"

namespace {

// This is 4,194,304 bytes, the whole of graphics memory, which is also 1024 x 1024 pixels of 32
// bits.
constexpr uint32_t kGsBytes = 4u << 20;

// Each test calls start itself because the discs differ. TearDown puts back what outlives the
// stage: the power-off thread, the language and the clock.
class LauncherTest : public ::testing::Test {
 protected:
  void start(const std::string& disc) {
    lobbydisc::startHostOnly(stage, disc);
    hostGsSetPicture(true);
    hostPowerReset();
  }
  void TearDown() override {
    // This has to run on the stage, so it comes before the stop. It does no harm in tests that
    // never prepared the thread.
    stage.run([] { unpreparePowerOff(); });
    stage.stop();
    VILanguage::SetDefault(0);
    hostMcSetClock(HostMcTime());
  }
  // The 16-bit pixel of the frame at base 0, 640 wide.
  static uint32_t pixel(int x, int y) { return hostGsReadPixel(GS_PSMCT16S, 0, 10, x, y); }
  // For "FR" and 2 the path is \DATA2\FR\LOADING2.16;1. A failed read is only noted here, so a
  // caller checks the size before it indexes the bytes.
  static std::vector<uint8_t> pictureFile(const char* language, int index) {
    std::vector<uint8_t> bytes;
    const std::string path = std::string("\\DATA2\\") + language + "\\LOADING" + std::to_string(index) + ".16;1";
    EXPECT_TRUE(hostDiscReadFile(path.c_str(), &bytes, 1u << 20)) << path;
    return bytes;
  }
  // The file holds rows of 640 pixels, two bytes each, low byte first: pixel (1, 1) starts at byte
  // (640 + 1) * 2 = 1282. Nothing here checks the range.
  static uint32_t filePixel(const std::vector<uint8_t>& f, int x, int y) {
    const size_t at = (static_cast<size_t>(y) * kVIScreenWidth + x) * 2;
    return static_cast<uint32_t>(f[at] | f[at + 1] << 8);
  }
  // Fills the memory with a value that is neither black nor a cleared byte, so a later check for
  // zero can't pass on memory that nobody wrote.
  static void scribble() {
    std::vector<uint8_t> ones(kGsBytes, 0x5A);
    hostGsWriteMemory(0, ones.data(), ones.size());
  }

  toolwriters::FrontEndStage stage;
};

TEST_F(LauncherTest, LoadingPicturesStartAtRandomUnderAFixedClockAndGoRoundInTurn) {
  start(gui::sampleDiscFolder());
  HostMcTime clock;
  clock.second = 37;
  hostMcSetClock(clock);
  // The launcher seeds the generator with the clock's seconds in BCD.
  hostSrand(0x37);
  // Predicts the launcher's first pick: the low two bits of the first draw choose one of the four
  // pictures, 0 to 3.
  const int first = hostRand() & 3;
  std::vector<int> shown;
  stage.run([&] {
    // The prediction above used up a draw, so the generator must be seeded again for the launcher
    // to get the same number.
    hostSrand(0x37);
    VIDisplayLoadingScreen(false);
    shown.push_back(VILoadingPictureIndex());
    for (int i = 0; i < 4; ++i) {
      VIDisplayLoadingScreen(true);
      shown.push_back(VILoadingPictureIndex());
    }
  });
  ASSERT_EQ(shown.size(), 5u);
  // With first = 3 the expected order is 3, 0, 1, 2, 3: four steps lead back to the starting
  // picture.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(shown[i], (first + i) % 4) << i;
}

TEST_F(LauncherTest, APictureLiesBetweenBlackBandsAndTheDisplayShowsIt) {
  start(gui::sampleDiscFolder());
  VILanguage::SetDefault(2);
  scribble();
  // The name is given in lower case while the file is read back below as LOADING2.16, so the
  // launcher has to find it in either case. Language 2 leads to the FR folder.
  stage.run([] { VIDisplayScreen16("loading", 2, true); });
  const std::vector<uint8_t> file = pictureFile("FR", 2);
  ASSERT_EQ(file.size(), static_cast<size_t>(kVIScreenPictureBytes));
  for (int y : {0, 17, 31, 480, 500, 511})
    for (int x : {0, 320, 639}) EXPECT_EQ(pixel(x, y), 0u) << x << "," << y;
  for (int y : {0, 16, 200, 380, 447})
    for (int x : {0, 16, 333, 639}) EXPECT_EQ(pixel(x, 32 + y), filePixel(file, x, y)) << x << "," << y;
  // The pictures are drawn: the field's colour differs from the band's.
  EXPECT_NE(filePixel(file, 100, 100), filePixel(file, 100, 380));
  EXPECT_EQ(hostDisplayRead(HostDisplayReg::Pmode), kVIScreenPmode);
  EXPECT_EQ(hostDisplayRead(HostDisplayReg::Dispfb1), kVIScreenDispfb);
  EXPECT_EQ(hostDisplayRead(HostDisplayReg::Dispfb2), kVIScreenDispfb);
  EXPECT_EQ(hostDisplayRead(HostDisplayReg::Display1), kVIScreenDisplay1);
  EXPECT_EQ(hostDisplayRead(HostDisplayReg::Display2), kVIScreenDisplay2);
  EXPECT_EQ(hostDisplayRead(HostDisplayReg::Bgcolor), 0u);
  // The graphics were reset with both circuits off before the upload.
  bool offFirst = false;
  // The register itself already holds its final value, so the earlier write can only be found in
  // the record of writes.
  for (const HostDisplayWriteRecord& r : hostDisplayRecord())
    if (r.reg == HostDisplayReg::Pmode && r.value == 0x7F20) offFirst = true;
  EXPECT_TRUE(offFirst);
}

TEST_F(LauncherTest, ClearingGraphicsMemoryLeavesFourMegabytesOfZeros) {
  start(gui::sampleDiscFolder());
  scribble();
  stage.run([] { ClearVRAM(0, 0, 0, 0); });
  const uint8_t* gs = hostGsMemory();
  size_t nonZero = 0;
  for (uint32_t i = 0; i < kGsBytes; ++i) nonZero += gs[i] != 0;
  EXPECT_EQ(nonZero, 0u);
  EXPECT_EQ(hostDisplayRead(HostDisplayReg::Pmode), 0xA1u);
  // Another colour fills every pixel with it.
  stage.run([] { ClearVRAM(0x10, 0x20, 0x30, 0x40); });
  // The four arguments are red, green, blue and alpha, with red in the lowest byte of the pixel. A
  // width of 16 units of 64 makes 1024 pixels, so (1023, 1023) is the last pixel of the 4 MB.
  EXPECT_EQ(hostGsReadPixel(GS_PSMCT32, 0, 16, 1023, 1023), 0x40302010u);
  EXPECT_EQ(hostGsReadPixel(GS_PSMCT32, 0, 16, 0, 0), 0x40302010u);
}

// A disc of the toolkit's fixture with pictures of its own making.
const std::string& oddPicturesDisc() {
  // Static, so that the folder stays on the host for each test that mounts this disc.
  static std::unique_ptr<TempFolder> folder;
  return gui::writtenOnce(
      [] {
        toolwriters::DiscFolderWriter disc = gui::fixtureDisc();
        toolwriters::Bytes whole(kVIScreenPictureBytes, 0);
        // The low byte comes first, so each pixel reads back as 0x801F.
        for (size_t i = 0; i < whole.size(); i += 2) whole[i] = 0x1F, whole[i + 1] = 0x80;  // opaque red
        disc.addFile("DATA2/US/LOADING0.16", whole);
        // A picture cut short, and one too long: neither is a picture.
        disc.addFile("DATA2/US/LOADING1.16", toolwriters::Bytes(4096, 0xFF));
        // No LOADING3.16 is added: the test of a missing picture relies on its absence.
        disc.addFile("DATA2/US/LOADING2.16", toolwriters::Bytes(kVIScreenPictureBytes + 2048, 0xFF));
        return disc;
      },
      folder);
}

TEST_F(LauncherTest, AWrongSizeShowsBlackAndAMissingPictureIsAClearStop) {
  start(oddPicturesDisc());
  for (int index : {1, 2}) {
    // Scribbled anew for both pictures, so that the black found below comes from this call and not
    // from the one before.
    scribble();
    LogCapture log;
    stage.run([&] { VIDisplayScreen16("LOADING", index, false); });
    EXPECT_TRUE(log.contains("not a 640 x 448 picture")) << index;
    for (int y : {0, 40, 300, 479, 511}) EXPECT_EQ(pixel(100, y), 0u) << index << " line " << y;
  }
  // The memory past the frame is left alone.
  EXPECT_EQ(hostGsMemory()[kGsBytes - 1], 0x5A);
  // A picture of the wrong size is survived, but one that is absent ends in a fatal message. Its
  // path shows the US folder, which belongs to the default language.
  const std::string line = CAPTURE_FATAL(stage.run([] { VIDisplayScreen16("LOADING", 3, false); }));
  EXPECT_EQ(line, "VIDisplayScreen16: the disc has no picture '\\DATA2\\US\\LOADING3.16;1'\n");
}

TEST_F(LauncherTest, TransientReadFailuresAreTriedAgain) {
  start(oddPicturesDisc());
  // Two reads fail and one command is refused before the disc answers normally, so the picture can
  // only arrive through repeated tries.
  hostDiscFailReads(2);
  hostDiscRefuseCommands(1);
  LogCapture log;
  stage.run([] { VIDisplayScreen16("LOADING", 0, false); });
  EXPECT_TRUE(log.contains("CD Retry!\n"));
  EXPECT_EQ(pixel(5, 32), 0x801Fu);
  EXPECT_EQ(pixel(639, 479), 0x801Fu);
  EXPECT_EQ(pixel(639, 480), 0u);
  hostDiscClearFaults();
}

TEST_F(LauncherTest, ThePowerOffThreadEndsWithoutSwitchingTheBayOff) {
  start(gui::sampleDiscFolder());
  stage.run([] {
    // Makes sure that the priority of 2 seen further down is the work of preparePowerOff.
    EXPECT_NE(hostThreadPriority(hostThreadSelf()), 2);
    unpreparePowerOff();  // nothing to end
    preparePowerOff();
    // Copied because both globals go back to -1 when the thread is ended, and the old thread's
    // status is still wanted then.
    const int tid = gPowerOffTid, sid = gPowerOffSid;
    EXPECT_GE(tid, 0);
    EXPECT_GE(sid, 0);
    EXPECT_EQ(hostThreadPriority(hostThreadSelf()), 2);
    // A lower number is the more urgent one, so the power-off thread runs ahead of its maker as
    // soon as it is woken.
    EXPECT_EQ(hostThreadPriority(tid), 1);
    EXPECT_EQ(hostThreadStatus(tid), HostThreadStatus::Waiting);
    preparePowerOff();  // a second one changes nothing
    EXPECT_EQ(gPowerOffTid, tid);
    EXPECT_EQ(gPowerOffSid, sid);
    unpreparePowerOff();
    EXPECT_EQ(gPowerOffTid, -1);
    EXPECT_EQ(gPowerOffSid, -1);
    // The request to end is withdrawn once it has been served; the second round below needs a
    // thread that stays waiting.
    EXPECT_EQ(gPowerOffTerminate, 0);
    // The thread is gone altogether, not merely ended, by the time unpreparePowerOff returns.
    EXPECT_EQ(hostThreadStatus(tid), HostThreadStatus::None);
    EXPECT_TRUE(hostNetworkAdapterPowered());
    // And again within the same visit.
    preparePowerOff();
    EXPECT_GE(gPowerOffTid, 0);
    unpreparePowerOff();
    EXPECT_EQ(gPowerOffTid, -1);
  });
  EXPECT_TRUE(hostNetworkAdapterPowered());
}

TEST_F(LauncherTest, ModulesLoadFromTheirFoldersAndFreeUnloadsOnlyTheTable) {
  start(gui::sampleDiscFolder());
  LogCapture log;
  stage.run([] {
    VILauncher launcher;
    EXPECT_GE(launcher.LoadIrx("EZNETCTL.IRX", 0, nullptr), 0);
    const int second = launcher.LoadIrx2("EZNETCTL.IRX", 0, nullptr);
    EXPECT_GE(second, 0);
    EXPECT_EQ(launcher.LoadIrx("NOSUCH.IRX", 0, nullptr), -1);
    // Empties the table of whatever the loads above or earlier tests left, so that the next Free
    // has nothing to unload.
    for (int& id : gLauncherModules) id = -1;
    launcher.Free();  // an empty table unloads nothing
    EXPECT_GE(hostIopFindModule("eznetctl"), 0);
    // Only the second module is entered, in a slot in the middle, to show that Free passes over
    // the empty slots before it.
    gLauncherModules[3] = second;
    launcher.Free();
    EXPECT_EQ(gLauncherModules[3], -1);
  });
  EXPECT_TRUE(log.contains("Can't load module \"cdrom0:\\MODULES\\NOSUCH.IRX;1\"\n"));
  // Equal first and last positions mean the text isn't logged twice. The heading "UNLOADING
  // MODULES" is in capitals and doesn't match.
  EXPECT_EQ(log.text().find("unload "), log.text().rfind("unload "));
  EXPECT_TRUE(log.contains("UNLOADING MODULES\n"));
}

}  // namespace
