// Stand-in declarations of the game user interface's names used before it is
// built (see README.md). The real subsystem replaces this header and ui.cpp.
#pragma once

// Non-zero while a cut scene plays.
extern int cutMode;
