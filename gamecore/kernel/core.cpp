#include "gamecore/kernel/core.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gamecore/creatures1/creature.h"
#include "gamecore/creatures1/underworld/wraith.h"
#include "gamecore/creatures2/orc.h"
#include "gamecore/creatures2/woodelf.h"
#include "gamecore/graphics/anim.h"
#include "gamecore/graphics/draw.h"
#include "gamecore/graphics/draw2d.h"
#include "gamecore/graphics/floor.h"
#include "gamecore/graphics/light.h"
#include "gamecore/graphics/particle.h"
#include "gamecore/graphics/texture.h"
#include "gamecore/kernel/cd.h"
#include "gamecore/kernel/corethreads.h"
#include "gamecore/kernel/emath.h"
#include "gamecore/kernel/engine.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/kernel/klv.h"
#include "gamecore/kernel/list.h"
#include "gamecore/kernel/lump.h"
#include "gamecore/kernel/mem.h"
#include "gamecore/kernel/pad.h"
#include "gamecore/kernel/task.h"
#include "gamecore/objects/objfind.h"
#include "gamecore/objects/object.h"
#include "gamecore/objects/objrecord.h"
#include "gamecore/objects/script.h"
#include "gamecore/save/acts.h"
#include "gamecore/sound/sound.h"
#include "platform/display.h"
#include "platform/dma.h"
#include "platform/gs.h"
#include "platform/iop/iop_memory.h"
#include "platform/iop/iop_modules.h"
#include "platform/kernel.h"
#include "platform/log.h"
#include "platform/mainmem.h"
#include "platform/input/pad.h"
#include "platform/session.h"
#include "platform/vif.h"
#include "gamecore/net/comm.h"
#include "gamecore/net/net.h"
#include "gamecore/net/vikeyboard.h"
#include "gamecore/net/textchat.h"
#include "gamecore/ui/frontend.h"
#include "gamecore/ui/hudmsg.h"
#include "gamecore/ui/menu.h"
#include "gamecore/ui/pausemenu.h"
#include "gamecore/ui/hud.h"
#include "gamecore/ui/dialog.h"
#include "gamecore/ui/cutscene.h"
#include "gamecore/ui/netpages.h"
#include "gamecore/player/player.h"
#include "gamecore/props/vehicle.h"
#include "gamecore/world/line.h"
#include "gamecore/world/world.h"
#include "gamecore/objects/factory.h"
#include "gamecore/objects/game.h"
#include "gamecore/objects/gameobj.h"
#include "gamecore/objects/gametasks.h"
#include "gamecore/objects/prop.h"
#include "gamecore/player/shop.h"
#include "gamecore/player/invmsg.h"
#include "gamecore/player/itempic.h"
#include "gamecore/player/invscreen.h"
#include "gamecore/player/armorcache.h"
#include "gamecore/world/camera.h"
#include "gamecore/save/save.h"

int8_t language = 0;
int32_t skipIntro = 0;
uint8_t coreLaunchKLV = 0;
uint8_t fromKLV = 0;
uint8_t fromKLVButEnteringGame = 0;
Font* defaultFont = nullptr;
Font* mediumFont = nullptr;
Font* smallFont = nullptr;
_texture* haloTexture1 = nullptr;
_texture* haloTexture2 = nullptr;
_texture* haloTexture3 = nullptr;
_texture* haloTexture4 = nullptr;
_texture* haloTexture5 = nullptr;
_texture* haloTexture6 = nullptr;
_texture* haloTexture7 = nullptr;
_texture* haloTexture8 = nullptr;
void* memAllocPtr = nullptr;
int32_t memAllocSize = 0;
char engineCurrentLevelName[80] = {};
uint8_t coreForceSmallCharacters = 0;
char coreFirstLevel[80] = {};
int32_t coreFirstLevelPlayers = 1;
int32_t coreFirstLevelCharacter = -1;
char coreFirstEntrance[32] = {};

// The start-up language choice: each language's own name, shown as it is.
Menu languageMenu[] = {menuAction("English"), menuAction("Fran\xE7" "ais"), menuAction("Deutsch"), menuEnd()};

