#include "frontend/core/vifile.h"

#include <cstring>

#include "frontend/core/vimem.h"
#include "platform/kernel.h"

int VIFile::sIopStream = 0;

namespace {

bool validMode(int mode) {
  return (mode & (VIFile::ModeRead | VIFile::ModeWrite | VIFile::ModeReadWrite)) != 0;
}

bool writableMode(int mode) { return (mode & (VIFile::ModeWrite | VIFile::ModeReadWrite)) != 0; }

// The one byte an empty memory block points at, so that an open empty block
// is still told apart from a closed file.
unsigned char gEmptyBlock[1];

long minLong(long a, long b) { return a < b ? a : b; }

}  // namespace

VIFile::VIFile() = default;

VIFile::~VIFile() { Close(); }

void VIFile::ResetFields() {
  m_handle = -1;
  m_mode = 0;
  m_eof = 0;
  m_position = 0;
  m_devicePosition = 0;
  m_capacity = 0;
  m_length = 0;
  m_memBase = nullptr;
  m_segmentCount = 0;
  m_segments = nullptr;
  m_currentSegment = 0;
  m_segmentOffset = 0;
  m_discSector = 0;
  m_discSize = 0;
  m_retry = RetryRecord();
  m_bufferOffset = 0;
  m_dirtyStart = 0;
  m_dirtyEnd = 0;
  m_cursor = 0;
  m_atEnd = 0;
  m_validLength = 0;
  m_rawBuffer = nullptr;
  m_buffer = nullptr;
}

long VIFile::Size() const {
  if (IsDisc()) return m_discSize;
  return m_length;
}

int VIFile::Eof() const { return IsOpen() ? m_eof : -1; }

int VIFile::OpenMemoryCommon(int mode, long length) {
  m_mode = mode;
  m_length = length;
  m_eof = 0;
  if (mode & ModeTruncate) {
    m_length = 0;
    m_position = 0;
  } else if ((mode & ModeAppend) && writableMode(mode)) {
    m_position = m_length;
  } else {
    m_position = 0;
  }
  return 0;
}

int VIFile::Open(const void* data, long capacity, int mode, long length) {
  Close();
  m_mode = mode;
  if (!validMode(mode)) return -1;
  if (capacity < 0 || length < 0 || length > capacity) return -1;
  if (capacity > 0 && !data) return -1;
  m_memBase = capacity > 0 ? static_cast<unsigned char*>(const_cast<void*>(data)) : gEmptyBlock;
  m_capacity = capacity;
  return OpenMemoryCommon(mode, length);
}

int VIFile::Open(int count, MemSegm* segments, int mode, long length) {
  Close();
  m_mode = mode;
  if (!validMode(mode)) return -1;
  if (count < 0 || (count > 0 && !segments) || length < 0) return -1;
  long total = 0;
  for (int i = 0; i < count; ++i) {
    if (segments[i].size < 0 || (segments[i].size > 0 && !segments[i].data)) return -1;
    if (__builtin_add_overflow(total, segments[i].size, &total)) return -1;
  }
  if (length > total) return -1;
  // A table of at least one entry, so that an empty list still marks the
  // segment back end.
  Segment* table = static_cast<Segment*>(VIMemAlloc(sizeof(Segment) * (count > 0 ? count : 1)));
  if (!table) return -1;
  long start = 0;
  for (int i = 0; i < count; ++i) {
    table[i].start = start;
    table[i].size = segments[i].size;
    table[i].data = static_cast<unsigned char*>(segments[i].data);
    start += segments[i].size;
  }
  m_segments = table;
  m_segmentCount = count;
  m_capacity = total;
  OpenMemoryCommon(mode, length);
  LocateSegment();
  return 0;
}

void VIFile::LocateSegment() {
  // Binary search for the segment that holds the position; empty segments
  // share their start with the next one and are never chosen.
  int low = 0, high = m_segmentCount - 1;
  while (high >= low) {
    int middle = (low + high) / 2;
    const Segment& s = m_segments[middle];
    if (m_position >= s.start && m_position < s.start + s.size) {
      m_currentSegment = middle;
      m_segmentOffset = m_position - s.start;
      return;
    }
    if (m_position >= s.start) {
      low = middle + 1;
    } else {
      high = middle - 1;
    }
  }
  // At the very end (or an empty list): past the last segment.
  m_currentSegment = m_segmentCount;
  m_segmentOffset = 0;
}

