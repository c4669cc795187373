/*
 * Converts between a plain file and a container of separately compressed zlib blocks. Every Parse
 * form ends in the one that takes an open VIFile: it has Decompress unpack the blocks into memory
 * segments, opens a VIObjFile over them, lets VISceneFileParse fill the scene and then releases
 * the segments. Decompress tests the header against the file size before it allocates anything,
 * then each block record against the header. Compress works the other way round and keeps all
 * compressed blocks in memory until the header that precedes them can be completed.
 */
#include "frontend/core/files/vicsffile.h"

#include <zlib.h>

#include <cstring>

#include "frontend/core/base/vibytes.h"
#include "frontend/core/base/vimem.h"
#include "frontend/core/files/viobjfile.h"
#include "frontend/core/files/visceneparse.h"
#include "platform/log.h"

namespace {

struct CsfHeader {
  uint32_t magic = 0;
  uint32_t blocks = 0;
  uint64_t compressedTotal = 0;
  uint64_t uncompressedTotal = 0;
  uint64_t firstBlock = 0;
  uint32_t largest = 0;
};

void storeHeader(unsigned char* b, const CsfHeader& h) {
  VIStoreLE<uint32_t>(b, h.magic);
  VIStoreLE<uint32_t>(b + 4, h.blocks);
  VIStoreLE<uint64_t>(b + 8, h.compressedTotal);
  VIStoreLE<uint64_t>(b + 16, h.uncompressedTotal);
  VIStoreLE<uint64_t>(b + 24, h.firstBlock);
  VIStoreLE<uint32_t>(b + 32, h.largest);
  // No field uses the last four bytes, and loadHeader ignores them; storing 0 keeps stray stack
  // bytes of the caller's buffer out of the file.
  VIStoreLE<uint32_t>(b + 36, 0);
}

CsfHeader loadHeader(const unsigned char* b) {
  CsfHeader h;
  h.magic = VILoadLE<uint32_t>(b);
  h.blocks = VILoadLE<uint32_t>(b + 4);
  h.compressedTotal = VILoadLE<uint64_t>(b + 8);
  h.uncompressedTotal = VILoadLE<uint64_t>(b + 16);
  h.firstBlock = VILoadLE<uint64_t>(b + 24);
  h.largest = VILoadLE<uint32_t>(b + 32);
  return h;
}

}  // namespace

VICSFFile::VICSFFile() = default;

void VICSFFile::SetProgressCallback(void (*callback)(void*), void* user) {
  m_callback = callback;
  m_user = callback ? user : nullptr;
}

void VICSFFile::Progress() {
  if (m_callback) m_callback(m_user);
}

// The count is the number of entries whose data was set, not the length of the table: Decompress
// passes the blocks done so far when it fails, since later entries hold no valid pointer.
void VICSFFile::FreeSegments(int count, VIFile::MemSegm* segments) {
  if (!segments) return;
  for (int i = 0; i < count; ++i) VIMemFree(segments[i].data);
  VIMemFree(segments);
}

