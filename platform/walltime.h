// The host's calendar clock as text, for time-stamped log lines. Never used
// for anything that must be the same from run to run.
#pragma once

// Writes "YYYY-MM-DD HH:MM:SS.mmm" (local time) into the text, cut to size.
void hostWallTimeText(char* text, int size);
