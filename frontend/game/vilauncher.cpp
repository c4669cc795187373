/*
 * Brings up what the front end needs before its screens run, hands control to the set-up and lobby
 * programs, and takes the modules out again. Init seeds the random numbers, shows a picture, loads
 * modules and raises the thread's priority; Setup and Velmora then pass on the results of the
 * programs they call, and Free undoes the services. A separate power-off thread shares a semaphore
 * and an end flag with preparePowerOff and unpreparePowerOff. The picture and clearing functions
 * build GS packets in aligned memory, send them by DMA and wait for them to finish.
 */
#include "frontend/game/vilauncher.h"

#include <cstring>

#include "frontend/core/base/viimage.h"
#include "frontend/core/base/vilanguage.h"
#include "frontend/core/base/vimem.h"
#include "frontend/core/sound/visoundserver.h"
#include "frontend/core/base/vistring.h"
#include "frontend/ee_support_dll/viglobalee.h"
#include "frontend/ee_support_dll/vinetctl.h"
#include "frontend/game/vigameoptions.h"
#include "frontend/game/visetup.h"
#include "frontend/game/vivelmora.h"
#include "platform/crand.h"
#include "platform/storage/disc.h"
#include "platform/display.h"
#include "platform/dma.h"
#include "platform/gs.h"
#include "platform/gsregs.h"
#include "platform/iop/iop_modules.h"
#include "platform/kernel.h"
#include "platform/log.h"
#include "platform/storage/memcard.h"
#include "platform/input/pad.h"
#include "platform/power.h"

// Both ids are -1 while no power-off thread exists; they are set and cleared as a pair.
int gPowerOffTid = -1;
int gPowerOffSid = -1;
// Tells the woken thread why it was woken: 1 to end quietly, 0 to switch the machine off.
int gPowerOffTerminate = 0;
// Ids of the modules that Free stops and unloads; a negative id is an empty slot.
int gLauncherModules[kVILauncherModuleSlots] = {-1, -1, -1, -1, -1, -1, -1, -1,
                                                -1, -1, -1, -1, -1, -1, -1, -1};

