/*
 * Builds the header and data halves of the picture and equipment caches. Each input name is split
 * into a base and a number, its bytes are appended to the data in whole sectors, and an entry with
 * the number and sector position joins the group of that base. When the data is complete, index()
 * lays the groups out as the header. The entry size given to index() must match what the archive
 * function packed, 10 bytes for pictures and 8 for equipment, or it throws.
 */
#include "tools/writers/items/itemcache_writer.h"

#include <map>

namespace toolwriters {

namespace {

constexpr size_t kSector = 2048;

struct Group {
  std::string name;
  std::vector<Bytes> entries;
};

// Groups in the order their first name comes.
Group& groupOf(std::vector<Group>& groups, const std::string& base) {
  for (Group& g : groups)
    if (g.name == base) return g;
  // Adding a group may move the vector's storage, so a reference from an earlier call must not be
  // used after this one.
  groups.push_back(Group{base, {}});
  return groups.back();
}

Bytes index(const std::vector<Group>& groups, size_t entryBytes) {
  Bytes out;
  putU32(out, static_cast<uint32_t>(groups.size()));
  const size_t records = out.size();
  // The offsets are known only once entries and names are laid down, so the records are reserved
  // here and filled in below. With two groups the entries start at 4 + 24 = 28.
  out.resize(records + 12 * groups.size());
  std::vector<uint32_t> entriesAt;
  for (const Group& g : groups) {
    entriesAt.push_back(static_cast<uint32_t>(out.size()));
    for (const Bytes& e : g.entries) {
      if (e.size() != entryBytes) throw WriterError("cache entry of the wrong size");
      putBytes(out, e.data(), e.size());
    }
  }
  for (size_t i = 0; i < groups.size(); ++i) {
    setU32(out, records + 12 * i, entriesAt[i]);
    setU32(out, records + 12 * i + 4, static_cast<uint32_t>(out.size()));
    setU32(out, records + 12 * i + 8, static_cast<uint32_t>(groups[i].entries.size()));
    putString(out, groups[i].name);
  }
  return out;
}

// Appends bytes on a sector of their own; returns the first sector and the count.
std::pair<uint32_t, uint32_t> place(Bytes& data, const Bytes& bytes) {
  // Holds only while the data ends on a sector boundary, which the padding below restores. 3,000
  // bytes take 2 sectors.
  const uint32_t first = static_cast<uint32_t>(data.size() / kSector);
  putBytes(data, bytes.data(), bytes.size());
  padTo(data, kSector);
  return {first, static_cast<uint32_t>(data.size() / kSector - first)};
}

}  // namespace

void cacheNameParts(const std::string& name, std::string* base, int* number) {
  // "dagger11.tex" gives "dagger" and 11; leading zeros are lost.
  std::string b = name.substr(0, name.rfind('.'));
  size_t digits = b.size();
  while (digits > 0 && b[digits - 1] >= '0' && b[digits - 1] <= '9') --digits;
  *number = digits < b.size() ? std::stoi(b.substr(digits)) : -1;
  *base = b.substr(0, digits);
}

CacheArchive pictureArchive(const std::vector<ArchivePicture>& pictures) {
  CacheArchive out;
  std::vector<Group> groups;
  for (const ArchivePicture& p : pictures) {
    if (p.texture.size() < 64) throw WriterError("picture " + p.name + " has no texture header");
    if (p.texture.size() > 32768) throw WriterError("picture " + p.name + " is over 32,768 bytes");
    std::string base;
    int number = 0;
    cacheNameParts(p.name, &base, &number);
    const auto [first, count] = place(out.data, p.texture);
    Bytes e;
    putU16(e, static_cast<uint16_t>(number));
    putU16(e, static_cast<uint16_t>(first));
    putU16(e, static_cast<uint16_t>(count));
    putBytes(e, p.texture.data(), 4);  // width and height, as the header has them
    groupOf(groups, base).entries.push_back(e);
  }
  out.header = index(groups, 10);
  return out;
}

CacheArchive equipmentArchive(const std::vector<ArchivePair>& pairs) {
  CacheArchive out;
  std::vector<Group> groups;
  for (const ArchivePair& p : pairs) {
    std::string base;
    int number = 0;
    cacheNameParts(p.name, &base, &number);
    Group& g = groupOf(groups, base);
    for (const Bytes& part : {p.texture, p.model}) {
      const auto [first, count] = place(out.data, part);
      Bytes e;
      putU16(e, static_cast<uint16_t>(number));
      putU16(e, static_cast<uint16_t>(count));
      putU32(e, first);
      g.entries.push_back(e);
    }
  }
  out.header = index(groups, 8);
  return out;
}

}  // namespace toolwriters
