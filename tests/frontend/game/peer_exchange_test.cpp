// The peer exchange before a network game: its packets byte for byte and
// the readers' refusals, then consoles on their own addresses and clocks
// against the lobby test service, from the created game to the same table
// of peers on every console, through a shared translation, a changed port,
// a lossy network, forged and malformed packets, silence and cancelling.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "frontend/game/vipeerpackets.h"
#include "tests/frontend/game/peer_harness.h"
#include "tools/writers/lobby/peer_packets.h"

using toolwriters::Bytes;
using toolwriters::PeerPlayer;
using toolwriters::PeerStartEntry;

namespace {

// The lobby test server counts the requests it receives by type. The cancelling tests note this
// type's count beforehand and expect exactly one more.
constexpr int kCancelGameRequest = 5;

// Each packet is built twice from the same values, once by the exchange and once by the test's
// writer, and compared whole. The size of the writer's packet is asserted first because the checks
// after it index into its bytes.
TEST(PeerPackets, TheExchangeWritesWhatTheWritersWrite) {
  VIPeer::Ping ping;
  ping.kind = 7;
  std::strcpy(ping.lanText, "10.0.0.9");
  // Four bytes are three characters and the terminator, so "2/4" fills the copied length exactly.
  std::memcpy(ping.counts, "2/4", 4);
  std::strcpy(ping.players[0].name, "Hero");
  std::strcpy(ping.players[0].className, "Warrior");
  ping.players[0].level = 7;
  std::uint8_t pingBytes[VIPeer::kPingBytes];
  VIPeer::WritePing(pingBytes, ping);
  const Bytes pingGolden = toolwriters::peerPing(7, "10.0.0.9", "2/4", {{"Hero", "Warrior", 7}});
  ASSERT_EQ(pingGolden.size(), 256u);
  EXPECT_EQ(Bytes(pingBytes, pingBytes + 256), pingGolden);
  EXPECT_EQ(pingGolden[80], 7);  // the first player's level
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&pingGolden[28]), 3), "2/4");

  VIPeer::Report report;
  report.kind = 12;
  std::strcpy(report.lanText, "10.0.0.2");
  std::strcpy(report.publicText, "203.0.113.5");
  report.publicPort = 4321;
  std::strcpy(report.player.name, "Guest");
  report.player.level = 3;
  std::uint8_t reportBytes[VIPeer::kReportBytes];
  VIPeer::WriteReport(reportBytes, report);
  const Bytes reportGolden = toolwriters::peerReport(12, "10.0.0.2", "203.0.113.5", 4321, {"Guest", "", 3});
  ASSERT_EQ(reportGolden.size(), 108u);
  EXPECT_EQ(Bytes(reportBytes, reportBytes + 108), reportGolden);
  // The port is stored low byte first: 4321 is 225 + 16 * 256, so byte 52 holds 225 and byte 53
  // holds 16.
  EXPECT_EQ(reportGolden[52] | reportGolden[53] << 8, 4321);

  VIPeer::Start start;
  start.count = 2;
  start.index = 1;
  std::strcpy(start.publicTexts[0], "203.0.113.1");
  std::strcpy(start.publicTexts[1], "203.0.113.5");
  start.publicPorts[0] = 3000;
  start.publicPorts[1] = 4321;
  std::strcpy(start.lanTexts[0], "10.0.0.1");
  std::strcpy(start.lanTexts[1], "10.0.0.2");
  start.localPorts[0] = start.localPorts[1] = 3000;
  std::uint8_t startBytes[VIPeer::kStartBytes];
  VIPeer::WriteStart(startBytes, start);
  const Bytes startGolden = toolwriters::peerStart(
      2, {{"203.0.113.1", 3000, "10.0.0.1", 3000}, {"203.0.113.5", 4321, "10.0.0.2", 3000}}, 1);
  ASSERT_EQ(startGolden.size(), 236u);
  EXPECT_EQ(Bytes(startBytes, startBytes + 236), startGolden);
  // The receiver's own index sits at byte 232, after the tables, so a packet cut by one byte loses
  // part of this field.
  EXPECT_EQ(startGolden[232], 1);
}