// ---- the I/O processor ----------------------------------------------------------------

namespace {

constexpr char kUsbdArgs[] = "hub=1\0dev=11\0ed=32\0gtd=64\0itd=64\0ioreq=128";
constexpr char kNetcnfArgs[] =
    "icon=cdrom0:\\CONF\\NETICON\\JAPANESE\\SYS_NET.ICO\0iconsys=cdrom0:\\CONF\\NETICON\\JAPANESE\\ICON.SYS";
constexpr char kInetctlArgs[] = "-no_auto\0-no_decode";
// The headset driver's block: "maxstream=%d" for 1280 streams.
constexpr char kLgaudArgs[] = "maxstream=1280";
static_assert(sizeof kUsbdArgs == 43 && sizeof kNetcnfArgs == 94 && sizeof kInetctlArgs == 20 &&
                  sizeof kLgaudArgs == 15,
              "argument blocks count every text's NUL");

}  // namespace

const IopModuleLoad iopModules[kIopModuleCount] = {
    {"sio2man.irx", nullptr, 0},
    {"mtapman.irx", nullptr, 0},
    {"mcman.irx", nullptr, 0},
    {"mcserv.irx", nullptr, 0},
    {"padman.irx", nullptr, 0},
    {"cdvdstm.irx", nullptr, 0},
    {"libsd.irx", nullptr, 0},
    {"sdrdrv.irx", nullptr, 0},
    {"hello.irx", nullptr, 0},
    {"usbd.irx", kUsbdArgs, sizeof kUsbdArgs},
    {"lgkbm.irx", nullptr, 0},
    {"lgaud.irx", kLgaudArgs, sizeof kLgaudArgs},
    {"dev9.irx", nullptr, 0},
    {"netcnf.irx", kNetcnfArgs, sizeof kNetcnfArgs},
    {"inet.irx", nullptr, 0},
    {"inetctl.irx", kInetctlArgs, sizeof kInetctlArgs},
    {"msifrpc.irx", nullptr, 0},
    {"libnet.irx", nullptr, 0},
    {"eznetctl.irx", nullptr, 0},
    {"eznetcnf.irx", nullptr, 0},
};

const char* const iopRebootImage = "cdrom0:\\QV\\0MOD\\IOPIMAGE.IMG;1";

char* engineGetIOPModuleName(const char* name) {
  static char path[256];
  std::snprintf(path, sizeof path, "cdrom0:\\qv\\0mod\\%s;1", name);
  for (char* p = path + 7; *p; ++p)
    if (*p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - 'a' + 'A');
  hostPrintf("load iop module '%s'\n", path);
  return path;
}

void corePrintIopMemory(const char* format) {
  hostPrintf(format, static_cast<int>(hostIopMaxFreeBlock() / 1024), static_cast<int>(hostIopTotalFree() / 1024));
}

void initSif() {
  // The reboot and its sync are asked for until they answer; the host refuses
  // only when a test says so.
  while (!hostIopReboot(iopRebootImage)) {
  }
  while (!hostIopSync()) {
  }
  for (const IopModuleLoad& m : iopModules) {
    if (hostIopLoadModule(engineGetIOPModuleName(m.name), m.argLength, m.args) < 0) {
      hostPrint("Can't load iop modules!\n");
      hostSessionExit(1);
    }
  }
  PreparePowerOff();
  textSystemInit();
  commSystemInit();
}

// ---- engine start-up --------------------------------------------------------------------