namespace {

// The lower number is the more urgent, so the power-off thread runs ahead of the start-up thread
// as soon as it is signalled.
constexpr int kPowerOffPriority = 1;
constexpr int kStartUpPriority = 2;
constexpr size_t kPowerOffStackBytes = 8 * 1024;
constexpr int kDevicePowerDown = 0x4402;
constexpr int kHddStatus = 0x4807;
constexpr int kHddIdle = 0x4806;
constexpr int kHddNotThere = 3;
constexpr int kPfsCloseAll = 0x5003;
constexpr int kGifChannel = 2;
constexpr int kDmaAlign = 64;
// The most an IMAGE tag may carry (its loop count has 15 bits): the picture
// goes in two halves.
constexpr int kPictureHalfQwords = kVIScreenPictureBytes / 2 / 16;
constexpr int kBandQwords = kVIScreenBandBytes / 16;
// A 640 x 448 picture of 16-bit pixels is 35,840 quadwords, more than the 32,767 one tag can
// count; each half is 17,920.
static_assert(kPictureHalfQwords < 0x8000);
static_assert(gsFrame(0, 1024, GS_PSMCT32) == 0x100000, "the whole memory as one 1,024-wide frame");

int gLoadingIndex = 0;

// The image's start values, put back at every entry of the front end.
void resetLauncherStatics() {
  gPowerOffTid = -1;
  gPowerOffSid = -1;
  gPowerOffTerminate = 0;
  for (int& id : gLauncherModules) id = -1;
  gLoadingIndex = 0;
}
VIConstructorEntry launcherStatics(&resetLauncherStatics);

// A block aligned for the DMA, with the block VIMemAlloc gave kept in front.
struct AlignedBlock {
  void* raw = nullptr;
  uint8_t* data = nullptr;
  // Asks for 64 bytes more than needed so the size still fits after rounding up: a raw address of
  // 0x1010 gives data at 0x1040. On failure data stays null.
  bool take(size_t bytes) {
    raw = VIMemAlloc(bytes + kDmaAlign);
    if (!raw) return false;
    const uintptr_t p = reinterpret_cast<uintptr_t>(raw);
    data = reinterpret_cast<uint8_t*>((p + kDmaAlign - 1) & ~static_cast<uintptr_t>(kDmaAlign - 1));
    return true;
  }
  // Frees raw and not data, which may point past the block's start. The block goes at the end of
  // its scope, so a transfer reading from it must be over by then.
  ~AlignedBlock() { VIMemFree(raw); }
};

// Builds a DMA chain of quadwords: a count tag followed by its data, or a
// reference to data elsewhere.
struct ChainWriter {
  // Quadword i lies in q[2 * i] and q[2 * i + 1], and n is the next free one. No size is checked,
  // so the block passed in must hold the whole chain.
  uint64_t* q;
  int n = 0;
  int openTag = -1;
  explicit ChainWriter(uint8_t* at) : q(reinterpret_cast<uint64_t*>(at)) {}
  // Reserves the tag's quadword, because its length is not known until close.
  void open() {
    openTag = n++;
    q[2 * openTag + 1] = 0;
  }
  void put(uint64_t lo, uint64_t hi) {
    q[2 * n] = lo;
    q[2 * n + 1] = hi;
    ++n;
  }
  // The count leaves out the tag itself. In uploadHeader a tag at 0 is followed by six puts, so n
  // is 7 and the count 7 - 0 - 1 = 6.
  void close() {
    q[2 * openTag] = hostDmaTag(DMA_TAG_CNT, static_cast<uint32_t>(n - openTag - 1), 0);
    openTag = -1;
  }
  // The data stays where it is and is fetched by address, so it must remain unchanged until the
  // DMA has finished. REFE ends the chain after its data; REF goes on to the next tag.
  void ref(const void* data, int qwords, bool last) {
    put(hostDmaTag(last ? DMA_TAG_REFE : DMA_TAG_REF, static_cast<uint32_t>(qwords), hostDmaAddress(data)), 0);
  }
};

// The register writes of one upload of PSMCT16S pixels into lines y..y+h-1
// of the 640-wide frame at base 0, and the first IMAGE tag.
void uploadHeader(ChainWriter& w, int y, int h, int imageQwords) {
  w.open();
  // Announces the four register writes that follow; the count must change with them.
  w.put(gsGifTagLow(4, false, 1), kGsGifRegsAD);
  w.put(gsBitbltbuf(0, 0, GS_PSMCT16S, 0, kVIScreenWidth / 64, GS_PSMCT16S), GS_BITBLTBUF);
  w.put(gsTrxpos(0, 0, 0, static_cast<uint32_t>(y)), GS_TRXPOS);
  w.put(gsTrxreg(kVIScreenWidth, static_cast<uint32_t>(h)), GS_TRXREG);
  // Writing this register starts the transfer, so it comes after the three that describe it.
  w.put(0, GS_TRXDIR);
  // Counts pixels that are not in this tag's own data: the caller must follow with a ref of the
  // same number of quadwords.
  w.put(gsGifTag(static_cast<uint32_t>(imageQwords), false, false, 0, GS_GIF_IMAGE, 0), 0);
  w.close();
}

// Continues an upload already under way. No register is set again, so the GS goes on at the pixel
// where the last part stopped.
void imageTag(ChainWriter& w, int imageQwords, bool eop) {
  w.open();
  w.put(gsGifTag(static_cast<uint32_t>(imageQwords), eop, false, 0, GS_GIF_IMAGE, 0), 0);
  w.close();
}

void waitBlank() { VIEEWaitVBlanks(1); }

}  // namespace

// ---- the launcher ------------------------------------------------------------------------

int VILauncher::Init(bool) {
  words[0] = words[1] = 0;
  // The console's clock keeps its seconds in binary-coded decimal.
  const HostMcTime now = hostMcClock();
  // Second 37 gives the seed 0x37. Seeding must come before the first loading screen, which picks
  // its picture at random.
  hostSrand(static_cast<unsigned>((now.second / 10) << 4 | (now.second % 10)));
  for (int& id : gLauncherModules) id = -1;
  gPowerOffTid = gPowerOffSid = -1;
  hostPrintf("load screen?\n");
  VIDisplayLoadingScreen(false);
  hostPrintf("load screen!\n");
  LoadIrx("EZNETCTL.IRX", 0, nullptr);
  initEzNetCtl();
  // The front end's sound server; the game takes it out again when the
  // front end returns.
  if (hostIopFindModule("visounddriver") < 0) LoadIrx(kVISoundServerModule, 0, nullptr);
  // klv_main's PriorityKeeper puts the caller's own priority back when the front end returns.
  hostThreadSetPriority(hostThreadSelf(), kStartUpPriority);
  int type = 0, freeKB = 0, formatted = 0, result = 0;
  hostMcGetInfo(0, 0, &type, &freeKB, &formatted);
  hostMcSync(0, &result);
  hostPadLibInit();
  user[0] = password[0] = 0;
  VIDisplayLoadingScreen(true);
  return 0;
}

