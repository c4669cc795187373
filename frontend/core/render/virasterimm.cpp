// Immediate drawing: geometry the caller gives vertex by vertex at draw time
// (strips and fans for effects, rectangles of surfaces for the user
// interface, camera-facing billboards, text through the glyph cache). Each
// primitive is one VIF packet written straight into the frame's chain and run
// by the raster program's fan or strip entry; billboards by the billboard
// program. In 2D mode the same path draws in viewport pixels in front of all
// 3D geometry.
#include "frontend/core/base/vibytes.h"
#include "frontend/core/render/viraster.h"
#include "frontend/core/render/virfont.h"
#include "frontend/core/render/visurface.h"
#include "platform/dma.h"

namespace {

// VIF codes carry their command in the top byte. FLUSHA holds the transfer until the microprogram
// and the GIF paths are idle. MSCAL waits for the running microprogram to end, and MSCALF also
// waits for the GIF transfers.
constexpr uint32_t kVifFlushA = 0x13000000;
constexpr uint32_t kVifUnpackV4_32 = 0x6C000000;
constexpr uint32_t kVifMscal = 0x14000000;
constexpr uint32_t kVifMscalf = 0x15000000;
// With this bit set, the unpack address counts from the VIF's current double buffer (TOPS), so new
// data lands beside the half a running program reads. Without it the address is absolute in VU1
// data memory.
constexpr uint32_t kUnpackRelative = 0x8000;
constexpr int kVertexQuadwords = 4;
constexpr int kMaxStringGlyphs = 256;
// The billboard program's entries and its set-up in VU1 data memory.
constexpr uint32_t kBbSetUpEntry = 0;
constexpr uint32_t kBbRenderEntry = 20;
constexpr int kBbRecordQuadwords = 3;
constexpr uint32_t kBbRegionTable = 32;
constexpr int kBbRegionEntries = 28;
constexpr uint64_t kBbPacketTag = 0xB000000000008000ull;  // NLOOP 0, EOP, 11 registers
constexpr uint64_t kBbPacketRegs = 0x044242424421ull;     // RGBAQ, then ST and XYZF2 for the corners
constexpr uint64_t kBbPrimerTag = 0x202A400000008001ull;  // textured blended strip, ST and XYZF2
constexpr uint64_t kBbPrimerRegs = 0x42;
// The depth of 2D vertices: just behind the near plane.
constexpr float k2DDepth = -0.99999899f;

// Texture corners of the billboard regions in strip order (lower left, upper
// left, lower right, upper right): the whole texture, its four quarters, its
// left and right halves.
constexpr float kRegions[7][4][2] = {
    {{0, 1}, {0, 0}, {1, 1}, {1, 0}},
    {{0, 0.5f}, {0, 0}, {0.5f, 0.5f}, {0.5f, 0}},
    {{0.5f, 0.5f}, {0.5f, 0}, {1, 0.5f}, {1, 0}},
    {{0, 1}, {0, 0.5f}, {0.5f, 1}, {0.5f, 0.5f}},
    {{0.5f, 1}, {0.5f, 0.5f}, {1, 1}, {1, 0.5f}},
    {{0, 1}, {0, 0}, {0.5f, 1}, {0.5f, 0}},
    {{0.5f, 1}, {0.5f, 0}, {1, 1}, {1, 0}},
};
// Seven regions of four corners make 28 entries. The unpack count and the size of the set-up
// packet both rest on that constant, so a changed table with an old count must not compile.
static_assert(sizeof(kRegions) / sizeof(kRegions[0][0]) == kBbRegionEntries);

// The first argument becomes the low word, which the VIF meets first, so codes run in argument
// order.
uint64_t vifWords(uint32_t a, uint32_t b) { return uint64_t{a} | uint64_t{b} << 32; }

// Writes one quadword and moves the pointer past it; the packet builders below rely on that
// advance to stay 16-byte aligned.
void putWords(unsigned char *&p, uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
  VIStoreLE<uint32_t>(p, a);
  VIStoreLE<uint32_t>(p + 4, b);
  VIStoreLE<uint32_t>(p + 8, c);
  VIStoreLE<uint32_t>(p + 12, d);
  p += 16;
}

// The unpack code sits in the last word so that its data starts on the next quadword. The words
// before it are NOPs, except that the third can carry a code that has to run first, such as a
// flush. The count field has eight bits.
void putUnpack(unsigned char *&p, uint32_t third, int num, uint32_t address) {
  putWords(p, 0, 0, third, kVifUnpackV4_32 | static_cast<uint32_t>(num) << 16 | address);
}

void putGifTag(unsigned char *&p, uint64_t tag, uint64_t regs) {
  putWords(p, static_cast<uint32_t>(tag), static_cast<uint32_t>(tag >> 32), static_cast<uint32_t>(regs),
           static_cast<uint32_t>(regs >> 32));
}

}  // namespace

