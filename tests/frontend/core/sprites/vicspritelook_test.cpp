// The characters' looks: the customisation tables as data, armour, robe,
// helm, hair and faces on the layers of the character's own palette,
// numbers beyond the tables falling back to the tables' first entries or
// ends, and negative ids and unknown faces refused with the look unchanged.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "frontend/core/sprites/vicspritecust.h"
#include "frontend/core/render/vimaterial.h"
#include "frontend/core/sprites/visimplesprite.h"
#include "tests/frontend/core/fixtures/hsprite_fixture.h"
#include "tools/writers/frontend/fe_looks.h"

namespace {

using C = VICSpriteCust;

// The handles in C are static and so shared by the whole process: SetUp fills them again for each
// test, which is why a test may leave them emptied. Characters come from dressed(), and look()
// takes what they show for comparison.
class LooksTest : public HSpriteTest {
 protected:
  void SetUp() override {
    HSpriteTest::SetUp();
    idle = anim(toolwriters::frontEndSwing(toolwriters::frontEndHumanoid(), toolwriters::frontEndHumanoid().Names(), 4,
                                           VIVect3(0, 1, 0), 0.2f));
    // The art has to be registered before SetResources, which turns the tables' ids into handles
    // through the dictionary; an id it does not find there becomes -1.
    ASSERT_EQ(toolwriters::writeFrontEndLooks(*raster, dictionary, scene), 0);
    ASSERT_EQ(C::SetResources(*raster, dictionary), 0);
  }

  // A character of the race and sex whose texture slots (all but those
  // left out) each own layer 0 of a material of their own, showing a
  // default surface of its own; the defaults recorded.
  int dressed(int race = 0, int sex = 0, std::vector<int> without = {}) {
    int h = character(toolwriters::frontEndHumanoid(), {{0, idle}}, race);
    VICSprite &c = cs(h);
    // character() is given the race but no sex, so a nonzero sex needs a second Init, made here
    // before the palette and slots are set up.
    if (sex) {
      EXPECT_EQ(c.Init(0, race, sex, 1.0f, 1), 0);
    }
    // One material per slot, with palette entry n serving slot n: a change to one slot cannot show
    // in another, and layerOf can index the palette by slot number.
    int pal = raster->CreateMaterialPal(VICSprite::kTextSlotCount, 1);
    for (int slot = 0; slot < VICSprite::kTextSlotCount; ++slot) {
      VIMaterial &m = *raster->Material(raster->GetMaterialPalEntry(pal, slot));
      EXPECT_EQ(m.Init(1), 0);
      int surface = blank();
      EXPECT_EQ(m.SetLayerTexture(0, surface, *raster, dictionary), 0);
      defaults[slot] = surface;
      // A slot left out still has its material and its default surface, but the character gets no
      // record pointing at them.
      bool skip = false;
      for (int w : without) skip |= w == slot;
      if (!skip) {
        EXPECT_EQ(c.SetTextSlot(slot, slot, 0), 0);
      }
    }
    // InitTextSlots is handed only the raster, so the palette must already be on the character for
    // the slots' materials to be found.
    c.SetMaterialPal(pal);
    EXPECT_EQ(c.InitTextSlots(*raster), 0);
    return h;
  }
  // The pixels do not matter here: tests compare surface handles, and a new surface per call lets
  // a restored default be traced to its slot.
  int blank() {
    int s = raster->CreateSurface(1);
    EXPECT_EQ(raster->Surface(s)->Init(*raster, 16, 16, VIBitDepth32, 1), 0);
    return s;
  }
  // Reads the palette the character holds now, so a copy is seen through its own materials. The
  // entry is picked by slot number and not by the slot's record, so it stays readable when a test
  // points that record elsewhere.
  VIMaterial &layerOf(VICSprite &c, int slot) {
    return *raster->Material(raster->GetMaterialPalEntry(c.GetMaterialPal(), slot));
  }
  int texture(VICSprite &c, int slot) { return layerOf(c, slot).GetLayerTexture(0); }
  VIColor32 colour(VICSprite &c, int slot) { return layerOf(c, slot).GetLayerColor(0); }
  // A snapshot by value, taken before a call and compared after it to show that nothing visible
  // changed. Hair style and counts are not in it and need checks of their own.
  struct Look {
    std::array<int, VICSprite::kTextSlotCount> textures;
    std::array<VIColor32, VICSprite::kTextSlotCount> colours;
    int helm;
    bool operator==(const Look &o) const { return textures == o.textures && colours == o.colours && helm == o.helm; }
  };
  Look look(VICSprite &c) {
    Look l;
    for (int s = 0; s < VICSprite::kTextSlotCount; ++s) {
      l.textures[s] = texture(c, s);
      l.colours[s] = colour(c, s);
    }
    l.helm = c.GetHelmAttachment();
    return l;
  }