int VICSFFile::Decompress(VIFile& file, int& count, VIFile::MemSegm** segments) {
  // The outputs are cleared before the first test, so a failure leaves 0 and null. A container
  // without blocks succeeds with count 0 and a table that still has to be released.
  count = 0;
  if (segments) *segments = nullptr;
  if (!segments) return -1;
  // Offsets in the header count from here, so a container may begin anywhere in the file.
  long start = file.Tell();
  unsigned char head[kHeaderBytes];
  if (file.Read(head, kHeaderBytes) != 0) return -1;
  CsfHeader h = loadHeader(head);
  if (h.magic != kMagic) return -1;
  Progress();

  // What the file can hold bounds what the header may claim: every block has
  // its 8-byte record head, and no block inflates past 256 KB.
  long size = file.Size();
  // This test must come before the next line, where a first block beyond the end would make the
  // subtraction wrap to a huge room.
  if (h.firstBlock < uint64_t(kHeaderBytes) || h.firstBlock > uint64_t(size - start)) return -1;
  uint64_t room = uint64_t(size - start) - h.firstBlock;
  // Dividing avoids a 32-bit product that could wrap: 0x20000000 blocks times 8 would give 0 and
  // pass. With 80 bytes of room, at most 10 blocks are accepted.
  if (h.blocks > room / kRecordBytes) return -1;
  // Widened before multiplying, as 16,384 blocks of 262,144 bytes already make 2^32.
  if (h.uncompressedTotal > uint64_t(h.blocks) * kBlockBytes) return -1;
  // The staging buffer is as large as the stated largest block, whatever the
  // count: the largest must be one the file can hold after a record head.
  if (h.largest > compressBound(kBlockBytes) || h.largest > room || (h.blocks > 0 && h.largest == 0) ||
      (h.blocks > 0 && h.largest > room - kRecordBytes)) {
    // With at least one block the count test has shown that room is 8 or more, so the subtraction
    // above cannot wrap.
    return -1;
  }

  int n = static_cast<int>(h.blocks);
  VIFile::MemSegm* table =
      static_cast<VIFile::MemSegm*>(VIMemAlloc(sizeof(VIFile::MemSegm) * (n > 0 ? n : 1)));
  if (!table) return -1;
  unsigned char* staging = static_cast<unsigned char*>(VIMemAlloc(h.largest > 0 ? h.largest : 1));
  if (!staging) {
    VIMemFree(table);
    return -1;
  }
  int done = 0;
  bool ok = file.Seek(start + static_cast<long>(h.firstBlock), VIFile::SeekBegin) == 0;
  uint64_t compressedSum = 0, uncompressedSum = 0;
  while (ok && done < n) {
    unsigned char record[kRecordBytes];
    if (file.Read(record, kRecordBytes) != 0) {
      ok = false;
      break;
    }
    uint32_t c = VILoadLE<uint32_t>(record);
    uint32_t u = VILoadLE<uint32_t>(record + 4);
    // The tests run left to right, so c is known to fit the staging buffer before anything is read
    // into it.
    if (c == 0 || c > h.largest || u == 0 || u > kBlockBytes || file.Read(staging, c) != 0) {
      ok = false;
      break;
    }
    Progress();
    table[done].size = u;
    table[done].data = VIMemAlloc(u);
    if (!table[done].data) {
      ok = false;
      break;
    }
    // Counted before inflating, so that a block whose stream turns out bad is released with the
    // others; hence the index done - 1 below.
    ++done;
    // uncompress takes the room in this variable and returns the length produced. It fails by
    // itself on a stream longer than u; the comparison catches a shorter one.
    uLongf inflated = u;
    if (uncompress(static_cast<Bytef*>(table[done - 1].data), &inflated, staging, c) != Z_OK ||
        inflated != u) {
      ok = false;
      break;
    }
    compressedSum += c;
    uncompressedSum += u;
    Progress();
  }
  VIMemFree(staging);
  if (ok && (compressedSum != h.compressedTotal || uncompressedSum != h.uncompressedTotal)) ok = false;
  if (!ok) {
    FreeSegments(done, table);
    return -1;
  }
  count = n;
  *segments = table;
  return 0;
}

int VICSFFile::Parse(VIFile& file, VIESFParse& parser, VIScene& scene) {
  int count = 0;
  VIFile::MemSegm* segments = nullptr;
  if (Decompress(file, count, &segments) != 0) return -1;
  Progress();
  long total = 0;
  for (int i = 0; i < count; ++i) total += segments[i].size;
  int result = -1;
  {
    // The object file reads straight from the segments, so this scope ends its life before they
    // are released.
    VIObjFile object;
    if (object.Open(count, segments, total, VIObjFile::FileModeRead) == 0) {
      result = VISceneFileParse(&parser, object, scene) < 0 ? -1 : 0;
      object.Close();
    }
  }
  FreeSegments(count, segments);
  return result;
}

int VICSFFile::Parse(const char* name, VIESFParse& parser, VIScene& scene) {
  hostPrintf("Decompressing %s\n", name ? name : "(null)");
  VIFile file;
  if (file.Open(name, VIFile::ModeRead | VIFile::ModeObject) != 0) return -1;
  return Parse(file, parser, scene);
}

int VICSFFile::Parse(void* data, long size, VIESFParse& parser, VIScene& scene) {
  hostPrintf("Decompressing memory file (%d bytes)\n", static_cast<int>(size));
  VIFile file;
  if (file.Open(data, size, VIFile::ModeRead | VIFile::ModeObject, size) != 0) return -1;
  return Parse(file, parser, scene);
}

