/*
 * Builds a mesh's strips straight into their final packet, then reads the same bytes back for
 * boxes and counts. Init sizes and splits one block; inside BeginMaterial/EndMaterial each strip
 * runs Begin, then attribute setters and Vertex, then End. Begin reserves header space that End
 * fills once the vertex count is known, and vqCursor is the write position they share. SetPacking
 * must come before packed vertices, which store inverse scales, and its position scale must still
 * hold when CalcBVolumes decodes them. The current attributes are static, so they belong to
 * whichever buffer is being built.
 */
#include "frontend/core/render/viprimbuffer.h"

#include <cmath>
#include <cstring>

#include "frontend/core/base/vibytes.h"
#include "frontend/core/base/vimem.h"
#include "frontend/core/render/viraster.h"

VIVect2 VIPrimBuffer::PrimUV0;
VIVect2S16 VIPrimBuffer::PrimUV0S16;
VIVect2 VIPrimBuffer::PrimUV1;
VIVect2S16 VIPrimBuffer::PrimUV1S16;
VIVect3 VIPrimBuffer::PrimNormal;
VIVect3S8 VIPrimBuffer::PrimNormalS8;
// The Clear in each constructor replaces this with opaque white before a vertex can use it.
VIColor32 VIPrimBuffer::PrimColor(0, 0, 0, 255);
VIVect4U8 VIPrimBuffer::PrimBones;
VIVect4 VIPrimBuffer::PrimWeights;
VIVect4S8 VIPrimBuffer::PrimWeightsS8;
int16_t VIPrimBuffer::PrimVertexGroup = 0;
int32_t VIPrimBuffer::PrimVQStart = 0;

namespace {

// Section record fields and strip record fields, in 32-bit words.
enum { kSecMaterial = 0, kSecStrips = 1, kSecFirst = 2, kSecCount = 3 };
// In words: the count is 0, the minimum corner 1 to 3 and the maximum 4 to 6, which makes the 7
// words of kStripBytes.
enum { kStripCount = 0, kStripMin = 1, kStripMax = 4 };

// VIF codes hold the command in the top byte, an item count in bits 16 to 23 and an address in the
// low bits. Bit 15 makes the unpack address relative to VU1's current input buffer.
constexpr uint32_t kUnpackV4_32Flg = 0x6C008000;
constexpr uint32_t kMscal = 0x14000000;

// The int16 a vertex stores for 1 / scale (2^bits, truncated); a scale that
// was never set stores 0, one whose inverse is beyond 16 bits the largest.
int16_t inverseScale(float scale) {
  // Written as a negated test so that NaN takes this exit too.
  if (!(scale > 0.0f)) return 0;
  const float inverse = 1.0f / scale;
  // Tested before the cast, which is undefined for a float out of range. A scale of 1/16 gives 16,
  // while 1/32768 gives 32768 and is held at 32767.
  if (!(inverse < 32767.0f)) return 32767;
  return static_cast<int16_t>(static_cast<int32_t>(inverse));
}

void storeS16(unsigned char *p, int16_t v) { VIStoreLE<int16_t>(p, v); }

void writeQuad(unsigned char *p, uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
  VIStoreLE<uint32_t>(p, a);
  VIStoreLE<uint32_t>(p + 4, b);
  VIStoreLE<uint32_t>(p + 8, c);
  VIStoreLE<uint32_t>(p + 12, d);
}

void writeQuadF(unsigned char *p, float a, float b, float c, float d) {
  VIStoreLE<float>(p, a);
  VIStoreLE<float>(p + 4, b);
  VIStoreLE<float>(p + 8, c);
  VIStoreLE<float>(p + 12, d);
}

}  // namespace

VIPrimBuffer::VIPrimBuffer() {
  resource = VIResource{};
  bbox = VIBBox();
  Clear();
}

VIPrimBuffer::~VIPrimBuffer() { Clear(); }

// Besides this buffer's own state, this resets the shared attributes and PrimVQStart.
// Constructing, clearing or destroying another buffer between Begin and End would therefore
// disturb the strip being built.
int VIPrimBuffer::Clear() {
  VIMemFree(data);
  data = nullptr;
  type = VUNC;
  locked = 0;
  releaseFrame = 0;
  packing = VIVect4(0, 0, 0, 0);
  numSections = maxSections = 0;
  numStrips = maxStrips = 0;
  vqCursor = maxVQ = 0;
  sections = stripTable = vifData = nullptr;
  dataSize = 0;
  PrimUV0 = VIVect2();
  PrimUV0S16 = VIVect2S16();
  PrimUV1 = VIVect2();
  PrimUV1S16 = VIVect2S16();
  PrimNormal = VIVect3();
  PrimNormalS8 = VIVect3S8();
  PrimColor = VIColor32(255, 255, 255, 255);
  PrimBones = VIVect4U8(255, 255, 255, 255);
  PrimWeights = VIVect4();
  PrimWeightsS8 = VIVect4S8();
  PrimVQStart = 0;
  return 0;
}

