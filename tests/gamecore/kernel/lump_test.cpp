#include "gamecore/kernel/lump.h"

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "gamecore/kernel/cd.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/kernel/text.h"
#include "platform/iop/iop_memory.h"
#include "tests/gamecore/kernel/disc_run.h"
#include "tests/support/disc_fixture.h"
#include "tests/support/host_capture.h"
#include "tools/writers/glob_writer.h"
#include "tools/writers/level/uni_writer.h"
#include "tools/writers/lump_writer.h"
#include "tools/writers/manifest.h"

using toolwriters::Bytes;
using toolwriters::DiscFolderWriter;
using toolwriters::LumpWriter;

namespace {

Bytes fill(size_t n, uint8_t v) { return Bytes(n, v); }
Bytes str(const std::string& s) { return Bytes(s.begin(), s.end()); }

// A test type that keeps only its first 64 bytes, as sound samples do, and
// notes what it was given.
struct Seen {
  std::string name;
  int size;
  int noNewVags;
};
std::vector<Seen> seen;
std::vector<std::string> released;
std::vector<std::string> linked;
int keepHeader(char* name, void* data, int size) {
  seen.push_back({name, size, noNewVags});
  return size - 64;
}
void noteRelease(char* name, void*) { released.push_back(name); }
void noteLink(void*, char* name, void*, int) { linked.push_back(name); }
LumpTypeRegistration sampleType("tsmp", keepHeader, noteRelease, noteLink);
LumpTypeRegistration otherType("toth", keepHeader, noteRelease, noteLink);

std::string text16(const unsigned short* s) {
  std::string out;
  for (; *s; ++s) out += static_cast<char>(*s);
  return out;
}

class LumpTest : public DiscRun {
 protected:
  LumpTest() {
    seen.clear();
    released.clear();
    linked.clear();
    std::memset(levelName.current, 0, sizeof levelName.current);
  }
  void addLump(const std::string& name, const LumpWriter& w) { disc.addFile("QV/DATA/" + name, w.build()); }
  void mount() {
    mounted = std::make_unique<MountedDisc>(disc);
    cdInit();
    hostDiscResetStats();
  }
  size_t reads() { return hostDiscStats().requests.size(); }

