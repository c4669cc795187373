/*
 * Reads and writes a file of nested objects on top of VIFile, keeping one Level per open object in
 * m_stack, with m_depth as the index of the innermost. A reader calls ReadBegin, takes values or
 * further objects, then calls ReadEnd; a writer does the same with WriteBegin and WriteEnd. Object
 * sizes are not known in advance, so WriteBegin leaves room for them and WriteEnd goes back to
 * fill them in. The file header works alike: its count changes in memory and reaches the file
 * through Flush, which Close calls.
 */
#include "frontend/core/files/viobjfile.h"

#include <cstring>

#include "frontend/core/base/vibytes.h"
#include "frontend/core/base/vimem.h"

namespace {

constexpr int kCopyChunk = 4096;

// Append and create both write; they differ in keeping or truncating what the file holds. A value
// outside the enum gives 0, no mode bits at all.
int vifileMode(VIObjFile::FileMode mode) {
  switch (mode) {
    case VIObjFile::FileModeRead:
      return VIFile::ModeRead | VIFile::ModeObject;
    case VIObjFile::FileModeAppend:
      return VIFile::ModeWrite | VIFile::ModeAppend | VIFile::ModeObject;
    case VIObjFile::FileModeCreate:
      return VIFile::ModeWrite | VIFile::ModeTruncate | VIFile::ModeObject;
  }
  return 0;
}

}  // namespace

VIObjFile::VIObjFile() = default;

VIObjFile::~VIObjFile() {
  if (m_open) Close();
}

// An m_depth of -1 means that no object is open. m_fileMode is left alone, since OpenFile sets it
// after the reset and it matters only while m_open is set.
void VIObjFile::ResetState() {
  m_header = Header();
  m_depth = -1;
  for (Level& l : m_stack) l = Level();
  m_open = m_writable = m_readable = m_writing = m_reading = 0;
  m_valuesAllowed = m_leaf = m_headerDirty = 0;
}

// ---- opening and closing ------------------------------------------------------------

int VIObjFile::Open(const char* name, FileMode mode) {
  if (m_open) Close();
  // The base class open runs first, as an argument; OpenFile then gets its result and does the
  // part common to the three kinds of source.
  return OpenFile(VIFile::Open(name, vifileMode(mode)), mode);
}

int VIObjFile::Open(void* data, long capacity, long length, FileMode mode) {
  if (m_open) Close();
  return OpenFile(VIFile::Open(data, capacity, vifileMode(mode), length), mode);
}

int VIObjFile::Open(int count, VIFile::MemSegm* segments, long length, FileMode mode) {
  if (m_open) Close();
  return OpenFile(VIFile::Open(count, segments, vifileMode(mode), length), mode);
}

int VIObjFile::OpenFile(int openResult, FileMode mode) {
  ResetState();
  if (openResult != 0) {
    // The base file is closed even after a failed open, and m_open stays 0, so the calls that need
    // an open file refuse.
    VIFile::Close();
    return -1;
  }
  m_fileMode = mode;
  m_open = 1;
  return PostOpen();
}

int VIObjFile::OpenObject(const void* data, unsigned int size) {
  if (m_open) Close();
  ResetState();
  if (VIFile::Open(data, size, VIFile::ModeRead | VIFile::ModeObject, size) != 0) {
    VIFile::Close();
    return -1;
  }
  // There is no header to read, so PostOpen is bypassed and a header for one object is made up in
  // memory. The directory keeps kNoDirectory from ResetState, which makes ReadDirBegin fail.
  m_header.magic = kMagic;
  m_header.numObjects = 1;
  m_header.firstObject = kHeaderBytes;
  m_fileMode = FileModeRead;
  m_open = 1;
  m_readable = 1;
  return 0;
}

