/*
 * Finds and loads entries of an archive by name. Init drops the previous archive, opens the new
 * one and lets SharedInit check its header and decode its table into m_entries. GetSize and Load
 * then look an entry up by the hash of its name and work out its place from kDataBase.
 */
#include "frontend/core/files/viwadfile.h"

#include <climits>
#include <cstring>

#include "frontend/core/base/vibytes.h"
#include "frontend/core/base/vimem.h"

// Upper and lower case ASCII letters hash alike: "Ab" gives 97 * 131 + 98 = 12805, the same as
// "ab". Longer names wrap modulo 2^32.
bool VIWadFile::HashStringLowercase(const char* name, uint32_t* hash) {
  if (!name) return false;
  size_t length = std::strlen(name);
  if (length > static_cast<size_t>(kMaxNameBytes)) return false;
  uint32_t h = 0;
  for (size_t i = 0; i < length; ++i) {
    char c = name[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    // The cast through signed char fixes the value of bytes from 0x80 up, whatever sign plain char
    // has: 0xE4 adds -28.
    h = h * 131u + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(c)));
  }
  *hash = h;
  return true;
}

int VIWadFile::Init(const char* name) {
  Free();
  if (Open(name, ModeRead) != 0) return -1;
  if (SharedInit() != 0) {
    Free();
    return -1;
  }
  return 0;
}

int VIWadFile::Init(void* data, int size) {
  Free();
  if (size < 0 || Open(data, size, ModeRead, size) != 0) return -1;
  if (SharedInit() != 0) {
    Free();
    return -1;
  }
  return 0;
}

void VIWadFile::Free() {
  Close();
  VIMemFree(m_entries);
  m_entries = nullptr;
  m_count = 0;
}

int VIWadFile::SharedInit() {
  unsigned char head[kHeaderBytes];
  if (Read(head, kHeaderBytes) != 0) return -1;
  if (VILoadLE<uint32_t>(head) != kMagic) return -1;
  if (VILoadLE<int32_t>(head + 4) >= 2) return -1;
  uint32_t count = VILoadLE<uint32_t>(head + 8);
  // The table must lie inside the file before it is allocated.
  if (count > static_cast<uint64_t>(Size() - kHeaderBytes) / kEntryBytes || count > INT_MAX / kEntryBytes) {
    return -1;
  }
  int bytes = static_cast<int>(count) * kEntryBytes;
  // An empty table still asks for one byte, so a null pointer means failure only.
  unsigned char* table = static_cast<unsigned char*>(VIMemAlloc(bytes > 0 ? bytes : 1));
  Entry* entries = static_cast<Entry*>(VIMemAlloc(sizeof(Entry) * (count > 0 ? count : 1)));
  int result = -1;
  if (table && entries && (bytes == 0 || Read(table, bytes) == 0)) {
    for (uint32_t i = 0; i < count; ++i) {
      const unsigned char* e = table + i * kEntryBytes;
      entries[i] = Entry{VILoadLE<uint32_t>(e), VILoadLE<uint32_t>(e + 4), VILoadLE<uint32_t>(e + 8),
                         VILoadLE<uint32_t>(e + 12)};
    }
    m_entries = entries;
    m_count = static_cast<int32_t>(count);
    // m_entries owns the array now, so the release below must not get it.
    entries = nullptr;
    result = 0;
  }
  VIMemFree(table);
  VIMemFree(entries);
  return result;
}

// Names are not stored in an Entry, so the hash alone decides, and the first match wins.
const VIWadFile::Entry* VIWadFile::LookupEntry(const char* name) const {
  uint32_t hash;
  if (!m_entries || !HashStringLowercase(name, &hash)) return nullptr;
  for (int i = 0; i < m_count; ++i) {
    if (m_entries[i].hash == hash) return &m_entries[i];
  }
  return nullptr;
}

int VIWadFile::GetSize(const char* name) {
  const Entry* e = LookupEntry(name);
  if (!e || e->size > INT_MAX) return -1;
  // A size the archive cannot hold would only make the caller allocate for
  // an entry that never loads.
  if (kDataBase + static_cast<long>(e->offset) + static_cast<long>(e->size) > Size()) return -1;
  return static_cast<int>(e->size);
}

int VIWadFile::Load(const char* name, void* buffer, int bufferSize) {
  const Entry* e = LookupEntry(name);
  if (!e || e->size > INT_MAX) return -1;
  int size = static_cast<int>(e->size);
  // A buffer that is too small gives 0, not -1, and nothing is read.
  if (bufferSize < size) return 0;
  long from = kDataBase + static_cast<long>(e->offset);
  // An entry that runs past the end of the archive loads nothing.
  if (from + size > Size() || (size > 0 && !buffer)) return -1;
  if (Seek(from, SeekBegin) != 0 || Read(buffer, size) != 0) return -1;
  return size;
}
