// A disc the game core can start from: the I/O processor's modules, the lumps
// start-up and a level load take (empty where they only need to be present),
// the legal and logo lumps and two levels, all written by the project's
// writers.
#pragma once

#include <map>
#include <string>

#include "tools/writers/bytes.h"
#include "tools/writers/disc_writer.h"

// The twenty modules of start-up, each taking 4 KB of I/O-processor memory.
void addBootModules(toolwriters::DiscFolderWriter& disc);
// Modules and lumps; levels "intro" and "varnholt" plus those named. A lump
// given by name ("select.lmp") takes the place of the plain one, or joins them.
toolwriters::DiscFolderWriter bootDisc(const std::string& extraLevels = "",
                                       const std::map<std::string, toolwriters::Bytes>& lumps = {});
