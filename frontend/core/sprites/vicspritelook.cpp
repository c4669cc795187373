// The character's looks: layers of its own material palette take the
// textures and tints of the customisation tables, and a helm hangs on the
// helm node. Each slot remembers the armour set and tint last given to it,
// so that the robe can hide armour without forgetting it and the helm can
// hide hair and give it back.
#include <algorithm>

#include "frontend/core/sprites/vicsprite.h"
#include "frontend/core/sprites/vicspritecust.h"
#include "frontend/core/scene/vidictionary.h"
#include "frontend/core/render/vimaterial.h"
#include "frontend/core/render/viraster.h"
#include "frontend/core/scene/viscene.h"
#include "frontend/core/sprites/visimplesprite.h"

namespace {

constexpr int kFaceSlot = 7;
constexpr int kHelmNode = 8;
constexpr int kRobeFlag = 1;

}  // namespace

VIMaterial *VICSprite::slotMaterial(VICSpriteTextSlot slot, VIRaster &raster) const {
  const VICSpriteTextSlotEntry &t = textSlots[slot];
  // Palette entries and layers come from the scene file: checked here, so
  // that a bad record changes nothing instead of reaching past the palette.
  if (t.paletteEntry < 0 || materialPal < 0 || t.paletteEntry >= raster.GetMaterialPalSize(materialPal)) return nullptr;
  int m = raster.GetMaterialPalEntry(materialPal, t.paletteEntry);
  if (m < 0) return nullptr;
  VIMaterial *material = raster.Material(m);
  if (t.layer < 0 || t.layer >= material->GetNumLayers()) return nullptr;
  return material;
}

int VICSprite::InitTextSlots(VIRaster &raster) {
  for (int slot = 0; slot < kTextSlotCount; ++slot) {
    VICSpriteTextSlotEntry &t = textSlots[slot];
    // The default is what the layer showed when the character was built:
    // recorded once, and held (released with the character), so that it is
    // still there to go back to after armour has replaced it on the layer.
    if (t.defaultTexture != -1) continue;
    VIMaterial *m = slotMaterial(slot, raster);
    if (!m) continue;
    t.defaultTexture = m->GetLayerTexture(t.layer);
    if (t.defaultTexture != -1) raster.ShareSurface(t.defaultTexture);
  }
  return 0;
}

int VICSprite::SetFace(int face, VIScene &scene) {
  VIRaster *raster = scene.GetRaster();
  VIDictionary *dictionary = scene.GetDictionary();
  if (!raster || !dictionary) return -1;
  if (!VICSpriteCust::ValidFace(face) || !VICSpriteCust::ValidRace(race) || !VICSpriteCust::ValidSex(sex)) return -1;
  VIMaterial *m = slotMaterial(kFaceSlot, *raster);
  if (!m) return 0;
  int texture = VICSpriteCust::GetFaceTexture(face, sex, race, *dictionary);
  if (texture < 0) return 0;
  return m->SetLayerTexture(textSlots[kFaceSlot].layer, texture, *raster, *dictionary) < 0 ? -1 : 0;
}

int VICSprite::SetArmorSlot(VICSpriteArmorSlot slot, VICSpriteArmorSet set, VICSpriteTint tint, VIScene &scene) {
  VIRaster *raster = scene.GetRaster();
  VIDictionary *dictionary = scene.GetDictionary();
  if (!raster || !dictionary) return -1;
  set = VICSpriteCust::ArmorSetOf(set);
  tint = VICSpriteCust::TintOf(tint);
  if (slot < 0 || slot > 5 || !VICSpriteCust::ValidArmorSet(set) || !VICSpriteCust::ValidTint(tint)) return -1;
  if (slot == 5) return SetHelm(set, tint, scene);
  VIMaterial *m = slotMaterial(slot, *raster);
  if (!m) return 0;
  VICSpriteTextSlotEntry &t = textSlots[slot];
  int texture = set != 0 ? VICSpriteCust::GetArmorSetTexture(race, set, slot) : t.defaultTexture;
  t.armorSet = set;
  t.tint = tint;
  // Under the robe the slot only remembers: the robe coming off applies it.
  if (texture == -1 || (t.flags & kRobeFlag)) return 0;
  if (m->SetLayerTexture(t.layer, texture, *raster, *dictionary) < 0) return -1;
  return m->SetLayerColor(t.layer, VICSpriteCust::GetTintColor(tint)) < 0 ? -1 : 0;
}

int VICSprite::SetArmorSet(VICSpriteArmorSet set, VICSpriteTint tint, VIScene &scene) {
  set = VICSpriteCust::ArmorSetOf(set);
  tint = VICSpriteCust::TintOf(tint);
  if (!VICSpriteCust::ValidArmorSet(set) || !VICSpriteCust::ValidTint(tint)) return -1;
  for (int slot = 0; slot <= 5; ++slot) SetArmorSlot(slot, set, tint, scene);
  return 0;
}