int VIFile::CopySegments(void* dst, const void* src, long n) {
  unsigned char* out = static_cast<unsigned char*>(dst);
  const unsigned char* in = static_cast<const unsigned char*>(src);
  long done = 0;
  while (done < n && m_currentSegment < m_segmentCount) {
    Segment& s = m_segments[m_currentSegment];
    long avail = s.size - m_segmentOffset;
    if (avail <= 0) {
      ++m_currentSegment;
      m_segmentOffset = 0;
      continue;
    }
    long take = minLong(avail, n - done);
    if (out) {
      std::memcpy(out + done, s.data + m_segmentOffset, static_cast<size_t>(take));
    } else {
      std::memcpy(s.data + m_segmentOffset, in + done, static_cast<size_t>(take));
    }
    m_segmentOffset += take;
    done += take;
  }
  return static_cast<int>(done);
}

int VIFile::Close() {
  if (m_segments) VIMemFree(m_segments);
  if (m_rawBuffer) VIMemFree(m_rawBuffer);
  ResetFields();
  return 0;
}

int VIFile::Read(void* dst, int n) {
  if (!IsOpen() || n < 0 || (n > 0 && !dst)) return -1;
  m_eof = 0;
  long avail = m_length - m_position;
  if (avail < 0) avail = 0;
  long take = minLong(avail, n);
  if (IsMemory()) {
    if (take > 0) std::memcpy(dst, m_memBase + m_position, static_cast<size_t>(take));
  } else {
    take = CopySegments(dst, nullptr, take);
  }
  m_position += take;
  if (take < n) {
    m_eof = 1;
    return -1;
  }
  return 0;
}

int VIFile::Write(const void* src, int n) {
  if (!IsOpen() || n < 0 || (n > 0 && !src)) return -1;
  if (!writableMode(m_mode)) return -1;
  m_eof = 0;
  long room = m_capacity - m_position;
  if (room < 0) room = 0;
  long take = minLong(room, n);
  if (IsMemory()) {
    if (take > 0) std::memcpy(m_memBase + m_position, src, static_cast<size_t>(take));
  } else {
    take = CopySegments(nullptr, src, take);
  }
  m_position += take;
  if (m_position > m_length) m_length = m_position;
  return take == n ? 0 : -1;
}

int VIFile::Seek(long offset, SeekOrigin origin) {
  if (!IsOpen()) return -1;
  long base;
  switch (origin) {
    case SeekCurrent:
      base = m_position;
      break;
    case SeekBegin:
      base = 0;
      break;
    case SeekEnd:
      base = Size();
      break;
    default:
      return -1;
  }
  long target;
  if (__builtin_add_overflow(base, offset, &target)) return -1;
  if (target < 0 || target > m_length) return -1;
  m_position = target;
  if (IsSegments()) LocateSegment();
  m_eof = 0;
  return 0;
}

int VIFile::Flush() { return 0; }

int VIFile::ReadAsynch(long offset, void* dst, int n) {
  if (IsMemory()) {
    if (Seek(offset, SeekBegin) != 0) return -1;
    return Read(dst, n);
  }
  return -1;
}

int VIFile::WriteAsynch(long offset, void* src, int n) {
  if (!IsMemory()) return -1;
  if (Seek(offset, SeekBegin) != 0) return -1;
  return Write(src, n);
}

int VIFile::IsAsynchComplete() { return IsMemory() ? 1 : -1; }

namespace {
void delayAlarm(int, uint16_t, void* arg) { hostSemaSignal(static_cast<int>(reinterpret_cast<intptr_t>(arg))); }
}  // namespace

void VIEEFileDelay(int ticks) {
  if (ticks <= 0) return;
  int sema = hostSemaCreate(0, 1);
  if (sema < 0) return;
  uint16_t hsyncs = ticks > 0xFFFF ? 0xFFFF : static_cast<uint16_t>(ticks);
  if (hostAlarmSet(hsyncs, delayAlarm, reinterpret_cast<void*>(static_cast<intptr_t>(sema))) >= 0) {
    hostSemaWait(sema);
  }
  hostSemaDelete(sema);
}
