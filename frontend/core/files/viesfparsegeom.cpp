// Prim buffers (plain, skinned, flora), colour buffers and collision buffers of
// scene files. The buffers write their vertices without bounds of their own,
// so each record is walked once to check that it holds exactly the strips,
// vertices and material sections it declares before the buffer is made.
#include <cstdint>

#include "frontend/core/math/vicollbuffer.h"
#include "frontend/core/math/vicollide.h"
#include "frontend/core/render/vicolorbuffer.h"
#include "frontend/core/scene/vidictionary.h"
#include "frontend/core/files/viesfbody.h"
#include "frontend/core/files/viesfparse.h"
#include "frontend/core/files/viobjfile.h"
#include "frontend/core/render/viprimbuffer.h"
#include "frontend/core/render/viraster.h"

namespace {

enum PrimKind { kPlain = 0, kSkinned = 1, kFlora = 2 };

// Bytes of a vertex of a buffer type in the file; 0 for a type without one.
int vertexBytes(int type) {
  switch (type) {
    case VUNC: return 36;
    case PackVUNC: return 17;
    case PackVUNCG: return 19;
    case PackVUNBW: return 21;
    case PackVU: return 10;
    default: return 0;
  }
}

// The most fraction bits a packed prim buffer's positions and texture
// coordinates may have: 2^14 is the largest power of two a vertex's 16-bit
// inverse scale holds.
constexpr int32_t kMaxPackingBits = 14;

bool accepted(int kind, int type) {
  switch (kind) {
    case kPlain: return type == VUNC || type == PackVUNC || type == PackVUNCG;
    case kSkinned: return type == PackVUNBW;
    default: return type == PackVU;
  }
}

// Bytes of a collision vertex of a buffer type in the file; 0 for none.
int collVertexBytes(int type) {
  switch (type) {
    case VICOLLBUFFER_V: return 12;
    case VICOLLBUFFER_PACKV: return 6;
    case VICOLLBUFFER_PACKVG:
    case VICOLLBUFFER_PACKVGF: return 8;
    default: return 0;
  }
}

float f32(const unsigned char *p) { return VILoadLE<float>(p); }
int16_t s16(const unsigned char *p) { return VILoadLE<int16_t>(p); }
int8_t s8(const unsigned char *p) { return static_cast<int8_t>(*p); }

}  // namespace

// The strips of a prim-buffer record: each a vertex count and a material
// index, then its vertices. Checked against the declared counts, the strip
// limit of the vector unit and the vertex groups and bones the draw path
// indexes with, before anything is written.
bool VIESFParse::primStripsHold(VIESFBody strips, int type, int32_t materials, int32_t stripCount,
                                int32_t vertices) const {
  const int size = vertexBytes(type);
  if (materials < 0 || stripCount < 0 || vertices < 0) return false;
  if (stripCount > 0 && size == 0) return false;
  int64_t sections = 0, total = 0;
  int32_t previous = 0;
  for (int32_t s = 0; s < stripCount; ++s) {
    int32_t n = 0, material = 0;
    unsigned char *v = nullptr;
    if (!strips.Get(n) || !strips.Get(material)) return false;
    if (n < 0 || n > kMaxStripVertices) return false;
    if (!strips.Take(static_cast<size_t>(n) * static_cast<size_t>(size), v)) return false;
    if (s == 0 || material != previous) ++sections;
    previous = material;
    total += n;
    for (int32_t k = 0; k < n; ++k, v += size) {
      if (type == PackVUNCG && !groupAllowed(s16(v + 17))) return false;
      if (type == PackVUNBW) {
        for (int b = 0; b < 4; ++b) {
          // 255 marks an unused bone.
          if (v[13 + b] >= kMaxBones && v[13 + b] != 255) return false;
        }
      }
    }
  }
  return strips.Left() == 0 && sections == materials && total == vertices;
}

int VIESFParse::fillPrimStrips(VIPrimBuffer &pb, VIESFBody &body, int type, int32_t strips, int32_t materials,
                               bool sectionProgress) {
  int32_t previous = 0;
  for (int32_t s = 0; s < strips; ++s) {
    int32_t n = 0, material = 0;
    body.Get(n);
    body.Get(material);
    if (s == 0 || material != previous) {
      if (s > 0) {
        if (sectionProgress) progress();
        pb.EndMaterial();
      }
      pb.BeginMaterial(material);
    }
    previous = material;
    if (pb.Begin(n) < 0) return -1;
    for (int32_t k = 0; k < n; ++k) {
      unsigned char *v = nullptr;
      body.Take(static_cast<size_t>(vertexBytes(type)), v);
      if (type == VUNC) {
        VIVect2 uv(f32(v + 12), f32(v + 16));
        VIVect3 normal(f32(v + 20), f32(v + 24), f32(v + 28));
        VIColor32 colour(v[32], v[33], v[34], v[35]);
        VIVect3 p(f32(v), f32(v + 4), f32(v + 8));
        pb.UV0(uv);
        pb.Normal(normal);
        pb.Color(colour);
        if (pb.Vertex(p) < 0) return -1;
        continue;
      }
      VIVect3S16 p(s16(v), s16(v + 2), s16(v + 4));
      VIVect2S16 uv(s16(v + 6), s16(v + 8));
      pb.UV0(uv);
      if (type != PackVU) {
        VIVect3S8 normal(s8(v + 10), s8(v + 11), s8(v + 12));
        pb.Normal(normal);
      }
      if (type == PackVUNC || type == PackVUNCG) {
        VIColor32 colour(v[13], v[14], v[15], v[16]);
        pb.Color(colour);
      }
      if (type == PackVUNBW) {
        VIVect4U8 bones(v[13], v[14], v[15], v[16]);
        VIVect4S8 weights(s8(v + 17), s8(v + 18), s8(v + 19), s8(v + 20));
        pb.Bones(bones);
        pb.Weights(weights);
      }
      if (type == PackVUNCG) pb.VertexGroup(s16(v + 17));
      if (pb.Vertex(p) < 0) return -1;
    }
    if (pb.End() < 0) return -1;
  }
  // The last section is closed exactly when the record counts sections.
  if (materials != 0) {
    if (sectionProgress) progress();
    pb.EndMaterial();
  }
  return 0;
}

