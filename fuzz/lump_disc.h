// The lump_disc targets' input (see the `lump_disc` target): whether the
// file is a glob, the name asked of a lump read partly, and the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/harness.h"

struct FuzzLumpDiscInput {
  bool glob = false;
  std::string name;
  std::vector<uint8_t> file;
};

inline FuzzLumpDiscInput fuzzLumpDiscInput(const uint8_t* data, size_t size) {
  FuzzInput in(data, size);
  FuzzLumpDiscInput out;
  out.glob = in.flag();
  const std::vector<uint8_t> asked = in.piece();
  out.name.assign(asked.begin(), asked.end());
  out.name = out.name.substr(0, out.name.find('\0'));
  out.file = in.rest();
  return out;
}
