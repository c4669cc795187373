// The multi-console harness: 2 to 4 console processes (runner/netconsole.cpp)
// running the sample disc, their network stacks joined to one in-memory wire
// held here with its seeded impairment, every console advanced one field per
// round in strict turns so that a run repeats exactly from its seed. Each
// console reports the hash of its synchronised state after every real frame;
// a frame budget bounds each run and a wall-clock watchdog only ends
// stragglers.
#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/net/net.h"
#include "platform/net/net_wire.h"
#include "tests/gamecore/net/runner/harness_protocol.h"

namespace netgame {

struct ConsoleOptions {
  int disturbFrame = -1;  // the console's synchronised state drifts after this real frame
  int chatFrame = -1;     // the console sends a chat line after this real frame
  int kickFrame = -1;     // (the host) kicks kickPlayer out after this real frame
  int kickPlayer = -1;
  int leaveFrame = -1;       // the console's player leaves the game after this real frame
  int quickSpellFrame = -1;  // the console's player assigns a quick spell after this real frame
  int pngField = -1;      // the field into the game whose picture the console writes to png (and png.txt)
  std::string png;
  // The memory card and the saved games.
  std::string card;        // the folder inserted as the console's memory card
  bool savedGame = false;  // (the host) brings the saved game on its card instead of a new character
  int saveFrame = -1;      // the console's player saves the game after this real frame
  std::string describe;    // once in the game the console writes its start here (and how a save ended to .saved)
  bool sturdy = false;     // every player's health is topped up after each real frame (give it to every console)
  int woundFrame = -1;     // after this real frame the first player keeps a third of its health and the second
                           // none (give it to every console)
  // The console's controller from a number of fields into the game on, each
  // step held until the next (host pad button bits, stick 0-255, 128 at rest);
  // with none the player walks its square.
  struct PadStep {
    int field;
    uint32_t buttons;
    int lx = 128, ly = 128;
  };
  std::vector<PadStep> pads;
  int kickMenuFrame = -1;   // (the host) kicks kickMenuPlayer out through its pause menu after this real frame
  int kickMenuPlayer = -1;
  int leaveMenuFrame = -1;  // the console leaves through its pause menu after this real frame
  bool walkPages = false;   // the console walks the title's pages by presses into the game
};

// What a console said in its last report.
struct Status {
  int fields = 0;
  int realFrame = 0;
  int localFrame = 0;
  bool inGame = false;
  uint32_t outOfSync = 0;     // partners this console marked out of sync
  uint32_t disconnected = 0;  // partners it disconnected
  float aheadSquared = -1.0f; // squared distance of the predicted copy from the real object; -1 no copy
  // What the console's own player did in the real steps: frames striking,
  // casting and blocking, and the ground its real object covered.
  uint32_t strikes = 0, casts = 0, blocks = 0;
  float walked = 0.0f;
  int chatSeenAt = 0;         // the real frame after whose step a chat line "hello" had arrived; 0 not yet
  int dropFrame[4] = {-1, -1, -1, -1};  // per player: the settled frame it was dropped at; -1 none
  bool kickedOut = false;     // the host told this console it is kicked out
  int disconnectedAt[4] = {};  // per partner: the real frame after whose step it was gone; 0 not
  int quickSpellSeenAt = 0;   // the real frame after whose step player 2's quick spell had changed; 0 not yet
  // The real frames after whose step (0 not yet): a talk began, its highlighted
  // answer moved, the miller's errand was taken, the talk ended, a cut scene
  // began and ended; and the scene's steps played by its end.
  struct Talk {
    int from = 0, cursorMoved = 0, errand = 0, to = 0, sceneFrom = 0, sceneTo = 0, sceneSteps = 0;
  } talk;
  uint64_t datagramsSent = 0, bytesSent = 0;  // what the console put on the wire so far
  bool kickedOutShown = false;  // the HUD shows "netMessageKickedOut"
  bool left = false;            // the console left the game and stopped
  bool pressesMade = false;     // every press of its walk (pages, pause menu) is made
  std::string names[4];         // the players' names as the console sees them
  std::vector<int> busyTurns[4];  // per player: the real frames after whose step it turned busy (first 8)
  uint32_t kickListAfter = 0;   // (the host) the players its kick page listed once the kicked one was gone
};

// The whole games' impaired wire: 5% loss, 5% duplication, reordering
// within 3 frames and 40 ms of jittered delay.
inline HostNetImpairment impairedWire() {
  HostNetImpairment i;
  i.loss_ppm = 50000;
  i.duplicate_ppm = 50000;
  i.reorder_ppm = 100000;
  i.reorder_ms = 60;  // within 3 frames
  i.jitter_ms = 40;
  return i;
}

// A console's wire traffic per second of game time (50 fields) between two
// of its reports.
struct Traffic {
  double datagrams = 0, bytes = 0;
};
inline Traffic trafficBetween(const Status& from, const Status& to) {
  Traffic t;
  const double seconds = (to.fields - from.fields) / 50.0;
  if (seconds <= 0) return t;
  t.datagrams = static_cast<double>(to.datagramsSent - from.datagramsSent) / seconds;
  t.bytes = static_cast<double>(to.bytesSent - from.bytesSent) / seconds;
  return t;
}

class Harness {
 public:
  explicit Harness(uint64_t seed) : wire_(seed) {}
  ~Harness() { stop(); }