// Can be called again without harm: with no thread, no running services and only empty slots, each
// step does nothing.
void VILauncher::Free() {
  unpreparePowerOff();
  hostPrintf("UNLOADING MODULES\n");
  exitEzNetCnf();
  exitEzNetCtl();
  for (int& id : gLauncherModules) {
    if (id < 0) continue;
    hostPrintf("unload %x\n", id);
    const int stopped = hostIopStopModule(id);
    if (stopped < 0) hostPrintf("stop failed %d\n", stopped);
    const int unloaded = hostIopUnloadModule(id);
    if (unloaded < 0) hostPrintf("unload failed %d\n", unloaded);
    // Cleared even when stopping or unloading failed, so a failure is printed once and not tried
    // again.
    id = -1;
  }
}

// The result goes to klv_main unchanged, where 0 leads to the lobby, 2 to the network
// configuration program and 4 back to the game.
int VILauncher::Setup() { return setup_main(); }

int VILauncher::Velmora(int mode, const char* description, const char* playerName, const char* className,
                        int level) {
  // The account is read at this moment, so a change made to the options after this call does not
  // reach the launcher's copies.
  VIString::strcpy8(user, sizeof user, VIGetGameOptions()->Username());
  VIString::strcpy8(password, sizeof password, VIGetGameOptions()->Password());
  return velmora_main(mode, description, user, password, playerName, className, level);
}

namespace {

int loadFrom(const char* folder, const char* name, int argLength, const char* args) {
  char path[256];
  // The folder is a format holding %s, so this sum overstates the path a little. For EZNETCTL.IRX
  // it is 20 + 12 + 2 = 34, while the path itself has 30 characters.
  if (!name || std::strlen(folder) + std::strlen(name) + 2 >= sizeof path) return -1;
  VIString::snprintf(path, sizeof path, folder, name);
  const int id = hostIopLoadModule(path, argLength, args);
  if (id >= 0) return id;
  hostPrintf("Can't load module \"%s\"\n", path);
  // Load errors are negative, so the sign is turned to match the codes. The kind is only printed;
  // callers get -1 for each.
  switch (-id) {
    case 0x10000:
      hostPrintf("SCE_EBINDMISS\n");
      break;
    case 0x10001:
      hostPrintf("SCE_ECALLMISS\n");
      break;
    case 0x10004:
      hostPrintf("SCE_EVERSIONMISS\n");
      break;
    default:
      hostPrintf("ERR CODE : %d\n", id);
      break;
  }
  return -1;
}

}  // namespace

int VILauncher::LoadIrx(const char* name, int argLength, const char* args) {
  return loadFrom("cdrom0:\\MODULES\\%s;1", name, argLength, args);
}

int VILauncher::LoadIrx2(const char* name, int argLength, const char* args) {
  return loadFrom("cdrom0:\\MODULES2\\%s;1", name, argLength, args);
}

void VILauncher::PreparePowerOff() { preparePowerOff(); }

void VILauncher::UnpreparePowerOff() { unpreparePowerOff(); }

void client_main(char*, char*) {}

// ---- the power-off thread --------------------------------------------------------------------

void preparePowerOff() {
  // A second call while the thread exists changes nothing.
  if (gPowerOffTid != -1 || gPowerOffSid != -1) return;
  gPowerOffSid = hostSemaCreate(0, 1);
  hostThreadSetPriority(hostThreadSelf(), kStartUpPriority);
  gPowerOffTid = hostThreadCreate(VIFrontEnd::PowerOffThread, kPowerOffPriority, kPowerOffStackBytes, "front-end power off");
  // Cleared between creating and starting the thread, so it cannot see a 1 left from an earlier
  // end.
  gPowerOffTerminate = 0;
  // The semaphore's id travels inside the pointer value itself, so no memory has to stay alive for
  // the thread.
  hostThreadStart(gPowerOffTid, reinterpret_cast<void*>(static_cast<intptr_t>(gPowerOffSid)));
}

