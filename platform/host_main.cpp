// The program's entry on the host: mounts the disc, sets the host's devices up
// as the console has them at power-on (one controller in port 1), and runs the
// game core's main on the game's main thread until the run ends: the frames
// asked for are done, the window is closed, the game ends itself, or it asks
// for the disc's boot program (which is this program again).
//
// Headless runs take the virtual clock: every field comes as soon as the game
// waits for it, so a run is as fast as the machine and the same every time. A
// window runs on wall time, 50 fields a second, with the GS's rasteriser on
// band workers. Without a picture the GS draws nothing at all (and nothing may
// read a picture back).
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "frontend/game/viorvaninterface.h"
#include "gamecore/kernel/core.h"
#include "platform/disc.h"
#include "platform/display.h"
#include "platform/dma.h"
#include "platform/gs.h"
#include "platform/hostsock.h"
#include "platform/iop_modules.h"
#include "platform/kernel.h"
#include "platform/keyboard.h"
#include "platform/log.h"
#include "platform/netif.h"
#include "platform/memcard.h"
#include "platform/pad.h"
#include "platform/session.h"

namespace {

struct Options {
  std::string disc;
  long long frames = 0;
  bool window = false;
  std::string padScript;
  std::string card;
  std::string png;
  bool heldDma = false;
  bool noPicture = false;
  bool stats = false;
  bool referenceRaster = false;
  int rasterThreads = 0;  // 0: the default (1 headless, more with a window)
  int players = 1;        // controllers plugged: more than one behind a multitap
  std::string address;    // this console's own loopback address
  std::string lobbyAccount;  // NAME:PASSWORD of the lobby's automatic login
  bool netDown = false;      // the network interface starts down
};

void usage() {
  hostPrint(
      "usage: fourfold [--disc DIR] [--card DIR] [--frames N] [--window] [--pads FILE] [--png FILE] [--held-dma] [--no-picture]\n"
      "                [--stats] [--raster-threads N] [--reference-raster] [--net] [--mainmenu]\n"
      "  --disc DIR    the disc folder (default: the sample disc beside the program)\n"
      "  --card DIR    the memory card in port 1 (default: the folder \"card\" beside\n"
      "                the program); a file \"probe.kvz\" at its top turns debugging on\n"
      "  --frames N    end cleanly after N frames (default: run until stopped)\n"
      "  --window      show the picture in a window and run on wall time\n"
      "  --pads FILE   controller input by field (see platform/pad.h)\n"
      "  --png FILE    at the end, write the picture on screen as a PNG\n"
      "  --held-dma    hold DMA transfers until the frame's end (same picture; shows\n"
      "                packets freed or rewritten before the DMA read them)\n"
      "  --no-picture  the GS takes everything but draws no pixel (not with --window\n"
      "                or --png): for long runs that need no picture\n"
      "  --stats       every second: fields a second, and the GS's drawing and the\n"
      "                game's own work per frame\n"
      "  --raster-threads N  GS band workers (default 1, or up to 4 with --window)\n"
      "  --reference-raster  draw every pixel through the GS's reference rasteriser\n"
      "                (slow; the same picture)\n"
      "  --address A   this console's own address, on loopback (127.x.y.z): two\n"
      "                instances on one machine each take their own\n"
      "  --lobby-account NAME:PASSWORD  the lobby's automatic login\n"
      "  --net-down    the network interface starts down, with one Ethernet\n"
      "                configuration on the card: the online front end runs its\n"
      "                set-up program (title menu, connect screen) first\n"
      "  --net         start in network mode; --mainmenu: start at the game's menus\n"
      "  --level NAME  start in that level; --players N: with N players (1-4), each\n"
      "                on its own controller behind a multitap in port 1;\n"
      "                --character N: the first player of character type N (0-9);\n"
      "                --entrance NAME: at the level's start of that name\n");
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
    } else if (a == "--card") {
      const char* v = value("a folder");
      if (!v) return false;
      o->card = v;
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
    } else if (a == "--no-picture") {
      o->noPicture = true;
    } else if (a == "--stats") {
      o->stats = true;
    } else if (a == "--reference-raster") {
      o->referenceRaster = true;
    } else if (a == "--raster-threads") {
      const char* v = value("a number");
      if (!v) return false;
      char* end = nullptr;
      const long n = std::strtol(v, &end, 10);
      if (*end != 0 || n < 1 || n > 16) {
        hostPrintf("fourfold: --raster-threads needs a number from 1 to 16, not '%s'\n", v);
        return false;
      }
      o->rasterThreads = static_cast<int>(n);
    } else if (a == "--pads") {
      const char* v = value("a file");
      if (!v) return false;
      o->padScript = v;
    } else if (a == "--png") {
      const char* v = value("a file");
      if (!v) return false;
      o->png = v;
    } else if (a == "--address") {
      const char* v = value("a loopback address");
      if (!v) return false;
      unsigned q[4] = {};
      char tail = 0;
      if (std::sscanf(v, "%u.%u.%u.%u%c", &q[0], &q[1], &q[2], &q[3], &tail) != 4 || q[0] != 127 || q[1] > 255 ||
          q[2] > 255 || q[3] > 255) {
        hostPrintf("fourfold: --address needs a loopback address (127.x.y.z), not '%s'\n", v);
        return false;
      }
      o->address = v;
    } else if (a == "--net-down") {
      o->netDown = true;
    } else if (a == "--lobby-account") {
      const char* v = value("NAME:PASSWORD");
      if (!v) return false;
      if (!std::strchr(v, ':') || *v == ':') {
        hostPrintf("fourfold: --lobby-account needs NAME:PASSWORD\n");
        return false;
      }
      o->lobbyAccount = v;
    } else {
      // The game's own "--players N" needs a controller per player here.
      if (a == "--players" && i + 1 < argc) o->players = std::clamp(std::atoi(argv[i + 1]), 1, 4);
      game->push_back(argv[i]);
    }
  }
  game->push_back(nullptr);
  if (o->noPicture && (o->window || !o->png.empty())) {
    hostPrintf("fourfold: --no-picture leaves nothing for %s to show\n", o->window ? "--window" : "--png");
    return false;
  }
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

