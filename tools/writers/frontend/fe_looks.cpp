/*
 * Fills the dictionary with generated art for the ids in VICSpriteCust's tables: flat-coloured
 * surfaces, plus square sprites for helms. The colour functions are shared by the writer and its
 * callers, so a caller can compute the colour it expects for an id. writeFrontEndLooks must run
 * before looksSurface can find these surfaces.
 */
#include "tools/writers/frontend/fe_looks.h"

#include "frontend/core/sprites/vicspritecust.h"
#include "frontend/core/scene/vidictionary.h"
#include "frontend/core/render/vimaterial.h"
#include "frontend/core/render/viraster.h"
#include "frontend/core/scene/viscene.h"
#include "frontend/core/sprites/visimplesprite.h"
#include "tools/writers/frontend/fe_sky_art.h"
#include "tools/writers/frontend/fe_square.h"

namespace toolwriters {

namespace {

// Clamps instead of letting the cast wrap: robe 4 would give 120 + 160 = 280, which becomes 255
// here and not 24.
uint8_t byteOf(int v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

// A one-colour card registered under the id.
int flatSurface(VIRaster &raster, VIDictionary &dictionary, uint32_t id, VIColor32 c) {
  // Packed red first, as writeFrontEndCard takes it: armour set 1, slot 0 is (206, 200, 200, 255),
  // or 0xCEC8C8FF.
  const uint32_t rgba = static_cast<uint32_t>(c.r) << 24 | static_cast<uint32_t>(c.g) << 16 |
                        static_cast<uint32_t>(c.b) << 8 | static_cast<uint32_t>(c.a);
  // The null name keeps the card from being registered under a name hash; the entry added below
  // uses the numeric id.
  int s = writeFrontEndCard(raster, dictionary, nullptr, rgba);
  if (s < 0) return -1;
  return dictionary.Add(raster.Surface(s)->resource, id, VIResourceSurface, s) < 0 ? -1 : s;
}

int helmSprite(VIRaster &raster, VIDictionary &dictionary, VIScene &scene, uint32_t id) {
  int pb = writeFrontEndSquare(raster, 0.25f, VIColor32(255, 255, 255, 255));
  if (pb < 0) return -1;
  int pal = raster.CreateMaterialPal(1, 1);
  if (pal < 0) return -1;
  if (raster.Material(raster.GetMaterialPalEntry(pal, 0))->InitSolidFill() < 0) return -1;
  int h = scene.CreateSprite(VISpriteSimple, 1);
  if (h < 0) return -1;
  auto &s = *static_cast<VISimpleSprite *>(scene.Sprite(h));
  s.mPrimBuffer = pb;
  s.mMaterialPal = pal;
  // The bounds come from the finished buffer, and the box must be set first because the sphere is
  // made from it.
  s.box = raster.PrimBuffer(pb)->bbox;
  s.sphere.Init(s.box);
  return dictionary.Add(s, id, VIResourceSimpleSprite, h) < 0 ? -1 : h;
}

}  // namespace

VIColor32 looksArmorColour(int set, int slot) {
  return VIColor32(byteOf(200 + 6 * set), byteOf(200 + 6 * slot), 200, 255);
}
VIColor32 looksRobeColour(int robe) { return VIColor32(40, 40, byteOf(120 + 40 * robe), 255); }
VIColor32 looksHairColour(int style) { return VIColor32(byteOf(120 + 15 * style), 70, 20, 255); }
// The steps of 5 and 2 keep race and sex apart in blue while sex is 0 or 1: race 1 gives 155 or
// 157, race 2 gives 160 or 162.
VIColor32 looksFaceColour(int race, int face, int sex) {
  return VIColor32(230, byteOf(180 + 10 * face), byteOf(150 + 5 * race + 2 * sex), 255);
}

// Stops at the first refused step; entries added before it stay registered.
int writeFrontEndLooks(VIRaster &raster, VIDictionary &dictionary, VIScene &scene) {
  using C = VICSpriteCust;
  // Starts at 1, so set 0 gets neither surfaces nor a helm.
  for (int set = 1; set < C::kArmorSets; ++set) {
    for (int slot = 0; slot < C::kArmorSlots; ++slot)
      if (flatSurface(raster, dictionary, C::ArmorIDs[set][slot], looksArmorColour(set, slot)) < 0) return -1;
    if (helmSprite(raster, dictionary, scene, C::HelmIDs[set]) < 0) return -1;
  }
  for (int robe = 0; robe < C::kRobes; ++robe)
    for (int i = 0; i < 2; ++i)
      if (flatSurface(raster, dictionary, C::RobeIDs[robe][i], looksRobeColour(robe)) < 0) return -1;
  for (int style = 0; style < C::kHairStyles; ++style)
    if (flatSurface(raster, dictionary, C::HairIDs[style], looksHairColour(style)) < 0) return -1;
  if (flatSurface(raster, dictionary, C::HairNullID, VIColor32(0, 0, 0, 0)) < 0) return -1;
  for (int race = 0; race < C::kRaces; ++race)
    for (int sex = 0; sex < C::kSexes; ++sex) {
      // A zero base id means the pair has no faces; without the skip, its cards would be
      // registered under bare multiples of kFaceStep.
      if (C::FaceIDs[race][sex] == 0) continue;
      for (int face = 0; face < C::kFaces; ++face) {
        uint32_t id = C::FaceIDs[race][sex] + C::kFaceStep * static_cast<uint32_t>(face);
        if (flatSurface(raster, dictionary, id, looksFaceColour(race, face, sex)) < 0) return -1;
      }
    }
  return 0;
}

int looksSurface(VIDictionary &dictionary, uint32_t id) {
  int index = -1;
  return dictionary.FindTyped(id, VIResourceSurface, index) ? index : -1;
}

}  // namespace toolwriters