// ---- 2D mode ----

int VIRaster::Store2D() {
  // There is one set of saved fields, so this does not nest: a second call before Restore2D would
  // overwrite the 3D state with the 2D one.
  VIRasterRenderState &rs = State();
  saved2DModelView = rs.modelView;
  saved2DProjection = rs.projection;
  saved2DAmbient = rs.ambientOn;
  saved2DSun = rs.sunOn;
  rs.ambientOn = 0;
  rs.sunOn = 0;
  // The light switches have just changed, so the next primitive has to recompute and send the
  // matrix block.
  matrixBlockDirty = 1;
  return 0;
}

int VIRaster::Restore2D() {
  VIRasterRenderState &rs = State();
  rs.ambientOn = saved2DAmbient;
  rs.sunOn = saved2DSun;
  SetModelView(saved2DModelView);
  SetProjection(saved2DProjection);
  return 0;
}

int VIRaster::Begin2D() {
  // The 2D path draws with the raster program, which a billboard batch may have replaced.
  if (currentMicro != 1) UploadRasterMicro(&dmaWrite);
  Store2D();
  VIMatrix44 m;
  m.Identity();
  SetModelView(m);
  // Matrices act on row vectors, so row 3 is the translation: a vertex at z 0 comes out at
  // k2DDepth with w still 1. The model view was set before this line and stays a plain identity;
  // with the offset in both, it would be added twice.
  m[3].z = k2DDepth;
  SetProjection(m);
  return 0;
}

int VIRaster::End2D() {
  immediateMode = 0;
  return Restore2D();
}

// ---- immediate packets ----

int VIRaster::matricesCurrent() {
  // The program check comes first because loading the raster program marks the matrix block dirty,
  // and the test below then sends the matrices along with it.
  if (currentMicro != 1) UploadRasterMicro(&dmaWrite);
  if (matrixBlockDirty) {
    CalcMatrices();
    UploadMatrices(&dmaWrite);
  }
  return 0;
}

// The tag quadword stays open until the packet closes; the vertices start at
// quadword 3.
void VIRaster::openImmediate(VIDmaTag *at) {
  // Quadword 1 is kept for the VIF codes and quadword 2 for the vertex count, neither known until
  // the close. The write pointer itself stays on the tag, so appending any other packet before the
  // close would overwrite the vertices.
  immHeader = at + 1;
  immVertex = reinterpret_cast<unsigned char *>(at + 3);
  immCount = 0;
}

// Four quadwords per vertex, in this order: position with w 1, texture coordinates with 1 in third
// place, normal, colour. kVertexQuadwords has to match, since the close derives its sizes from it.
void VIRaster::putImmediateVertex(const VIVect3 &p, const VIVect2 &uv, const VIVect3 &n, const VIColor32F &c) {
  VIPutQuadF(immVertex, p.x, p.y, p.z, 1.0f);
  VIPutQuadF(immVertex, uv.x, uv.y, 1.0f, 0.0f);
  VIPutQuadF(immVertex, n.x, n.y, n.z, 0.0f);
  VIPutQuadF(immVertex, c.r, c.g, c.b, c.a);
  ++immCount;
}

