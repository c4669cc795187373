// The sample disc of data/disc.manifest, made once for a whole test program:
// writing it takes seconds, longer than many of the tests that boot it.
#pragma once

#include <string>

#include "tools/writers/disc_writer.h"

// The disc's files, built from the manifest on the first call.
const toolwriters::DiscFolderWriter& sampleDiscFiles();
// A folder holding the disc: the build's own (build/disc, which the build
// makes before the tests), or else one written once into a temporary folder
// that goes when the program ends. Mounted as it is, never written to.
const std::string& sampleDiscFolderPath();