void unpreparePowerOff() {
  if (gPowerOffTid < 0 || gPowerOffSid < 0) return;
  // Must be set before the signal: the thread reads it as soon as it wakes, and a 0 would send it
  // on to switch the machine off.
  gPowerOffTerminate = 1;
  hostSemaSignal(gPowerOffSid);
  // The thread is the more urgent one and normally ends inside the signal;
  // otherwise its level turns and the caller waits for it without spinning.
  while (hostThreadStatus(gPowerOffTid) != HostThreadStatus::Dormant) {
    hostThreadRotateReadyQueue(kPowerOffPriority);
    hostThreadWaitDormant(gPowerOffTid);
  }
  hostThreadDelete(gPowerOffTid);
  hostSemaDelete(gPowerOffSid);
  // Back to -1 so that preparePowerOff can start a new thread.
  gPowerOffTid = gPowerOffSid = -1;
}

void VIFrontEnd::PowerOffThread(void* semaphore) {
  hostSemaWait(static_cast<int>(reinterpret_cast<intptr_t>(semaphore)));
  // Asked to end: the adapter stays powered for the game that follows.
  if (gPowerOffTerminate) {
    gPowerOffTerminate = 0;
    return;
  }
  // Without a usable hard disk only the adapter is powered down. With one, the file system is
  // closed before the disk is idled. Each of the loops repeats until the device answers 0.
  if (hostIopFindModule("hdd") < 0 || hostDevControl("hdd:", kHddStatus) == kHddNotThere) {
    while (hostDevControl("dev9x:", kDevicePowerDown) != 0) {
    }
  } else {
    hostDevControl("pfs:", kPfsCloseAll);
    while (hostDevControl("hdd:", kHddIdle) != 0) {
    }
  }
  int status = -1;
  // Repeats until the request is accepted and also reports status 0.
  while (!hostPowerOffRequest(&status) || status != 0) {
  }
  // Returning would make the thread dormant and let a waiting unpreparePowerOff carry on while the
  // machine switches off.
  for (;;) hostThreadSleep();
}

// ---- the loading pictures ---------------------------------------------------------------------

int VILoadingPictureIndex() { return gLoadingIndex; }

void VIDisplayLoadingScreen(bool advance) {
  // Advancing wraps round after the last picture; otherwise the low two bits of a random number
  // choose 0 to 3.
  gLoadingIndex = advance ? (gLoadingIndex + 1) % kVILoadingPictures : (hostRand() & 3);
  // The random first picture also resets the graphics; the ones that follow keep the display
  // running.
  VIDisplayScreen16("LOADING", gLoadingIndex, !advance);
}

void VIDisplayScreen16(const char* name, int index, bool resetGraphics) {
  AlignedBlock picture, packet, band;
  if (!picture.take(kVIScreenPictureBytes) || !packet.take(1024) || !band.take(kVIScreenBandBytes)) {
    hostPrintf("VIDisplayScreen16: not enough memory for '%s%d'\n", name ? name : "", index);
    return;
  }
  // Stays as it is when the file has the wrong size, which is what makes the screen black.
  std::memset(picture.data, 0, kVIScreenPictureBytes);
  std::memset(band.data, 0, kVIScreenBandBytes);
  if (!hostDiscReady()) hostFatal("VIDisplayScreen16: no disc in the drive\n");
  char path[128];
  VIString::snprintf(path, sizeof path, "\\DATA2\\%s\\%s%d.16;1", VILanguage::GetName(VILanguage::GetDefault()),
                     name ? name : "", index);
  for (char* c = path; *c; ++c)
    if (*c >= 'a' && *c <= 'z') *c = static_cast<char>(*c - 'a' + 'A');
  HostDiscFile file;
  if (!hostDiscSearch(path, 0, &file)) {
    hostPrintf("sceCdSearchFile FAIL '%s'\n", path);
    hostFatal("VIDisplayScreen16: the disc has no picture '%s'\n", path);
  }
  // The read below has a fixed length, so a file of another size must not reach it.
  if (file.size != static_cast<uint32_t>(kVIScreenPictureBytes)) {
    hostPrintf("VIDisplayScreen16: '%s' holds %u bytes, not a 640 x 448 picture; showing black\n", path, file.size);
  } else {
    const HostDiscReadMode mode{0, 1, 0};
    // Two kinds of failure are retried, without limit: a request the drive refuses, and an
    // accepted read that ends in an error.
    for (;;) {
      while (!hostDiscRead(file.sector, kVIScreenPictureBytes / kHostDiscSectorBytes, picture.data, mode))
        hostPrintf("CD Retry!\n");
      hostDiscSync(0);
      if (hostDiscError() == 0) break;
      hostPrintf("CD Retry!\n");
    }
  }
  waitBlank();
  if (resetGraphics) {
    hostGsResetGraph(true, true);
    hostDisplayWrite(HostDisplayReg::Pmode, 0x7F20);
  }
  // The chain fills the frame from the top: a black band, the picture in two halves, and the same
  // black band again below it.
  ChainWriter w(packet.data);
  uploadHeader(w, 0, kVIScreenBandLines, kBandQwords);
  w.ref(band.data, kBandQwords, false);
  uploadHeader(w, kVIScreenBandLines, kVIScreenPictureLines, kPictureHalfQwords);
  w.ref(picture.data, kPictureHalfQwords, false);
  imageTag(w, kPictureHalfQwords, false);
  w.ref(picture.data + kVIScreenPictureBytes / 2, kPictureHalfQwords, false);
  uploadHeader(w, kVIScreenBandLines + kVIScreenPictureLines, kVIScreenBandLines, kBandQwords);
  w.ref(band.data, kBandQwords, true);
  VIEEDMASend(kGifChannel, packet.data);
  // The end of the DMA does not mean the GS has finished with the data, hence the second wait.
  // Only then is the new frame shown.
  VIEEDMASync(kGifChannel);
  hostGsWaitIdle();

  waitBlank();
  hostDisplayWrite(HostDisplayReg::Pmode, kVIScreenPmode);
  hostDisplayWrite(HostDisplayReg::Dispfb1, kVIScreenDispfb);
  hostDisplayWrite(HostDisplayReg::Dispfb2, kVIScreenDispfb);
  hostDisplayWrite(HostDisplayReg::Display1, kVIScreenDisplay1);
  hostDisplayWrite(HostDisplayReg::Display2, kVIScreenDisplay2);
  hostDisplayWrite(HostDisplayReg::Bgcolor, 0);
  waitBlank();
}

