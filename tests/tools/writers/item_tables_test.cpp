// The item tables' generator and the equipment lump's resources.
#include "tools/writers/items/item_tables.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include <unistd.h>

#include "gamecore/kernel/lump.h"
#include "tools/writers/bytes.h"

namespace {

namespace fs = std::filesystem;
// Holds the item table generator to the item sources kept in the tree: its C++ and text output
// must equal the checked-in files, chosen rows must come out exactly, and damaged sources must be
// refused with a telling message. Each test reads a source folder with readItemSources and hands
// the result to the function it checks. Refusals are tried on a scratch copy made by sourcesWith,
// so the tree's own files stay as they are. Paths start from this source's own location, so the
// tests need the source tree when they run.
const fs::path kRoot = fs::path(__FILE__).parent_path() / "../../..";

// A file that cannot be opened gives an empty string, not an error, so a missing file shows up as
// a failed comparison.
std::string fileText(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// A copy of the sources with one file's text replaced.
fs::path sourcesWith(const std::string& file, const std::string& text) {
  // The process id keeps test processes that run side by side apart. Calls within one process
  // share the folder, so each copy replaces the one before.
  const fs::path dir = fs::temp_directory_path() / ("item_sources_" + std::to_string(::getpid()));
  // Leftovers must go first, because fs::copy with its default options fails on a file that
  // already exists.
  fs::remove_all(dir);
  fs::create_directories(dir);
  for (const auto& e : fs::directory_iterator(kRoot / "data/items")) fs::copy(e.path(), dir / e.path().filename());
  // The temporary stream closes at the end of this statement, so the new text is on disk before
  // the caller reads the folder.
  std::ofstream(dir / file, std::ios::binary) << text;
  return dir;
}

TEST(ItemTablesGenerator, TheTreeHoldsWhatTheGeneratorWrites) {
  const toolwriters::ItemSources s = toolwriters::readItemSources((kRoot / "data/items").string());
  EXPECT_EQ(toolwriters::itemTablesSource(s), fileText(kRoot / "gamecore/player/itemtables.cpp"))
      << "run: build/itemgen .";
  const char* const files[] = {"items.txt", "items_fr.txt", "items_ge.txt", "items_sp.txt"};
  for (int l = 0; l < 4; ++l)
    EXPECT_EQ(toolwriters::itemTextSource(s, l), fileText(kRoot / "data/text" / files[l])) << files[l];
}

TEST(ItemTablesGenerator, RowsAndTextsComeOutAsWritten) {
  const toolwriters::ItemSources s = toolwriters::readItemSources((kRoot / "data/items").string());
  const std::string cpp = toolwriters::itemTablesSource(s);
  // Golden: the first item row, whole.
  EXPECT_NE(cpp.find("{\"shortbow\", 1, 2.0f, 1, 8, 12, 0, 0, 10, 2, 0, 4, 4, 0x40800800ull, \"bow1\", 30, nullptr},"),
            std::string::npos);
  EXPECT_NE(cpp.find("{\"ruined\", 1, 1, 3, 1, {\"+damageincrease-75\", \"+armorbonus-75\", nullptr}, 0x9c0000ull, 0},"),
            std::string::npos);
  EXPECT_NE(cpp.find("{\"embers\", 3, {\"+firedamage10-15\", \"+resistfire10\", \"+resistfire12\"}},"), std::string::npos);
  // A named row takes its template's fields, raised by its level.
  toolwriters::NamedRowSource n{"swordofdusk+critical5", "longsword", 25, 1, false};
  const toolwriters::ItemRowSource r = toolwriters::namedRowFields(s, n);
  EXPECT_EQ(r.minDamage, 24);  // 12 x 2
  EXPECT_EQ(r.maxDamage, 38);  // 19 x 2
  EXPECT_EQ(r.attack, 31);
  EXPECT_EQ(r.slot, 0);
  // Bit 37 follows `plain` alone here: the same row is built twice, and only that flag changes in
  // between.
  EXPECT_TRUE(r.bits & (uint64_t{1} << 37));
  n.plain = true;
  EXPECT_FALSE(toolwriters::namedRowFields(s, n).bits & (uint64_t{1} << 37));
  // Each language's texts, with their markers.
  const std::string ge = toolwriters::itemTextSource(s, 2);
  EXPECT_NE(ge.find("\nlongsword_name\tLangschwert_n\n"), std::string::npos);
  EXPECT_NE(ge.find("\nrusty\trostiger|rostige|rostiges|rostige\n"), std::string::npos);
  const std::string fr = toolwriters::itemTextSource(s, 1);
  EXPECT_NE(fr.find("\ndagger_name\tDague_fs\n"), std::string::npos);
}

TEST(ItemTablesGenerator, BadSourcesAreRefusedWithTheirLine) {
  struct Case {
    const char* file;
    std::string text;
    const char* message;
  };
  // The first case adds one row to the full file. That row has its 17 fields, so what is refused
  // is the number of rows.
  const std::string items = fileText(kRoot / "data/items/items.txt");
  const std::vector<Case> cases = {
      {"items.txt", items + "extra 1 1.0 1 0 0 0 0 0 15 2 0 0 0 - 0 -\n", "429 rows"},
      {"items.txt", "shortbow 1 2.0\n", "items.txt:1: a row has 17 fields"},
      {"items.txt", "shortbow 1 2.0 1 8 12 0 0 10 2 0 4 4 1 bow1 300 23,30\n", "proxy row out of range"},
      {"items.txt", "shortbow 1 2.0 1 8 12 0 0 10 2 0 4 4 1 bow1 30 12\n", "bit out of place"},
      {"named.txt", "axeofdoom+critical5 nosuchkind 5 1\n", "is no item row"},
      {"named.txt", std::string(220, 'a') + " dagger 5 1\n", "207 characters"},
      {"proxies.txt", "1 arrow1 arrow1 arrow c8a060\n", "numbered in order"},
  };
  for (const Case& c : cases) {
    const fs::path dir = sourcesWith(c.file, c.text);
    try {
      toolwriters::readItemSources(dir.string());
      // Reached only when nothing was thrown. The failure is not fatal, so the folder is still
      // removed and the remaining cases still run.
      ADD_FAILURE() << c.message;
    } catch (const toolwriters::WriterError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
    fs::remove_all(dir);
  }
}

TEST(ItemTablesGenerator, TheEquipmentLumpHoldsEveryProxyModel) {
  const toolwriters::ItemSources s = toolwriters::readItemSources((kRoot / "data/items").string());
  const auto resources = toolwriters::equipmentResources(s);
  std::set<std::string> names;
  // The set drops repeated names, so a resource made twice would leave it smaller than the list it
  // came from.
  for (const auto& [name, bytes] : resources) {
    names.insert(name);
    EXPECT_FALSE(bytes.empty()) << name;
  }
  for (const toolwriters::ProxySource& p : s.proxies) {
    EXPECT_TRUE(names.count(p.model + ".vif")) << p.model;
    EXPECT_TRUE(names.count(p.texture + ".tex")) << p.texture;
  }
  EXPECT_TRUE(names.count("compbow_shot.anm"));
  EXPECT_EQ(names.size(), resources.size()) << "no name twice";
}

}  // namespace
