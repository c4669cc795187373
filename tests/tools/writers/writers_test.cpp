// Golden bytes for every writer, written out by hand from the formats, so
// that a writer and its reader cannot agree on a shared mistake.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "gamecore/player/playerobj.h"
#include "tests/support/disc_fixture.h"
#include "tools/writers/glob_writer.h"
#include "tools/writers/graphics/picture_writer.h"
#include "tools/writers/graphics/texture_writer.h"
#include "tools/writers/level/objrecord_writer.h"
#include "tools/writers/level/uni_writer.h"
#include "tools/writers/lump_writer.h"
#include "tools/writers/manifest.h"
#include "tools/writers/sample/character.h"
#include "tools/writers/sample/sample_pieces.h"

using namespace toolwriters;

namespace {


Bytes str(const std::string& s) { return Bytes(s.begin(), s.end()); }

TEST(LumpWriter, GoldenArchive) {
  LumpWriter w(16);
  w.add("b.bin", str("BB"));
  w.add("a.txt", str("A"));
  Bytes out = w.build();
  ASSERT_EQ(out.size(), 66u);
  EXPECT_EQ(toolwriters::toHex(out, 0, 28),
            "0200" "0000"                    // count 2, unused
            "1c000000" "30000000" "01000000"  // a.txt: name at 28, data at 48, 1 byte
            "22000000" "40000000" "02000000"); // b.bin: name at 34, data at 64, 2 bytes
  EXPECT_EQ(toolwriters::toHex(out, 28, 12), "612e74787400" "622e62696e00");
  EXPECT_EQ(toolwriters::toHex(out, 40), "0000000000000000" "41" "000000000000000000000000000000" "4242");
}

TEST(LumpWriter, RegionVariantsSortUnderTheGameNameAndSharedBlocksAppearOnce) {
  LumpWriter w(4);
  int x = w.add("pal_x.tex", str("PPPP"));
  w.add("ntsc_x.tex", str("NNNN"));
  w.share("y.tex", x);
  w.add("w.bin", str("W"));
  Bytes out = w.build();
  ASSERT_EQ(out[0], 4);
  auto name = [&](int i) { return std::string(reinterpret_cast<const char*>(&out[getU32(out, 4 + 12 * i)])); };
  EXPECT_EQ(name(0), "w.bin");
  EXPECT_EQ(name(1), "pal_x.tex");   // ties keep the order they were added in
  EXPECT_EQ(name(2), "ntsc_x.tex");
  EXPECT_EQ(name(3), "y.tex");
  EXPECT_EQ(getU32(out, 4 + 12 * 1 + 4), getU32(out, 4 + 12 * 3 + 4)) << "y.tex shares pal_x.tex's block";
  // Blocks in the order of their first entry: w, pal_x, ntsc_x.
  EXPECT_LT(getU32(out, 4 + 4), getU32(out, 4 + 12 + 4));
  EXPECT_LT(getU32(out, 4 + 12 + 4), getU32(out, 4 + 24 + 4));
  EXPECT_EQ(out.size(), getU32(out, 4 + 24 + 4) + 4);
}

TEST(LumpWriter, AlignsBlocksAndRefusesWhatTheGameCannotRead) {
  LumpWriter w;
  w.add("a.bin", str("A"));
  w.add("b.tex", Bytes(10, 1), 2048);
  Bytes out = w.build();
  EXPECT_EQ(getU32(out, 4 + 4) % 128, 0u);
  EXPECT_EQ(getU32(out, 16 + 4) % 2048, 0u);

  EXPECT_THROW(LumpWriter().add("empty", Bytes{}), WriterError);
  LumpWriter twice;
  twice.add("a", str("1"));
  twice.add("a", str("2"));
  EXPECT_THROW(twice.build(), WriterError);
  LumpWriter longName;
  longName.add(std::string(128, 'n'), str("1"));
  EXPECT_THROW(longName.build(), WriterError);
}

TEST(GlobWriter, GoldenDirectoryAndPaddedMembers) {
  GlobWriter g;
  g.add("a.lmp", str("ABCDE"));
  g.add("mossvane2.lmp", Bytes(2049, 7));
  Bytes out = g.build();
  ASSERT_EQ(out.size(), 2048u + 2048u + 4096u);
  EXPECT_EQ(toolwriters::toHex(out, 0, 40), "612e6c6d70" + std::string(62, '0') + "05000000");
  EXPECT_EQ(toolwriters::toHex(out, 40, 14), "6d6f737376616e65322e6c6d7000");
  EXPECT_EQ(getU32(out, 76), 2049u);
  EXPECT_EQ(out[80], 0) << "an empty name ends the directory";
  EXPECT_EQ(toolwriters::toHex(out, 2048, 6), "414243444500");
  EXPECT_EQ(out[4096], 7);
  EXPECT_THROW(([] {
                 GlobWriter big;
                 for (int i = 0; i < 52; ++i) big.add("m" + std::to_string(i) + ".lmp", str("1234"));
                 big.build();
               }()),
               WriterError);
  GlobWriter longName;
  longName.add(std::string(36, 'n'), str("1234"));
  EXPECT_THROW(longName.build(), WriterError);
}

TEST(UniWriter, GoldenTableWithPadding) {
  Bytes out = buildTextTable({{"a", u"Hi"}, {"bc", u"\u00e9"}});
  EXPECT_EQ(toolwriters::toHex(out), "6100" "480069000000" "626300" "00" "e9000000" "00");
  EXPECT_THROW(buildTextTable({{"", u"x"}}), WriterError);
  EXPECT_THROW(buildTextTable({{"\"q\"", u"x"}}), WriterError);
}

TEST(UniWriter, TextSourcesAndUtf8) {
  std::vector<TextRecord> r = parseTextSource(
      "# comment\n\nAreYouSure\tÊtes-vous sûr ?\nmulti\tone\\ntwo\\\\\nclef\t\xF0\x9F\x98\x80\r\n");
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r[0].key, "AreYouSure");
  EXPECT_EQ(r[0].text, u"\u00cates-vous s\u00fbr ?");
  EXPECT_EQ(r[1].text, u"one\ntwo\\");
  EXPECT_EQ(r[2].text, (std::u16string{0xD83D, 0xDE00}));
  EXPECT_THROW(parseTextSource("no tab here\n"), WriterError);
  EXPECT_THROW(utf8ToUtf16("\xC3"), WriterError);
  EXPECT_THROW(utf8ToUtf16("\xC0\xAF"), WriterError);  // overlong
}