  DiscFolderWriter disc;
  std::unique_ptr<MountedDisc> mounted;
};

TEST_F(LumpTest, LoadsOnFirstUseWithOneReadAndFindsTheSecondTimeWithNone) {
  run([&] {
    LumpWriter w;
    w.add("b.bin", str("bee"));
    w.add("a.bin", str("ay"));
    addLump("fx.lmp", w);
    mount();
    char* a = static_cast<char*>(lumpFindResource("fx.lmp", "a.bin"));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(std::string(a, 2), "ay");
    EXPECT_EQ(reads(), 1u);
    EXPECT_EQ(lumpFindResource("fx.lmp", "b.bin"), lumpFind(lumpQuery("fx.lmp"), "b.bin").data);
    EXPECT_EQ(lumpFindResource("fx.lmp", "c.bin"), nullptr);
    EXPECT_EQ(reads(), 1u);
    ASSERT_EQ(nmLumps, 1);
    EXPECT_STREQ(lumps[0].name, "fx.lmp");
    EXPECT_EQ(lumps[0].lockLevel, 0);
    EXPECT_EQ(lumps[0].ownsBlock, 1);
    EXPECT_EQ(lumps[0].flags, 0u);
    EXPECT_STREQ(memBlockTag(memBlockOf(lumps[0].data)), "fx.lmp") << "the heap lists the block as the lump's";
    EXPECT_EQ(lumpLoad("fx.lmp"), lumps[0].data);
    EXPECT_EQ(reads(), 1u);

    EXPECT_EQ(CAPTURE_FATAL(lumpFindResource("nothere.lmp", "a.bin")), "!!!!!!lump not found\n");
    EXPECT_EQ(CAPTURE_FATAL(lumpLoad("nothere.lmp")), "!!!!!!lump not found\n");
  });
}

// The region step, table by table: which names stay, under which name, with
// which data.
TEST_F(LumpTest, RegionStepKeepsOneVariantAndSharedBlocksKeepBoth) {
  run([&] {
    struct Case {
      const char* what;
      std::vector<std::pair<std::string, std::string>> entries;  // name, data ("=" shares the previous)
      std::vector<std::pair<std::string, std::string>> after;    // name, data
    } cases[] = {
        {"different data", {{"ntsc_a.tex", "NNNN"}, {"pal_a.tex", "PPPP"}}, {{"a.tex", "PPPP"}}},
        {"one shared block", {{"ntsc_a.tex", "SSSS"}, {"pal_a.tex", "="}}, {{"a.tex", "SSSS"}, {"a.tex", "SSSS"}}},
        {"dialogue keeps NTSC", {{"pal_dialog.bin", "PPPP"}, {"ntsc_dialog.bin", "NNNN"}}, {{"dialog.bin", "NNNN"}}},
        {"plain names untouched", {{"b.bin", "BB"}, {"ntsc_c.bin", "CC"}, {"pal_c.bin", "cc"}}, {{"b.bin", "BB"}, {"c.bin", "cc"}}},
    };
    for (const Case& c : cases) {
      LumpWriter w(16);
      int last = -1;
      for (const auto& [name, data] : c.entries) {
        if (data == "=") {
          w.share(name, last);
        } else {
          last = w.add(name, str(data));
        }
      }
      Bytes image = w.build();
      lumpAdd(image.data(), "region.lmp", static_cast<int>(image.size()));
      void* img = lumpQuery("region.lmp");
      ASSERT_EQ(img, image.data());
      ASSERT_EQ(image[0], c.after.size()) << c.what;
      // Every case's entries share one extension, so the n-th of that type is the n-th entry.
      for (size_t i = 0; i < c.after.size(); ++i) {
        std::string ext = c.after[i].first.substr(c.after[i].first.find('.') + 1);
        lumpEntry e = lumpFindByType(img, ext.c_str(), static_cast<int>(i));
        ASSERT_TRUE(e) << c.what;
        EXPECT_STREQ(e.name, c.after[i].first.c_str()) << c.what;
        EXPECT_EQ(std::string(static_cast<char*>(e.data), static_cast<size_t>(e.size)), c.after[i].second) << c.what;
      }
      lumpUnload(img);
      EXPECT_EQ(nmLumps, 0);
    }
  });
}

TEST_F(LumpTest, CompactionGivesBackWholeMultiplesOf128AndMovesLaterBlocksDown) {
  run([&] {
    LumpWriter w;
    Bytes sample = fill(10000, 0x5A);
    w.add("s.tsmp", sample);
    w.add("t.bin", str("tail-data"));
    w.share("u.bin", 1);
    Bytes file = w.build();
    uint32_t tailAt = toolwriters::getU32(file, 4 + 12 + 4);
    addLump("snd.lmp", w);
    mount();
    void* img = lumpLoad("snd.lmp");
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].size, 10000);
    // 9,936 bytes given back, rounded down to 9,856; the heap block shrinks to match.
    EXPECT_EQ(lumps[0].size, static_cast<int>(file.size()) - 9856 + 256);
    EXPECT_GE(memBlockOf(img)->size, lumps[0].size);
    EXPECT_LT(memBlockOf(img)->size, lumps[0].size + 256);
    lumpEntry t = lumpFind(img, "t.bin");
    EXPECT_EQ(static_cast<uint8_t*>(t.data), static_cast<uint8_t*>(img) + tailAt - 9856);
    EXPECT_EQ(std::string(static_cast<char*>(t.data), 9), "tail-data");
    EXPECT_EQ(lumpFind(img, "u.bin").data, t.data) << "a further name follows its block";
    EXPECT_EQ(std::memcmp(lumpFind(img, "s.tsmp").data, sample.data(), 64), 0);
    EXPECT_EQ(linked, std::vector<std::string>{"s.tsmp"}) << "the link pass sees the final table";
    lumpUnload(img);
    EXPECT_EQ(released, std::vector<std::string>{"s.tsmp"});
  });
}

