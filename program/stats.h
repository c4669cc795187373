// --stats: once a second of wall time, a line with the fields and frames a
// second, and what the GS's drawing and the game's own work took per frame.
#pragma once

// Starts the counting from now; the lines come from the vertical blank.
void startStats();