// Brings a freshly opened file to the place where work starts: the first object when reading, the
// end when appending, just behind a new header when creating. The access flags are set last, so
// they stay 0 on each failing path.
int VIObjFile::PostOpen() {
  if (m_fileMode == FileModeRead || m_fileMode == FileModeAppend) {
    // Seeking to the end gives the file's length, which must cover a header before one is read.
    // The same length bounds firstObject below.
    if (VIFile::Seek(0, SeekEnd) != 0 || Tell() < kHeaderBytes) {
      AbortOpen();
      return -1;
    }
    long size = Tell();
    if (ReadFileHeader(0) != 0) {
      AbortOpen();
      return -1;
    }
    if (m_header.magic != kMagic) {
      AbortOpen();
      return -2;
    }
    // ReadFileHeader(0) has left the position at 32. The seek is skipped when firstObject is also
    // 32, as it is in files created here.
    if (m_fileMode == FileModeRead) {
      if (m_header.firstObject < static_cast<uint64_t>(kHeaderBytes) ||
          m_header.firstObject > static_cast<uint64_t>(size) ||
          (Tell() != static_cast<long>(m_header.firstObject) &&
           VIFile::Seek(static_cast<long>(m_header.firstObject), SeekBegin) != 0)) {
        AbortOpen();
        return -1;
      }
    } else if (VIFile::Seek(0, SeekEnd) != 0) {
      AbortOpen();
      return -1;
    }
  } else {
    m_header = Header();
    m_header.magic = kMagic;
    m_header.firstObject = kHeaderBytes;
    // This first header reserves the 32 bytes and holds a count of 0. Flush overwrites it once
    // objects have been added.
    if (WriteFileHeader(0) != 0) {
      AbortOpen();
      return -1;
    }
  }
  m_readable = m_fileMode == FileModeRead;
  m_writable = !m_readable;
  m_valuesAllowed = m_leaf = m_headerDirty = 0;
  return 0;
}

void VIObjFile::AbortOpen() {
  m_header = Header();
  m_open = 0;
  VIFile::Close();
}

int VIObjFile::Close() {
  if (!m_open) return -1;
  if (m_writing) {
    // Flush refuses while an object is being written, so the open ones are ended first, innermost
    // to outermost. A failed WriteEnd leaves m_depth unchanged; without the break the loop could
    // run forever.
    while (m_depth >= 0) {
      if (WriteEnd() != 0) break;
    }
    m_writing = 0;
  }
  Flush();
  VIFile::Close();
  ResetState();
  return 0;
}

int VIObjFile::Flush() {
  if (!m_open || m_writing) return -1;
  if (m_headerDirty) {
    // The flag is cleared only after a successful write, so a later Flush tries again. The
    // argument 1 brings the position back to where the next object goes.
    if (WriteFileHeader(1) == 0) m_headerDirty = 0;
  }
  VIFile::Flush();
  return 0;
}

// Reads the fields one at a time from fixed offsets, so neither struct padding nor the host's byte
// order matters. With restore set the old position comes back; otherwise it stays just behind the
// header.
int VIObjFile::ReadFileHeader(int restore) {
  long back = Tell();
  if (back != 0 && VIFile::Seek(0, SeekBegin) != 0) return -1;
  unsigned char b[kHeaderBytes];
  if (VIFile::Read(b, kHeaderBytes) != 0) return -1;
  m_header.magic = VILoadLE<uint32_t>(b);
  m_header.numObjects = VILoadLE<uint32_t>(b + 4);
  m_header.fileType = VILoadLE<uint32_t>(b + 8);
  m_header.unused = VILoadLE<uint32_t>(b + 12);
  m_header.firstObject = VILoadLE<uint64_t>(b + 16);
  m_header.directory = VILoadLE<uint64_t>(b + 24);
  if (restore && VIFile::Seek(back, SeekBegin) != 0) return -1;
  return 0;
}

// Mirrors ReadFileHeader and must keep the same offsets. PostOpen passes 0 so that the first
// object lands right after the header.
int VIObjFile::WriteFileHeader(int restore) {
  long back = Tell();
  if (back != 0 && VIFile::Seek(0, SeekBegin) != 0) return -1;
  unsigned char b[kHeaderBytes];
  VIStoreLE<uint32_t>(b, m_header.magic);
  VIStoreLE<uint32_t>(b + 4, m_header.numObjects);
  VIStoreLE<uint32_t>(b + 8, m_header.fileType);
  VIStoreLE<uint32_t>(b + 12, m_header.unused);
  VIStoreLE<uint64_t>(b + 16, m_header.firstObject);
  VIStoreLE<uint64_t>(b + 24, m_header.directory);
  if (VIFile::Write(b, kHeaderBytes) != 0) return -1;
  if (restore && VIFile::Seek(back, SeekBegin) != 0) return -1;
  return 0;
}