// A block is initialised, and so checked, as its first name's type; a
// further name links only when it is of that same type, and a further name
// of another registered type, which lookups would hand out as that type over
// bytes it never checked, has the lump refused.
TEST_F(LumpTest, AFurtherNameLinksOnlyAsTheTypeItsBlockWasInitialisedAs) {
  run([&] {
    struct Case {
      const char* what;
      const char* first;
      const char* further;
      std::vector<std::string> linked;
      const char* refused;
    } cases[] = {
        {"same type", "s.tsmp", "t.tsmp", {"s.tsmp", "t.tsmp"}, nullptr},
        {"untyped block", "a.dat", "b.tsmp", {}, "bad lump 'names.lmp': a further name of a block is of another type\n"},
        {"typed block, untyped name", "c.tsmp", "d.dat", {"c.tsmp"}, nullptr},
        {"typed block, another type's name", "e.tsmp", "f.toth", {},
         "bad lump 'names.lmp': a further name of a block is of another type\n"},
    };
    for (const Case& c : cases) {
      linked.clear();
      LumpWriter w(16);
      w.share(c.further, w.add(c.first, fill(128, 0x11)));
      Bytes image = w.build();
      if (c.refused) {
        EXPECT_EQ(CAPTURE_FATAL(lumpAdd(image.data(), "names.lmp", static_cast<int>(image.size()))), c.refused)
            << c.what;
        EXPECT_FALSE(lumpQuery("names.lmp")) << c.what;
        EXPECT_EQ(linked, c.linked) << c.what;
        continue;
      }
      lumpAdd(image.data(), "names.lmp", static_cast<int>(image.size()));
      EXPECT_EQ(linked, c.linked) << c.what;
      EXPECT_TRUE(lumpFind(image.data(), c.further)) << c.what;
      lumpUnload(lumpQuery("names.lmp"));
    }
  });
}

TEST_F(LumpTest, LockLevelsDecideWhatAClearUnloads) {
  run([&] {
    const char* names[] = {"l0.lmp", "l1.lmp", "l2.lmp", "l3.lmp", "l4.lmp"};
    for (const char* n : names) {
      LumpWriter w;
      w.add("x.bin", str(n));
      addLump(n, w);
    }
    mount();
    int locks[] = {10, 10, 5, 0, 0};
    for (int i = 0; i < 5; ++i) {
      lumpLoad(names[i]);
      lumpLock(locks[i]);
    }
    for (int i = 0; i < 5; ++i) EXPECT_EQ(lumps[i].lockLevel, locks[i]) << i;
    int frame = resourceFrame;
    lumpClear(4);
    EXPECT_EQ(nmLumps, 3);
    EXPECT_GT(resourceFrame, frame);
    EXPECT_EQ(lumpQuery("l3.lmp"), nullptr);
    lumpClear(5);
    EXPECT_EQ(nmLumps, 2);
    lumpClear(9);
    EXPECT_EQ(nmLumps, 2);
    EXPECT_NE(lumpQuery("l1.lmp"), nullptr);
  });
}

TEST_F(LumpTest, ResourceMapsResolveAgainAfterEveryClear) {
  run([&] {
    LumpWriter w;
    w.add("halo.tex", str("halo"));
    addLump("engine.lmp", w);
    mount();
    static ResourceMap map("engine.lmp", "halo.tex");
    void* first = map.get();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(reads(), 1u);
    EXPECT_EQ(map.get(), first);
    lumpLock(100);
    lumpClear(0);  // the lump stays
    EXPECT_NE(map.generation, resourceFrame);
    EXPECT_EQ(map.get(), first);
    EXPECT_EQ(map.generation, resourceFrame);
    lumpClear(100);  // now it goes; the map loads it again
    EXPECT_NE(map.get(), nullptr);
    EXPECT_EQ(reads(), 2u);
    EXPECT_EQ(std::string(map.as<char>(), 4), "halo");
  });
}