int VICSFFile::Compress(VIFile& source, VIFile& target) {
  if (source.Seek(0, VIFile::SeekEnd) != 0) return -1;
  long n = source.Tell();
  // The whole source is read in one piece.
  if (n < 0 || n > 0x7FFFFFFFL || source.Seek(0, VIFile::SeekBegin) != 0) return -1;
  // Rounds up: 262,145 bytes give 524,288 / 262,144 = 2 blocks, and 262,144 bytes give 1.
  uint64_t blocks64 = (uint64_t(n) + kBlockBytes - 1) / kBlockBytes;
  int blocks = static_cast<int>(blocks64);

  unsigned char* input = static_cast<unsigned char*>(VIMemAlloc(static_cast<size_t>(n)));
  uint32_t* sizes = static_cast<uint32_t*>(VIMemAlloc(sizeof(uint32_t) * 2 * (blocks > 0 ? blocks : 1)));
  unsigned char** outputs =
      static_cast<unsigned char**>(VIMemAlloc(sizeof(unsigned char*) * (blocks > 0 ? blocks : 1)));
  if (outputs) {
    // The cleanup passes every slot to VIMemFree, including those a failed run never reached, so
    // none may hold garbage.
    for (int i = 0; i < blocks; ++i) outputs[i] = nullptr;
  }
  int result = -1;
  // The loop runs once; each break leads to the shared cleanup with the result still -1.
  do {
    if (!input || !sizes || !outputs) break;
    if (n > 0 && source.Read(input, static_cast<int>(n)) != 0) break;
    CsfHeader h;
    h.magic = kMagic;
    h.blocks = static_cast<uint32_t>(blocks);
    h.uncompressedTotal = static_cast<uint64_t>(n);
    h.firstBlock = kHeaderBytes;
    bool ok = true;
    for (int i = 0; i < blocks && ok; ++i) {
      long from = long(i) * kBlockBytes;
      // The last block takes what remains: 300,000 bytes split into 262,144 and 37,856.
      uint32_t u = n - from > long(kBlockBytes) ? kBlockBytes : static_cast<uint32_t>(n - from);
      // zlib's own worst case, so that even a tiny or incompressible block fits.
      uLongf c = compressBound(u);
      outputs[i] = static_cast<unsigned char*>(VIMemAlloc(c));
      // compress2 replaces the capacity in c with the length it wrote, which is what the record
      // and the totals need.
      ok = outputs[i] && compress2(outputs[i], &c, input + from, u, kLevel) == Z_OK;
      sizes[2 * i] = static_cast<uint32_t>(c);
      sizes[2 * i + 1] = u;
      h.compressedTotal += c;
      if (c > h.largest) h.largest = static_cast<uint32_t>(c);
    }
    if (!ok) break;
    VIMemFree(input);
    // Null keeps the cleanup from freeing the input a second time.
    input = nullptr;
    unsigned char head[kHeaderBytes];
    storeHeader(head, h);
    ok = target.Write(head, kHeaderBytes) == 0;
    for (int i = 0; i < blocks && ok; ++i) {
      unsigned char record[kRecordBytes];
      VIStoreLE<uint32_t>(record, sizes[2 * i]);
      VIStoreLE<uint32_t>(record + 4, sizes[2 * i + 1]);
      ok = target.Write(record, kRecordBytes) == 0 &&
           target.Write(outputs[i], static_cast<int>(sizes[2 * i])) == 0;
    }
    if (ok && target.Flush() == 0) result = 0;
  } while (false);
  if (outputs) {
    for (int i = 0; i < blocks; ++i) VIMemFree(outputs[i]);
  }
  VIMemFree(outputs);
  VIMemFree(sizes);
  VIMemFree(input);
  return result;
}

int VICSFFile::Compress(const char* source, const char* target) {
  VIFile in;
  if (in.Open(source, VIFile::ModeRead) != 0) return -1;
  VIFile out;
  if (out.Open(target, VIFile::ModeWrite | VIFile::ModeTruncate | VIFile::ModeObject) != 0) return -1;
  int result = Compress(in, out);
  in.Close();
  // Closing can fail too, and then the call fails even if Compress succeeded.
  if (out.Close() != 0) return -1;
  return result;
}