namespace {

void waitFields(int n) {
  for (int i = 0; i < n; ++i) engineSyncVBlank();
}

// ---- the boot picture: the legal notice, kept in the program, shown before
// anything is loaded. It goes straight into display buffer 1 as two images of
// 512 x 256 (top and bottom half), sent in strips.
constexpr int kBootWidth = 512, kBootHeight = 256, kBootStripRows = 16;
constexpr uint32_t kBootStripQwords = kBootWidth * kBootStripRows * 4 / 16;

uint32_t rgb(int r, int g, int b) { return 0x80000000u | uint32_t(b) << 16 | uint32_t(g) << 8 | uint32_t(r); }

uint32_t bootBackground(int y) { return rgb(12, 12, 20 + y / 16); }

// The notice's frame and its lines of text, drawn as bars.
uint32_t bootTop(int x, int y) {
  const bool frame = x >= 64 && x < 448 && y >= 48 && y < 256 &&
                     (x < 66 || x >= 446 || y < 50);
  if (frame) return rgb(150, 150, 160);
  if (y >= 72 && y < 240 && (y - 72) % 14 < 7) {
    const int line = (y - 72) / 14;
    const int end = 96 + 200 + (line * 53) % 120;
    if (x >= 96 && x < end) return rgb(200, 200, 200);
  }
  return bootBackground(y);
}

uint32_t bootBottom(int x, int y) {
  const bool frame = x >= 64 && x < 448 && y < 208 && (x < 66 || x >= 446 || y >= 206);
  if (frame) return rgb(150, 150, 160);
  if (y >= 16 && y < 128 && (y - 16) % 14 < 7 && x >= 96 && x < 96 + 180 + ((y - 16) / 14 * 71) % 140)
    return rgb(200, 200, 200);
  return bootBackground(y + kBootHeight);
}

void sendBootImage(uint32_t address, uint32_t (*pixel)(int, int)) {
  static uint64_t* const strip = static_cast<uint64_t*>(hostMainMemStatic(16 * (6 + kBootStripQwords), 16));
  for (int y0 = 0; y0 < kBootHeight; y0 += kBootStripRows) {
    uint64_t* q = strip;
    q[0] = gsGifTagLow(4, false, 1);
    q[1] = kGsGifRegsAD;
    q[2] = gsBitbltbuf(0, 0, GS_PSMCT32, static_cast<uint32_t>(gsBlock(address)), kBootWidth / 64, GS_PSMCT32);
    q[3] = GS_BITBLTBUF;
    q[4] = gsTrxpos(0, 0, 0, static_cast<uint32_t>(y0));
    q[5] = GS_TRXPOS;
    q[6] = gsTrxreg(kBootWidth, kBootStripRows);
    q[7] = GS_TRXREG;
    q[8] = 0;
    q[9] = GS_TRXDIR;
    q[10] = gsGifTag(kBootStripQwords, true, false, 0, GS_GIF_IMAGE, 0);
    q[11] = 0;
    auto* px = reinterpret_cast<uint32_t*>(q + 12);
    for (int y = 0; y < kBootStripRows; ++y)
      for (int x = 0; x < kBootWidth; ++x) px[y * kBootWidth + x] = pixel(x, y0 + y);
    hostDmaGifSend(q, 6 + kBootStripQwords);
    hostGsWaitIdle();
  }
}

_texture* texture(const char* lump, const char* name) {
  return static_cast<_texture*>(lumpFindResource(lump, name));
}

}  // namespace

void coreFindHaloTextures() {
  haloTexture2 = texture("fx.lmp", "halo2.tex");
  haloTexture3 = texture("fx.lmp", "halo3.tex");
  haloTexture4 = texture("fx.lmp", "halo4.tex");
  haloTexture5 = texture("fx.lmp", "wisphalo.tex");
  haloTexture6 = texture("fx.lmp", "halo5.tex");
  haloTexture7 = texture("fx.lmp", "halo7.tex");
  haloTexture8 = texture("fx.lmp", "halo8.tex");
}

namespace {

// The timers as the engine runs them: timer 0 counts the frame's work from 0.
void programTimers() { hostTimer0Write(0); }

}  // namespace