int VIPrimBuffer::QuadwordsPerVertex(VIPrimBufferType t) {
  switch (t) {
    case VUNC:
      return 4;
    case PackVUNC:
    case PackVUNCG:
    case PackVUNBW:
      return 2;
    case PackVU:
      return 1;
  }
  return 0;
}

// The float and quadword data must start on a 16-byte boundary within the block: 2 sections and 3
// strips take 32 + 84 = 116 bytes, so the data starts at 128.
int32_t VIPrimBuffer::vqOffset() const {
  return VIRound16(kSectionBytes * maxSections + kStripBytes * maxStrips);
}

// Needs type set first. The vertex count is the total over all strips and, like the other two,
// must cover everything added later.
int VIPrimBuffer::CalcDataSize(int materials, int strips, int vertices) {
  int q = QuadwordsPerVertex(type);
  if (q == 0) return -1;
  maxSections = materials;
  maxStrips = strips;
  // Each strip costs three quadwords beyond its vertices: two from Begin and one from End. Two
  // PackVUNC strips with 10 vertices in all need 3 x 2 + 2 x 10 = 26.
  maxVQ = 3 * strips + q * vertices;
  dataSize = VIRound16(vqOffset() + 16 * maxVQ);
  return dataSize;
}

int VIPrimBuffer::Allocate() { return VIAllocateBlock(dataSize, data); }

// Leaves the section, strip and quadword cursors alone, so a buffer that is to be refilled goes
// through Clear first.
int VIPrimBuffer::Init(VIRaster &, VIPrimBufferType t, int materials, int strips, int vertices) {
  type = t;
  if (CalcDataSize(materials, strips, vertices) < 0) return -1;
  if (Allocate() < 0) return -1;
  if (data != nullptr) {
    sections = data;
    stripTable = data + kSectionBytes * maxSections;
    vifData = data + vqOffset();
  }
  return 0;
}

int VIPrimBuffer::Lock() {
  if (locked) return -1;
  locked = 1;
  return 0;
}

// Completes the packing scales with the values fixed by the type; SetPacking never touches w.
int VIPrimBuffer::Unlock() {
  if (!locked) return -1;
  switch (type) {
    case PackVUNC:
    case PackVUNCG:
      packing.w = 1.0f / 128.0f;
      break;
    case PackVUNBW:
      packing.w = 1.0f / 127.0f;
      break;
    case PackVU:
      // Replaces the z scale from SetPacking, so for this type a SetPacking after Unlock would
      // undo it.
      packing.z = 1.0f / 128.0f;
      packing.w = 1.0f / 128.0f;
      break;
    case VUNC:
      packing.w = 1.0f;
      break;
  }
  locked = 0;
  return 0;
}

// Takes fraction bits and stores the scale back to real units: p = 4 gives 1/16, so a stored
// coordinate of 40 means 2.5.
int VIPrimBuffer::SetPacking(int p, int u, int n) {
  packing.x = 1.0f / powf(2.0f, static_cast<float>(p));
  packing.y = 1.0f / powf(2.0f, static_cast<float>(u));
  packing.z = 1.0f / powf(2.0f, static_cast<float>(n));
  return 0;
}

void VIPrimBuffer::setSection(int s, int field, int32_t v) {
  VIStoreLE<int32_t>(sections + kSectionBytes * s + 4 * field, v);
}

void VIPrimBuffer::setStrip(int i, int field, uint32_t v) {
  VIStoreLE<uint32_t>(stripTable + kStripBytes * i + 4 * field, v);
}

int VIPrimBuffer::SectionMaterial(int s) const { return VILoadLE<int32_t>(sections + kSectionBytes * s); }
int VIPrimBuffer::SectionStrips(int s) const { return VILoadLE<int32_t>(sections + kSectionBytes * s + 4); }
int VIPrimBuffer::SectionFirstQuadword(int s) const { return VILoadLE<int32_t>(sections + kSectionBytes * s + 8); }
int VIPrimBuffer::SectionQuadwords(int s) const { return VILoadLE<int32_t>(sections + kSectionBytes * s + 12); }
int VIPrimBuffer::StripVertices(int i) const { return VILoadLE<int32_t>(stripTable + kStripBytes * i); }

