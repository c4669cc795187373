/*
 * Builds test and card data for saved games as exact byte layouts. saveImageBytes() fills a zeroed
 * image of fixed size at fixed offsets, and what a specification leaves out stays zero. The other
 * save functions start from that image: netPackedBytes() copies its used parts into a shorter
 * form, and corruptedSaveImages() breaks one rule at a time in copies of a sound one.
 * buildCardFolder() writes the icon, marker, configuration and given slot images to disk, leaving
 * out or shortening one of them as its state asks.
 */
#include "tools/writers/items/save_writer.h"

#include <cstring>
#include <filesystem>
#include <fstream>

namespace toolwriters {

namespace {

void place(Bytes& out, size_t at, const void* p, size_t n) {
  if (at + n > out.size()) throw WriterError("save image: a field runs past the image");
  std::memcpy(out.data() + at, p, n);
}
void placeName(Bytes& out, size_t at, size_t field, const std::string& s) {
  // A name must be shorter than its field, so that a zero byte of the cleared image remains as its
  // end: a 20-byte field takes 19 characters.
  if (s.size() >= field) throw WriterError("save image: the name \"" + s + "\" does not fit its field");
  place(out, at, s.data(), s.size());
}
void placeU16(Bytes& out, size_t at, uint16_t v) {
  out.at(at) = static_cast<uint8_t>(v);
  out.at(at + 1) = static_cast<uint8_t>(v >> 8);
}
void placeFloat(Bytes& out, size_t at, float f) {
  uint32_t v;
  std::memcpy(&v, &f, 4);
  setU32(out, at, v);
}

void writeFile(const std::filesystem::path& p, const Bytes& b) {
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
  if (!f) throw WriterError("card folder: cannot write " + p.string());
}

}  // namespace

// Leaves room for the 5,832-byte automap and about 1,000 bytes over the nominal size, then rounds
// down to a multiple of 128. A nominal 12,000 gives 18,832 and so 18,816. Rounding takes at most
// 127 bytes, so the result still exceeds nominal + 5,832.
uint32_t saveLevelBudget(uint32_t nominal) { return (nominal + 5832 + 1000) / 128 * 128; }

Bytes saveImageBytes(const SaveImageSpec& s) {
  Bytes out(kSaveImageBytes, 0);
  placeName(out, 0, 20, s.base);
  placeName(out, 20, 80, s.sub);
  setU32(out, 100, s.playSeconds);
  // The record size and both player counts come from the specification as given and are not
  // checked against the players, so an image can carry values that disagree.
  placeU16(out, 104, s.recordSize);
  placeU16(out, 106, s.count16);
  out[108] = static_cast<uint8_t>(s.difficulty);
  out[109] = s.who;
  // The three blocks lie back to back (112 + 196 = 308, 308 + 484 = 792, 792 + 4,096 = 4,888). A
  // longer block is cut without an error, since its tail would overwrite the next field.
  if (!s.camera.empty()) place(out, 112, s.camera.data(), std::min<size_t>(196, s.camera.size()));
  if (!s.jumpGates.empty()) place(out, 308, s.jumpGates.data(), std::min<size_t>(484, s.jumpGates.size()));
  if (!s.seeds.empty()) place(out, 792, s.seeds.data(), std::min<size_t>(4096, s.seeds.size()));
  setU32(out, 4888, static_cast<uint32_t>(s.autoMapMode));
  setU32(out, 4892, static_cast<uint32_t>(s.count32));
  if (s.players.size() > 4) throw WriterError("save image: more than four players");
  for (size_t i = 0; i < s.players.size(); ++i) {
    // A player takes 14 bytes of position and 23,984 of record. Four of them end at 100,888,
    // exactly where the game-state variables begin.
    const size_t at = 4896 + i * 23998;
    const SavePlayer& p = s.players[i];
    placeU16(out, at, static_cast<uint16_t>(p.yaw));
    placeFloat(out, at + 2, p.x);
    placeFloat(out, at + 6, p.y);
    placeFloat(out, at + 10, p.z);
    if (p.record.size() != 23984) throw WriterError("save image: a player record is not 23,984 bytes");
    place(out, at + 14, p.record.data(), p.record.size());
  }
  if (s.gameState.size() > 312) throw WriterError("save image: more than 312 game-state variables");
  for (size_t i = 0; i < s.gameState.size(); ++i) {
    placeName(out, 100888 + i * 36, 32, s.gameState[i].first);
    setU32(out, 100888 + i * 36 + 32, static_cast<uint32_t>(s.gameState[i].second));
  }
  if (s.levels.size() > 26) throw WriterError("save image: more than 26 levels");
  size_t record = 112792;
  for (size_t e = 0; e < s.levels.size(); ++e) {
    const SaveLevel& l = s.levels[e];
    placeName(out, 112144 + e * 24, 20, l.name);
    setU32(out, 112144 + e * 24 + 20, l.budget);
    if (record + l.budget > kSaveImageBytes) throw WriterError("save image: the level records pass the image");
    const size_t n = l.objects.size(), m = l.decals.size();
    // The 16 bytes are the two size words, each followed by four bytes left zero. The full automap
    // size is counted even when the automap is shorter or empty.
    if (n + m + 16 + 5832 > l.budget) throw WriterError("save image: a level's blocks pass its budget");
    // The decals and automap have no stored offsets; they follow from the sizes before them. With
    // 100 bytes of objects and 40 of decals, the decal size is at 108, the decals at 116 and the
    // automap at 156.
    setU32(out, record, static_cast<uint32_t>(n));
    if (n) place(out, record + 8, l.objects.data(), n);
    setU32(out, record + 8 + n, static_cast<uint32_t>(m));
    if (m) place(out, record + 16 + n, l.decals.data(), m);
    if (!l.automap.empty()) place(out, record + 16 + n + m, l.automap.data(), std::min<size_t>(5832, l.automap.size()));
    // Advances by the whole budget, not the bytes used, so a record is found by adding up the
    // budgets before it.
    record += l.budget;
  }
  return out;
}

Bytes netPackedBytes(const SaveImageSpec& s, uint16_t checkValue) {
  const Bytes full = saveImageBytes(s);
  // Keeps everything up to the end of the first player; further players are dropped. The two zero
  // bytes added below bring the length from 28,894 to 28,896, a multiple of four.
  Bytes out(full.begin(), full.begin() + 4896 + 23998);
  placeU16(out, 110, checkValue);
  out.push_back(0);
  out.push_back(0);
  // One unused, all-zero entry goes along to mark the end of the variables: two variables make
  // three entries, 108 bytes. A full table of 312 has no such entry.
  const size_t entries = s.gameState.size() < 312 ? s.gameState.size() + 1 : 312;
  out.insert(out.end(), full.begin() + 100888, full.begin() + 100888 + static_cast<long>(entries * 36));
  const size_t countAt = out.size();
  out.resize(out.size() + 4);
  setU32(out, countAt, static_cast<uint32_t>(s.levels.size()));
  out.insert(out.end(), full.begin() + 112144, full.begin() + 112144 + static_cast<long>(s.levels.size() * 24));
  size_t total = 0;
  for (const SaveLevel& l : s.levels) total += l.budget;
  out.insert(out.end(), full.begin() + 112792, full.begin() + 112792 + static_cast<long>(total));
  return out;
}

std::vector<SaveCorruption> corruptedSaveImages(const Bytes& sound) {
  std::vector<SaveCorruption> out;
  auto add = [&](const std::string& what, const std::string& reason, auto change) {
    // Each case changes its own copy, so faults do not add up. The fixed offsets need a full-size
    // image.
    SaveCorruption c{what, reason, sound};
    change(c.image);
    out.push_back(std::move(c));
  };
  add("short by one byte", "not 731,592 bytes", [](Bytes& b) { b.pop_back(); });
  add("no players", "a player count outside 1-4, or two counts that differ", [](Bytes& b) { b[106] = 0; b[107] = 0; });
  add("counts differ", "a player count outside 1-4, or two counts that differ", [](Bytes& b) { setU32(b, 4892, 3); });
  // Both counts change together, so that they still agree and only the range is wrong.
  add("five players", "a player count outside 1-4, or two counts that differ",
      [](Bytes& b) { b[106] = 5; setU32(b, 4892, 5); });
  add("record size", "a player record size other than 23,984", [](Bytes& b) { b[104] = 0; });
  add("base name unended", "a name without its end", [](Bytes& b) { std::memset(b.data(), 'a', 20); });
  add("313 variables", "more than 312 game-state variables", [](Bytes& b) {
    // The 313th entry starts at 112,120, in the 24 unused bytes before the level table at 112,144,
    // so the table itself stays intact.
    for (int i = 0; i < 313; ++i) b[100888 + i * 36] = 'v';
  });
  add("variable name unended", "a game-state name without its end",
      [](Bytes& b) { std::memset(b.data() + 100888, 'v', 32); });
  add("level name unended", "a level-table name without its end",
      [](Bytes& b) { std::memset(b.data() + 112144, 'l', 20); });
  add("budget not the act's", "a level budget that is not its act's", [](Bytes& b) { setU32(b, 112144 + 20, 18944); });
  // Made for a first level with a budget of 18,816: the object size becomes 12,976, and with 16 +
  // 5,832 that is 18,824, 8 bytes too many even without decals.
  add("objects pass the budget", "a level record whose blocks pass its budget or the load buffer",
      [](Bytes& b) { setU32(b, 112792, 18816 - 5832 - 8); });
  add("item row outside", "an item outside the item table", [](Bytes& b) { setU32(b, 4896 + 14 + 328, 100000); });
  // The list holds 64 items of 72 bytes from record offset 328, and its count comes right after
  // them.
  add("list count 65", "an inventory count outside 0-64", [](Bytes& b) { setU32(b, 4896 + 14 + 328 + 64 * 72, 65); });
  add("equipment 3,000", "an equipment value that names no item", [](Bytes& b) { setU32(b, 4896 + 14 + 21896, 3000); });
  add("race 10", "a race outside 0-9", [](Bytes& b) { setU32(b, 4896 + 14 + 84, 10); });
  return out;
}

std::array<int32_t, 63> defaultConfigWords() {
  std::array<int32_t, 63> w{};
  auto f = [](float v) {
    int32_t i;
    std::memcpy(&i, &v, 4);
    return i;
  };
  w[1] = w[2] = w[3] = f(0.5f);
  w[4] = w[5] = w[6] = w[7] = w[8] = 1;
  w[10] = w[11] = 1;
  const int32_t buttons[9] = {64, 32, 16, 128, 8, 2, 1, 1024, 4};
  // Four pads of nine buttons fill words 13 to 48, each button a different single bit. Words not
  // set in this function stay zero.
  for (int pad = 0; pad < 4; ++pad)
    for (int k = 0; k < 9; ++k) w[13 + 9 * pad + k] = buttons[k];
  w[49] = 1;
  w[50] = f(0.8f);
  w[51] = f(0.25f);
  w[52] = f(0.5f);
  w[53] = 1;
  return w;
}

Bytes configRecordBytes(const std::array<int32_t, 63>& words) {
  Bytes out;
  for (int32_t v : words) putU32(out, static_cast<uint32_t>(v));
  return out;
}

Bytes iconSysBytes(const std::string& title) {
  Bytes out(964, 0);
  std::memcpy(out.data(), "PS2D", 4);
  // The byte offset in the title where its second line starts. 26 bytes are 13 two-byte
  // characters, so "Fourfold KeepAshfall" breaks before "Ashfall" and needs no space there.
  out[6] = 26;
  const float values[12] = {0.15f, 0.5f, -0.5f, 1.0f, 1.0f, 0.96f, 0.92f, 1.0f, 0.62f, 0.63f, 0.71f, 1.0f};
  const size_t at[3] = {80, 128, 176};
  for (int g = 0; g < 3; ++g)
    for (int k = 0; k < 4; ++k) placeFloat(out, at[g] + 4 * k, values[4 * g + k]);
  size_t o = 192;
  for (unsigned char c : title) {
    uint16_t code = 0;
    // Titles are stored as full-width Shift-JIS, high byte first: 'B' becomes 0x8261, written as
    // 82 61.
    if (c >= '0' && c <= '9') code = static_cast<uint16_t>(0x824F + c - '0');
    else if (c >= 'A' && c <= 'Z') code = static_cast<uint16_t>(0x8260 + c - 'A');
    else if (c >= 'a' && c <= 'z') code = static_cast<uint16_t>(0x8281 + c - 'a');
    else if (c == ' ') code = 0x8140;
    else throw WriterError("icon description: the title writer takes letters, digits and spaces");
    // Stopping at 258 keeps the last two bytes before the icon names zero, which ends the title.
    if (o + 2 > 258) throw WriterError("icon description: the title is longer than 32 characters");
    out[o++] = static_cast<uint8_t>(code >> 8);
    out[o++] = static_cast<uint8_t>(code);
  }
  for (int view = 0; view < 3; ++view) std::memcpy(out.data() + 260 + 64 * view, "icon.ico", 8);
  return out;
}

Bytes iconModelBytes() {
  // Our own icon: a small header and a patterned body, 128,736 bytes in all.
  Bytes out;
  putU32(out, 0x00010000);
  putU32(out, 1);
  putU32(out, 1);
  putU32(out, 0x3F800000);
  // The fixed start value makes the body the same on every run; the arithmetic wraps at 32 bits.
  uint32_t state = 0x5EED1C0Au;
  while (out.size() < 128736) {
    state = state * 1664525u + 1013904223u;
    out.push_back(static_cast<uint8_t>(state >> 24));
  }
  return out;
}

void buildCardFolder(const std::string& cardDir, CardFolderState state, const std::vector<Bytes>& slots) {
  namespace fs = std::filesystem;
  const fs::path folder = fs::path(cardDir) / "DIVERU-74018";
  std::error_code ec;
  // The error code keeps this call from throwing, and a folder that does not exist yet is no
  // error.
  fs::remove_all(folder, ec);
  fs::create_directories(cardDir);
  // The old folder is already gone here, so the empty state leaves the card directory without a
  // save folder, and any slots passed are ignored.
  if (state == CardFolderState::Empty) return;
  fs::create_directories(folder);
  writeFile(folder / "icon.sys", iconSysBytes("Fourfold KeepAshfall"));
  if (state != CardFolderState::MissingIcon) {
    Bytes icon = iconModelBytes();
    if (state == CardFolderState::WrongIconSize) icon.resize(1000);
    writeFile(folder / "icon.ico", icon);
  }
  if (state != CardFolderState::NoMarker) writeFile(folder / "DIVERU-74018", Bytes(4, 0xFF));
  if (state != CardFolderState::MissingConfig) {
    Bytes config = configRecordBytes(defaultConfigWords());
    if (state == CardFolderState::ShortConfig) config.resize(100);
    writeFile(folder / "DIVERU-74018_config", config);
  }
  for (size_t i = 0; i < slots.size(); ++i)
    writeFile(folder / ("DIVERU-74018_slot" + std::to_string(i)), slots[i]);
}

Bytes jumpGateBlockBytes(int32_t count, const std::vector<std::string>& entries) {
  Bytes out(484, 0);
  setU32(out, 0, static_cast<uint32_t>(count));
  // Entries past the fifteenth are dropped and long ones cut to 31 characters, which keeps a zero
  // at the end of each 32-byte field. The count is stored as given, so it may differ from the
  // number of entries.
  for (size_t i = 0; i < entries.size() && i < 15; ++i)
    for (size_t k = 0; k < entries[i].size() && k < 31; ++k) out[4 + 32 * i + k] = static_cast<uint8_t>(entries[i][k]);
  return out;
}

}  // namespace toolwriters
