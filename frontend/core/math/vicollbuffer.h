// The collision geometry of one model: triangle strips ("primitives") in
// primitive groups, with a bounding box for every primitive, every group and
// the whole buffer. The scene's loader writes it once through the writer
// operations below; afterwards it is read-only and shared by reference
// count through the collision system.
#pragma once

#include <cstdint>

#include "frontend/core/math/vibvolume.h"
#include "frontend/core/math/vivect.h"

// Vertex layouts: plain floats, packed 16-bit coordinates with a
// power-of-two scale, and packed coordinates that also carry a vertex-group
// byte (selecting a pre-translation) and a flora-type byte. Init takes 2 as
// well and keeps it as 3.
enum VICollBufferType {
  VICOLLBUFFER_V = 0,
  VICOLLBUFFER_PACKV = 1,
  VICOLLBUFFER_PACKVG = 2,
  VICOLLBUFFER_PACKVGF = 3,
};

// Size of the pre-translation table that vertex groups index.
constexpr int kVICollPreTranslations = 32;

// The records inside a buffer's data block, in this order: groups, then
// primitives, then vertices.
struct VICollGroup {
  int32_t primCount;
  int32_t vertexCount;
  VIBBox bounds;
};
struct VICollPrim {
  int16_t material;  // surface id reported for hits on the strip's triangles
  int16_t vertexCount;
  VIBBox bounds;
};
struct VICollVertexVGF {
  VIVect3S16 p;
  int8_t group;
  int8_t flora;
};
static_assert(sizeof(VICollGroup) == 32);
static_assert(sizeof(VICollPrim) == 28);
static_assert(sizeof(VICollVertexVGF) == 8);

// Decoders turning a vertex index into its position, one per layout.
struct VICollDecodeV {
  const VIVect3 *v;
  VIVect3 operator()(int i) const { return v[i]; }
};
struct VICollDecodePackV {
  const VIVect3S16 *v;
  float scale;
  VIVect3 operator()(int i) const {
    return VIVect3(float(v[i].x) * scale, float(v[i].y) * scale, float(v[i].z) * scale);
  }
};
struct VICollDecodePackVGF {
  const VICollVertexVGF *v;
  float scale;
  const VIVect3 *pre;  // null: no pre-translation
  VIVect3 operator()(int i) const {
    const VICollVertexVGF &s = v[i];
    VIVect3 p(float(s.p.x) * scale, float(s.p.y) * scale, float(s.p.z) * scale);
    if (pre) p += pre[s.group];
    return p;
  }
};

class VICollBuffer {
 public:
  uint32_t id = 0;        // the resource id the scene gives the buffer
  int32_t refCount = 0;   // owners sharing the buffer (the collision system counts it)

  VICollBuffer();
  ~VICollBuffer();
  VICollBuffer(const VICollBuffer &) = delete;
  VICollBuffer &operator=(const VICollBuffer &) = delete;

  // --- writer ---
  // Capacities and the data block; 0, or -1 (unknown type, negative or
  // oversized capacities, no storage).
  int Init(VICollBufferType type, int groups, int primitives, int vertices);
  int Lock();
  int Unlock();
  int SetPacking(int n);
  int BeginPrimGroup();
  int Begin(int material);
  // Set the bytes stored with the following packed-with-group vertices. A
  // vertex group must index the 32-entry pre-translation table (else -1).
  int VertexGroup(signed char group);
  int FloraType(signed char flora);
  int Vertex(const VIVect3 &v);
  int Vertex(const VIVect3S16 &v);
  int End();
  int EndPrimGroup();
  // Bounds of every primitive, every group and the whole buffer. A null
  // table reads every vertex group as a zero offset.
  int CalcBVolumes(int unused, const VIVect3 *preTranslations);
  int Clear();

  // Bytes of the data block for a layout and capacities; -1 for an unknown
  // type or capacities that do not fit.
  static int CalcDataSize(VICollBufferType type, int groups, int primitives, int vertices);

  // --- reading ---
  VICollBufferType Type() const { return type_; }
  int Locked() const { return locked_; }
  float PackingScale() const { return packingScale_; }
  const VIBBox &Bounds() const { return bounds_; }
  int GroupCount() const { return groupCount_; }
  int PrimCount() const { return primCount_; }
  int VertexCount() const { return vertexCount_; }
  int DataSize() const { return dataSize_; }
  const VICollGroup &Group(int i) const { return groups_[i]; }
  const VICollPrim &Prim(int i) const { return prims_[i]; }
  // The flora type and vertex group stored with vertex i (packed-with-group
  // layout only; -1 and 0 otherwise).
  int VertexFloraType(int i) const;
  int VertexGroupOf(int i) const;
  // Position of vertex i with the given pre-translations (null: none).
  VIVect3 Position(int i, const VIVect3 *preTranslations) const;

  // Calls f(decoder) with the decoder of this buffer's layout and returns its
  // result; -1 for a buffer without a valid layout.
  template <class F>
  int WithDecoder(const VIVect3 *preTranslations, F &&f) const {
    switch (type_) {
      case VICOLLBUFFER_V:
        return f(VICollDecodeV{static_cast<const VIVect3 *>(vertices_)});
      case VICOLLBUFFER_PACKV:
        return f(VICollDecodePackV{static_cast<const VIVect3S16 *>(vertices_), packingScale_});
      case VICOLLBUFFER_PACKVGF:
        return f(VICollDecodePackVGF{static_cast<const VICollVertexVGF *>(vertices_),
                                     packingScale_, preTranslations});
      default:
        return -1;
    }
  }

  // Calls tri(a, b, c) for every triangle of the strip of n vertices whose
  // first vertex is `first`, in strip order with one winding: triangle k
  // uses vertices k, k+1, k+2, with the first two swapped for odd k.
  template <class Decode, class Tri>
  static void ForEachStripTriangle(const Decode &decode, int first, int n, Tri &&tri) {
    if (n < 3) return;
    VIVect3 p0 = decode(first), p1 = decode(first + 1);
    for (int k = 0; k + 2 < n; ++k) {
      VIVect3 p2 = decode(first + k + 2);
      if (k & 1) tri(p1, p0, p2);
      else tri(p0, p1, p2);
      p0 = p1;
      p1 = p2;
    }
  }

 private:
  // The data block of `size` bytes, zero-filled (none for 0); 0, or -1.
  int Allocate(int size);
  static int vertexStride(VICollBufferType type);
  void *vertexSlot();
  int appendVertex();

  VICollBufferType type_ = VICOLLBUFFER_V;
  int32_t locked_ = 0;
  float packingScale_ = 0.0f;
  VIBBox bounds_;
  int32_t groupCount_ = 0, groupCapacity_ = 0;
  int32_t primCount_ = 0, primCapacity_ = 0;
  int32_t vertexCount_ = 0, vertexCapacity_ = 0;
  VICollGroup *groups_ = nullptr;
  VICollPrim *prims_ = nullptr;
  void *vertices_ = nullptr;
  int8_t currentGroup_ = 0;
  int8_t currentFlora_ = -1;
  int32_t dataSize_ = 0;
  uint8_t *data_ = nullptr;
};