  int idle = -1;
  // Indexed by slot and overwritten by each call of dressed(), so it describes the character
  // dressed last.
  int defaults[VICSprite::kTextSlotCount] = {};
};

}  // namespace

TEST_F(LooksTest, TheTablesHoldTheirCountsAndCitedRows) {
  // The counts are the products of the dimensions: 9 armour sets by 5 slots, 11 races by 4 faces
  // by 2 sexes, and 4 robes by 2 textures.
  EXPECT_EQ(sizeof(C::ArmorIDs) / sizeof(uint32_t), 45u);
  EXPECT_EQ(sizeof(C::Race) / sizeof(uint32_t), 88u);
  EXPECT_EQ(sizeof(C::Robe) / sizeof(int32_t), 8u);
  EXPECT_EQ(sizeof(C::Tints) / sizeof(VIColor32), 15u);
  struct Row {
    uint32_t id, expected;
  };
  const Row rows[] = {
      {C::ArmorIDs[1][0], 0xBF4B7E0Au}, {C::ArmorIDs[4][2], 0x06385212u}, {C::ArmorIDs[8][4], 0x5C8EA7CCu},
      {C::HairIDs[0], 0x98F86489u},     {C::HairIDs[7], 0xDC79B7C3u},     {C::HairNullID, 0x431B69AAu},
      {C::RobeIDs[2][1], 0x455D0BA5u},  {C::HelmIDs[1], 0x0C6F2FDAu},     {C::HelmIDs[8], 0x1E25A25Fu},
      {C::Race[0][0][0], 0x4A7AB44Eu},  {C::Race[10][0][1], 0xDAFD61C1u},
      // face f adds f times 131^4 (294499921), wrapping
      {C::Race[0][1][0], 0x4A7AB44Eu + 294499921u}, {C::Race[8][3][1], 0x07D0B508u + 3u * 294499921u},
      {C::Race[9][2][1], 0u},
  };
  for (const Row &r : rows) EXPECT_EQ(r.id, r.expected) << std::hex << r.expected;
  EXPECT_EQ(C::Tints[8], VIColor32(240, 60, 60, 255));
  EXPECT_EQ(C::Tints[14], VIColor32(240, 240, 0, 255));
  // Row 0 looks nothing up; every other entry finds our art.
  for (int slot = 0; slot < 5; ++slot) {
    EXPECT_EQ(C::Armor[0][slot], -1);
    for (int set = 1; set < 9; ++set) EXPECT_EQ(C::Armor[set][slot], toolwriters::looksSurface(dictionary, C::ArmorIDs[set][slot]));
  }
  EXPECT_EQ(C::Helm[0], -1);
  // Helm entries are sprites in the scene, not surfaces, so they are checked by sprite type.
  for (int set = 1; set < 9; ++set) EXPECT_EQ(scene.GetSpriteType(C::GetHelm(set)), VISpriteSimple);
  EXPECT_EQ(C::GetRobeTexture(7, 3), C::Robe[0][1]);  // robes past the table are robe 0
  // A robe covers slots 0 and 3 only, its columns 0 and 1; another slot has no robe texture.
  EXPECT_EQ(C::GetRobeTexture(1, 2), -1);
  // The arguments run face, sex, race, while FaceIDs is indexed by race and then sex. Race 9 has
  // ids of 0 and finds no face.
  EXPECT_EQ(C::GetFaceTexture(1, 1, 9, dictionary), -1);
  EXPECT_EQ(C::GetFaceTexture(2, 1, 4, dictionary), toolwriters::looksSurface(dictionary, C::FaceIDs[4][1] + 2 * C::kFaceStep));

  // Nothing registered: every handle -1.
  VIDictionary empty;
  ASSERT_EQ(empty.Init(0), 0);
  // An empty dictionary is no error: the call succeeds and the handles become -1. Race holds ids
  // and not handles, so its values remain.
  ASSERT_EQ(C::SetResources(*raster, empty), 0);
  EXPECT_EQ(C::Armor[1][0], -1);
  EXPECT_EQ(C::Hair[3], -1);
  EXPECT_EQ(C::HairNull, -1);
  EXPECT_EQ(C::Helm[2], -1);
  EXPECT_EQ(C::Race[0][0][0], 0x4A7AB44Eu);
}

