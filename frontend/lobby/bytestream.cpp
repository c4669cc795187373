#include "frontend/lobby/bytestream.h"

#include <cstring>

#include "frontend/core/base/viassert.h"
#include "frontend/core/base/viimage.h"

namespace Base {

namespace {

// Records that no stream uses keep their buffers here for the next stream:
// the lobby client makes one short-lived stream per message, so buffers are
// recycled rather than freed. Everything left is freed at program exit;
// records released after that are freed at once.
bool freeListClosed = false;

struct FreeList {
  std::vector<ByteStream::Data*> records;
  ~FreeList() {
    for (ByteStream::Data* d : records) {
      delete[] d->buffer;
      delete d;
    }
    records.clear();
    freeListClosed = true;
  }
};

FreeList& freeList() {
  static FreeList list;
  return list;
}

// At the end of a visit the kept records go back, and the list's own array
// with them: all of it may lie in memory the core takes back.
void releaseFreeList() {
  if (freeListClosed) return;
  FreeList& list = freeList();
  for (ByteStream::Data* d : list.records) {
    delete[] d->buffer;
    delete d;
  }
  std::vector<ByteStream::Data*>().swap(list.records);
}
VIDestructorEntry releaseAtVisitEnd(&releaseFreeList);

}  // namespace

std::uint32_t ByteStream::ReadIterator::remaining() const {
  if (!stream || offset >= stream->getSize()) return 0;
  return stream->getSize() - offset;
}

bool ByteStream::ReadIterator::has(std::uint64_t n) {
  if (bad || !stream || n > remaining()) {
    bad = true;
    return false;
  }
  return true;
}

ByteStream::Data* ByteStream::takeRecord() {
  FreeList& list = freeList();
  Data* d;
  if (!freeListClosed && !list.records.empty()) {
    d = list.records.back();
    list.records.pop_back();
  } else {
    d = new Data;
  }
  d->refCount = 1;
  return d;
}

void ByteStream::releaseRecord(Data* d) {
  if (!d) return;
  if (--d->refCount >= 1) return;
  d->refCount = 0;
  if (freeListClosed) {
    delete[] d->buffer;
    delete d;
    return;
  }
  freeList().records.push_back(d);
}

// Enlarges a record's buffer to exactly n bytes. Every byte of the old
// buffer is kept: another stream sharing the record may have written more
// than the stream that asked.
void ByteStream::enlarge(Data* d, std::uint64_t n) {
  if (d->capacity >= n) return;
  auto* fresh = new unsigned char[n];
  if (d->buffer && d->capacity) std::memcpy(fresh, d->buffer, d->capacity);
  std::memset(fresh + d->capacity, 0, n - d->capacity);
  delete[] d->buffer;
  d->buffer = fresh;
  d->capacity = n;
}

std::size_t ByteStream::freeRecordCount() { return freeListClosed ? 0 : freeList().records.size(); }

ByteStream::ByteStream() : beginIterator(*this), data(takeRecord()) {}

ByteStream::ByteStream(const unsigned char* bytes, unsigned int n) : beginIterator(*this), data(takeRecord()) {
  if (data->capacity < n) {
    delete[] data->buffer;
    data->buffer = new unsigned char[n];
    data->capacity = n;
  }
  if (n) std::memcpy(data->buffer, bytes, n);
  allocated = n;
  size = n;
}

ByteStream::ByteStream(const ByteStream& other)
    : allocated(other.size), beginIterator(*this), data(other.data), size(other.size) {
  ++data->refCount;
}

ByteStream::ByteStream(ReadIterator& it) : beginIterator(*this) {
  VIASSERT(it.stream);
  data = takeRecord();
  std::uint32_t rest = it.remaining();
  if (rest) put(it.stream->getBuffer() + it.offset, rest);
  if (it.offset < it.stream->getSize()) it.offset = it.stream->getSize();
}

ByteStream::~ByteStream() { releaseRecord(data); }

ByteStream& ByteStream::operator=(const ByteStream& other) {
  if (this == &other) return *this;
  ++other.data->refCount;
  releaseRecord(data);
  data = other.data;
  allocated = other.allocated;
  size = other.size;
  return *this;
}

void ByteStream::put(const void* bytes, unsigned int n) {
  if (data->refCount >= 2) {
    Data* old = data;
    Data* mine = takeRecord();
    if (mine->capacity < size) {
      delete[] mine->buffer;
      mine->buffer = new unsigned char[size];
      mine->capacity = size;
    }
    if (size) std::memcpy(mine->buffer, old->buffer, size);
    releaseRecord(old);
    data = mine;
    allocated = size;
  }
  std::uint64_t need = std::uint64_t(size) + n;
  VIASSERTF(need <= 0xFFFFFFFFu, "ByteStream grows beyond 4 GB (%u + %u bytes)", size, n);
  if (allocated < need) {
    std::uint64_t grown = 2 * std::uint64_t(allocated) + need;
    if (grown > 0xFFFFFFFFu) grown = 0xFFFFFFFFu;
    reAllocate(static_cast<unsigned int>(grown));
  }
  if (n) std::memcpy(data->buffer + size, bytes, n);
  size += n;
}

void ByteStream::get(void* dst, ReadIterator& it, unsigned long n) const {
  if (it.stream != this || !it.has(n)) {
    it.markMalformed();
    if (n) std::memset(dst, 0, n);
    return;
  }
  if (n) std::memcpy(dst, data->buffer + it.offset, n);
}

void ByteStream::growToAtLeast(unsigned int n) {
  if (allocated >= n) return;
  std::uint64_t grown = 2 * std::uint64_t(allocated) + n;
  if (grown > 0xFFFFFFFFu) grown = 0xFFFFFFFFu;
  allocated = static_cast<std::uint32_t>(grown);
  enlarge(data, allocated);
}

void ByteStream::reAllocate(unsigned int n) {
  // Never below the bytes already written, so that no write can pass the
  // end of the buffer.
  allocated = n < size ? size : n;
  enlarge(data, allocated);
}

void put(ByteStream& s, const std::string& text) {
  s.put(text.c_str(), static_cast<unsigned int>(text.size() + 1));
}

void get(ByteStream::ReadIterator& it, std::string& text) {
  text.clear();
  if (!it.has(1)) return;
  const unsigned char* at = it.stream->getBuffer() + it.offset;
  const void* zero = std::memchr(at, 0, it.remaining());
  if (!zero) {
    it.markMalformed();
    return;
  }
  std::size_t n = static_cast<const unsigned char*>(zero) - at;
  text.assign(reinterpret_cast<const char*>(at), n);
  it.offset += static_cast<std::uint32_t>(n + 1);
}

void put(ByteStream& s, const string16& text) {
  putNumber<std::uint32_t>(s, static_cast<std::uint32_t>(text.size()));
  for (unsigned short unit : text) putNumber<std::uint16_t>(s, unit);
}

void get(ByteStream::ReadIterator& it, string16& text) {
  text.clear();
  std::uint32_t count = getNumber<std::uint32_t>(it);
  if (!it.has(std::uint64_t(count) * 2)) return;
  text.resize(count);
  for (std::uint32_t i = 0; i < count; ++i) text[i] = getNumber<std::uint16_t>(it);
}

void put(ByteStream& s, const unsigned int& value) { putNumber<std::uint32_t>(s, value); }

void get(ByteStream::ReadIterator& it, unsigned int& value) { value = getNumber<std::uint32_t>(it); }

void AutoByteStream::pack(ByteStream& s) const {
  putNumber<std::uint16_t>(s, static_cast<std::uint16_t>(variables.size()));
  for (const AutoVariableBase* v : variables) v->pack(s);
}

void AutoByteStream::unpack(ByteStream::ReadIterator& it) {
  if (!it.has(2)) return;
  it.offset += 2;
  for (AutoVariableBase* v : variables) v->unpack(it);
}

}  // namespace Base