void engineInit(float volume) {
  hostDisplayWrite(HostDisplayReg::Pmode, 0);
  eRandState = hostCycleCounter();

  // The guard: everything but the top 5,120 bytes of the main stack holds 0xA5
  // until something runs too deep (_engineCheckStack).
  const HostStack stack = hostMainStack();
  hostPrintf("stack size=%d\n", static_cast<int>(stack.size));
  if (stack.size >= 5120) hostMainStackFill(0xA5, 5120);

  hostThreadSetPriority(hostThreadSelf(), 10);
  engineDrawBufferStartAddress = 0x000000;
  engineZBufferStartAddress = 0x100000;
  displayBuffer1StartAddress = 0x200000;
  displayBuffer2StartAddress = 0x280000;
  engineEnvTexAddress = 0x300000;
  engineShadowTexAddress = 0x310000;
  textureBufferStartAddress = 0x311000;
  hostGsResetGraph(true, false);
  engineInstallVBlank();
  waitFields(1);
  hostDisplayWrite(HostDisplayReg::Pmode, 0);
  waitFields(1);

  sendBootImage(displayBuffer1StartAddress, bootTop);
  sendBootImage(displayBuffer1StartAddress + 0x80000, bootBottom);
  hostDisplayWrite(HostDisplayReg::Dispfb2, 0x1000);
  hostDisplayWrite(HostDisplayReg::Display2, kEngineDisplayArea);
  waitFields(3);
  hostDisplayWrite(HostDisplayReg::Smode2, 1);
  hostDisplayWrite(HostDisplayReg::Dispfb1, gsDispfb(displayBuffer1StartAddress, 512, GS_PSMCT32, 0, 1));
  hostDisplayWrite(HostDisplayReg::Dispfb2, gsDispfb(displayBuffer1StartAddress, 512, GS_PSMCT32, 0, 0));
  hostDisplayWrite(HostDisplayReg::Display1, kEngineDisplayArea);
  hostDisplayWrite(HostDisplayReg::Display2, kEngineDisplayArea);
  engineDisplayDisable = 0;

  // The C library's number formatting sets itself up on first use; that
  // happens here, before the heap takes the memory.
  {
    char text[64];
    double value = 0.0;
    std::snprintf(text, sizeof text, "a%d%f\n", 1, 0.1);
    std::sscanf(".1", "%lf", &value);
    value += std::atof("1.0004");
    (void)value;
  }
  // The heap: all of main memory above the program's static data, less the
  // room the C library keeps; its last 0x400 bytes stay unused and filled.
  const uint32_t heapBytes = kMainMemorySize - kMainMemoryStaticEnd - 0x50000;
  memAllocPtr = hostMainMemTake(kMainMemoryStaticEnd, heapBytes);
  memAllocSize = static_cast<int32_t>(heapBytes - 0x400);
  std::memset(static_cast<uint8_t*>(memAllocPtr) + memAllocSize, 0xA5, 0x400);
  memInit(memAllocPtr, memAllocSize);
  _engineCheckStack("engine.cc", 1077);

  initSif();
  padInit();
  corePrintIopMemory("preCD IOP %dk %dk\n");
  cdInit();
  corePrintIopMemory("postCD IOP %dk %dk\n");

  hostDmaReset();
  hostVifReset(HostVif::Vif0);
  hostVifReset(HostVif::Vif1);
  // Tags travel to the VIFs (which read their lower halves) but not to the GIF.
  hostDmaWrite(HostDmaChannel::Gif, HostDmaReg::Chcr, hostDmaRead(HostDmaChannel::Gif, HostDmaReg::Chcr) & ~DMA_CHCR_TTE);
  hostDmaWrite(HostDmaChannel::Vif0, HostDmaReg::Chcr, hostDmaRead(HostDmaChannel::Vif0, HostDmaReg::Chcr) | DMA_CHCR_TTE);
  hostDmaWrite(HostDmaChannel::Vif1, HostDmaReg::Chcr, hostDmaRead(HostDmaChannel::Vif1, HostDmaReg::Chcr) | DMA_CHCR_TTE);
  hostDmaWritePriority(0x100);
  initVIF();
  programTimers();

  emathInit();
  textureAllocateCacheBuffer();
  textureInit(static_cast<int>(textureBufferStartAddress), static_cast<int>(0x400000 - textureBufferStartAddress));
  drawInit();
  blockAllocInit();
  // A restarted engine's fresh pools hold none of the lines of the level it
  // left: they are forgotten, not freed into the new pools a second time.
  for (Line*& l : gameLines) l = nullptr;
  gameLineCount = 0;
  // Nor the players' objects of that level.
  for (int i = 0; i < 4; ++i) playerSetObject(i, nullptr);
  listInit();
  corePrintIopMemory("preSound IOP %dk %dk\n");
  soundInit(volume);
  corePrintIopMemory("postSound IOP %dk %dk\n");
  scriptInit();
  animInit();
  objectInit();
  worldInit();
  floorInit();
  initSupersample();

  void* engineLump = lumpLoad("engine.lmp");
  // The disc's own levels and the acts they join.
  const lumpEntry discActs = lumpFind(engineLump, "acts.txt");
  MC_SetDiscActs(static_cast<const char*>(discActs.data), discActs.size);
  lumpLoad("pfont.lmp");
  defaultFont = static_cast<Font*>(lumpFindResource("pfont.lmp", "gamefonta.fnt"));
  lumpLock(100000);
  engineSendTexture(texture("engine.lmp", "shadowblob.tex"), engineShadowTexAddress);
  haloTexture1 = texture("engine.lmp", "halo1.tex");
  P_Init();
  lightInit();

  engineCurrentLevelName[0] = 0;
  waitFields(1);
  hostDmaWait(HostDmaChannel::Gif);
  corePrintIopMemory("postInit IOP %dk %dk\n");
}