TEST_F(LooksTest, TheRobeHidesArmourWithoutForgettingItAndSetZeroRestoresTheDefaults) {
  VICSprite &c = cs(dressed());
  ASSERT_EQ(c.SetRobe(1, 2, 3, scene), 0);
  // The armour is put on while the robe is worn: slots 0 and 3 must go on showing the robe, yet
  // keep set 1 for when it comes off.
  ASSERT_EQ(c.SetArmorSet(1, 8, scene), 0);
  struct Slot {
    int slot, textureUnderRobe;
    VIColor32 colourUnderRobe;
  };
  const Slot underRobe[] = {
      {0, C::Robe[2][0], C::Tints[3]},   {3, C::Robe[2][1], C::Tints[3]},  {1, C::Armor[1][1], C::Tints[8]},
      {2, C::Armor[1][2], C::Tints[8]}, {4, C::Armor[1][4], C::Tints[8]},
  };
  for (const Slot &s : underRobe) {
    EXPECT_EQ(texture(c, s.slot), s.textureUnderRobe) << s.slot;
    EXPECT_EQ(colour(c, s.slot), s.colourUnderRobe) << s.slot;
  }
  // The first argument switches the robe; with 0 the robe and tint numbers that follow do not
  // show, and slots 0 and 3 return to the armour and its tint.
  ASSERT_EQ(c.SetRobe(0, 2, 3, scene), 0);
  for (int slot = 0; slot < 5; ++slot) {
    EXPECT_EQ(texture(c, slot), C::Armor[1][slot]) << slot;
    EXPECT_EQ(colour(c, slot), C::Tints[8]) << slot;
    EXPECT_EQ(c.GetTextSlot(slot)->flags & 1, 0);
  }
  // Set 0 brings back the default textures but still applies the tint, so the colour becomes
  // Tints[5] and not the untinted one.
  ASSERT_EQ(c.SetArmorSet(0, 5, scene), 0);
  for (int slot = 0; slot < 5; ++slot) {
    EXPECT_EQ(texture(c, slot), defaults[slot]) << slot;
    EXPECT_EQ(colour(c, slot), C::Tints[5]) << slot;
  }
  EXPECT_EQ(c.GetHelmAttachment(), -1);  // set 0 has no helm
}