  void setImpairment(const HostNetImpairment& i) { wire_.setImpairment(i); }

  // Starts `count` consoles; console 0 hosts.
  bool start(int count, const std::vector<ConsoleOptions>& options = {}) {
    for (int i = 0; i < count; ++i) {
      int down[2], up[2];
      if (pipe(down) != 0 || pipe(up) != 0) return false;
      const ConsoleOptions o = i < static_cast<int>(options.size()) ? options[i] : ConsoleOptions{};
      const pid_t pid = fork();
      if (pid < 0) return false;
      if (pid == 0) {
        dup2(down[0], 3);
        dup2(up[1], 4);
        for (int fd : {down[0], down[1], up[0], up[1]})
          if (fd > 4) close(fd);
        const std::string index = std::to_string(i), n = std::to_string(count),
                          disturb = std::to_string(o.disturbFrame), field = std::to_string(o.pngField),
                          chat = std::to_string(o.chatFrame), kickFrame = std::to_string(o.kickFrame),
                          kickPlayer = std::to_string(o.kickPlayer), quick = std::to_string(o.quickSpellFrame),
                          leave = std::to_string(o.leaveFrame);
        std::vector<const char*> argv = {NET_CONSOLE_RUNNER, "--disc", SAMPLE_DISC_DIR, "--index", index.c_str(),
                                         "--count", n.c_str(), "--disturb", disturb.c_str(), "--chat", chat.c_str()};
        if (o.leaveFrame >= 0) {
          argv.push_back("--leave");
          argv.push_back(leave.c_str());
        }
        if (o.quickSpellFrame >= 0) {
          argv.push_back("--quick-spell");
          argv.push_back(quick.c_str());
        }
        if (o.kickFrame >= 0) {
          argv.push_back("--kick");
          argv.push_back(kickFrame.c_str());
          argv.push_back(kickPlayer.c_str());
        }
        const std::string kickMenu = std::to_string(o.kickMenuFrame), kickMenuPlayer = std::to_string(o.kickMenuPlayer),
                          leaveMenu = std::to_string(o.leaveMenuFrame);
        if (o.kickMenuFrame >= 0) {
          argv.push_back("--kick-menu");
          argv.push_back(kickMenu.c_str());
          argv.push_back(kickMenuPlayer.c_str());
        }
        if (o.leaveMenuFrame >= 0) {
          argv.push_back("--leave-menu");
          argv.push_back(leaveMenu.c_str());
        }
        if (o.walkPages) argv.push_back("--walk-pages");
        if (!o.png.empty()) {
          argv.push_back("--png");
          argv.push_back(field.c_str());
          argv.push_back(o.png.c_str());
        }
        const std::string saveFrame = std::to_string(o.saveFrame), woundFrame = std::to_string(o.woundFrame);
        for (const auto& [flag, value] : {std::pair<const char*, const std::string*>{"--card", &o.card},
                                          {"--describe", &o.describe},
                                          {"--save", o.saveFrame >= 0 ? &saveFrame : nullptr},
                                          {"--wound", o.woundFrame >= 0 ? &woundFrame : nullptr}})
          if (value && !value->empty()) {
            argv.push_back(flag);
            argv.push_back(value->c_str());
          }
        if (o.savedGame) argv.push_back("--saved-game");
        if (o.sturdy) argv.push_back("--sturdy");
        std::vector<std::string> padArgs;
        for (const ConsoleOptions::PadStep& s : o.pads)
          for (int v : {s.field, static_cast<int>(s.buttons), s.lx, s.ly}) padArgs.push_back(std::to_string(v));
        for (size_t k = 0; k < padArgs.size(); ++k) {
          if (k % 4 == 0) argv.push_back("--pad");
          argv.push_back(padArgs[k].c_str());
        }
        argv.push_back(nullptr);
        // The consoles' own chatter stays out of the test's output (or goes
        // to NETGAME_LOG_DIR/console-N.log when that is set).
        const char* logDir = getenv("NETGAME_LOG_DIR");
        const std::string log = logDir ? std::string(logDir) + "/console-" + index + ".log" : "/dev/null";
        const int quiet = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (quiet >= 0) dup2(quiet, 2);
        execv(NET_CONSOLE_RUNNER, const_cast<char* const*>(argv.data()));
        _exit(127);
      }
      close(down[0]);
      close(up[1]);
      Console c;
      c.pid = pid;
      c.toConsole = down[1];
      c.fromConsole = up[0];
      consoles_.push_back(std::move(c));
    }
    return true;
  }

