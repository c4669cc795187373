#include "gamecore/kernel/klv.h"

#include <gtest/gtest.h>
#include <libxml/xmlmemory.h>

#include <cstring>
#include <map>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "frontend/core/base/viimage.h"
#include "frontend/core/base/vimem.h"
#include "frontend/lobby/bytestream.h"
#include "gamecore/graphics/texture.h"
#include "gamecore/kernel/engine.h"
#include "gamecore/kernel/pad.h"
#include "platform/hostmem.h"
#include "platform/kernel.h"
#include "platform/mainmem.h"
#include "platform/net/net_thread.h"
#include "tests/support/asan_marks.h"
#include "tests/gamecore/kernel/boot_fixture.h"
#include "tests/support/host_capture.h"
#include "tools/writers/iop_module_writer.h"
#include "tests/support/card_request.h"

namespace {

// ---- the front end's reply --------------------------------------------------------------

KlvLaunchReply reply(int count, int myIndex) {
  KlvLaunchReply r = {};
  r.count = count;
  r.myIndex = myIndex;
  for (int i = 0; i < 4; ++i) {
    std::snprintf(r.addresses[i], kKlvAddressChars, "81.2.%d.4", 10 + i);
    r.ports[i] = 3000 + i;
    std::snprintf(r.localAddresses[i], kKlvAddressChars, "192.168.0.%d", 20 + i);
    r.localPorts[i] = 4000 + i;
  }
  return r;
}

TEST(KlvReply, APeerWithoutALocalDottedQuadIsReachedAtItsPublicAddress) {
  KlvLaunchReply r = reply(2, 1);
  std::strcpy(r.localAddresses[1], "none");
  NetGameLaunchInfo info = {};
  ASSERT_TRUE(klvStoreLaunchReply(r, &info));
  EXPECT_EQ(info.peerCount, 2);
  EXPECT_EQ(info.myIndex, 1);
  EXPECT_EQ(info.hostIndex, 0);
  EXPECT_EQ(std::vector<int>(info.publicAddress[0], info.publicAddress[0] + 4), (std::vector<int>{81, 2, 10, 4}));
  EXPECT_EQ(std::vector<int>(info.localAddress[0], info.localAddress[0] + 4), (std::vector<int>{192, 168, 0, 20}));
  EXPECT_EQ(info.publicPort[0], 3000);
  EXPECT_EQ(info.localPort[0], 4000);
  EXPECT_EQ(std::vector<int>(info.localAddress[1], info.localAddress[1] + 4), (std::vector<int>{81, 2, 11, 4}));
  EXPECT_EQ(info.localPort[1], 3001);
  EXPECT_EQ(info.publicPort[2], 0);  // beyond the count: nothing
}

TEST(KlvReply, PeerDataOutsideItsRangesMeansNoNetworkGame) {
  struct Case {
    const char* what;
    void (*spoil)(KlvLaunchReply&);
  } cases[] = {
      {"no peers", [](KlvLaunchReply& r) { r.count = 0; }},
      {"five peers", [](KlvLaunchReply& r) { r.count = 5; }},
      {"negative count", [](KlvLaunchReply& r) { r.count = -1; }},
      {"index past the peers", [](KlvLaunchReply& r) { r.myIndex = 2; }},
      {"negative index", [](KlvLaunchReply& r) { r.myIndex = -1; }},
      {"octet 256", [](KlvLaunchReply& r) { std::strcpy(r.addresses[1], "1.2.3.256"); }},
      {"three octets", [](KlvLaunchReply& r) { std::strcpy(r.addresses[0], "1.2.3"); }},
      {"trailing text", [](KlvLaunchReply& r) { std::strcpy(r.addresses[0], "1.2.3.4x"); }},
      {"signed octet", [](KlvLaunchReply& r) { std::strcpy(r.addresses[0], "1.-2.3.4"); }},
      {"four-digit octet", [](KlvLaunchReply& r) { std::strcpy(r.addresses[0], "1.2.3.0004"); }},
      {"no end in its buffer", [](KlvLaunchReply& r) { std::memset(r.addresses[1], '1', kKlvAddressChars); }},
      {"port 0", [](KlvLaunchReply& r) { r.ports[0] = 0; }},
      {"port 65536", [](KlvLaunchReply& r) { r.ports[1] = 65536; }},
      {"local port 0", [](KlvLaunchReply& r) { r.localPorts[0] = 0; }},
      {"local octet 300", [](KlvLaunchReply& r) { std::strcpy(r.localAddresses[0], "10.0.0.300x"); }},
  };
  for (const Case& c : cases) {
    KlvLaunchReply r = reply(2, 1);
    c.spoil(r);
    NetGameLaunchInfo info = {};
    info.peerCount = 9;
    const bool stored = klvStoreLaunchReply(r, &info);
    // A local address that is no dotted quad is allowed (the public one serves).
    EXPECT_EQ(stored, std::strcmp(c.what, "local octet 300") == 0) << c.what;
    if (!stored) {
      EXPECT_EQ(info.peerCount, 9) << c.what;
    }
  }
  // The largest values that are allowed.
  KlvLaunchReply r = reply(4, 3);
  std::strcpy(r.addresses[3], "255.255.255.255");
  r.ports[3] = 65535;
  NetGameLaunchInfo info = {};
  EXPECT_TRUE(klvStoreLaunchReply(r, &info));
}

TEST(KlvReply, LanguagesMapToTheFrontEndsCodes) {
  const int codes[][2] = {{0, 0}, {1, 7}, {2, 0}, {3, 2}, {4, 3}, {5, 0}, {-1, 0}};
  for (const auto& c : codes) EXPECT_EQ(klvLanguageCode(c[0]), c[1]) << c[0];
}

// ---- the hand-over ------------------------------------------------------------------------

// What the front end saw while it ran.
struct Visit {
  int constructors = 0;
  std::vector<std::pair<void*, size_t>> blocks;  // everything it allocated, filled with 0x11
  bool wrapperOn = false;
  bool vblankOn = true;
  bool drawListsOn = true;
  bool covered = false;
  int cacheBuffer = -1;
  int mode = 0, count = 0, myIndex = -1, language = -1, difficulty = -1;
  bool noInterface = false;
  std::string description, playerName, className;
  int result = 0;
  KlvLaunchReply reply = {};
  bool objectsFromHeap = false;
  bool hostKeepsItsOwn = false;
};
Visit visit;

// The test's own records outlive the visit, so they are the host's.
void keep(void* block, size_t size) {
  if (block) std::memset(block, 0x11, size);
  HostAllocScope hostAllocScope;
  visit.blocks.emplace_back(block, size);
}

// A block the front end's operator new handed out: from the heap, under the
// front end's mark.
bool fromFrontEndMark(const void* p) {
  return p != nullptr && hostInMainMemory(p) && (memBlockOf(const_cast<void*>(p))->mark & 1u) != 0;
}

// The front end's C++ objects and containers, made as the front end makes
// them; one is never deleted (the core takes it back all the same).
void frontEndObjects() {
  auto* leaked = new uint8_t[900];
  keep(leaked, 900);
  std::vector<int> numbers(2000, 7);
  std::string text(300, 'x');
  std::map<int, std::string> table{{1, std::string(100, 'y')}};
  auto* wide = new (std::align_val_t{64}) double[16];
  {
    // The lobby's streams keep their records for the next stream.
    Base::ByteStream stream;
    Base::putNumber<std::uint32_t>(stream, 0x01020304);
  }
  bool fromHeap = fromFrontEndMark(leaked) && fromFrontEndMark(numbers.data()) && fromFrontEndMark(text.data()) &&
                  fromFrontEndMark(table.at(1).data()) && fromFrontEndMark(wide);
  operator delete[](wide, std::align_val_t{64});
  // Its network threads are served the same way; the host layer's records of
  // them and of its semaphores are not.
  static void* threadBlock = nullptr;
  const int sema = hostNetSemaCreate(1, 0);
  const int thread = hostNetThreadCreate(
      [](void* arg) {
        threadBlock = new uint8_t[200];
        hostNetSemaSignal(*static_cast<int*>(arg));
      },
      1);
  int semaArg = sema;
  hostNetThreadStart(thread, &semaArg);
  hostNetSemaWait(sema);
  hostNetThreadWaitDormant(thread, 5000);
  hostNetThreadDelete(thread);
  hostNetSemaDelete(sema);
  fromHeap = fromHeap && fromFrontEndMark(threadBlock);
  delete[] static_cast<uint8_t*>(threadBlock);
  void* hostSide;
  {
    HostAllocScope hostAllocScope;
    hostSide = new uint8_t[64];
  }
  // Threads of the host's own are never served from the heap.
  void* fromHostThread = nullptr;
  std::thread([&fromHostThread] { fromHostThread = new uint8_t[64]; }).join();
  const bool hostKeepsItsOwn = !hostInMainMemory(hostSide) && !hostInMainMemory(fromHostThread);
  delete[] static_cast<uint8_t*>(fromHostThread);
  delete[] static_cast<uint8_t*>(hostSide);
  HostAllocScope hostAllocScope;
  visit.objectsFromHeap = fromHeap;
  visit.hostKeepsItsOwn = hostKeepsItsOwn;
}

void frontEndConstructor() {
  ++visit.constructors;
  keep(VIMemAlloc(300), 300);
}
VIConstructorEntry registered(&frontEndConstructor);

bool heapBlockCovers(uint32_t from, uint32_t to) {
  MemBlockHeader* h = startNode;
  do {
    const char* tag = memBlockTag(h);
    const uint32_t start = hostMainMemAddress(memBlockPayload(h));
    if (h->state == kMemBlockUsed && tag && std::strcmp(tag, "klv's protective blanket") == 0)
      return start <= from && start + static_cast<uint32_t>(h->size) > to;
    h = memBlockNext(h);
  } while (h != startNode);
  return false;
}

int frontEnd(const char* description, int* mode, int* count, char** addresses, int* ports, int* myIndex,
             char** localAddresses, int* localPorts, bool noInterface, const char* playerName, const char* className,
             int difficulty, int language) {
  frontEndObjects();
  HostAllocScope hostAllocScope;  // what the test records below is its own
  visit.wrapperOn = enableMallocWrapper != 0;
  visit.vblankOn = hostInterruptEnabled(HostInterrupt::VBlankStart);
  visit.drawListsOn = hostInterruptEnabled(HostInterrupt::DmaGif);
  visit.covered = heapBlockCovers(_klvstart, _klvend);
  visit.cacheBuffer = textureGetCacheBufferSize();
  visit.mode = *mode;
  visit.count = *count;
  visit.myIndex = *myIndex;
  visit.noInterface = noInterface;
  visit.description = description;
  visit.playerName = playerName;
  visit.className = className;
  visit.difficulty = difficulty;
  visit.language = language;
  // Its storage, libxml2's, zlib's and the C library's, all through the core.
  keep(VIMemAlloc(5000), 5000);
  keep(VIMemAlloc(6 << 20), 6 << 20);  // larger than the core's gaps: it lies above the image
  keep(xmlMalloc(700), 700);
  keep(xmlStrdup(reinterpret_cast<const xmlChar*>("page")), 5);
  keep(VIZlibAlloc(nullptr, 64, 32), 64 * 32);
  keep(__wrap_calloc(10, 10), 100);
  VIMemFree(VIMemAlloc(100));  // given back early: fine too
  // Its sound server on the I/O processor, which it leaves loaded.
  EXPECT_GE(hostIopLoadModule("cdrom0:\\MODULES\\VISND.IRX;1", 0, nullptr), 0);
  *count = visit.reply.count;
  *myIndex = visit.reply.myIndex;
  for (int i = 0; i < 4; ++i) {
    std::memcpy(addresses[i], visit.reply.addresses[i], kKlvAddressChars);
    std::memcpy(localAddresses[i], visit.reply.localAddresses[i], kKlvAddressChars);
    ports[i] = visit.reply.ports[i];
    localPorts[i] = visit.reply.localPorts[i];
  }
  return visit.result;
}

class Handover : public BootRun {
 protected:
  void SetUp() override {
    BootRun::SetUp();
    visit = Visit{};
    toolwriters::DiscFolderWriter disc = bootDisc();
    disc.addFile("MODULES/VISND.IRX", toolwriters::iopModuleImage("visounddriver", 65536));
    mount(disc);
  }

