// The program's command line: the host's own options, taken out before the
// rest goes to the game as its command line.
#pragma once

#include <string>
#include <vector>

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

// The usage text, on the log.
void printUsage();

// The folder the program runs from: the sample disc and the memory card sit
// beside it by default.
std::string programFolder();

// Takes the host's options into *o and leaves the game's own arguments in
// *game, ending with a null as argv does. False, after a line on the log,
// for an option that is wrong.
bool parseOptions(int argc, char** argv, Options* o, std::vector<char*>* game);
