// Pictures of the sample disc as the game shows them: the game's own 2D and
// text drawing run from a disc folder through the host GS, and the display
// circuit's picture read back. For the screenshot tool and its test.
#pragma once

#include <string>

#include "platform/gs.h"

namespace toolwriters {

struct SampleScreens {
  HostImage legal;  // the legal notice, both halves, in the given language
  HostImage text;   // a framed text screen in the game's fonts
};

// Mounts the disc folder, starts as much of the engine as the screens need
// (on the virtual clock), draws a few frames of each screen and reads the
// display. False with a reason when the disc cannot be mounted or lacks a
// lump; nothing else of the host stays changed.
bool renderSampleScreens(const std::string& discFolder, int language, SampleScreens* out, std::string* error);

}  // namespace toolwriters
