#include "gamecore/kernel/corethreads.h"

#include <cstdio>
#include <cstring>

#include "gamecore/graphics/draw.h"
#include "gamecore/graphics/draw2d.h"
#include "gamecore/graphics/texture.h"
#include "gamecore/kernel/core.h"
#include "gamecore/kernel/emath.h"
#include "gamecore/kernel/engine.h"
#include "gamecore/kernel/lump.h"
#include "platform/kernel.h"
#include "platform/log.h"
#include "platform/mainmem.h"
#include "platform/power.h"
#include "gamecore/net/net.h"

int32_t loadThreadID = -1;
uint8_t coreLoadingScreenRunning = 0;
uint8_t loadingScreenRequestExit = 0;
uint8_t powerOffMode = 0;
int32_t powerOffSemaphore = -1;
int32_t powerOffThreadID = -1;

namespace {

constexpr int kLoadList = 6;
constexpr unsigned kPrepareColour = 0x80606060;
constexpr unsigned kDrawColour = 0x80808080;
constexpr unsigned kClearColour = 0x80000000;

// The screen's own copies of its pictures: they stay usable after their lump is
// gone, since the textures were brought into the texture cache while it was
// loaded. Draw records name them by main-memory address, so they live there.
_texture* picturesInMainMemory() {
  static _texture* const copies =
      static_cast<_texture*>(hostMainMemStatic(static_cast<uint32_t>(sizeof(_texture)) * LOAD_PICTURES));
  return copies;
}

const char* titleName(int lang) {
  switch (lang) {
    case 1:
      return "titleloadsp.tex";
    case 2:
      return "titleloadit.tex";
    case 3:
      return "titleloadfr.tex";
    case 4:
      return "titleloadgr.tex";
    default:
      return "titleload.tex";
  }
}

// A picture of the lump, or null when the lump lacks it or it is too short to
// hold a texture header.
_texture* findPicture(void* image, const char* name) {
  lumpEntry e = lumpFind(image, name);
  if (!e || e.size < static_cast<int32_t>(sizeof(_texture))) {
    hostPrintf("loading screen: no picture '%s'\n", name);
    return nullptr;
  }
  return static_cast<_texture*>(e.data);
}

}  // namespace

// ---- loading screen ------------------------------------------------------------------

const _texture* loadScreenPictures() { return picturesInMainMemory(); }

int loadScreenPlan(int frame, const _texture* pics, LoadScreenSprite* out, int max) {
  int n = 0;
  auto add = [&](LoadScreenSprite::Kind kind, LoadScreenPicture pic, float x, float y) {
    if (n < max) out[n++] = LoadScreenSprite{kind, pic, x, y};
  };
  auto nw = [&](LoadScreenPicture p) { return pics[p].width * 640 / 512; };
  auto nh = [&](LoadScreenPicture p) { return pics[p].height * 224 / 256; };

  add(LoadScreenSprite::Plain, LOAD_TITLE, static_cast<float>(320 - nw(LOAD_TITLE) / 2),
      static_cast<float>(194 - nh(LOAD_TITLE) / 2));
  const float blackoutY = static_cast<float>(224 - nh(LOAD_BLACKOUT) / 2);
  add(LoadScreenSprite::Plain, LOAD_BLACKOUT, 0, blackoutY);
  add(LoadScreenSprite::Mirrored, LOAD_BLACKOUT, 320, blackoutY);

  // The foreground strip slides right to left and comes round every 1,520 frames.
  const int fw = pics[LOAD_FOREGROUND].width;
  for (int i = 0; i < 2; ++i) {
    const LoadScreenPicture p = i == 0 ? LOAD_FOREGROUND : LOAD_FOREGROUNDB;
    const int x = 640 + i * (fw * 1024 / 640) - frame % 1520;
    if (x >= -2 * fw && x <= 640) add(LoadScreenSprite::Scaled, p, static_cast<float>(x), 256.0f - pics[p].height / 2);
  }

  // The background tiles scroll slower, alternating between the two maps.
  const int s = frame * 100 / 140;
  int tile = s / 512;
  for (int x = (s / 512) * 512 - s; x < 512; x += 512, ++tile) {
    const LoadScreenPicture p = tile % 2 == 0 ? LOAD_SCROLLMAP : LOAD_SCROLLMAPB;
    add(LoadScreenSprite::Scaled, p, static_cast<float>(x), 256.0f - pics[p].height / 2);
  }
  return n;
}

