// The controller configuration screen.
#include "gamecore/ui/ctrlconfig.h"

#include <cstdint>
#include <cstring>

#include "gamecore/graphics/draw2d.h"
#include "gamecore/graphics/font.h"
#include "gamecore/graphics/texture.h"
#include "gamecore/kernel/cd.h"
#include "gamecore/kernel/core.h"
#include "gamecore/kernel/emath.h"
#include "gamecore/kernel/engine.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/kernel/lump.h"
#include "gamecore/kernel/pad.h"
#include "gamecore/kernel/text.h"
#include "gamecore/objects/game.h"
#include "gamecore/objects/gameconfig.h"
#include "gamecore/ui/frontend.h"
#include "gamecore/ui/menu.h"
#include "platform/log.h"
#include "gamecore/save/save.h"
#include "gamecore/ui/hud.h"

const char* const configStrings[kConfigActions] = {"c_attack", "c_magic1", "c_magic2", "c_action",      "c_block",
                                                   "c_health", "c_mana",   "c_automap", "c_weapontoggle"};
const uint32_t buttonValues[kConfigButtonValues] = {0x20, 0x10, 0x80, 0x40, 0, 0, 0, 0, 0x4, 0x1, 0x8, 0x2, 0x400, 0};

int32_t frontendControllerConfigRunning = 0;
int32_t curFocus = 0;
int32_t curSel = 0, newSel = 0;
float configT = 0.0f;
int32_t configMode = 0;
int32_t inGameConfigShuttingDown = 0;
int32_t finishFrameCount = 0;
void* myLumpBuffer = nullptr;
int32_t askedForConfigLoad = 0;
uint8_t configLumpLoaded = 0;
int32_t initializedLump = 0;

namespace {

constexpr const char* kConfigLump = "config.lmp";
constexpr unsigned int kTextColour = 0x64464646u;
constexpr unsigned int kHeadColour = 0x802D5049u;

void* lockedBuffer = nullptr;  // the cache buffer as locked (before rounding)

int32_t& buttonWord(int player, int action) {
  return MC_GameConfig[kConfigButtonsFirst + kConfigButtonsPerPlayer * player + action];
}

void startShutdown() {
  menuPlayFx("menu_main_back.anm");
  curFocus = 0;
  gameNoDraw = 0;
  hudNoDraw = 0;
  coreStartLoading();
  inGameConfigShuttingDown = 1;
  finishFrameCount = 0;
}

// The lump's read into the borrowed buffer; false until it is registered.
bool lumpReady() {
  if (frontEndRunning || initializedLump) return true;
  engineSetDisplayDisable(10);
  if (!myLumpBuffer) {
    lockedBuffer = textureLockCacheBuffer();
    if (!lockedBuffer) return false;
    myLumpBuffer = reinterpret_cast<void*>((reinterpret_cast<uintptr_t>(lockedBuffer) + 255) & ~uintptr_t{255});
  }
  if (!askedForConfigLoad) {
    int size = 0;
    if (!cdDirectoryLookup(kConfigLump, nullptr, &size, 0)) size = -1;
    // The buffer starts up to 127 bytes into its block; the lump starts on
    // the next 256-byte boundary.
    const int room = static_cast<int>(kTextureCacheBufferBytes) - 128 -
                     static_cast<int>(static_cast<char*>(myLumpBuffer) - static_cast<char*>(lockedBuffer));
    const int sectors = (size + kCdSectorBytes - 1) / kCdSectorBytes * kCdSectorBytes;
    if (size <= 0 || sectors > room) {
      // The read would run past the borrowed buffer: leave as back does.
      hostPrintf("frontendRunControllerConfig: %s of %d bytes does not fit the %d-byte buffer\n", kConfigLump, size,
                 room);
      startShutdown();
      return false;
    }
    askedForConfigLoad = size;
    configLumpLoaded = 0;
    cdLoadAsync(kConfigLump, myLumpBuffer, &configLumpLoaded, size, 0);
  }
  cdProcess();
  if (!configLumpLoaded) return false;
  lumpAdd(myLumpBuffer, kConfigLump, askedForConfigLoad);
  initializedLump = 1;
  return true;
}

void printRight(int x, int y, const char* key) {
  unsigned short* text = textGetString(key);
  fontPrintu(x - fontStringSizeu(curFont, text, 1000000), y, text, 1000000);
}

void drawScreen(Font* font) {
  char* frames = const_cast<char*>(frontEndRunning ? "frontend.lmp" : static_cast<const char*>(nullptr));
  textureDrawBorder(342, 117, 268, 217, 6, 0x80808080u, frames, 1, 0);
  fontStart(font, 6, kHeadColour, -1);
  unsigned short line[128];
  usprintf(line, 128, textGetString("PlayerConfiguration"), curFocus + 1);
  fontPrintCenteredu(475, 47, line, 1000000);
  fontColor(0x80464646u, -1, 0);
  for (int i = 0; i < kConfigActions; ++i) {
    const int y = 118 + 23 * i;
    const bool dim = configMode == 1 && i != curSel;
    if (dim) fontColor(0x80162824u, -1, 0);
    const int glyph = configButtonGlyph(static_cast<uint32_t>(buttonWord(curFocus, i)));
    if (glyph >= 0) {
      unsigned short g[2] = {static_cast<unsigned short>(glyph), 0};
      fontPrintu(360, y, g, 1);
    }
    fontPrintu(392, y, textGetString(configStrings[i]), 1000000);
    if (dim) fontColor(0x80464646u, -1, 0);
  }
  fontColor(0x80323232u, -1, 0);
  printRight(82, 246, "cstatic_spells");
  printRight(104, 279, "cstatic_move");
  printRight(134, 313, "cstatic_inventory");
  fontPrintu(250, 280, textGetString("cstatic_camera"), 1000000);
  fontPrintu(224, 312, textGetString("cstatic_pause"), 1000000);
  fontEnd();
  const int y0 = 118 + 23 * curSel, y1 = 118 + 23 * newSel;
  const float h = evalHermite(configT, 0.0f, 1.0f, 0.0f, 0.0f);
  const int Y = static_cast<int>(static_cast<float>(y0) + static_cast<float>(y1 - y0) * h) + 14;
  rectangleDraw(349, Y - 11, 603, Y + 13, 6, 0x50111824u);
  textureDrawBorder(340, 42, 270, 40, 6, 0x80808080u, frames, 0, 0);
  textureDrawBorder(342, 117, 268, 217, 6, 0x80808080u, frames, 0, 1);
  auto* picture = static_cast<_texture*>(lumpQueryResource(frontEndRunning ? "frontend.lmp" : kConfigLump, "dualshock2.tex"));
  if (picture) textureDrawColor(picture, 0, 0, 6, 0x80808080u);
}

}  // namespace

