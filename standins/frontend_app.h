// Stand-in declaration of the front end's entry, used before the launcher
// and the set-up program are built (see README.md). The real front end
// replaces this header and frontend_app.cpp.
#pragma once

// Runs the online front end once. 100 asks for a network game, with the mode
// (1 host, 2 join), the peer count, the peers' addresses (dotted quads in the
// 32-byte buffers) and ports, and this console's index written; anything else
// returns to the game's menus.
int klv_main(const char* description, int* mode, int* count, char** addresses, int* ports, int* myIndex,
             char** localAddresses, int* localPorts, bool noInterface, const char* playerName,
             const char* className, int difficulty, int language);
