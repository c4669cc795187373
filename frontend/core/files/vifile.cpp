/*
 * Gives one set of calls for three kinds of file: a block of memory, a list of memory segments,
 * and a file on the disc. Each Open first closes what was open and sets up the fields that mark
 * its kind; Read, Write and Seek then branch on that kind and share one position. Disc reads go
 * through an aligned sector buffer, or with ReadAsynch straight into the caller's memory. Below
 * them, CDRead records each request and CDSync repeats it if the drive reports an error.
 * sIopStream decides for all files whether the stream module or the host's drive does the work.
 */
#include "frontend/core/files/vifile.h"

#include <cstring>

#include "frontend/core/base/vimem.h"
#include "frontend/core/base/vistring.h"
#include "frontend/ee_support_dll/vicdstream.h"
#include "platform/kernel.h"
#include "platform/log.h"
#include "platform/storage/disc.h"

// Shared by all files. It should not change between a CDRead and its CDSync, or the sync would ask
// the side that did not start the read.
int VIFile::sIopStream = 0;

namespace {

// Needs at least one access bit; append or truncate alone does not open a file.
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

// Only sets fields and frees nothing, so the segment table and the raw buffer must be released
// first, as Close does, or they would be lost.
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
  m_readRetries = m_readSpindle = m_readPattern = 0;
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

// For memory this is the length in use, not the capacity, and it grows as Write passes the old
// end.
long VIFile::Size() const {
  if (IsDisc()) return m_discSize;
  return m_length;
}

// Set by a read that came up short, not by reaching the end: reading exactly the last byte still
// leaves 0. A closed file gives -1.
int VIFile::Eof() const { return IsOpen() ? m_eof : -1; }

// Truncate wins over append, and append counts only in a writable mode. With a length of 100,
// truncate starts at 0 with length 0, append starts at 100, and any other mode starts at 0 with
// the 100 bytes kept.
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

// Works on the caller's memory directly: it is neither copied nor freed, so it must outlive the
// open file. The const is cast away because reading and writing share one pointer; Write checks
// the mode before it stores anything.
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

// Copies the list of segments but not their data, so the list may go after the call while the data
// must stay. The whole list is checked before anything is allocated.
int VIFile::Open(int count, MemSegm* segments, int mode, long length) {
  Close();
  m_mode = mode;
  if (!validMode(mode)) return -1;
  if (count < 0 || (count > 0 && !segments) || length < 0) return -1;
  long total = 0;
  for (int i = 0; i < count; ++i) {
    if (segments[i].size < 0 || (segments[i].size > 0 && !segments[i].data)) return -1;
    // Totals that do not fit a long are refused, which keeps the start values summed below in
    // range too.
    if (__builtin_add_overflow(total, segments[i].size, &total)) return -1;
  }
  if (length > total) return -1;
  // A table of at least one entry, so that an empty list still marks the
  // segment back end.
  Segment* table = static_cast<Segment*>(VIMemAlloc(sizeof(Segment) * (count > 0 ? count : 1)));
  if (!table) return -1;
  // Start is the sum of the sizes before: sizes 10, 0, 20 give starts 0, 10, 10.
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
  // OpenMemoryCommon has just chosen the position, which append puts at the end, so the segment is
  // looked up only now.
  LocateSegment();
  return 0;
}

void VIFile::LocateSegment() {
  // Binary search for the segment that holds the position; empty segments
  // share their start with the next one and are never chosen.
  int low = 0, high = m_segmentCount - 1;
  // With starts 0, 10, 10 and sizes 10, 0, 20, position 10 first meets the empty middle segment,
  // fails its range test, moves right and finds the third segment at offset 0.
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

// Copies in either direction: with dst given it reads from the segments, otherwise it writes src
// into them. It moves the segment cursor but not m_position, which the caller advances by the
// count returned.
int VIFile::CopySegments(void* dst, const void* src, long n) {
  unsigned char* out = static_cast<unsigned char*>(dst);
  const unsigned char* in = static_cast<const unsigned char*>(src);
  long done = 0;
  while (done < n && m_currentSegment < m_segmentCount) {
    Segment& s = m_segments[m_currentSegment];
    long avail = s.size - m_segmentOffset;
    // The cursor may rest at the end of a segment after an earlier copy, and empty segments have
    // nothing to give; both cases step on to the next one.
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
  if (IsDisc()) {
    hostPrintf("VIEEFile: Close\n");
    if (m_mode & ModeAsynch) {
      // The drive may still be filling the caller's memory, so Close waits for the read to end
      // before it forgets the file.
      while (IsAsynchComplete() == 0) {
      }
    }
  }
  // Freed before ResetFields, which clears both pointers.
  if (m_segments) VIMemFree(m_segments);
  if (m_rawBuffer) VIMemFree(m_rawBuffer);
  ResetFields();
  return 0;
}

// Succeeds only when all n bytes were read. A short read still copies what there is and moves the
// position: with 10 bytes left, asking for 16 delivers 10, sets the end mark and returns -1.
int VIFile::Read(void* dst, int n) {
  if (!IsOpen() || n < 0 || (n > 0 && !dst)) return -1;
  if (IsDisc()) return DiscRead(dst, n);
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
  // The disc is read-only: nothing written to it could ever reach it.
  if (IsDisc() || !writableMode(m_mode)) return -1;
  m_eof = 0;
  // Room is measured to the capacity, not the length, so writing can extend the data inside the
  // block. What fits is stored even when the call returns -1.
  long room = m_capacity - m_position;
  if (room < 0) room = 0;
  long take = minLong(room, n);
  if (IsMemory()) {
    if (take > 0) std::memcpy(m_memBase + m_position, src, static_cast<size_t>(take));
  } else {
    take = CopySegments(nullptr, src, take);
  }
  m_position += take;
  // The length only grows here; writing over the middle leaves it alone.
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
  // The disc has its own rule: DiscSeek accepts a target past the end, and the next read reports
  // it.
  if (IsDisc()) return DiscSeek(target);
  // The end itself is a valid target, so that writing can go on from there; beyond it would leave
  // a gap of undefined bytes.
  if (target < 0 || target > m_length) return -1;
  m_position = target;
  // The segment cursor does not follow m_position by itself and must be looked up again.
  if (IsSegments()) LocateSegment();
  m_eof = 0;
  return 0;
}

// Writes go straight into the caller's memory and the disc takes none, so there is nothing held
// back to flush.
int VIFile::Flush() { return 0; }

// On the disc this starts a read into dst and returns; dst must stay valid until IsAsynchComplete
// gives 1. Data skips the buffer, so offset and size must be whole sectors and dst aligned to 16
// bytes. The file position is not used or moved. A memory block is read at once and does move the
// position, and segments are refused.
int VIFile::ReadAsynch(long offset, void* dst, int n) {
  if (IsDisc()) {
    if (offset < 0 || n < 0 || offset % kSectorBytes != 0 || n % kSectorBytes != 0 ||
        (reinterpret_cast<uintptr_t>(dst) & 15) != 0 || (n > 0 && !dst)) {
      return -1;
    }
    // Only the file's own sectors: a window past its last sector would read
    // other files, or run off the disc into errors that are retried for ever.
    long sectors = (static_cast<long>(m_discSize) + kSectorBytes - 1) / kSectorBytes;
    // The file's size is rounded up to whole sectors: a file of two and a half has 3, so one
    // sector at index 2 passes and two do not.
    if (offset / kSectorBytes + n / kSectorBytes > sectors) return -1;
    // Waits for the read before this one, as m_retry can hold only one request.
    if (CDSync(0) != 0) return -1;
    if (n == 0) return 0;
    CDRead(m_discSector + static_cast<uint32_t>(offset / kSectorBytes), static_cast<uint32_t>(n / kSectorBytes),
           dst);
    return 0;
  }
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

// Gives 1 when done, 0 while the drive is busy and -1 where there is no asynchronous reading.
// Polling also drives the retries, since CDSync restarts a failed read.
int VIFile::IsAsynchComplete() {
  if (IsDisc()) return CDSync(1) == 0 ? 1 : 0;
  return IsMemory() ? 1 : -1;
}

namespace {
void delayAlarm(int, uint16_t, void* arg) { hostSemaSignal(static_cast<int>(reinterpret_cast<intptr_t>(arg))); }
}  // namespace

// Sleeps on a semaphore that an alarm signals, so the thread does not spin while it waits.
void VIEEFileDelay(int ticks) {
  if (ticks <= 0) return;
  int sema = hostSemaCreate(0, 1);
  if (sema < 0) return;
  // The alarm takes 16 bits, so 70000 ticks are cut to 65535 and do not wrap to a short delay.
  uint16_t hsyncs = ticks > 0xFFFF ? 0xFFFF : static_cast<uint16_t>(ticks);
  // Waits only if the alarm was set; otherwise nothing would ever signal the semaphore.
  if (hostAlarmSet(hsyncs, delayAlarm, reinterpret_cast<void*>(static_cast<intptr_t>(sema))) >= 0) {
    hostSemaWait(sema);
  }
  hostSemaDelete(sema);
}

// ---- the disc back end ----------------------------------------------------------------

namespace {

constexpr int kNameBytes = 256;

// True when a component of the ISO name is "." or "..": such names could
// only climb out of the disc's root.
bool climbs(const char* iso) {
  const char* p = iso;
  while (*p) {
    while (*p == '\\') ++p;
    // A component ends at a backslash or at the version mark, so "..;1" is seen as ".." and
    // refused, while "..A" has three characters and passes.
    const char* end = p;
    while (*end && *end != '\\' && *end != ';') ++end;
    size_t n = static_cast<size_t>(end - p);
    if ((n == 1 && p[0] == '.') || (n == 2 && p[0] == '.' && p[1] == '.')) return true;
    while (*end && *end != '\\') ++end;
    p = end;
  }
  return false;
}

HostDiscReadMode readMode(uint8_t retries, uint8_t spindle, uint8_t pattern) {
  HostDiscReadMode m;
  m.retries = retries;
  m.spindle = spindle;
  m.pattern = pattern;
  return m;
}

// sceCdDiskReady's answer: 2 when the drive can take commands.
int diskReady() { return hostDiscReady() ? 2 : 6; }

// Blocks without limit, printing the message and pausing between tries, until the drive is ready
// on whichever side sIopStream selects.
void waitForDisk(const char* message) {
  if (VIFile::sIopStream) {
    while (VICdStreamDiskReady() < 0) {
      hostPrint(message);
      VIEEFileDelay(VIFile::kRetryDelayTicks);
    }
    return;
  }
  while (diskReady() != 2) {
    hostPrint(message);
    VIEEFileDelay(VIFile::kRetryDelayTicks);
  }
}

}  // namespace

// Opens a file on the disc. The handle is set only after the search and the buffer have succeeded,
// so a failure leaves the file closed.
int VIFile::Open(const char* name, int mode) {
  Close();
  m_mode = mode;
  if (!validMode(mode) || !name) return -1;
  // "\NAME;1" must fit the name buffer whole: a cut name could name
  // another file.
  if (std::strlen(name) + 4 > static_cast<size_t>(kNameBytes)) {
    hostPrintf("VIEEFile: Unable to locate %s\n", name);
    return -1;
  }
  char iso[kNameBytes];
  VIString::snprintf(iso, kNameBytes, "%s\\%s;1", "", name);
  VIString::strupr(iso);
  // Must come before climbs, which splits only at backslashes: "A/../B" left as it is would pass
  // as one harmless component.
  for (char* p = iso; *p; ++p) {
    if (*p == '/') *p = '\\';
  }
  if (!sIopStream) diskReady();
  if (climbs(iso) || CDSearchFile(iso) != 0) {
    hostPrintf("VIEEFile: Unable to locate %s\n", iso);
    return -1;
  }
  // Used only by the host's drive; readMode passes them along with each read.
  if (!sIopStream) {
    m_readRetries = 20;
    m_readSpindle = 1;
    m_readPattern = 0;
  }
  hostPrintf("VIEEFile: %s opened\n", iso);
  if (!(mode & ModeAsynch)) {
    unsigned char* raw = static_cast<unsigned char*>(VIMemAlloc(kRawBufferBytes));
    if (!raw) {
      // The search has already filled these in, so they are cleared again for a file that does not
      // open.
      m_discSector = m_discSize = 0;
      return -1;
    }
    m_rawBuffer = raw;
    // Moves up to the next multiple of 16, by 1 to 16 bytes: 0x1004 and 0x1000 both become 0x1010.
    // The raw block needs that much to spare, and it is m_rawBuffer, not this pointer, that must
    // be freed.
    m_buffer = reinterpret_cast<unsigned char*>((reinterpret_cast<uintptr_t>(raw) + 16) & ~uintptr_t(15));
  }
  m_handle = 0;
  m_position = 0;
  EmptyBuffer();
  return 0;
}

int VIFile::CDSearchFile(const char* isoName) {
  if (sIopStream) {
    unsigned int sector = 0, size = 0;
    if (VICdSearchFile(isoName, &sector, &size) < 0) return -1;
    m_discSector = sector;
    m_discSize = size;
    return 0;
  }
  // The host's drive answers every search at once: a failed search means
  // the name is not on the disc (or no disc is in the drive), never a drive
  // error to wait out.
  HostDiscFile found;
  int dual = 0;
  uint32_t layer1 = 0;
  hostDiscLayerInfo(&dual, &layer1);
  // The second layer is searched only on a dual-layer disc and only when the first has no such
  // name.
  if (!hostDiscSearch(isoName, 0, &found) && !(dual && hostDiscSearch(isoName, 1, &found))) return -1;
  m_discSector = found.sector;
  m_discSize = found.size;
  return 0;
}

// Starts a read of whole sectors, trying until the drive accepts it. The request is noted first,
// so that CDSync can issue it again if it fails later.
void VIFile::CDRead(uint32_t sector, uint32_t count, void* dst) {
  m_retry.pending = 1;
  m_retry.sector = sector;
  m_retry.count = count;
  m_retry.dst = dst;
  if (sIopStream) {
    while (VICdStreamRead(sector, count, dst, 2) != 0) VICdStreamSync(0);
    return;
  }
  HostDiscReadMode mode = readMode(m_readRetries, m_readSpindle, m_readPattern);
  while (!hostDiscRead(sector, count, dst, mode)) {
    hostPrintf("CDRead: Error %d\n", hostDiscError());
    waitForDisk("CDRead: Waiting for disk ready\n");
  }
}

// Mode 0 waits for the drive and mode 1 only asks. A nonzero answer means it is still busy, and
// errors are looked at only once it is not. If the noted read failed it is issued again until it
// succeeds, and that repeat waits even in mode 1.
int VIFile::CDSync(int mode) {
  if (sIopStream) {
    int answer = VICdStreamSync(mode);
    if (answer != 0) return answer;
    while (VICdStreamStatus() != kVICdStreamOk && m_retry.pending) {
      hostPrintf("CDSync: Error %d, restarting previous read\n", VICdStreamStatus());
      while (VICdStreamDiskReady() < 0) {
        hostPrintf("CDSync: Waiting for disc ready\n");
        VIEEFileDelay(kRetryDelayTicks);
      }
      VICdStreamSync(0);
      VICdStreamRead(m_retry.sector, m_retry.count, m_retry.dst, 2);
      answer = VICdStreamSync(0);
    }
    // Forgets the finished read, so a later error cannot repeat it into memory the caller may have
    // given up.
    m_retry.pending = 0;
    return answer;
  }
  int answer = hostDiscSync(mode);
  if (answer != 0) return answer;
  while (hostDiscError() != 0 && m_retry.pending) {
    hostPrintf("CDSync: Error %d, restarting previous read\n", hostDiscError());
    waitForDisk("CDSync: Waiting for disk ready\n");
    hostDiscSync(0);
    hostDiscRead(m_retry.sector, m_retry.count, m_retry.dst,
                 readMode(m_readRetries, m_readSpindle, m_readPattern));
    answer = hostDiscSync(0);
  }
  m_retry.pending = 0;
  return answer;
}

// Sectors count from the start of the file. The first sync lets an earlier read finish, the second
// makes the data present when this returns.
int VIFile::DiscReadSectors(long first, int count, void* dst) {
  if (CDSync(0) != 0) return -1;
  CDRead(m_discSector + static_cast<uint32_t>(first), static_cast<uint32_t>(count), dst);
  return CDSync(0) != 0 ? -1 : 0;
}

// Leaves m_position alone, so a read can drop the buffer and refill it from where it stands.
// Clearing m_atEnd matters: left set, it would make the next read report the end.
void VIFile::EmptyBuffer() {
  m_bufferOffset = 0;
  m_dirtyStart = m_dirtyEnd = 0;
  m_cursor = 0;
  m_atEnd = 0;
  m_validLength = 0;
}

// Moves the caller's pointer and count along with m_cursor and m_position, which keeps m_position
// equal to m_bufferOffset + m_cursor.
void VIFile::CopyFromBuffer(unsigned char*& dst, int& remaining) {
  long avail = m_validLength - m_cursor;
  if (avail <= 0 || remaining <= 0) return;
  long take = minLong(avail, remaining);
  std::memcpy(dst, m_buffer + m_cursor, static_cast<size_t>(take));
  dst += take;
  remaining -= static_cast<int>(take);
  m_cursor += take;
  m_position += take;
}

// Serves a read in stages, each going on where the last stopped: what is buffered, the rest of a
// partly read sector, whole sectors, and a tail with read-ahead. A failure may leave dst partly
// filled.
int VIFile::DiscRead(void* dst, int n) {
  m_eof = 0;
  // A file opened for asynchronous reads has no buffer.
  if (!m_buffer) return -1;
  unsigned char* out = static_cast<unsigned char*>(dst);
  int remaining = n;
  const long size = m_discSize;
  CopyFromBuffer(out, remaining);
  if (remaining == 0) return 0;
  if (m_atEnd || m_position >= size) {
    m_eof = 1;
    return -1;
  }
  // A start inside a sector: that one sector, then the aligned path.
  if (m_position % kSectorBytes != 0) {
    EmptyBuffer();
    // Rounds down to the sector's start. If sectors were 2048 bytes, position 5000 would give an
    // offset of 4096 and a cursor of 904.
    m_bufferOffset = m_position / kSectorBytes * kSectorBytes;
    if (DiscReadSectors(m_bufferOffset / kSectorBytes, 1, m_buffer) != 0) return -1;
    long left = size - m_bufferOffset;
    m_validLength = left < kSectorBytes ? left : kSectorBytes;
    m_atEnd = left < kSectorBytes;
    m_cursor = m_position - m_bufferOffset;
    CopyFromBuffer(out, remaining);
    if (remaining == 0) return 0;
    if (m_atEnd) {
      m_eof = 1;
      return -1;
    }
  }
  // Whole sectors, 16 at a time, through the buffer.
  if (remaining > kSectorBytes) {
    EmptyBuffer();
    // Rounded down and limited by the file's end, so each sector read in this loop is full and
    // wanted whole. Forty sectors go as runs of 16, 16 and 8.
    long whole = minLong(size - m_position, remaining) / kSectorBytes;
    while (whole > 0) {
      int run = static_cast<int>(minLong(whole, 16));
      m_bufferOffset = m_position;
      if (DiscReadSectors(m_position / kSectorBytes, run, m_buffer) != 0) return -1;
      m_validLength = long(run) * kSectorBytes;
      m_cursor = 0;
      CopyFromBuffer(out, remaining);
      whole -= run;
    }
    if (remaining == 0) return 0;
  }
  // The rest, with read-ahead.
  EmptyBuffer();
  // The loop may have used up the file exactly, with bytes still asked for.
  if (m_position >= size) {
    m_eof = 1;
    return -1;
  }
  long sector = m_position / kSectorBytes;
  long wholeLeft = (size - sector * kSectorBytes) / kSectorBytes;
  // Reads up to 16 whole sectors ahead. With five and a half left it takes 5 and leaves the half
  // for later; with only a half left it takes that one sector, and the test below trims it to the
  // file's end.
  int count = wholeLeft >= 17 ? 16 : static_cast<int>(wholeLeft < 1 ? 1 : wholeLeft);
  m_bufferOffset = sector * kSectorBytes;
  if (DiscReadSectors(sector, count, m_buffer) != 0) return -1;
  long toEnd = size - m_bufferOffset;
  long read = long(count) * kSectorBytes;
  if (toEnd < read) {
    m_validLength = toEnd;
    m_atEnd = 1;
  } else {
    m_validLength = read;
  }
  m_cursor = m_position - m_bufferOffset;
  CopyFromBuffer(out, remaining);
  // The buffer held less than was wanted; what there was has been delivered.
  if (remaining > 0) {
    if (m_atEnd) m_eof = 1;
    return -1;
  }
  return 0;
}

// Only moves the position; no sector is read until the next DiscRead. A target inside the buffered
// range keeps the buffer, so short moves back and forth cost no disc access.
int VIFile::DiscSeek(long position) {
  if (position < 0) return -1;
  if (m_validLength > 0 && position >= m_bufferOffset && position < m_bufferOffset + m_validLength) {
    m_cursor = position - m_bufferOffset;
  } else {
    EmptyBuffer();
  }
  m_position = position;
  m_eof = 0;
  return 0;
}
