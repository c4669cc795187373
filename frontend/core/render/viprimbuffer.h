// A prim buffer: one mesh's static geometry as triangle strips, stored as the
// VIF packet that vector unit 1 consumes, so that drawing sends each material
// section by one DMA reference and the CPU reads the same bytes back for
// bounding volumes and picking.
//
// Block: the material section table (16 bytes a section), the strip table (28
// bytes a strip), padding to 16, then the VIF data. Every record in it is
// little-endian and read and written through the accessors below.
#pragma once

#include <cstdint>

#include "frontend/core/math/vibvolume.h"
#include "frontend/core/math/vicolor.h"
#include "frontend/core/files/viresource.h"
#include "frontend/core/math/vivect.h"

class VIRaster;

// The name spells the vertex content: V position, U texture coordinates, N
// normal, C colour, G vertex group, B bone indices, W bone weights; the Pack
// prefix marks fixed-point data.
enum VIPrimBufferType : int32_t {
  VUNC = 0,
  PackVUNC = 2,
  PackVUNCG = 4,
  PackVUNBW = 5,
  PackVU = 8,
};

// One PackVUNCG vertex as it lies in the VIF data (32 bytes).
struct VIPrimVertexPackVUNCG {
  uint32_t unpackPosUV;
  int16_t x, y, z;
  int16_t vertexGroup;
  int16_t u, v;
  int16_t uvW;
  int16_t pad;
  uint32_t unpackNormalColor;
  int8_t nx, ny, nz, pad2;
  uint8_t r, g, b, a;
};
static_assert(sizeof(VIPrimVertexPackVUNCG) == 32);

class VIPrimBuffer {
 public:
  static constexpr int kSectionBytes = 16;
  static constexpr int kStripBytes = 28;

  VIPrimBuffer();
  ~VIPrimBuffer();
  VIPrimBuffer(const VIPrimBuffer &) = delete;
  VIPrimBuffer &operator=(const VIPrimBuffer &) = delete;

  int Clear();
  int Init(VIRaster &, VIPrimBufferType type, int materials, int strips, int vertices);
  int CalcDataSize(int materials, int strips, int vertices);
  int Allocate();
  int Lock();
  int Unlock();
  int SetPacking(int p, int u, int n);
  int BeginMaterial(int material);
  int EndMaterial();
  int Begin(int);
  int End();
  int UV0(VIVect2 &);
  int UV0(VIVect2S16 &);
  int UV1(VIVect2 &);
  int UV1(VIVect2S16 &);
  int Normal(VIVect3 &);
  int Normal(VIVect3S8 &);
  int Color(VIColor32 &);
  // -1 (and the current bones kept) for an index of 80 or more other than
  // 255, the unused mark: the renderer holds 80 skinning matrices.
  int Bones(VIVect4U8 &);
  int Weights(VIVect4 &);
  int Weights(VIVect4S8 &);
  int VertexGroup(short);
  int Vertex(VIVect3 &);
  int Vertex(VIVect3S16 &);
  int CalcBVolumes(int, VIVect3 *groupOffsets);
  int GetNumVertices() const;
  int GetNumTriangles() const;

  // Quadwords a vertex of a type takes in the packet; 0 for a type without a
  // layout.
  static int QuadwordsPerVertex(VIPrimBufferType type);

  // Reading the tables (the draw path, colour buffers and picking walk them).
  int SectionMaterial(int s) const;
  int SectionStrips(int s) const;
  int SectionFirstQuadword(int s) const;
  int SectionQuadwords(int s) const;
  int StripVertices(int i) const;
  VIBBox StripBox(int i) const;
  // The VIF data from quadword q on.
  unsigned char *VIFData(int q = 0) const { return vifData + 16 * q; }

  VIResource resource;
  VIPrimBufferType type = VUNC;
  int32_t locked = 0;
  int32_t releaseFrame = 0;
  VIBBox bbox;
  VIVect4 packing;
  int32_t numSections = 0;
  int32_t maxSections = 0;
  int32_t numStrips = 0;
  int32_t maxStrips = 0;
  int32_t vqCursor = 0;
  int32_t maxVQ = 0;
  unsigned char *sections = nullptr;
  unsigned char *stripTable = nullptr;
  unsigned char *vifData = nullptr;
  int32_t dataSize = 0;
  unsigned char *data = nullptr;

  // The current vertex attributes: one buffer is built at a time.
  static VIVect2 PrimUV0;
  static VIVect2S16 PrimUV0S16;
  static VIVect2 PrimUV1;
  static VIVect2S16 PrimUV1S16;
  static VIVect3 PrimNormal;
  static VIVect3S8 PrimNormalS8;
  static VIColor32 PrimColor;
  static VIVect4U8 PrimBones;
  static VIVect4 PrimWeights;
  static VIVect4S8 PrimWeightsS8;
  static int16_t PrimVertexGroup;
  static int32_t PrimVQStart;

 private:
  void setSection(int s, int field, int32_t v);
  void setStrip(int i, int field, uint32_t v);
  uint32_t stripEntry() const;
  int32_t vqOffset() const;
};
