// VICSFFile: the compressed container ("CESF", ".csf" files) that scene files
// are shipped in: an object file cut into blocks of at most 256 KB, each one
// zlib stream.
//
// Layout (little-endian): a 40-byte header {magic "CESF", block count,
// compressed total (64-bit), uncompressed total (64-bit), offset of the
// first block record (64-bit, 40), largest compressed block, unused}, then
// per block {compressed size c, uncompressed size u, c bytes of zlib stream}.
//
// Unpacking keeps every block in its own memory segment and reads the object
// file straight from the segment list, never joining the blocks. The header
// and the block records are outside input: a block larger than the stated
// largest, an uncompressed block over 256 KB, totals that disagree with the
// blocks, or a count the file cannot hold all fail the container.
#pragma once

#include <cstdint>

#include "frontend/core/files/vifile.h"

class VIESFParse;
class VIScene;

class VICSFFile {
 public:
  static constexpr uint32_t kMagic = 0x46534543;  // "CESF" as a little-endian word
  static constexpr int kHeaderBytes = 40;
  static constexpr int kRecordBytes = 8;
  static constexpr uint32_t kBlockBytes = 262144;
  static constexpr int kLevel = 9;

  VICSFFile();

  // Called once after the header, twice per block (read, inflated) and once
  // after unpacking; null removes it.
  void SetProgressCallback(void (*callback)(void*), void* user);

  // Unpacks the container and hands the object file to the scene-file
  // parser, which fills the scene. 0 or -1.
  int Parse(const char* name, VIESFParse& parser, VIScene& scene);
  int Parse(void* data, long size, VIESFParse& parser, VIScene& scene);
  int Parse(VIFile& file, VIESFParse& parser, VIScene& scene);

  // Unpacks the container at the file's position; on success the caller
  // owns the segment array and every block (FreeSegments releases them).
  int Decompress(VIFile& file, int& count, VIFile::MemSegm** segments);
  static void FreeSegments(int count, VIFile::MemSegm* segments);

  // Packs the whole of `source` (from its start) into a container written
  // at `target`'s position. 0 or -1.
  int Compress(VIFile& source, VIFile& target);
  // The same between disc files. The disc is read-only, so on the host this
  // fails when it comes to writing the target; the file forms above are the
  // ones that produce containers.
  int Compress(const char* source, const char* target);

 private:
  void Progress();

  void (*m_callback)(void*) = nullptr;
  void* m_user = nullptr;
};
