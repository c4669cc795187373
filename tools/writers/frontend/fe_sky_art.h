// Test art of the scene's sky, weather and effect volumes, each piece in a
// colour of its own so that a picture tells them apart:
// - solid cards registered by name: drops ("rain.tga" light blue, "snow.tga"
//   white), "splash.tga" (cyan), the sky layers ("PS2FHSky_Sunny.tga" sky
//   blue, "PS2FHSky_DarkClouds.tga" dark grey), "star.tga" (white),
//   "lightning_patch.tga" (pale violet), the effect volumes' leaves (orange),
//   shafts (pale yellow), fog (light grey) and dust (tan) cards, and the
//   flash and fireball cards;
// - simple sprites: "sky" (an inward box around the camera, its layer the
//   sky's own deep blue card in two layers, the second at a quarter alpha), "KZTW_Skydome_360" (the same box in
//   green-blue), "Sun" (yellow), "Corona" (orange) and "Moon" (pale grey)
//   cards that face the origin from their places in sky space.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "frontend/core/base/vibytes.h"
#include "frontend/core/scene/vidictionary.h"
#include "frontend/core/base/vihash.h"
#include "frontend/core/render/vimaterial.h"
#include "frontend/core/render/viprimbuffer.h"
#include "frontend/core/render/viraster.h"
#include "frontend/core/scene/viscene.h"
#include "frontend/core/sprites/visimplesprite.h"
#include "frontend/core/render/visurface.h"

namespace toolwriters {

struct FeCard {
  const char *name;
  uint32_t rgba;  // 0xRRGGBBAA
};

// The colours of the named cards.
constexpr FeCard kFeSkyCards[] = {
    {"rain.tga", 0x80C0FFFFu},          {"snow.tga", 0xFFFFFFFFu},
    {"splash.tga", 0x00FFFFFFu},        {"PS2FHSky_Sunny.tga", 0x60A0FFFFu},
    {"PS2FHSky_DarkClouds.tga", 0x404040FFu}, {"star.tga", 0xFFFFFFFFu},
    {"lightning_patch.tga", 0xC0A0FFFFu}, {"flash.tga", 0xFFFFE0FFu},
    {"fireball.tga", 0xFF4000FFu},
};
constexpr FeCard kFeVolumeCards[] = {
    {"leaf.tga", 0xFF8000FFu},
    {"shaft.tga", 0xFFFFA0FFu},
    {"fog.tga", 0xC0C0C0FFu},
    {"dust.tga", 0xC0A070FFu},
};
constexpr uint32_t kFeSkyLayer = 0x102080FFu;    // the sky sprite's own texture
constexpr uint32_t kFeDomeLayer = 0x208060FFu;   // the plane-1 dome's
constexpr uint32_t kFeSunColour = 0xFFFF00FFu;
constexpr uint32_t kFeCoronaColour = 0xFF8000FFu;
constexpr uint32_t kFeMoonColour = 0xD0D0D0FFu;

// A size x size (16 at least) 32-bit surface of one colour, registered under the name
// when one is given; its handle (the caller holds its one reference) or -1.
inline int writeFrontEndCard(VIRaster &raster, VIDictionary &dictionary, const char *name, uint32_t rgba,
                             int size = 16) {
  int s = raster.CreateSurface(1);
  if (s < 0) return -1;
  VISurface &surface = *raster.Surface(s);
  if (surface.Init(raster, size, size, VIBitDepth32, 1) < 0) return -1;
  int stride;
  VIPixelStore store;
  unsigned char *p;
  if (surface.LockMipLevel(0, stride, store, &p) < 0) return -1;
  // Stored red first: 0xAABBGGRR as a little-endian word.
  const uint32_t word = (rgba >> 24 & 0xFF) | (rgba >> 8 & 0xFF00) | (rgba << 8 & 0xFF0000) | (rgba << 24);
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) VIStoreLE<uint32_t>(p + y * stride + 4 * x, word);
  if (surface.UnlockMipLevel(0) < 0) return -1;
  if (name && dictionary.Add(surface.resource, VIHashResourceID(name), VIResourceSurface, s) < 0) return -1;
  return s;
}

