// Writes ".lmp" archives: a 16-bit entry count, a 16-bit zero, 12-byte entries
// {name offset, data offset, size} sorted by name, the names, then the data
// blocks. Several names may share one block; "pal_" and "ntsc_" variants of a
// name sort under the name the game gives them after dropping the prefix.
#pragma once

#include <string>
#include <vector>

#include "tools/writers/bytes.h"

namespace toolwriters {

class LumpWriter {
 public:
  // Data blocks start on this boundary of the file unless an entry asks for
  // more. 128 keeps every block's alignment through the game's compaction.
  explicit LumpWriter(uint32_t dataAlign = 128);

  // Adds a resource with its own data block; returns the block's id. align 0
  // takes the writer's default; a resource the game loads on its own (a
  // partial load) needs 2,048.
  int add(const std::string& name, Bytes data, uint32_t align = 0);
  // Adds a name for an existing block.
  void share(const std::string& name, int block);

  // The archive. Throws WriterError for an empty resource, a name of 128
  // characters or more, a repeated name or more than 65,535 entries.
  Bytes build() const;

  // The name an entry goes by once the game has taken its region prefix off;
  // entries are sorted by it (ties keep the order they were added in).
  static std::string gameName(const std::string& name);

 private:
  struct Block {
    Bytes data;
    uint32_t align;
  };
  struct Entry {
    std::string name;
    int block;
  };
  uint32_t dataAlign_;
  std::vector<Block> blocks_;
  std::vector<Entry> entries_;
};

}  // namespace toolwriters