int configButtonGlyph(uint32_t word) {
  if (word == 0) return -1;
  for (int k = 0; k < kConfigButtonValues; ++k)
    if (buttonValues[k] == word) return kConfigButtonGlyph + k;
  return -1;
}

void frontendInitControllerConfig(int controller) {
  curFocus = controller;
  frontendControllerConfigRunning = 1;
  gameNoDraw = 1;
  curSel = newSel = 0;
  configT = 0.0f;
  configMode = 0;
  inGameConfigShuttingDown = 0;
  finishFrameCount = 0;
  askedForConfigLoad = 0;
  configLumpLoaded = 0;
  initializedLump = 0;
  myLumpBuffer = nullptr;
  lockedBuffer = nullptr;
  texturePrepareToLockCacheBuffer();
}

void frontendRunControllerConfig() {
  if (inGameConfigShuttingDown) {
    if (finishFrameCount++ == 3) {
      if (initializedLump && myLumpBuffer) lumpUnload(myLumpBuffer);
      initializedLump = 0;
      myLumpBuffer = nullptr;
      textureReleaseCacheBuffer();
      lockedBuffer = nullptr;
      frontendControllerConfigRunning = 0;
    }
    return;
  }
  if (!lumpReady()) return;
  Font* font = frontEndRunning ? static_cast<Font*>(lumpQueryResource("frontend.lmp", "gamefontsmall.fnt")) : smallFont;
  if (!font) font = smallFont;
  const pad& in = pads[curFocus & 3];
  bool moveSound = false;
  if (configMode == 0) {
    if (configT == 0.0f) {
      if ((in.repeat & kMenuUp) && curSel > 0) {
        newSel = curSel - 1;
        menuPlayFx("menu_main_toggle.anm");
      } else if ((in.repeat & kMenuDown) && curSel < kConfigActions - 1) {
        newSel = curSel + 1;
        menuPlayFx("menu_main_toggle.anm");
      }
    }
    if (configT >= 1.0f) {
      configT = 0.0f;
      curSel = newSel;
    }
    if (curSel != newSel) {
      if (configT == 0.0f) moveSound = true;
      configT = configT + 0.25f > 1.0f ? 1.0f : configT + 0.25f;
    }
    if ((in.pressed & padAcceptButton) && configT == 0.0f) {
      menuPlayFx("menu_main_accept.anm");
      configMode = 1;
    }
    if (in.pressed & PAD_SQUARE) {
      menuPlayFx("menu_main_accept.anm");
      gameSetDefaultGameConfig(curFocus);
    }
    if ((in.pressed & padBackButton) || in.connected == 0) {
      startShutdown();
      return;
    }
    fontStart(font, 7, kTextColour, -1);
    unsigned short line[160];
    usprintf(line, 160, textGetString("SelectDefaultsBack"), padAcceptButtonFontChar, 125, padBackButtonFontChar);
    fontPrintCenteredu(320, 399, line, 1000000);
    fontEnd();
  } else {
    fontStart(font, 7, kTextColour, -1);
    fontPrintCenteredu(320, 360, textGetString("newConfigButton"), 1000000);
    fontColor(kHeadColour, -1, 0);
    fontPrintCenteredu(320, 377, textGetString(configStrings[curSel]), 1000000);
    fontEnd();
    for (int k = 0; k < kConfigButtonValues; ++k) {
      const uint32_t mask = buttonValues[k];
      if (mask == 0 || !(in.pressed & mask)) continue;
      int holder = -1;
      for (int j = 0; j < kConfigActions && holder < 0; ++j)
        if (static_cast<uint32_t>(buttonWord(curFocus, j)) == mask) holder = j;
      const int32_t old = buttonWord(curFocus, curSel);
      buttonWord(curFocus, curSel) = static_cast<int32_t>(mask);
      if (holder >= 0) buttonWord(curFocus, holder) = old;
      menuPlayFx("menu_main_accept.anm");
      configMode = 0;
      break;
    }
  }
  drawScreen(font);
  if (moveSound) menuPlayFx("menu_main_accept.anm");
}