void engineClear() {
  engineRemoveVBlank();
  drawRemoveInterrupts();
  UnpreparePowerOff();
}

void engineRestore() {
  hostDisplayWrite(HostDisplayReg::Display1, kEngineDisplayArea);
  hostDisplayWrite(HostDisplayReg::Display2, kEngineDisplayArea);
  engineInstallVBlank();
  hostThreadSetPriority(hostThreadSelf(), 10);
  drawRestoreInterrupts();
  programTimers();
  engineSendTexture(texture("engine.lmp", "shadowblob.tex"), engineShadowTexAddress);
  initSupersample();
  initVIF();
  padInit();
}

void engineReboot() {
  soundQuiet();
  netFree(true);
  engineRemoveVBlank();
  drawRemoveInterrupts();
  UnpreparePowerOff();
  texTerminateThread();
  hostPadLibInit();
  // The disc's boot program starts in place of this one.
  hostSessionExec("cdrom0:\\BOOT.ELF;1");
}

void engineRebootIOP() {
  hostPadLibInit();
  UnpreparePowerOff();
  soundSleep();
  initSif();
  soundRestore(false);
  padInit();
  cdInit();
}

// ---- screens ------------------------------------------------------------------------------

namespace {

// Runs a screen once per frame until it returns non-zero.
void drawLoopFrames(int (*screen)()) {
  frameNm = 0;
  engineSetDisplayDisable(2);
  supersampleMode = 1;
  int done = 0;
  for (;;) {
    engineFrameStart(coreClearColor, false);
    padProcess();
    if (screen) done = screen();
    cdProcess();
    if (gameControlPaused > 0 && ((pads[0].held | pads[1].held) & ~0xF00000u) == 0) --gameControlPaused;
    ++frameNm;
    engineFrameEnd(false);
    soundFrame();
    if (done) break;
  }
}

void drawPicture(const char* lump, const char* name, int x, int y) {
  if (_texture* t = texture(lump, name)) textureDrawColor(t, x, y, 3, 0x80808080);
}

// A logo: shown for 250 frames unless player 1 or 2 presses a button, which
// also skips the logos still to come.
int logoDone() {
  if (pads[0].pressed || pads[1].pressed) {
    skipIntro = 1;
    return 1;
  }
  return frameNm >= 251;
}

}  // namespace

void simpleDrawLoop(int (*screen)()) {
  drawLoopFrames(screen);
  gameClear(1);
  engineSetDisplayDisable(1);
  for (int s = 0; s < 3; ++s) soundResetStream(s);
  lumpClear(1);
}

