// The customisation tables of the front end's characters: which surfaces
// dress each armour set, robe and hair style, which simple sprite is each
// set's helm, which face texture each race and sex may wear, and the tints.
// The tables hold resource ids; SetResources turns them into handles of
// what the dictionary has registered under them (faces stay ids and are
// looked up when worn).
//
// Every index is checked: a set, slot, style, robe, face, race or tint
// outside its table gives "nothing" (-1, id 0, or tint 0's colour) rather
// than reading past the table.
#pragma once

#include <cstdint>

#include "frontend/core/math/vicolor.h"
#include "frontend/core/sprites/vicsprite.h"

class VIRaster;
class VIDictionary;

class VICSpriteCust {
 public:
  static constexpr int kArmorSets = 9;
  static constexpr int kArmorSlots = 5;
  static constexpr int kHairStyles = 8;
  static constexpr int kRobes = 4;
  static constexpr int kRaces = 11;
  static constexpr int kFaces = 4;
  static constexpr int kSexes = 2;
  static constexpr int kTints = 15;
  // Face f's id is face 0's plus f times this, modulo 2^32.
  static constexpr uint32_t kFaceStep = 131u * 131u * 131u * 131u;

  // The ids the tables are filled from (row 0 of the armour and helm ids,
  // and every id of race 9, are 0: nothing is looked up for them).
  static const uint32_t ArmorIDs[kArmorSets][kArmorSlots];
  static const uint32_t HairIDs[kHairStyles];
  static const uint32_t HairNullID;
  static const uint32_t RobeIDs[kRobes][2];
  static const uint32_t HelmIDs[kArmorSets];
  static const uint32_t FaceIDs[kRaces][kSexes];  // face 0
  static const VIColor32 TintColors[kTints];

  // Filled by SetResources.
  static int32_t Armor[kArmorSets][kArmorSlots];
  static int32_t Hair[kHairStyles];
  static int32_t HairNull;
  static int32_t Robe[kRobes][2];
  static int32_t Helm[kArmorSets];
  static uint32_t Race[kRaces][kFaces][kSexes];
  static VIColor32 Tints[kTints];

  // Every handle -1 and every face id 0, then each id looked up (surfaces
  // for textures, simple sprites for helms); the face ids and tints stored.
  // Always 0.
  static int SetResources(VIRaster &raster, VIDictionary &dictionary);

  static bool ValidArmorSet(int set) { return set >= 0 && set < kArmorSets; }
  static bool ValidTint(int tint) { return tint >= 0 && tint < kTints; }
  static bool ValidHairStyle(int style) { return style >= 0 && style < kHairStyles; }
  static bool ValidFace(int face) { return face >= 0 && face < kFaces; }
  static bool ValidRace(int race) { return race >= 0 && race < kRaces; }
  static bool ValidSex(int sex) { return sex == 0 || sex == 1; }
  // Sets and tints past the end of their tables count as the first entry
  // (no armour, white); hair styles are held to the table. Negative sets and
  // tints stay what they are, for the callers to refuse.
  static int ArmorSetOf(int set) { return set >= kArmorSets ? 0 : set; }
  static int TintOf(int tint) { return tint >= kTints ? 0 : tint; }
  static int HairStyleOf(int style) { return style < 0 ? 0 : style >= kHairStyles ? kHairStyles - 1 : style; }

  // -1 for set 0 and anything outside the table.
  static int GetArmorSetTexture(VICSpriteRace race, VICSpriteArmorSet set, VICSpriteTextSlot slot);
  static int GetHairTexture(int style);
  // 0 outside the table.
  static uint32_t GetFaceResourceID(int face, int sex, VICSpriteRace race);
  // The surface registered under the face's id; -1 when none (or id 0).
  static int GetFaceTexture(int face, int sex, VICSpriteRace race, VIDictionary &dictionary);
  // Robes of 4 or more count as robe 0; slot 0 and 3 only.
  static int GetRobeTexture(int robe, VICSpriteTextSlot slot);
  static int GetHelm(VICSpriteArmorSet set);
  static const VIColor32 &GetTintColor(VICSpriteTint tint);
};