TEST(DiscFolderWriter, IsoNamesAndTheDataFolderLimits) {
  EXPECT_EQ(DiscFolderWriter::isoPath("qv/data/engine.lmp"), "QV/DATA/ENGINE.LMP");
  EXPECT_THROW(DiscFolderWriter::isoPath("QV/DATA/a b.lmp"), WriterError);
  EXPECT_THROW(DiscFolderWriter::isoPath("QV/DA.TA/a.lmp"), WriterError);
  EXPECT_THROW(DiscFolderWriter::isoPath("QV/../a.lmp"), WriterError);

  DiscFolderWriter d;
  d.addFile("QV/DATA/ABCDEFGHIJKLM", str("x"));  // 13 characters, ";1" makes 15
  EXPECT_THROW(d.addFile("QV/DATA/ABCDEFGHIJKLMN", str("x")), WriterError);
  EXPECT_THROW(d.addFile("qv/data/abcdefghijklm", str("x")), WriterError) << "twice once upper-cased";
  d.addFile("QV/DATA2/ABCDEFGHIJKLMNOP.BIN", str("x"));  // other folders: plain ISO limits
  DiscFolderWriter full;
  for (int i = 0; i < 766; ++i) full.addFile("QV/DATA/F" + std::to_string(i), str("x"));
  EXPECT_THROW(full.addFile("QV/DATA/ONEMORE", str("x")), WriterError);
}

TEST(DiscFolderWriter, ReplacesOnlyAnEarlierDisc) {
  TempFolder tmp;
  DiscFolderWriter d;
  d.addFile("QV/DATA/A.BIN", str("1"));
  d.write(tmp.sub("disc"));
  DiscFolderWriter e;
  e.addFile("QV/DATA/B.BIN", str("2"));
  e.write(tmp.sub("disc"));
  EXPECT_FALSE(std::filesystem::exists(tmp.sub("disc/QV/DATA/A.BIN")));
  EXPECT_TRUE(std::filesystem::exists(tmp.sub("disc/QV/DATA/B.BIN")));
  std::filesystem::create_directories(tmp.sub("home"));
  std::ofstream(tmp.sub("home/notes.txt")) << "mine";
  EXPECT_THROW(e.write(tmp.sub("home")), WriterError);
  EXPECT_TRUE(std::filesystem::exists(tmp.sub("home/notes.txt")));
}