  // Nothing the front end took is held any more: no block carries its mark,
  // and its blocks that still lie in free memory (the core has since taken
  // some of it again) read 0xA5 throughout, its own bytes scrambled away.
  static void expectFrontEndGone() {
    int scrambled = 0;
    MemBlockHeader* h = startNode;
    do {
      const char* tag = memBlockTag(h);
      const uint8_t* p = static_cast<const uint8_t*>(memBlockPayload(h));
      if (h->state == kMemBlockUsed) {
        EXPECT_EQ(h->mark & 1u, 0u) << tag;
        EXPECT_FALSE(tag && std::strcmp(tag, "klv's protective blanket") == 0);
      } else {
        for (const auto& [b, size] : visit.blocks) {
          const uint8_t* q = static_cast<const uint8_t*>(b);
          if (q < p || q + size > p + h->size) continue;
          ++scrambled;
          makeReadable(q, size);  // free bytes, for their fill
          for (size_t i = 0; i < size; ++i) {
            if (q[i] != 0xA5) {
              ADD_FAILURE() << "byte " << i << " of a block of " << size << " is " << int(q[i]);
              break;
            }
          }
        }
      }
      h = memBlockNext(h);
    } while (h != startNode);
    EXPECT_GE(scrambled, 1);
  }
};

TEST_F(Handover, ANetworkGameFillsTheLaunchRecordAndNothingOfTheFrontEndSurvives) {
  visit.result = 100;
  visit.reply = reply(2, 1);
  klvEntry = frontEnd;
  LogCapture log;
  boot([] {
    netGameLaunchInfo.flags = 1;
    std::strcpy(netGameLaunchInfo.description, "a room");
    std::strcpy(netGameLaunchInfo.playerName, "Ann");
    std::strcpy(netGameLaunchInfo.raceKey, "class_cleric");
    gameDifficulty = 2;
    language = 4;
    coreLaunchKLV = 1;
    std::strcpy(quickLoadStamp.name, "stamp");
    MCA_Port = MCA_Slot = 0;
    MCA_Present[1][2] = 1;
    launchKLV();
    expectFrontEndGone();
    EXPECT_TRUE(hostInterruptEnabled(HostInterrupt::VBlankStart));
    EXPECT_TRUE(hostInterruptEnabled(HostInterrupt::DmaGif));
    for (const pad& p : pads) EXPECT_EQ(p.connected, 120);
    EXPECT_NE(lumpQuery("fx.lmp"), nullptr);
  });
  EXPECT_EQ(visit.constructors, 1);
  EXPECT_TRUE(visit.wrapperOn);
  EXPECT_TRUE(visit.objectsFromHeap);
  EXPECT_TRUE(visit.hostKeepsItsOwn);
  // The stream record the front end kept went back before its memory did, and
  // streams still work.
  EXPECT_EQ(Base::ByteStream::freeRecordCount(), 0u);
  Base::ByteStream after;
  Base::putNumber<std::uint16_t>(after, 7);
  EXPECT_EQ(after.getSize(), 2u);
  EXPECT_FALSE(visit.vblankOn);
  EXPECT_FALSE(visit.drawListsOn);
  EXPECT_TRUE(visit.covered);
  for (const auto& [b, size] : visit.blocks) {
    ASSERT_NE(b, nullptr);
    const uint32_t at = hostMainMemAddress(b);
    EXPECT_TRUE(at + size <= _klvstart || at >= _klvend) << std::hex << at;
  }
  EXPECT_EQ(visit.mode, 1);
  EXPECT_EQ(visit.count, 4);
  EXPECT_EQ(visit.myIndex, 0);
  EXPECT_TRUE(visit.noInterface);
  EXPECT_EQ(visit.description, "a room");
  EXPECT_EQ(visit.playerName, "Ann");
  EXPECT_EQ(visit.className, "NF:class_cleric");  // no text lump holds the key
  EXPECT_EQ(visit.difficulty, 2);
  EXPECT_EQ(visit.language, 3);

  EXPECT_EQ(netGameLaunchInfo.peerCount, 2);
  EXPECT_EQ(netGameLaunchInfo.myIndex, 1);
  EXPECT_EQ(netGameLaunchInfo.publicPort[1], 3001);
  EXPECT_EQ(netGameLaunchInfo.localAddress[1][3], 21);
  EXPECT_EQ(MC_ProtectRamSlot, 1);
  EXPECT_EQ(netInterfaceIsUp, 1);
  EXPECT_EQ(fromKLVButEnteringGame, 1);
  EXPECT_EQ(fromKLV, 1);
  EXPECT_EQ(coreLaunchKLV, 0);
  EXPECT_EQ(coreBeenInKLV, 1);
  EXPECT_STREQ(quickLoadStamp.name, "stamp") << "the title is not started (it readies the card for its menus)";
  EXPECT_EQ(hostIopFindModule("visounddriver"), kHostIopModuleNoSuchId);
  EXPECT_TRUE(log.contains("run constructors\ngo go klv!\na!\nb!\nc!\npostklv IOP "));
  // The core lets go of its keyboard for the visit and takes it back after.
  const std::string text = log.text();
  const size_t freed = text.find("======= FREE KEYBOARD =======\n");
  ASSERT_NE(freed, std::string::npos);
  EXPECT_LT(freed, text.find("go go klv!"));
  EXPECT_GT(text.rfind("======= INIT KEYBOARD =======\n"), text.find("go go klv!"));
  // The card's information is forgotten: the front end may have changed the cards.
  EXPECT_EQ(MCA_Port, -1);
  EXPECT_EQ(MCA_Present[1][2], 0);
  // The texture cache's buffer was lent to the front end and is back.
  EXPECT_EQ(visit.cacheBuffer, 0);
  EXPECT_GT(textureGetCacheBufferSize(), 0);
}

TEST_F(Handover, WithoutAUsableGameTheFrontEndReturnsToTheMenus) {
  struct Case {
    int result;
    int count;
  } cases[] = {{0, 2}, {100, 5}, {100, 0}};
  for (const Case& c : cases) {
    visit = Visit{};
    visit.result = c.result;
    visit.reply = reply(c.count, 0);
    klvEntry = frontEnd;
    std::strcpy(quickLoadStamp.name, "stamp");
    LogCapture log;
    boot([] {
      netInterfaceIsUp = 1;
      launchKLV();
      expectFrontEndGone();
    });
    EXPECT_EQ(netGameLaunchInfo.peerCount, 0) << c.result;
    EXPECT_EQ(netInterfaceIsUp, 0);
    EXPECT_EQ(fromKLVButEnteringGame, 0);
    EXPECT_EQ(fromKLV, 1);
    EXPECT_STREQ(quickLoadStamp.name, "") << "the title starts again (it readies the card for its menus)";
    frontEndCleanUp(0);
    EXPECT_EQ(log.contains("no network game"), c.result == 100) << c.count;
    EXPECT_FALSE(visit.noInterface);
    endBoot();
  }
}

TEST_F(Handover, TheFrontEndIsCalledWithTheGamesLanguage) {
  klvEntry = frontEnd;
  boot([] {
    language = 1;
    launchKLV();
  });
  EXPECT_EQ(visit.language, 7);
}

TEST_F(Handover, ACoveringBlockThatWouldStartAboveTheImageStopsTheProgram) {
  const std::string line = CAPTURE_FATAL(boot([] {
    // Everything below the image is taken: the first block large enough lies above it.
    memAlloc(static_cast<int>(_klvstart), "low");
    launchKLV();
  }));
  EXPECT_EQ(line.rfind("Assertion \"(int)temp<=(int)&_klvstart\" failed in core.cc:2390  context:launchKLV", 0), 0u)
      << line;
}

}  // namespace
