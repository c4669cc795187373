// Stand-in declaration of the graphics name that the game loop uses before it
// is built: the streaming of level texture pages (see README.md). The real
// code replaces this header and graphics.cpp.
#pragma once

// Streams the level's texture pages around the viewer (-1: all of them).
void texProcessLoad(int page);
