// The program's command line: the host's own options and the game's, each
// known by name and listed by --help. Anything else is refused before
// anything starts, so that a mistyped option never runs a game that ignores
// it.
#pragma once

#include <string>
#include <vector>

#include "platform/gs.h"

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
  long long gsRecordFrame = 0;  // --gs-record: the frame whose GS input is recorded
  std::string gsRecordFile;
  int rasterThreads = 0;  // 0: the default (1 headless, more with a window)
  HostGsRasterKernel rasterKernel = HostGsRasterKernel::Widest;
  int players = 1;        // controllers plugged: more than one behind a multitap
  std::string address;    // this console's own loopback address
  std::string lobbyAccount;  // NAME:PASSWORD of the lobby's automatic login
  bool netDown = false;      // the network interface starts down
  std::string level;         // the level the game starts in (empty: the title)
  std::vector<std::string> game;  // the game's own options, in the order given
};

enum class OptionsParse { Run, Help, Refused };

// Refused: *error holds the one line that says what is wrong.
OptionsParse parseOptions(int argc, const char* const* argv, Options* o, std::string* error);
// The line that follows a refusal.
const char* usageLine();
// Every option with what it does.
std::string helpText();

// The folder the program runs from: the sample disc and the memory card sit
// beside it by default.
std::string programFolder();

// The level a request names ("cavern_2" is the level "cavern") has its lump,
// or the glob that packs it, on the mounted disc.
bool discHasLevel(const std::string& request);
// The levels of the mounted disc: its lumps that carry a level's entry, by
// name, in order (a level packed only in a glob is not listed).
std::vector<std::string> discLevels();