void coreStartLoadingScreen() {
  if (coreLoadingScreenRunning) return;
  char lump[16];
  std::snprintf(lump, sizeof lump, "load%d.lmp", randNext(&eRandState) % 5);
  void* image = lumpLoad(lump);
  _texture* pictures = picturesInMainMemory();
  _texture* source[LOAD_PICTURES] = {
      findPicture(image, titleName(language)), findPicture(image, "scrollmap.tex"),
      findPicture(image, "scrollmapb.tex"),    findPicture(image, "blackout.tex"),
      findPicture(image, "foregrnd.tex"),      findPicture(image, "foregrndb.tex")};

  drawSizeOverEnable = 0;
  engineDisplayDisable = 4;
  for (int frame = 0; frame < 3; ++frame) {
    engineFrameStart(kClearColour, true);
    for (int i = 0; i < LOAD_PICTURES; ++i) {
      if (!source[i]) {
        pictures[i] = _texture{};
        continue;
      }
      textureDrawColor(source[i], 0, 0, kLoadList, kPrepareColour);
      std::memcpy(&pictures[i], source[i], sizeof(_texture));
    }
    engineFrameEnd(false);
  }
  drawSizeOverEnable = 1;
  drawListClear();
  lumpUnload(image);

  if (loadThreadID < 0)
    loadThreadID = hostThreadCreate(loadThreadMain, kLoadThreadPriority, kCoreThreadStack, "loading screen");
  coreLoadingScreenRunning = 1;
  loadingScreenRequestExit = 0;
  // A screen that never draws would hold the level change up for ever: its
  // frames are what the settling waits on.
  if (!hostThreadStart(loadThreadID, nullptr)) hostFatal("loading screen: thread %d does not start\n", loadThreadID);
}

void coreEndLoadingScreen() {
  loadingScreenRequestExit = 1;
  // The screen finishes the frame it is in; the main thread waits until it is dormant.
  if (loadThreadID >= 0) hostThreadWaitDormant(loadThreadID);
  coreLoadingScreenRunning = 0;
}

void loadThreadMain(void*) {
  engineDisplayDisable = 4;
  if (loadingScreenRequestExit) {
    engineSetDisplayDisable(1);
    return;
  }
  LoadScreenSprite sprites[8];
  _texture* pictures = picturesInMainMemory();
  while (!loadingScreenRequestExit) {
    engineFrameStart(kClearColour, true);
    const int n = loadScreenPlan(drawFrameNm, pictures, sprites, 8);
    for (int i = 0; i < n; ++i) {
      const LoadScreenSprite& s = sprites[i];
      _texture* t = &pictures[s.picture];
      if (t->width <= 0 || t->height <= 0) continue;
      const int x = static_cast<int>(s.x), y = static_cast<int>(s.y);
      switch (s.kind) {
        case LoadScreenSprite::Plain:
          textureDrawColor(t, x, y, kLoadList, kDrawColour);
          break;
        case LoadScreenSprite::Mirrored:
          textureDrawSuperColor(t, x, y, kLoadList, kDrawColour, 322, 0, 642, 447, 1, 0);
          break;
        case LoadScreenSprite::Scaled:
          _textureDrawFloat(t, s.x, s.y, kLoadList, kDrawColour, 1.6f, 0.99f);
          break;
      }
    }
    engineFrameEnd(true);
  }
  engineSetDisplayDisable(1);
}

// ---- power-off --------------------------------------------------------------------------

void PreparePowerOff() {
  // The semaphore and the thread are made once and reused.
  if (powerOffSemaphore < 0) powerOffSemaphore = hostSemaCreate(0, 1000);
  if (powerOffThreadID < 0)
    powerOffThreadID = hostThreadCreate(PowerOffThread, kPowerOffThreadPriority, kCoreThreadStack, "power off");
  hostThreadStart(powerOffThreadID, nullptr);
  hostSetPowerOffCallback(PowerOffHandler, nullptr);
}

void UnpreparePowerOff() {
  if (powerOffThreadID >= 0) hostThreadTerminate(powerOffThreadID);
  hostSetPowerOffCallback(nullptr, nullptr);
}

void coreThreadsLetGo() {
  UnpreparePowerOff();
  for (int32_t id : {loadThreadID, powerOffThreadID}) {
    if (id < 0) continue;
    hostThreadTerminate(id);  // a run cut short may have left it waiting
    hostThreadDelete(id);
  }
  if (powerOffSemaphore >= 0) hostSemaDelete(powerOffSemaphore);
  coreThreadsForget();
}

void coreThreadsForget() {
  loadThreadID = powerOffThreadID = powerOffSemaphore = -1;
  coreLoadingScreenRunning = loadingScreenRequestExit = 0;
  powerOffMode = 0;
}

// Interrupt level: only arm the alarm and set the flag.
void PowerOffHandler(void*) {
  hostAlarmSet(1000, Bounce, nullptr);
  powerOffMode = 1;
}

void Bounce(int, unsigned short, void*) { hostSemaSignal(powerOffSemaphore); }

void PowerOffThread(void*) {
  hostSemaWait(powerOffSemaphore);
  powerOffMode = 1;
  hostPrint("power off request has come.\n");
  netFree(true);
  hostPrint("dev9 go down!\n");
  while (hostDevControl("dev9x:", 0x4402) != 0) {
  }
  hostPrint("dev9 down\n");
  int status = -1;
  while (!hostPowerOffRequest(&status) || status != 0) {
  }
  hostPrint("power off\n");
  // The console switches itself off now.
  for (;;) hostThreadSleep();
}