TEST_F(LooksTest, HairFollowsItsCountsAndTheHelm) {
  VICSprite &c = cs(dressed());
  const int H = C::Hair[4], N = C::HairNull;
  struct Case {
    int countA, countB, helm;
    std::array<int, 11> slots;  // 8 to 18
  };
  // Slot 15 shows the style at any count. Slots 8 to 10 fill one by one with the counts, helm or
  // not, while a helm blanks 11 to 14 and 16 to 18. Counts of 2 without a helm give 8, 9, 11, 12,
  // 14, 15, 16 and 17. Both counts are equal in every row, so the table does not tell which of
  // them drives a slot.
  const Case cases[] = {
      {1, 1, 1, {H, N, N, N, N, N, N, H, N, N, N}},
      {1, 1, 0, {H, N, N, H, N, N, N, H, H, N, N}},
      {2, 2, 0, {H, H, N, H, H, N, H, H, H, H, N}},
      {3, 3, 0, {H, H, H, H, H, H, H, H, H, H, H}},
      {3, 3, 1, {H, H, H, N, N, N, N, H, N, N, N}},
      {0, 0, 0, {N, N, N, N, N, N, N, H, N, N, N}},
  };
  for (const Case &k : cases) {
    // Here the helm goes on before the hair, so SetHair has to take it into account; the steps
    // after the loop cover the other order, where SetHelm itself must redo the hair.
    ASSERT_EQ(c.SetHelm(k.helm ? 2 : 0, 0, scene), 0);
    ASSERT_EQ(c.SetHair(4, k.countA, k.countB, scene), 0);
    for (int slot = 8; slot <= 18; ++slot)
      EXPECT_EQ(texture(c, slot), k.slots[slot - 8]) << k.countA << k.countB << k.helm << " slot " << slot;
  }
  // The helm coming off gives the hair back with the stored counts.
  ASSERT_EQ(c.SetHair(4, 2, 1, scene), 0);
  ASSERT_EQ(c.SetHelm(2, 0, scene), 0);
  EXPECT_EQ(texture(c, 11), N);
  ASSERT_EQ(c.SetHelm(0, 0, scene), 0);
  EXPECT_EQ(texture(c, 11), H);
  EXPECT_EQ(c.GetHelmAttachment(), -1);

  // Without slots 11 to 15 hair is ignored and the stored values stay.
  VICSprite &bald = cs(dressed(0, 0, {13}));
  Look before = look(bald);
  const int a = bald.GetHairCountA(), b = bald.GetHairCountB(), s = bald.GetHairStyle();
  // One missing slot, 13, is enough. The result is 0 and not -1: the call is ignored rather than
  // refused, and style 5 is not stored.
  EXPECT_EQ(bald.SetHair(5, 3, 3, scene), 0);
  EXPECT_TRUE(look(bald) == before);
  EXPECT_EQ(bald.GetHairStyle(), s);
  EXPECT_EQ(bald.GetHairCountA(), a);
  EXPECT_EQ(bald.GetHairCountB(), b);
}

TEST_F(LooksTest, TheHelmIsATintedCopyHungOnTheHelmNode) {
  VICSprite &c = cs(dressed());
  // Baselines: the checks below count attachments and sprites relative to these, so that a helm
  // left behind by a replacement or removal would show.
  const int held = c.GetNumAttach();
  const int sprites = scene.NumSprites();
  ASSERT_EQ(c.SetHelm(3, 8, scene), 0);
  EXPECT_EQ(c.GetNumAttach(), held + 1);
  ASSERT_NE(c.GetHelmAttachment(), -1);
  int worn = c.GetAttachSprite(c.GetHelmAttachment());
  EXPECT_NE(worn, C::Helm[3]);
  EXPECT_EQ(c.GetAttachNode(c.GetHelmAttachment()), c.GetNodeID(8));
  auto &copy = *static_cast<VISimpleSprite *>(scene.Sprite(worn));
  auto &table = *static_cast<VISimpleSprite *>(scene.Sprite(C::Helm[3]));
  // The tint is written into a material's layer, so the worn helm needs a palette of its own; with
  // a shared one, tinting it would recolour the table's helm as well.
  ASSERT_NE(copy.mMaterialPal, table.mMaterialPal);
  EXPECT_EQ(raster->Material(raster->GetMaterialPalEntry(copy.mMaterialPal, 0))->GetLayerColor(0), C::Tints[8]);
  EXPECT_NE(raster->Material(raster->GetMaterialPalEntry(table.mMaterialPal, 0))->GetLayerColor(0), C::Tints[8]);
  // Armour slot 5 is the helm; a new helm replaces the old one.
  ASSERT_EQ(c.SetArmorSlot(5, 4, 0, scene), 0);
  EXPECT_EQ(c.GetNumAttach(), held + 1);
  EXPECT_EQ(scene.NumSprites(), sprites + 1);  // the old copy is gone
  worn = c.GetAttachSprite(c.GetHelmAttachment());
  const int palette = static_cast<VISimpleSprite *>(scene.Sprite(worn))->mMaterialPal;
  EXPECT_EQ(raster->Material(raster->GetMaterialPalEntry(palette, 0))->GetLayerColor(0), C::Tints[0]);
  ASSERT_EQ(c.SetHelm(0, 0, scene), 0);
  EXPECT_EQ(scene.NumSprites(), sprites);
}

