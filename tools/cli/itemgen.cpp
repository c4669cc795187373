// itemgen ROOT: writes the item tables (gamecore/player/itemtables.cpp) and the
// item texts of the four text lumps (data/text/items*.txt) from the sources in
// ROOT/data/items. Run it after editing those sources; the tool tests check
// that the files in the tree are what it writes.
#include <cstdio>
#include <fstream>
#include <string>

#include "tools/writers/items/item_tables.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: itemgen ROOT\n");
    return 2;
  }
  const std::string root = argv[1];
  try {
    const toolwriters::ItemSources s = toolwriters::readItemSources(root + "/data/items");
    auto write = [](const std::string& path, const std::string& text) {
      std::ofstream out(path, std::ios::binary);
      out << text;
      if (!out) throw toolwriters::WriterError("cannot write " + path);
    };
    write(root + "/gamecore/player/itemtables.cpp", toolwriters::itemTablesSource(s));
    static const char* const kFiles[] = {"items.txt", "items_fr.txt", "items_ge.txt", "items_sp.txt"};
    for (int l = 0; l < 4; ++l) write(root + "/data/text/" + kFiles[l], toolwriters::itemTextSource(s, l));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "itemgen: %s\n", e.what());
    return 1;
  }
  return 0;
}
