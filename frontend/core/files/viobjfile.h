// VIObjFile: the chunked object file ("FJBO") in which every resource of the
// front end is stored.
//
// A file is a 32-byte header and a sequence of objects. Each object is a
// 12-byte header {16-bit type, 16-bit version, 32-bit body size, 32-bit
// number of sub-objects} followed by its body: typed values when it has no
// sub-objects (a leaf), else only its sub-objects. Objects nest at most ten
// deep. Everything is little-endian; values carry no padding; a string is a
// 16-bit length and that many bytes without terminator.
//
// A file is open either for reading or for writing, never both. The reader
// treats the bytes as outside input: an object must fit inside its parent
// (top-level objects inside the file), a sub-object count must fit the body,
// and a short read fails the value instead of handing back stale bytes.
#pragma once

#include <cstdint>

#include "frontend/core/files/vifile.h"

class VIObjFile : public VIFile {
 public:
  enum FileMode { FileModeRead = 0, FileModeAppend = 1, FileModeCreate = 2 };

  static constexpr uint32_t kMagic = 0x4F424A46;  // "FJBO" as a little-endian word
  static constexpr int kHeaderBytes = 32;
  static constexpr int kObjectHeaderBytes = 12;
  static constexpr int kMaxDepth = 10;
  static constexpr uint64_t kNoDirectory = ~0ull;

  VIObjFile();
  ~VIObjFile();

  // Results: 0, -1 when the file cannot be opened or is shorter than the
  // header, -2 when it does not start with the magic.
  int Open(const char* name, FileMode mode);
  int Open(void* data, long capacity, long length, FileMode mode);
  int Open(int count, VIFile::MemSegm* segments, long length, FileMode mode);
  // One object standing alone in memory, without a file header.
  int OpenObject(const void* data, unsigned int size);
  int Close();
  int Flush();

  unsigned int NumObjects() const { return m_header.numObjects; }
  unsigned int FileType() const { return m_header.fileType; }
  void FileType(unsigned int type) { m_header.fileType = type; }
  unsigned long DirectoryOffset() const { return m_header.directory; }

  // About the innermost open object.
  unsigned short ObjectType() const;
  unsigned short ObjectVersion() const;
  unsigned int ObjectSize() const;
  int NumSubObjects() const;
  int Depth() const { return m_depth; }

  // ---- reading ----------------------------------------------------------------
  int ReadBegin(unsigned short& type, unsigned short& version, unsigned long& offset,
                unsigned int& size);
  int ReadBegin(unsigned short& type, unsigned short& version);
  int ReadBegin(unsigned long offset, unsigned short& type, unsigned short& version);
  int ReadDirBegin(unsigned short& type, unsigned short& version);
  int ReadEnd();

  int Read(char& v);
  int Read(signed char& v);
  int Read(unsigned char& v);
  int Read(short& v);
  int Read(unsigned short& v);
  int Read(int& v);
  int Read(unsigned int& v);
  int Read(long& v);
  int Read(unsigned long& v);
  int Read(float& v);
  int Read(double& v);
  int Read(unsigned char* dst, int n);

  // The string into a buffer of bufferSize bytes, cut to fit and terminated;
  // the whole string is consumed either way.
  int ReadString(char* buffer, unsigned short bufferSize);
  int ReadStringLength(unsigned short& length);
  // `length` bytes and a terminator: the buffer holds length + 1 bytes.
  int ReadStringBody(char* buffer, unsigned short length);
  int ReadStringBody(char* buffer, unsigned short length, unsigned short bufferSize);

  // ---- writing ----------------------------------------------------------------
  int WriteBegin(unsigned short type, unsigned short version, unsigned long& offset);
  int WriteBegin(unsigned short type, unsigned short version);
  int WriteDirBegin(unsigned short type, unsigned short version, unsigned long& offset);
  int WriteEnd(unsigned int& size);
  int WriteEnd();

  int Write(char v);
  int Write(signed char v);
  int Write(unsigned char v);
  int Write(short v);
  int Write(unsigned short v);
  int Write(int v);
  int Write(unsigned int v);
  int Write(long v);
  int Write(unsigned long v);
  int Write(float v);
  int Write(double v);
  int Write(const unsigned char* src, int n);
  int WriteString(const char* s);

  // Copies the object at src's position, sub-objects and all, as the next
  // object at this file's current level.
  int Copy(VIObjFile& src, unsigned long& offset, unsigned int& size);
  int Copy(VIObjFile& src, unsigned long srcOffset, unsigned long& offset, unsigned int& size);
  // Copies every top-level object of src (open for reading), or of the
  // named disc file, to this file.
  int Append(VIObjFile& src);
  int Append(const char* name);

 private:
  struct Header {
    uint32_t magic = 0;
    uint32_t numObjects = 0;
    uint32_t fileType = 0;
    uint32_t unused = 0;
    uint64_t firstObject = 0;
    uint64_t directory = kNoDirectory;
  };
  struct Level {
    uint16_t type = 0;
    uint16_t version = 0;
    uint32_t bodySize = 0;
    uint32_t subObjects = 0;
    uint64_t headerOffset = 0;
    int64_t unread = 0;
  };

  int OpenFile(int openResult, FileMode mode);
  int PostOpen();
  void AbortOpen();
  void ResetState();
  int ReadFileHeader(int restore);
  int WriteFileHeader(int restore);
  // Takes n value bytes from the innermost leaf; -1 (nothing consumed) when
  // it holds fewer or the file runs short.
  int ReadValue(void* dst, int n);
  int WriteValue(const void* src, int n);
  // The sub-object rule of WriteBegin and Copy: an open object that already
  // holds values takes no sub-object.
  bool MayAddObject() const;
  void AddChild(uint32_t bodySize);
  int ReadObjectHeader(Level& level);

  template <typename T>
  int ReadLE(T& v);
  template <typename T>
  int WriteLE(T v);

  FileMode m_fileMode = FileModeRead;
  Header m_header;
  int32_t m_depth = -1;
  Level m_stack[kMaxDepth];
  int32_t m_open = 0;
  int32_t m_writable = 0;
  int32_t m_readable = 0;
  int32_t m_writing = 0;
  int32_t m_reading = 0;
  int32_t m_valuesAllowed = 0;
  int32_t m_leaf = 0;
  int32_t m_headerDirty = 0;
};