  // One round: every console's report taken (its datagrams put on the wire),
  // the datagrams that reached it handed over with its next turn; then the
  // wire's clock moves one field on. False when a console is gone or silent.
  bool round() {
    for (size_t i = 0; i < consoles_.size(); ++i) {
      Console& c = consoles_[i];
      if (c.gone) continue;
      if (!takeReport(static_cast<int>(i))) {
        c.gone = true;
        error_ = "console " + std::to_string(i) + " stopped answering";
        return false;
      }
      // A console that left the game said so last and takes no more turns.
      if (c.status.left) {
        c.gone = true;
        continue;
      }
      giveTurn(static_cast<int>(i), false);
    }
    wire_.advance(20);
    ++rounds_;
    return true;
  }

  // Rounds until `done` holds or the budget runs out.
  template <class F>
  bool runUntil(F done, int budget) {
    for (int r = 0; r < budget; ++r) {
      if (!round()) return false;
      if (done()) return true;
    }
    error_ = "the frame budget ran out";
    return false;
  }

  // The console's process stops dead: it takes no more turns and sends nothing.
  void silence(int i) {
    Console& c = consoles_[i];
    if (c.pid > 0) {
      kill(c.pid, SIGKILL);
      waitpid(c.pid, nullptr, 0);
      c.pid = -1;
    }
    c.gone = true;
  }
  // A console that stopped taking turns by itself (it left the game) is
  // passed over from now on.
  void passOver(int i) { consoles_[i].gone = true; }
  bool gone(int i) const { return consoles_[i].gone; }

  void stop() {
    for (Console& c : consoles_) {
      if (!c.gone && c.started) giveTurnStop(c);
      if (c.toConsole >= 0) close(c.toConsole);
      if (c.fromConsole >= 0) close(c.fromConsole);
      c.toConsole = c.fromConsole = -1;
    }
    for (Console& c : consoles_) {
      if (c.pid > 0) {
        int status = 0;
        for (int i = 0; i < 200 && waitpid(c.pid, &status, WNOHANG) == 0; ++i) usleep(10000);
        if (waitpid(c.pid, &status, WNOHANG) == 0) {
          kill(c.pid, SIGKILL);
          waitpid(c.pid, &status, 0);
        }
        c.pid = -1;
      }
    }
  }

