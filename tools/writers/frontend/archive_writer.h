// Writers of the front end's two small containers of named files: flat-file
// bundles and WAD archives.
#pragma once

#include <string>
#include <vector>

#include "tools/writers/bytes.h"

namespace toolwriters {

struct NamedFile {
  std::string name;
  Bytes data;
};

// Records {name length, name, data length, data}, lengths 32-bit big-endian,
// in the order given. Throws WriterError for a path of 1,024 bytes or more.
Bytes flatBundle(const std::vector<NamedFile>& files);

// "WADF", the version, the count, 16-byte entries {hash of the lower-cased
// name, data offset, size, 0}, then the data from offset 256 (or from the
// end of the table when the table is longer), in the order given.
Bytes wadArchive(const std::vector<NamedFile>& files, int32_t version = 1);
uint32_t wadNameHash(const std::string& name);

}  // namespace toolwriters
