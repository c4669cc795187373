// The save games as the rest of the game sees them: the image, the card
// command queue, the card files, the acts and level memory, the network pack
// and the card daemon's modes (the card check and the slot browser are the
// modes' own: mcconfigure.h, mcbrowser.h).
#pragma once

#include "gamecore/save/acts.h"
#include "gamecore/save/mcasync.h"
#include "gamecore/save/mcfiles.h"
#include "gamecore/save/mcmodes.h"
#include "gamecore/save/netpack.h"
#include "gamecore/save/ramslot.h"

// The configuration record's words (words 13 + 9p to 21 + 9p are player p's
// nine button assignments).
constexpr int kMcGameConfigWords = kMcConfigWords;
