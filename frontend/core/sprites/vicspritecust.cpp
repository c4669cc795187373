/*
 * Turns fixed resource ids into the handles the character code dresses sprites with. SetResources
 * copies the constant id tables through lookUp into static tables shared by every character, and
 * the getters then only check an index and read. It has to run before any getter: until then the
 * handle tables hold 0, which callers would take for a real handle rather than the -1 that means
 * nothing to wear. Faces differ, being kept as ids and searched for in the dictionary on each
 * GetFaceTexture call.
 */
#include "frontend/core/sprites/vicspritecust.h"

#include "frontend/core/scene/vidictionary.h"

// The ids are the hashed names of the scene data's customisation resources.
const uint32_t VICSpriteCust::ArmorIDs[kArmorSets][kArmorSlots] = {
    {0, 0, 0, 0, 0},
    {0xBF4B7E0Au, 0x62444D1Au, 0x84D2F275u, 0x2CB53288u, 0x7AD7D1B1u},
    {0x72D073EBu, 0xB99BD955u, 0x3857E856u, 0xA73D0D53u, 0xF55FAC7Cu},
    {0x581046F4u, 0xC0EC54C8u, 0x1D97BB5Fu, 0x06CA3DD6u, 0x54ECDCFFu},
    {0x40B0DDA7u, 0xEB416A29u, 0x06385212u, 0xF50617E7u, 0x4328B710u},
    {0x39BCF85Fu, 0xE60EEF91u, 0xFF446CCAu, 0x75F2A4CFu, 0xC41543F8u},
    {0xF94BD113u, 0xA0A2488Du, 0xBED3457Eu, 0x6F97E30Bu, 0xBDBA8234u},
    {0x2603BB5Fu, 0x238E0091u, 0xEB8B2FCAu, 0x8D3F65CFu, 0xDB6204F8u},
    {0x3FDB0DDBu, 0x81343DA5u, 0x05628246u, 0x0E6C08A3u, 0x5C8EA7CCu},
};

const uint32_t VICSpriteCust::HairIDs[kHairStyles] = {0x98F86489u, 0x221E7298u, 0x6DCEF2D0u, 0xFEBCE4D5u,
                                                      0xD499494Bu, 0x8931CEE6u, 0x9F87C7AFu, 0xDC79B7C3u};
const uint32_t VICSpriteCust::HairNullID = 0x431B69AAu;

// The first column dresses text slot 0 and the second slot 3; GetRobeTexture does that mapping.
const uint32_t VICSpriteCust::RobeIDs[kRobes][2] = {
    {0x455F0D60u, 0x7DDA79FAu},
    {0xA89BE30Bu, 0x0D4477B3u},
    {0x5D2F97E1u, 0x455D0BA5u},
    {0x2720732Eu, 0xB64B5794u},
};

const uint32_t VICSpriteCust::HelmIDs[kArmorSets] = {0,           0x0C6F2FDAu, 0x330D43A7u, 0x079EAC92u, 0x03B8E453u,
                                                     0x5A51ACC1u, 0x7184EC3Du, 0x91E411BBu, 0x1E25A25Fu};

const uint32_t VICSpriteCust::FaceIDs[kRaces][kSexes] = {
    {0x4A7AB44Eu, 0x765CFD7Du}, {0x74732F1Cu, 0xF83D38BBu}, {0x42FB8FD2u, 0xEC584121u}, {0x99B0BB43u, 0x63155B1Au},
    {0x6F7E7049u, 0xBDB14A50u}, {0x12A88832u, 0x7E6E1C81u}, {0xD9EC0301u, 0x28F19AC8u}, {0x6D7EAC68u, 0xBB6F8467u},
    {0xD4259B41u, 0x07D0B508u}, {0, 0},                     {0xFD04B372u, 0xDAFD61C1u},
};

const VIColor32 VICSpriteCust::TintColors[kTints] = {
    VIColor32(255, 255, 255, 255), VIColor32(90, 90, 90, 255),   VIColor32(0, 180, 255, 255),
    VIColor32(150, 100, 50, 255),  VIColor32(0, 0, 140, 255),    VIColor32(0, 200, 50, 255),
    VIColor32(250, 175, 50, 255),  VIColor32(80, 100, 0, 255),   VIColor32(240, 60, 60, 255),
    VIColor32(165, 245, 255, 255), VIColor32(160, 170, 180, 255), VIColor32(220, 190, 150, 255),
    VIColor32(0, 200, 180, 255),   VIColor32(150, 0, 60, 255),   VIColor32(240, 240, 0, 255),
};

