// Builds a disc folder: a host folder laid out like the disc, every name an
// ISO 9660 name in upper case, which the host disc drive mounts.
#pragma once

#include <map>
#include <string>

#include "tools/writers/bytes.h"

namespace toolwriters {

// The folder of the game core's data files, whose directory the game caches.
inline constexpr const char* kDiscDataFolder = "QV/DATA";
// What that cache holds: 768 records ("." and ".." among them) of identifiers
// up to 15 characters ("NAME.EXT;1").
inline constexpr int kDiscDataFolderRecords = 768;
inline constexpr int kDiscDataIdentifierChars = 15;

class DiscFolderWriter {
 public:
  // Adds a file under its disc path ("QV/DATA/engine.lmp"); the path is
  // upper-cased. Throws WriterError for a name that is not an ISO 9660 name,
  // a path given twice, or a data-folder file the game's cache could not hold.
  void addFile(const std::string& discPath, Bytes data);
  // Writes the disc into folder. An existing folder is replaced only when
  // everything in it has disc names (a disc built before); otherwise throws.
  void write(const std::string& folder) const;

  // The disc path in upper case; throws WriterError when a component is not
  // an ISO 9660 name.
  static std::string isoPath(const std::string& discPath);

 private:
  std::map<std::string, Bytes> files_;
};

}  // namespace toolwriters