  int count() const { return static_cast<int>(consoles_.size()); }
  const Status& status(int i) const { return consoles_[i].status; }
  // Real frame -> hash, per console.
  const std::map<int, uint64_t>& hashes(int i) const { return consoles_[i].hashes; }
  const std::string& error() const { return error_; }
  // Every console's last report and the wire's counts, for a failure's message.
  std::string describe() const {
    std::string d = error_;
    for (size_t i = 0; i < consoles_.size(); ++i) {
      const Status& s = consoles_[i].status;
      d += "; console " + std::to_string(i) + ": field " + std::to_string(s.fields) + " real " +
           std::to_string(s.realFrame) + " local " + std::to_string(s.localFrame) + (s.inGame ? " in game" : "") +
           " out of sync " + std::to_string(s.outOfSync) + " disconnected " + std::to_string(s.disconnected);
    }
    const HostWire::Stats w = wire_.stats();
    d += "; wire sent " + std::to_string(w.sent) + " delivered " + std::to_string(w.delivered);
    return d;
  }
  int rounds() const { return rounds_; }
  HostWire& wire() { return wire_; }

  bool allInGame() const {
    for (const Console& c : consoles_)
      if (!c.status.inGame) return false;
    return true;
  }
  int slowestRealFrame() const {
    int slowest = INT32_MAX;
    for (const Console& c : consoles_)
      if (!c.gone) slowest = std::min(slowest, c.status.realFrame);
    return slowest;
  }

 private:
  struct Console {
    pid_t pid = -1;
    int toConsole = -1, fromConsole = -1;
    bool started = false, gone = false;
    std::map<uint32_t, int> wireIds;  // the console's connection -> the wire's
    Status status;
    std::map<int, uint64_t> hashes;
  };

  bool takeReport(int i) {
    Console& c = consoles_[i];
    // The watchdog: a console that says nothing for 30 s of wall time is ended
    // (ten times that under the address sanitizer, where a console's
    // start-up alone takes more than 30 s on a busy machine).
#if defined(__SANITIZE_ADDRESS__)
    constexpr int kSilenceMs = 300000;
#else
    constexpr int kSilenceMs = 30000;
#endif
    pollfd p{c.fromConsole, POLLIN, 0};
    if (poll(&p, 1, kSilenceMs) <= 0) {
      kill(c.pid, SIGKILL);
      return false;
    }
    uint32_t kind = 0;
    std::vector<uint8_t> payload;
    if (!harness::readMessage(c.fromConsole, &kind, &payload) || kind != harness::kReport) return false;
    c.started = true;
    harness::Reader r(payload.data(), payload.size());
    Status& s = c.status;
    s.fields = static_cast<int>(r.u32());
    s.realFrame = static_cast<int>(r.u32());
    s.localFrame = static_cast<int>(r.u32());
    s.inGame = r.u32() != 0;
    s.outOfSync = r.u32();
    s.disconnected = r.u32();
    const uint8_t* ahead = r.raw(4);
    if (ahead) std::memcpy(&s.aheadSquared, ahead, 4);
    s.strikes = r.u32();
    s.casts = r.u32();
    s.blocks = r.u32();
    if (const uint8_t* walked = r.raw(4)) std::memcpy(&s.walked, walked, 4);
    s.chatSeenAt = static_cast<int>(r.u32());
    for (int& f : s.dropFrame) f = static_cast<int>(r.u32());
    s.kickedOut = r.u32() != 0;
    s.quickSpellSeenAt = static_cast<int>(r.u32());
    for (int& at : s.disconnectedAt) at = static_cast<int>(r.u32());
    for (int* at : {&s.talk.from, &s.talk.cursorMoved, &s.talk.errand, &s.talk.to, &s.talk.sceneFrom, &s.talk.sceneTo,
                    &s.talk.sceneSteps})
      *at = static_cast<int>(r.u32());
    s.kickedOutShown = r.u32() != 0;
    s.left = r.u32() != 0;
    s.pressesMade = r.u32() != 0;
    for (std::vector<int>& turns : s.busyTurns) {
      turns.assign(std::min<uint32_t>(r.u32(), 8), 0);
      for (int& at : turns) at = static_cast<int>(r.u32());
    }
    s.kickListAfter = r.u32();
    for (std::string& name : s.names) {
      const uint8_t* b = r.raw(16);
      name = b ? std::string(reinterpret_cast<const char*>(b), strnlen(reinterpret_cast<const char*>(b), 16)) : "";
    }
    const uint32_t n = r.u32();
    for (uint32_t k = 0; k < n && r.ok(); ++k) {
      const int frame = static_cast<int>(r.u32());
      uint64_t h = 0;
      if (const uint8_t* b = r.raw(8)) std::memcpy(&h, b, 8);
      c.hashes[frame] = h;
    }
    uint8_t own[4];
    harness::consoleAddress(i, own);
    const HostInetAddress addr = hostInetAddressV4(own[0], own[1], own[2], own[3]);
    while (r.more() && r.ok()) {
      const uint8_t op = r.u8();
      const uint32_t id = r.u32();
      if (op == harness::kOpen) {
        const int port = static_cast<int>(r.u32());
        c.wireIds[id] = wire_.open(HOST_NET_UDP, addr, port);
      } else if (op == harness::kClose) {
        auto w = c.wireIds.find(id);
        if (w != c.wireIds.end()) {
          wire_.close(w->second);
          c.wireIds.erase(w);
        }
      } else if (op == harness::kSend) {
        const uint8_t* to = r.raw(4);
        const int port = static_cast<int>(r.u32());
        const uint32_t len = r.u32();
        const uint8_t* bytes = r.raw(len);
        auto w = c.wireIds.find(id);
        ++s.datagramsSent;
        s.bytesSent += len;
        if (to && bytes && w != c.wireIds.end())
          wire_.sendTo(w->second, bytes, static_cast<int>(len), 0, hostInetAddressV4(to[0], to[1], to[2], to[3]),
                       port, 0);
      } else {
        break;
      }
    }
    return r.ok();
  }

