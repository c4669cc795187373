// The draw path of meshes: the matrix block and each section's material go
// into the frame's chain, and each section's VIF data goes out by one DMA
// reference, transformed and lit by the raster microprogram. World geometry
// with vertex groups gets a second pass near the point light: its triangles
// are subdivided on the CPU so that the light falls on them per vertex.
#include <cmath>

#include "frontend/core/base/vibytes.h"
#include "frontend/core/render/vicolorbuffer.h"
#include "frontend/core/render/viprimbuffer.h"
#include "frontend/core/render/viraster.h"
#include "platform/dma.h"

namespace {

// FLUSHE holds the VIF until the running microprogram has ended, so that the unpack behind it does
// not overwrite data still being read.
constexpr uint32_t kVifFlushE = 0x10000000;
// The low bits take the target quadword address and bits 16-23 the number of quadwords.
constexpr uint32_t kVifUnpackV4_32 = 0x6C000000;
// 80 matrices of four quadwords take 320, exactly the room from ObjectBlendsBuffer (612) to
// PreTransBuffer (932).
constexpr int kMaxBlends = 80;
// The count field of an unpack code is 8 bits wide, so the matrices go up in groups of at most 32,
// 128 quadwords each.
constexpr int kBlendGroup = 32;

// Draw flags.
constexpr unsigned int kDrawOpaque = 1;
constexpr unsigned int kDrawTranslucent = 2;

VIBBox cube(const VIVect3 &c, float half) {
  return VIBBox(VIVect3(c.x - half, c.y - half, c.z - half), VIVect3(c.x + half, c.y + half, c.z + half));
}

}  // namespace

int VIRaster::EnableTessellation(int on) {
  tessellationEnabled = on;
  return 0;
}

// The value holds only until the next PackVUNC draw, whose pointLightTest sets the same field
// again.
int VIRaster::SetClipAndLight(int on) {
  pointLightInRange = on;
  matrixBlockDirty = 1;
  return 0;
}

// Appends 34 quadwords at *tag and moves it past them: the DMA tag, then the 33 it counts, which
// are one of VIF codes and the 32 offsets.
int VIRaster::UploadPreTrans(VIDmaTag **tag) {
  VIDmaTag *w = *tag;
  w->tag = hostDmaTag(DMA_TAG_CNT, 1 + kPreTranslations, 0);
  w->upper = 0;
  ++w;
  w->tag = 0;
  // The zero low half reads as two VIF no-ops. The unpack code has to be the last word of its
  // quadword, because its data starts right after it.
  w->upper = uint64_t{kVifFlushE} |
             uint64_t{kVifUnpackV4_32 | uint32_t{kPreTranslations} << 16 | static_cast<uint32_t>(PreTransBuffer)}
                 << 32;
  ++w;
  unsigned char *p = reinterpret_cast<unsigned char *>(w);
  for (const VIVect3 &t : preTranslations) VIPutQuadF(p, t.x, t.y, t.z, 0.0f);
  *tag = w + kPreTranslations;
  // The offsets stay in vector unit memory, so later draws skip this upload until the flag is set
  // again.
  preTransDirty = 0;
  return 0;
}

// Loads the blend matrices straight into the frame's chain. Matrices past the 80th are dropped
// without an error, and a count of zero or less appends nothing.
int VIRaster::SetObjectBlends(int count, VIMatrix44 *matrices) {
  if (count > kMaxBlends) count = kMaxBlends;
  if (count <= 0) return 0;
  int groups = (count + kBlendGroup - 1) / kBlendGroup;
  VIDmaTag *w = dmaWrite;
  // Each group adds one quadword of VIF codes to its matrices. With 80 matrices there are 3 groups
  // (32, 32 and 16) and the tag counts 4 * 80 + 3 = 323; the groups land at 612, 740 and 868.
  w->tag = hostDmaTag(DMA_TAG_CNT, static_cast<uint32_t>(4 * count + groups), 0);
  w->upper = 0;
  ++w;
  unsigned char *p = reinterpret_cast<unsigned char *>(w);
  for (int first = 0; first < count; first += kBlendGroup) {
    int k = std::min(kBlendGroup, count - first);
    VIStoreLE<uint32_t>(p, 0);
    VIStoreLE<uint32_t>(p + 4, 0);
    VIStoreLE<uint32_t>(p + 8, kVifFlushE);
    VIStoreLE<uint32_t>(p + 12, kVifUnpackV4_32 | static_cast<uint32_t>(4 * k) << 16 |
                                    static_cast<uint32_t>(ObjectBlendsBuffer + 4 * first));
    p += 16;
    for (int i = first; i < first + k; ++i) {
      VIPutMatrixF(p, matrices[i]);
    }
  }
  dmaWrite = reinterpret_cast<VIDmaTag *>(p);
  return 0;
}