// ---- the current object -------------------------------------------------------------

unsigned short VIObjFile::ObjectType() const { return m_depth >= 0 ? m_stack[m_depth].type : 0; }

unsigned short VIObjFile::ObjectVersion() const {
  return m_depth >= 0 ? m_stack[m_depth].version : 0;
}

// While reading this is the size from the object's header. While writing it is the running total,
// growing with each value and each finished sub-object.
unsigned int VIObjFile::ObjectSize() const { return m_depth >= 0 ? m_stack[m_depth].bodySize : 0; }

// With no object open the result is -1, which keeps that case apart from a leaf's 0.
int VIObjFile::NumSubObjects() const {
  return m_depth >= 0 ? static_cast<int>(m_stack[m_depth].subObjects) : -1;
}

// ---- reading ----------------------------------------------------------------------

int VIObjFile::ReadObjectHeader(Level& level) {
  unsigned char b[kObjectHeaderBytes];
  if (VIFile::Read(b, kObjectHeaderBytes) != 0) return -1;
  level.type = VILoadLE<uint16_t>(b);
  level.version = VILoadLE<uint16_t>(b + 2);
  level.bodySize = VILoadLE<uint32_t>(b + 4);
  level.subObjects = VILoadLE<uint32_t>(b + 8);
  return 0;
}

// Opens the next object at the current position as a new level. Its header is checked against the
// room left in the parent, or in the file at top level, before m_stack changes. The size handed
// back includes the 12 header bytes.
int VIObjFile::ReadBegin(unsigned short& type, unsigned short& version, unsigned long& offset,
                         unsigned int& size) {
  // A depth of 9 is already the tenth level, the last slot of m_stack, so another ++m_depth would
  // run past the array.
  if (!m_readable || m_writing || m_depth >= kMaxDepth - 1 || VIFile::Eof() == 1) return -1;
  int64_t room;
  if (m_depth >= 0) {
    const Level& parent = m_stack[m_depth];
    // A parent without sub-objects is a leaf: its bytes are values and must not be taken for an
    // object header.
    if (parent.subObjects == 0 || parent.unread <= 0) return -1;
    room = parent.unread;
  } else {
    room = Size() - Tell();
  }
  long at = Tell();
  Level next;
  if (ReadObjectHeader(next) != 0) return -1;
  // The object, its header included, must lie inside what holds it, and its
  // sub-objects (12 bytes at least each) inside its body.
  uint64_t whole = uint64_t(kObjectHeaderBytes) + next.bodySize;
  // The sum is 64 bits wide because a body size of 0xFFFFFFFF plus 12 would wrap to 11 in 32 bits
  // and pass as tiny. For the count, a body of 40 bytes allows at most 40 / 12 = 3 sub-objects.
  if (static_cast<int64_t>(whole) > room || whole > 0xFFFFFFFFull ||
      next.subObjects > next.bodySize / kObjectHeaderBytes) {
    VIFile::Seek(at, SeekBegin);
    return -1;
  }
  next.headerOffset = static_cast<uint64_t>(at);
  // Counts the body bytes still to be consumed. The parent's own count is not touched here;
  // ReadEnd charges it for the whole object.
  next.unread = next.bodySize;
  m_stack[++m_depth] = next;
  m_reading = 1;
  m_leaf = next.subObjects == 0;
  type = next.type;
  version = next.version;
  offset = static_cast<unsigned long>(at);
  size = static_cast<unsigned int>(whole);
  return 0;
}

int VIObjFile::ReadBegin(unsigned short& type, unsigned short& version) {
  unsigned long offset;
  unsigned int size;
  return ReadBegin(type, version, offset, size);
}