// Starts from one good packet and changes one thing per case. The count and the index later
// address fixed tables, so the reader has to refuse them before anything uses them.
TEST(PeerPackets, ReadersRefuseWhatCouldIndexPastATable) {
  const std::vector<PeerStartEntry> two = {{"1.2.3.4", 3000, "10.0.0.1", 3000}, {"1.2.3.5", 3001, "10.0.0.2", 3000}};
  const Bytes good = toolwriters::peerStart(2, two, 1);
  // The bytes are taken by value, so cutting a packet leaves the good one whole for the cases
  // after it.
  auto cut = [](Bytes b, std::size_t n) {
    b.resize(n);
    return b;
  };
  std::vector<PeerStartEntry> longText = two;
  // Names are cut at 23 characters to leave room for a terminator; 24 characters fill a text field
  // to its end and leave none. This one sits in the second entry, which a count of 2 covers.
  longText[1].lanText = std::string(24, '7');
  std::vector<PeerStartEntry> badPort = two;
  badPort[1].publicPort = 70000;
  std::vector<PeerStartEntry> unusedLong = two;
  // The same overlong text in a third entry lies beyond the count of 2. The reader must ignore it
  // and still accept the packet.
  unusedLong.push_back({std::string(24, 'x'), 0, "", 0});
  // Counts 1 and 5 are refused, and so is an index of 0 or one not below the count. With a count
  // of 2, index 1 is the one value left, because entry 0 is the host's.
  const struct Case {
    const char* what;
    Bytes bytes;
    bool read;
  } cases[] = {
      {"whole", good, true},
      {"one byte short", cut(good, 235), false},
      {"count 1", toolwriters::peerStart(1, two, 1), false},
      {"count 5", toolwriters::peerStart(5, two, 1), false},
      {"index 0", toolwriters::peerStart(2, two, 0), false},
      {"index = count", toolwriters::peerStart(2, two, 2), false},
      {"index 7", toolwriters::peerStart(4, two, 7), false},
      {"an unterminated text in use", toolwriters::peerStart(2, longText, 1), false},
      {"a port beyond 65535", toolwriters::peerStart(2, badPort, 1), false},
      {"an unterminated text beyond the count", toolwriters::peerStart(2, unusedLong, 1), true},
      {"another kind", [&] { Bytes b = good; b[0] = 8; return b; }(), false},
  };
  for (const Case& c : cases) {
    VIPeer::Start s;
    EXPECT_EQ(VIPeer::ReadStart(c.bytes.data(), static_cast<int>(c.bytes.size()), &s), c.read) << c.what;
  }
  VIPeer::Start s;
  ASSERT_TRUE(VIPeer::ReadStart(good.data(), static_cast<int>(good.size()), &s));
  EXPECT_EQ(s.count, 2);
  EXPECT_EQ(s.index, 1);
  EXPECT_STREQ(s.lanTexts[1], "10.0.0.2");
  EXPECT_EQ(s.publicPorts[1], 3001);

  // A ping needs all of its bytes; names come back cut at 23 characters.
  const Bytes ping = toolwriters::peerPing(8, "", "2/2", {{std::string(30, 'N'), "Mage", 9}});
  VIPeer::Ping p;
  // One byte short of 256 is refused outright, with no partial reading of the players that did
  // arrive whole.
  EXPECT_FALSE(VIPeer::ReadPing(ping.data(), 255, &p));
  ASSERT_TRUE(VIPeer::ReadPing(ping.data(), 256, &p));
  // Thirty letters were given; 23 come back, so the copied name is still terminated.
  EXPECT_EQ(std::string(p.players[0].name), std::string(23, 'N'));

  // A report needs its head; its player only comes with the whole packet.
  const Bytes report = toolwriters::peerReport(11, "10.0.0.2", "1.2.3.5", 3001, {"Guest", "Rogue", 4});
  VIPeer::Report r;
  // A report is accepted in two degrees: 55 bytes are refused, 107 give the addresses and port
  // without a player, and 108 give the player as well. Callers must look at hasPlayer before using
  // the player.
  EXPECT_FALSE(VIPeer::ReadReport(report.data(), 55, &r));
  ASSERT_TRUE(VIPeer::ReadReport(report.data(), 107, &r));
  EXPECT_FALSE(r.hasPlayer);
  EXPECT_EQ(r.publicPort, 3001);
  ASSERT_TRUE(VIPeer::ReadReport(report.data(), 108, &r));
  EXPECT_TRUE(r.hasPlayer);
  EXPECT_STREQ(r.player.name, "Guest");
  // Three bytes are too few to hold a kind, and the answer is -1 rather than a number made from
  // bytes past the end.
  EXPECT_EQ(VIPeer::Kind(report.data(), 3), -1);
}

// ---- consoles ------------------------------------------------------------------

// A host and a joiner up to the point where each has heard the other.
struct TwoConsoles {
  // Holds the consoles that the two pointers below refer to, so the pointers are good only as long
  // as this object lives.
  PeerHarness h;
  int maxPlayers;
  PeerConsole* host;
  PeerConsole* joiner;
  // The joiner's states in the order seen, without repeats. They are sampled when the wait in
  // meet() checks its condition, starting with the state right after the join.
  std::vector<int> joinerStates;

