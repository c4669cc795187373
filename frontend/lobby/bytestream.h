// The lobby protocol's byte stream: a growable buffer whose storage is
// shared between copies until one of them writes, a read cursor, and the
// encodings every lobby message uses (little-endian numbers, 8-bit strings
// with a zero byte, 16-bit strings with a unit count, counted lists).
//
// Received bytes are outside input. Every reader here is bounded by the
// stream's size: a read that the bytes do not cover fills its target with
// zeros (or leaves a string or list empty), reads nothing, and marks the
// iterator malformed; a malformed iterator reads nothing more. A message is
// used only when its iterator is still well formed after unpacking.
#pragma once

#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

namespace Base {

class ByteStream {
 public:
  // The storage, shared by every stream that copied it and not yet written.
  struct Data {
    unsigned char* buffer = nullptr;
    std::uint64_t capacity = 0;
    std::int32_t refCount = 0;  // 0 while the record waits in the free list
  };

  class ReadIterator {
   public:
    ReadIterator() = default;
    ReadIterator(const ReadIterator&) = default;
    ReadIterator& operator=(const ReadIterator&) = default;
    explicit ReadIterator(const ByteStream& s) : offset(0), stream(&s) {}
    ~ReadIterator() { stream = nullptr; }

    // Bytes left between the offset and the end of the stream.
    std::uint32_t remaining() const;
    bool malformed() const { return bad; }
    void markMalformed() { bad = true; }
    // Checks that n more bytes are there; marks the iterator malformed and
    // answers false when they are not (or when it is malformed already).
    bool has(std::uint64_t n);

    std::uint32_t offset = 0;
    const ByteStream* stream = nullptr;
    bool bad = false;
  };

  ByteStream();
  ByteStream(const unsigned char* bytes, unsigned int n);
  ByteStream(const ByteStream& other);
  // A stream of the unread rest of the iterator's stream; the iterator then
  // stands at that stream's end.
  explicit ByteStream(ReadIterator& it);
  virtual ~ByteStream();
  ByteStream& operator=(const ByteStream& other);

  void put(const void* bytes, unsigned int n);
  // Copies n bytes at the iterator's offset into dst without moving the
  // iterator. Bytes beyond the stream are not read: dst is zero-filled and
  // the iterator is marked malformed.
  void get(void* dst, ReadIterator& it, unsigned long n) const;

  ReadIterator begin() const { return beginIterator; }
  void clear() { size = 0; }
  const unsigned char* getBuffer() const { return data->buffer; }
  unsigned int getSize() const { return size; }
  unsigned int getAllocated() const { return allocated; }
  bool sharesStorageWith(const ByteStream& other) const { return data == other.data; }

  void growToAtLeast(unsigned int n);
  void reAllocate(unsigned int n);

  // Records waiting in the process-wide free list (for tests and benches).
  static std::size_t freeRecordCount();

 private:
  static Data* takeRecord();
  static void releaseRecord(Data* d);
  static void enlarge(Data* d, std::uint64_t n);

