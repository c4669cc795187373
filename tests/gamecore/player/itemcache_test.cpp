// The item picture cache and the players' equipment model caches: archives
// written by the project's writers, read through the disc on the virtual
// clock, frame by frame.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "gamecore/graphics/model.h"
#include "gamecore/kernel/core.h"
#include "gamecore/kernel/engine.h"
#include "gamecore/objects/game.h"
#include "gamecore/player/armorcache.h"
#include "gamecore/player/itempic.h"
#include "gamecore/player/player.h"
#include "gamecore/player/playerobj.h"
#include "platform/dma.h"
#include "platform/mainmem.h"
#include "tests/gamecore/kernel/disc_run.h"
#include "tests/support/disc_fixture.h"
#include "tests/support/host_capture.h"
#include "tools/writers/graphics/texture_writer.h"
#include "tools/writers/items/itemcache_writer.h"
#include "tools/writers/lump_writer.h"
#include "tools/writers/sample/sample_pieces.h"

using toolwriters::Bytes;

namespace {

// Returns a square texture resource filled with one colour, so a test can tell two pictures apart
// by colour or size alone. The cast widens side before the multiplication, so the product is
// computed as size_t.
Bytes picture(int side, uint32_t colour) {
  toolwriters::TexturePixels p;
  p.width = p.height = side;
  p.colours.assign(static_cast<size_t>(side) * side, colour);
  return toolwriters::textureResource(p);
}

// The mesh argument selects the item's variant: in the name table below, a dagger with mesh 0
// gives dagger11 and one with mesh 2 gives dagger31.
item::description makeCached(const char* spec, int mesh = 0) {
  item::description d;
  item::create(spec, &d, mesh, 0);
  return d;
}

// The prefix is written over whatever item::create chose, so the name depends on the arguments
// alone. It is narrowed to eight bits; 255 is the default, and 0 selects the first quality word.
std::string picName(const char* spec, int look, int mesh = 0, int prefix = 255) {
  item::description d = makeCached(spec, mesh);
  d.prefix = static_cast<uint8_t>(prefix);
  char out[item::kPicNameChars];
  item::getPicName(out, look, &d);
  return out;
}

// The expected bytes are written out by hand, so writer and reader cannot drift together
// unnoticed. Numbers are little-endian. The count takes 4 bytes and a group 12, so entries start
// at 4 + 12 = 16; a picture entry takes 10 bytes, which puts the name at 26.
TEST(ItemCacheArchives, IndexBytesAreAsDesigned) {
  const toolwriters::CacheArchive pics = toolwriters::pictureArchive({{"dagger11.tex", picture(8, 0x80FFFFFF)}});
  EXPECT_EQ(toolwriters::toHex(pics.header),
            "01000000" "10000000" "1a000000" "01000000"  // one group: entries at 16, name at 26, one entry
            "0b00" "0000" "0100" "0800" "0800"            // number 11, sector 0, one sector, 8 x 8
            "64616767657200");                            // "dagger"
  // An 8 x 8 picture has 256 bytes of texels, so it fits one sector, and the data is padded to the
  // full 2048 bytes.
  EXPECT_EQ(pics.data.size(), 2048u);

  // Here an entry takes 8 bytes and a pair uses two entries with the same number, texture first
  // and model second. Two groups end at 4 + 2 * 12 = 28, and two pairs of 16 bytes put the names
  // at 60.
  const toolwriters::CacheArchive eq = toolwriters::equipmentArchive(
      {{"axe11", picture(8, 0x80FFFFFF), Bytes(3000, 1)}, {"quiver", Bytes(64, 2), Bytes(10, 3)}});
  EXPECT_EQ(toolwriters::toHex(eq.header),
            "02000000" "1c000000" "3c000000" "02000000"  // "axe": entries at 28, name at 60, two
            "2c000000" "40000000" "02000000"             // "quiver": entries at 44, name at 64, two
            "0b00" "0100" "00000000" "0b00" "0200" "01000000"   // texture sector 0, model sectors 1-2
            "ffff" "0100" "03000000" "ffff" "0100" "04000000"   // no number: -1
            "61786500" "71756976657200");
  // The axe takes one sector for its texture and two for its 3000-byte model; the quiver takes one
  // for each piece, which makes 1 + 2 + 1 + 1 = 5.
  EXPECT_EQ(eq.data.size(), 5u * 2048);
}

TEST(ItemPictureNames, KindsLooksAndTints) {
  struct Case {
    const char* spec;
    int look, mesh, prefix;
    const char* name;
  } cases[] = {
      {"dagger", 0, 0, 255, "dagger11.tex"},
      {"dagger", 3, 2, 255, "dagger31.tex"},          // the variant's picture, whoever looks
      {"cloth1armor1", 0, 0, 255, "osf_cloth1body11.tex"},  // cloth on a barbarian: the Osrani woman's
      {"cloth1armor1", 6, 0, 255, "osm_cloth1body11.tex"},
      {"platemail1", 7, 0, 255, "bm_platebody11.tex"},      // plate on an Osrani: the barbarian man's
      {"leatherarmor1", 9, 0, 255, "def_leatherbody11.tex"},
      {"leatherarmor1", 1, 0, 0, "bf_leatherbody1" "3.tex"},  // a quality word's tint (the first word's is 3)
      {"shield1", 4, 0, 255, "shielda1.tex"},               // shields are the same for every look
      {"circlet11", 6, 0, 255, "osm_cloth1helmet611.tex"},  // a circlet on an Osrani is a cloth hood, tinted
      {"circlet21", 2, 0, 255, "wem_circlet21.tex"},
  };
  // The failure message carries the look as well as the spec, because several rows share a spec
  // and differ only in who is looking.
  for (const Case& c : cases) EXPECT_EQ(picName(c.spec, c.look, c.mesh, c.prefix), c.name) << c.spec << " " << c.look;
}

// A disc with the picture archive, the placeholder in "equipmnt.lmp" and the
// equipment archives.
class ItemCaches : public DiscRun {
 protected:
  // These globals outlive a test, so they are set to the one-player state before the body runs;
  // tests for shared screens raise nmPlayers themselves.
  void SetUp() override {
    DiscRun::SetUp();
    nmPlayers = 1;
    coreForceSmallCharacters = 0;
    gamePlayersPresent = 1;
  }
  void TearDown() override {
    // The caches and the picture index are released inside run, before the base class tears down
    // what it set up. The slots are reset before the index they were looked up in is freed.
    run([] {
      playerDeallocateArmorCaches();
      item::picReset();
      cacheIndexFree(&item::picHeader);
    });
    nmPlayers = 1;
    DiscRun::TearDown();
  }

