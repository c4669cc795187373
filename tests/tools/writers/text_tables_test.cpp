// The sample disc's text tables: every key of an English table is in each
// other language's table of the same family, so that no language shows a key
// (or nothing) where English shows a text.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tools/writers/bytes.h"
#include "tools/writers/level/uni_writer.h"

namespace {

namespace fs = std::filesystem;
const fs::path kText = fs::path(__FILE__).parent_path() / "../../../data/text";

std::set<std::string> keysOf(const fs::path& file) {
  const toolwriters::Bytes b = toolwriters::readHostFile(file.string());
  std::set<std::string> keys;
  for (const toolwriters::TextRecord& r : toolwriters::parseTextSource(std::string(b.begin(), b.end())))
    keys.insert(r.key);
  return keys;
}

TEST(TextTables, EveryEnglishKeyIsInEveryOtherLanguage) {
  // A family's English table is "NAME.txt", its languages "NAME_XX.txt".
  std::map<std::string, std::vector<fs::path>> languages;
  for (const fs::directory_entry& e : fs::directory_iterator(kText)) {
    const std::string stem = e.path().stem().string();
    const size_t cut = stem.rfind('_');
    if (e.path().extension() == ".txt" && cut != std::string::npos && fs::exists(kText / (stem.substr(0, cut) + ".txt")))
      languages[stem.substr(0, cut)].push_back(e.path());
  }
  ASSERT_TRUE(languages.count("gtext")) << "the game texts have other languages";
  int checked = 0;
  for (const auto& [family, files] : languages) {
    const std::set<std::string> english = keysOf(kText / (family + ".txt"));
    ASSERT_FALSE(english.empty()) << family;
    for (const fs::path& file : files) {
      const std::set<std::string> other = keysOf(file);
      for (const std::string& key : english)
        EXPECT_TRUE(other.count(key)) << file.filename().string() << " lacks " << key;
      ++checked;
    }
  }
  EXPECT_GE(checked, 3);
}

}  // namespace
