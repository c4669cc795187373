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
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "frontend/game/viorvaninterface.h"
#include "gamecore/kernel/core.h"
#include "platform/storage/disc.h"
#include "platform/display.h"
#include "platform/dma.h"
#include "platform/gs.h"
#include "platform/net/hostsock.h"
#include "platform/iop/iop_modules.h"
#include "platform/kernel.h"
#include "platform/input/keyboard.h"
#include "platform/log.h"
#include "platform/net/netif.h"
#include "platform/storage/memcard.h"
#include "platform/input/pad.h"
#include "platform/session.h"
#include "program/options.h"
#include "program/stats.h"
#include "program/window.h"

namespace {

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
  std::string error;
  switch (parseOptions(argc, argv, &o, &error)) {
    case OptionsParse::Help:
      std::fputs(helpText().c_str(), stdout);
      return 0;
    case OptionsParse::Refused:
      hostPrintf("fourfold: %s\n", error.c_str());
      hostPrint(usageLine());
      return 2;
    case OptionsParse::Run:
      break;
  }
  if (o.disc.empty()) o.disc = programFolder() + "/disc";
  if (!hostDiscMount(o.disc)) {
    hostPrintf("fourfold: cannot mount the disc folder '%s' (build it with the build script)\n", o.disc.c_str());
    return 2;
  }
  // A level the disc lacks is named with the ones it has, before the game
  // starts only to stop on a missing lump.
  if (!o.level.empty() && !discHasLevel(o.level)) {
    std::string levels;
    for (const std::string& l : discLevels()) levels += (levels.empty() ? "" : ", ") + l;
    hostPrintf("fourfold: the disc has no level '%s'; its levels are: %s\n", o.level.c_str(), levels.c_str());
    hostDiscUnmount();
    return 1;
  }
  std::vector<char*> game = {argv[0]};
  for (std::string& a : o.game) game.push_back(a.data());
  game.push_back(nullptr);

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
  if (!hostGsSetRasterKernel(o.rasterKernel)) {
    hostPrintf("fourfold: this processor lacks the instructions of the --raster-kernel asked for\n");
    hostKernelShutdown();
    hostDiscUnmount();
    return 2;
  }
  hostPadResetDevices();
  hostKbdReset();
  hostPadPlug(0, 0, HostPadKind::Pressure);
  if (o.players > 1) hostPadSetMultitap(0, true);
  for (int slot = 1; slot < o.players; ++slot) hostPadPlug(0, slot, HostPadKind::Pressure);
  hostMcResetDevices();
  if (o.card.empty()) o.card = programFolder() + "/card";
  if (!hostMcInsert(0, 0, o.card)) hostPrintf("fourfold: cannot use '%s' as the memory card; no card is inserted\n", o.card.c_str());
  if (!o.padScript.empty() && !loadPadScript(o.padScript)) return 2;
  if (o.window) openGameWindow();

  if (o.stats) startStats();
  if (!o.gsRecordFile.empty()) startGsRecording(o.gsRecordFrame, o.gsRecordFile);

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
  // A stop names the frame it came in, so that a long or random run can be
  // played again to that point.
  hostSetStopHook([](const std::string&) {
    hostPrintf("fourfold: stopped at frame %lld\n", static_cast<long long>(hostSessionFrames()));
    std::abort();
  });
  // Ctrl-C ends the run at the next frame, with the picture written.
  std::signal(SIGINT, [](int) { hostSessionInterrupt(); });
  const int gameArgc = static_cast<int>(game.size()) - 1;
  hostKernelRunMain([&] { coreMain(gameArgc, game.data()); });
  hostGsSetRasterThreads(1);

  closeGameWindow();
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
