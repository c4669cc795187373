/*
 * Holds a material's layers and settings and builds the packet that loads them into vector unit
 * memory. Setters store a value and, where the packet or the texture registers depend on it, raise
 * `rebuild`; ConstructDMAPacket writes one block per layer, textured, solid or wireframe, and
 * clears it. A textured block copies the registers that VIEESurfCache::Set left in the pass, so
 * the texture has to be cached before the packet is built. Layers hold counted references to their
 * surfaces, taken with ShareSurface and given back with ReleaseSurface.
 */
#include "frontend/core/render/vimaterial.h"

#include <cstring>

#include "frontend/core/render/viraster.h"
#include "platform/gsregs.h"

namespace {

constexpr uint32_t kVifFlushE = 0x10000000;
constexpr uint32_t kVifUnpackV4_32 = 0x6C000000;
constexpr float kByteToUnit = 0.0039215684f;

// Pass kinds the raster microprogram reads from a pass's first word.
constexpr uint32_t kPassSolid = 0;
constexpr uint32_t kPassTextured = 1;
constexpr uint32_t kPassWire = 2;
constexpr uint32_t kPassTexturedClamped = 3;

// For register writes the low half is the value and the high half the register's address, as the
// GIF's A+D format wants them.
void put64(VIQWord &q, uint64_t lo, uint64_t hi) {
  q.w[0] = static_cast<uint32_t>(lo);
  q.w[1] = static_cast<uint32_t>(lo >> 32);
  q.w[2] = static_cast<uint32_t>(hi);
  q.w[3] = static_cast<uint32_t>(hi >> 32);
}

void putFloats(VIQWord &q, float a, float b, float c) {
  std::memcpy(&q.w[0], &a, 4);
  std::memcpy(&q.w[1], &b, 4);
  std::memcpy(&q.w[2], &c, 4);
}

void putFloats(VIQWord &q, float a, float b, float c, float d) {
  putFloats(q, a, b, c);
  std::memcpy(&q.w[3], &d, 4);
}

uint64_t alphaReg(int blend) {
  switch (blend) {
    case VIAlphaBlendAdditive: return 0x8000000048ull;
    case VIAlphaBlendSubtractive: return 0x8000000042ull;
    case VIAlphaBlendAlpha: return 0x8000000044ull;
    case VIAlphaBlendDestTimesSrcAlpha: return 0x8000000089ull;
    default: return 0x8000000064ull;
  }
}

// The depth buffer with only its pointer and format, writes masked off when
// the material does not write depth.
uint64_t zbufReg(const VIMaterial &m, VIRaster &raster) {
  uint64_t z = raster.GetZBufferReg() & 0x0F0001FFull;
  if (!(m.flags & VIMaterial::kZWrite)) z |= uint64_t{1} << 32;
  return z;
}

}  // namespace

VIMaterial::VIMaterial() {
  for (VIMaterialPass &p : passes) p.color = VIColor32(0, 0, 0, 255);
}

// Writes -1 over the texture without releasing it, so the layer must hold no reference at this
// point. SetNumLayers leaves dropped layers at -1, which keeps that true when they come back.
void VIMaterial::initPass(int i) {
  VIMaterialPass &p = passes[i];
  p.texture = -1;
  p.flags = VIMaterialPass::kModulate;
  p.color = VIColor32(255, 255, 255, 255);
  p.blendMode = VIAlphaBlendOpaque;
  p.uvTransform.Identity();
  p.uvOffset = VIVect2();
}

void VIMaterial::setPassFlag(int i, int32_t bit, bool on) {
  if (on) {
    passes[i].flags |= bit;
  } else {
    passes[i].flags &= ~bit;
  }
  rebuild = 1;
}

int VIMaterial::Init(int layers) {
  layerCount = layers;
  flags = kDefaultFlags;
  emissive = VIColor32(0, 0, 0, 0);
  rebuild = 1;
  for (int i = 0; i < layers && i < kMaxLayers; ++i) {
    initPass(i);
    passes[i].uvRate = VIVect2();
    passes[i].uploadKey = -1;
    passes[i].lodBias = VIMaterialPass::kDefaultLODBias;
  }
  return 0;
}

int VIMaterial::InitSolidFill() { return Init(1); }

int VIMaterial::InitWireframe() {
  Init(1);
  passes[0].flags = VIMaterialPass::kModulate | VIMaterialPass::kWireframe;
  return 0;
}