int VIObjFile::ReadBegin(unsigned long offset, unsigned short& type, unsigned short& version) {
  if (!m_readable || m_writing) return -1;
  if (offset > static_cast<unsigned long>(Size())) return -1;
  // A jump leaves all open objects behind without ReadEnd, so the object at the offset becomes top
  // level and is bounded by the file's size alone.
  m_depth = -1;
  m_reading = 0;
  m_leaf = 0;
  if (VIFile::Seek(static_cast<long>(offset), SeekBegin) != 0) return -1;
  return ReadBegin(type, version);
}

// kNoDirectory has to be caught here, as it is a marker and not a position to seek to.
int VIObjFile::ReadDirBegin(unsigned short& type, unsigned short& version) {
  if (m_header.directory == kNoDirectory) return -1;
  return ReadBegin(static_cast<unsigned long>(m_header.directory), type, version);
}

// Closes the innermost object and leaves the position behind its last byte, however much of it was
// read. The level is popped even if the seek fails; the result then is -1.
int VIObjFile::ReadEnd() {
  if (!m_reading || m_depth < 0) return -1;
  Level& l = m_stack[m_depth];
  int result = 0;
  if (l.unread > 0) {
    // Skip what was not read: the object's end is known from its header.
    long end = static_cast<long>(l.headerOffset + kObjectHeaderBytes + l.bodySize);
    if (VIFile::Seek(end, SeekBegin) != 0) result = -1;
    l.unread = 0;
  }
  // The parent pays for header and body together: a child with a 20-byte body takes 32 from the
  // parent's unread.
  uint32_t whole = l.bodySize + kObjectHeaderBytes;
  --m_depth;
  if (m_depth >= 0) {
    m_stack[m_depth].unread -= whole;
  } else {
    m_reading = 0;
  }
  // Whatever encloses the closed object had sub-objects, so it cannot be a leaf, and at top level
  // there is none.
  m_leaf = 0;
  return result;
}

int VIObjFile::ReadValue(void* dst, int n) {
  if (!m_reading || m_depth < 0 || !m_leaf || n < 0) return -1;
  Level& l = m_stack[m_depth];
  if (l.unread < n) return -1;
  long at = Tell();
  // The count goes down only after a full read, and a failed one seeks back, so unread and the
  // file position stay in step.
  if (VIFile::Read(dst, n) != 0) {
    VIFile::Seek(at, SeekBegin);
    return -1;
  }
  l.unread -= n;
  return 0;
}

// Serves the single-value Read overloads. The bytes go through a local array, so v keeps its old
// value when the read fails.
template <typename T>
int VIObjFile::ReadLE(T& v) {
  unsigned char b[sizeof(T)];
  if (ReadValue(b, sizeof(T)) != 0) return -1;
  v = VILoadLE<T>(b);
  return 0;
}

int VIObjFile::Read(char& v) { return ReadLE(v); }
int VIObjFile::Read(signed char& v) { return ReadLE(v); }
int VIObjFile::Read(unsigned char& v) { return ReadLE(v); }
int VIObjFile::Read(short& v) { return ReadLE(v); }
int VIObjFile::Read(unsigned short& v) { return ReadLE(v); }
int VIObjFile::Read(int& v) { return ReadLE(v); }
int VIObjFile::Read(unsigned int& v) { return ReadLE(v); }
int VIObjFile::Read(long& v) { return ReadLE(v); }
int VIObjFile::Read(unsigned long& v) { return ReadLE(v); }
int VIObjFile::Read(float& v) { return ReadLE(v); }
int VIObjFile::Read(double& v) { return ReadLE(v); }

int VIObjFile::Read(unsigned char* dst, int n) {
  if (n > 0 && !dst) return -1;
  return ReadValue(dst, n);
}

int VIObjFile::ReadStringLength(unsigned short& length) { return ReadLE(length); }

// The terminator is added in memory only; the file holds none, and unread drops by length alone.
int VIObjFile::ReadStringBody(char* buffer, unsigned short length) {
  if (!buffer || ReadValue(buffer, length) != 0) return -1;
  buffer[length] = 0;
  return 0;
}