// Fills in the sizes left open and moves the chain on. A fan of 4 vertices unpacks 4 * 4 + 1 = 17
// quadwords (count and vertices), and its tag covers 4 * 4 + 3 = 19: codes, count, 16 of vertices
// and the call. The unpack's eight-bit count limits a primitive to 63 vertices, which give 253.
void VIRaster::closeImmediate(VIDmaTag **tag, int entry) {
  int n = immCount;
  VIDmaTag *call = reinterpret_cast<VIDmaTag *>(immVertex);
  // The call goes straight after the last vertex, as three NOPs and an MSCAL, so the program
  // starts only once its data has arrived.
  call->tag = 0;
  call->upper = vifWords(0, kVifMscal | static_cast<uint32_t>(entry));
  immHeader->tag = 0;
  immHeader->upper =
      vifWords(0, kVifUnpackV4_32 | static_cast<uint32_t>(kVertexQuadwords * n + 1) << 16 | kUnpackRelative);
  immHeader[1].tag = static_cast<uint32_t>(n);
  immHeader[1].upper = 0;
  (*tag)->tag = hostDmaTag(DMA_TAG_CNT, static_cast<uint32_t>(kVertexQuadwords * n + 3), 0);
  (*tag)->upper = 0;
  *tag = call + 1;
}

int VIRaster::BeginTriStrip() {
  // This can append packets and move dmaWrite, so it has to come before the packet is opened
  // there.
  matricesCurrent();
  openImmediate(dmaWrite);
  // 1 marks an open strip, 2 an open fan and 0 none.
  immediateMode = 1;
  return 0;
}

int VIRaster::BeginTriFan() {
  matricesCurrent();
  openImmediate(dmaWrite);
  immediateMode = 2;
  return 0;
}

int VIRaster::EndTriStrip() {
  closeImmediate(&dmaWrite, RStripOffset);
  immediateMode = 0;
  // The buffer may be sent only now that the packet is closed; an open one has no valid tag or
  // sizes yet.
  return FlushDMABufferIfFull();
}

int VIRaster::EndTriFan() {
  closeImmediate(&dmaWrite, RFanOffset);
  immediateMode = 0;
  return FlushDMABufferIfFull();
}

// Texture coordinates, normal and colour are only remembered here. Vertex writes out the latest of
// each, so set them before it; a value that stays the same, such as a string's colour, need be
// given only once.
int VIRaster::UV(const VIVect2 &uv) {
  immUV = uv;
  return 0;
}

int VIRaster::Normal(const VIVect3 &n) {
  immNormal = n;
  return 0;
}

int VIRaster::Color(const VIColor32F &c) {
  immColor = c;
  return 0;
}

int VIRaster::Vertex(const VIVect3 &p) {
  putImmediateVertex(p, immUV, immNormal, immColor);
  return 0;
}

// A viewport pixel's centre in clip coordinates.
VIVect3 VIRaster::pixelToClip(float x, float y, float z) const {
  // The half pixel moves the position from the corner to the centre, and y is negated because clip
  // space points up. With a half width of 320, pixel 0 gives -319.5 / 320 and pixel 320 gives 0.5
  // / 320.
  return VIVect3((x - viewportHalfWidth + 0.5f) / viewportHalfWidth,
                 -(y - viewportHalfHeight + 0.5f) / viewportHalfHeight, z);
}

int VIRaster::Vertex(const VIVect2I &p) {
  // Only the conversion to clip space happens here; the current matrices still apply. The vertex
  // lands on its pixel under the matrices of Begin2D, whose projection also turns z 0 into the 2D
  // depth.
  return Vertex(pixelToClip(static_cast<float>(p.x), static_cast<float>(p.y), 0.0f));
}

int VIRaster::Vertex(const VIVect2 &p) { return Vertex(pixelToClip(p.x, p.y, 0.0f)); }

int VIRaster::BeginLines() { return -1; }
int VIRaster::EndLines() { return -1; }
int VIRaster::DrawBBox(const VIBBox &, const VIColor32F &) { return -1; }

// ---- blits ----

int VIRaster::BlitBegin(VIDmaTag **tag) {
  // The matrices are recomputed only when dirty but sent for every blit, before the packet opens
  // because the upload writes at the same tag pointer. The raster program must already be
  // resident.
  if (matrixBlockDirty) CalcMatrices();
  UploadMatrices(tag);
  openImmediate(*tag);
  immediateMode = 2;
  return 0;
}

