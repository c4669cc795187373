#include "frontend/lobby/genericapi.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/host_capture.h"
#include "tests/support/lobby_test_server.h"

namespace {

constexpr std::uint32_t kGameCode = 0xC0DE;
constexpr short kEcho = 32;

struct EchoRequest : GenericAPI::GenericRequest {
  EchoRequest(short type_, std::string text_) : GenericRequest(type_), text(std::move(text_)) {}
  void pack(Base::ByteStream& s) override {
    putHeader(s, kGameCode);
    Base::put(s, text);
  }
  std::string text;
};

// Reply fields: an 8-bit text and a list of numbers.
struct EchoResponse : GenericAPI::GenericResponse {
  EchoResponse(short type_, void* userData_) : GenericResponse(type_, kNoAnswer, userData_) {}
  void unpack(Base::ByteStream::ReadIterator& it) override {
    getHeader(it);
    Base::get(it, text);
    values.unpack(it);
  }
  void clearReply() override {
    text.clear();
    values.items.clear();
  }
  std::string text;
  Base::AutoArray<unsigned int> values;
};

struct Answer {
  short type;
  std::uint32_t track;
  std::uint32_t result;
  std::string text;
  std::vector<unsigned int> values;
  void* userData;
};

struct TestCore : GenericAPI::GenericAPICore {
  using GenericAPICore::GenericAPICore;
  std::vector<Answer> answers;
  std::vector<std::pair<short, Bytes>> notes;
  int connects = 0, disconnects = 0;
  void responseCallback(short type, Base::ByteStream::ReadIterator& it) override {
    Bytes rest(it.stream->getBuffer() + it.offset, it.stream->getBuffer() + it.stream->getSize());
    notes.emplace_back(type, rest);
  }
  void responseCallback(GenericAPI::GenericResponse* r) override {
    auto* e = static_cast<EchoResponse*>(r);
    answers.push_back(Answer{e->type, e->trackId, e->result, e->text, e->values.items, e->userData});
  }
  void OnConnect(const char*, short) override { ++connects; }
  void OnDisconnect(const char*, short) override { ++disconnects; }
  std::uint32_t echo(const std::string& text, void* userData = nullptr, short type = kEcho) {
    return submitRequest(new EchoRequest(type, text), new EchoResponse(type, userData));
  }
};

WireBytes reply(std::uint32_t track, std::uint32_t result, const std::string& text,
                std::vector<std::uint32_t> values = {}, std::uint16_t type = kEcho) {
  WireBytes w;
  w.response(type, track, result).str8(text).u32(static_cast<std::uint32_t>(values.size()));
  for (std::uint32_t v : values) w.u32(v);
  return w;
}

struct Rig {
  LogCapture log;
  LobbyTestClock clock;
  LobbyListener server;
  std::unique_ptr<TestCore> core;

  explicit Rig(unsigned int maxPayloadKilobytes = 64, const char* host = "127.0.0.1") {
    core = std::make_unique<TestCore>(host, static_cast<short>(server.port()), 60, 5, maxPayloadKilobytes);
  }
  void frame() {
    server.pump();
    core->process();
    server.pump();
  }
  bool runUntil(const std::function<bool()>& done, int maxFrames = 300) {
    return runFramesUntil([&] { frame(); }, done, [&] {
      std::vector<int> fds = server.fds();
      for (unsigned c = 0; core->getConnection(c); ++c)
        if (TcpConnection* t = core->getConnection(c)->getTcpConnection()) fds.push_back(t->GetSocketId());
      return fds;
    }, maxFrames);
  }
  void connect() { ASSERT_TRUE(runUntil([&] { return core->getConnection(0)->isConnected(); })); }
  const ReceivedFrame& lastFrame() const { return server.frames().back(); }
};

}  // namespace

LOBBY_TEST(GenericCore, TrackIdsStartAtOneAndSkipZeroOnWrap) {
  Rig rig;
  EXPECT_EQ(rig.core->echo("a"), 1u);
  EXPECT_EQ(rig.core->echo("b"), 2u);
  EXPECT_EQ(rig.core->echo("c"), 3u);
  rig.core->setNextTrackId(0xFFFFFFFFu);
  EXPECT_EQ(rig.core->echo("d"), 0xFFFFFFFFu);
  EXPECT_EQ(rig.core->echo("e"), 1u);
  EXPECT_EQ(rig.core->getQueuedCount(), 5u);
  rig.core.reset();  // outstanding requests go without callbacks
}