// Reads what fits and seeks over the rest. With length 10 and bufferSize 8 it reads 7 bytes, skips
// 3, puts the terminator at buffer[7] and takes 10 from unread. A bufferSize of 0 skips the string
// and leaves the buffer untouched.
int VIObjFile::ReadStringBody(char* buffer, unsigned short length, unsigned short bufferSize) {
  if (!m_reading || m_depth < 0 || !m_leaf) return -1;
  if (m_stack[m_depth].unread < length || (bufferSize > 0 && !buffer)) return -1;
  int keep = bufferSize > 0 ? bufferSize - 1 : 0;
  if (keep > length) keep = length;
  long at = Tell();
  if (keep > 0 && VIFile::Read(buffer, keep) != 0) {
    VIFile::Seek(at, SeekBegin);
    return -1;
  }
  if (length > keep && VIFile::Seek(length - keep, SeekCurrent) != 0) {
    VIFile::Seek(at, SeekBegin);
    return -1;
  }
  if (bufferSize > 0) buffer[keep] = 0;
  m_stack[m_depth].unread -= length;
  return 0;
}

int VIObjFile::ReadString(char* buffer, unsigned short bufferSize) {
  unsigned short length;
  if (ReadStringLength(length) != 0) return -1;
  return ReadStringBody(buffer, length, bufferSize);
}

// ---- writing ----------------------------------------------------------------------

bool VIObjFile::MayAddObject() const {
  if (m_depth < 0) return true;
  const Level& l = m_stack[m_depth];
  // A body with bytes but no sub-objects consists of values. An empty body is still undecided and
  // may become either kind.
  return !(l.bodySize != 0 && l.subObjects == 0);
}

// Writes a header whose size and count are still 0 and opens a level for it. The level remembers
// where the header lies, because WriteEnd has to return there.
int VIObjFile::WriteBegin(unsigned short type, unsigned short version, unsigned long& offset) {
  if (!m_writable || m_reading || m_depth >= kMaxDepth - 1) return -1;
  if (!MayAddObject()) return -1;
  long at = Tell();
  unsigned char b[kObjectHeaderBytes] = {};
  VIStoreLE<uint16_t>(b, type);
  VIStoreLE<uint16_t>(b + 2, version);
  if (VIFile::Write(b, kObjectHeaderBytes) != 0) {
    VIFile::Seek(at, SeekBegin);
    return -1;
  }
  Level& l = m_stack[++m_depth];
  l = Level();
  l.type = type;
  l.version = version;
  l.headerOffset = static_cast<uint64_t>(at);
  m_valuesAllowed = 1;
  m_writing = 1;
  // A top-level object will change numObjects, which lives in the file header.
  if (m_depth == 0) m_headerDirty = 1;
  offset = static_cast<unsigned long>(at);
  return 0;
}

int VIObjFile::WriteBegin(unsigned short type, unsigned short version) {
  unsigned long offset;
  return WriteBegin(type, version, offset);
}

int VIObjFile::WriteDirBegin(unsigned short type, unsigned short version, unsigned long& offset) {
  if (WriteBegin(type, version, offset) != 0) return -1;
  // Only the offset is noted here. It reaches the file with the next header write, and the object
  // itself is ended with WriteEnd like any other.
  m_header.directory = offset;
  m_headerDirty = 1;
  return 0;
}

void VIObjFile::AddChild(uint32_t whole) {
  // m_depth must already be the level of the container: WriteEnd lowers it before the call, while
  // Copy never raises it.
  if (m_depth >= 0) {
    m_stack[m_depth].bodySize += whole;
    m_stack[m_depth].subObjects += 1;
  } else {
    m_header.numObjects += 1;
  }
  // After a sub-object the enclosing object takes only more sub-objects.
  m_valuesAllowed = 0;
}

