// The program's entry on the host: mounts the disc, sets the host's devices up
// as the console has them at power-on (one controller in port 1), and runs the
// game core's main on the game's main thread until the run ends: the frames
// asked for are done, the window is closed, the game ends itself, or it asks
// for the disc's boot program (which is this program again).
//
// Headless runs take the virtual clock: every field comes as soon as the game
// waits for it, so a run is as fast as the machine and the same every time. A
// window runs on wall time, 50 fields a second.
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "gamecore/kernel/core.h"
#include "platform/disc.h"
#include "platform/display.h"
#include "platform/dma.h"
#include "platform/gs.h"
#include "platform/iop_modules.h"
#include "platform/kernel.h"
#include "platform/keyboard.h"
#include "platform/log.h"
#include "platform/pad.h"
#include "platform/session.h"

namespace {

struct Options {
  std::string disc;
  long long frames = 0;
  bool window = false;
  std::string padScript;
  std::string png;
  bool heldDma = false;
};

void usage() {
  hostPrint(
      "usage: fourfold [--disc DIR] [--frames N] [--window] [--pads FILE] [--png FILE] [--held-dma] [--net]\n"
      "                [--mainmenu]\n"
      "  --disc DIR    the disc folder (default: the sample disc beside the program)\n"
      "  --frames N    end cleanly after N frames (default: run until stopped)\n"
      "  --window      show the picture in a window and run on wall time\n"
      "  --pads FILE   controller input by field (see platform/pad.h)\n"
      "  --png FILE    at the end, write the picture on screen as a PNG\n"
      "  --held-dma    hold DMA transfers until the frame's end (same picture; shows\n"
      "                packets freed or rewritten before the DMA read them)\n"
      "  --net         start in network mode; --mainmenu: start at the game's menus\n");
}

std::string programFolder() {
  std::error_code ec;
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string(".") : self.parent_path().string();
}

// Host options are taken out; everything else is the game's command line.
bool parse(int argc, char** argv, Options* o, std::vector<char*>* game) {
  game->push_back(argv[0]);
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&](const char* what) -> const char* {
      if (i + 1 >= argc) {
        hostPrintf("fourfold: %s needs %s\n", a.c_str(), what);
        return nullptr;
      }
      return argv[++i];
    };
    if (a == "--help" || a == "-h") {
      usage();
      std::exit(0);
    } else if (a == "--disc") {
      const char* v = value("a folder");
      if (!v) return false;
      o->disc = v;
    } else if (a == "--frames") {
      const char* v = value("a number");
      if (!v) return false;
      char* end = nullptr;
      o->frames = std::strtoll(v, &end, 10);
      if (*end != 0 || o->frames < 1) {
        hostPrintf("fourfold: --frames needs a positive number, not '%s'\n", v);
        return false;
      }
    } else if (a == "--window") {
      o->window = true;
    } else if (a == "--held-dma") {
      o->heldDma = true;
    } else if (a == "--pads") {
      const char* v = value("a file");
      if (!v) return false;
      o->padScript = v;
    } else if (a == "--png") {
      const char* v = value("a file");
      if (!v) return false;
      o->png = v;
    } else {
      game->push_back(argv[i]);
    }
  }
  game->push_back(nullptr);
  return true;
}

bool loadPadScript(const std::string& path) {
  std::ifstream in(path);
  if (!in) {
    hostPrintf("fourfold: cannot read '%s'\n", path.c_str());
    return false;
  }
  std::stringstream text;
  text << in.rdbuf();
  std::string error;
  if (!hostPadLoadScript(text.str(), &error)) {
    hostPrintf("fourfold: %s: %s\n", path.c_str(), error.c_str());
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  std::vector<char*> game;
  if (!parse(argc, argv, &o, &game)) {
    usage();
    return 2;
  }
  if (o.disc.empty()) o.disc = programFolder() + "/disc";
  if (!hostDiscMount(o.disc)) {
    hostPrintf("fourfold: cannot mount the disc folder '%s' (build it with the build script)\n", o.disc.c_str());
    return 2;
  }

  HostKernelConfig config;
  config.clock = o.window ? HostClockMode::Wall : HostClockMode::Virtual;
  hostKernelInit(config);
  hostSessionReset();
  hostSessionSetFrameLimit(o.frames);
  hostIopReset();
  hostDisplayReset();
  hostDmaSetTiming(o.heldDma ? HostDmaTiming::AtFrameEnd : HostDmaTiming::AtStart);
  hostPadResetDevices();
  hostKbdReset();
  hostPadPlug(0, 0, HostPadKind::Pressure);
  if (!o.padScript.empty() && !loadPadScript(o.padScript)) return 2;
  if (o.window) {
    if (hostDisplayOpenWindow("fourfold", 2)) {
      hostPadUseSdl(true);
      hostKbdUseSdl(true);
    } else {
      hostPrint("fourfold: no window could be opened; running without one\n");
    }
  }

  const int gameArgc = static_cast<int>(game.size()) - 1;
  hostKernelRunMain([&] { coreMain(gameArgc, game.data()); });

  hostKbdUseSdl(false);
  hostPadUseSdl(false);
  hostDisplayCloseWindow();
  if (!o.png.empty()) hostWritePng(o.png, hostGsReadDisplay());
  hostKernelShutdown();
  hostDiscUnmount();
  const HostSessionEnd& end = hostSessionEnd();
  switch (end.kind) {
    case HostSessionEndKind::Exit:
      return end.status;
    case HostSessionEndKind::Exec:
      // The disc's boot program is this program: start it afresh.
      hostPrintf("fourfold: starting %s\n", end.path.c_str());
      execv("/proc/self/exe", argv);
      hostPrintf("fourfold: cannot start again: %s\n", std::strerror(errno));
      return 1;
    default:
      return 0;
  }
}