  // Files must be added before the disc is built from the folder, and the disc must be there
  // before cdInit, lumpLoad and picInit read from it. A given header replaces only the index, so a
  // broken index can be paired with sound data.
  void mount(const std::vector<toolwriters::ArchivePicture>& pics, const Bytes* header = nullptr) {
    const toolwriters::CacheArchive a = toolwriters::pictureArchive(pics);
    layer0.addFile("QV/DATA/PICCACHE.HDR", header ? *header : a.header);
    layer0.addFile("QV/DATA/PICCACHE.DAT", a.data);
    toolwriters::LumpWriter equipment;
    equipment.add("pic_dagger1.tex", picture(8, 0x80000080));
    layer0.addFile("QV/DATA/EQUIPMNT.LMP", equipment.build());
    for (const char* file : {"EQCACHE", "EQCACHE2", "WCACHE"}) {
      const toolwriters::CacheArchive eq = toolwriters::equipmentArchive(pairs(file));
      layer0.addFile(std::string("QV/DATA/") + file + ".HDR", eq.header);
      layer0.addFile(std::string("QV/DATA/") + file + ".DAT", eq.data);
    }
    disc = std::make_unique<MountedDisc>(layer0);
    cdInit();
    lumpLoad("equipmnt.lmp");
    item::picInit();
  }

