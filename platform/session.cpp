#include "platform/session.h"

#include <csignal>

#include "platform/gs.h"
#include "platform/hostmem.h"
#include "platform/kernel.h"
#include "platform/log.h"

namespace {

struct Session {
  HostSessionEnd end;
  int64_t frames = 0;
  int64_t limit = 0;
};

volatile std::sig_atomic_t gInterrupted = 0;

HostExecHook& execHook() {
  static HostExecHook hook;
  return hook;
}

Session& S() {
  static Session s;
  return s;
}

// Ends the run: the kernel stops it at the caller's next block, which comes at
// once, and unwinds this thread from there.
[[noreturn]] void endHere() {
  hostKernelPowerOff();
  for (;;) hostThreadSleep();
}

void endWith(HostSessionEndKind kind) {
  Session& s = S();
  if (s.end.kind != HostSessionEndKind::Running) return;
  s.end.kind = kind;
  hostKernelPowerOff();
}

}  // namespace

void hostSessionReset() {
  HostAllocScope hostAllocScope;
  S() = Session{};
  gInterrupted = 0;
}

void hostSessionSetFrameLimit(int64_t frames) {
  HostAllocScope hostAllocScope;
  S().limit = frames > 0 ? frames : 0;
}

void hostSessionFrameDone() {
  HostAllocScope hostAllocScope;
  Session& s = S();
  ++s.frames;
  if (s.limit > 0 && s.frames >= s.limit) {
    if (s.end.kind == HostSessionEndKind::Running)
      hostPrintf("host: %lld frames done (field %llu)\n", static_cast<long long>(s.frames),
                 static_cast<unsigned long long>(hostFieldCount()));
    endWith(HostSessionEndKind::FrameLimit);
  } else if (hostDisplayWindowClosed()) {
    endWith(HostSessionEndKind::WindowClosed);
  } else if (gInterrupted) {
    endWith(HostSessionEndKind::Interrupted);
  }
}

void hostSessionInterrupt() { gInterrupted = 1; }

int64_t hostSessionFrames() {
  HostAllocScope hostAllocScope;
  return S().frames;
}

void hostSessionExit(int status) {
  HostAllocScope hostAllocScope;
  Session& s = S();
  if (s.end.kind == HostSessionEndKind::Running) {
    s.end.kind = HostSessionEndKind::Exit;
    s.end.status = status;
  }
  endHere();
}

void hostSessionExec(const char* path) {
  HostAllocScope hostAllocScope;
  Session& s = S();
  if (s.end.kind == HostSessionEndKind::Running) {
    s.end.kind = HostSessionEndKind::Exec;
    s.end.path = path ? path : "";
  }
  endHere();
}

void hostSessionExecWith(const char* path, int argc, const char* const* argv) {
  std::vector<std::string> args;
  std::string where;
  {
    HostAllocScope hostAllocScope;
    where = path ? path : "";
    for (int i = 0; i < argc; ++i) args.emplace_back(argv && argv[i] ? argv[i] : "");
    Session& s = S();
    if (s.end.kind == HostSessionEndKind::Running) {
      s.end.kind = HostSessionEndKind::Exec;
      s.end.path = where;
      s.end.args = args;
    }
  }
  if (execHook()) execHook()(where, args);
  endHere();
}

HostExecHook hostSetExecHook(HostExecHook hook) {
  HostAllocScope hostAllocScope;
  HostExecHook old = std::move(execHook());
  execHook() = std::move(hook);
  return old;
}

const HostSessionEnd& hostSessionEnd() {
  HostAllocScope hostAllocScope;
  return S().end;
}