// Picks the draw by vertex format, -1 for a type not listed. The raster microprogram has to be
// resident before any section data reaches the vector unit, so its upload is appended first when
// another one is current.
int VIRaster::DrawPrimBuffer(int primBuffer, int palette, unsigned int flags) {
  if (currentMicro != 1) UploadRasterMicro(&dmaWrite);
  switch (primBuffers[primBuffer]->type) {
    case VUNC: return DrawPrimBufferVUNC(primBuffer, palette, flags);
    case PackVUNC: return DrawPrimBufferPackVUNC(primBuffer, palette, flags);
    case PackVUNCG: return DrawPrimBufferPackVUNCG(primBuffer, palette, flags);
    case PackVUNBW: return DrawPrimBufferPackVUNBW(primBuffer, palette, flags);
    // The explicit 1.0 replaces whatever alpha an earlier draw left in the shared state.
    case PackVU: return DrawPrimBufferPackVU(primBuffer, palette, 1.0f, flags);
  }
  return -1;
}

// Only PackVU buffers take an object alpha; other types are refused with -1.
int VIRaster::DrawPrimBuffer(int primBuffer, int palette, float alpha, unsigned int flags) {
  if (currentMicro != 1) UploadRasterMicro(&dmaWrite);
  if (primBuffers[primBuffer]->type != PackVU) return -1;
  return DrawPrimBufferPackVU(primBuffer, palette, alpha, flags);
}

int VIRaster::DrawPrimBuffer(int primBuffer, int colorBuffer, int palette, unsigned int flags) {
  if (currentMicro != 1) UploadRasterMicro(&dmaWrite);
  if (primBuffers[primBuffer]->type != PackVUNC) return -1;
  return DrawPrimBufferPackVUNC(primBuffer, colorBuffer, palette, flags);
}

// The material of a section's index in a palette, -1 when the palette has no
// such entry: palettes are swapped at run time, so a buffer may meet one
// shorter than the palette it was built for.
int VIRaster::sectionMaterial(int palette, int index) {
  if (index < 0 || index >= GetMaterialPalSize(palette)) return -1;
  return GetMaterialPalEntry(palette, index);
}

// The blend mode of the first pass alone decides. translucentSeen is set even when the flags
// reject the material: with flags 1 a translucent section is skipped, yet the caller still learns
// that a translucent pass is due. The material must be a valid handle.
bool VIRaster::selects(int material, unsigned int flags, int &translucentSeen) {
  bool translucent = Material(material)->passes[0].blendMode != VIAlphaBlendOpaque;
  if (translucent) translucentSeen = 1;
  return (flags & (translucent ? kDrawTranslucent : kDrawOpaque)) != 0;
}