  // The archives' pairs: the sample body armour and helmet in both sizes for
  // the barbarian man, and the axe.
  std::vector<toolwriters::ArchivePair> pairs(const std::string& file) {
    // One model serves all pairs, so the archives differ in their textures and piece names.
    const Bytes model = toolwriters::crateModel(4.0f).build();
    if (file == "WCACHE") return {{"axe11", picture(16, 0x80A0A0A0), model}};
    // EQCACHE and EQCACHE2 hold the same names in different colours, which lets a test tell from
    // the loaded texels which archive was read.
    const uint32_t c = file == "EQCACHE" ? 0x80204060 : 0x80604020;
    return {{"bm_leatherbody11", picture(16, c), model}, {"bm_leatherhelmet11", picture(8, c), model}};
  }

  // One displayed frame: the disc's reads advance, then the picture cache.
  void frame() {
    // The frame counter moves first, since a slot's lastUse is measured against it. The disc runs
    // before the picture cache, so a read that finishes in this frame can be picked up in the same
    // frame.
    ++drawFrameNm;
    cdProcess();
    item::picProcess();
  }
  // Compares the full stored name, extension included, and returns -1 when no slot holds it.
  // Callers check for -1 before using the result as an index.
  int slotOf(const char* name) {
    for (int i = 0; i < item::kPicSlots; ++i)
      if (std::strcmp(item::picList[i].name, name) == 0) return i;
    return -1;
  }
  _texture* placeholder() { return static_cast<_texture*>(lumpFindResource("equipmnt.lmp", "pic_dagger1.tex")); }