// Quads of four corners each (within 2,047 units of the origin) (a strip: c0, c1, c3, c2 order as given), white
// vertices with texture coordinates over the whole card; the caller holds
// the buffer's one reference, or -1.
inline int writeFrontEndQuads(VIRaster &raster, const VIVect3 *corners, int quads) {
  int h = raster.CreatePrimBuffer(1);
  if (h < 0) return -1;
  VIPrimBuffer &pb = *raster.PrimBuffer(h);
  if (pb.Init(raster, PackVUNC, 1, quads, 4 * quads) < 0) return -1;
  pb.Lock();
  pb.SetPacking(4, 12, 7);
  VIColor32 white(255, 255, 255, 255);
  pb.BeginMaterial(0);
  // Packed: positions in sixteenths, texture coordinates in 4096ths.
  const int16_t uvs[4][2] = {{0, 0}, {4096, 0}, {0, 4096}, {4096, 4096}};
  VIVect3S8 n(0, 0, -127);
  for (int q = 0; q < quads; ++q) {
    pb.Begin(0);
    for (int k = 0; k < 4; ++k) {
      VIVect2S16 uv(uvs[k][0], uvs[k][1]);
      pb.UV0(uv);
      pb.Normal(n);
      pb.Color(white);
      const VIVect3 &c = corners[4 * q + k];
      VIVect3S16 v(static_cast<int16_t>(c.x * 16.0f), static_cast<int16_t>(c.y * 16.0f),
                   static_cast<int16_t>(c.z * 16.0f));
      pb.Vertex(v);
    }
    pb.End();
  }
  pb.EndMaterial();
  pb.CalcBVolumes(0, nullptr);
  return pb.Unlock() < 0 ? -1 : h;
}

// A palette of one unlit material whose layer shows the surface, modulated
// by the layer colour; blend mode by the caller.
inline int writeFrontEndCardPalette(VIRaster &raster, VIDictionary &dictionary, int surface,
                                    VIAlphaBlendMode blend = VIAlphaBlendOpaque) {
  int pal = raster.CreateMaterialPal(1, 1);
  if (pal < 0) return -1;
  VIMaterial &m = *raster.Material(raster.GetMaterialPalEntry(pal, 0));
  m.Init(1);
  m.SetLayerFillType(0, VIMaterialFilled);
  m.SetLayerModulate(0, 1);
  m.SetLayerBlendMode(0, blend);
  m.SetLayerColor(0, VIColor32(255, 255, 255, 255));
  m.SetLayerTexture(0, surface, raster, dictionary);
  return pal;
}

// The sky's palette: one material of two layers of the same card, the
// second at a quarter alpha, as a sky at rest shows itself.
inline int writeFrontEndSkyPalette(VIRaster &raster, VIDictionary &dictionary, int surface) {
  int pal = writeFrontEndCardPalette(raster, dictionary, surface);
  if (pal < 0) return -1;
  VIMaterial &m = *raster.Material(raster.GetMaterialPalEntry(pal, 0));
  if (m.SetNumLayers(2, raster, dictionary) < 0 || m.CopyLayer(0, 1, raster, dictionary) < 0) return -1;
  m.SetLayerColor(1, VIColor32(255, 255, 255, 64));
  return pal;
}

// A simple sprite of the buffer and palette in the scene, registered under
// the name; its handle or -1.
inline int writeFrontEndNamedSprite(VIScene &scene, VIRaster &raster, VIDictionary &dictionary, const char *name,
                                    int pb, int pal) {
  int h = scene.CreateSprite(VISpriteSimple, 1);
  if (h < 0) return -1;
  auto &s = *static_cast<VISimpleSprite *>(scene.Sprite(h));
  s.mPrimBuffer = pb;
  s.mMaterialPal = pal;
  s.box = raster.PrimBuffer(pb)->bbox;
  s.sphere.Init(s.box);
  if (name && dictionary.Add(s, VIHashResourceID(name), VIResourceSimpleSprite, h) < 0) return -1;
  return h;
}

