// The game's screens on the sample disc's fonts and frames: one frame of the
// title's 13-row option page (the widget run and drawn), one message box, and
// the HUD's draw pass for four players, and the dialogue box's typewriter over
// a line of 1,021 characters (target: at most 1/20 of a field), each as a
// share of a 20 ms field, with the heap allocations per frame.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <string>

#include "bench/field_timer.h"
#include "gamecore/graphics/draw.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/graphics/texture.h"
#include "gamecore/kernel/cd.h"
#include "gamecore/kernel/core.h"
#include "gamecore/kernel/engine.h"
#include "gamecore/kernel/lump.h"
#include "gamecore/kernel/pad.h"
#include "gamecore/kernel/text.h"
#include "gamecore/ui/frontend.h"
#include "gamecore/player/player.h"
#include "gamecore/player/playerobj.h"
#include "gamecore/player/statsview.h"
#include "gamecore/ui/hud.h"
#include "gamecore/ui/dialog.h"
#include "gamecore/ui/hudmsg.h"
#include "gamecore/ui/menu.h"
#include "platform/storage/disc.h"
#include "platform/iop/iop_modules.h"
#include "platform/kernel.h"
#include "platform/mainmem.h"
#include "platform/input/pad.h"
#include "tests/gamecore/sound/sound_state.h"
#include "tools/writers/manifest.h"
#include "bench/engine_release.h"
#include "bench/sample_disc.h"

namespace {

// The engine on the sample disc with the fonts, frames, texts and the title's
// lump loaded, then body on the game's main thread.
template <class F>
void withScreens(F body) {
  hostDiscMount(benchdisc::sampleDisc());
  hostDiscSetLatency(0);
  hostIopReset();
  hostPadResetDevices();
  hostKernelInit();
  hostKernelRunMain([&] {
    engineInit(1.0f);
    for (const char* lump : {"pfont.lmp", "interfac.lmp", "gtext.lmp", "fx.lmp", "frontend.lmp"}) lumpLoad(lump);
    defaultFont = static_cast<Font*>(lumpFindResource("pfont.lmp", "gamefonta.fnt"));
    mediumFont = static_cast<Font*>(lumpFindResource("pfont.lmp", "gamefontmed.fnt"));
    smallFont = static_cast<Font*>(lumpFindResource("pfont.lmp", "gamefontsmall.fnt"));
    body();
    benchEngineLetGo();
  });
  benchEngineRelease();
}

// A fresh frame's packet buffer and draw lists.
void newFrame() {
  gstart = glistp = packetBuffer[0];
  drawListClear();
}

void BM_optionPageFrame(benchmark::State& state) {
  withScreens([&] {
    frontEndRunning = 1;
    Font* font = static_cast<Font*>(lumpFindResource("frontend.lmp", "gamefontmed.fnt"));
    menuSetPos(title::optionMenu.data(), 6);
    timedFieldShare(state, [&] {
      newFrame();
      menuDraw(320, 238, title::optionMenu.data(), 0x6F1D392Cu, 0x80446B6Au, font, 0);
      menuRun(title::optionMenu.data(), &pads[0], nullptr);
    });
    frontEndRunning = 0;
  });
}
BENCHMARK(BM_optionPageFrame)->UseRealTime();

void BM_messageBox(benchmark::State& state) {
  withScreens([&] {
    unsigned short* title = textGetString("exitToMenuMsg");
    unsigned short* body = textGetString("netDisconnectBody");
    unsigned short* footer = textGetString("AcceptBack");
    timedFieldShare(state, [&] {
      newFrame();
      hudShowMsg(title, body, footer, 0x80, 0, 0);
    });
  });
}
BENCHMARK(BM_messageBox)->UseRealTime();

// Four players' panels with every bar moving (pending health and energy, a
// level-up glow, one player's energy locked), their rings, and gold flying to
// each purse: the HUD's whole draw pass of a busy field.
void BM_HUDDrawFrame(benchmark::State& state) {
  withScreens([&] {
    for (const char* lump : {"hud.lmp", "icons.lmp"}) lumpLoad(lump);
    playerGlobalInit();
    nmPlayers = 4;
    for (int n = 0; n < 4; ++n) {
      char name[32] = "Bartholomew the Brave";
      playerInit(n, n * 2, name, 0, 0, 0, 0, nullptr);
      Player* body = new Player(Point3{static_cast<float>(40 * n), 0, 0}, 0, n, 0);
      playerStruct& rec = player[n];
      rec.health = 0.4f * rec.maxHealth;
      rec.pendingHealth = 0.3f * rec.maxHealth;
      rec.energy = 0.5f * rec.maxEnergy;
      rec.pendingEnergy = 0.2f * rec.maxEnergy;
      rec.experience = experienceFor(2) + 40;
      body->energyLock = n == 3 ? 30 : 0;
    }
    HUDInit();
    int entries = 0;
    timedFieldShare(state, [&] {
      newFrame();
      ++drawFrameNm;
      if (drawFrameNm % 40 == 0)
        for (int n = 0; n < 4; ++n) hudGivePlayerGold(n, Point3{static_cast<float>(40 * n), 0, 0}, 25);
      HUDDrawFrame();
      entries = nmDrawUsed - 8;  // past the lists' own heads
    });
    state.counters["draw-list entries"] = entries;
    hudFinishGold();
    nmPlayers = 1;
  });
}
BENCHMARK(BM_HUDDrawFrame)->UseRealTime();

// The typewriter's step on the longest line the box takes: the whole text
// laid out with the medium font, one more character revealed, over and over
// from the first character to the full page.
void BM_dialogTypewriter(benchmark::State& state) {
  withScreens([&] {
    const char* words[] = {"the ", "miller ", "speaks ", "of ", "wraiths ", "beyond ", "old ", "mill, "};
    resetTextBody();
    textBody[0] = textBody[1] = ' ';
    int n = 2;
    for (int w = 0; n < 2 + kDlgLineChars; ++w)
      for (const char* c = words[w % 8]; *c && n < 2 + kDlgLineChars; ++c) textBody[n++] = static_cast<unsigned short>(*c);
    textBodyLen = n;
    dlgRestartTypewriter();
    int steps = 0, longest = 0;
    timedFieldShare(state, [&] {
      newFrame();
      dlgTypewriterStep();
      ++steps;
      if (dialogView().textPageDone) {
        longest = std::max(longest, steps);
        steps = 0;
        dlgRestartTypewriter();
      }
    });
    state.counters["steps per page"] = longest;
    resetTextBody();
  });
}
BENCHMARK(BM_dialogTypewriter)->UseRealTime();

}  // namespace