LOBBY_TEST(GenericCore, RequestsWaitQueuedForARefusingHostRetriedWithBackOffThenExpire) {
  Rig rig;
  rig.server.stopListening();
  int marker = 0;
  rig.core->echo("never sent", &marker);
  int frames = 0;
  for (; rig.clock.nowMs() < 59900; rig.clock.advanceMs(100), ++frames) rig.frame();
  EXPECT_TRUE(rig.core->answers.empty());
  EXPECT_EQ(rig.core->getQueuedCount(), 1u);
  // Attempts at about 0, 1, 3, 7, 15 and 31 seconds, not one per frame.
  std::size_t attempts = 0;
  for (std::size_t at = rig.log.text().find("Socket open\n"); at != std::string::npos;
       at = rig.log.text().find("Socket open\n", at + 1))
    ++attempts;
  EXPECT_GE(attempts, 5u);
  EXPECT_LE(attempts, 7u);
  EXPECT_EQ(rig.core->connects, 0);

  rig.clock.advanceMs(100);
  rig.frame();
  ASSERT_EQ(rig.core->answers.size(), 1u);
  const Answer& a = rig.core->answers[0];
  EXPECT_EQ(a.result, 1u);
  EXPECT_EQ(a.track, 1u);
  EXPECT_EQ(a.type, kEcho);
  EXPECT_EQ(a.userData, &marker);
  EXPECT_TRUE(a.text.empty() && a.values.empty());
  EXPECT_EQ(rig.core->getQueuedCount(), 0u);
}

LOBBY_TEST(GenericCore, UnansweredRequestExpiresAfterSixtySecondsAndALateAnswerIsDropped) {
  Rig rig;
  rig.connect();
  std::uint32_t id = rig.core->echo("ping");
  ASSERT_TRUE(rig.runUntil([&] { return rig.server.frames().size() == 1; }));
  const ReceivedFrame& f = rig.lastFrame();
  EXPECT_EQ(f.type, kEcho);
  EXPECT_EQ(f.track, id);
  EXPECT_EQ(f.gameCode, kGameCode);
  EXPECT_EQ(WireReader(f.payload, f.body).str8(), "ping");
  EXPECT_EQ(rig.core->getPendingCount(), 1u);

  rig.clock.advanceSeconds(59);
  rig.frame();
  EXPECT_TRUE(rig.core->answers.empty());
  rig.clock.advanceSeconds(1);
  rig.frame();
  ASSERT_EQ(rig.core->answers.size(), 1u);
  EXPECT_EQ(rig.core->answers[0].result, 1u);
  EXPECT_EQ(rig.core->getPendingCount(), 0u);

  rig.server.sendFrame(f.session, reply(id, 0, "too late"));
  rig.runUntil([] { return false; }, 5);
  EXPECT_EQ(rig.core->answers.size(), 1u);
}

LOBBY_TEST(GenericCore, AnswersMatchByTrackIdAndRepeatedTrackIdsAreDropped) {
  Rig rig;
  rig.connect();
  int ua = 1, ub = 2;
  std::uint32_t a = rig.core->echo("a", &ua);
  std::uint32_t b = rig.core->echo("b", &ub);
  ASSERT_TRUE(rig.runUntil([&] { return rig.server.frames().size() == 2; }));
  int s = rig.lastFrame().session;
  rig.server.sendFrame(s, reply(b, 7, "for b", {4, 5}));
  rig.server.sendFrame(s, reply(a, 0, "for a"));
  ASSERT_TRUE(rig.runUntil([&] { return rig.core->answers.size() == 2; }));
  EXPECT_EQ(rig.core->answers[0].track, b);
  EXPECT_EQ(rig.core->answers[0].result, 7u);  // the service's codes pass through
  EXPECT_EQ(rig.core->answers[0].text, "for b");
  EXPECT_EQ(rig.core->answers[0].values, (std::vector<unsigned int>{4, 5}));
  EXPECT_EQ(rig.core->answers[0].userData, &ub);
  EXPECT_EQ(rig.core->answers[1].userData, &ua);

  std::uint32_t c = rig.core->echo("c");
  std::uint32_t d = rig.core->echo("d");
  ASSERT_TRUE(rig.runUntil([&] { return rig.server.frames().size() == 4; }));
  rig.log.clear();
  rig.server.sendFrame(s, reply(c, 0, "first"));
  rig.server.sendFrame(s, reply(c, 0, "again"));  // dropped as a duplicate
  WireBytes note;
  note.notification(47).u8(0xAB);
  rig.server.sendFrame(s, note);
  rig.server.sendFrame(s, reply(c, 0, "after a notification"));  // no longer pending
  rig.server.sendFrame(s, reply(d, 0, "for d"));
  ASSERT_TRUE(rig.runUntil([&] { return rig.core->answers.size() == 4; }));
  EXPECT_EQ(rig.core->answers[2].text, "first");
  EXPECT_EQ(rig.core->answers[3].text, "for d");
  EXPECT_TRUE(rig.log.contains("!!! ERROR !!! Got a duplicate track ID " + std::to_string(c) + "\n"));
  EXPECT_EQ(rig.log.text().find("duplicate track ID"), rig.log.text().rfind("duplicate track ID"));
  ASSERT_EQ(rig.core->notes.size(), 1u);
  EXPECT_EQ(rig.core->notes[0].first, 47);
  EXPECT_EQ(rig.core->notes[0].second, Bytes{0xAB});
}

