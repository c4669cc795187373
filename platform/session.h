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
#include <functional>
#include <string>
#include <vector>

enum class HostSessionEndKind {
  Running,       // not ended
  Exit,          // the program ended with a status
  Exec,          // the program asked to start another program from the disc
  FrameLimit,    // the frames the host was asked to run are done
  WindowClosed,  // the person closed the window
  Interrupted,   // the host asked the run to stop (SIGINT)
};

struct HostSessionEnd {
  HostSessionEndKind kind = HostSessionEndKind::Running;
  int status = 0;    // exit status (Exit; 0 for the host's own ends)
  std::string path;  // the program asked for (Exec)
  std::vector<std::string> args;  // and its arguments
};

// Back to a run that has not ended, without a frame limit.
void hostSessionReset();
// After this many finished frames the run ends (0: no limit).
void hostSessionSetFrameLimit(int64_t frames);
// The game's frame end calls this once per finished frame.
void hostSessionFrameDone();
int64_t hostSessionFrames();
// Asks the run to end cleanly at the next finished frame; safe in a signal
// handler.
void hostSessionInterrupt();

// Ends the program with an exit status. Game threads only.
[[noreturn]] void hostSessionExit(int status);
// Starts the program at a disc path in place of this one. Game threads only.
[[noreturn]] void hostSessionExec(const char* path);
// The same with an argument list. The request is recorded; a hook set by a
// test sees it first (and may throw to take control back).
[[noreturn]] void hostSessionExecWith(const char* path, int argc, const char* const* argv);
using HostExecHook = std::function<void(const std::string& path, const std::vector<std::string>& args)>;
// Returns the hook it replaces; null removes it.
HostExecHook hostSetExecHook(HostExecHook hook);

const HostSessionEnd& hostSessionEnd();