TEST(Manifest, BuildsLumpsGlobsTextsAndFiles) {
  TempFolder tmp;
  std::ofstream(tmp.sub("a.bin")) << "AAAA";
  std::ofstream(tmp.sub("gtext.txt")) << "hello\tHallo\n";
  std::ofstream(tmp.sub("README")) << "readme";
  std::ofstream(tmp.sub("disc.manifest")) << "# test disc\n"
                                               "lump engine.lmp\n"
                                               "  entry a.bin a.bin\n"
                                               "  share b.bin a.bin   # same block\n"
                                               "lump gtext.lmp\n"
                                               "  text gtext.uni gtext.txt\n"
                                               "lump mossvane1.lmp glob level.gob\n"
                                               "  align 2048\n"
                                               "  entry big.bin a.bin\n"
                                               "glob level.gob\n"
                                               "file MODULES/README.TXT README\n";
  buildDiscFolder(tmp.sub("disc.manifest"), tmp.sub("out"));
  Bytes engine = readHostFile(tmp.sub("out/QV/DATA/ENGINE.LMP"));
  ASSERT_EQ(engine[0], 2);
  EXPECT_EQ(getU32(engine, 8), getU32(engine, 20));
  Bytes gtext = readHostFile(tmp.sub("out/QV/DATA/GTEXT.LMP"));
  Bytes table = buildTextTable({{"hello", u"Hallo"}});
  EXPECT_EQ(Bytes(gtext.begin() + getU32(gtext, 8), gtext.end()), table);
  Bytes glob = readHostFile(tmp.sub("out/QV/DATA/LEVEL.GOB"));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(glob.data())), "mossvane1.lmp");
  EXPECT_FALSE(std::filesystem::exists(tmp.sub("out/QV/DATA/MOSSVANE1.LMP")));
  EXPECT_EQ(readHostFile(tmp.sub("out/MODULES/README.TXT")), str("readme"));

  // A level's entities, script, a model's texture and a sample-disc piece.
  std::ofstream(tmp.sub("town.ent")) << "Torch 1 2 3 4 name=t\n";
  std::ofstream(tmp.sub("town.amx")) << "PROG";
  std::ofstream(tmp.sub("sky.txt")) << "size 8 8\nfill 0x80FF0000\n";
  std::ofstream(tmp.sub("level.manifest")) << "lump town.lmp\n"
                                                "  objects objects.ob town.ent\n"
                                                "  script script.scr town.amx\n"
                                                "  texture sky.tex sky.txt\n"
                                                "  piece sky.vif dome\n"
                                                "  target zz.tex 128\n";
  buildDiscFolder(tmp.sub("level.manifest"), tmp.sub("out4"));
  Bytes town = readHostFile(tmp.sub("out4/QV/DATA/TOWN.LMP"));
  auto entry = [&](uint32_t i) {  // entries sorted by name
    const uint32_t at = getU32(town, 4 + 12 * i + 4), size = getU32(town, 4 + 12 * i + 8);
    return Bytes(town.begin() + at, town.begin() + at + size);
  };
  ASSERT_EQ(town[0], 5);
  EXPECT_EQ(entry(0), buildObjectBlock({ObjectEntity{"Torch", 1, 2, 3, 4, {"name=t"}, {}}}));
  Bytes scr(96, 0);
  scr.insert(scr.end(), {'P', 'R', 'O', 'G'});
  EXPECT_EQ(entry(1), scr);
  EXPECT_EQ(entry(2), textureResource(pictureFromSource("size 8 8\nfill 0x80FF0000\n")));
  EXPECT_EQ(entry(3), domeModel().build());
  // The render target: 128 x 128, 16-bit, 128 blocks of texels and the 31
  // that drawing from the next page boundary needs.
  EXPECT_EQ(entry(4), renderTargetResource(128));
  EXPECT_EQ(toolwriters::toHex(entry(4), 0, 6), "800080009f00");
  EXPECT_THROW(renderTargetResource(100), WriterError);
  EXPECT_THROW(renderTargetResource(2048), WriterError);

  std::ofstream(tmp.sub("bad.manifest")) << "lump a.lmp\n  entry x.bin missing.bin\n";
  try {
    buildDiscFolder(tmp.sub("bad.manifest"), tmp.sub("out2"));
    FAIL() << "expected a refusal";
  } catch (const WriterError& e) {
    EXPECT_NE(std::string(e.what()).find("line 2"), std::string::npos) << e.what();
  }
  std::ofstream(tmp.sub("bad2.manifest")) << "entry x.bin a.bin\n";
  EXPECT_THROW(buildDiscFolder(tmp.sub("bad2.manifest"), tmp.sub("out3")), WriterError);
}