// Fills in the header of the innermost object and adds the object to its container. A leaf holding
// one 4-byte value has a body size of 4, so its parent grows by 16 bytes and one sub-object.
int VIObjFile::WriteEnd(unsigned int& size) {
  if (!m_writing || m_depth < 0) return -1;
  Level& l = m_stack[m_depth];
  uint64_t whole = uint64_t(l.bodySize) + kObjectHeaderBytes;
  // Checked before anything is written, since the parent's 32-bit body size would wrap in
  // AddChild.
  if (m_depth > 0 && uint64_t(m_stack[m_depth - 1].bodySize) + whole > 0xFFFFFFFFull) return -1;
  long back = Tell();
  unsigned char b[8];
  VIStoreLE<uint32_t>(b, l.bodySize);
  VIStoreLE<uint32_t>(b + 4, l.subObjects);
  // Type and version fill the first 4 header bytes and are already right, so only the 8 bytes
  // after them are replaced. For an object at 32 these are bytes 36 to 43.
  if (VIFile::Seek(static_cast<long>(l.headerOffset) + 4, SeekBegin) != 0) return -1;
  int written = VIFile::Write(b, 8);
  if (VIFile::Seek(back, SeekBegin) != 0 || written != 0) return -1;
  size = static_cast<unsigned int>(whole);
  // The level is popped only once the header is written and the position is back at the end of the
  // object.
  --m_depth;
  if (m_depth < 0) m_writing = 0;
  AddChild(static_cast<uint32_t>(whole));
  return 0;
}

int VIObjFile::WriteEnd() {
  unsigned int size;
  return WriteEnd(size);
}

int VIObjFile::WriteValue(const void* src, int n) {
  if (!m_writing || !m_valuesAllowed || m_depth < 0 || n < 0) return -1;
  Level& l = m_stack[m_depth];
  // Leaves room for the 12 header bytes, so that the whole size of a leaf still fits into 32 bits.
  if (uint64_t(l.bodySize) + uint64_t(n) > 0xFFFFFFFFull - kObjectHeaderBytes) return -1;
  long at = Tell();
  if (VIFile::Write(src, n) != 0) {
    VIFile::Seek(at, SeekBegin);
    return -1;
  }
  l.bodySize += static_cast<uint32_t>(n);
  return 0;
}

// Counterpart of ReadLE: the width in the file is sizeof(T), so the overload chosen by the
// argument's type decides how many bytes are written.
template <typename T>
int VIObjFile::WriteLE(T v) {
  unsigned char b[sizeof(T)];
  VIStoreLE<T>(b, v);
  return WriteValue(b, sizeof(T));
}

int VIObjFile::Write(char v) { return WriteLE(v); }
int VIObjFile::Write(signed char v) { return WriteLE(v); }
int VIObjFile::Write(unsigned char v) { return WriteLE(v); }
int VIObjFile::Write(short v) { return WriteLE(v); }
int VIObjFile::Write(unsigned short v) { return WriteLE(v); }
int VIObjFile::Write(int v) { return WriteLE(v); }
int VIObjFile::Write(unsigned int v) { return WriteLE(v); }
int VIObjFile::Write(long v) { return WriteLE(v); }
int VIObjFile::Write(unsigned long v) { return WriteLE(v); }
int VIObjFile::Write(float v) { return WriteLE(v); }
int VIObjFile::Write(double v) { return WriteLE(v); }

int VIObjFile::Write(const unsigned char* src, int n) {
  if (n > 0 && !src) return -1;
  return WriteValue(src, n);
}

int VIObjFile::WriteString(const char* s) {
  if (!s) return -1;
  size_t length = std::strlen(s);
  if (length > 0xFFFF) return -1;
  // WriteValue tests this too; testing here avoids an allocation that would be of no use. The text
  // "abc" becomes 5 bytes: 3, 0 and the three letters.
  if (!m_writing || !m_valuesAllowed || m_depth < 0) return -1;
  // One write of length and text, so that a failure leaves no half string.
  unsigned char* b = static_cast<unsigned char*>(VIMemAlloc(length + 2));
  if (!b) return -1;
  VIStoreLE<uint16_t>(b, static_cast<uint16_t>(length));
  std::memcpy(b + 2, s, length);
  int result = WriteValue(b, static_cast<int>(length + 2));
  VIMemFree(b);
  return result;
}

// ---- copying ----------------------------------------------------------------------