  explicit TwoConsoles(int players = 2, const std::function<void(PeerHarness&)>& network = nullptr)
      : maxPlayers(players) {
    // The network is arranged before any console is added, so that a translation already applies
    // to the consoles' first packets.
    if (network) network(h);
    // The first number selects the console's address, the one net.text(n) spells out, and the
    // second is its mode: 1 hosts, 2 joins. The host is added first because expectSameTable()
    // takes console 0 for the host. Its address is kept across the next add, so adding a console
    // must not move earlier ones.
    host = &h.add(1, 1);
    joiner = &h.add(2, 2);
  }
  bool meet() {
    // The steps depend on each other and stop at the first failure: both consoles log in, then the
    // game must exist before the joiner can find it.
    if (!h.loggedIn() || !h.hostGame(*host, maxPlayers) || !h.join(*joiner)) return false;
    joinerStates = {joiner->state()};
    // Waiting for one side is not enough. The joiner may have heard the host while the host's
    // record of it is still just requested, and a start needs both.
    return h.runUntil([&] {
      if (joiner->state() != joinerStates.back()) joinerStates.push_back(joiner->state());
      return joiner->state() == VIOrvanInterface::kJoinHeard &&
             host->lobby().ClientTable()[0].state == VIClientRecord::kHeard;
    });
  }
};

// Starts the game and runs until every console handed back.
bool startAndHandBack(PeerHarness& h, PeerConsole& host) {
  // The action runs as the host, so it works on that console's globals and clock rather than on
  // another's.
  h.as(host, [&] { host.window->ActionOccured("SubmitStartGame"); });
  return h.runUntil([&] {
    for (auto& c : h.consoles)
      if (c->window->finishes == 0) return false;
    return true;
  });
}

// Compares each console's globals with those of console 0. It relies on consoles having joined in
// the order they were added: with four of them, console 2 must report mode 2, index 2 and 4
// clients.
void expectSameTable(PeerHarness& h) {
  const ConsoleGlobals& first = h.consoles[0]->globals;
  for (std::size_t k = 0; k < h.consoles.size(); ++k) {
    const ConsoleGlobals& g = h.consoles[k]->globals;
    SCOPED_TRACE("console " + std::to_string(k));
    EXPECT_EQ(h.consoles[k]->window->returnCode, 1);
    EXPECT_EQ(g.mode, k == 0 ? 1 : 2);
    EXPECT_EQ(g.myIndex, static_cast<int>(k));
    EXPECT_EQ(g.numClients, static_cast<int>(h.consoles.size()));
    for (std::size_t i = 0; i < h.consoles.size(); ++i) {
      EXPECT_STREQ(g.ips[i], first.ips[i]);
      EXPECT_EQ(g.ports[i], first.ports[i]);
      EXPECT_STREQ(g.localClientIps[i], first.localClientIps[i]);
      EXPECT_EQ(g.localClientPorts[i], first.localClientPorts[i]);
    }
  }
}

