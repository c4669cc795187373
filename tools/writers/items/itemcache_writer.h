// Writers of the item picture archive ("piccache.hdr" indexing
// "piccache.dat") and the equipment archives ("eqcache.hdr"/".dat",
// "eqcache2.hdr"/".dat", "wcache.hdr"/".dat").
//
// Both indexes: i32 group count, then per group {u32 entries offset, u32
// name offset, i32 entry count}, then each group's entries, then the names
// (NUL-ended), offsets from the file's start. A group is the file names that
// share a base (the name without its extension and trailing digits, such as
// "bm_cloth1body" or "quiver"); an entry's number is the trailing digits' value,
// -1 without. Every picture or resource starts on a 2,048-byte sector.
#pragma once

#include <string>
#include <vector>

#include "tools/writers/bytes.h"

namespace toolwriters {

struct CacheArchive {
  Bytes header;
  Bytes data;
};

// A picture: its file name ("dagger11.tex") and its ".tex" resource (a
// 64-byte texture header whose data offset and length locate its upload).
// Entry: {i16 number, u16 first sector, u16 sector count, i16 width, i16 height}.
struct ArchivePicture {
  std::string name;
  Bytes texture;
};
CacheArchive pictureArchive(const std::vector<ArchivePicture>& pictures);

// A model and texture pair named as the caches ask for it ("bm_leatherbody11"
// for armour, "axe11" for weapons): the texture's entry {i16 number, i16
// sector count, u32 first sector} carries the number, the model's follows it
// with the same number, and the model's data follows the texture's.
struct ArchivePair {
  std::string name;
  Bytes texture;
  Bytes model;
};
CacheArchive equipmentArchive(const std::vector<ArchivePair>& pairs);

// The group base and number of a file name, as the game's lookup splits it.
void cacheNameParts(const std::string& name, std::string* base, int* number);

}  // namespace toolwriters