int VIRaster::BlitEnd(VIDmaTag **tag) {
  closeImmediate(tag, RFanOffset);
  immediateMode = 0;
  return 0;
}

int VIRaster::blit(int surface, unsigned int flags, const VIVect2I &pos, const VIVect2I &size, const VIVect2 &uv0,
                   const VIVect2 &uv1, VIAlphaBlendMode mode, float alpha) {
  if (currentMicro != 1) UploadRasterMicro(&dmaWrite);
  // One built-in material serves all blits, its texture and blend mode being rewritten for each
  // call.
  int material = builtinMaterials[kBlit];
  VIMaterial &m = *Material(material);
  // The surface is lent for this one draw: no reference is taken.
  m.passes[0].texture = surface;
  m.passes[0].blendMode = mode;
  m.SetDither((flags & kBlitNoDither) ? 0 : 1);
  // A run of blits with the same surface and blend mode avoids the rebuild. EndScene sets
  // lastBlitSurface to -1, so the comparison starts afresh in the next frame.
  if (surface != lastBlitSurface || mode != lastBlitBlend) {
    m.rebuild = 1;
    lastBlitSurface = surface;
    lastBlitBlend = mode;
  }
  if (AddMaterial(material, &dmaWrite) < 0) {
    // The lent surface is dropped on failure too, or the material would keep naming a surface it
    // holds no reference to.
    m.passes[0].texture = -1;
    return -1;
  }
  BlitBegin(&dmaWrite);
  // Mirroring swaps the texture corners given to the screen corners.
  float left = (flags & kBlitMirrorX) ? uv1.x : uv0.x;
  float right = (flags & kBlitMirrorX) ? uv0.x : uv1.x;
  float top = (flags & kBlitMirrorY) ? uv1.y : uv0.y;
  float bottom = (flags & kBlitMirrorY) ? uv0.y : uv1.y;
  // Set once for all four vertices, as is the colour; only the texture coordinates change between
  // corners.
  Normal(VIVect3(0.0f, 0.0f, 0.0f));
  Color(VIColor32F(1.0f, 1.0f, 1.0f, alpha));
  // The corners run round the rectangle from the upper left, as a fan needs; the order of a strip
  // would leave part of it uncovered.
  UV(VIVect2(left, top));
  Vertex(pos);
  UV(VIVect2(right, top));
  Vertex(VIVect2I(pos.x + size.x, pos.y));
  UV(VIVect2(right, bottom));
  Vertex(VIVect2I(pos.x + size.x, pos.y + size.y));
  UV(VIVect2(left, bottom));
  Vertex(VIVect2I(pos.x, pos.y + size.y));
  BlitEnd(&dmaWrite);
  m.passes[0].texture = -1;
  return FlushDMABufferIfFull();
}

int VIRaster::Blit(int surface, unsigned int flags, const VIVect2I &pos, VIAlphaBlendMode mode, float alpha) {
  const VISurface &s = *surfaces[surface];
  return blit(surface, flags, pos, VIVect2I(s.width, s.height), VIVect2(0.0f, 0.0f), VIVect2(1.0f, 1.0f), mode,
              alpha);
}

int VIRaster::Blit(int surface, unsigned int flags, const VIVect2I &pos, const VIVect2I &srcPos,
                   const VIVect2I &srcSize, VIAlphaBlendMode mode, float alpha) {
  // Passing the source size as the target size as well keeps the copy at one texel per pixel.
  return StretchBlit(surface, flags, pos, srcSize, srcPos, srcSize, mode, alpha);
}

int VIRaster::StretchBlit(int surface, unsigned int flags, const VIVect2I &pos, const VIVect2I &size,
                          const VIVect2I &srcPos, const VIVect2I &srcSize, VIAlphaBlendMode mode, float alpha) {
  const VISurface &s = *surfaces[surface];
  float w = static_cast<float>(s.width);
  float h = static_cast<float>(s.height);
  // Texels become fractions of the surface: a source 64 wide at x 32 in a surface 128 wide runs
  // from 0.25 to 0.75.
  VIVect2 uv0(static_cast<float>(srcPos.x) / w, static_cast<float>(srcPos.y) / h);
  VIVect2 uv1(static_cast<float>(srcPos.x + srcSize.x) / w, static_cast<float>(srcPos.y + srcSize.y) / h);
  return blit(surface, flags, pos, size, uv0, uv1, mode, alpha);
}

