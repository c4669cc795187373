// Writer of the front end's settings file "game.opt": the 1,028-byte record,
// field by field, little-endian. Texts are written as given, up to their
// field's size, so a test can also make a record whose texts have no end.
#pragma once

#include <cstdint>
#include <string>

#include "tools/writers/bytes.h"

namespace toolwriters {

struct GameOptionsFields {
  uint32_t version = 0;
  uint8_t battleMusic = 0;
  uint8_t soundOutput = 1;
  uint8_t cameraType = 0;
  uint8_t cameraAxis = 0;
  float volume0 = 1.0f;
  float volume1 = 1.0f;
  std::string username;  // up to 64 bytes; shorter ones are NUL-padded
  std::string password;  // up to 64 bytes
  uint8_t compactKeyboard = 0;
  uint8_t switchA = 0;
  uint8_t switchB = 0;
  uint8_t switchC = 0;
  uint8_t autoAttack = 0;
  uint8_t switchD = 1;
  std::u16string homeShardName;  // up to 32 units
  uint8_t language = 1;          // the language number plus 1
  uint32_t marker = 0x01234567;
};

// The file's 1,028 bytes. Throws WriterError for a text longer than its field.
Bytes gameOptionsFile(const GameOptionsFields& fields);

}  // namespace toolwriters