VIBBox VIPrimBuffer::StripBox(int i) const {
  const unsigned char *p = stripTable + kStripBytes * i + 4;
  VIBBox b;
  b.min = VIVect3(VILoadLE<float>(p), VILoadLE<float>(p + 4), VILoadLE<float>(p + 8));
  b.max = VIVect3(VILoadLE<float>(p + 12), VILoadLE<float>(p + 16), VILoadLE<float>(p + 20));
  return b;
}

// Fills the slot at numSections, which is not counted until EndMaterial, so loops over numSections
// skip the open section.
int VIPrimBuffer::BeginMaterial(int material) {
  setSection(numSections, kSecMaterial, material);
  setSection(numSections, kSecStrips, 0);
  setSection(numSections, kSecFirst, vqCursor);
  setSection(numSections, kSecCount, 0);
  return 0;
}

int VIPrimBuffer::EndMaterial() {
  // Counts strip headers and closing quadwords too: one PackVU strip of 4 vertices gives 2 + 4 + 1
  // = 7.
  setSection(numSections, kSecCount, vqCursor - SectionFirstQuadword(numSections));
  ++numSections;
  return 0;
}

// Picks the microprogram entry that matches the vertex layout. End has already rejected types that
// would reach the final 0.
uint32_t VIPrimBuffer::stripEntry() const {
  switch (type) {
    case VUNC:
      return VIRaster::RStripOffset;
    case PackVUNC:
      return VIRaster::RStrip2Offset;
    case PackVUNCG:
      return VIRaster::RStrip3Offset;
    case PackVUNBW:
      return VIRaster::RStrip4Offset;
    case PackVU:
      return VIRaster::RStrip6Offset;
  }
  return 0;
}

int VIPrimBuffer::Begin(int) {
  if (QuadwordsPerVertex(type) == 0) return -1;
  setStrip(numStrips, kStripCount, 0);
  PrimVQStart = vqCursor;
  std::memset(VIFData(vqCursor), 0, 32);
  // Leaves room for the unpack code and the vertex count, both written by End.
  vqCursor += 2;
  return 0;
}

int VIPrimBuffer::End() {
  if (QuadwordsPerVertex(type) == 0) return -1;
  uint32_t n = static_cast<uint32_t>(StripVertices(numStrips));
  // VUNC vertices are plain data, so one unpack covers the count quadword and all of them: 3
  // vertices give 13. Packed vertices carry their own codes, leaving just the count quadword here.
  // The count field has 8 bits, so a VUNC strip must stay within 63 vertices (253); 64 would give
  // 257 and spill into the command.
  uint32_t num = type == VUNC ? 1 + 4 * n : 1;
  // The code sits in the last word so that the data it unpacks begins on the next quadword; the
  // zero words before it are VIF no-ops.
  writeQuad(VIFData(PrimVQStart), 0, 0, 0, kUnpackV4_32Flg + (num << 16));
  writeQuad(VIFData(PrimVQStart + 1), n, 0, 0, 0);
  writeQuad(VIFData(vqCursor), 0, 0, 0, kMscal + stripEntry());
  vqCursor += 1;
  // Adds the strip to the open section, so a strip has to lie between BeginMaterial and
  // EndMaterial.
  setSection(numSections, kSecStrips, SectionStrips(numSections) + 1);
  ++numStrips;
  return 0;
}

// Attributes stay in force for later vertices until set again. For coordinates and normals, VUNC
// vertices read the float copy and packed ones the integer copy, so the overload has to match the
// buffer's type.
int VIPrimBuffer::UV0(VIVect2 &v) {
  PrimUV0 = v;
  return 0;
}
int VIPrimBuffer::UV0(VIVect2S16 &v) {
  PrimUV0S16 = v;
  return 0;
}
int VIPrimBuffer::UV1(VIVect2 &v) {
  PrimUV1 = v;
  return 0;
}
int VIPrimBuffer::UV1(VIVect2S16 &v) {
  PrimUV1S16 = v;
  return 0;
}
int VIPrimBuffer::Normal(VIVect3 &v) {
  PrimNormal = v;
  return 0;
}
int VIPrimBuffer::Normal(VIVect3S8 &v) {
  PrimNormalS8 = v;
  return 0;
}
int VIPrimBuffer::Color(VIColor32 &c) {
  PrimColor = c;
  return 0;
}
int VIPrimBuffer::Bones(VIVect4U8 &b) {
  for (uint8_t i : {b.x, b.y, b.z, b.w})
    if (i >= 80 && i != 255) return -1;
  PrimBones = b;
  return 0;
}
int VIPrimBuffer::Weights(VIVect4 &w) {
  PrimWeights = w;
  return 0;
}
int VIPrimBuffer::Weights(VIVect4S8 &w) {
  PrimWeightsS8 = w;
  return 0;
}
int VIPrimBuffer::VertexGroup(short g) {
  PrimVertexGroup = g;
  return 0;
}