// ---- billboards ----

int VIRaster::BeginBillboards(VIBillboard **records, int count) {
  // The request is cut to the limit, so the caller must fill the number of records returned, not
  // the number asked for.
  if (count > kMaxBillboards) count = kMaxBillboards;
  if (count <= 0) {
    *records = nullptr;
    return 0;
  }
  // Loading the program marks the billboard set-up dirty, so the block below always follows a
  // load.
  if (currentMicro != 2) UploadBillboardMicro(&dmaWrite);
  if (billboardDirty) {
    CalcMatrices();
    VIRasterRenderState &rs = State();
    VIMatrix44 toScreen;
    // With row vectors the left factor applies first: projection, then clip to screen.
    toScreen.Mul(rs.projection, rs.clipToScreen);
    // The blending of the current material goes into the set-up as 64 or 128, so the material has
    // to be current before this point.
    bool blends = currentMaterial != -1 && Material(currentMaterial)->passes[0].blendMode != VIAlphaBlendOpaque;
    // Each lone 1 is a quadword of VIF codes, the last of them the call. The sum is 51 and must
    // equal what is written below, because the tag is filled in first.
    constexpr int kSetUpQuadwords = 1 + 12 + 1 + 4 + 1 + kBbRegionEntries + 1 + 2 + 1;
    dmaWrite->tag = hostDmaTag(DMA_TAG_CNT, kSetUpQuadwords, 0);
    dmaWrite->upper = 0;
    unsigned char *p = reinterpret_cast<unsigned char *>(dmaWrite + 1);
    // These unpacks go to fixed addresses, so the flush makes sure that no running program is
    // still reading them. The three matrices take quadwords 0 to 11.
    putUnpack(p, kVifFlushA, 12, 0);
    VIPutMatrixF(p, rs.modelView);
    VIPutMatrixF(p, toScreen);
    VIPutMatrixF(p, rs.modelViewProjection);
    putUnpack(p, 0, 4, 16);
    putGifTag(p, kBbPacketTag, kBbPacketRegs);
    putGifTag(p, kBbPrimerTag, kBbPrimerRegs);
    VIPutQuadF(p, 0.0f, 0.0f, 1.0f, 0.0f);
    putWords(p, 0x2000, 0x2000, 0x2000, 0);
    putUnpack(p, 0, kBbRegionEntries, kBbRegionTable);
    for (const auto &region : kRegions)
      for (const auto &corner : region) VIPutQuadF(p, corner[0], corner[1], 1.0f, 0.0f);
    // Goes to quadwords 12 and 13, between the matrices and the tags at 16.
    putUnpack(p, 0, 2, 12);
    VIPutQuadF(p, 1.0f, 1.0f, 1.0f, 1.0f);
    VIPutQuadF(p, viewportCentreX, viewportCentreY, 128.0f, blends ? 64.0f : 128.0f);
    // The set-up entry runs once per set-up, ahead of the first batch; later batches reuse its
    // result until billboardDirty is set again.
    putWords(p, 0, 0, 0, kVifMscal | kBbSetUpEntry);
    dmaWrite = reinterpret_cast<VIDmaTag *>(p);
    FlushDMABufferIfFull();
    billboardDirty = 0;
  }
  // The write pointer is read again because the flush above may have switched to the other buffer.
  unsigned char *p = reinterpret_cast<unsigned char *>(dmaWrite + 1);
  putUnpack(p, kVifFlushA, kBbRecordQuadwords * count + 1, kUnpackRelative);
  // The count leads the data, and the records handed out follow it inside the DMA buffer itself.
  // The caller fills them in place and must append nothing else before EndBillboards.
  putWords(p, static_cast<uint32_t>(count), 0, 0, 0);
  *records = reinterpret_cast<VIBillboard *>(p);
  billboardCount = count;
  return count;
}