// A lump unloaded on its own takes its resources with it: a map resolved into
// it looks again (and loads the lump anew) rather than handing out the old
// place.
TEST_F(LumpTest, ResourceMapsLookAgainAfterALumpIsUnloaded) {
  run([&] {
    LumpWriter w;
    w.add("glow.tex", str("glow"));
    addLump("late.lmp", w);
    mount();
    static ResourceMap map("late.lmp", "glow.tex");
    void* data = lumpLoad("late.lmp");
    ASSERT_NE(map.get(), nullptr);
    EXPECT_EQ(reads(), 1u);
    lumpUnload(data);
    ASSERT_NE(map.get(), nullptr);
    EXPECT_EQ(reads(), 2u);
    EXPECT_EQ(std::string(map.as<char>(), 4), "glow");
  });
}

TEST_F(LumpTest, TextTablesComeAndGoWithTheirLump) {
  run([&] {
    LumpWriter w;
    w.add("gtext.uni", toolwriters::buildTextTable({{"AreYouSure", u"Sure?"}}));
    addLump("gtext.lmp", w);
    mount();
    lumpLoad("gtext.lmp");
    EXPECT_EQ(text16(textGetString("AreYouSure")), "Sure?");
    lumpClear(0);
    EXPECT_EQ(textGetStringNoNotFound("AreYouSure"), nullptr);
    EXPECT_EQ(textKeyCount(), 0);
  });
}

TEST_F(LumpTest, GlobMembersAreRegisteredUnderTheirNames) {
  run([&] {
    toolwriters::GlobWriter g;
    for (const char* member : {"m1.lmp", "mossvane2.lmp"}) {
      LumpWriter w;
      w.add("a.tsmp", fill(300, 1));
      w.add("who.bin", str(member));
      g.add(member, w.build());
    }
    disc.addFile("QV/DATA/LEVEL.GOB", g.build());
    mount();
    std::strcpy(levelName.current, "orccave1");
    lumpLoadGlob("level.gob");
    ASSERT_EQ(nmLumps, 2);
    EXPECT_STREQ(lumps[0].name, "m1.lmp");
    EXPECT_STREQ(lumps[1].name, "mossvale2.lmp");
    EXPECT_EQ(lumpQuery("level.gob"), nullptr);
    EXPECT_EQ(std::string(static_cast<char*>(lumpFindResource("mossvale2.lmp", "who.bin")), 13), "mossvane2.lmp");
    EXPECT_EQ(seen.size(), 2u);
    EXPECT_EQ(reads(), 3u) << "the directory, then one read per member";
  });
}

TEST_F(LumpTest, BadGlobDirectoriesStopWithALineNamingTheGlob) {
  run([&] {
    Bytes unterminated(4096, 0);
    std::memset(unterminated.data(), 'a', 36);
    disc.addFile("QV/DATA/BAD1.GOB", unterminated);
    Bytes pastEnd(4096, 0);
    std::memcpy(pastEnd.data(), "m.lmp", 5);
    toolwriters::setU32(pastEnd, 36, 5000);
    disc.addFile("QV/DATA/BAD2.GOB", pastEnd);
    Bytes endless(2048 + 51 * 2048, 0);
    for (int i = 0; i < 51; ++i) {
      std::string n = "m" + std::to_string(i) + ".lmp";
      std::memcpy(endless.data() + 40 * i, n.c_str(), n.size());
      toolwriters::setU32(endless, 40 * i + 36, 4);  // an empty lump
    }
    endless[2040] = 'x';
    disc.addFile("QV/DATA/BAD3.GOB", endless);
    mount();
    EXPECT_EQ(CAPTURE_FATAL(lumpLoadGlob("bad1.gob")), "bad glob 'bad1.gob': member 0 has no name terminator\n");
    EXPECT_EQ(CAPTURE_FATAL(lumpLoadGlob("bad2.gob")), "bad glob 'bad2.gob': member 'm.lmp' runs past the end\n");
    EXPECT_EQ(CAPTURE_FATAL(lumpLoadGlob("bad3.gob")), "bad glob 'bad3.gob': directory has no end\n");
  });
}

