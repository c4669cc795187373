#include "tools/writers/lump_writer.h"

#include <algorithm>
#include <set>

namespace toolwriters {

namespace {

bool startsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

}  // namespace

LumpWriter::LumpWriter(uint32_t dataAlign) : dataAlign_(dataAlign ? dataAlign : 1) {}

int LumpWriter::add(const std::string& name, Bytes data, uint32_t align) {
  if (data.empty()) throw WriterError("lump entry '" + name + "' has no data");
  blocks_.push_back(Block{std::move(data), align ? align : dataAlign_});
  int block = static_cast<int>(blocks_.size()) - 1;
  entries_.push_back(Entry{name, block});
  return block;
}

void LumpWriter::share(const std::string& name, int block) {
  if (block < 0 || block >= static_cast<int>(blocks_.size()))
    throw WriterError("lump entry '" + name + "' shares a block that does not exist");
  entries_.push_back(Entry{name, block});
}

std::string LumpWriter::gameName(const std::string& name) {
  // Which variant the game keeps differs ("dialog.bin" keeps the NTSC one), but
  // either way the prefix comes off "ntsc_" first, then "pal_".
  std::string n = name;
  if (startsWith(n, "ntsc_")) n.erase(0, 5);
  if (startsWith(n, "pal_")) n.erase(0, 4);
  return n;
}

Bytes LumpWriter::build() const {
  if (entries_.size() > 0xFFFF) throw WriterError("a lump holds at most 65,535 entries");
  std::set<std::string> seen;
  for (const Entry& e : entries_) {
    if (e.name.empty() || e.name.size() >= 128)
      throw WriterError("lump entry name '" + e.name + "' must have 1 to 127 characters");
    if (!seen.insert(e.name).second) throw WriterError("lump entry '" + e.name + "' added twice");
  }
  std::vector<Entry> table = entries_;
  std::stable_sort(table.begin(), table.end(), [](const Entry& a, const Entry& b) {
    return gameName(a.name) < gameName(b.name);
  });

  Bytes out;
  putU16(out, static_cast<uint16_t>(table.size()));
  putU16(out, 0);
  size_t tableAt = out.size();
  out.resize(out.size() + 12 * table.size(), 0);
  for (size_t i = 0; i < table.size(); ++i) {
    setU32(out, tableAt + 12 * i, static_cast<uint32_t>(out.size()));
    putString(out, table[i].name);
  }
  // Blocks go in the order of the first entry that points at each.
  std::vector<int64_t> blockAt(blocks_.size(), -1);
  for (size_t i = 0; i < table.size(); ++i) {
    int b = table[i].block;
    if (blockAt[b] < 0) {
      padTo(out, blocks_[b].align);
      blockAt[b] = static_cast<int64_t>(out.size());
      putBytes(out, blocks_[b].data.data(), blocks_[b].data.size());
    }
    setU32(out, tableAt + 12 * i + 4, static_cast<uint32_t>(blockAt[b]));
    setU32(out, tableAt + 12 * i + 8, static_cast<uint32_t>(blocks_[b].data.size()));
  }
  return out;
}

}  // namespace toolwriters