int VIMaterial::SetNumLayers(int n, VIRaster &raster, VIDictionary &dictionary) {
  // Accepts 0 to 3 layers. Of the two loops below at most one runs, depending on whether the count
  // grows or shrinks.
  if (n >= 4 || n < 0) return -1;
  for (int i = layerCount; i < n; ++i) initPass(i);
  for (int i = n; i < layerCount; ++i) {
    if (passes[i].texture != -1) {
      raster.ReleaseSurface(passes[i].texture, dictionary);
      passes[i].texture = -1;  // the reference went with the layer
    }
  }
  layerCount = n;
  rebuild = 1;
  return 0;
}

int VIMaterial::SetZTest(int on) {
  flags = on ? (flags | kZTest) : (flags & ~kZTest);
  rebuild = 1;
  return 0;
}

int VIMaterial::SetZWrite(int on) {
  flags = on ? (flags | kZWrite) : (flags & ~kZWrite);
  rebuild = 1;
  return 0;
}

// Dither acts through the dither matrix the renderer sets for the material,
// not through its packet.
int VIMaterial::SetDither(int on) {
  flags = on ? (flags | kDither) : (flags & ~kDither);
  return 0;
}

// The packet built here does not depend on this flag, so it needs no rebuild.
int VIMaterial::SetTessellate(int on) {
  flags = on ? (flags | kTessellate) : (flags & ~kTessellate);
  return 0;
}

int VIMaterial::SetEmissiveColor(const VIColor32 &c) {
  emissive = c;
  rebuild = 1;
  return 0;
}

int VIMaterial::SetLayerFillType(int i, VIMaterialFillType t) {
  setPassFlag(i, VIMaterialPass::kWireframe, t == VIMaterialWireframe);
  return 0;
}

int VIMaterial::SetLayerTexture(int i, int surface, VIRaster &raster, VIDictionary &dictionary) {
  if (passes[i].texture != -1) raster.ReleaseSurface(passes[i].texture, dictionary);
  passes[i].texture = surface;
  if (surface != -1) raster.ShareSurface(surface);
  rebuild = 1;
  return 0;
}

int VIMaterial::SetLayerColor(int i, const VIColor32 &c) {
  passes[i].color = c;
  rebuild = 1;
  return 0;
}

int VIMaterial::SetLayerModulate(int i, int on) {
  setPassFlag(i, VIMaterialPass::kModulate, on != 0);
  return 0;
}

int VIMaterial::SetLayerWrapMode(int i, VIMaterialWrapMode m) {
  if (m < 0 || m > 3) return -1;
  // Shifted by one, the mode's two bits land where ConstructTextPass reads U and V clamping: mode
  // 3 sets both, mode 0 neither.
  passes[i].flags = (passes[i].flags & ~(VIMaterialPass::kClampU | VIMaterialPass::kClampV)) | (m << 1);
  rebuild = 1;
  return 0;
}

int VIMaterial::SetLayerBlendMode(int i, VIAlphaBlendMode m) {
  passes[i].blendMode = m;
  rebuild = 1;
  return 0;
}

int VIMaterial::SetLayerUVTransform(int i, const VIMatrix33 &m) {
  passes[i].uvTransform = m;
  rebuild = 1;
  return 0;
}

int VIMaterial::SetLayerUVRate(int i, const VIVect2 &rate) {
  passes[i].uvRate = rate;
  // The flag covers the whole material, so a zero rate for one layer leaves it as it is.
  if (rate.x != 0.0f || rate.y != 0.0f) flags |= kAnimatedUVs;
  rebuild = 1;
  return 0;
}

int VIMaterial::SetLayerTextureLODBias(int i, float bias) {
  passes[i].lodBias = bias;
  rebuild = 1;
  return 0;
}

// Cache's Set reads this flag, not the packet builder; the raised `rebuild` is what makes Cache
// call Set again for a resident surface.
int VIMaterial::SetLayerMagFilter(int i, int linear) {
  setPassFlag(i, VIMaterialPass::kNearest, linear == 0);
  return 0;
}

int VIMaterial::SetLayerUVSet(int i, int set) {
  setPassFlag(i, VIMaterialPass::kUVSet2, set != 0);
  return 0;
}

