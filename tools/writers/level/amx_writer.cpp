/*
 * Gathers code cells, data cells and lists of cells to patch, and turns them into one binary image
 * at the end. The emitting methods append to the code at once and leave 0 wherever a label's
 * address or a native's index is not known yet, noting that cell's position. build() fills the
 * noted cells in a copy of the code, sorts the public and native tables, works out the section
 * offsets and writes the sections in order. A label may be used before it is bound, but must be
 * bound by the time build() runs.
 */
#include "tools/writers/level/amx_writer.h"

#include <algorithm>

namespace toolwriters {

// Fills cells 0 and 1, so the first instruction a caller adds starts at address 8.
AmxWriter::AmxWriter() { op(OP_HALT, {0}); }

int AmxWriter::label() {
  labels_.push_back(-1);
  return static_cast<int>(labels_.size() - 1);
}

AmxWriter& AmxWriter::bind(int l) {
  // Binding a label again moves it to the later address; at() throws std::out_of_range for a
  // number that label() never returned.
  labels_.at(static_cast<size_t>(l)) = here();
  return *this;
}

AmxWriter& AmxWriter::op(AmxOp o, std::initializer_list<cell> operands) {
  code_.push_back(o);
  code_.insert(code_.end(), operands.begin(), operands.end());
  return *this;
}

AmxWriter& AmxWriter::jump(AmxOp o, int l) {
  code_.push_back(o);
  // Taken after the opcode went in, so size() is the index of the operand cell pushed next.
  fixups_.push_back({code_.size(), l, o == OP_JREL});
  code_.push_back(0);
  return *this;
}

AmxWriter& AmxWriter::native(const std::string& name) {
  declareNative(name);
  code_.push_back(OP_SYSREQ_C);
  nativeCalls_.push_back({code_.size(), name});
  code_.push_back(0);
  return *this;
}

AmxWriter& AmxWriter::callNative(const std::string& name, std::initializer_list<cell> args) {
  for (auto it = args.end(); it != args.begin();) op(OP_PUSH_C, {*--it});
  op(OP_PUSH_C, {static_cast<cell>(args.size() * 4)});
  native(name);
  // The count cell is dropped along with the arguments: two arguments push a count of 8 and remove
  // 12 bytes.
  return op(OP_STACK, {static_cast<cell>((args.size() + 1) * 4)});
}

AmxWriter& AmxWriter::caseTable(int defaultLabel, std::vector<std::pair<cell, int>> cases) {
  code_.push_back(OP_CASETBL);
  code_.push_back(static_cast<cell>(cases.size()));
  labelData_.push_back({code_.size(), defaultLabel});
  code_.push_back(0);
  for (const auto& [value, l] : cases) {
    code_.push_back(value);
    labelData_.push_back({code_.size(), l});
    code_.push_back(0);
  }
  return *this;
}

AmxWriter& AmxWriter::publicFunction(const std::string& name) {
  publics_.push_back({name, here()});
  return *this;
}

AmxWriter& AmxWriter::declareNative(const std::string& name) {
  if (std::find(natives_.begin(), natives_.end(), name) == natives_.end()) natives_.push_back(name);
  return *this;
}

AmxWriter& AmxWriter::mainAt(int l) {
  mainLabel_ = l;
  return *this;
}

cell AmxWriter::data(const std::vector<cell>& cells) {
  const cell at = static_cast<cell>(data_.size() * 4);
  data_.insert(data_.end(), cells.begin(), cells.end());
  return at;
}

cell AmxWriter::string(const std::string& s, bool packed) {
  std::vector<cell> cells;
  if (packed) {
    // The division plus one leaves room for a zero byte even at a multiple of four: "abcd" takes
    // two cells. Characters fill a cell from its high byte down, so "ab" becomes 0x61620000.
    cells.assign(s.size() / 4 + 1, 0);
    for (size_t i = 0; i < s.size(); ++i) {
      cells[i / 4] = static_cast<cell>(static_cast<ucell>(cells[i / 4]) |
                                       ucell{static_cast<unsigned char>(s[i])} << (24 - 8 * (i % 4)));
    }
  } else {
    for (char c : s) cells.push_back(static_cast<unsigned char>(c));
    cells.push_back(0);
  }
  return data(cells);
}

Bytes AmxWriter::build() const {
  auto labelAt = [&](int l) {
    const cell a = labels_.at(static_cast<size_t>(l));
    if (a < 0) throw WriterError("amx writer: unbound label");
    return a;
  };
  std::vector<cell> code = code_;
  for (const Fixup& f : fixups_) {
    const cell target = labelAt(f.label);
    // A relative operand counts from the cell after itself: in cell 5 with its target at 40 it
    // becomes 40 - 24 = 16.
    code[f.at] = f.relative ? target - static_cast<cell>((f.at + 1) * 4) : target;
  }
  for (const auto& [at, l] : labelData_) code[at] = labelAt(l);

  auto publics = publics_;
  // Sorting puts equal names side by side, so comparing neighbours is enough to find a duplicate.
  std::sort(publics.begin(), publics.end());
  for (size_t i = 1; i < publics.size(); ++i) {
    if (publics[i].first == publics[i - 1].first) throw WriterError("amx writer: duplicate public " + publics[i].first);
  }
  auto natives = natives_;
  std::sort(natives.begin(), natives.end());
  for (const auto& [at, name] : nativeCalls_) {
    // The index must come from the sorted copy, the order the table is written in. The search
    // cannot miss, since native() declares each name it records.
    code[at] = static_cast<cell>(std::find(natives.begin(), natives.end(), name) - natives.begin());
  }

  // Layout: header, publics, natives, (no libraries, public variables or
  // tags), name table, code, data.
  const uint32_t publicsAt = kAmxHeaderSize;
  const uint32_t nativesAt = publicsAt + 8 * static_cast<uint32_t>(publics.size());
  const uint32_t tablesEnd = nativesAt + 8 * static_cast<uint32_t>(natives.size());
  Bytes names;
  size_t longest = 0;
  std::vector<uint32_t> nameAt;
  // The two bytes skipped hold the longest name's length, written just ahead of the names.
  const uint32_t namesAt = tablesEnd + 2;
  for (const auto& p : publics) {
    nameAt.push_back(namesAt + static_cast<uint32_t>(names.size()));
    putString(names, p.first);
    longest = std::max(longest, p.first.size());
  }
  for (const auto& n : natives) {
    nameAt.push_back(namesAt + static_cast<uint32_t>(names.size()));
    putString(names, n);
    longest = std::max(longest, n.size());
  }
  while ((namesAt + names.size()) % 4) names.push_back(0);
  const uint32_t cod = namesAt + static_cast<uint32_t>(names.size());
  const uint32_t dat = cod + 4 * static_cast<uint32_t>(code.size());
  const uint32_t hea = dat + 4 * static_cast<uint32_t>(data_.size());
  // The heap and stack only raise this offset; no bytes are written for them.
  const uint32_t stp = hea + 4 * static_cast<uint32_t>(stackCells_);

  Bytes out;
  putU32(out, hea);  // file size: everything up to the heap
  putU16(out, kAmxMagic);
  putU8(out, kAmxFileVersion);
  putU8(out, kAmxFileVersion);
  putU16(out, 0);  // flags
  putU16(out, 8);  // defsize
  putU32(out, cod);
  putU32(out, dat);
  putU32(out, hea);
  putU32(out, stp);
  putU32(out, mainLabel_ < 0 ? 0xFFFFFFFFu : static_cast<uint32_t>(labelAt(mainLabel_)));
  putU32(out, publicsAt);
  putU32(out, nativesAt);
  putU32(out, tablesEnd);  // libraries
  putU32(out, tablesEnd);  // public variables
  putU32(out, tablesEnd);  // tags
  putU32(out, tablesEnd);  // name table
  // Runs on from the publics into the natives, the order in which nameAt was filled.
  size_t k = 0;
  for (const auto& p : publics) {
    putU32(out, static_cast<uint32_t>(p.second));
    putU32(out, nameAt[k++]);
  }
  for (size_t i = 0; i < natives.size(); ++i) {
    putU32(out, 0);
    putU32(out, nameAt[k++]);
  }
  putU16(out, static_cast<uint16_t>(longest));
  putBytes(out, names.data(), names.size());
  for (cell c : code) putU32(out, static_cast<uint32_t>(c));
  for (cell c : data_) putU32(out, static_cast<uint32_t>(c));
  return out;
}

}  // namespace toolwriters