LOBBY_TEST(GenericCore, FirstFrameCarryingTheStartingTrackIdIsTakenForADuplicate) {
  Rig rig;
  rig.connect();
  rig.core->setNextTrackId(GenericAPI::GenericConnection::kFirstTrackId);
  std::uint32_t id = rig.core->echo("x");
  ASSERT_TRUE(rig.runUntil([&] { return rig.server.frames().size() == 1; }));
  rig.server.sendFrame(rig.lastFrame().session, reply(id, 0, "dropped"));
  ASSERT_TRUE(rig.runUntil([&] { return rig.log.contains("Got a duplicate track ID 123455\n"); }));
  EXPECT_TRUE(rig.core->answers.empty());
  EXPECT_TRUE(rig.core->isPending(id));
}

LOBBY_TEST(GenericCore, SuspensionStopsExpiryAndSendingButNotDelivery) {
  Rig rig;
  rig.connect();
  std::uint32_t x = rig.core->echo("x");
  ASSERT_TRUE(rig.runUntil([&] { return rig.server.frames().size() == 1; }));
  EXPECT_TRUE(rig.core->suspendProcessing());
  std::uint32_t y = rig.core->echo("y");
  rig.clock.advanceSeconds(120);
  for (int i = 0; i < 5; ++i) rig.frame();
  EXPECT_TRUE(rig.core->answers.empty());
  EXPECT_EQ(rig.server.frames().size(), 1u);

  rig.server.sendFrame(rig.lastFrame().session, reply(x, 0, "still delivered"));
  WireBytes note;
  note.notification(61);
  rig.server.sendFrame(rig.lastFrame().session, note);
  ASSERT_TRUE(rig.runUntil([&] { return rig.core->answers.size() == 1 && rig.core->notes.size() == 1; }));
  EXPECT_EQ(rig.core->answers[0].text, "still delivered");

  rig.core->resumeProcessing();
  rig.frame();  // y's deadline has passed while suspended: it expires unsent
  ASSERT_EQ(rig.core->answers.size(), 2u);
  EXPECT_EQ(rig.core->answers[1].track, y);
  EXPECT_EQ(rig.core->answers[1].result, 1u);
  rig.runUntil([] { return false; }, 3);
  EXPECT_EQ(rig.server.frames().size(), 1u);
}

LOBBY_TEST(GenericCore, MalformedRepliesAreDroppedAndTheirRequestsEndWithResultOne) {
  Rig rig;
  rig.connect();
  std::vector<std::uint32_t> ids;
  for (int i = 0; i < 5; ++i) ids.push_back(rig.core->echo("q"));
  ASSERT_TRUE(rig.runUntil([&] { return rig.server.frames().size() == 5; }));
  int s = rig.lastFrame().session;

  WireBytes noTerminator;
  noTerminator.response(kEcho, ids[0], 0).raw("unterminated");
  WireBytes countPastFrame;
  countPastFrame.response(kEcho, ids[1], 0).str8("ok").u32(3).u32(1);
  WireBytes overLimit;
  overLimit.response(kEcho, ids[2], 0).str8("ok").u32(1025);
  for (int i = 0; i < 1025; ++i) overLimit.u32(static_cast<std::uint32_t>(i));
  WireBytes wrongType = reply(ids[3], 0, "other kind", {1}, kEcho + 1);
  WireBytes shorterThanHeader;
  shorterThanHeader.u16(kEcho).u16(0);
  for (const WireBytes* w : {&noTerminator, &countPastFrame, &overLimit, &wrongType, &shorterThanHeader})
    rig.server.sendFrame(s, *w);
  rig.server.sendFrame(s, reply(ids[4], 0, "good", {9}));
  ASSERT_TRUE(rig.runUntil([&] { return rig.core->answers.size() == 1; }));
  EXPECT_EQ(rig.core->answers[0].track, ids[4]);
  EXPECT_TRUE(rig.log.contains("Dropped a malformed lobby reply"));
  EXPECT_TRUE(rig.log.contains("shorter than its header"));

  rig.clock.advanceSeconds(60);
  rig.frame();
  ASSERT_EQ(rig.core->answers.size(), 5u);
  for (std::size_t i = 1; i < 5; ++i) {
    const Answer& a = rig.core->answers[i];
    EXPECT_EQ(a.track, ids[i - 1]);
    EXPECT_EQ(a.result, 1u) << i;
    EXPECT_EQ(a.type, kEcho) << i;
    EXPECT_TRUE(a.text.empty()) << i;
    EXPECT_TRUE(a.values.empty()) << i;
  }
}