int VIMaterial::CopyLayer(int from, int to, VIRaster &raster, VIDictionary &dictionary) {
  // Without this the layer would release its own texture before sharing it again.
  if (from == to) return 0;
  const VIMaterialPass &s = passes[from];
  VIMaterialPass &d = passes[to];
  d.flags = s.flags;
  d.color = s.color;
  d.blendMode = s.blendMode;
  d.uvTransform = s.uvTransform;
  d.uvRate = s.uvRate;
  d.uvOffset = s.uvOffset;
  d.lodBias = s.lodBias;
  int texture = s.texture;
  if (d.texture != -1) raster.ReleaseSurface(d.texture, dictionary);
  d.texture = texture;
  if (texture != -1) raster.ShareSurface(texture);
  // The registers and upload key are not copied; with `rebuild` raised, the next Cache call
  // computes them for the new layer.
  rebuild = 1;
  return 0;
}

int VIMaterial::Process(long time) {
  // Several packets built at the same time value move the offsets just once.
  if (time == uvTime) return 0;
  if (layerCount == 0) {
    uvTime = time;
    return 0;
  }
  // The difference is taken as 32-bit milliseconds and scaled to seconds.
  float dt = static_cast<float>(static_cast<int32_t>(time - uvTime)) * 0.00099999993f;
  auto wrap = [](float v) {
    // Drops the whole part and keeps the sign: 1.25 becomes 0.25 and -1.25 becomes -0.25. A small
    // offset keeps its precision however long the texture scrolls.
    if (v > 1.0f || v < -1.0f) v -= static_cast<float>(static_cast<int32_t>(v));
    return v;
  };
  for (int i = 0; i < layerCount && i < kMaxLayers; ++i) {
    VIMaterialPass &p = passes[i];
    if (p.texture < 0) continue;
    p.uvOffset.x = wrap(p.uvOffset.x + p.uvRate.x * dt);
    p.uvOffset.y = wrap(p.uvOffset.y + p.uvRate.y * dt);
  }
  uvTime = time;
  return 0;
}

// The quadwords sit at fixed places: the pass kind, a GIF tag with its registers, three tags for
// drawing, the colour, then the three rows of the UV transform. The solid and wire passes keep
// tags and colour at the same indices.
int VIMaterial::ConstructTextPass(int pass, VIRaster &raster, VIQWord *out) {
  const VIMaterialPass &p = passes[pass];
  bool blend = p.blendMode != VIAlphaBlendOpaque;
  bool ztest = (flags & kZTest) != 0;
  bool clamped = (p.flags & (VIMaterialPass::kClampU | VIMaterialPass::kClampV)) != 0;
  out[0].w[0] = clamped ? kPassTexturedClamped : kPassTextured;
  out[0].w[1] = out[0].w[2] = out[0].w[3] = 0;
  // The loop count of 8 must match the register writes in out[2] to out[9].
  put64(out[1], 0x1000000000008008ull, kGsGifRegsAD);
  uint64_t test = p.blendMode == VIAlphaBlendOpaque ? (ztest ? 0x5080Bull : 0x3080Bull)
                                                    : (ztest ? 0x53001ull : 0x33001ull);
  put64(out[2], test, GS_TEST_1);
  put64(out[3], alphaReg(p.blendMode), GS_ALPHA_1);
  uint64_t clamp = uint64_t((p.flags >> 1) & 1) | uint64_t((p.flags >> 2) & 1) << 2;
  put64(out[4], clamp, GS_CLAMP_1);
  for (int r = 0; r < 4; ++r) put64(out[5 + r], p.regs[r][0], p.regs[r][1]);
  put64(out[9], zbufReg(*this, raster), GS_ZBUF_1);
  bool fog = raster.fogEnabled && p.blendMode != VIAlphaBlendDestTimesSrcAlpha;
  // Fog adds 32 and blending 64. The base values added below are all under 32, so the sums never
  // carry into these bits.
  uint64_t prim = uint64_t(fog) << 5 | uint64_t(blend) << 6;
  put64(out[10], 0x3000400000008003ull + ((prim + 0x1C) << 47), 0x412);
  put64(out[11], 0x3000400000008003ull + ((prim + 0x1D) << 47), 0x412);
  put64(out[12], 0x2000400000008003ull + ((prim + 0x0A) << 47), 0x41);
  // A full byte of 255 becomes about 128, which the GS takes as 1.0 when it modulates a texture.
  // Blending then halves alpha to about 64.
  auto scaled = [](uint8_t b) { return static_cast<float>(b) * kByteToUnit * 128.0f; };
  float a = scaled(p.color.a);
  if (blend) a *= 0.5f;
  putFloats(out[13], scaled(p.color.r), scaled(p.color.g), scaled(p.color.b), a);
  const VIMatrix33 &m = p.uvTransform;
  putFloats(out[14], m[0].x, m[0].y, m[0].z);
  putFloats(out[15], m[1].x, m[1].y, m[1].z);
  // Scrolling is added on the way out, so the stored transform stays as it was set.
  putFloats(out[16], m[2].x + p.uvOffset.x, m[2].y + p.uvOffset.y, m[2].z);
  return 0;
}

