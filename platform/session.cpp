#include "platform/session.h"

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
      hostPrintf("host: %lld frames done\n", static_cast<long long>(s.frames));
    endWith(HostSessionEndKind::FrameLimit);
  } else if (hostDisplayWindowClosed()) {
    endWith(HostSessionEndKind::WindowClosed);
  }
}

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

const HostSessionEnd& hostSessionEnd() {
  HostAllocScope hostAllocScope;
  return S().end;
}
