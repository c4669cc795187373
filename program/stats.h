// --stats: once a second of wall time, a line with the fields and frames a
// second, and what the GS's drawing and the game's own work took per frame.
#pragma once

#include <string>

// Starts the counting from now; the lines come from the vertical blank.
void startStats();

// --gs-record: from the first vertical blank at or past the frame to the
// first one past it, the GS's input is recorded and written to the file.
void startGsRecording(long long frame, const std::string& file);