// One DMA tag per selected section, after its material.
int VIRaster::drawSections(VIPrimBuffer &pb, VIColorBuffer *cb, int palette, unsigned int flags) {
  int translucentSeen = 0;
  // A colour buffer brings its own section list and material indices, which replace those of the
  // prim buffer.
  int sections = cb != nullptr ? cb->numSections : pb.numSections;
  for (int s = 0; s < sections; ++s) {
    int index = cb != nullptr ? cb->SectionMaterial(s) : pb.SectionMaterial(s);
    int material = sectionMaterial(palette, index);
    // The test for -1 comes first because selects looks the material up without checking it.
    if (material < 0 || !selects(material, flags, translucentSeen)) continue;
    AddMaterial(material, &dmaWrite);  // a failure draws with the packet in place
    if (cb != nullptr) {
      // A colour buffer's section is a DMA chain of its own: the call tag runs it, and its return
      // tag resumes at the quadword after this one.
      dmaWrite->tag = hostDmaTag(DMA_TAG_CALL, 0, hostDmaAddress(cb->TagAddress(cb->SectionFirstTag(s))));
    } else {
      // The data is referenced where it lies, not copied, so the prim buffer must stay alive and
      // unchanged until this chain has been transferred.
      dmaWrite->tag = hostDmaTag(DMA_TAG_REF, static_cast<uint32_t>(pb.SectionQuadwords(s)),
                                 hostDmaAddress(pb.VIFData(pb.SectionFirstQuadword(s))));
    }
    dmaWrite->upper = 0;
    ++dmaWrite;
  }
  FlushDMABufferIfFull();
  return translucentSeen;
}

// Packed buffers carry their own scales in the matrix block, which goes up
// with every draw.
void VIRaster::packedSetUp(VIPrimBuffer &pb) {
  // The scales must be in the state before the caller runs UploadMatrices. TessTriangle reads them
  // from there as well.
  State().packingScales = pb.packing;
  if (matrixBlockDirty) CalcMatrices();
}

// Whether the point light can reach the buffer: its range, carried into
// object space, against the buffer's box.
void VIRaster::pointLightTest(VIPrimBuffer &pb) {
  VIRasterRenderState &rs = State();
  pointLightInRange = 0;
  if (!rs.pointOn) return;
  const VIVect4 &row = rs.inverseModelView[0];
  float scale = std::sqrt(row.x * row.x + row.y * row.y + row.z * row.z);
  VISphere sphere(rs.pointObjectPosition, scale > 0.0f ? rs.pointRange / scale : rs.pointRange);
  if (pb.bbox.Intersects(sphere)) pointLightInRange = 1;
}

// No packing scales are set for this format, so the matrix block is uploaded only when it is
// stale, not with every draw.
int VIRaster::DrawPrimBufferVUNC(int primBuffer, int palette, unsigned int flags) {
  FlushDMABufferIfFull();
  if (matrixBlockDirty) {
    CalcMatrices();
    UploadMatrices(&dmaWrite);
  }
  return drawSections(*primBuffers[primBuffer], nullptr, palette, flags);
}

int VIRaster::DrawPrimBufferPackVUNC(int primBuffer, int palette, unsigned int flags) {
  FlushDMABufferIfFull();
  VIPrimBuffer &pb = *primBuffers[primBuffer];
  packedSetUp(pb);
  pointLightTest(pb);
  // The upload comes after both the scales and the light test, since each changes state for this
  // one buffer.
  UploadMatrices(&dmaWrite);
  return drawSections(pb, nullptr, palette, flags);
}

int VIRaster::DrawPrimBufferPackVUNC(int primBuffer, int colorBuffer, int palette, unsigned int flags) {
  FlushDMABufferIfFull();
  VIColorBuffer &cb = *colorBuffers[colorBuffer];
  // A colour buffer fits only the prim buffer it names. A mismatch is refused before any state is
  // changed for the draw.
  if (cb.primBuffer != primBuffer) return -1;
  VIPrimBuffer &pb = *primBuffers[primBuffer];
  packedSetUp(pb);
  pointLightTest(pb);
  UploadMatrices(&dmaWrite);
  return drawSections(pb, &cb, palette, flags);
}

int VIRaster::DrawPrimBufferPackVUNCG(int primBuffer, int palette, unsigned int flags) {
  FlushDMABufferIfFull();
  VIPrimBuffer &pb = *primBuffers[primBuffer];
  packedSetUp(pb);
  UploadMatrices(&dmaWrite);
  // The vertices of this format each name one of the 32 pre-translations, so a changed table has
  // to go up ahead of the sections.
  if (preTransDirty) UploadPreTrans(&dmaWrite);
  int result = drawSections(pb, nullptr, palette, flags);
  // The light pass relies on the matrix block and packing scales set above. Its return value is
  // dropped, because the first pass already reports translucency.
  DrawPrimBufferTessPackVUNCG(primBuffer, palette, flags);
  return result;
}

