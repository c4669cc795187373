// A material: up to three layers (passes), each textured, solid or
// wireframe, with its colour, blend mode, wrap, UV transform and scrolling,
// and the material-wide depth, dither and tessellation switches and an
// emissive colour. The renderer turns it into a GS register packet for the
// raster microprogram whenever it changed (the rebuild flag).
#pragma once

#include <cstdint>

#include "frontend/core/math/vicolor.h"
#include "frontend/core/math/vimatrix33.h"
#include "frontend/core/files/viresource.h"
#include "frontend/core/math/vivect.h"

class VIRaster;
class VIDictionary;

enum VIMaterialFillType : int32_t { VIMaterialFilled = 0, VIMaterialWireframe = 1 };

enum VIMaterialWrapMode : int32_t {
  VIMaterialWrapRepeat = 0,
  VIMaterialWrapClampU = 1,
  VIMaterialWrapClampV = 2,
  VIMaterialWrapClampUV = 3,
};

enum VIAlphaBlendMode : int32_t {
  VIAlphaBlendOpaque = 0,
  VIAlphaBlendAdditive = 1,
  VIAlphaBlendSubtractive = 2,
  VIAlphaBlendAlpha = 3,
  VIAlphaBlendDestTimesSrcAlpha = 4,
};

// One quadword of a packet, as four 32-bit words.
struct alignas(16) VIQWord {
  uint32_t w[4];
};
static_assert(sizeof(VIQWord) == 16);

struct alignas(16) VIMaterialPass {
  // Pass flags.
  static constexpr int32_t kModulate = 1 << 0;
  static constexpr int32_t kClampU = 1 << 1;
  static constexpr int32_t kClampV = 1 << 2;
  static constexpr int32_t kNearest = 1 << 3;
  static constexpr int32_t kUVSet2 = 1 << 4;
  static constexpr int32_t kWireframe = 1 << 5;
  static constexpr float kDefaultLODBias = 0.79999995f;

  int32_t texture = -1;
  int32_t flags = 0;
  VIColor32 color{255, 255, 255, 255};
  int32_t blendMode = VIAlphaBlendOpaque;
  VIMatrix33 uvTransform = identity();
  float lodBias = kDefaultLODBias;
  VIVect2 uvRate;
  VIVect2 uvOffset;
  int32_t uploadKey = -1;
  // {value, register address}: TEX0_1, TEX1_1, MIPTBP1_1, MIPTBP2_1.
  alignas(16) uint64_t regs[4][2] = {};

  static VIMatrix33 identity() {
    VIMatrix33 m;
    m.Identity();
    return m;
  }
};

struct alignas(16) VIMaterial {
  // Material flags.
  static constexpr int32_t kZTest = 1 << 0;
  static constexpr int32_t kZWrite = 1 << 1;
  static constexpr int32_t kAnimatedUVs = 1 << 2;
  static constexpr int32_t kDither = 1 << 4;
  static constexpr int32_t kTessellate = 1 << 5;
  static constexpr int32_t kDefaultFlags = kZTest | kZWrite | kDither;
  static constexpr int kMaxLayers = 3;
  static constexpr int kPassQuadwords = 17;
  // 2 + 3 x 17 quadwords.
  static constexpr int kPacketQuadwords = 2 + kMaxLayers * kPassQuadwords;
  static constexpr int kPacketBytes = 16 * kPacketQuadwords;
  // Where the packet lands in VU1 data memory.
  static constexpr int kVU1Address = 435;

  VIMaterial();

  int Init(int layers);
  int InitSolidFill();
  int InitWireframe();
  int SetNumLayers(int n, VIRaster &raster, VIDictionary &dictionary);
  int GetNumLayers() const { return layerCount; }
  int SetZTest(int on);
  int SetZWrite(int on);
  int SetDither(int on);
  int SetTessellate(int on);
  int SetEmissiveColor(const VIColor32 &c);
  int SetLayerFillType(int i, VIMaterialFillType t);
  int SetLayerTexture(int i, int surface, VIRaster &raster, VIDictionary &dictionary);
  int GetLayerTexture(int i) const { return passes[i].texture; }
  int SetLayerColor(int i, const VIColor32 &c);
  const VIColor32 &GetLayerColor(int i) const { return passes[i].color; }
  int SetLayerModulate(int i, int on);
  int SetLayerWrapMode(int i, VIMaterialWrapMode m);
  int GetLayerWrapMode(int i) const { return (passes[i].flags >> 1) & 3; }
  int SetLayerBlendMode(int i, VIAlphaBlendMode m);
  int GetLayerBlendMode(int i) const { return passes[i].blendMode; }
  int SetLayerUVTransform(int i, const VIMatrix33 &m);
  int SetLayerUVRate(int i, const VIVect2 &rate);
  int SetLayerTextureLODBias(int i, float bias);
  int SetLayerMagFilter(int i, int linear);
  int SetLayerUVSet(int i, int set);
  int CopyLayer(int from, int to, VIRaster &raster, VIDictionary &dictionary);
  // Advances the scrolling of the animated UVs to the time.
  int Process(long time);
  // Writes the packet (2 + 17n quadwords) and returns its quadword count.
  int ConstructDMAPacket(VIRaster &raster, VIQWord *out);
  int ConstructTextPass(int pass, VIRaster &raster, VIQWord *out);
  int ConstructSolidFillPass(int pass, VIRaster &raster, VIQWord *out);
  int ConstructWirePass(int pass, VIRaster &raster, VIQWord *out);

  VIResource resource;
  int32_t layerCount = 0;
  int32_t flags = kDefaultFlags;
  VIColor32 emissive{0, 0, 0, 0};
  int64_t uvTime = 0;
  int32_t rebuild = 1;
  int32_t cacheEntry = -1;
  VIMaterialPass passes[kMaxLayers];

 private:
  void initPass(int i);
  void setPassFlag(int i, int32_t bit, bool on);
};