int VIPrimBuffer::Vertex(VIVect3 &p) {
  if (type != VUNC) return -1;
  setStrip(numStrips, kStripCount, static_cast<uint32_t>(StripVertices(numStrips) + 1));
  unsigned char *q = VIFData(vqCursor);
  constexpr float k = 0.0039215684f;  // 1 / 255
  writeQuadF(q, p.x, p.y, p.z, 1.0f);
  writeQuadF(q + 16, PrimUV0.x, PrimUV0.y, 1.0f, 0.0f);
  writeQuadF(q + 32, PrimNormal.x, PrimNormal.y, PrimNormal.z, 0.0f);
  writeQuadF(q + 48, PrimColor.r * k, PrimColor.g * k, PrimColor.b * k, PrimColor.a * k);
  vqCursor += 4;
  return 0;
}

int VIPrimBuffer::Vertex(VIVect3S16 &p) {
  int qw = QuadwordsPerVertex(type);
  if (type == VUNC || qw == 0) return -1;
  // The vertex's index in its strip, from which its unpack addresses in VU1 memory follow.
  uint32_t k = static_cast<uint32_t>(StripVertices(numStrips));
  unsigned char *q = VIFData(vqCursor);
  // Zeroes the bytes that the cases below leave unwritten, such as the padding after the normal.
  std::memset(q, 0, static_cast<size_t>(16 * qw));
  storeS16(q + 4, p.x);
  storeS16(q + 6, p.y);
  storeS16(q + 8, p.z);
  switch (type) {
    case PackVUNC:
    case PackVUNCG:
      // Vertex k unpacks to four quadwords after the count at address 0: position and UV at 1 +
      // 4k, normal and colour at 3 + 4k. For k = 2 those are 9 and 11.
      VIStoreLE<uint32_t>(q, 0x6D028001u + 4 * k);
      // PackVUNCG gives this slot to the vertex group, which CalcBVolumes reads back as an index
      // into the group offsets.
      storeS16(q + 10, type == PackVUNCG ? PrimVertexGroup : inverseScale(packing.x));
      storeS16(q + 12, PrimUV0S16.x);
      storeS16(q + 14, PrimUV0S16.y);
      storeS16(q + 16, inverseScale(packing.y));
      VIStoreLE<uint32_t>(q + 20, 0x6E028003u + 4 * k);
      q[24] = static_cast<unsigned char>(PrimNormalS8.x);
      q[25] = static_cast<unsigned char>(PrimNormalS8.y);
      q[26] = static_cast<unsigned char>(PrimNormalS8.z);
      // The unpack sign-extends bytes, so colours are halved to stay below 128: 255 becomes 127.
      // The 1/128 set by Unlock goes with this range.
      q[28] = PrimColor.r >> 1;
      q[29] = PrimColor.g >> 1;
      q[30] = PrimColor.b >> 1;
      q[31] = PrimColor.a >> 1;
      break;
    case PackVUNBW:
      // Five quadwords a vertex: position and UV at 1 + 5k, then normal, weights and bones from 3
      // + 5k. For k = 2 those start at 11 and 13.
      VIStoreLE<uint32_t>(q, 0x69028000u + (1 + 5 * k));
      storeS16(q + 10, PrimUV0S16.x);
      storeS16(q + 12, PrimUV0S16.y);
      storeS16(q + 14, inverseScale(packing.y));
      VIStoreLE<uint32_t>(q + 16, 0x6E038000u + (3 + 5 * k));
      q[20] = static_cast<unsigned char>(PrimNormalS8.x);
      q[21] = static_cast<unsigned char>(PrimNormalS8.y);
      q[22] = static_cast<unsigned char>(PrimNormalS8.z);
      q[24] = static_cast<unsigned char>(PrimWeightsS8.x);
      q[25] = static_cast<unsigned char>(PrimWeightsS8.y);
      q[26] = static_cast<unsigned char>(PrimWeightsS8.z);
      q[27] = static_cast<unsigned char>(PrimWeightsS8.w);
      // 255 marks an unused bone; the vector unit wants index 0 there.
      q[28] = PrimBones.x == 255 ? 0 : PrimBones.x;
      q[29] = PrimBones.y == 255 ? 0 : PrimBones.y;
      q[30] = PrimBones.z == 255 ? 0 : PrimBones.z;
      q[31] = PrimBones.w == 255 ? 0 : PrimBones.w;
      break;
    case PackVU:
      // Two quadwords a vertex, so vertex 1 lands at address 3.
      VIStoreLE<uint32_t>(q, 0x69028000u + (1 + 2 * k));
      storeS16(q + 10, PrimUV0S16.x);
      storeS16(q + 12, PrimUV0S16.y);
      storeS16(q + 14, inverseScale(packing.y));
      break;
    case VUNC:
      break;
  }
  setStrip(numStrips, kStripCount, k + 1);
  vqCursor += qw;
  return 0;
}

