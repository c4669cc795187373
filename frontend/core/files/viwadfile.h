// WAD archives ("WADF"): a table of {name hash, data offset, data size,
// unused} entries, each a 32-bit little-endian word, after a 12-byte header
// {magic, version, count}; an entry's bytes start at file offset
// 256 + its data offset. Entries are found by the hash of the lower-cased
// name (h = h * 131 + signed byte).
//
// The table's count and every entry are checked against the file's size
// before they are used.
#pragma once

#include <cstdint>

#include "frontend/core/files/vifile.h"

class VIWadFile : public VIFile {
 public:
  static constexpr uint32_t kMagic = 0x46444157;  // "WADF" as a little-endian word
  static constexpr int kHeaderBytes = 12;
  static constexpr int kEntryBytes = 16;
  static constexpr long kDataBase = 256;
  static constexpr int kMaxNameBytes = 255;

  struct Entry {
    uint32_t hash;
    uint32_t offset;
    uint32_t size;
    uint32_t unused;
  };

  VIWadFile() = default;
  ~VIWadFile() { Free(); }

  // An archive on the disc, or in a block of memory. 0 or -1.
  int Init(const char* name);
  int Init(void* data, int size);
  void Free();

  // The entry's size, or -1 when the name is not in the archive or its bytes
  // run past the archive's end.
  int GetSize(const char* name);
  // The entry's size after loading it; 0 (nothing loaded) when the buffer is
  // too small; -1 when the name is missing or the bytes cannot be read.
  int Load(const char* name, void* buffer, int bufferSize);

  int NumEntries() const { return m_count; }

  // The hash of the lower-cased name; names longer than kMaxNameBytes have
  // none (false).
  static bool HashStringLowercase(const char* name, uint32_t* hash);

 private:
  int SharedInit();
  const Entry* LookupEntry(const char* name) const;

  int32_t m_count = 0;
  Entry* m_entries = nullptr;
};
