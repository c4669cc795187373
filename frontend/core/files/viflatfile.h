// Flat-file bundles: a byte block of records {name length (32-bit
// big-endian), the "/"-separated path, data length (32-bit big-endian), the
// data}, unpacked into an in-memory tree of directories and files found by
// case-insensitive paths.
//
// The block is outside input: a record whose lengths run past the block, or
// whose path is longer than a path may be, ends the unpacking; the records
// before it stay.
#pragma once

#include <cstdint>

#include "frontend/core/base/vilist.h"

enum VIFlatFileType { FlatFileTypeFile = 1, FlatFileTypeDirectory = 2 };

class VIFlatFile {
 public:
  explicit VIFlatFile(VIFlatFileType type) : m_type(type) {}
  virtual ~VIFlatFile();
  VIFlatFile(const VIFlatFile&) = delete;
  VIFlatFile& operator=(const VIFlatFile&) = delete;

  // With a name, data and a length of at least 1: takes copies of both.
  void Initialize(const char* name, const char* data, int length);

  const char* GetFileName() const { return m_name; }
  const char* GetFileData() const { return m_data; }
  int GetFileLength() const { return m_length; }
  VIFlatFileType GetFileType() const { return m_type; }

 protected:
  bool SetName(const char* name);

  char* m_name = nullptr;
  char* m_data = nullptr;
  int32_t m_length = -1;
  VIFlatFileType m_type;
};

class VIFlatFileDirectory : public VIFlatFile {
 public:
  VIFlatFileDirectory() : VIFlatFile(FlatFileTypeDirectory) {}
  ~VIFlatFileDirectory() override;

  void Initialize(VIFlatFileDirectory* parent, const char* name);
  void AddFile(VIFlatFile* file);
  // The file at the path below this directory, or null (also for a path that
  // ends at a directory).
  VIFlatFile* FindFile(const char* path);
  // Adds the file at the path, making the directories on the way; an
  // existing file of that path is returned unchanged (the first copy wins).
  VIFlatFile* MakeFile(const char* path, const char* data, int length);

  VIFlatFileDirectory* GetParent() const { return m_parent; }
  int NumChildren() const { return m_children.Size(); }

 protected:
  VIFlatFileDirectory* m_parent = nullptr;
  VIList<VIFlatFile*> m_children;

 private:
  VIFlatFile* FindChild(const char* name, int length);
};

class VIFlatFileStructure : public VIFlatFileDirectory {
 public:
  // Paths are copied into a buffer of this size, terminator included.
  static constexpr int kMaxPathBytes = 1024;

  VIFlatFileStructure();
  void ParseFileStructureData(const char* data, int size);
  // One leading "/" is dropped.
  VIFlatFile* FindFile(const char* path);
};