int VIObjFile::Copy(VIObjFile& src, unsigned long& offset, unsigned int& size) {
  if (!m_writable || m_reading || !src.m_readable || src.m_writing || &src == this) return -1;
  if (!MayAddObject()) return -1;
  // The same limit as in ReadBegin: the source object must fit into what is left of its parent or
  // file.
  int64_t room;
  if (src.m_depth >= 0) {
    const Level& parent = src.m_stack[src.m_depth];
    if (parent.subObjects == 0 || parent.unread <= 0) return -1;
    room = parent.unread;
  } else {
    room = src.Size() - src.Tell();
  }
  unsigned char* chunk = static_cast<unsigned char*>(VIMemAlloc(kCopyChunk));
  if (!chunk) return -1;
  long srcAt = src.Tell();
  long at = Tell();
  // Stays -1 until the last step. Each break leads to the one exit below, where the chunk is freed
  // and both positions are put back.
  int result = -1;
  Level object;
  unsigned char head[kObjectHeaderBytes];
  do {
    if (src.VIFile::Read(head, kObjectHeaderBytes) != 0) break;
    // Only the size is needed. Headers hold sizes and counts but no offsets, so nested objects can
    // be copied as raw bytes and remain valid at their new place.
    object.bodySize = VILoadLE<uint32_t>(head + 4);
    uint64_t whole = uint64_t(kObjectHeaderBytes) + object.bodySize;
    if (static_cast<int64_t>(whole) > room || whole > 0xFFFFFFFFull) break;
    if (m_depth >= 0 && uint64_t(m_stack[m_depth].bodySize) + whole > 0xFFFFFFFFull) break;
    if (VIFile::Write(head, kObjectHeaderBytes) != 0) break;
    uint32_t left = object.bodySize;
    bool ok = true;
    while (left > 0 && ok) {
      // A body of 10000 bytes goes over in pieces of 4096, 4096 and 1808.
      int n = left > uint32_t(kCopyChunk) ? kCopyChunk : static_cast<int>(left);
      ok = src.VIFile::Read(chunk, n) == 0 && VIFile::Write(chunk, n) == 0;
      left -= static_cast<uint32_t>(n);
    }
    if (!ok) break;
    if (m_depth < 0) m_headerDirty = 1;
    // The source's parent is charged as though the object had been read and ended, so reading can
    // go on with the next one.
    if (src.m_depth >= 0) src.m_stack[src.m_depth].unread -= static_cast<int64_t>(whole);
    AddChild(static_cast<uint32_t>(whole));
    offset = static_cast<unsigned long>(at);
    size = static_cast<unsigned int>(whole);
    result = 0;
  } while (false);
  VIMemFree(chunk);
  if (result != 0) {
    // Neither file moves on past a copy that did not happen.
    src.VIFile::Seek(srcAt, SeekBegin);
    VIFile::Seek(at, SeekBegin);
  }
  return result;
}

int VIObjFile::Copy(VIObjFile& src, unsigned long srcOffset, unsigned long& offset,
                    unsigned int& size) {
  if (!src.m_readable || srcOffset > static_cast<unsigned long>(src.Size())) return -1;
  // As in ReadBegin by offset, the source's open levels are dropped and the object counts as top
  // level.
  src.m_depth = -1;
  src.m_reading = 0;
  src.m_leaf = 0;
  if (src.VIFile::Seek(static_cast<long>(srcOffset), SeekBegin) != 0) return -1;
  return Copy(src, offset, size);
}

int VIObjFile::Append(VIObjFile& src) {
  if (!m_open || m_fileMode == FileModeRead || !src.m_readable) return -1;
  unsigned long at = static_cast<unsigned long>(src.m_header.firstObject);
  for (uint32_t i = 0; i < src.m_header.numObjects; ++i) {
    unsigned long offset;
    unsigned int size;
    // The first copy seeks to firstObject; each later one starts where the one before it ended.
    // After a failure the objects already copied stay and remain counted.
    int result = i == 0 ? Copy(src, at, offset, size) : Copy(src, offset, size);
    if (result != 0) return -1;
  }
  return 0;
}

int VIObjFile::Append(const char* name) {
  // Tested before the source is opened, so a file that cannot take objects costs no disc access.
  if (!m_open || m_fileMode == FileModeRead) return -1;
  VIObjFile src;
  if (src.Open(name, FileModeRead) != 0) return -1;
  int result = Append(src);
  src.Close();
  return result;
}