// A particle sheet: a soft blob per cell, clear at the cell's corners and
// edges' ends, strongest at the middle, the same in every cell; as a disc
// texture only its paletted form fits one upload.
TEST(PictureWriter, BlobSheetsFadePerCellAndTravelPaletted) {
  const TexturePixels p = pictureFromSource("size 8 4\nblobs 4 0x80FFFFFF\n");
  const uint32_t row0[8] = {0, 0x06FFFFFF, 0x06FFFFFF, 0, 0, 0x06FFFFFF, 0x06FFFFFF, 0};
  const uint32_t row1[8] = {0x06FFFFFF, 0x35FFFFFF, 0x35FFFFFF, 0x06FFFFFF,
                            0x06FFFFFF, 0x35FFFFFF, 0x35FFFFFF, 0x06FFFFFF};
  for (int x = 0; x < 8; ++x) {
    EXPECT_EQ(p.colours[x], row0[x]) << x;
    EXPECT_EQ(p.colours[8 + x], row1[x]) << x;
    EXPECT_EQ(p.colours[24 + x], row0[x]) << x;  // each cell is symmetric
  }
  EXPECT_THROW(pictureFromSource("size 8 4\nblobs 8 0x80FFFFFF\n"), WriterError);  // taller than the picture
  EXPECT_THROW(pictureFromSource("size 8 4\nblobs 3 0x80FFFFFF\n"), WriterError);

  TempFolder tmp;
  std::ofstream(tmp.sub("sheet.txt")) << "size 512 512\nblobs 32 0x80FFFFFF\n";
  std::ofstream(tmp.sub("disc.manifest")) << "lump engine.lmp\n  texture sheet.tex sheet.txt paletted\n";
  buildDiscFolder(tmp.sub("disc.manifest"), tmp.sub("out"));
  const Bytes lump = readHostFile(tmp.sub("out/QV/DATA/ENGINE.LMP"));
  const uint32_t at = getU32(lump, 8), size = getU32(lump, 12);
  const TexturePixels sheet = palettise(pictureFromSource("size 512 512\nblobs 32 0x80FFFFFF\n"));
  EXPECT_EQ(sheet.kind, TexturePixels::Indexed8);
  EXPECT_EQ(Bytes(lump.begin() + at, lump.begin() + at + size), textureResource(sheet));
  std::ofstream(tmp.sub("wide.manifest")) << "lump engine.lmp\n  texture sheet.tex sheet.txt\n";
  EXPECT_THROW(buildDiscFolder(tmp.sub("wide.manifest"), tmp.sub("out2")), WriterError);
}

}  // namespace

TEST(Manifest, PlayerAnimationsCoverTheMapAndShareEachMovesData) {
  const std::vector<PlayerAnimation> plan = playerAnimations(0);
  auto moveOf = [&](const std::string& name) {
    for (const PlayerAnimation& a : plan)
      if (a.name == name) return static_cast<int>(a.move);
    return -1;
  };
  // Every animation the barbarian's map names is there, once.
  for (int row = 1; row < kPlayerMapRows; ++row) {
    const std::string name = playerResourceName(0, row);
    if (name.size() > 4 && name.substr(name.size() - 4) == ".anm") { EXPECT_GE(moveOf(name), 0) << name; }
  }
  for (size_t i = 0; i < plan.size(); ++i)
    for (size_t j = i + 1; j < plan.size(); ++j) EXPECT_NE(plan[i].name, plan[j].name);
  const struct {
    const char* name;
    CharacterMove move;
  } moves[] = {{"ohw_idled.anm", CharacterMove::Idle}, {"dw_idled.anm", CharacterMove::Idle},
               {"ohw_walk.anm", CharacterMove::Walk}, {"dha_jog.anm", CharacterMove::Walk},
               {"ohw_atakseq1.anm", CharacterMove::Swing}, {"b_attacka.anm", CharacterMove::Swing},
               {"ohw_slam.anm", CharacterMove::Swing}, {"nw_death.anm", CharacterMove::Idle}};
  for (const auto& m : moves) EXPECT_EQ(moveOf(m.name), static_cast<int>(m.move)) << m.name;
  EXPECT_THROW(playerAnimations(10), WriterError);

  // In a lump: one data block per move, which every name of the move shares.
  TempFolder tmp;
  std::ofstream(tmp.sub("p.manifest")) << "lump p.lmp\n  playeranims 0\n";
  buildDiscFolder(tmp.sub("p.manifest"), tmp.sub("out"));
  const Bytes lump = readHostFile(tmp.sub("out/QV/DATA/P.LMP"));
  ASSERT_EQ(lump[0] | lump[1] << 8, static_cast<int>(plan.size()));
  std::map<std::string, std::pair<uint32_t, uint32_t>> at;  // name -> offset, size
  for (size_t i = 0; i < plan.size(); ++i) {
    const uint32_t e = 4 + 12 * static_cast<uint32_t>(i);
    at[reinterpret_cast<const char*>(lump.data() + getU32(lump, e))] = {getU32(lump, e + 4), getU32(lump, e + 8)};
  }
  EXPECT_EQ(at["ohw_walk.anm"], at["dha_jog.anm"]);
  EXPECT_NE(at["ohw_walk.anm"].first, at["ohw_idled.anm"].first);
  const Bytes swing = characterAnimation(CharacterMove::Swing).build();
  const auto [offset, size] = at["ohw_atakseq1.anm"];
  ASSERT_EQ(size, swing.size());
  EXPECT_EQ(Bytes(lump.begin() + offset, lump.begin() + offset + size), swing);
}