void ClearVRAM(unsigned char r, unsigned char g, unsigned char b, unsigned char a) {
  hostDisplayWrite(HostDisplayReg::Pmode, 0xA0);
  VIEEWaitVBlanks(5);
  AlignedBlock packet;
  // Eleven quadwords are written below, 176 bytes, so 240 are enough; there is room for 15.
  if (!packet.take(240))
    hostFatal("ERROR: Not enough memory! line:(%d), file:(%s)\n", 50, "../ee_support_dll/viglobalee");
  auto* q = reinterpret_cast<uint64_t*>(packet.data);
  int n = 0;
  auto put = [&](uint64_t lo, uint64_t hi) {
    q[2 * n] = lo;
    q[2 * n + 1] = hi;
    ++n;
  };
  // Ten register writes follow this tag; adding or removing one means changing the count.
  put(gsGifTagLow(10, true, 1), kGsGifRegsAD);
  put(1, GS_PRMODECONT);
  put(gsFrame(0, 1024, GS_PSMCT32), GS_FRAME_1);
  // The depth buffer after a 640 x 224 frame of 32-bit pixels, never written.
  put(gsZbuf(640 * 224 * 4, GS_PSMZ24, true), GS_ZBUF_1);
  put(gsXyoffset(0, 0), GS_XYOFFSET_1);
  put(gsScissor(0, 1024, 0, 1024), GS_SCISSOR_1);
  put(0x30000, GS_TEST_1);
  put(6, GS_PRIM);
  // Red goes in the lowest byte: 0x10, 0x20, 0x30 and 0x80 pack to 0x80302010.
  put(gsRgbaq(static_cast<uint32_t>(r) | static_cast<uint32_t>(g) << 8 | static_cast<uint32_t>(b) << 16 |
                  static_cast<uint32_t>(a) << 24,
              1.0f),
      GS_RGBAQ);
  // Two opposite corners, in sixteenths of a pixel, so 1024 * 16 is pixel 1024. The second write
  // sets off the drawing, so colour, frame and scissor must already be set.
  put(gsXyz2(0, 0, 0), GS_XYZ2);
  put(gsXyz2(1024 * 16, 1024 * 16, 0), GS_XYZ2);
  VIEEDMASendN(kGifChannel, packet.data, n);
  // Waits here because the packet is freed when the function returns.
  VIEEDMASync(kGifChannel);
  hostGsWaitIdle();
  hostDisplayWrite(HostDisplayReg::Pmode, 0xA1);
  VIEEWaitVBlanks(5);
}