void subDrawLoop(int (*screen)()) {
  drawLoopFrames(screen);
  engineSetDisplayDisable(1);
}

int displayLegalScreen() {
  static const char* const kBottom[] = {"legallinebottom.tex", "legallinebottom_spanish.tex",
                                        "legallinebottom_italian.tex", "legallinebottom_french.tex",
                                        "legallinebottom_german.tex", "legallinebottom.tex"};
  drawPicture("plegal.lmp", "legalline.tex", 0, 0);
  if (language >= 0 && language <= 5) drawPicture("plegal.lmp", kBottom[language], 0, 256);
  return frameNm >= 501;
}

int displayVekLogo() {
  drawPicture("veklogo.lmp", "veklogo.tex", 0, 0);
  return logoDone();
}

int displayTQXLogo() {
  drawPicture("tqxlogo.lmp", "tqx_splash_url.tex", 192, 330);
  drawPicture("tqxlogo.lmp", "tqx_splash.tex", 64, 50);
  return logoDone();
}

int displayMWLogoScreen() {
  drawPicture("mwlogo.lmp", "mirelogo.tex", 0, 0);
  return logoDone();
}

int runLanguageMenu() {
  if (frameNm >= 51) {
    hudRunNoControllers(1, 1);
    if (hudNoController) return 0;
  }
  if (_texture* t = texture("langmenu.lmp", "langmenu.tex")) textureDrawColor(t, 0, 0, 0, 0x80808080);
  menuDraw(320, 356, languageMenu, 0x80464646, 0x80408080, defaultFont, 0);
  const int row = menuRun(languageMenu, &pads[0], nullptr);
  if (!((pads[0].pressed | pads[1].pressed) & PAD_CROSS)) return 0;
  static const int8_t kLanguageOfRow[] = {0, 3, 4, 1, 2};
  if (row >= 0 && row < 5) language = kLanguageOfRow[row];
  return 1;
}

// ---- hooks ---------------------------------------------------------------------------------

void rejectForeignModules() {}
void prepareMemoryCard() {}
void skirmishInit() {}
void randomMonsters(char*, int, float, float) {}
void skirmishHeartBeat() {}

bool mcProcessKick() {
  mcHeartBeat();
  return !MC_KickProtect;
}

// ---- main ------------------------------------------------------------------------------------

char* findArg(int argc, char** argv, const char* name, bool value) {
  if (argc < 2) return nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], name) != 0) continue;
    if (!value) return argv[i];
    return i + 1 < argc ? argv[i + 1] : nullptr;
  }
  return nullptr;
}

const char* coreTextLumpName(int lang) {
  switch (lang) {
    case 3:
      return "gtext_fr.lmp";
    case 4:
      return "gtext_ge.lmp";
    case 1:
      return "gtext_sp.lmp";
    default:
      return "gtext.lmp";
  }
}

void coreLoadLanguageLumps() {
  lumpClear(50);
  lumpLoad(coreTextLumpName(language));
  lumpLock(100);
  lumpLoad("fx.lmp");
  lumpLock(50);
}