TEST_F(LooksTest, FacesAreFoundByRaceFaceAndSexAndNeverForRaceNine) {
  struct Case {
    int race, sex, face;
    bool found;
  };
  // Each face adds one kFaceStep to the id for its race and sex: race 4, sex 1, face 2 looks up
  // FaceIDs[4][1] + 2 * kFaceStep. For race 9 SetFace still returns 0, and slot 7 keeps its
  // default.
  const Case cases[] = {{0, 0, 0, true}, {4, 1, 2, true}, {10, 1, 3, true}, {9, 0, 0, false}, {9, 1, 3, false}};
  for (const Case &k : cases) {
    VICSprite &c = cs(dressed(k.race, k.sex));
    ASSERT_EQ(c.SetFace(k.face, scene), 0);
    int expected = k.found ? toolwriters::looksSurface(dictionary, C::FaceIDs[k.race][k.sex] + k.face * C::kFaceStep)
                           : defaults[7];
    EXPECT_EQ(texture(c, 7), expected) << k.race << " " << k.sex << " " << k.face;
  }
}

TEST_F(LooksTest, NumbersBeyondTheTablesFallBackToTheirFirstEntriesOrEnds) {
  // Armour sets of 9 or more and tints of 15 or more count as 0; robes of 4
  // or more as robe 0; hair styles are held to 0 .. 7.
  VICSprite &c = cs(dressed());
  // Set 2 goes on first, so that falling back to set 0 has something visible to undo.
  ASSERT_EQ(c.SetArmorSet(2, 1, scene), 0);
  ASSERT_EQ(c.SetArmorSet(9, 5, scene), 0);
  for (int slot = 0; slot < 5; ++slot) {
    EXPECT_EQ(texture(c, slot), defaults[slot]) << slot;
    EXPECT_EQ(colour(c, slot), C::Tints[5]) << slot;
  }
  ASSERT_EQ(c.SetArmorSlot(1, 12, 3, scene), 0);
  EXPECT_EQ(texture(c, 1), defaults[1]);
  ASSERT_EQ(c.SetArmorSlot(2, 4, 15, scene), 0);
  EXPECT_EQ(texture(c, 2), C::Armor[4][2]);
  EXPECT_EQ(colour(c, 2), C::Tints[0]);
  // A helm, then a set beyond the table: no helm.
  ASSERT_EQ(c.SetHelm(3, 0, scene), 0);
  ASSERT_NE(c.GetHelmAttachment(), -1);
  ASSERT_EQ(c.SetHelm(9, 2, scene), 0);
  EXPECT_EQ(c.GetHelmAttachment(), -1);
  ASSERT_EQ(c.SetRobe(1, 4, 20, scene), 0);
  EXPECT_EQ(texture(c, 0), C::Robe[0][0]);
  EXPECT_EQ(texture(c, 3), C::Robe[0][1]);
  EXPECT_EQ(colour(c, 0), C::Tints[0]);
  const struct {
    int style, shown;
  } hair[] = {{8, 7}, {100, 7}, {-1, 0}, {5, 5}};
  for (const auto &k : hair) {
    ASSERT_EQ(c.SetHair(k.style, 1, 1, scene), 0) << k.style;
    EXPECT_EQ(texture(c, 15), C::Hair[k.shown]) << k.style;
    EXPECT_EQ(c.GetHairStyle(), k.shown) << k.style;
  }
}

