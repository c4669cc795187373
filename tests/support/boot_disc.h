// A disc the game core can start from: the I/O processor's modules, the lumps
// start-up and a level load take (empty where they only need to be present),
// the legal and logo lumps and two levels, all written by the project's
// writers.
#pragma once

#include <string>

#include "tools/writers/disc_writer.h"

// The twenty modules of start-up, each taking 4 KB of I/O-processor memory.
void addBootModules(toolwriters::DiscFolderWriter& disc);
// Modules and lumps; levels "intro" and "varnholt" plus those named.
toolwriters::DiscFolderWriter bootDisc(const std::string& extraLevels = "");
