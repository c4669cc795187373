// The players' looks: the source's statements and refusals, the resources of
// the two sets as the game names them, and the sample disc's lumps.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "gamecore/objects/game.h"
#include "gamecore/player/playerobj.h"
#include "tests/support/disc_fixture.h"
#include "tools/writers/lump_writer.h"
#include "tools/writers/manifest.h"
#include "tools/writers/sample/player_looks.h"
#include "tools/writers/sample/select_extras.h"

using namespace toolwriters;

namespace {

namespace fs = std::filesystem;
// Follows the players' looks from source text to disc. Most tests parse the text with
// parsePlayerLooks, hand the list to playerLookResources and, for the creation sets, also to
// selectionResources, whose entries may share bytes with the first list's. The last test writes a
// whole disc from the sample manifest into a temporary folder and reads the lump directories back.
// Resources are looked up through maps of pointers into the returned lists, so those lists must
// outlive the maps.
const fs::path kDataFolder = fs::path(__FILE__).parent_path() / "../../../data";

std::string sampleSource() {
  const Bytes src = readHostFile((kDataFolder / "players/looks.txt").string());
  return std::string(src.begin(), src.end());
}

// A source of ten minimal looks, with `extra` after the last.
std::string minimalSource(const std::string& extra = "") {
  // Each look gets one body and one hair colour, the least the parser takes: the last refusals
  // leave out one or the other. Statements in `extra` that open no look of their own fall to look
  // 9, the last one opened.
  std::string s;
  for (int t = 0; t < 10; ++t)
    s += "look " + std::to_string(t) + " p" + std::to_string(t) + " 1 1 1\nbody 1 2 3 4\ncolour 5\n";
  return s + extra;
}

TEST(PlayerLookSource, ReadsTheSampleAndRefusesWhatItCannotDraw) {
  const std::vector<PlayerLook> looks = parsePlayerLooks(sampleSource());
  ASSERT_EQ(looks.size(), 10u);
  for (int t = 0; t < 10; ++t) {
    // A look's place in the parsed list is its type, so it must line up with the game's own table
    // of prefixes.
    EXPECT_EQ(looks[static_cast<size_t>(t)].prefix, racePrefix[t]);
    EXPECT_TRUE(looks[static_cast<size_t>(t)].build.turned);
    EXPECT_TRUE(looks[static_cast<size_t>(t)].build.atlas);
  }
  EXPECT_EQ(looks[0].build.height, 1.0);
  EXPECT_EQ(looks[0].bodies[0].tunic, 0x801E28AAu);
  EXPECT_EQ(looks[6].beardStyles, 2);
  EXPECT_EQ(looks[1].beardStyles, 0);

  const std::vector<PlayerLook> minimal = parsePlayerLooks(minimalSource());
  EXPECT_EQ(minimal[3].hairStyles, 0);
  EXPECT_EQ(minimal[3].hairColours, std::vector<uint32_t>{5});

  // Each source breaks one rule. In the colour case look 9 already has a colour from
  // minimalSource, so the eight added ones make nine, one over the limit.
  const struct {
    std::string source;
    const char* says;
  } refused[] = {
      {"body 1 2 3 4\n", "line 1: 'body' before a look"},
      {minimalSource("look 3 again 1 1 1\n"), "look 3 given twice"},
      {minimalSource("look 10 x 1 1 1\n"), "'10' is not 0 to 9"},
      {minimalSource("hair 9\n"), "'9' is not 0 to 8"},
      {minimalSource("colour 1\ncolour 1\ncolour 1\ncolour 1\ncolour 1\ncolour 1\ncolour 1\ncolour 1\n"),
       "at most 8 colours"},
      {minimalSource("body 1 2 3\n"), "'body' takes 4 words"},
      {minimalSource("colour red\n"), "bad colour 'red'"},
      {minimalSource("cape 1\n"), "unknown statement 'cape'"},
      {"look 0 bm 0.4 1 1\n", "a scale is 0.5 to 1.5"},
      {"look 0 bm 1 1 1\nbody 1 2 3 4\ncolour 5\n", "no look 1"},
      {"look 0 bm 1 1 1\ncolour 5\n", "look 0 has no body"},
      {"look 0 bm 1 1 1\nbody 1 2 3 4\n", "look 0 has no hair colour"},
  };
  for (const auto& r : refused) {
    try {
      parsePlayerLooks(r.source);
      ADD_FAILURE() << "accepted: " << r.says;
    } catch (const WriterError& e) {
      // Only part of the message is compared, so cases that leave out the line number still match.
      EXPECT_NE(std::string(e.what()).find(r.says), std::string::npos) << e.what();
    }
  }
}

TEST(PlayerLookSource, BothSetsNameEveryPartAndShareEachColour) {
  const std::vector<PlayerLook> looks = parsePlayerLooks(sampleSource());
  for (bool small : {false, true}) {
    SCOPED_TRACE(small ? "small" : "large");
    std::map<std::string, const LookResource*> by;
    const std::vector<LookResource> all = playerLookResources(looks, small);
    for (const LookResource& r : all) {
      // emplace leaves an existing entry alone and returns false, which is how a repeated name is
      // caught.
      EXPECT_TRUE(by.emplace(r.name, &r).second) << r.name << " twice";
      if (!r.sameAs.empty()) {
        // A shared texture names an earlier one with bytes of its own.
        ASSERT_TRUE(by.count(r.sameAs)) << r.name;
        // Sharing goes one step deep: the named texture holds its own bytes, so nobody has to
        // follow a chain. The ASSERT before this matters, since operator[] would add a null
        // pointer for an unknown name.
        EXPECT_TRUE(by[r.sameAs]->sameAs.empty());
        EXPECT_TRUE(r.bytes.empty());
      }
    }
    for (const PlayerLook& l : looks) {
      const std::string p = l.prefix;
      EXPECT_TRUE(by.count(p + "_bodyv1.vif"));
      for (size_t v = 1; v <= l.bodies.size(); ++v) EXPECT_TRUE(by.count(p + "_bodyv" + std::to_string(v) + ".tex"));
      // The number after the last body must be absent, so a surplus texture fails as surely as a
      // missing one.
      EXPECT_FALSE(by.count(p + "_bodyv" + std::to_string(l.bodies.size() + 1) + ".tex"));
      for (const char* part : {"hair", "beard"}) {
        const int styles = part[0] == 'h' ? l.hairStyles : l.beardStyles;
        // Runs one past the last style to prove that it is absent. A look without beards is thus
        // checked for having no beard1.
        for (int s = 1; s <= styles + 1; ++s) {
          const std::string stem = p + "_" + part + std::to_string(s);
          // Models are looked up under the letter a alone, while textures get a letter for each
          // hair colour.
          EXPECT_EQ(by.count(stem + "a.vif"), s <= styles ? 1u : 0u) << stem;
          for (size_t c = 0; c <= l.hairColours.size(); ++c) {
            // Colours are lettered from a, so colour index 2 of the second hair style is looked up
            // as hair2c.tex after the prefix.
            const std::string tex = stem + static_cast<char>('a' + c) + ".tex";
            const bool wanted = s <= styles && c < l.hairColours.size();
            ASSERT_EQ(by.count(tex), wanted ? 1u : 0u) << tex;
            // Every style and the beard wear the hair's texture of the letter.
            if (wanted && !(part[0] == 'h' && s == 1)) {
              EXPECT_EQ(by[tex]->sameAs, p + "_hair1" + static_cast<char>('a' + c) + ".tex") << tex;
            }
          }
        }
      }
    }
    if (small) {
      // The small set: one coarse level and half-sided textures, so smaller.
      const std::vector<LookResource> large = playerLookResources(looks, false);
      // The two lists are compared by position, which relies on both sets holding the same parts
      // in the same order.
      for (size_t i = 0; i < all.size(); ++i)
        if (all[i].name.find("_body") != std::string::npos) {
          EXPECT_LT(all[i].bytes.size(), large[i].bytes.size()) << all[i].name;
        }
    }
  }
  // The atlas: skin, tunic (with its hem), trousers and boots in the quarters.
  const TexturePixels body = playerBodyTexture(BodyColours{1, 2, 3, 4}, 32);
  // The four corners of the 32 by 32 picture, one in each quarter: index 0 and 31 end the first
  // row, 31 * 32 = 992 and 1023 end the last.
  EXPECT_EQ(body.colours[0], 1u);
  EXPECT_EQ(body.colours[31], 2u);
  EXPECT_EQ(body.colours[31 * 32], 3u);
  EXPECT_EQ(body.colours[32 * 32 - 1], 4u);
  EXPECT_THROW(playerBodyTexture(BodyColours{}, 24), WriterError);
  // Styles count from 1, as in the resource names, so 0 has no model; 9 is refused at the other
  // end.
  EXPECT_THROW(playerHairModel(looks[0].build, 0), WriterError);
  EXPECT_THROW(playerBeardModel(looks[0].build, 9), WriterError);
}

TEST(PlayerLookSource, TheCreationSetsDressEveryRowAndShareTheOsraniLooksUnderTheRowNames) {
  const std::vector<PlayerLook> looks = parsePlayerLooks(sampleSource());
  for (bool small : {false, true}) {
    SCOPED_TRACE(small ? "small" : "large");
    std::map<std::string, const LookResource*> by;
    // The base set goes into the map first, so that extras can share its entries and a name used
    // by both lists is caught. It needs a variable of its own because the map points into it.
    const std::vector<LookResource> base = playerLookResources(looks, small);
    for (const LookResource& r : base) by.emplace(r.name, &r);
    const std::vector<LookResource> extras = selectionResources(looks, small);
    for (const LookResource& r : extras) {
      EXPECT_TRUE(by.emplace(r.name, &r).second) << r.name << " twice";
      if (!r.sameAs.empty()) {
        // The map is filled in list order, so an extra may share only a resource that comes before
        // it.
        ASSERT_TRUE(by.count(r.sameAs)) << r.name << " shares " << r.sameAs << ", made earlier";
        EXPECT_TRUE(r.bytes.empty());
      }
    }
    for (const char* weapon : {"longaxe15", "short_sword11", "mace15", "quarter_staff13"}) {
      EXPECT_TRUE(by.count(std::string(weapon) + ".vif")) << weapon;
      EXPECT_TRUE(by.count(std::string(weapon) + ".tex")) << weapon;
    }
    for (const PlayerLook& l : looks) {
      const std::string row = kSelectRowNames[l.type];
      // Types 6 and 7 get the cloth1 pieces and the other types the leth ones, which gives names
      // such as bf_lethbody11. The loop below also checks that no row has a model of the other
      // kind.
      const bool cloth = l.type == 6 || l.type == 7;
      for (const char* piece : {"body", "leggings", "boots"}) {
        const std::string own = row + "_" + (cloth ? "cloth1" : "leth") + piece + "11";
        const std::string other = row + "_" + (cloth ? "leth" : "cloth1") + piece + "11";
        EXPECT_TRUE(by.count(own + ".vif") && by.count(own + ".tex")) << own;
        EXPECT_FALSE(by.count(other + ".vif")) << other;
      }
      for (int i = 1; i <= 4; ++i) EXPECT_TRUE(by.count(row + "_intro" + std::to_string(i) + ".anm")) << row << i;
      // The ring finds the body by the row's name.
      EXPECT_TRUE(by.count(row + "_bodyv1.vif")) << row;
      EXPECT_TRUE(by.count(row + "_hair1a.tex")) << row;
    }
    EXPECT_EQ(by.at("osrm_bodyv1.vif")->sameAs, "osm_bodyv1.vif");
    // The row's texture names the same source as the look's own second style does, instead of
    // pointing at that style, which has no bytes itself.
    EXPECT_EQ(by.at("osrf_hair2b.tex")->sameAs, by.at("osf_hair2b.tex")->sameAs);
  }
}

TEST(PlayerLookSource, TheSampleDiscCarriesEveryModelLumpAndBothSets) {
  const Bytes manifest = readHostFile((kDataFolder / "disc.manifest").string());
  TempFolder tmp;
  discFromManifest(std::string(manifest.begin(), manifest.end()), kDataFolder.string()).write(tmp.path());
  // Reads a lump's directory from the written disc and returns each entry's data offset under its
  // name.
  auto names = [&](const std::string& lump) {
    std::string upper = lump;
    // toupper is undefined for negative values, which a plain char can hold, hence the cast to
    // unsigned char.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const Bytes b = readHostFile(tmp.sub("QV/DATA/" + upper));
    std::map<std::string, uint32_t> out;  // name -> offset
    // The entry count is the first two bytes, low byte first.
    const int n = b[0] | b[1] << 8;
    for (int i = 0; i < n; ++i) {
      // Entries of 12 bytes follow a 4-byte header, so entry 2 starts at 4 + 24 = 28. Its first
      // word is the offset of a zero-ended name, its second the offset of the data.
      const uint32_t e = 4 + 12 * static_cast<uint32_t>(i);
      const uint32_t nameAt = getU32(b, e);
      out[reinterpret_cast<const char*>(b.data() + nameAt)] = getU32(b, e + 4);
    }
    return out;
  };
  for (int t = 0; t < kPlayerModels; ++t) {
    SCOPED_TRACE(playerModelLump[t]);
    // The low lump must carry the same animations as the full one, so both are held to one list.
    for (const char* lump : {playerModelLump[t], playerModelLumpLow[t]}) {
      const std::map<std::string, uint32_t> in = names(lump);
      for (const PlayerAnimation& a : playerAnimations(t)) EXPECT_TRUE(in.count(a.name)) << a.name;
    }
  }
  for (const char* set : {"select.lmp", "select2.lmp"}) {
    const std::map<std::string, uint32_t> in = names(set);
    for (const char* name : {"bm_bodyv1.vif", "osm_bodyv3.tex", "def_hair3d.tex", "dem_beard2a.vif", "hem_hair1a.vif",
                             "osrm_bodyv1.vif", "bf_lethbody11.vif", "osrf_cloth1boots11.tex", "mace15.vif",
                             "wef_intro4.anm"})
      EXPECT_TRUE(in.count(name)) << set << " " << name;
    EXPECT_FALSE(in.count("bf_beard1a.vif")) << set;
    // Read one by one: each entry of its own on a sector.
    EXPECT_EQ(in.at("wem_bodyv1.vif") % 2048, 0u);
    // A shared texture is stored once: both names lead to the same offset in the lump.
    EXPECT_EQ(in.at("wem_hair2b.tex"), in.at("wem_hair1b.tex"));
  }
}

}  // namespace