  std::uint32_t allocated = 0;
  ReadIterator beginIterator;
  Data* data = nullptr;
  std::uint32_t size = 0;
};

// Numbers: exactly their width, little-endian, two's complement.
template <typename T>
void putNumber(ByteStream& s, T value) {
  static_assert(std::is_integral_v<T>, "numbers only");
  using U = std::make_unsigned_t<T>;
  U u = static_cast<U>(value);
  unsigned char b[sizeof(T)];
  for (std::size_t i = 0; i < sizeof(T); ++i) b[i] = static_cast<unsigned char>(u >> (8 * i));
  s.put(b, sizeof(T));
}

template <typename T>
T getNumber(ByteStream::ReadIterator& it) {
  static_assert(std::is_integral_v<T>, "numbers only");
  using U = std::make_unsigned_t<T>;
  if (!it.has(sizeof(T))) return T(0);
  const unsigned char* b = it.stream->getBuffer() + it.offset;
  U u = 0;
  for (std::size_t i = 0; i < sizeof(T); ++i) u = static_cast<U>(u | (static_cast<U>(b[i]) << (8 * i)));
  it.offset += sizeof(T);
  return static_cast<T>(u);
}

inline void putBool(ByteStream& s, bool v) { putNumber<std::uint8_t>(s, v ? 1 : 0); }
inline bool getBool(ByteStream::ReadIterator& it) { return getNumber<std::uint8_t>(it) != 0; }

using string16 = std::basic_string<unsigned short>;

// 8-bit string: its bytes and one zero byte. Reading stops at the first zero
// byte; no zero byte before the end of the stream is malformed.
void put(ByteStream& s, const std::string& text);
void get(ByteStream::ReadIterator& it, std::string& text);

// 16-bit string: u32 unit count, then the units. A count the stream cannot
// cover is malformed (checked before anything is allocated).
void put(ByteStream& s, const string16& text);
void get(ByteStream::ReadIterator& it, string16& text);

// A 32-bit number as a list item.
void put(ByteStream& s, const unsigned int& value);
void get(ByteStream::ReadIterator& it, unsigned int& value);

// The other fixed-width fields of messages: exactly their width.
inline void put(ByteStream& s, const std::int16_t& v) { putNumber(s, v); }
inline void get(ByteStream::ReadIterator& it, std::int16_t& v) { v = getNumber<std::int16_t>(it); }
inline void put(ByteStream& s, const std::uint16_t& v) { putNumber(s, v); }
inline void get(ByteStream::ReadIterator& it, std::uint16_t& v) { v = getNumber<std::uint16_t>(it); }
inline void put(ByteStream& s, const std::int32_t& v) { putNumber(s, v); }
inline void get(ByteStream::ReadIterator& it, std::int32_t& v) { v = getNumber<std::int32_t>(it); }
inline void put(ByteStream& s, const std::uint8_t& v) { putNumber(s, v); }
inline void get(ByteStream::ReadIterator& it, std::uint8_t& v) { v = getNumber<std::uint8_t>(it); }
inline void put(ByteStream& s, const bool& v) { putBool(s, v); }
inline void get(ByteStream::ReadIterator& it, bool& v) { v = getBool(it); }

// The fewest bytes an item of a counted list can take on the wire; every
// item kind of an unbounded list states it (no default, so none is missed).
inline constexpr std::uint32_t wireMinBytes(const string16*) { return 4; }
inline constexpr std::uint32_t wireMinBytes(const unsigned int*) { return 4; }

// A counted list without a fixed limit: u32 count, then the items. The
// count is checked against the bytes left before anything is read or
// allocated: a count the rest of the message cannot hold is malformed.
// Reading replaces the list; a malformed list is left empty.
template <typename T>
void put(ByteStream& s, const std::vector<T>& items) {
  putNumber<std::uint32_t>(s, static_cast<std::uint32_t>(items.size()));
  for (const T& item : items) put(s, item);
}

template <typename T>
void get(ByteStream::ReadIterator& it, std::vector<T>& items) {
  items.clear();
  std::uint32_t count = getNumber<std::uint32_t>(it);
  if (!it.has(std::uint64_t(count) * wireMinBytes(static_cast<const T*>(nullptr)))) return;
  items.reserve(count);
  for (std::uint32_t i = 0; i < count && !it.malformed(); ++i) {
    T item{};
    get(it, item);
    items.push_back(std::move(item));
  }
  if (it.malformed()) items.clear();
}

// A value that packs and unpacks itself.
class AutoVariableBase {
 public:
  virtual ~AutoVariableBase() = default;
  virtual void pack(ByteStream& s) const = 0;
  virtual void unpack(ByteStream::ReadIterator& it) = 0;
};

// A counted list: u32 count, then the items in the encoding of T (the
// overloads of Base::put and Base::get for T).
template <typename T>
class AutoArray : public AutoVariableBase {
 public:
  // The most items a received list may hold; a larger count is malformed.
  static constexpr std::uint32_t kMaxItems = 1024;

  void pack(ByteStream& s) const override {
    putNumber<std::uint32_t>(s, static_cast<std::uint32_t>(items.size()));
    for (const T& item : items) put(s, item);
  }

  // Appends the received items behind those already held. A count above the
  // limit, or items the stream does not cover, mark the iterator malformed;
  // the list then keeps only the items it held before.
  void unpack(ByteStream::ReadIterator& it) override {
    std::uint32_t count = getNumber<std::uint32_t>(it);
    if (it.malformed()) return;
    if (count > kMaxItems) {
      it.markMalformed();
      return;
    }
    std::size_t before = items.size();
    for (std::uint32_t i = 0; i < count && !it.malformed(); ++i) {
      T item{};
      get(it, item);
      items.push_back(std::move(item));
    }
    if (it.malformed()) items.resize(before);
  }

  std::vector<T> items;
};

// A counted list as a message field.
template <typename T>
void put(ByteStream& s, const AutoArray<T>& list) {
  list.pack(s);
}
template <typename T>
void get(ByteStream::ReadIterator& it, AutoArray<T>& list) {
  list.items.clear();
  list.unpack(it);
}

// A list of self-packing values (not owned) written behind a 16-bit count.
class AutoByteStream {
 public:
  virtual ~AutoByteStream() = default;
  void addVariable(AutoVariableBase& v) { variables.push_back(&v); }
  virtual unsigned int getItemCount() const { return static_cast<unsigned int>(variables.size()); }
  virtual void pack(ByteStream& s) const;
  // Skips the count bytes (whatever they hold) and reads exactly the
  // registered variables.
  virtual void unpack(ByteStream::ReadIterator& it);

 private:
  std::vector<AutoVariableBase*> variables;
};

}  // namespace Base