LOBBY_TEST(GenericCore, LostConnectionReconnectsToTheLastHostChosen) {
  Rig rig;
  LobbyListener other;
  rig.connect();
  EXPECT_EQ(rig.core->connects, 1);
  rig.core->changeHostPort(0, "", 1);  // ignored
  rig.core->changeHostPort(5, "127.0.0.1", 1);  // no such connection: ignored
  EXPECT_EQ(rig.core->getConnection(0)->getTargetPort(), static_cast<short>(rig.server.port()));
  rig.core->changeHostPort(0, "127.0.0.1", static_cast<short>(other.port()));
  rig.server.reset(0);
  ASSERT_TRUE(rig.runUntil([&] {
    other.pump();
    return rig.core->connects == 2 && other.acceptedCount() == 1;
  }));
  EXPECT_EQ(rig.core->disconnects, 1);
  EXPECT_EQ(rig.server.acceptedCount(), 1);
}

LOBBY_TEST(GenericCore, RequestsRotateOverConnectedHosts) {
  LogCapture log;
  LobbyListener a, b;
  const char* hosts[] = {"127.0.0.1", "127.0.0.1"};
  const short ports[] = {static_cast<short>(a.port()), static_cast<short>(b.port())};
  TestCore core(hosts, ports, 2, 60, 5, 64);
  auto frame = [&] {
    a.pump();
    b.pump();
    core.process();
    a.pump();
    b.pump();
  };
  auto sockets = [&] {
    std::vector<int> fds = a.fds();
    for (int fd : b.fds()) fds.push_back(fd);
    return fds;
  };
  ASSERT_TRUE(runFramesUntil(frame, [&] { return core.connects == 2; }, sockets, 300));
  for (int i = 0; i < 4; ++i) core.echo("r");
  ASSERT_TRUE(runFramesUntil(frame, [&] { return a.frames().size() + b.frames().size() == 4; }, sockets, 300));
  EXPECT_EQ(a.frames().size(), 2u);
  EXPECT_EQ(b.frames().size(), 2u);
}

LOBBY_TEST(GenericCore, ZeroPayloadLimitNeverConnects) {
  Rig rig(0);
  for (int i = 0; i < 5; ++i) {
    rig.frame();
    rig.clock.advanceSeconds(60);
  }
  EXPECT_EQ(rig.server.acceptedCount(), 0);
  EXPECT_TRUE(rig.log.contains("a payload limit of 0 is refused"));
}

LOBBY_TEST(GenericCore, FailedNameLookupIsRetriedWithBackOffUntilItResolves) {
  int lookups = 0;
  bool resolves = false;
  HostResolver old = hostSetResolver([&](const char*, unsigned, HostInetAddress* out) -> int {
    ++lookups;
    if (!resolves) return kHostSockLookupTimedOut;
    *out = hostInetAddressV4(127, 0, 0, 1);
    return 0;
  });
  {
    Rig rig(64, "lobby.test");
    for (int i = 0; i < 100; ++i) {  // ten seconds of frames
      rig.frame();
      rig.clock.advanceMs(100);
    }
    EXPECT_GE(lookups, 4);   // two each at 0, 1, 3 and 7 s or so
    EXPECT_LE(lookups, 10);  // not one per frame
    resolves = true;
    rig.clock.advanceSeconds(60);
    EXPECT_TRUE(rig.runUntil([&] { return rig.core->connects == 1; }));
  }
  hostSetResolver(std::move(old));
}