  toolwriters::DiscFolderWriter layer0;
  std::unique_ptr<MountedDisc> disc;
};

// The DMA tap is a plain function with no context argument, so the bytes it sees are gathered in
// this global. Clear it before each capture.
std::vector<uint8_t> dmaSeen;
// Keeps only transfers on the Gif channel whose firstWord is 0, and appends their payload at 16
// bytes per quadword.
void tapGif(HostDmaChannel ch, const uint8_t* data, uint32_t qwords, int firstWord) {
  if (ch == HostDmaChannel::Gif && firstWord == 0) dmaSeen.insert(dmaSeen.end(), data, data + 16 * qwords);
}

TEST_F(ItemCaches, AFirstAskGivesThePlaceholderAndALaterOneThePicture) {
  // 48 x 48 at 32 bits: 9,216 bytes of texels, eight blocks.
  const Bytes big = picture(48, 0x80123456);
  run([&] {
    mount({{"dagger11.tex", big}, {"quiver.tex", picture(8, 0x80FFFFFF)}});
    item::description dagger = makeCached("dagger");
    // The first ask cannot return the picture, as nothing has been read yet; it queues the load
    // and hands out the placeholder. Comparing pointers is enough to tell the two apart.
    EXPECT_EQ(item::getPic(0, &dagger), placeholder());
    EXPECT_EQ(item::picsToLoad, 1);
    int frames = 0;
    // Asking again in the loop is how the test notices that the load is done. The limit of 50
    // frames turns a load that never finishes into a failure instead of a hang.
    while (item::getPic(0, &dagger) == placeholder() && frames < 50) {
      frame();
      ++frames;
    }
    ASSERT_LT(frames, 50);
    EXPECT_GE(frames, 1);
    const int s = slotOf("dagger11.tex");
    ASSERT_GE(s, 0);
    _texture* t = item::getPic(0, &dagger);
    // The returned texture is the header stored in the slot itself, so it stays meaningful only
    // while the slot keeps this picture. The texels are held in the slot's blocks and reached
    // through uploadChain, hence the zero pixelData.
    EXPECT_EQ(t, &item::picList[s].header);
    EXPECT_EQ(t->initMark, TEX_INIT_MARK);
    EXPECT_EQ(t->pixelData, 0u);
    EXPECT_EQ(item::picList[s].lastUse, drawFrameNm);

    // The blocks' chain, walked by the DMA from a call, is the picture's upload.
    _texture file;
    std::memcpy(&file, big.data(), sizeof file);
    // In the file, pixelData is an offset from the start of the resource, and the upload is
    // uploadQwords times 16 bytes from there.
    const Bytes upload(big.begin() + file.pixelData, big.begin() + file.pixelData + 16 * file.uploadQwords);
    int blocks = 0;
    while (item::picList[s].blocks[blocks] >= 0) ++blocks;
    // The division rounds up with 79 quadwords to a block. The texels alone are 9216 / 16 = 576
    // quadwords, more than seven blocks hold (553), so an eighth is needed. A negative entry ends
    // the block list.
    EXPECT_EQ(blocks, (file.uploadQwords + 78) / 79);
    // Two 16-byte tags: a call into the picture's chain, then an end tag. The call carries no data
    // of its own, so the transfer resumes at the end tag when the chain returns.
    uint64_t* list = static_cast<uint64_t*>(hostMainMemStatic(32, 16));
    list[0] = hostDmaTag(DMA_TAG_CALL, 0, t->uploadChain);
    list[1] = 0;
    list[2] = hostDmaTag(DMA_TAG_END, 0, 0);
    list[3] = 0;
    dmaSeen.clear();
    hostDmaSetTap(tapGif);
    hostDmaWrite(HostDmaChannel::Gif, HostDmaReg::Qwc, 0);
    hostDmaWrite(HostDmaChannel::Gif, HostDmaReg::Tadr, hostMainMemAddress(list));
    hostDmaWrite(HostDmaChannel::Gif, HostDmaReg::Chcr, 0x105);
    hostDmaWait(HostDmaChannel::Gif);
    // The tap is removed once the transfer has finished, so later Gif traffic cannot add to the
    // captured bytes.
    hostDmaSetTap(nullptr);
    EXPECT_EQ(dmaSeen, upload);

    int w = 0, h = 0;
    item::getPicSize(0, &dagger, &w, &h);
    // Sizes are scaled from a 512 x 512 space to a 640 x 448 screen, so the 48 x 48 picture is
    // drawn 60 wide and 42 high.
    EXPECT_EQ(w, 48 * 640 / 512);
    EXPECT_EQ(h, 48 * 448 / 512);
  });
}

TEST_F(ItemCaches, NamesAreFoundByGroupAndNumber) {
  run([&] {
    mount({{"dagger11.tex", picture(8, 1)}, {"dagger21.tex", picture(8, 2)}, {"quiver.tex", picture(8, 3)}});
    struct Case {
      const char* name;
      // Not found needs a value of its own, because -1 is a real entry number: the one stored for
      // a name without digits, such as quiver.
      int number;  // -2: not found
    } cases[] = {{"dagger11.tex", 11}, {"dagger21", 21}, {"quiver.tex", -1}, {"dagger.tex", -2},
                 {"", -2},             {".tex", -2},     {"dagger99999999999.tex", -2}, {"quiver1.tex", -2}};
    for (const Case& c : cases) {
      const uint8_t* e = item::picFind(c.name);
      if (c.number == -2) {
        EXPECT_EQ(e, nullptr) << c.name;
      } else {
        ASSERT_NE(e, nullptr) << c.name;
        // The entry begins with its number as two little-endian bytes. The cast to a signed 16-bit
        // value turns ff ff into -1.
        EXPECT_EQ(static_cast<int16_t>(e[0] | e[1] << 8), c.number) << c.name;
      }
    }
  });
}

// The archive is empty, because a slot is claimed by name when a picture is added, whether or not
// the picture exists.
TEST_F(ItemCaches, TheLeastRecentPictureNotUsedLatelyMakesRoom) {
  run([&] {
    mount({});
    for (int i = 0; i < item::kPicSlots; ++i) {
      drawFrameNm = 2000 + i;
      item::picAdd(("pic" + std::to_string(i) + ".tex").c_str());
    }
    // Every slot used within the last 8 frames: nothing goes, the ask is dropped.
    drawFrameNm = 2000 + 63 + 1;
    // With the frame at 2064, the slots were last used in frames 2056 to 2063, which is 1 to 8
    // frames ago. An age of exactly 8 therefore still protects a slot.
    const int newest = 2000 + 63;
    for (int i = 0; i < item::kPicSlots; ++i) item::picList[i].lastUse = newest - (i % 8);
    item::picAdd("extra.tex");
    EXPECT_EQ(slotOf("extra.tex"), -1);

    // At frame 3100 all slots are old enough to go, so age alone decides: slot 40, last used at
    // 2500, loses its place and slot 41, at 2600, keeps it.
    for (int i = 0; i < item::kPicSlots; ++i) item::picList[i].lastUse = 3000 + i;
    item::picList[40].lastUse = 2500;  // the oldest
    item::picList[41].lastUse = 2600;
    drawFrameNm = 3100;
    item::picAdd("extra.tex");
    EXPECT_EQ(slotOf("extra.tex"), 40);
    EXPECT_EQ(slotOf("pic40.tex"), -1);
    EXPECT_EQ(slotOf("pic41.tex"), 41);
  });
}

TEST_F(ItemCaches, AMissingOrOversizedPictureStaysThePlaceholder) {
  // One picture whose data runs past its entry; another's entry is made to
  // claim 17 sectors (the writer refuses to write one so large).
  Bytes cut = picture(8, 0x80FFFFFF);
  _texture h;
  std::memcpy(&h, cut.data(), sizeof h);
  // 200 quadwords are 3200 bytes, more than the single 2048-byte sector that the entry covers.
  h.uploadQwords = 200;
  std::memcpy(cut.data(), &h, sizeof h);
  LogCapture log;
  run([&] {
    mount({{"dagger11.tex", picture(8, 1)}, {"dagger21.tex", cut}, {"dagger31.tex", picture(8, 2)}});
    // picFind returns a pointer into the loaded index, so writing through it changes what the
    // cache reads next. This must happen before picAdd asks for the picture.
    uint8_t* e = const_cast<uint8_t*>(item::picFind("dagger31.tex"));
    e[4] = 17;  // sector count 17
    for (const char* name : {"dagger21.tex", "dagger31.tex", "dagger41.tex"}) item::picAdd(name);
    for (int f = 0; f < 30; ++f) frame();
    for (const char* name : {"dagger21.tex", "dagger31.tex", "dagger41.tex"}) {
      ASSERT_GE(slotOf(name), 0) << name;
      // All three failures end alike: the slot keeps the name and its first block is -2. The third
      // name, dagger41.tex, has no entry in the archive at all.
      EXPECT_EQ(item::picList[slotOf(name)].blocks[0], -2) << name;
    }
  });
  EXPECT_TRUE(log.contains("picture dagger21.tex refused: its data leaves its entry")) << log.text();
  EXPECT_TRUE(log.contains("picture dagger31.tex refused: 17 sectors")) << log.text();
}

TEST_F(ItemCaches, ABrokenIndexIsRefusedWithALine) {
  // The rows fail in turn: one byte cannot hold the 4-byte count; two groups need 4 + 24 = 28
  // bytes where there are 16; five entries from offset 16 end at 66 in an 18-byte file; and the
  // last name reaches the end of the file without a terminating zero.
  struct Case {
    Bytes header;
    const char* line;
  } cases[] = {
      {{1}, "piccache.hdr refused: shorter than its group count"},
      {{2, 0, 0, 0, 16, 0, 0, 0, 26, 0, 0, 0, 1, 0, 0, 0}, "piccache.hdr refused: group count leaves the file"},
      {{1, 0, 0, 0, 16, 0, 0, 0, 16, 0, 0, 0, 5, 0, 0, 0, 'a', 0}, "piccache.hdr refused: group 0 entries leave the file"},
      {{1, 0, 0, 0, 16, 0, 0, 0, 16, 0, 0, 0, 0, 0, 0, 0, 'a', 'b'}, "piccache.hdr refused: group 0 name leaves the file"},
  };
  for (const Case& c : cases) {
    LogCapture log;
    run([&] {
      mount({{"dagger11.tex", picture(8, 1)}}, &c.header);
      // A refused index is left with no groups, so lookups simply find nothing.
      EXPECT_EQ(item::picHeader.groupCount, 0);
      EXPECT_EQ(item::picFind("dagger11.tex"), nullptr);
      // Each row mounts a new disc within one test, so disc and lump state from this row is
      // dropped first. The disc is then destroyed before the folder it was built from is replaced
      // with an empty one.
      cdClear();
      lumpClear(INT_MAX);
    });
    disc.reset();
    layer0 = toolwriters::DiscFolderWriter();
    EXPECT_TRUE(log.contains(c.line)) << log.text();
  }
}

// ---- the equipment caches -----------------------------------------------------------------

class EquipmentCaches : public ItemCaches {
 protected:
  // The player count is set before the armour caches are initialised, since it decides which
  // archive size they use. Character type and buffers follow for each player. Call this inside
  // run, as it mounts the disc.
  void start(int players) {
    nmPlayers = players;
    mount({});
    playerInitArmorCache();
    for (int p = 0; p < players; ++p) {
      player[p].characterType = 0;
      playerAllocateArmorCache(p, 0);
    }
  }
  // Asks for name in cache k of player 0 once.
  bool ask(const char* name, int k, _modelHeader** m = nullptr, _texture** t = nullptr) {
    // Both results start as null, so success means that this very call delivered texture and model
    // together. A call that fails may still start a load or count down a wait.
    _modelHeader* model = nullptr;
    _texture* texture = nullptr;
    cacheEquipment(name, &armorCache[0][k], &model, &texture);
    if (m) *m = model;
    if (t) *t = texture;
    return model && texture;
  }
};

TEST_F(EquipmentCaches, TwoPiecesLoadOneAfterTheOtherEachFourFramesOnOrMore) {
  run([&] {
    start(1);
    EXPECT_EQ(armorCache[0][5].bufferSize, 0u) << "no row wears a quiver";
    EXPECT_EQ(armorCache[0][5].buffer, nullptr);
    // The texture and the model each start on a sector of their own, so even the smallest pair
    // needs two sectors of buffer.
    EXPECT_GE(armorCache[0][0].bufferSize, 2u * 2048);
    const int asked = drawFrameNm;
    int bodyAt = -1, helmetAt = -1;
    int helmetAsked = -1;
    for (int f = 0; f < 40 && (bodyAt < 0 || helmetAt < 0); ++f) {
      if (bodyAt < 0 && ask("bm_leatherbody11", 0)) bodyAt = drawFrameNm;
      // Sampled between the two asks: the helmet's start counts only if the loader was free just
      // before its ask and belongs to the helmet's cache just after. The body is asked first and
      // so takes the loader in the first frame.
      const bool idle = cacheLoadCache == nullptr;
      if (helmetAt < 0 && ask("bm_leatherhelmet11", 3)) helmetAt = drawFrameNm;
      if (helmetAsked < 0 && idle && cacheLoadCache == &armorCache[0][3]) helmetAsked = drawFrameNm;
      ++drawFrameNm;
      cdProcess();
    }
    ASSERT_GE(bodyAt, 0);
    ASSERT_GE(helmetAt, 0);
    ASSERT_GE(helmetAsked, 0);
    EXPECT_GE(bodyAt - asked, 4);
    EXPECT_GT(helmetAsked, asked) << "the helmet waits for the body's read";
    EXPECT_GE(helmetAt - helmetAsked, 4);

    // Held: at once, the model after the texture in the buffer.
    _modelHeader* m = nullptr;
    _texture* t = nullptr;
    EXPECT_TRUE(ask("bm_leatherbody11", 0, &m, &t));
    EXPECT_EQ(reinterpret_cast<uint8_t*>(t), armorCache[0][0].buffer);
    // The 16 x 16 texture has 1024 bytes of texels and fills one sector, so the model begins at
    // offset 2048.
    EXPECT_EQ(reinterpret_cast<uint8_t*>(m), armorCache[0][0].buffer + 2048);
    EXPECT_EQ(t->initMark, TEX_INIT_MARK);
  });
}

TEST_F(EquipmentCaches, AMissingPairWaitsFiveHundredCalls) {
  run([&] {
    start(1);
    EXPECT_FALSE(ask("bm_leatherbody41", 0));
    EXPECT_EQ(armorCache[0][0].retry, kArmorRetryCalls);
    EXPECT_EQ(cacheLoadCache, nullptr);
    // The wait belongs to the cache and not to the name: asking for a piece that does exist still
    // only counts down. With retry back at 0, the next ask looks the name up and starts the read.
    for (int i = 0; i < kArmorRetryCalls; ++i) ask("bm_leatherbody11", 0);
    EXPECT_EQ(armorCache[0][0].retry, 0);
    EXPECT_EQ(cacheLoadCache, nullptr) << "the calls of the wait look nothing up";
    ask("bm_leatherbody11", 0);
    EXPECT_EQ(cacheLoadCache, &armorCache[0][0]);
    // A pair larger than its buffer is never read into it.
    cacheLoadCache = nullptr;
    // One sector is too small for the helmet's pair, which takes at least two. The loader was
    // freed by hand just above, so the refusal comes from the size and not from a busy loader.
    armorCache[0][3].bufferSize = 2048;
    EXPECT_FALSE(ask("bm_leatherhelmet11", 3));
    EXPECT_EQ(armorCache[0][3].retry, kArmorRetryCalls);
  });
}

TEST_F(EquipmentCaches, SharedScreensReadTheSmallArchiveAndACountChangeRebuilds) {
  run([&] {
    start(2);
    EXPECT_EQ(armorCache[1][0].small, 1);
    for (int f = 0; f < 40 && !ask("bm_leatherbody11", 0); ++f) {
      ++drawFrameNm;
      cdProcess();
    }
    _modelHeader* m = nullptr;
    _texture* t = nullptr;
    ASSERT_TRUE(ask("bm_leatherbody11", 0, &m, &t));
    // The small archive's texture is the other colour.
    const Bytes small = picture(16, 0x80604020);
    _texture file;
    std::memcpy(&file, small.data(), sizeof file);
    // After loading, t->pixelData is a main memory address, while the copy taken from the file
    // still holds an offset. Each has to be resolved in its own way before the texels are
    // compared.
    EXPECT_EQ(std::memcmp(hostMainMemPointer(t->pixelData), small.data() + file.pixelData, 16 * file.uploadQwords), 0);

    EXPECT_EQ(playerCheckArmorCacheRaces(), 1);
    nmPlayers = 1;
    EXPECT_EQ(playerCheckArmorCacheRaces(), 0);
    // The count goes back to 2 so that it matches the caches again; the 0 that follows then comes
    // from the changed character type alone.
    player[0].characterType = 3;
    nmPlayers = 2;
    EXPECT_EQ(playerCheckArmorCacheRaces(), 0);
  });
}

}  // namespace
