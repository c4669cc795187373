// A colour buffer: a second set of vertex colours for one PackVUNC prim
// buffer. It is a DMA chain per material section that sends each strip of the
// prim buffer by reference (without the strip's closing microprogram call),
// then a small VIF packet of its own that overwrites every vertex's colour
// quadword in vector unit memory and starts the strip program. The geometry
// is never copied; several colour buffers may share one prim buffer.
//
// Block: the material table (8 bytes a section, padded to 16), the DMA tags
// (16 bytes each), the colour packets. Records are little-endian.
#pragma once

#include <cstdint>

#include "frontend/core/math/vicolor.h"
#include "frontend/core/files/viresource.h"

class VIRaster;
class VIPrimBuffer;
class VIDictionary;

class VIColorBuffer {
 public:
  VIColorBuffer();
  ~VIColorBuffer();
  VIColorBuffer(const VIColorBuffer &) = delete;
  VIColorBuffer &operator=(const VIColorBuffer &) = delete;

  int Clear();
  int Clear(VIRaster &raster, VIDictionary &dictionary);
  int Init(int primBuffer, VIRaster &raster);
  int CalcDataSize(VIPrimBuffer &pb);
  int Allocate();
  int Lock(VIRaster &raster);
  int Color(VIColor32 &c);
  int Unlock();

  // The material table: a section's material index and its first DMA tag.
  int SectionMaterial(int s) const;
  int SectionFirstTag(int s) const;
  // The tag quadword i (its low 64 bits).
  uint64_t Tag(int i) const;
  unsigned char *TagAddress(int i) const { return dmaTags + 16 * i; }
  unsigned char *ColorData(int q = 0) const { return colorData + 16 * q; }

  VIResource resource;
  int32_t locked = 0;
  int32_t primBuffer = -1;
  int32_t numSections = 0;
  int32_t numTags = 0;
  int32_t maxTags = 0;
  int32_t colorPos = 0;
  int32_t maxColor = 0;
  unsigned char *materialTable = nullptr;
  unsigned char *dmaTags = nullptr;
  unsigned char *colorData = nullptr;
  int32_t dataSize = 0;
  unsigned char *data = nullptr;

  // Build state, valid between Lock and Unlock: one buffer is built at a time.
  static VIPrimBuffer *pBuildSource;
  static unsigned char *pBuildDMATag;
  static int32_t BuildM;
  static int32_t BuildMLeft;
  static int32_t BuildP;
  static int32_t BuildPLeft;
  static int32_t BuildVQSource;
  static int32_t BuildI;

  // Quadwords of a strip's colour packet of n vertices.
  static int PacketQuadwords(int n) { return (n + 4 + 3) / 4; }

 private:
  void appendWord(uint32_t w);
  void writeTag(uint32_t id, uint32_t qwc, uint32_t address);
};