TEST_F(LumpTest, PartialLoadsReadOneResourceOnceFromItsSector) {
  run([&] {
    LumpWriter w;
    w.add("a.bin", str("small"));
    w.add("big.tsmp", fill(5000, 0x77), 2048);
    w.add("pic.bin", fill(3000, 0x33), 2048);
    Bytes file = w.build();
    addLump("items.lmp", w);
    mount();
    int sector = 0;
    cdDirectoryLookup("items.lmp", &sector, nullptr, 0);
    // Asking what is in memory reads nothing.
    const size_t before = reads();
    EXPECT_EQ(lumpQueryResource("items.lmp", "pic.bin"), nullptr);
    EXPECT_EQ(reads(), before);
    uint8_t* pic = static_cast<uint8_t*>(lumpPartialLoad("items.lmp", "pic.bin"));
    ASSERT_NE(pic, nullptr);
    EXPECT_EQ(pic[0], 0x33);
    EXPECT_EQ(pic[2999], 0x33);
    ASSERT_EQ(reads(), 2u);
    EXPECT_EQ(hostDiscStats().requests[1].sector, sector + toolwriters::getU32(file, 4 + 24 + 4) / 2048);
    EXPECT_EQ(hostDiscStats().requests[1].count, 2u);
    EXPECT_EQ(lumpPartialLoad("items.lmp", "pic.bin"), pic);
    EXPECT_EQ(reads(), 2u);
    EXPECT_EQ(lumpFindResource("items.lmp", "pic.bin"), pic);
    EXPECT_EQ(lumpQuery("items.lmp"), nullptr) << "a partial lump is not the lump";
    EXPECT_EQ(lumpQueryResource("items.lmp", "pic.bin"), pic);
    EXPECT_EQ(lumpQueryResource("items.lmp", "big.tsmp"), nullptr) << "not loaded on its own";
    EXPECT_EQ(lumpPartialLoad("items.lmp", "nothere.bin"), nullptr);
    ASSERT_EQ(nmLumps, 1);
    EXPECT_EQ(lumps[0].flags, kLumpPartial);
    EXPECT_EQ(lumps[0].size, 4096 + 256);

    uint8_t* big = static_cast<uint8_t*>(lumpPartialLoad("items.lmp", "big.tsmp"));
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].size, 6144) << "initialised with its padded size";
    EXPECT_EQ(lumps[1].size, 64 + 256);
    EXPECT_EQ(big[63], 0x77);
    LogCapture log;
    lumpMemoryReport();
    EXPECT_TRUE(log.contains("items.lmp: \t4k (partial:pic.bin) \n")) << log.text();
    lumpUnload(static_cast<uint8_t*>(big) - 256);
    EXPECT_EQ(released, std::vector<std::string>{"big.tsmp"});
  });
}