void coreStartUp(int argc, char** argv) {
  engineInit(std::bit_cast<float>(kCoreMasterVolumeBits));
  _engineCheckStack("core.cc", 2742);
  levelName.request[0] = levelName.current[0] = levelName.previous[0] = 0;

  // The order gives the message channels their numbers.
  cutInitNet();
  commInitNet();
  DLG_InitNet();
  hudInitNet();
  inventoryInitNet();
  textInitNet();
  shopInitNet();

  item::picInit();
  MC_Init(0);
  corePrintIopMemory("postMC %dk %dk\n");
  DLG_Init();
  gameobjInit();
  gameBoot();
  gameInit();
  std::strcpy(levelName.request, "varnholt");
  levelName.entry = static_cast<int8_t>(255);
  engineAddTask(debugCheckForPauseMenuStart, 110, "warpMenu", 0);
  enginePrintTasks();

  lumpLoad("mouth.lmp");
  lumpLoad("pfont.lmp");
  defaultFont = static_cast<Font*>(lumpFindResource("pfont.lmp", "gamefonta.fnt"));
  mediumFont = static_cast<Font*>(lumpFindResource("pfont.lmp", "gamefontmed.fnt"));
  smallFont = static_cast<Font*>(lumpFindResource("pfont.lmp", "gamefontsmall.fnt"));
  lumpLoad("interfac.lmp");
  lumpLock(100);
  lumpLoad("fx.lmp");
  lumpLock(50);
  language = 0;
  coreLoadLanguageLumps();

  engineDisplayDisable = 4;
  engineSetScreenColor(-128, -128, -128, 0);
  simpleDrawLoop(displayLegalScreen);

  haloTexture1 = texture("engine.lmp", "halo1.tex");
  coreFindHaloTextures();

  engineDisplayDisable = 4;
  engineSetScreenColor(-128, -128, -128, 0);
  simpleDrawLoop(displayVekLogo);
  if (!skipIntro) {
    engineDisplayDisable = 4;
    engineSetScreenColor(-128, -128, -128, 0);
    simpleDrawLoop(displayTQXLogo);
  }
  if (!skipIntro) {
    engineDisplayDisable = 4;
    engineSetScreenColor(-128, -128, -128, 0);
    simpleDrawLoop(displayMWLogoScreen);
  }
  engineDisplayDisable = 5;
  if (pads[0].held == (PAD_L1 | PAD_R1 | PAD_R2 | PAD_DOWN)) worldWaterBumpSpeed = 1;
  coreReadCommandLine(argc, argv);
  corePrintIopMemory("preMainLoop %dk %dk\n");
  _engineCheckStack("core.cc", 3060);

  // One player to start with, of the first preset character.
  static const int kPresetType[4] = {0, 1, 9, 8};
  static const int8_t kHairOfType[10] = {0, 5, 0, 0, 0, 0, 0, 0, -1, -1};
  static char defaultName[] = "Wanderer";
  nmPlayers = coreFirstLevel[0] ? coreFirstLevelPlayers : 1;
  for (int i = 0; i < nmPlayers; ++i) {
    const int type = i == 0 && coreFirstLevelCharacter >= 0 ? coreFirstLevelCharacter : kPresetType[i];
    playerInit(i, type, defaultName, kHairOfType[type], 0, -1, 0, nullptr);
  }
}

void coreReadCommandLine(int argc, char** argv) {
  if (findArg(argc, argv, "--net", false)) netNetworkMode = 1;
  if (const char* level = findArg(argc, argv, "--level", true)) scriptCopyName(coreFirstLevel, level, sizeof coreFirstLevel);
  coreFirstLevelPlayers = 1;
  if (const char* players = findArg(argc, argv, "--players", true))
    coreFirstLevelPlayers = std::clamp(std::atoi(players), 1, 4);
  coreFirstLevelCharacter = -1;
  if (const char* type = findArg(argc, argv, "--character", true))
    coreFirstLevelCharacter = std::clamp(std::atoi(type), 0, 9);
  coreFirstEntrance[0] = 0;
  if (const char* entrance = findArg(argc, argv, "--entrance", true))
    scriptCopyName(coreFirstEntrance, entrance, sizeof coreFirstEntrance);
}

void coreOuterLoopPass(int argc, char** argv) {
  gameInit();
  lumpClear(5);
  if (findArg(argc, argv, "--mainmenu", false)) frontEndInit(0);
  if (!netNetworkMode) {
    if (coreFirstLevel[0]) {
      // The game starts in that level: one player on the first controller
      // (or as many as "--players" asks, one per controller), and no title.
      padInitPadIndexMap();
      nmPlayers = coreFirstLevelPlayers;
    } else {
      frontEndInit(0);
    }
    if (fromKLVButEnteringGame) {
      fromKLVButEnteringGame = 0;
    } else if (fromKLV) {
      frontEndStartInNetMenu();
      fromKLV = 0;
    }
  }
  if (coreFirstLevel[0]) {
    // A title started by "--mainmenu" ends here.
    if (frontEndRunning) frontEndCleanUp(0);
    scriptCopyName(levelName.request, coreFirstLevel, sizeof levelName.request);
    levelName.entry = static_cast<int8_t>(255);
    coreFirstLevel[0] = 0;
  }
  gameLoop();
  if (netInitState) netFree(false);
  if (coreLaunchKLV) launchKLV();
}