// Walks the finished sections in packet order and rebuilds each position from the stored bytes, so
// vq has to follow the layout written by Begin, Vertex and End. With PackVU strips of 5 and 4
// vertices, the vertices start at quadwords 2 and 10. Strip boxes go into the strip table, and
// their union into bbox.
int VIPrimBuffer::CalcBVolumes(int, VIVect3 *groupOffsets) {
  int q = QuadwordsPerVertex(type);
  int strip = 0;
  int vq = 0;
  VIBBox sectionBox;
  bool bufferSet = false;
  for (int s = 0; s < numSections; ++s) {
    int count = SectionStrips(s);
    for (int j = 0; j < count; ++j, ++strip) {
      if (q == 0) return -1;
      int n = StripVertices(strip);
      vq += 2;
      VIBBox box;
      for (int k = 0; k < n; ++k, vq += q) {
        const unsigned char *v = VIFData(vq);
        VIVect3 p;
        if (type == VUNC) {
          p = VIVect3(VILoadLE<float>(v), VILoadLE<float>(v + 4), VILoadLE<float>(v + 8));
        } else {
          p = VIVect3(static_cast<float>(VILoadLE<int16_t>(v + 4)) * packing.x,
                      static_cast<float>(VILoadLE<int16_t>(v + 6)) * packing.x,
                      static_cast<float>(VILoadLE<int16_t>(v + 8)) * packing.x);
          // Group positions are relative to their group's offset, so the array needs an entry for
          // each group number stored.
          if (type == PackVUNCG && groupOffsets != nullptr) p += groupOffsets[VILoadLE<int16_t>(v + 10)];
        }
        // The first vertex starts the box afresh; later ones extend it.
        box.Bound(k == 0, p);
      }
      vq += 1;
      for (int f = 0; f < 3; ++f) {
        uint32_t mn, mx;
        // The strip table is written as 32-bit words, so the float bits are copied unconverted;
        // StripBox loads them as floats again.
        std::memcpy(&mn, &box.min[f], 4);
        std::memcpy(&mx, &box.max[f], 4);
        setStrip(strip, kStripMin + f, mn);
        setStrip(strip, kStripMax + f, mx);
      }
      if (j == 0) {
        sectionBox = box;
      } else {
        sectionBox.Union(sectionBox, box);
      }
    }
    // An empty section has no box of its own. Without this skip, a leading one would put the
    // initial sectionBox into bbox.
    if (count == 0) continue;
    if (!bufferSet) {
      bbox = sectionBox;
      bufferSet = true;
    } else {
      bbox.Union(bbox, sectionBox);
    }
  }
  return 0;
}

int VIPrimBuffer::GetNumVertices() const {
  if (QuadwordsPerVertex(type) == 0) return -1;
  int sum = 0;
  for (int i = 0; i < numStrips; ++i) sum += StripVertices(i);
  return sum;
}

// A strip of n vertices makes n - 2 triangles, so strips of 5 and 4 give 5. Packed types return
// -1.
int VIPrimBuffer::GetNumTriangles() const {
  if (type != VUNC) return -1;
  int sum = 0;
  for (int i = 0; i < numStrips; ++i) sum += StripVertices(i) - 2;
  return sum;
}