TEST_F(LumpTest, MalformedArchivesStopWithALineNamingThem) {
  run([&] {
    LumpWriter w(16);
    w.add("a.bin", str("AAAA"));
    w.add("b.bin", str("BBBB"));
    Bytes good = w.build();
    struct Case {
      const char* what;
      void (*spoil)(Bytes&);
      std::string line;
    } cases[] = {
        {"count", [](Bytes& b) { b[0] = 200; }, "bad lump 'x.lmp': entry table runs past the end\n"},
        {"data", [](Bytes& b) { toolwriters::setU32(b, 4 + 4, 60000); }, "bad lump 'x.lmp': entry data outside the file\n"},
        {"name", [](Bytes& b) { toolwriters::setU32(b, 4, 2); }, "bad lump 'x.lmp': entry name outside the name strings\n"},
        {"order", [](Bytes& b) { toolwriters::setU32(b, 16 + 4, toolwriters::getU32(b, 8) + 2); },
         "bad lump 'x.lmp': data blocks out of order or overlapping\n"},
        {"zero", [](Bytes& b) { toolwriters::setU32(b, 4 + 8, 0); }, "!!!!!!!!!! a.bin is fucked\n"},
    };
    for (const Case& c : cases) {
      Bytes bad = good;
      c.spoil(bad);
      EXPECT_EQ(CAPTURE_FATAL(lumpAdd(bad.data(), "x.lmp", static_cast<int>(bad.size()))), c.line) << c.what;
    }
    EXPECT_EQ(nmLumps, 0);
  });
}

TEST_F(LumpTest, FindingByNameTypeAndPrefix) {
  run([&] {
    LumpWriter w(16);
    for (const char* n : {"a.tex", "b.seq", "c.tex", "d.tex", "spel_ew.seq", "spel_fire.seq", "z.bin"})
      w.add(n, str(n));
    Bytes image = w.build();
    lumpAdd(image.data(), "find.lmp", static_cast<int>(image.size()));
    void* img = image.data();
    for (const char* n : {"a.tex", "d.tex", "z.bin", "spel_ew.seq"}) EXPECT_STREQ(lumpFind(img, n).name, n);
    for (const char* n : {"", "a", "e.tex", "zz"}) EXPECT_FALSE(lumpFind(img, n)) << n;
    EXPECT_STREQ(lumpFindByType(img, "tex", 1).name, "c.tex");
    EXPECT_STREQ(lumpFindByType(img, "seq", 2).name, "spel_fire.seq");
    EXPECT_FALSE(lumpFindByType(img, "tex", 3));
    EXPECT_FALSE(lumpFindByType(img, "ex", 0));
    EXPECT_STREQ(lumpFindByPrefix(img, "spel_").name, "spel_ew.seq");
    EXPECT_STREQ(lumpFindByPrefix(img, "spel_f").name, "spel_fire.seq");
    EXPECT_STREQ(lumpFindByPrefix(img, "z").name, "z.bin");
    EXPECT_FALSE(lumpFindByPrefix(img, "q"));
    EXPECT_EQ(lumpHeaderSize(img), static_cast<int>(toolwriters::getU32(image, 4 + 12 * 6)) + 128);
    EXPECT_EQ(lumps[0].size, 0);
    EXPECT_EQ(lumps[0].ownsBlock, 0);
    lumpUnload(img);
  });
}

TEST_F(LumpTest, AsyncLoadsFinishInsideCdProcess) {
  run([&] {
    LumpWriter w;
    w.add("x.bin", str("async"));
    addLump("lvl.lmp", w);
    mount();
    hostDiscSetLatency(2);
    EXPECT_EQ(lumpLoadAsync("lvl.lmp"), nullptr);
    EXPECT_EQ(lumpLoadAsync("lvl.lmp"), nullptr) << "already on its way";
    EXPECT_EQ(nmLumps, 0);
    EXPECT_EQ(cdProcess(), nullptr);
    EXPECT_EQ(cdProcess(), nullptr);
    lumpRecord* r = cdProcess();
    ASSERT_NE(r, nullptr);
    EXPECT_STREQ(r->name, "lvl.lmp");
    EXPECT_EQ(nmLumps, 1);
    EXPECT_EQ(lumpLoadAsync("lvl.lmp"), r->data);
    EXPECT_EQ(reads(), 1u);
  });
}