TEST(PeerExchange, TwoConsolesMeetAndHandBackTheSameTable) {
  TwoConsoles t;
  PeerHarness& h = t.h;
  ASSERT_TRUE(t.meet());
  // The path of an undisturbed join. The last value is kJoinHeard, since meet() returns true at
  // that state; a new state in between or a skipped one shows up here.
  EXPECT_EQ(t.joinerStates, (std::vector<int>{0, 5, 11, 12}));
  // One frame more than a send period gives the host time to send again, so the pings shown on the
  // joiner's page already carry the joiner's own name.
  h.run(VIOrvanInterface::kSendPeriodFrames + 1);
  // The host republished its game with its LAN address at offset 220.
  Bytes published;
  for (const auto& [id, g] : h.service.games)
    if (g.owner == u16("player1")) published = g.data;
  // The size has to be asserted first, because the next line builds a string from the bytes at 220
  // onwards.
  ASSERT_GE(published.size(), 220u + h.net.text(1).size());
  EXPECT_EQ(std::string(published.begin() + 220, published.begin() + 220 + h.net.text(1).size()), h.net.text(1));
  const VIClientRecord& record = t.host->lobby().ClientTable()[0];
  EXPECT_STREQ(record.player.name, "Hero2");
  EXPECT_EQ(record.player.level, 12);
  EXPECT_STREQ(record.lanText, h.net.text(2).c_str());
  // The joiner's page shows both players from the host's pings.
  EXPECT_EQ(t.joiner->window->page().value("Player1Name"), "Hero1");
  EXPECT_EQ(t.joiner->window->page().value("Player2Name"), "Hero2");
  EXPECT_EQ(t.joiner->window->page().value("Player3Name"), ".........");
  EXPECT_EQ(t.joiner->window->page().value("NumPlayers"), "2 / 2");

  // Time is taken from the host's own simulated clock, so the result does not depend on how fast
  // the test runs.
  const std::uint64_t started = t.host->globals.clockMs;
  h.as(*t.host, [&] { t.host->window->ActionOccured("SubmitStartGame"); });
  ASSERT_TRUE(h.runUntil([&] { return t.joiner->window->finishes > 0; }, 100));
  // The two sides finish at different times: the joiner leaves on the start packet, while the host
  // stays for about five seconds before handing back.
  EXPECT_EQ(t.host->window->finishes, 0);
  ASSERT_TRUE(h.runUntil([&] { return t.host->window->finishes > 0; }, 400));
  EXPECT_GT(t.host->globals.clockMs - started, 5000u);
  // Together with the line above, this pins the wait to between 5000 ms and two fields more, which
  // leaves room for the frames in which the wait begins and ends.
  EXPECT_LE(t.host->globals.clockMs - started, 5000u + 2 * PeerHarness::kFieldMs);
  expectSameTable(h);
  const ConsoleGlobals& g = t.host->globals;
  EXPECT_STREQ(g.ips[0], h.net.text(1).c_str());
  EXPECT_STREQ(g.ips[1], h.net.text(2).c_str());
  EXPECT_EQ(g.ports[0], 3000);
  EXPECT_STREQ(g.localClientIps[1], h.net.text(2).c_str());
  EXPECT_EQ(t.host->state(), VIOrvanInterface::kNoGame);
  EXPECT_EQ(t.joiner->state(), VIOrvanInterface::kNoGame);
}

// A host at .1 and joiners at .2 to .4, each joining after the one before
// was heard.
void gatherFour(PeerHarness& h) {
  PeerConsole& host = h.add(1, 1);
  for (int n = 2; n <= 4; ++n) h.add(n, 2);
  ASSERT_TRUE(h.loggedIn());
  ASSERT_TRUE(h.hostGame(host, 4));
  for (int n = 2; n <= 4; ++n) {
    // Three numberings meet here. For n = 3 the console is consoles[2], since that list includes
    // the host, its record is ClientTable()[1], since that table leaves the host out, and the
    // player count is 3.
    PeerConsole& j = *h.consoles[static_cast<std::size_t>(n - 1)];
    ASSERT_TRUE(h.join(j));
    // The next console joins only after this one was heard. This fixes the order of the indices
    // that the tests check afterwards.
    ASSERT_TRUE(h.runUntil([&] {
      return host.lobby().GetPlayerCount() == n && host.lobby().ClientTable()[n - 2].state == VIClientRecord::kHeard;
    }));
  }
}

TEST(PeerExchange, FourConsolesTakeIndicesInOrderAndTheFullGameTakesNoMore) {
  PeerHarness h;
  // A failed ASSERT inside gatherFour() just returns from it, so the caller needs this wrapper to
  // stop as well.
  ASSERT_NO_FATAL_FAILURE(gatherFour(h));
  PeerConsole& host = *h.consoles[0];
  // Connect requests: at the maximum, and again from a console in the game.
  h.as(host, [&] {
    // The first request comes from a new address when four of four places are taken, the second
    // from a console that already has a record. Neither may change the count.
    host.lobby().notifyClientRequestsConnect(h.net.text(5).c_str(), 3000);
    host.lobby().notifyClientRequestsConnect(h.net.text(2).c_str(), 3000);
  });
  EXPECT_EQ(host.lobby().GetPlayerCount(), 4);
  ASSERT_TRUE(startAndHandBack(h, host));
  expectSameTable(h);
  for (int k = 1; k <= 3; ++k) EXPECT_STREQ(host.globals.ips[k], h.net.text(k + 1).c_str());
}

TEST(PeerExchange, ConnectRequestsAreTheSameConsoleOnlyAtTheSameAddressAndPort) {
  PeerHarness h;
  PeerConsole& host = h.add(1, 1);
  ASSERT_TRUE(h.loggedIn());
  ASSERT_TRUE(h.hostGame(host, 4));
  // The requests are handed to the host directly, with no console behind this address, so nothing
  // is ever heard from it.
  const std::string shared = h.net.text(100);
  h.as(host, [&] {
    host.lobby().notifyClientRequestsConnect(shared.c_str(), 5001);
    host.lobby().notifyClientRequestsConnect(shared.c_str(), 5001);
    host.lobby().notifyClientRequestsConnect(shared.c_str(), 5002);
  });
  // Three requests make two records: the repeated 5001 is the same console and 5002 is another.
  // With the host that is 3 players.
  EXPECT_EQ(host.lobby().GetPlayerCount(), 3);
  EXPECT_EQ(host.lobby().ClientTable()[0].publicPort, 5001);
  EXPECT_EQ(host.lobby().ClientTable()[1].publicPort, 5002);
  EXPECT_EQ(host.lobby().ClientTable()[1].state, VIClientRecord::kRequested);
}