// --stats: once a second of wall time, from the vertical blank.
struct Stats {
  std::chrono::steady_clock::time_point since;
  uint64_t fields = 0;
  int64_t frames = 0;
  uint64_t idleNs = 0;
};
Stats gStats;

void statsOnVBlank(int) {
  ++gStats.fields;
  const auto now = std::chrono::steady_clock::now();
  const double seconds = std::chrono::duration<double>(now - gStats.since).count();
  if (seconds < 1.0) return;
  const int64_t frames = hostSessionFrames() - gStats.frames;
  const uint64_t idle = hostKernelIdleNanos();
  const double rasterMs = static_cast<double>(hostGsTakeRasterNanoseconds()) / 1e6;
  // The game's threads worked whenever they were not all blocked; what of
  // that went to the GS's drawing is the rasteriser's.
  const double busyMs = seconds * 1e3 - static_cast<double>(idle - gStats.idleNs) / 1e6;
  const double perFrame = frames > 0 ? 1.0 / static_cast<double>(frames) : 0.0;
  hostPrintf("stats: %.1f fields/s, %.1f frames/s, raster %.2f ms/frame, game %.2f ms/frame\n",
             static_cast<double>(gStats.fields) / seconds, static_cast<double>(frames) / seconds, rasterMs * perFrame,
             std::max(0.0, busyMs - rasterMs) * perFrame);
  gStats = Stats{now, 0, hostSessionFrames(), idle};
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
  hostGsSetPicture(!o.noPicture);
  hostGsSetRaster(o.referenceRaster ? HostGsRaster::Reference : HostGsRaster::Spans);
  const int cores = static_cast<int>(std::thread::hardware_concurrency());
  hostGsSetRasterThreads(o.rasterThreads ? o.rasterThreads : (o.window ? std::clamp(cores - 2, 1, 4) : 1));
  hostPadResetDevices();
  hostKbdReset();
  hostPadPlug(0, 0, HostPadKind::Pressure);
  if (o.players > 1) hostPadSetMultitap(0, true);
  for (int slot = 1; slot < o.players; ++slot) hostPadPlug(0, slot, HostPadKind::Pressure);
  hostMcResetDevices();
  if (o.card.empty()) o.card = programFolder() + "/card";
  if (!hostMcInsert(0, 0, o.card)) hostPrintf("fourfold: cannot use '%s' as the memory card; no card is inserted\n", o.card.c_str());
  if (!o.padScript.empty() && !loadPadScript(o.padScript)) return 2;
  if (o.window) {
    if (hostDisplayOpenWindow("fourfold", 2)) {
      hostPadUseSdl(true);
      hostKbdUseSdl(true);
    } else {
      hostPrint("fourfold: no window could be opened; running without one\n");
    }
  }

  if (o.stats) {
    hostGsSetRasterTiming(true);
    gStats.since = std::chrono::steady_clock::now();
    hostHandlerAdd(HostInterrupt::VBlankStart, statsOnVBlank);
    hostInterruptEnable(HostInterrupt::VBlankStart, true);
  }

  if (o.netDown) hostNetCtlInteractiveDefaults();
  if (!o.address.empty()) {
    unsigned q[4] = {};
    std::sscanf(o.address.c_str(), "%u.%u.%u.%u", &q[0], &q[1], &q[2], &q[3]);
    const HostInetAddress own = hostInetAddressV4(static_cast<uint8_t>(q[0]), static_cast<uint8_t>(q[1]),
                                                  static_cast<uint8_t>(q[2]), static_cast<uint8_t>(q[3]));
    hostSetOwnAddress(&own);
  }
  if (!o.lobbyAccount.empty()) {
    VILobbySettings s = lobbySettings();
    const size_t colon = o.lobbyAccount.find(':');
    s.autoLoginName = o.lobbyAccount.substr(0, colon);
    s.autoLoginPassword = o.lobbyAccount.substr(colon + 1);
    setLobbySettings(s);
  }
  // Ctrl-C ends the run at the next frame, with the picture written.
  std::signal(SIGINT, [](int) { hostSessionInterrupt(); });
  const int gameArgc = static_cast<int>(game.size()) - 1;
  hostKernelRunMain([&] { coreMain(gameArgc, game.data()); });
  hostGsSetRasterThreads(1);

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
    case HostSessionEndKind::Exec: {
      std::string request = end.path;
      for (const std::string& a : end.args) request += " " + a;
      hostPrintf("fourfold: starting %s\n", request.c_str());
      // A setting may name a host program to run for a disc program other
      // than the game's own (the console's network configuration); it gets
      // the disc path and the arguments, never through a shell.
      if (const char* command = std::getenv("FOURFOLD_EXEC_COMMAND"); command && *command && !end.args.empty()) {
        std::vector<char*> av;
        av.push_back(const_cast<char*>(command));
        av.push_back(const_cast<char*>(end.path.c_str()));
        for (const std::string& a : end.args) av.push_back(const_cast<char*>(a.c_str()));
        av.push_back(nullptr);
        execvp(command, av.data());
        hostPrintf("fourfold: cannot run %s: %s\n", command, std::strerror(errno));
      }
      // Otherwise the game runs again with its command line, as the console
      // comes back to the disc's boot program.
      execv("/proc/self/exe", argv);
      hostPrintf("fourfold: cannot start again: %s\n", std::strerror(errno));
      return 1;
    }
    default:
      return 0;
  }
}