int VIESFParse::readPrimBuffer(int kind, unsigned short version) {
  if (!raster) return -1;
  VIESFBody body;
  if (loadBody(body) < 0) return -1;
  uint32_t hash = 0;
  int32_t type, materials, strips, vertices, positionBits, uvBits, thirdBits = 7;
  if ((kind == kFlora || version >= 2) && !body.Get(hash)) return -1;
  if (!body.Get(type) || !body.Get(materials) || !body.Get(strips) || !body.Get(vertices) || !body.Get(positionBits) ||
      !body.Get(uvBits))
    return -1;
  if (kind != kFlora && !body.Get(thirdBits)) return -1;
  int handle;
  int found = lookUp(hash, VIResourcePrimBuffer, handle);
  if (found < 0) return -1;
  if (found > 0) return leave(handle);
  // The buffer type is the record's to refuse only once a strip needs it.
  if (strips > 0 && !accepted(kind, type)) return -1;
  // Each packed vertex stores 2^position bits and 2^UV bits in 16 bits.
  if (type != VUNC && (positionBits > kMaxPackingBits || uvBits > kMaxPackingBits)) return -1;
  if (!primStripsHold(body, type, materials, strips, vertices)) return -1;

  handle = raster->CreatePrimBuffer(perm);
  if (handle < 0) return -1;
  VIPrimBuffer &pb = *raster->PrimBuffer(handle);
  if (reg(pb.resource, hash, VIResourcePrimBuffer, handle) < 0) return -1;
  if (pb.Init(*raster, static_cast<VIPrimBufferType>(type), materials, strips, vertices) < 0 || pb.Lock() < 0)
    return -1;
  pb.SetPacking(positionBits, uvBits, thirdBits);
  if (fillPrimStrips(pb, body, type, strips, materials, kind == kSkinned) < 0) return -1;
  if (kind == kPlain) {
    int count;
    VIVect3 *offsets;
    zoneTable(count, offsets);
    if (pb.CalcBVolumes(count, offsets) < 0) return -1;
  } else if (kind == kFlora) {
    if (pb.CalcBVolumes(0, nullptr) < 0) return -1;
  }
  if (pb.Unlock() < 0) return -1;
  return leave(handle);
}

int VIESFParse::readPrimBufferV0(int kind) {
  if (!raster) return -1;
  VIESFBody body;
  int32_t materials, strips, vertices;
  if (loadBody(body) < 0 || !body.Get(materials) || !body.Get(strips) || !body.Get(vertices)) return -1;
  // The first skinned records named a layout that never existed: the buffer
  // is made and refuses it.
  const int type = kind == kSkinned ? 1 : VUNC;
  if (kind != kSkinned && !primStripsHold(body, type, materials, strips, vertices))
    return -1;
  int handle = raster->CreatePrimBuffer(perm);
  if (handle < 0) return -1;
  VIPrimBuffer &pb = *raster->PrimBuffer(handle);
  if (pb.Init(*raster, static_cast<VIPrimBufferType>(type), materials, strips, vertices) < 0 || pb.Lock() < 0)
    return -1;
  if (fillPrimStrips(pb, body, type, strips, materials, false) < 0) return -1;
  if (pb.Unlock() < 0) return -1;
  return leave(handle);
}

int VIESFParse::ParsePrimBuffer() {
  unsigned short version;
  if (enter(0x1200, version) < 0) return -1;
  return version == 0 ? ParsePrimBufferObjV0() : readPrimBuffer(kPlain, version);
}

int VIESFParse::ParsePrimBufferObjV0() { return readPrimBufferV0(kPlain); }

int VIESFParse::ParseSkinPrimBuffer() {
  unsigned short version;
  if (enter(0x1210, version) < 0) return -1;
  return version == 0 ? ParseSkinPrimBufferObjV0() : readPrimBuffer(kSkinned, version);
}

int VIESFParse::ParseSkinPrimBufferObjV0() { return readPrimBufferV0(kSkinned); }

