/*
 * Presents a buffer as memory segments and reads an object file as widely as its contents allow.
 * The walk goes down the object tree first, reading values at the leaves, and then visits objects
 * again through the directory if there is one. Fixed limits on values, objects per level and
 * directory entries bound the loops whatever counts the file claims.
 */
#include "fuzz/frontend_files.h"

#include <cstddef>

#include "frontend/core/files/viobjfile.h"

// Ten bytes with a piece of 4 give segments of 4, 4 and 2. Empty input still gives one segment, of
// length 0. The bytes must outlive the segments and not be resized.
std::vector<VIFile::MemSegm> fuzzSegments(std::vector<uint8_t>& bytes, int piece) {
  std::vector<VIFile::MemSegm> segments;
  const size_t step = piece > 0 ? static_cast<size_t>(piece) : bytes.size();
  for (size_t at = 0; at < bytes.size(); at += step) {
    const size_t n = bytes.size() - at < step ? bytes.size() - at : step;
    segments.push_back(VIFile::MemSegm{static_cast<long>(n), bytes.data() + at});
  }
  if (segments.empty()) segments.push_back(VIFile::MemSegm{0, bytes.data()});
  return segments;
}

namespace {

// The values of a leaf, read until one fails.
void readValues(VIObjFile& f, uint32_t pattern) {
  for (int i = 0; i < 64; ++i) {
    int r;
    // A set bit forces a string; otherwise i % 6 picks the call, so value 7 is an unsigned int.
    // The pattern repeats after 32 values.
    switch ((pattern >> (i % 32)) & 1 ? 0 : i % 6) {
      case 0: {
        char text[32];
        r = f.ReadString(text, sizeof text);
        break;
      }
      case 1: {
        unsigned int v;
        r = f.Read(v);
        break;
      }
      case 2: {
        float v;
        r = f.Read(v);
        break;
      }
      case 3: {
        unsigned short length;
        r = f.ReadStringLength(length);
        if (r == 0) {
          // Widened before adding, so a length of 65535 gets 65536 bytes.
          std::vector<char> body(static_cast<size_t>(length) + 1);
          r = f.ReadStringBody(body.data(), length);
        }
        break;
      }
      case 4: {
        double v;
        r = f.Read(v);
        break;
      }
      default: {
        unsigned char b[7];
        r = f.Read(b, static_cast<int>(sizeof b));
        break;
      }
    }
    if (r != 0) return;
  }
}

// Counts the objects that were begun, even if their values fail to read. A failure in a nested
// level ends that level only; the parent still calls ReadEnd for its object.
int walkLevel(VIObjFile& f, uint32_t pattern, int count) {
  int read = 0;
  for (int i = 0; i < count && i < 256; ++i) {
    unsigned short type, version;
    unsigned long offset;
    unsigned int size;
    if (f.ReadBegin(type, version, offset, size) != 0) break;
    ++read;
    const int subObjects = f.NumSubObjects();
    if (subObjects > 0) {
      read += walkLevel(f, pattern, subObjects);
    } else {
      readValues(f, pattern);
    }
    if (f.ReadEnd() != 0) break;
  }
  return read;
}

}  // namespace

int fuzzWalkObjects(VIObjFile& f, uint32_t pattern) {
  int read = walkLevel(f, pattern, static_cast<int>(f.NumObjects()));
  unsigned short type, version;
  if (f.DirectoryOffset() != VIObjFile::kNoDirectory && f.ReadDirBegin(type, version) == 0) {
    for (int i = 0; i < 16; ++i) {
      unsigned long at;
      if (f.Read(at) != 0) break;
      if (f.ReadBegin(at, type, version) != 0) continue;
      ++read;
      if (f.NumSubObjects() == 0) readValues(f, pattern);
      f.ReadEnd();
      // Reopening starts at the first entry again, so the i + 1 entries already used are skipped:
      // after i = 2, three are read past.
      if (f.ReadDirBegin(type, version) != 0) break;
      // Back to where the directory's reading was.
      for (int k = 0; k <= i; ++k) {
        unsigned long skip;
        f.Read(skip);
      }
    }
  }
  return read;
}