int VIRaster::DrawPrimBufferPackVUNBW(int primBuffer, int palette, unsigned int flags) {
  FlushDMABufferIfFull();
  VIPrimBuffer &pb = *primBuffers[primBuffer];
  packedSetUp(pb);
  UploadMatrices(&dmaWrite);
  return drawSections(pb, nullptr, palette, flags);
}

int VIRaster::DrawPrimBufferPackVU(int primBuffer, int palette, float alpha, unsigned int flags) {
  FlushDMABufferIfFull();
  VIPrimBuffer &pb = *primBuffers[primBuffer];
  State().objectAlpha = alpha;
  packedSetUp(pb);
  UploadMatrices(&dmaWrite);
  return drawSections(pb, nullptr, palette, flags);
}

// Unpacks three vertex records to floats and subdivides the triangle. The positions come from the
// caller, already scaled and pre-translated; only texture coordinates, normal and colour are read
// from the records. The resulting strips stay in tess for emitTessellated.
int VIRaster::TessTriangle(VIVect3 &a, VIVect3 &b, VIVect3 &c, VIPrimVertexPackVUNCG *ra, VIPrimVertexPackVUNCG *rb,
                           VIPrimVertexPackVUNCG *rc) {
  const VIVect4 &k = State().packingScales;
  VITessVertex v[3];
  const VIVect3 *positions[3] = {&a, &b, &c};
  const VIPrimVertexPackVUNCG *records[3] = {ra, rb, rc};
  for (int i = 0; i < 3; ++i) {
    const unsigned char *r = reinterpret_cast<const unsigned char *>(records[i]);
    VITessVertex &t = v[i];
    t.uv = VIVect2(VILoadLE<int16_t>(r + 12) * k.y, VILoadLE<int16_t>(r + 14) * k.y);
    // Normal and colour bytes are signed: 0xFF reads as -1, not 255.
    t.normal = VIVect3(static_cast<int8_t>(r[24]) * k.z, static_cast<int8_t>(r[25]) * k.z,
                       static_cast<int8_t>(r[26]) * k.z);
    t.color = VIColor32F(static_cast<int8_t>(r[28]) * k.w, static_cast<int8_t>(r[29]) * k.w,
                         static_cast<int8_t>(r[30]) * k.w, static_cast<int8_t>(r[31]) * k.w);
    // Lifted off the surface so that the added light does not fight in
    // depth with the section's own triangle.
    const VIVect3 &p = *positions[i];
    t.position = VIVect3(p.x + t.normal.x * 0.01f, p.y + t.normal.y * 0.01f, p.z + t.normal.z * 0.01f);
  }
  return tess.Tessellate(3, v);
}

// The tessellator's strips of the last triangle, as immediate float strips.
void VIRaster::emitTessellated() {
  for (int i = 0; i < tess.StripCount(); ++i) {
    const VIRasterTess::Strip &s = tess.StripAt(i);
    openImmediate(dmaWrite);
    for (int j = 0; j < s.count; ++j) {
      const VITessVertex &t = tess.OutVertex(s.first + j);
      putImmediateVertex(t.position, t.uv, t.normal, t.color);
    }
    closeImmediate(&dmaWrite, RStrip5Offset);
    // The check runs only between packets: an open one is tracked by pointers into the current
    // buffer, which a send in the middle would leave behind.
    FlushDMABufferIfFull();
  }
}