// Both consoles sit behind one translation and so share a public address. The table must therefore
// carry their LAN addresses too, and those have to differ.
TEST(PeerExchange, ConsolesBehindOneTranslationTalkOnTheirLanAddresses) {
  TwoConsoles t(2, [](PeerHarness& h) { h.net.translate(ConsoleNetwork::kTranslationHost, {1, 2}); });
  PeerHarness& h = t.h;
  ASSERT_TRUE(t.meet());
  // Despite its name, localIp holds the address seen from outside the translation, which is the
  // same for both consoles.
  EXPECT_STREQ(t.host->globals.localIp, h.net.text(100).c_str());
  EXPECT_STREQ(t.joiner->globals.localIp, h.net.text(100).c_str());
  ASSERT_TRUE(startAndHandBack(h, *t.host));
  expectSameTable(h);
  const ConsoleGlobals& g = t.joiner->globals;
  EXPECT_STREQ(g.localClientIps[0], h.net.text(1).c_str());
  EXPECT_STREQ(g.localClientIps[1], h.net.text(2).c_str());
  EXPECT_EQ(g.localClientPorts[0], 3000);
  EXPECT_EQ(g.localClientPorts[1], 3000);
  EXPECT_STREQ(g.ips[0], h.net.text(100).c_str());
  EXPECT_STREQ(g.ips[1], h.net.text(100).c_str());
}

TEST(PeerExchange, APortChangedByTheTranslationMovesTheRecord) {
  // Only the joiner is translated here, so the host's record of it shows the outside port.
  TwoConsoles t(2, [](PeerHarness& h) { h.net.translate(ConsoleNetwork::kTranslationHost, {2}); });
  PeerHarness& h = t.h;
  ASSERT_TRUE(t.meet());
  const int before = t.host->lobby().ClientTable()[0].publicPort;
  EXPECT_EQ(before, t.joiner->globals.localPort);
  // From now on the joiner's packets arrive from another port. The host has to recognise its
  // joiner and move the record; taking it for a new console would raise the count to 3.
  h.net.renumber(2);
  ASSERT_TRUE(h.runUntil([&] { return t.host->lobby().ClientTable()[0].publicPort != before; }, 200));
  EXPECT_EQ(t.host->lobby().GetPlayerCount(), 2);
  ASSERT_TRUE(startAndHandBack(h, *t.host));
  expectSameTable(h);
}

TEST(PeerExchange, ALossyNetworkStillCompletesWithinTheBound) {
  PeerHarness h;
  HostNetImpairment bad;
  // The rates are parts per million, so 300000 means that about 30 percent of the packets are
  // lost, and as many are doubled or reordered. They are set before the consoles gather, so
  // joining suffers from them too.
  bad.loss_ppm = bad.duplicate_ppm = bad.reorder_ppm = 300000;
  bad.reorder_ms = 60;
  h.net.setImpairment(bad, 20261214);
  ASSERT_NO_FATAL_FAILURE(gatherFour(h));
  ASSERT_TRUE(startAndHandBack(h, *h.consoles[0]));
  expectSameTable(h);
  const HostNetImpairer::Stats& s = h.net.impairmentStats();
  // Confirms that the network really did lose, double and reorder packets; without that, a
  // completed exchange would prove nothing.
  EXPECT_GT(s.lost, 0u);
  EXPECT_GT(s.duplicated, 0u);
  EXPECT_GT(s.reordered, 0u);
  EXPECT_LT(h.frames, 3000);
}