  void giveTurn(int i, bool stop) {
    Console& c = consoles_[i];
    harness::Writer w;
    w.u32(stop ? 1 : 0);
    harness::Writer deliveries;
    uint32_t n = 0;
    std::vector<uint8_t> buffer(4096);
    for (const auto& [id, wid] : c.wireIds) {
      for (;;) {
        HostInetAddress from{};
        int port = 0;
        const int got = wire_.recvFrom(wid, buffer.data(), static_cast<int>(buffer.size()), nullptr, &from, &port, 0);
        if (got < 0) break;
        const int len = std::min(got, static_cast<int>(buffer.size()));
        deliveries.u32(id);
        deliveries.raw(from.bytes, 4);
        deliveries.u32(static_cast<uint32_t>(port));
        deliveries.u32(static_cast<uint32_t>(len));
        deliveries.raw(buffer.data(), static_cast<size_t>(len));
        ++n;
      }
    }
    w.u32(n);
    w.raw(deliveries.bytes.data(), deliveries.bytes.size());
    if (!harness::writeMessage(c.toConsole, harness::kTurn, w.bytes)) c.gone = true;
  }
  void giveTurnStop(Console& c) {
    harness::Writer w;
    w.u32(1);
    w.u32(0);
    harness::writeMessage(c.toConsole, harness::kTurn, w.bytes);
  }

  HostWire wire_;
  std::vector<Console> consoles_;
  std::string error_;
  int rounds_ = 0;
};

// Real frames that every console hashed, and the first where any two
// consoles' hashes differ (-1 none).
struct Agreement {
  int common = 0;
  int firstDifference = -1;
};
inline Agreement agreement(const Harness& h) {
  Agreement a;
  for (const auto& [frame, hash] : h.hashes(0)) {
    bool everywhere = true;
    for (int i = 1; i < h.count(); ++i) {
      auto it = h.hashes(i).find(frame);
      if (it == h.hashes(i).end()) {
        everywhere = false;
        break;
      }
      if (it->second != hash && a.firstDifference < 0) a.firstDifference = frame;
    }
    if (everywhere) ++a.common;
  }
  return a;
}
// The same between two consoles only: the frames both hashed.
inline Agreement agreement(const Harness& h, int a, int b) {
  Agreement r;
  for (const auto& [frame, hash] : h.hashes(a)) {
    auto it = h.hashes(b).find(frame);
    if (it == h.hashes(b).end()) continue;
    ++r.common;
    if (it->second != hash && r.firstDifference < 0) r.firstDifference = frame;
  }
  return r;
}

}  // namespace netgame
