// The sample disc's item archives from a cache list: which pictures and
// pairs each statement makes, read back through the game's index reader, and
// the lines the list refuses.
#include "tools/writers/items/item_archives.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "gamecore/player/itempic.h"

using namespace toolwriters;

namespace {

namespace fs = std::filesystem;
const fs::path kData = fs::path(__FILE__).parent_path() / "../../../data";

const ItemSources& items() {
  static const ItemSources s = readItemSources((kData / "items").string());
  return s;
}
const std::vector<PlayerLook>& looks() {
  static const std::vector<PlayerLook> l = [] {
    const Bytes src = readHostFile((kData / "players/looks.txt").string());
    return parsePlayerLooks(std::string(src.begin(), src.end()));
  }();
  return l;
}

// Group name -> entry numbers, as the game's reader sees an index.
std::map<std::string, std::vector<int>> groupsOf(const Bytes& header, int entryBytes) {
  std::vector<CacheGroup> groups(header.size() / 12 + 1);
  int32_t count = 0;
  EXPECT_TRUE(cacheIndexParse(header.data(), static_cast<uint32_t>(header.size()), entryBytes, "test", groups.data(),
                              &count));
  std::map<std::string, std::vector<int>> out;
  for (int32_t g = 0; g < count; ++g)
    for (int32_t e = 0; e < groups[g].count; ++e) {
      const uint8_t* p = groups[g].entries + e * entryBytes;
      out[groups[g].name].push_back(static_cast<int16_t>(p[0] | p[1] << 8));
    }
  return out;
}

TEST(ItemArchives, EachStatementMakesItsPicturesAndPairs) {
  const SampleItemArchives a = sampleItemArchives(
      "weapon axe11 12\narmour leatherbody1 1 35  # leather\narmour cloth1boots1 1 38\npicture healpotion 50\n",
      items(), looks());
  // The weapon: one pair (texture entry then model entry) and its picture.
  EXPECT_EQ(groupsOf(a.weapons.header, 8), (std::map<std::string, std::vector<int>>{{"axe", {11, 11}}}));
  // Leather for the eight looks that are not Osrani, cloth for the two that are.
  const auto armour = groupsOf(a.armour.header, 8);
  EXPECT_EQ(armour.size(), 10u);
  for (const char* leather : {"bm", "bf", "wem", "wef", "hem", "hef", "dem", "def"})
    EXPECT_EQ(armour.at(std::string(leather) + "_leatherbody"), (std::vector<int>{11, 11})) << leather;
  EXPECT_EQ(armour.at("osm_cloth1boots"), (std::vector<int>{11, 11}));
  EXPECT_EQ(armour.at("osf_cloth1boots"), (std::vector<int>{11, 11}));
  EXPECT_EQ(armour.count("osm_leatherbody"), 0u);
  EXPECT_EQ(groupsOf(a.smallArmour.header, 8), armour);
  EXPECT_LT(a.smallArmour.data.size(), a.armour.data.size()) << "the small set's pieces are coarser";
  // A picture of every piece and of the potion.
  const auto pictures = groupsOf(a.pictures.header, 10);
  EXPECT_EQ(pictures.size(), 12u);
  EXPECT_EQ(pictures.at("healpotion"), std::vector<int>{-1});
  EXPECT_EQ(pictures.at("axe"), std::vector<int>{11});
  EXPECT_EQ(pictures.at("def_leatherbody"), std::vector<int>{11});
}

TEST(ItemArchives, APictureIsTheShapeOnAClearGround) {
  const TexturePixels p = itemPicture("potion", 0xD02020);
  ASSERT_EQ(p.width, 48);
  ASSERT_EQ(p.height, 48);
  EXPECT_EQ(p.colours[0], 0u) << "clear corner";
  const uint32_t middle = p.colours[24 * 48 + 24];
  EXPECT_EQ(middle >> 24, 0x80u);
  EXPECT_GT(middle & 0xFF, 2 * ((middle >> 8) & 0xFF)) << "red";
}

TEST(ItemArchives, BadLinesAreRefusedWithTheirLine) {
  struct Case {
    const char* list;
    const char* says;
  } cases[] = {
      {"weapon axe11\n", "caches line 1: 'weapon' takes 2 words"},
      {"\nweapon axe11 999\n", "caches line 2: no proxy row '999'"},
      {"armour axe1 1 12\n", "caches line 1: proxy row 12 is no armour piece"},
      {"armour leatherbody1 x 35\n", "caches line 1: a tint is 0 to 9"},
      {"shield shielda1 59\n", "caches line 1: unknown statement 'shield'"},
  };
  for (const Case& c : cases) {
    try {
      sampleItemArchives(c.list, items(), looks());
      ADD_FAILURE() << c.list << " was taken";
    } catch (const WriterError& e) {
      EXPECT_STREQ(e.what(), c.says);
    }
  }
}

}  // namespace
