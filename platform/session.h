// One run of the game on the host, as the host's own entry starts it: how the
// run ends (the program's exit status, or the start of another program from
// the disc, which on the console replaces the running one), and the host's
// own limits on it (a number of frames after which it ends cleanly, the
// window being closed).
//
// Ending works through the host kernel: the run stops as soon as the calling
// thread blocks, which the calls below do at once.
#pragma once

#include <cstdint>
#include <string>

enum class HostSessionEndKind {
  Running,       // not ended
  Exit,          // the program ended with a status
  Exec,          // the program asked to start another program from the disc
  FrameLimit,    // the frames the host was asked to run are done
  WindowClosed,  // the person closed the window
};

struct HostSessionEnd {
  HostSessionEndKind kind = HostSessionEndKind::Running;
  int status = 0;    // exit status (Exit; 0 for the host's own ends)
  std::string path;  // the program asked for (Exec)
};

// Back to a run that has not ended, without a frame limit.
void hostSessionReset();
// After this many finished frames the run ends (0: no limit).
void hostSessionSetFrameLimit(int64_t frames);
// The game's frame end calls this once per finished frame.
void hostSessionFrameDone();
int64_t hostSessionFrames();

// Ends the program with an exit status. Game threads only.
[[noreturn]] void hostSessionExit(int status);
// Starts the program at a disc path in place of this one. Game threads only.
[[noreturn]] void hostSessionExec(const char* path);

const HostSessionEnd& hostSessionEnd();