int VIRaster::EndBillboards() {
  // Also the way out after a BeginBillboards that handed out no records.
  if (billboardCount <= 0) return -1;
  int n = billboardCount;
  VIBillboard *records = reinterpret_cast<VIBillboard *>(dmaWrite + 3);
  // The mark is added to the control word the caller has written, so the records must be complete
  // by now.
  records[n - 1].control |= VIBillboard::kLast;
  VIDmaTag *call = dmaWrite + 3 + kBbRecordQuadwords * n;
  call->tag = 0;
  call->upper = vifWords(0, kVifMscalf | kBbRenderEntry);
  // Codes, count, records and call: 2 billboards give 3 * 2 + 3 = 9 quadwords.
  dmaWrite->tag = hostDmaTag(DMA_TAG_CNT, static_cast<uint32_t>(kBbRecordQuadwords * n + 3), 0);
  dmaWrite->upper = 0;
  dmaWrite = call + 1;
  FlushDMABufferIfFull();
  billboardCount = 0;
  return 0;
}

// ---- text ----

// Glyphs side by side from x, one pixel apart. With depth, each vertex is
// placed at that depth in clip space rather than at the 2D depth.
void VIRaster::drawGlyphs(VIRFont &f, const int *glyphs, int count, int x, int top, const float *depth) {
  // The glyphs must already be in the cache and the font's material added, since only their slots
  // are looked up here.
  int bottom = top + f.height;
  for (int i = 0; i < count; ++i) {
    VIRFont::Glyph g = f.GlyphAt(glyphs[i]);
    VIRFont::Slot s = f.SlotAt(g.slot);
    int w = g.width;
    const int corners[4][2] = {{x, top}, {x + w, top}, {x + w, bottom}, {x, bottom}};
    // Each glyph is a fan of its own, so the buffer may be sent between two glyphs of a string.
    BeginTriFan();
    for (int k = 0; k < 4; ++k) {
      UV(VIVect2(s.uv[2 * k], s.uv[2 * k + 1]));
      if (depth != nullptr) {
        Vertex(pixelToClip(static_cast<float>(corners[k][0]), static_cast<float>(corners[k][1]), *depth));
      } else {
        Vertex(VIVect2I(corners[k][0], corners[k][1]));
      }
    }
    EndTriFan();
    x += w + 1;
  }
}

// Serves both character widths. The text is first turned into glyph indices through the cache, and
// a failure there or in the material ends the call before any glyph is drawn.
template <typename C>
int VIRaster::drawString(int font, const VIVect2I &pos, const VIColor32F &color, const C *text, bool centred,
                         unsigned int mode) {
  VIRFont &f = *fonts[font];
  int glyphs[kMaxStringGlyphs];
  int count = f.Cache(*this, text, kMaxStringGlyphs, glyphs);
  if (count < 0) return -1;
  if (AddMaterial(f.material, &dmaWrite) < 0) return -1;
  int x = pos.x;
  int y = pos.y;
  if (centred) {
    int sum = 0;
    // Adds up the same advance that drawGlyphs uses, including the gap after the last glyph:
    // widths 5, 7 and 6 give 21, which moves x left by 10.
    for (int i = 0; i < count; ++i) sum += f.GlyphAt(glyphs[i]).width + 1;
    // Modes 0 and 3 centre on both axes, 1 only vertically and 2 only horizontally.
    switch (mode) {
      case 0:
      case 3:
        x -= sum >> 1;
        y -= f.height >> 1;
        break;
      case 1: y -= f.height >> 1; break;
      case 2: x -= sum >> 1; break;
      default: return -1;
    }
  }
  Color(color);
  drawGlyphs(f, glyphs, count, x, y, nullptr);
  return 0;
}

int VIRaster::DrawString(int font, const VIVect2I &pos, const VIColor32F &color, const char *text) {
  return drawString(font, pos, color, text, false, 0);
}

int VIRaster::DrawString(int font, const VIVect2I &pos, const VIColor32F &color, const unsigned short *text) {
  return drawString(font, pos, color, text, false, 0);
}