// An inward box of half size r around the origin, each face cut into n x n
// quads (both windings), small enough for the renderer's guard band.
inline int writeFrontEndSkyBox(VIRaster &raster, float r, int n = 8) {
  std::vector<VIVect3> c;
  // Face corners: origin o and the two edge vectors u, v across it.
  const VIVect3 faces[6][3] = {
      {VIVect3(-r, -r, r), VIVect3(2 * r, 0, 0), VIVect3(0, 2 * r, 0)},
      {VIVect3(-r, -r, -r), VIVect3(2 * r, 0, 0), VIVect3(0, 2 * r, 0)},
      {VIVect3(-r, -r, -r), VIVect3(0, 0, 2 * r), VIVect3(0, 2 * r, 0)},
      {VIVect3(r, -r, -r), VIVect3(0, 0, 2 * r), VIVect3(0, 2 * r, 0)},
      {VIVect3(-r, r, -r), VIVect3(2 * r, 0, 0), VIVect3(0, 0, 2 * r)},
      {VIVect3(-r, -r, -r), VIVect3(2 * r, 0, 0), VIVect3(0, 0, 2 * r)},
  };
  const float step = 1.0f / static_cast<float>(n);
  for (const auto &f : faces)
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) {
        auto at = [&](float a, float b) {
          return VIVect3(f[0].x + f[1].x * a + f[2].x * b, f[0].y + f[1].y * a + f[2].y * b,
                         f[0].z + f[1].z * a + f[2].z * b);
        };
        float a0 = step * static_cast<float>(i), a1 = a0 + step;
        float b0 = step * static_cast<float>(j), b1 = b0 + step;
        VIVect3 p00 = at(a0, b0), p10 = at(a1, b0), p01 = at(a0, b1), p11 = at(a1, b1);
        for (const VIVect3 &v : {p00, p10, p01, p11, p10, p00, p11, p01}) c.push_back(v);
      }
  return writeFrontEndQuads(raster, c.data(), static_cast<int>(c.size() / 4));
}

// A card of half size k in the local x-z plane (both windings): under the
// sky's matrices its face looks at the origin.
inline int writeFrontEndSkyCard(VIRaster &raster, float k) {
  const VIVect3 c[8] = {VIVect3(-k, 0, -k), VIVect3(k, 0, -k), VIVect3(-k, 0, k), VIVect3(k, 0, k),
                        VIVect3(k, 0, -k),  VIVect3(-k, 0, -k), VIVect3(k, 0, k), VIVect3(-k, 0, k)};
  return writeFrontEndQuads(raster, c, 2);
}

struct FeSkyArt {
  int sky = -1, dome = -1, sun = -1, corona = -1, moon = -1;
  int skyLayer = -1, domeLayer = -1;
};

// The whole sky and weather art in the scene's renderer and dictionary;
// withDome false leaves "KZTW_Skydome_360" out. Sprites are -1 on failure.
inline FeSkyArt writeFrontEndSkyArt(VIScene &scene, VIRaster &raster, VIDictionary &dictionary, bool withDome = true) {
  FeSkyArt art;
  for (const FeCard &c : kFeSkyCards)
    if (writeFrontEndCard(raster, dictionary, c.name, c.rgba) < 0) return art;
  for (const FeCard &c : kFeVolumeCards)
    if (writeFrontEndCard(raster, dictionary, c.name, c.rgba) < 0) return art;
  art.skyLayer = writeFrontEndCard(raster, dictionary, "sky_layer.tga", kFeSkyLayer);
  int box = writeFrontEndSkyBox(raster, 60.0f);
  art.sky = writeFrontEndNamedSprite(scene, raster, dictionary, "sky", box,
                                     writeFrontEndSkyPalette(raster, dictionary, art.skyLayer));
  if (withDome) {
    art.domeLayer = writeFrontEndCard(raster, dictionary, "dome_layer.tga", kFeDomeLayer);
    int dome = writeFrontEndSkyBox(raster, 60.0f);
    art.dome = writeFrontEndNamedSprite(scene, raster, dictionary, "KZTW_Skydome_360", dome,
                                        writeFrontEndSkyPalette(raster, dictionary, art.domeLayer));
  }
  const struct {
    const char *name;
    uint32_t colour;
    float half;
    int *out;
  } cards[] = {{"Sun", kFeSunColour, 3.0f, &art.sun},
               {"Corona", kFeCoronaColour, 5.0f, &art.corona},
               {"Moon", kFeMoonColour, 3.0f, &art.moon}};
  for (const auto &c : cards) {
    int surface = writeFrontEndCard(raster, dictionary, nullptr, c.colour);
    *c.out = writeFrontEndNamedSprite(scene, raster, dictionary, c.name, writeFrontEndSkyCard(raster, c.half),
                                      writeFrontEndCardPalette(raster, dictionary, surface, VIAlphaBlendAlpha));
  }
  return art;
}

}  // namespace toolwriters