// Packets are put straight into a console's socket under a chosen sender address. The cases come
// in two sorts: a rightful sender with bad contents, and good contents from a console outside the
// game.
TEST(PeerExchange, ForgedAndMalformedPacketsChangeNothing) {
  TwoConsoles t;
  PeerHarness& h = t.h;
  ASSERT_TRUE(t.meet());
  const std::string host = h.net.text(1), joiner = h.net.text(2), third = h.net.text(3);
  // Name, class and level differ from those of the real players, so a trace of this player in a
  // record or on a page shows that a packet was taken.
  const PeerPlayer mallory{"Mallory", "Thief", 99};
  // The third console stands in the host's place at index 0. The table is well formed, so its
  // sender is the only reason to refuse it when it comes from the third console.
  const std::vector<PeerStartEntry> table = {{third, 3000, third, 3000}, {joiner, 3000, joiner, 3000}};
  std::vector<PeerStartEntry> unterminated = table;
  unterminated[0].publicText = std::string(24, '1');
  Bytes shortStart = toolwriters::peerStart(2, table, 1);
  shortStart.resize(235);
  Bytes shortPing = toolwriters::peerPing(8, "", "2/2", {mallory, mallory});
  shortPing.resize(255);
  const Bytes report = toolwriters::peerReport(12, joiner, joiner, 3000, mallory);
  const struct Case {
    const char* what;
    bool toHost;
    int from;
    Bytes bytes;
  } cases[] = {
      {"a start packet one byte short", false, 1, shortStart},
      {"a start packet counting 5", false, 1, toolwriters::peerStart(5, table, 1)},
      {"a start packet with index 7", false, 1, toolwriters::peerStart(2, table, 7)},
      {"a start packet with an unterminated text", false, 1, toolwriters::peerStart(2, unterminated, 1)},
      {"a short ping", false, 1, shortPing},
      {"kind 7 from a third console", false, 3, toolwriters::peerPing(7, third, "2/2", {mallory})},
      {"kind 8 from a third console", false, 3, toolwriters::peerPing(8, "", "4/4", {mallory, mallory})},
      {"kind 9 from a third console", false, 3, toolwriters::peerStart(2, table, 1)},
      {"kind 10 from a third console", false, 3, toolwriters::peerPing(10, "", "2/2", {})},
      {"kind 14 from a third console", false, 3, toolwriters::peerControl(14)},
      {"a report from a third console claiming the joiner", true, 3, report},
      {"a report of 55 bytes", true, 2, Bytes(report.begin(), report.begin() + 55)},
      {"a report with a name for its LAN address", true, 2,
       toolwriters::peerReport(12, "lan.example", joiner, 3000, mallory)},
      {"kind 13 from a third console", true, 3, toolwriters::peerControl(13)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PeerConsole& to = c.toHost ? *t.host : *t.joiner;
    const HostInetAddress from = h.net.at(c.from);
    ASSERT_EQ(hostUdpInject(to.lobby().GetSocket().GetSocketId(), from, 3000, c.bytes.data(),
                            static_cast<int>(c.bytes.size())),
              0);
    // Two frames let the receiver read the packet. The whole state is then checked after each
    // case, so every case starts from the same meeting and a failure names its packet.
    h.run(2);
    EXPECT_EQ(t.joiner->state(), VIOrvanInterface::kJoinHeard);
    EXPECT_EQ(t.joiner->window->finishes, 0);
    EXPECT_NE(std::string(t.joiner->window->page().name).find("GameClnt"), std::string::npos);
    EXPECT_TRUE(hostInetAddressEqual(t.joiner->lobby().GetHostAddress().address, h.net.at(1)));
    EXPECT_EQ(t.joiner->lobby().GetHostPort(), 3000);
    EXPECT_NE(t.joiner->window->page().value("Player1Name"), "Mallory");
    EXPECT_EQ(t.host->lobby().GetPlayerCount(), 2);
    const VIClientRecord& r = t.host->lobby().ClientTable()[0];
    EXPECT_TRUE(hostInetAddressEqual(r.publicAddress.address, h.net.at(2)));
    EXPECT_EQ(r.publicPort, 3000);
    EXPECT_STREQ(r.player.name, "Hero2");
  }
  // A report without its player still counts as hearing the joiner.
  const std::uint64_t heard = t.host->lobby().ClientTable()[0].lastHeard;
  // Eighty of the 108 bytes contain the addresses and port but not the whole player. The time last
  // heard moves on, while the name stays "Hero2".
  ASSERT_EQ(hostUdpInject(t.host->lobby().GetSocket().GetSocketId(), h.net.at(2), 3000, report.data(), 80), 0);
  h.run(1);
  EXPECT_GT(t.host->lobby().ClientTable()[0].lastHeard, heard);
  EXPECT_STREQ(t.host->lobby().ClientTable()[0].player.name, "Hero2");
}

// Neither console is in a game, yet a ping gets an answer. The answer must not be answered in
// turn, or the two would go on sending to each other without end.
TEST(PeerExchange, TwoIdleJoinersExchangeOneReply) {
  PeerHarness h;
  PeerConsole& a = h.add(2, 2);
  PeerConsole& b = h.add(3, 2);
  for (PeerConsole* c : {&a, &b})
    h.as(*c, [&] {
      c->lobby().GetSocket().SetLocalPort(3000);
      ASSERT_EQ(c->lobby().GetSocket().Open(), 0);
    });
  const Bytes ping = toolwriters::peerPing(8, "", "2/2", {});
  h.as(a, [&] {
    VIInetAddress to{h.net.at(3), 1};
    a.lobby().GetSocket().SendTo(to, 3000, reinterpret_cast<const char*>(ping.data()), 256, nullptr, 0);
  });
  // Twenty frames are enough for a run of replies to show itself; the expected two datagrams are
  // the ping and its one reply.
  h.run(20);
  EXPECT_EQ(h.net.datagrams(), 2u);
}

TEST(PeerExchange, ASilentHostIsGivenUpAfterTenSeconds) {
  TwoConsoles t;
  PeerHarness& h = t.h;
  ASSERT_TRUE(t.meet());
  t.host->paused = true;
  const std::uint64_t from = t.joiner->globals.clockMs;
  ASSERT_TRUE(h.runUntil([&] { return t.joiner->state() == VIOrvanInterface::kNoGame; }, 1000));
  // The host's last packet may have come before the clock was read, so the wait seen here can be a
  // little under ten seconds; 600 ms are allowed for that.
  EXPECT_GE(t.joiner->globals.clockMs - from, 10000u - 600u);
  EXPECT_EQ(t.joiner->window->dialog.title, word(1840));
  EXPECT_EQ(t.joiner->window->dialog.text, word(1858));
  // Giving up a silent host goes back one page, to the list of games. A cancelled game or a kick
  // goes back two, to KLVMainc.
  EXPECT_NE(std::string(t.joiner->window->page().name).find("FindGame"), std::string::npos);
}

TEST(PeerExchange, ASilentJoinerIsRemovedAfterTwentySecondsAndTheCountRepublished) {
  TwoConsoles t;
  PeerHarness& h = t.h;
  ASSERT_TRUE(t.meet());
  t.joiner->paused = true;
  const std::uint64_t from = t.host->globals.clockMs;
  ASSERT_TRUE(h.runUntil([&] { return t.host->lobby().GetPlayerCount() == 1; }, 2000));
  // The host waits twice as long for a joiner as a joiner does for the host, with the same 600 ms
  // allowed for the last packet heard.
  EXPECT_GE(t.host->globals.clockMs - from, 20000u - 600u);
  auto published = [&] {
    for (const auto& [id, g] : h.service.games)
      if (g.owner == u16("player1")) return std::string(g.data.begin(), g.data.begin() + 5);
    return std::string();
  };
  // The count drops in the host's own table first and the lobby hears of it afterwards, so the
  // published text "1 / 2" gets up to 50 more frames.
  EXPECT_TRUE(h.runUntil([&] { return published() == "1 / 2"; }, 50)) << published();
}

TEST(PeerExchange, AHostAloneCancelsInTheSameFrame) {
  PeerHarness h;
  PeerConsole& host = h.add(1, 1);
  ASSERT_TRUE(h.loggedIn());
  ASSERT_TRUE(h.hostGame(host, 2));
  const int cancels = h.server.lobby.countOfType(kCancelGameRequest);
  h.as(host, [&] { host.window->ActionOccured("CancelKLVGame"); });
  // The action only enters the cancelling state. The next frame finds no joiner to wait for and
  // ends the game at once.
  EXPECT_EQ(host.state(), VIOrvanInterface::kHostCancelling);
  h.step();
  EXPECT_EQ(host.state(), VIOrvanInterface::kNoGame);
  ASSERT_TRUE(h.runUntil([&] { return h.server.lobby.countOfType(kCancelGameRequest) == cancels + 1; }, 50));
}

TEST(PeerExchange, ACancelledGameSendsTheJoinerBackTwoPagesAndTheHostCancelsAfterFiveSeconds) {
  {
    // The block ends this pair of consoles before the second pair is made, so the two halves share
    // no network or service.
    TwoConsoles t;
    PeerHarness& h = t.h;
    ASSERT_TRUE(t.meet());
    const int cancels = h.server.lobby.countOfType(kCancelGameRequest);
    h.as(*t.host, [&] { t.host->window->ActionOccured("CancelKLVGame"); });
    h.step();
    // Unlike a host alone, this one is still cancelling after a frame, because its joiner has to
    // be told and has to answer.
    EXPECT_EQ(t.host->state(), VIOrvanInterface::kHostCancelling);
    ASSERT_TRUE(h.runUntil([&] { return t.joiner->state() == VIOrvanInterface::kNoGame; }, 100));
    EXPECT_EQ(t.joiner->window->dialog.title, word(1840));
    EXPECT_EQ(t.joiner->window->dialog.text, word(1841));
    EXPECT_NE(std::string(t.joiner->window->page().name).find("KLVMainc"), std::string::npos);
    // The joiner, out of the game, says so; the host then stands alone.
    ASSERT_TRUE(h.runUntil([&] { return h.server.lobby.countOfType(kCancelGameRequest) == cancels + 1; }, 300));
    EXPECT_EQ(t.host->state(), VIOrvanInterface::kNoGame);
  }
  // A joiner that never answers holds the host for five seconds.
  TwoConsoles t;
  PeerHarness& h = t.h;
  ASSERT_TRUE(t.meet());
  // The joiner is stopped before the cancel, so no answer can come and the five-second limit alone
  // ends the wait.
  t.joiner->paused = true;
  const std::uint64_t from = t.host->globals.clockMs;
  h.as(*t.host, [&] { t.host->window->ActionOccured("CancelKLVGame"); });
  ASSERT_TRUE(h.runUntil([&] { return t.host->state() == VIOrvanInterface::kNoGame; }, 400));
  EXPECT_GT(t.host->globals.clockMs - from, 5000u);
  EXPECT_LE(t.host->globals.clockMs - from, 5000u + 2 * PeerHarness::kFieldMs);
}

TEST(PeerExchange, AKickedJoinerIsToldAndGoesBackTwoPages) {
  TwoConsoles t;
  PeerHarness& h = t.h;
  ASSERT_TRUE(t.meet());
  // Players are counted from 1 with the host first, so player 2 is the joiner in ClientTable()[0].
  h.as(*t.host, [&] { t.host->lobby().KickPlayer(2); });
  EXPECT_EQ(t.host->lobby().GetPlayerCount(), 1);
  // Ten frames are far less than the ten seconds after which a silent host is given up, so the
  // joiner must have learned of the kick from a packet.
  ASSERT_TRUE(h.runUntil([&] { return t.joiner->state() == VIOrvanInterface::kNoGame; }, 10));
  EXPECT_EQ(t.joiner->window->dialog.title, word(1869));
  EXPECT_EQ(t.joiner->window->dialog.text, word(1871));
  EXPECT_NE(std::string(t.joiner->window->page().name).find("KLVMainc"), std::string::npos);
}

TEST(PeerExchange, ASessionTooLongForADiscoveryPacketSendsNothingAndLogsOnce) {
  // Sessions are "SID-1-<account>": 23 characters still go out, 24 do not.
  const struct Case {
    // The prefix "SID-1-" is 6 characters, so 17 letters make a session of 23 and 18 make one of
    // 24.
    std::string account;
    bool sent;
  } cases[] = {{std::string(17, 'a'), true}, {std::string(18, 'b'), false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.account);
    PeerHarness h;
    PeerConsole& host = h.add(1, 1);
    host.account = c.account;
    // The service must know the renamed account before the login below, or the console could not
    // log in under it.
    h.service.accounts[u16(host.account)] = LobbyTestService::Account{u16("pw" + host.account), u"", u"", {}, {}};
    ASSERT_TRUE(h.loggedIn());
    h.as(host, [&] {
      FakePage& create = host.window->push("data/ui/HostGame.xml");
      create.values["GameName"] = "Crypt";
      create.values["NumPlayers"] = "2";
      host.window->ActionOccured("SubmitCreatePublicGame");
    });
    ASSERT_TRUE(h.runUntil([&] { return host.state() != VIOrvanInterface::kNoGame; }));
    // The host has many chances to send during these frames, which is what makes both the missing
    // datagrams and the single log line meaningful.
    h.run(100);
    EXPECT_EQ(h.service.discoveryDatagrams > 0, c.sent);
    // A host that cannot send discovery packets stays at the created state; its game exists in the
    // lobby but never counts as discovered.
    EXPECT_EQ(host.state(), c.sent ? VIOrvanInterface::kHostDiscovered : VIOrvanInterface::kHostCreated);
    const std::string line = "The session does not fit a discovery packet; none is sent\n";
    const std::string& text = h.log.text();
    const std::size_t first = text.find(line);
    EXPECT_EQ(first != std::string::npos, !c.sent);
    // The second search starts one character after the first hit, so it finds only a repeated
    // line. If the line is absent, as it should be for the shorter session, there is nothing to
    // search from.
    if (first != std::string::npos) { EXPECT_EQ(text.find(line, first + 1), std::string::npos); }
  }
}

}  // namespace
