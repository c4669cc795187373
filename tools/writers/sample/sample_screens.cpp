// The screens are drawn with the game's calls: this file only sets the
// engine up as its start-up does and runs frames.
#include "tools/writers/sample/sample_screens.h"

#include <climits>
#include <functional>

#include "gamecore/graphics/draw.h"
#include "gamecore/graphics/draw2d.h"
#include "gamecore/graphics/font.h"
#include "gamecore/graphics/texture.h"
#include "gamecore/kernel/cd.h"
#include "gamecore/kernel/core.h"
#include "gamecore/kernel/engine.h"
#include "gamecore/kernel/lump.h"
#include "gamecore/kernel/mem.h"
#include "gamecore/kernel/text.h"
#include "platform/display.h"
#include "platform/iop/iop_memory.h"
#include "platform/kernel.h"
#include "platform/mainmem.h"
#include "platform/storage/disc.h"

namespace toolwriters {

namespace {

// The engine's heap takes the 16 MB of main memory from 0x800000 up to 0x1800000.
constexpr uint32_t kHeapAt = 0x800000;
constexpr int kHeapBytes = 0x1000000;
constexpr int kFrames = 3;
constexpr int kLayer = 5;
constexpr unsigned int kWhite = 0x80808080;

const char* const kLegalBottom[] = {"legallinebottom.tex", "legallinebottom_spanish.tex",
                                    "legallinebottom_italian.tex", "legallinebottom_french.tex",
                                    "legallinebottom_german.tex", "legallinebottom.tex"};
// Indexed by language like the legal lines, but one entry shorter. Language 2 takes the unsuffixed
// text although it has a legal line of its own, and language 5 falls back to entry 0.
const char* const kTextLumps[] = {"gtext.lmp", "gtext_sp.lmp", "gtext.lmp", "gtext_fr.lmp", "gtext_ge.lmp"};

bool present(const char* lump) { return cdDirectoryLookup(lump, nullptr, nullptr, 0); }

// Runs the same drawing through kFrames whole engine frames, so draw must be repeatable: it must
// not use up or advance anything it captures.
void frames(const std::function<void()>& draw) {
  for (int i = 0; i < kFrames; ++i) {
    engineFrameStart(0x80000000, true);
    draw();
    engineFrameEnd(true);
  }
}

void legalScreen(int lang) {
  auto* top = static_cast<_texture*>(lumpFindResource("plegal.lmp", "legalline.tex"));
  // The table has six entries, so a language outside 0 to 5 takes entry 0 instead of reading past
  // the end.
  auto* bottom = static_cast<_texture*>(lumpFindResource("plegal.lmp", kLegalBottom[lang >= 0 && lang <= 5 ? lang : 0]));
  frames([&] {
    _textureDrawColor(top, 0, 0, kLayer, kWhite);
    _textureDrawColor(bottom, 0, 256, kLayer, kWhite);
  });
}

void textScreen() {
  auto* big = static_cast<Font*>(lumpFindResource("pfont.lmp", "gamefonta.fnt"));
  auto* medium = static_cast<Font*>(lumpFindResource("pfont.lmp", "gamefontmed.fnt"));
  auto* small = static_cast<Font*>(lumpFindResource("pfont.lmp", "gamefontsmall.fnt"));
  frames([&] {
    rectangleDraw(0, 0, 640, 448, 3, 0x80301810);
    textureSmoothBorder(60, 50, 520, 340, 4, kWhite, 2, 0, 0);
    fontStart(big, 5, 0x80C0C0C0, -1);
    char title[] = "Sample text";
    fontPrintCentered(320, 80, title, -1);
    fontEnd();
    fontStart(medium, 5, 0x80A0B0C0, -1);
    // The 256 given to usprintf counts 16-bit characters, not bytes, and must match the array's
    // length.
    unsigned short body[256];
    usprintf(body, 256, textGetString("shock_rankdesc2"), 3);
    fontPrintWrapu(100, 150, body, 440, 0, 448, 30);
    unsigned short* question = textGetString("AreYouSure");
    fontPrintCenteredu(320, 260, question, -1);
    fontEnd();
    fontStart(small, 5, 0x80808080, 0x80);
    // The codes 0x100 and 0x101 do not fit in a byte, so this text is spelled out in 16-bit units
    // and closed by its own 0.
    unsigned short icons[] = {0x100, ' ', 'O', 'K', ' ', ' ', 0x101, ' ', 'B', 'a', 'c', 'k', 0};
    fontPrintCenteredu(320, 330, icons, -1);
    fontEnd();
  });
}

}  // namespace

// Sets up the host first, then runs the engine inside it and takes the host down again in reverse.
// out must not be null and is filled only once every lump has been found; error may be null.
bool renderSampleScreens(const std::string& discFolder, int lang, SampleScreens* out, std::string* error) {
  hostKernelInit();
  hostDisplayReset();
  hostIopMemoryReset();
  if (!hostDiscMount(discFolder)) {
    hostKernelShutdown();
    if (error) *error = "cannot mount " + discFolder;
    return false;
  }
  bool ok = true;
  // A return inside this function leaves only the engine's run. The outcome travels out in ok, and
  // the clean-up after the call happens either way.
  hostKernelRunMain([&] {
    hostMainStackFill(0xA5);
    memInit(hostMainMemPointer(kHeapAt), kHeapBytes);
    engineInstallVBlank();
    drawInit();
    // Textures get what is left of the GS's 4 MB of memory, from the buffer's start address to the
    // end.
    textureInit(textureBufferStartAddress, 0x400000 - textureBufferStartAddress);
    initSupersample();
    cdInit();
    // Each lump is looked up before it is loaded, so the first one lacking ends the run with its
    // name in the error.
    for (const char* lump : {"plegal.lmp", "pfont.lmp", "interfac.lmp", kTextLumps[lang >= 0 && lang < 5 ? lang : 0]}) {
      if (!present(lump)) {
        if (error) *error = std::string("the disc has no ") + lump;
        ok = false;
        return;
      }
      lumpLoad(lump);
    }
    // The display circuit as the engine's start-up leaves it.
    hostDisplayWrite(HostDisplayReg::Display2, gsDisplay(684, 66, 4, 0, 2559, 510));
    engineDisplayDisable = 0;
    supersampleMode = 1;
    language = static_cast<int8_t>(lang);
    legalScreen(lang);
    // Each picture must be read back before the next screen's frames are drawn over it.
    out->legal = hostGsReadDisplay();
    textScreen();
    out->text = hostGsReadDisplay();
    cdClear();
    lumpClear(INT_MAX);
  });
  // The language is a global of the engine, so it is put back to 0 for whatever runs next in this
  // process.
  language = 0;
  hostDiscUnmount();
  hostKernelShutdown();
  return ok;
}

}  // namespace toolwriters
