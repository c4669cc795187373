// The save games' card files, built independently of the game's own code so
// that tests can hold the game's bytes against them: the 731,592-byte save
// image (sound and deliberately corrupted), the 252-byte configuration
// record, the 964-byte icon description, and a card folder laid out in any
// of the states the card check tells apart.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/writers/bytes.h"

namespace toolwriters {

constexpr size_t kSaveImageBytes = 731592;

struct SavePlayer {
  int16_t yaw = 0;
  float x = 0, y = 0, z = 0;
  Bytes record;  // 23,984 bytes of the stored player record
};

struct SaveLevel {
  std::string name;  // level or level_sub, at most 19 characters
  uint32_t budget = 0;
  Bytes objects;     // the object block (N bytes)
  Bytes decals;      // the floor-decal block (M bytes)
  Bytes automap;     // 5,832 bytes, zero when empty
};

struct SaveImageSpec {
  std::string base, sub;
  uint32_t playSeconds = 0;
  uint16_t recordSize = 23984;
  uint16_t count16 = 1;
  int32_t count32 = 1;
  int8_t difficulty = 1;
  uint8_t who = 0;
  Bytes camera;      // 196 bytes, zero when empty
  Bytes seeds;       // 4,096 bytes, zero when empty
  int32_t autoMapMode = 0;
  Bytes jumpGates;   // 484 bytes (jumpGateBlockBytes), zero when empty
  std::vector<SavePlayer> players;  // written into slots 0, 1, ... in order
  std::vector<std::pair<std::string, int32_t>> gameState;
  std::vector<SaveLevel> levels;
};

Bytes saveImageBytes(const SaveImageSpec& spec);
// The image as it travels to the other consoles of a network game: the
// header (checkValue at 110), the run up to the end of the first player
// record, two bytes of padding, the game-state entries with the empty one
// that ends the list, the count of levels, their table entries and their
// records.
Bytes netPackedBytes(const SaveImageSpec& spec, uint16_t checkValue);
// The jump gates' block: the count as a 32-bit word, then fifteen 32-byte
// entries, each NUL-padded (longer names are cut to 31 characters).
Bytes jumpGateBlockBytes(int32_t count, const std::vector<std::string>& entries);
// A level's record budget from its nominal size.
uint32_t saveLevelBudget(uint32_t nominal);

// The corruptions an image check must refuse, each with the check's reason
// text that names it.
struct SaveCorruption {
  std::string what;
  std::string reason;  // the refusal's text
  Bytes image;
};
std::vector<SaveCorruption> corruptedSaveImages(const Bytes& sound);

// The configuration record with its defaults, and as bytes.
std::array<int32_t, 63> defaultConfigWords();
Bytes configRecordBytes(const std::array<int32_t, 63>& words);
// The icon description for a title.
Bytes iconSysBytes(const std::string& title);
// The game's own icon model: 128,736 bytes.
Bytes iconModelBytes();

// The card folder states the card check tells apart.
enum class CardFolderState {
  Empty,           // no game folder
  Complete,        // folder with every file at its size, and slots
  MissingIcon,     // "icon.ico" absent
  WrongIconSize,   // "icon.ico" of another size
  MissingConfig,   // the configuration record absent
  ShortConfig,     // the configuration record cut short
  NoMarker,        // the marker file absent
};
// Lays the card folder (the card's host folder) out in a state; slots are
// written as given images.
void buildCardFolder(const std::string& cardDir, CardFolderState state, const std::vector<Bytes>& slots = {});

}  // namespace toolwriters
