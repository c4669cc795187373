// Every creature kind, boss and prop the entity factory makes stands in at
// least one level of the built sample disc, and data/levels/WHATS_WHERE.md,
// the table of which level holds what, says so as the disc does. The factory's
// names are read from its source, row by row in its order (a level's entity
// takes the first row its class name matches, as the factory does); the
// levels' entity lists from the disc's level lumps, loose or packed in globs.
//
// After a change to the levels or the factory, the table is written again by
//   WHATS_WHERE_WRITE=1 ./test_program --gtest_filter=WhatsWhere.*
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "gamecore/kernel/cd.h"
#include "gamecore/kernel/glob.h"
#include "gamecore/kernel/lump.h"

namespace {

namespace fs = std::filesystem;

const fs::path kSource = fs::path(__FILE__).parent_path() / "../..";

// One row of the factory: the name, whether it is a prefix, and the heading
// of the factory's section it stands under.
struct Row {
  std::string name;
  bool prefix = false;
  std::string section;
};

std::string readText(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string folded(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The rows of createByName, in order.
std::vector<Row> factoryRows() {
  const std::string text = readText(kSource / "gamecore/objects/factory.cpp");
  const size_t start = text.find("GameObject* createByName(");
  EXPECT_NE(start, std::string::npos);
  if (start == std::string::npos) return {};
  const std::regex rowOrHeading(R"re(// ---- (.+?) ----|\b(is|starts)\("([^"]+)"\))re");
  std::vector<Row> rows;
  std::string section;
  for (auto it = std::sregex_iterator(text.begin() + static_cast<std::ptrdiff_t>(start), text.end(), rowOrHeading);
       it != std::sregex_iterator(); ++it) {
    const std::smatch& m = *it;
    if (m[1].matched) {
      section = m[1].str();
    } else {
      rows.push_back({m[3].str(), m[2].str() == "starts", section});
    }
  }
  return rows;
}

// The row the factory takes for a class name: the first that matches, case
// folded; -1 for none.
int rowOf(const std::vector<Row>& rows, const std::string& className) {
  const std::string name = folded(className);
  for (size_t i = 0; i < rows.size(); ++i) {
    const std::string row = folded(rows[i].name);
    if (rows[i].prefix ? name.compare(0, row.size(), row) == 0 : name == row) return static_cast<int>(i);
  }
  return -1;
}

uint32_t le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}
uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// The class names of an object block, each record's; a record or a name
// beyond the block ends the reading with a failure.
std::vector<std::string> classNames(const uint8_t* block, size_t size, const std::string& level) {
  std::vector<std::string> out;
  if (size < 8) {
    ADD_FAILURE() << level << ": object block of " << size << " bytes";
    return out;
  }
  const int count = static_cast<int16_t>(le16(block));
  const size_t pool = le32(block + 4);
  size_t at = 8;
  for (int i = 0; i < count; ++i) {
    if (at + 20 > size || pool > size) {
      ADD_FAILURE() << level << ": record " << i << " runs past the block";
      return out;
    }
    const int32_t name = static_cast<int32_t>(le32(block + at));
    const size_t length = le16(block + at + 4);
    if (name > 0) {
      const size_t from = pool + static_cast<size_t>(name);
      const void* end = from < size ? std::memchr(block + from, 0, size - from) : nullptr;
      if (!end) {
        ADD_FAILURE() << level << ": record " << i << "'s class name runs past the block";
        return out;
      }
      out.emplace_back(reinterpret_cast<const char*>(block + from), static_cast<const uint8_t*>(end) - (block + from));
    }
    if (length < 20) {
      ADD_FAILURE() << level << ": record " << i << " of length " << length;
      return out;
    }
    at += length;
  }
  return out;
}

// The level a lump image holds (its name, lower case, without ".lmp") and
// its entities' class names; nothing for a lump without a level or entities.
void readLump(std::vector<uint8_t> image, std::string name, std::map<std::string, std::vector<std::string>>* levels) {
  if (image.empty() || !lumpInitNames(image.data(), static_cast<int>(image.size()))) return;
  if (!lumpFind(image.data(), "level.id")) return;
  lumpEntry objects = lumpFind(image.data(), "objects.ob");
  if (!objects) return;
  name = folded(name);
  if (name.size() > 4 && name.compare(name.size() - 4, 4, ".lmp") == 0) name.resize(name.size() - 4);
  const auto* data = static_cast<const uint8_t*>(objects.data);
  const auto* base = image.data();
  if (data < base || data + objects.size > base + image.size()) {
    ADD_FAILURE() << name << ": its entity list lies outside the lump";
    return;
  }
  (*levels)[name] = classNames(data, static_cast<size_t>(objects.size), name);
}

std::vector<uint8_t> readBytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every level of the disc with the class names of its entities.
std::map<std::string, std::vector<std::string>> discLevels(const fs::path& disc) {
  std::map<std::string, std::vector<std::string>> levels;
  for (const auto& entry : fs::recursive_directory_iterator(disc)) {
    if (!entry.is_regular_file()) continue;
    const std::string file = entry.path().filename().string();
    const std::string upper = [&] {
      std::string u = file;
      for (char& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      return u;
    }();
    const bool lump = upper.size() > 4 && upper.compare(upper.size() - 4, 4, ".LMP") == 0;
    const bool glob = upper.size() > 4 && upper.compare(upper.size() - 4, 4, ".GOB") == 0;
    if (lump) readLump(readBytes(entry.path()), file, &levels);
    if (!glob) continue;
    const std::vector<uint8_t> g = readBytes(entry.path());
    if (g.size() < static_cast<size_t>(kGlobDirBytes)) continue;
    size_t offset = kGlobDirBytes;
    for (int member = 0; member < kGlobMaxMembers; ++member) {
      const uint8_t* rec = g.data() + static_cast<size_t>(kGlobRecordBytes) * member;
      const void* end = std::memchr(rec, 0, kGlobNameBytes);
      if (rec[0] == 0 || !end) break;
      const std::string name(reinterpret_cast<const char*>(rec), static_cast<const uint8_t*>(end) - rec);
      const size_t size = le32(rec + kGlobNameBytes);
      if (offset + size > g.size()) {
        ADD_FAILURE() << file << ": member " << name << " runs past the glob";
        break;
      }
      readLump({g.begin() + static_cast<std::ptrdiff_t>(offset), g.begin() + static_cast<std::ptrdiff_t>(offset + size)},
               name, &levels);
      offset += (size + kCdSectorBytes - 1) / kCdSectorBytes * kCdSectorBytes;
    }
  }
  return levels;
}

// The rows that are no kind a player meets: the level's settings and
// markers, where the players start, and the plain pieces other entities are
// built of (their looks and workings come from their tags).
bool notAKind(const Row& r) {
  static const std::set<std::string> kPieces = {"player1",   "trigger",    "triggerparams", "pushtrigger",
                                                "counter",   "timer",      "line",          "prop",
                                                "container", "cosmeticprop", "cosmeticpropanim", "pushphysicsprop",
                                                "userparamprop"};
  return r.section == "level settings and markers" || kPieces.count(folded(r.name)) != 0;
}

// The table: for each section of the factory, each kind and the levels that
// hold it (a prefix row stands for every name it begins).
std::string table(const std::vector<Row>& rows, const std::map<std::string, std::vector<std::string>>& levels) {
  std::vector<std::set<std::string>> where(rows.size());
  for (const auto& [level, names] : levels)
    for (const std::string& n : names) {
      const int r = rowOf(rows, n);
      if (r >= 0) where[static_cast<size_t>(r)].insert(level);
    }
  std::ostringstream out;
  out << "# Which level holds what\n\n"
         "Every creature kind, boss and prop the game's entity factory makes, by the\n"
         "factory's sections, and the levels of the sample disc where a player meets\n"
         "it (each reached from the town's gates; see `LEVELS.md`). A name ending in\n"
         "`*` stands for every class name it begins. The table is made from the built\n"
         "disc and the factory by the test `WhatsWhere` (tests/program), which fails\n"
         "when a kind stands in no level or the table differs from the disc; write it\n"
         "again with\n\n"
         "    WHATS_WHERE_WRITE=1 ./test_program --gtest_filter=WhatsWhere.*\n\n"
         "(from build/). The level settings and markers, where the players start,\n"
         "and the plain pieces other entities are built of (triggers, counters,\n"
         "timers, lines and the bare prop, container and cosmetic pieces) are no\n"
         "kind of their own and are left out.\n";
  std::string section;
  for (size_t i = 0; i < rows.size(); ++i) {
    if (notAKind(rows[i])) continue;
    if (rows[i].section != section) {
      section = rows[i].section;
      out << "\n## " << static_cast<char>(std::toupper(static_cast<unsigned char>(section[0]))) << section.substr(1)
          << "\n\n| kind | levels |\n|---|---|\n";
    }
    out << "| `" << rows[i].name << (rows[i].prefix ? "*" : "") << "` | ";
    bool first = true;
    for (const std::string& l : where[i]) {
      out << (first ? "" : ", ") << "`" << l << "`";
      first = false;
    }
    out << " |\n";
  }
  return out.str();
}

TEST(WhatsWhere, EveryKindStandsInALevelAndTheTableSaysWhere) {
  const std::vector<Row> rows = factoryRows();
  ASSERT_FALSE(rows.empty());
  const auto levels = discLevels(SAMPLE_DISC_DIR);
  for (const char* level : {"varnholt", "outskirts", "pit", "warren", "vault", "cavern"})
    EXPECT_TRUE(levels.count(level)) << level << " is not among the disc's levels";

  std::vector<bool> placed(rows.size(), false);
  for (const auto& [level, names] : levels)
    for (const std::string& n : names)
      if (int r = rowOf(rows, n); r >= 0) placed[static_cast<size_t>(r)] = true;
  std::string nowhere;
  for (size_t i = 0; i < rows.size(); ++i)
    if (!placed[i] && !notAKind(rows[i])) nowhere += " " + rows[i].name;
  EXPECT_EQ(nowhere, "") << "kinds standing in no level of the disc";

  const std::string expected = table(rows, levels);
  const fs::path path = kSource / "data/levels/WHATS_WHERE.md";
  if (std::getenv("WHATS_WHERE_WRITE")) {
    std::ofstream(path, std::ios::binary) << expected;
  }
  EXPECT_EQ(readText(path), expected) << "data/levels/WHATS_WHERE.md differs from the disc; write it again with "
                                         "WHATS_WHERE_WRITE=1 (see the test's head)";
}

// A class name takes the first row it matches, as the factory does: a
// placed ant queen is no plain ant, and a row's prefix covers its family.
TEST(WhatsWhere, AClassNameTakesTheFactorysFirstMatchingRow) {
  const std::vector<Row> rows = factoryRows();
  ASSERT_FALSE(rows.empty());
  struct Case {
    const char* className;
    const char* row;
  };
  for (const Case& c : {Case{"AntQueen", "AntQueen"}, Case{"antdrone", "Ant"}, Case{"Orc2Soldier", "Orc2"},
                        Case{"OrcSoldierB", "Orc"}, Case{"Chest2", "Chest2"}, Case{"ChestBig", "Chest"},
                        Case{"skeletonaxered", "Skeleton"}, Case{"WatSkel", "WatSkel"}}) {
    const int r = rowOf(rows, c.className);
    ASSERT_GE(r, 0) << c.className;
    EXPECT_EQ(rows[static_cast<size_t>(r)].name, c.row) << c.className;
  }
  EXPECT_LT(rowOf(rows, "NoSuchKind"), 0);
}

}  // namespace