int VIESFParse::ParseFloraPrimBuffer() {
  unsigned short version;
  if (enter(0x1230, version) < 0) return -1;
  return readPrimBuffer(kFlora, version);
}

int VIESFParse::ParseColorBuffer() {
  unsigned short version;
  VIESFBody body;
  uint32_t hash;
  int32_t count;
  if (!raster || enter(0x1220, version) < 0 || loadBody(body) < 0 || !body.Get(hash) || !body.Get(count)) return -1;
  int primBuffer;
  if (!dictionary || !dictionary->FindTyped(hash, VIResourcePrimBuffer, primBuffer)) return -1;
  // One colour per vertex of the prim buffer, exactly: the colour packets end
  // each strip, and a short set leaves a chain without its return.
  if (count != raster->PrimBuffer(primBuffer)->GetNumVertices() || body.Left() != static_cast<size_t>(count) * 4)
    return -1;
  int handle = raster->CreateColorBuffer(perm);
  if (handle < 0) return -1;
  VIColorBuffer &cb = *raster->ColorBuffer(handle);
  if (cb.Init(primBuffer, *raster) < 0 || cb.Lock(*raster) < 0) return -1;
  for (int32_t i = 0; i < count; ++i) {
    unsigned char *c = nullptr;
    body.Take(4, c);
    VIColor32 colour(c[0], c[1], c[2], c[3]);
    if (cb.Color(colour) < 0) return -1;
  }
  if (cb.Unlock() < 0) return -1;
  return leave(handle);
}

int VIESFParse::ParseCollBuffer() {
  unsigned short version;
  VIESFBody body;
  int32_t type = VICOLLBUFFER_V, groups, strips, vertices, positionBits = 0;
  if (!collide || enter(0x4200, version) < 0 || loadBody(body) < 0) return -1;
  if (version >= 2 && !body.Get(type)) return -1;
  if (!body.Get(groups) || !body.Get(strips) || !body.Get(vertices)) return -1;
  if (version >= 2 && !body.Get(positionBits)) return -1;
  const int size = collVertexBytes(type);
  if (size == 0 || groups < 0 || strips < 0 || vertices < 0) return -1;

  VIESFBody check = body;
  int64_t runs = 0, total = 0;
  int32_t previous = 0;
  for (int32_t s = 0; s < strips; ++s) {
    int32_t n = 0, group = 0, kind = 0;
    unsigned char *v = nullptr;
    if (!check.Get(n) || !check.Get(group) || !check.Get(kind) || n < 0 || n > INT16_MAX ||
        !check.Take(static_cast<size_t>(n) * static_cast<size_t>(size), v))
      return -1;
    if (s == 0 || group != previous) ++runs;
    previous = group;
    total += n;
    for (int32_t k = 0; k < n && type >= VICOLLBUFFER_PACKVG; ++k, v += size) {
      const int g = type == VICOLLBUFFER_PACKVG ? static_cast<int8_t>(v[6]) : s8(v + 6);
      if (!groupAllowed(g)) return -1;
    }
  }
  if (check.Left() != 0 || runs != groups || total != vertices) return -1;

  int handle = collide->CreateCollBuffer(perm);
  if (handle < 0) return -1;
  VICollBuffer &cb = collide->CollBuffer(handle);
  if (cb.Init(static_cast<VICollBufferType>(type), groups, strips, vertices) < 0 || cb.Lock() < 0) return -1;
  cb.SetPacking(positionBits);
  for (int32_t s = 0; s < strips; ++s) {
    int32_t n = 0, group = 0, kind = 0;
    body.Get(n);
    body.Get(group);
    body.Get(kind);
    if (s == 0 || group != previous) {
      if (s > 0 && cb.EndPrimGroup() < 0) return -1;
      if (cb.BeginPrimGroup() < 0) return -1;
    }
    previous = group;
    if (cb.Begin(kind) < 0) return -1;
    for (int32_t k = 0; k < n; ++k) {
      unsigned char *v = nullptr;
      body.Take(static_cast<size_t>(size), v);
      int r;
      if (type == VICOLLBUFFER_V) {
        r = cb.Vertex(VIVect3(f32(v), f32(v + 4), f32(v + 8)));
      } else {
        VIVect3S16 p(s16(v), s16(v + 2), s16(v + 4));
        if (type == VICOLLBUFFER_PACKVG) {
          // The low byte of the stored 16-bit group.
          cb.VertexGroup(static_cast<signed char>(v[6]));
          cb.FloraType(-1);
        } else if (type == VICOLLBUFFER_PACKVGF) {
          cb.VertexGroup(s8(v + 6));
          cb.FloraType(s8(v + 7));
        }
        r = cb.Vertex(p);
      }
      if (r < 0) return -1;
    }
    if (cb.End() < 0) return -1;
  }
  if (groups != 0 && cb.EndPrimGroup() < 0) return -1;
  int count;
  VIVect3 *offsets;
  zoneTable(count, offsets);
  if (cb.CalcBVolumes(count, offsets) < 0 || cb.Unlock() < 0) return -1;
  return leave(handle);
}