void coreMain(int argc, char** argv) {
  coreStartUp(argc, argv);
  for (;;) coreOuterLoopPass(argc, argv);
}

void coreEngineLetGo() {
  drawRemoveInterrupts();
  cdClear();
  // A lump that does not own its memory lies in a block another owns: the
  // inventory's, while it is open, lies in the texture cache buffer. Such a
  // lump goes while that memory is still there, before the buffer does.
  for (int i = nmLumps - 1; i >= 0; --i)
    if (!lumps[i].ownsBlock) lumpUnload(lumps[i].data);
  textureFreeCacheBuffer();
  lumpClear(INT_MAX);
  // The threads, semaphores and handler the engine made go back to the
  // kernel: a start in the same kernel makes its own.
  engineLetGoVBlank();
  coreThreadsLetGo();
  texLetGoThread();
}

void coreForgetLevelRegistries() {
  for (ListHead& h : Wraith::s_rWraithList) h.first = nullptr;
  Wraith::s_wraithCount = 0;
  Orc::m_commanderList.reset();
  WoodElfSoldier::m_commanderList.reset();
  vehicleForgetAll();
}

void coreEngineForget() {
  if (memAllocPtr) hostMainMemRelease(memAllocPtr);
  memAllocPtr = nullptr;
  // The kernel's numbers for the engine's threads, semaphores and handler:
  // a kernel started afresh gives them to others (a loading screen started
  // by a stale number never runs, and the level waits for it for ever).
  engineForgetVBlank();
  coreThreadsForget();
  textureForget();
  // The players' objects and what the level's creatures and vehicles
  // registered of themselves lay in the heap's pools, gone without their
  // destructors.
  for (int i = 0; i < 4; ++i) playerSetObject(i, nullptr);
  for (Creature*& p : creaturePlayer) p = nullptr;
  coreForgetLevelRegistries();
  // The picture and equipment archives' indexes and the worn pieces'
  // buffers lay in the heap; the picture slots and blocks are main memory's
  // own.
  item::picHeader = CacheIndex{nullptr, nullptr, 0, item::kPicEntryBytes};
  playerForgetArmorCaches();
  item::picReset();
  // A run that ended with the inventory or a shop open left the interface
  // lump and the item grids there.
  inventoryForget();
  // A level with water left its patches and its water texture there.
  waterPatch = waterList = waterListBack = nullptr;
  waterTexture = nullptr;
  nmWaterPatches = 0;
  // The dialogue box's picture lay in a lump there too.
  boxTex = nullptr;
  // And the game camera: a run cut short on a screen that held the camera
  // (the character creation) leaves it following the players again.
  if (gameCam) gameCam->SetMode(1);
  gameCam = nullptr;
  // So did the level's lights: the grid forgets them without walking them.
  for (auto& row : lightGrid)
    for (Light*& head : row) head = nullptr;
  offTheGrid = nullptr;
  // The level's objects went without their destructors too. The next
  // start's objectInit forgets them, but a run that starts no engine again
  // would walk them through the object manager's lists and read their names
  // and scripts from the heap that is gone: the lists forget them here.
  for (auto& row : objectGrid)
    for (ListHead& h : row) h.first = nullptr;
  for (auto& row : ghostObjectGrid)
    for (ListHead& h : row) h.first = nullptr;
  objectOffGridList()->first = nullptr;
  runList.first = nullptr;
  for (ListHead& h : mediumRunList) h.first = nullptr;
  for (ListHead& h : slowRunList) h.first = nullptr;
  alwaysDrawList.first = nullptr;
  deleteList.first = nullptr;
  objectClearNames();
  objectForgetRecordTables();
}