// Walks the same VIF data that the first pass sent by reference, rejecting by buffer, strip and
// then triangle, and subdivides what lies near the point light. Only sections whose material has
// kTessellate and passes the draw flags take part.
int VIRaster::DrawPrimBufferTessPackVUNCG(int primBuffer, int palette, unsigned int flags) {
  VIRasterRenderState &rs = State();
  if (!rs.pointOn || !tessellationEnabled) return 0;
  VIPrimBuffer &pb = *primBuffers[primBuffer];
  VIVect3 light;
  rs.inverseModelView.Mul(rs.pointWorldPosition, light);
  // Two boxes are needed because the stored bounds and the pre-translated vertices differ by
  // preTransBase. With the light at x 10, range 5 and base x 100, nearLight spans 5 to 15 for the
  // triangles and boxA 105 to 115 for the buffer and strip boxes.
  VIBBox nearLight = cube(light, rs.pointRange);
  VIBBox boxA = cube(VIVect3(light.x + preTransBase.x, light.y + preTransBase.y, light.z + preTransBase.z),
                     rs.pointRange);
  if (!boxA.Intersects(pb.bbox)) return 0;
  constexpr int kRecordQuadwords = 2;  // a PackVUNCG vertex
  // Counts strips across the whole buffer, not per section, so a skipped section must still add
  // its own.
  int strip = 0;
  int unused = 0;
  for (int s = 0; s < pb.numSections; ++s) {
    int strips = pb.SectionStrips(s);
    int material = sectionMaterial(palette, pb.SectionMaterial(s));
    bool wanted =
        material >= 0 && (Material(material)->flags & VIMaterial::kTessellate) && selects(material, flags, unused);
    if (!wanted) {
      strip += strips;
      continue;
    }
    AddMaterial(material, &dmaWrite);
    int q = pb.SectionFirstQuadword(s);
    for (int j = 0; j < strips; ++j, ++strip) {
      int n = pb.StripVertices(strip);
      int first = q + 2;  // after the strip's unpack code and header
      // A strip is an unpack code, a header, two quadwords a vertex and one closing quadword. With
      // 4 vertices from q = 0, the records fill 2 to 9 and the next strip starts at 11. q moves on
      // before the box test so that a rejected strip is still stepped over.
      q += 2 + kRecordQuadwords * n + 1;
      if (!boxA.Intersects(pb.StripBox(strip))) continue;
      VIVect3 p[3];
      VIPrimVertexPackVUNCG *r[3] = {};
      for (int k = 0; k < n; ++k) {
        auto *rec = reinterpret_cast<VIPrimVertexPackVUNCG *>(pb.VIFData(first + kRecordQuadwords * k));
        const unsigned char *b = reinterpret_cast<const unsigned char *>(rec);
        // The mask keeps the group index within the table: 33 becomes 1.
        const VIVect3 &t = preTranslations[VILoadLE<int16_t>(b + 10) & (kPreTranslations - 1)];
        // p and r slide together as a window over the last three vertices, so each position stays
        // paired with its record.
        p[0] = p[1];
        p[1] = p[2];
        r[0] = r[1];
        r[1] = r[2];
        p[2] = VIVect3(VILoadLE<int16_t>(b + 4) * pb.packing.x + t.x, VILoadLE<int16_t>(b + 6) * pb.packing.x + t.y,
                       VILoadLE<int16_t>(b + 8) * pb.packing.x + t.z);
        r[2] = rec;
        // The first two vertices only fill the window; n vertices give n - 2 triangles, and fewer
        // than three give none.
        if (k < 2) continue;
        VIBBox tri;
        tri.Bound(1, p[0]);
        tri.Bound(0, p[1]);
        tri.Bound(0, p[2]);
        // Box against box is a coarse test: a triangle may pass without touching the light's
        // range, which costs work but loses no light.
        if (!nearLight.Intersects(tri)) continue;
        // Odd triangles swap their first two vertices: one winding for all.
        if (k % 2 == 0) {
          TessTriangle(p[0], p[1], p[2], r[0], r[1], r[2]);
        } else {
          // At k = 3 the window holds vertices 1, 2, 3 and they go out as 2, 1, 3. The records
          // swap along with the positions.
          TessTriangle(p[1], p[0], p[2], r[1], r[0], r[2]);
        }
        // The strips have to be emitted now, since tess holds those of the last triangle only.
        emitTessellated();
      }
    }
  }
  return 0;
}
