// Writes glob files: a 2,048-byte directory of 40-byte records {name[36],
// u32 size} ended by an empty name, then the member lumps in directory order,
// each padded to a multiple of 2,048 bytes.
#pragma once

#include <string>
#include <vector>

#include "tools/writers/bytes.h"

namespace toolwriters {

class GlobWriter {
 public:
  void add(const std::string& lumpName, Bytes lump);
  // Throws WriterError for more than 51 members, an empty member, or a name
  // that is empty or longer than 35 characters.
  Bytes build() const;

 private:
  std::vector<std::pair<std::string, Bytes>> members_;
};

}  // namespace toolwriters
