// VIFile: the front end's one file class, over a disc file, a block of memory
// or a list of memory segments that together form one file.
//
// Positions and sizes are 64-bit (`long` is 64 bits on every host we build
// for). Results are 0 (or a count) for success and -1 for failure.
//
// The memory back ends are strict about their bounds: a seek is refused
// unless the new position lies between 0 and the file's length (the length
// itself included, so that a reader can find the size by seeking to the
// end), a refused seek leaves the position where it was, and no read or
// write ever leaves the block or the segments.
#pragma once

#include <cstdint>

static_assert(sizeof(long) == 8, "the front end's positions are 64-bit longs");

class VIFile {
 public:
  // Mode bits of Open; at least one of the first three is required.
  enum : int {
    ModeRead = 1,
    ModeWrite = 2,
    ModeReadWrite = 4,
    ModeTruncate = 8,
    ModeAppend = 16,
    ModeObject = 32,  // added by the object file to every mode; no effect here
    ModeAsynch = 64,  // disc files only: unbuffered, read through ReadAsynch
  };

  enum SeekOrigin { SeekCurrent = 0, SeekBegin = 1, SeekEnd = 2 };

  // One segment handed to the segment-list Open.
  struct MemSegm {
    long size;
    void* data;
  };

  // Sector size of the disc, and the alignment ReadAsynch asks for.
  static constexpr int kSectorBytes = 2048;
  // The disc buffer: 16 sectors, allocated with 16 bytes of slack so that it
  // can start on a 16-byte boundary.
  static constexpr int kBufferBytes = 16 * kSectorBytes;
  static constexpr int kRawBufferBytes = kBufferBytes + 16;
  // Horizontal-blank ticks between polls of a drive that is not ready.
  static constexpr int kRetryDelayTicks = 480;

  VIFile();
  ~VIFile();
  VIFile(const VIFile&) = delete;
  VIFile& operator=(const VIFile&) = delete;

  // A disc file, found by its name on the disc ("data/ui/page.xml" is
  // searched as "\DATA\UI\PAGE.XML;1"). A name too long for the disc's
  // 256-byte name buffer, or one with a "." or ".." component, is refused.
  // The disc is read-only: writes to a disc file fail. With ModeAsynch no
  // buffer is taken and the file is read only through ReadAsynch.
  int Open(const char* name, int mode);
  // A block of `capacity` bytes holding `length` bytes of file.
  int Open(const void* data, long capacity, int mode, long length);
  // A list of segments holding `length` bytes of file in order.
  int Open(int count, MemSegm* segments, int mode, long length);
  int Close();

  int Read(void* dst, int n);
  int Write(const void* src, int n);
  int Seek(long offset, SeekOrigin origin);
  long Tell() const { return m_position; }
  int Eof() const;
  int Flush();

  int ReadAsynch(long offset, void* dst, int n);
  int WriteAsynch(long offset, void* src, int n);
  int IsAsynchComplete();
  static int AsynchAlignment() { return kSectorBytes; }

  static void EnableIopStreaming(int on) { sIopStream = on; }
  static int IsIopStreamingEnabled() { return sIopStream; }

  // Which back end the file is open on.
  bool IsOpen() const { return IsDisc() || IsMemory() || IsSegments(); }
  bool IsDisc() const { return m_handle >= 0; }
  bool IsMemory() const { return m_memBase != nullptr; }
  bool IsSegments() const { return m_segments != nullptr; }
  int Mode() const { return m_mode; }
  // The file's size: the disc record's size, or a memory file's length.
  long Size() const;

  static int sIopStream;

 private:
  struct Segment {
    long start;
    long size;
    unsigned char* data;
  };
  // The last sector read issued, kept so that a failed transfer can be issued
  // again.
  struct RetryRecord {
    int pending = 0;
    uint32_t sector = 0;
    uint32_t count = 0;
    void* dst = nullptr;
  };

  void ResetFields();

  // Disc back end.
  int DiscRead(void* dst, int n);
  int DiscSeek(long position);
  // Waits for any earlier transfer, reads count sectors of the file from its
  // sector first, and waits for them.
  int DiscReadSectors(long first, int count, void* dst);
  void CopyFromBuffer(unsigned char*& dst, int& remaining);
  void EmptyBuffer();
  int CDSearchFile(const char* isoName);
  void CDRead(uint32_t sector, uint32_t count, void* dst);
  int CDSync(int mode);
  int OpenMemoryCommon(int mode, long length);
  // Segment back end: places the current segment and offset at m_position.
  void LocateSegment();
  int CopySegments(void* dst, const void* src, long n);

  int32_t m_handle = -1;
  int32_t m_mode = 0;
  int32_t m_eof = 0;
  long m_position = 0;
  long m_devicePosition = 0;
  long m_capacity = 0;
  long m_length = 0;
  unsigned char* m_memBase = nullptr;
  int32_t m_segmentCount = 0;
  Segment* m_segments = nullptr;
  int32_t m_currentSegment = 0;
  long m_segmentOffset = 0;

  // Disc file record: first sector and size in bytes.
  uint32_t m_discSector = 0;
  uint32_t m_discSize = 0;
  // Read mode: retries, spindle speed, sector form.
  uint8_t m_readRetries = 0;
  uint8_t m_readSpindle = 0;
  uint8_t m_readPattern = 0;
  RetryRecord m_retry;

  long m_bufferOffset = 0;
  long m_dirtyStart = 0;
  long m_dirtyEnd = 0;
  long m_cursor = 0;
  int32_t m_atEnd = 0;
  long m_validLength = 0;
  unsigned char* m_rawBuffer = nullptr;
  unsigned char* m_buffer = nullptr;
};

// Blocks the calling thread for the given number of horizontal-blank ticks:
// a kernel alarm signals a semaphore that the thread waits on.
void VIEEFileDelay(int ticks);