TEST_F(LumpTest, BossLumpsAddNoSamplesOutsideTheirLevel) {
  run([&] {
    for (const char* n : {"vamplord.lmp", "superorc.lmp"}) {
      LumpWriter w;
      w.add("roar.tsmp", fill(100, 1));
      addLump(n, w);
    }
    mount();
    std::strcpy(levelName.current, "gothic2");
    lumpLoad("vamplord.lmp");
    lumpLoad("superorc.lmp");
    lumpClear(0);
    std::strcpy(levelName.current, "ruinint1");
    lumpLoad("vamplord.lmp");
    lumpLoad("superorc.lmp");
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0].noNewVags, 0);
    EXPECT_EQ(seen[1].noNewVags, 1);
    EXPECT_EQ(seen[2].noNewVags, 1);
    EXPECT_EQ(seen[3].noNewVags, 0);
    EXPECT_EQ(noNewVags, 0);
  });
}

TEST_F(LumpTest, DiscardableRenameReportsAndLimits) {
  run([&] {
    for (const char* n : {"a.lmp", "b.lmp"}) {
      LumpWriter w;
      w.add("x.bin", fill(3000, 1));
      addLump(n, w);
    }
    mount();
    lumpLoad("a.lmp");
    lumpSetDiscardable("a.lmp");
    lumpSetDiscardable("a.lmp");
    EXPECT_NE(lumpQuery("a.lmp"), nullptr);
    lumpLoad("b.lmp");
    lumpSetDiscardable("b.lmp");
    EXPECT_EQ(lumpQuery("a.lmp"), nullptr) << "the lump marked before goes";
    EXPECT_STREQ(discardable, "b.lmp");
    lumpRename("b.lmp", "c.lmp");
    EXPECT_NE(lumpQuery("c.lmp"), nullptr);
    {
      LogCapture log;
      EXPECT_EQ(lumpMemoryReport(), lumps[0].size);
      EXPECT_EQ(log.text(), "c.lmp: \t3k \n3k of lumps\n");
      log.clear();
      lumpSitrepMemReport();
      EXPECT_EQ(log.text(), "sitlmpmem: c.lmp\n");
    }
    EXPECT_EQ(CAPTURE_FATAL(lumpLoad("averyveryverylongname.lmp")),
              "lump name 'averyveryverylongname.lmp' is longer than 15 characters\n");
    nmLumps = kLumpMaxLoaded;
    std::string line = CAPTURE_FATAL(lumpLoad("a.lmp"));
    nmLumps = 1;
    EXPECT_EQ(line, "cannot load 'a.lmp': 128 lumps are loaded already\n");
  });
}

}  // namespace

namespace {

// The sample disc as the project builds it: its lumps load and the chosen
// language's texts answer, accents intact.
TEST_F(DiscRun, BootLumpsLoadAndTheTextLumpsAnswer) {
  run([&] {
    std::filesystem::path manifest =
        std::filesystem::path(__FILE__).parent_path() / "../../../data/disc.manifest";
    TempFolder folder;
    toolwriters::buildDiscFolder(manifest.string(), folder.sub("disc"));
    ASSERT_TRUE(hostDiscMount(folder.sub("disc")));
    hostIopMemoryReset();
    cdInit();
    EXPECT_NE(lumpFindResource("engine.lmp", "disc.id"), nullptr);
    EXPECT_NE(lumpLoad("pfont.lmp"), nullptr);
    // The sample character's model and animations pass their checks as the
    // lump loads.
    EXPECT_NE(lumpFindResource("sample.lmp", "sample_walk.anm"), nullptr);
    EXPECT_NE(lumpFindResource("sample.lmp", "sample.vif"), nullptr);
    lumpLoad("gtext_fr.lmp");
    std::u16string fr;
    for (const unsigned short* s = textGetString("AreYouSure"); *s; ++s) fr += static_cast<char16_t>(*s);
    EXPECT_EQ(fr, u"\u00cates-vous s\u00fbr ?");
    lumpClear(INT_MAX);
    lumpLoad("gtext_ge.lmp");
    EXPECT_EQ(text16(textGetString("ErrorBlocking")), "Etwas ist im Weg.");
    lumpClear(INT_MAX);
    cdClear();
    hostDiscUnmount();
    hostIopMemoryReset();
  });
}

}  // namespace