int VIMaterial::ConstructSolidFillPass(int pass, VIRaster &raster, VIQWord *out) {
  const VIMaterialPass &p = passes[pass];
  bool blend = p.blendMode != VIAlphaBlendOpaque;
  // The zeroed first word is also the pass kind, kPassSolid.
  std::memset(&out[0], 0, sizeof(VIQWord));
  put64(out[1], 0x1000000000008003ull, kGsGifRegsAD);
  put64(out[2], (flags & kZTest) ? 0x50000ull : 0x30000ull, GS_TEST_1);
  put64(out[3], alphaReg(p.blendMode), GS_ALPHA_1);
  put64(out[4], zbufReg(*this, raster), GS_ZBUF_1);
  put64(out[10], blend ? 0x2026400000008003ull : 0x2006400000008003ull, 0x41);
  put64(out[11], blend ? 0x2026C00000008003ull : 0x2006C00000008003ull, 0x41);
  put64(out[12], blend ? 0x2025400000008003ull : 0x2005400000008003ull, 0x41);
  // With no texture to modulate, colours keep the full range up to 255; blending brings a full
  // alpha to 127.5, close to the GS's 1.0 of 128.
  auto scaled = [](uint8_t b) { return static_cast<float>(b) * (1.0f / 255.0f) * 255.0f; };
  float a = scaled(p.color.a);
  if (blend) a *= 0.5f;
  putFloats(out[13], scaled(p.color.r), scaled(p.color.g), scaled(p.color.b), a);
  return 0;
}

// Depth test and blending are fixed here, so the material's depth flags and the layer's blend mode
// have no effect on wireframe.
int VIMaterial::ConstructWirePass(int pass, VIRaster &, VIQWord *out) {
  const VIMaterialPass &p = passes[pass];
  out[0].w[0] = kPassWire;
  out[0].w[1] = out[0].w[2] = out[0].w[3] = 0;
  put64(out[1], 0x1000000000008002ull, kGsGifRegsAD);
  put64(out[2], 0x50000ull, GS_TEST_1);
  put64(out[3], 0x8000000064ull, GS_ALPHA_1);
  put64(out[10], 0x2006400000008003ull, 0x41);
  put64(out[11], 0x2006C00000008003ull, 0x41);
  put64(out[12], 0x2005400000008003ull, 0x41);
  auto scaled = [](uint8_t b) { return static_cast<float>(b) * kByteToUnit * 128.0f; };
  putFloats(out[13], scaled(p.color.r), scaled(p.color.g), scaled(p.color.b), scaled(p.color.a));
  return 0;
}

// Returns the quadwords written; `out` must have room for two plus kPassQuadwords for each layer
// drawn.
int VIMaterial::ConstructDMAPacket(VIRaster &raster, VIQWord *out) {
  // Has to come before the passes are written, as they copy the current offsets.
  if (flags & kAnimatedUVs) Process(raster.GetTime());
  int n = raster.multiTexture ? layerCount : (layerCount > 0 ? 1 : 0);
  out[0].w[0] = out[0].w[1] = 0;
  // FLUSHE waits for the running microprogram to end, so the material it is reading is not
  // overwritten.
  out[0].w[2] = kVifFlushE;
  // The extra quadword in the count is the one holding the number of passes.
  out[0].w[3] = kVifUnpackV4_32 | static_cast<uint32_t>(kPassQuadwords * n + 1) << 16 | kVU1Address;
  out[1].w[0] = static_cast<uint32_t>(n);
  out[1].w[1] = out[1].w[2] = out[1].w[3] = 0;
  for (int p = 0; p < n; ++p) {
    VIQWord *q = out + 2 + kPassQuadwords * p;
    // Wireframe is tested first, so a wire layer that also has a texture is drawn without it.
    if (passes[p].flags & VIMaterialPass::kWireframe) {
      ConstructWirePass(p, raster, q);
    } else if (passes[p].texture != -1) {
      ConstructTextPass(p, raster, q);
    } else {
      ConstructSolidFillPass(p, raster, q);
    }
  }
  rebuild = 0;
  return 2 + kPassQuadwords * n;
}