int VIRaster::DrawCenteredString(int font, const VIVect2I &pos, const VIColor32F &color, const char *text,
                                 unsigned int mode) {
  return drawString(font, pos, color, text, true, mode);
}

int VIRaster::DrawCenteredString(int font, const VIVect2I &pos, const VIColor32F &color, const unsigned short *text,
                                 unsigned int mode) {
  return drawString(font, pos, color, text, true, mode);
}

// The point's screen pixel and its depth in normalised device coordinates;
// false for a point at w 0, which has no screen position.
bool VIRaster::projectPoint(const VIVect3 &point, int &sx, int &sy, float &depth) const {
  const VIRasterRenderState &rs = State();
  VIMatrix44 mvp;
  mvp.Mul(rs.modelView, rs.projection);
  VIVect4 q;
  for (int c = 0; c < 4; ++c) q[c] = point.x * mvp[0][c] + point.y * mvp[1][c] + point.z * mvp[2][c] + mvp[3][c];
  // The outputs are left untouched in this case.
  if (q.w == 0.0f) return false;
  float nx = q.x / q.w, ny = q.y / q.w;
  depth = q.z / q.w;
  // Maps -1 to 0, 0 to the middle and 1 to the full width; the cast drops the fraction. Below, y
  // is negated because screen rows count downwards.
  sx = static_cast<int>(nx * halfScreenWidth + halfScreenWidth);
  sy = static_cast<int>(-ny * halfScreenHeight + halfScreenHeight);
  return true;
}

int VIRaster::DrawCenteredString(int font, const VIVect3 &point, const VIColor32F &color, const char *text) {
  VIRFont &f = *fonts[font];
  int glyphs[kMaxStringGlyphs];
  int count = f.Cache(*this, text, kMaxStringGlyphs, glyphs);
  if (count < 0) return -1;
  if (AddMaterial(f.material, &dmaWrite) < 0) return -1;
  int sx = 0, sy = 0;
  float depth = 0.0f;
  // The projection needs the 3D matrices, so it comes before Store2D. The failure exits come
  // earlier too and so have nothing to restore.
  if (!projectPoint(point, sx, sy, depth)) return -1;
  Store2D();
  VIMatrix44 identity;
  identity.Identity();
  // With identity matrices the clip positions from drawGlyphs pass through unchanged, at the
  // point's own depth. The text therefore keeps its pixel size at any distance.
  SetModelView(identity);
  SetProjection(identity);
  int sum = 0;
  for (int i = 0; i < count; ++i) sum += f.GlyphAt(glyphs[i]).width + 1;
  Color(color);
  drawGlyphs(f, glyphs, count, sx - (sum >> 1), sy - (f.height >> 1), &depth);
  return Restore2D();
}

int VIRaster::CalcCenteredStringScreenRect(int font, const VIVect3 &point, const char *text, VIRect &rect) {
  VIRFont &f = *fonts[font];
  int sx = 0, sy = 0;
  float depth = 0.0f;
  projectPoint(point, sx, sy, depth);
  int w = f.GetStringWidth(text, 1);
  int h = f.height;
  // The right edge is measured from the left one, so an odd width is kept whole: 21 centred on 100
  // runs from 90 to 111.
  rect.left = sx - (w >> 1);
  rect.top = sy - (h >> 1);
  rect.right = rect.left + w;
  rect.bottom = rect.top + h;
  return 0;
}

int VIRaster::GetWidth(int font, char c) {
  // Adds the one-pixel gap that drawGlyphs leaves after a glyph; a negative width from the font
  // counts as no advance at all.
  int w = fonts[font]->GetWidth(c);
  return w < 0 ? 0 : w + 1;
}

int VIRaster::GetWidth(int font, unsigned short c) {
  int w = fonts[font]->GetWidth(c);
  return w < 0 ? 0 : w + 1;
}

int VIRaster::GetStringWidth(int font, const char *text) { return fonts[font]->GetStringWidth(text, 1); }

int VIRaster::GetStringWidth(int font, const unsigned short *text) { return fonts[font]->GetStringWidth(text, 1); }

// The size reported is the height in pixels that drawGlyphs gives each glyph.
int VIRaster::GetPointSize(int font) { return fonts[font]->height; }