int VICSprite::SetRobe(int wear, int robe, VICSpriteTint tint, VIScene &scene) {
  VIRaster *raster = scene.GetRaster();
  VIDictionary *dictionary = scene.GetDictionary();
  if (!raster || !dictionary) return -1;
  tint = VICSpriteCust::TintOf(tint);
  if (!VICSpriteCust::ValidTint(tint) || robe < 0) return -1;
  for (int slot = 0; slot < 5; ++slot) {
    VICSpriteTextSlotEntry &t = textSlots[slot];
    if (wear == 0) {
      if (!(t.flags & kRobeFlag)) continue;
      t.flags &= ~kRobeFlag;
      SetArmorSlot(slot, t.armorSet, t.tint, scene);
      continue;
    }
    VIMaterial *m = slotMaterial(slot, *raster);
    int texture = VICSpriteCust::GetRobeTexture(robe, slot);
    if (!m || texture < 0) continue;
    t.flags |= kRobeFlag;
    if (m->SetLayerTexture(t.layer, texture, *raster, *dictionary) < 0) return -1;
    m->SetLayerColor(t.layer, VICSpriteCust::GetTintColor(tint));
  }
  return 0;
}

int VICSprite::SetHelm(VICSpriteArmorSet set, VICSpriteTint tint, VIScene &scene) {
  VIRaster *raster = scene.GetRaster();
  VIDictionary *dictionary = scene.GetDictionary();
  if (!raster || !dictionary) return -1;
  set = VICSpriteCust::ArmorSetOf(set);
  tint = VICSpriteCust::TintOf(tint);
  if (!VICSpriteCust::ValidArmorSet(set) || !VICSpriteCust::ValidTint(tint)) return -1;
  int node = GetNodeID(kHelmNode);
  if (node < 0) return 0;
  if (helmAttachment != -1) {
    int old = helmAttachment;
    helmAttachment = -1;
    if (Detach(old, scene) < 0) return -1;
  }
  int helm = set != 0 ? VICSpriteCust::GetHelm(set) : -1;
  if (helm >= 0 && scene.IsSprite(helm)) {
    int worn = helm;
    if (scene.GetSpriteType(helm) == VISpriteSimple) {
      // A helm of its own, so that its tint shows on this character only.
      worn = scene.CopySprite(helm, 0);
      if (worn < 0) return -1;
      auto &copy = *static_cast<VISimpleSprite *>(scene.Sprite(worn));
      if (copy.mMaterialPal >= 0) {
        int palette = raster->CopyMaterialPal(copy.mMaterialPal, 0);
        if (palette < 0) {
          scene.ShareSprite(worn);
          scene.ReleaseSprite(worn);
          return -1;
        }
        const VIColor32 &colour = VICSpriteCust::GetTintColor(tint);
        for (int i = 0; i < raster->GetMaterialPalSize(palette); ++i) {
          int mh = raster->GetMaterialPalEntry(palette, i);
          if (mh < 0) continue;
          VIMaterial &material = *raster->Material(mh);
          for (int layer = 0; layer < material.GetNumLayers(); ++layer) material.SetLayerColor(layer, colour);
        }
        if (copy.SetMaterialPal(palette, *dictionary, *raster) < 0) return -1;
      }
    }
    int a = Attach(worn, node, scene);
    if (a < 0) {
      if (worn != helm) {
        scene.ShareSprite(worn);
        scene.ReleaseSprite(worn);
      }
      return -1;
    }
    helmAttachment = a;
  }
  // The hair follows: a helm hides most of it, taking one off shows it.
  return SetHair(hairStyle, hairCountA, hairCountB, scene) < 0 ? -1 : 0;
}

int VICSprite::SetHair(int style, int countA, int countB, VIScene &scene) {
  VIRaster *raster = scene.GetRaster();
  VIDictionary *dictionary = scene.GetDictionary();
  if (!raster || !dictionary) return -1;
  style = VICSpriteCust::HairStyleOf(style);
  for (int slot = 11; slot <= 15; ++slot)
    if (textSlots[slot].paletteEntry < 0) return 0;
  hairStyle = style;
  hairCountA = countA;
  hairCountB = countB;
  int none = VICSpriteCust::HairNull;
  int hair = VICSpriteCust::GetHairTexture(style);
  if (hair < 0) hair = none;
  if (hair < 0) return 0;
  const bool helm = helmAttachment != -1;
  for (int slot = 8; slot < kTextSlotCount; ++slot) {
    VIMaterial *m = slotMaterial(slot, *raster);
    if (!m) continue;
    bool shown;
    if (slot <= 10)
      shown = slot - 8 < countB;
    else if (slot <= 13)
      shown = slot - 11 < countA && !helm;
    else if (slot == 14)
      shown = countA >= 2 && countB >= 2 && !helm;
    else if (slot == 15)
      shown = true;
    else
      shown = slot - 16 < countB && !helm;
    if (m->SetLayerTexture(textSlots[slot].layer, shown ? hair : none, *raster, *dictionary) < 0) return -1;
  }
  return 0;
}