int32_t VICSpriteCust::Armor[kArmorSets][kArmorSlots] = {};
int32_t VICSpriteCust::Hair[kHairStyles] = {};
int32_t VICSpriteCust::HairNull = 0;
int32_t VICSpriteCust::Robe[kRobes][2] = {};
int32_t VICSpriteCust::Helm[kArmorSets] = {};
// Unsigned because it holds ids, not handles, so "none" here is 0 instead of -1.
uint32_t VICSpriteCust::Race[kRaces][kFaces][kSexes] = {};
// Black until the resources are set.
VIColor32 VICSpriteCust::Tints[kTints] = {
    VIColor32(0, 0, 0, 255), VIColor32(0, 0, 0, 255), VIColor32(0, 0, 0, 255), VIColor32(0, 0, 0, 255),
    VIColor32(0, 0, 0, 255), VIColor32(0, 0, 0, 255), VIColor32(0, 0, 0, 255), VIColor32(0, 0, 0, 255),
    VIColor32(0, 0, 0, 255), VIColor32(0, 0, 0, 255), VIColor32(0, 0, 0, 255), VIColor32(0, 0, 0, 255),
    VIColor32(0, 0, 0, 255), VIColor32(0, 0, 0, 255), VIColor32(0, 0, 0, 255),
};

namespace {

// Id 0 is refused before the dictionary is asked, so blank table entries end up as -1, just like
// ids that are not registered under the wanted type.
int32_t lookUp(VIDictionary &dictionary, uint32_t id, VIResourceType type) {
  int index = -1;
  if (id == 0 || !dictionary.FindTyped(id, type, index)) return -1;
  return index;
}

}  // namespace

// A resource that isn't found is no error: its entry becomes -1 and the rest still load. Each
// entry is overwritten, so a second call replaces the handles of the first.
int VICSpriteCust::SetResources(VIRaster &, VIDictionary &dictionary) {
  for (int set = 0; set < kArmorSets; ++set) {
    for (int slot = 0; slot < kArmorSlots; ++slot) Armor[set][slot] = lookUp(dictionary, ArmorIDs[set][slot], VIResourceSurface);
    Helm[set] = lookUp(dictionary, HelmIDs[set], VIResourceSimpleSprite);
  }
  for (int style = 0; style < kHairStyles; ++style) Hair[style] = lookUp(dictionary, HairIDs[style], VIResourceSurface);
  // SetHair puts this on hair layers that should not show, and falls back to it when a style has
  // no surface.
  HairNull = lookUp(dictionary, HairNullID, VIResourceSurface);
  for (int robe = 0; robe < kRobes; ++robe)
    for (int i = 0; i < 2; ++i) Robe[robe][i] = lookUp(dictionary, RobeIDs[robe][i], VIResourceSurface);
  // Race 0, sex 0, face 1 gives 0x4A7AB44E + 0x118DB651 = 0x5C086A9F. The sum may wrap: race 1,
  // sex 1, face 1 gives 0x09CAEF0C. A zero base must stay 0, or faces 1 to 3 of race 9 would get
  // made-up ids.
  for (int race = 0; race < kRaces; ++race)
    for (int face = 0; face < kFaces; ++face)
      for (int sex = 0; sex < kSexes; ++sex)
        Race[race][face][sex] = FaceIDs[race][sex] == 0 ? 0 : FaceIDs[race][sex] + kFaceStep * static_cast<uint32_t>(face);
  for (int tint = 0; tint < kTints; ++tint) Tints[tint] = TintColors[tint];
  return 0;
}

// Set 0 is refused because it means no armour; SetArmorSlot uses the slot's recorded default
// texture for it instead.
int VICSpriteCust::GetArmorSetTexture(VICSpriteRace, VICSpriteArmorSet set, VICSpriteTextSlot slot) {
  if (set <= 0 || set >= kArmorSets || slot < 0 || slot >= kArmorSlots) return -1;
  return Armor[set][slot];
}

int VICSpriteCust::GetHairTexture(int style) { return ValidHairStyle(style) ? Hair[style] : -1; }

// Any nonzero sex reads the second column, so sex needs no range check.
uint32_t VICSpriteCust::GetFaceResourceID(int face, int sex, VICSpriteRace race) {
  if (!ValidFace(face) || !ValidRace(race)) return 0;
  return Race[race][face][sex != 0 ? 1 : 0];
}

int VICSpriteCust::GetFaceTexture(int face, int sex, VICSpriteRace race, VIDictionary &dictionary) {
  return lookUp(dictionary, GetFaceResourceID(face, sex, race), VIResourceSurface);
}

// Robe 6 with slot 3 reads Robe[0][1]. Slots 1, 2 and 4 give -1, which makes SetRobe leave their
// armour showing.
int VICSpriteCust::GetRobeTexture(int robe, VICSpriteTextSlot slot) {
  if (robe < 0) return -1;
  if (robe >= kRobes) robe = 0;
  if (slot == 0) return Robe[robe][0];
  if (slot == 3) return Robe[robe][1];
  return -1;
}

int VICSpriteCust::GetHelm(VICSpriteArmorSet set) { return ValidArmorSet(set) ? Helm[set] : -1; }

// The reference points into the static table, so it stays valid, but its colour changes when
// SetResources fills the table.
const VIColor32 &VICSpriteCust::GetTintColor(VICSpriteTint tint) { return Tints[ValidTint(tint) ? tint : 0]; }
