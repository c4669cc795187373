#include "program/options.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "platform/log.h"


void printUsage() {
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
bool parseOptions(int argc, char** argv, Options* o, std::vector<char*>* game) {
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
      printUsage();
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