TEST_F(LooksTest, NegativeIdsAndUnknownFacesAreRefusedAndTheLookStays) {
  VICSprite &c = cs(dressed());
  ASSERT_EQ(c.SetArmorSet(2, 1, scene), 0);
  ASSERT_EQ(c.SetHair(1, 2, 1, scene), 0);
  Look before = look(c);
  struct Case {
    const char *what;
    int result;
  };
  // The calls run in order as this table is built, so the look compared below is the one left
  // after all seven. Valid armour slots end at 5, the helm, and faces at 3.
  const Case cases[] = {
      {"set -1", c.SetArmorSet(-1, 0, scene)}, {"tint -1", c.SetArmorSet(1, -1, scene)},
      {"slot 6", c.SetArmorSlot(6, 1, 0, scene)}, {"robe -1", c.SetRobe(1, -1, 0, scene)},
      {"helm tint -1", c.SetHelm(1, -1, scene)}, {"face 4", c.SetFace(4, scene)},
      {"face -1", c.SetFace(-1, scene)},
  };
  for (const Case &k : cases) EXPECT_EQ(k.result, -1) << k.what;
  EXPECT_TRUE(look(c) == before);
  EXPECT_EQ(c.GetHairStyle(), 1);
  // Race 11 is one past the table's last and gives -1, whereas race 9 is a known race without
  // faces and gives 0.
  VICSprite &stranger = cs(dressed(11));
  EXPECT_EQ(stranger.SetFace(0, scene), -1);
  VICSprite &unsexed = cs(dressed(0));
  ASSERT_EQ(unsexed.Init(0, 0, 2, 1.0f, 1), 0);
  EXPECT_EQ(unsexed.SetFace(0, scene), -1);
}

TEST_F(LooksTest, ACopyDoesNotShareLooks) {
  VICSprite &c = cs(dressed());
  ASSERT_EQ(c.SetArmorSet(1, 2, scene), 0);
  Look source = look(c);
  int h = c.Copy(scene, raster, nullptr, collide, 1);
  ASSERT_GE(h, 0);
  VICSprite &copy = cs(h);
  EXPECT_TRUE(look(copy) == source);
  // Looks live in material layers, so these changes would reach the source if the two characters
  // shared a palette.
  ASSERT_EQ(copy.SetArmorSet(6, 12, scene), 0);
  ASSERT_EQ(copy.SetHair(3, 2, 2, scene), 0);
  EXPECT_TRUE(look(c) == source);
  EXPECT_EQ(texture(copy, 2), C::Armor[6][2]);
  EXPECT_EQ(c.GetHairStyle(), 0);
}

TEST_F(LooksTest, SlotRecordsNamingNoMaterialOrLayerChangeNothing) {
  VICSprite &c = cs(dressed());
  // SetTextSlot accepts a record without checking it against the palette or the material's layers;
  // such a record only matters when a look is applied.
  ASSERT_EQ(c.SetTextSlot(0, 99, 0), 0);  // past the palette
  ASSERT_EQ(c.SetTextSlot(1, 1, 3), 0);   // past the material's one layer
  Look before = look(c);
  EXPECT_EQ(c.SetArmorSet(2, 4, scene), 0);
  Look after = look(c);
  for (int slot : {0, 1}) {
    EXPECT_EQ(after.textures[slot], before.textures[slot]) << slot;
    EXPECT_EQ(after.colours[slot], before.colours[slot]) << slot;
  }
  // Slot 2 has a valid record and is dressed as usual: the unusable records before it do not end
  // the pass over the set.
  EXPECT_EQ(texture(c, 2), C::Armor[2][2]);
}
