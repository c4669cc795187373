// Material palettes and materials of scene files.
#include "frontend/core/scene/vidictionary.h"
#include "frontend/core/files/viesfbody.h"
#include "frontend/core/files/viesfparse.h"
#include "frontend/core/render/vimaterial.h"
#include "frontend/core/files/viobjfile.h"
#include "frontend/core/render/viraster.h"

// Fills a palette from the object the file already stands in. It uses raster without testing it,
// so callers must have one, as ParseMaterialPal and the sprite parsers check. The version is taken
// before entering the header, which would replace it.
int VIESFParse::ParseMaterialPalObj() {
  const unsigned short paletteVersion = file->ObjectVersion();
  unsigned short version;
  VIESFBody body;
  uint32_t hash;
  if (enter(0x1111, version) < 0 || loadBody(body) < 0 || !body.Get(hash) || file->ReadEnd() < 0) return -1;
  int handle;
  int found = lookUp(hash, VIResourceMaterialPal, handle);
  if (found < 0) return -1;
  if (found > 0) return leave(handle);

  // The palette's own textures come first: its materials name them.
  if (paletteVersion >= 1) {
    if (enter(0x1001, version) < 0) return -1;
    for (int i = 0, n = file->NumSubObjects(); i < n; ++i) {
      if (ParseSurface() < 0) return -1;
    }
    if (file->ReadEnd() < 0) return -1;
  }
  if (enter(0x1101, version) < 0) return -1;
  // The number of sub-objects sets the palette's size, and material i of the file fills entry i.
  const int count = file->NumSubObjects();
  handle = raster->CreateMaterialPal(count, perm);
  if (handle < 0) return -1;
  if (reg(raster->MaterialPal(handle)->resource, hash, VIResourceMaterialPal, handle) < 0) return -1;
  for (int i = 0; i < count; ++i) {
    if (enter(0x1100, version) < 0) return -1;
    int material = raster->GetMaterialPalEntry(handle, i);
    if (material < 0 || ParseMaterial(raster->Material(material)) < 0) return -1;
  }
  if (file->ReadEnd() < 0) return -1;
  return leave(handle);
}

// The entry for a palette object not yet entered. ParseMaterialPalObj leaves the object, so
// nothing is closed here.
int VIESFParse::ParseMaterialPal() {
  unsigned short version;
  if (!raster || enter(0x1110, version) < 0) return -1;
  return ParseMaterialPalObj();
}

// Fills an existing material from the object already entered, and leaves that object on success.
// Init must come first, as it sets the layer count that the setters below index.
int VIESFParse::ParseMaterial(VIMaterial *material) {
  const unsigned short version = file->ObjectVersion();
  progress();
  VIESFBody body;
  int32_t layers;
  // A material holds at most three layers; more would run past its passes.
  if (!material || loadBody(body) < 0 || !body.Get(layers) || layers < 0 || layers > VIMaterial::kMaxLayers ||
      material->Init(layers) < 0)
    return -1;
  if (version >= 2) {
    uint32_t flags;
    if (!body.Get(flags)) return -1;
    if (flags & 1) material->SetTessellate(1);
  }
  if (version >= 3) {
    unsigned char *c = nullptr;
    if (!body.Take(4, c)) return -1;
    material->SetEmissiveColor(VIColor32(c[0], c[1], c[2], c[3]));
  }
  for (int i = 0; i < layers; ++i) {
    uint32_t flags, texture;
    int32_t wrap, blend;
    unsigned char *c = nullptr;
    float m[9], bias, rate[2];
    if (!body.Get(flags) || !body.Get(texture) || !body.Get(wrap) || !body.Get(blend) || !body.Take(4, c)) return -1;
    for (float &f : m)
      if (!body.Get(f)) return -1;
    // The bias is read in every version, even where it goes unused, because the two rates follow
    // it.
    if (!body.Get(bias) || !body.Get(rate[0]) || !body.Get(rate[1])) return -1;
    material->SetLayerFillType(i, (flags & 1) ? VIMaterialWireframe : VIMaterialFilled);
    // Bit 0 of the flags picks wireframe and bit 1 the UV set: 2 gives a filled layer with set 1,
    // 3 a wireframe one with set 1.
    material->SetLayerUVSet(i, (flags >> 1) & 1);
    if (texture != 0) {
      int surface;
      // A texture that is named must already be loaded as a surface; a hash of zero leaves the
      // layer without one.
      if (!dictionary || !dictionary->FindTyped(texture, VIResourceSurface, surface)) return -1;
      material->SetLayerTexture(i, surface, *raster, *dictionary);
    }
    if (material->SetLayerWrapMode(i, static_cast<VIMaterialWrapMode>(wrap)) < 0) return -1;
    material->SetLayerBlendMode(i, static_cast<VIAlphaBlendMode>(blend));
    material->SetLayerColor(i, VIColor32(c[0], c[1], c[2], c[3]));
    VIMatrix33 uv;
    // The nine floats are stored row by row, so row 1 is m[3], m[4], m[5].
    for (int r = 0; r < 3; ++r) uv[r] = VIVect3(m[3 * r], m[3 * r + 1], m[3 * r + 2]);
    material->SetLayerUVTransform(i, uv);
    // The first version's stored bias is not used.
    material->SetLayerTextureLODBias(i, version == 0 ? VIMaterialPass::kDefaultLODBias : bias);
    material->SetLayerUVRate(i, VIVect2(rate[0], rate[1]));
  }
  return leave(0);
}

int VIESFParse::ParseMaterial() {
  unsigned short version;
  if (!raster || enter(0x1100, version) < 0) return -1;
  int handle = raster->CreateMaterial(perm);
  if (handle < 0 || ParseMaterial(raster->Material(handle)) < 0) return -1;
  // Returned directly, because the overload above has already left the object and its own result
  // is 0, not the handle.
  return handle;
}
