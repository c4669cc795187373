// Start-up and the main sequence: the engine's start-up, the I/O processor's
// modules, the legal and logo screens, the command line and the outer loop
// that alternates between the game's menus, a game and the online front end.
#pragma once

#include <cstdint>

// The game language: 0 English, 1 Spanish, 2 Italian, 3 French, 4 German. It
// picks the text lump, the legal screen's bottom picture and the language
// handed to the online front end.
extern int8_t language;
