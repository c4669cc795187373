// The character sprite: its checked tables, carried items, collision as a
// capsule, the name label, named places in the world, copies per actor and
// the references it holds and lets go.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frontend/core/math/vicollrecord.h"
#include "frontend/core/base/vihash.h"
#include "frontend/core/sprites/vinamesprite.h"
#include "frontend/core/scene/viscene.h"
#include "frontend/core/sprites/visimplesprite.h"
#include "tests/frontend/core/fixtures/hsprite_fixture.h"

namespace {

using toolwriters::FeAnimation;
using toolwriters::FeSkeleton;
using toolwriters::frontEndChain;
using toolwriters::frontEndHumanoid;
using toolwriters::frontEndSwing;

// Fixture for whole characters. Besides what HSpriteTest sets up, each test has one looping
// animation of 8 frames, idle, which the helpers put at entry 0 of the character's table. Tests
// that need another skeleton change a copy and pass it to humanoid.
class CharacterTest : public HSpriteTest {
 protected:
  void SetUp() override {
    HSpriteTest::SetUp();
    idle = anim(frontEndSwing(frontEndHumanoid(), frontEndHumanoid().Names(), 8, VIVect3(0, 1, 0), 0.2f));
  }
  // Entry 0 is the one animation given here. Passing itemsAllowed as 0 makes a character that
  // accepts AttachItem but records nothing.
  int humanoid(int itemsAllowed = 1, FeSkeleton skeleton = frontEndHumanoid()) {
    return character(skeleton, {{0, idle}}, 0, -1, itemsAllowed);
  }
  // The name label's font, registered as the character's font.
  void registerFont() {
    // A failed ASSERT in here ends only this helper, not the test that called it. Such a test
    // would run on and then fail at SetName for want of the font.
    int f = font(8, 16);
    ASSERT_EQ(dictionary.Add(raster->Font(f)->resource, VICSprite::FontResourceID, VIResourceFont, f), 0);
  }
  // Goes from the name attachment to the sprite number hung there and then to the sprite. The cast
  // is unchecked and the attachment is -1 until a SetName has made a label, so call this only
  // after one that did.
  VINameSprite &label(VICSprite &c) {
    return *static_cast<VINameSprite *>(scene.Sprite(c.GetAttachSprite(c.GetNameAttachment())));
  }
  int idle = -1;
};

}  // namespace

TEST_F(CharacterTest, TableIndicesAndNodeNumbersAreCheckedWhereTheyAreSet) {
  VICSprite &c = cs(humanoid());
  VICSpriteAnimEntry e;
  struct Case {
    const char *what;
    int result;
  };
  // The calls run while this array is being filled, in the order written, and the loop below only
  // compares what they returned. Several sit right at an edge: 12 is one past the last of the
  // twelve nodes, and -2 is refused although -1 is taken as "no node".
  const Case cases[] = {
      {"animation number 66", c.SetAnimEntry(66, e)},     {"animation number -1", c.SetAnimEntry(-1, e)},
      {"node id 9", c.SetNodeID(9, 0)},                    {"node 12 of 12", c.SetNodeID(0, 12)},
      {"node -2", c.SetNodeID(0, -2)},                     {"attach slot 3", c.SetAttachSlotNode(3, 0)},
      {"attach slot node 40", c.SetAttachSlotNode(0, 40)}, {"texture slot 19", c.SetTextSlot(19, 0, 0)},
      {"skin slot 1", c.SetSkin(1, -1)},                   {"item slot 3", c.AttachItem(-1, 3, 1, -1, scene)},
      {"detach slot -1", c.DetachItem(-1, scene)},         {"part 1 of one", c.SetAnimation(1, 1, scene)},
      {"name colour 3", c.SetName("A", 3, scene)},
  };
  for (const Case &k : cases) EXPECT_EQ(k.result, -1) << k.what;
  // Getters answer a bad index with null or -1 and do not reach outside their table.
  EXPECT_EQ(c.GetAnimEntry(66), nullptr);
  EXPECT_EQ(c.GetTextSlot(-1), nullptr);
  EXPECT_EQ(c.GetNodeID(9), -1);
  EXPECT_EQ(c.GetItemAttackType(5), -1);
  // In range they are taken; a node may be absent.
  EXPECT_EQ(c.SetNodeID(8, -1), 0);
  // An absent node reads back as -1, the same answer an id out of range gives. Only the setter's
  // result, 0 against -1, tells the two apart.
  EXPECT_EQ(c.GetNodeID(8), -1);
  // Slot 18 is the highest one taken, since 19 was refused above. The first number after the slot
  // is what lands in paletteEntry.
  EXPECT_EQ(c.SetTextSlot(18, 2, 1), 0);
  EXPECT_EQ(c.GetTextSlot(18)->paletteEntry, 2);
}

TEST_F(CharacterTest, ItemsHangOnTheirSlotsNodeOrAtLeastSetTheAttackType) {
  FeSkeleton noLeftHand = frontEndHumanoid();
  // Slot 1 loses its node while slot 0 stays on the right hand, so one skeleton serves both the
  // hanging and the record-only case.
  noLeftHand.attachSlots[1] = -1;
  int item = probe("sword"), arrow = probe("arrow"), other = probe("axe");
  struct Case {
    const char *what;
    int itemsAllowed;
    int slot;
    bool hangs;
    int type, projectile;  // recorded afterwards
  };
  // In all three cases AttachItem returns 0, so its result does not tell whether the item hangs.
  // With items not allowed the slot keeps type 11, the type of an empty slot. Without a node the
  // type 8 and the arrow are recorded but no sprite is attached.
  const Case cases[] = {
      {"items not allowed", 0, 0, false, 11, -1},
      {"a slot without a node", 1, 1, false, 8, arrow},
      {"a slot with a node", 1, 0, true, 8, arrow},
  };
  for (const Case &k : cases) {
    VICSprite &c = cs(humanoid(k.itemsAllowed, noLeftHand));
    // Counts are taken anew in each pass because the characters of earlier passes still exist and
    // still hold their references.
    int before = c.GetNumAttach(), itemRefs = scene.Sprite(item)->refCount,
        arrowRefs = scene.Sprite(arrow)->refCount;
    EXPECT_EQ(c.AttachItem(item, k.slot, 8, arrow, scene), 0) << k.what;
    EXPECT_EQ(c.GetNumAttach(), before + (k.hangs ? 1 : 0)) << k.what;
    // The item's reference goes with the attachment, while the projectile's goes with the record.
    // In the second case the item therefore gains none and the arrow gains one.
    EXPECT_EQ(scene.Sprite(item)->refCount, itemRefs + (k.hangs ? 1 : 0)) << k.what;
    EXPECT_EQ(c.GetItemAttackType(k.slot), k.type) << k.what;
    EXPECT_EQ(c.GetItemProjectile(k.slot), k.projectile) << k.what;
    EXPECT_EQ(c.ItemHasProjectile(k.slot), k.projectile != -1 ? 1 : 0) << k.what;
    EXPECT_EQ(scene.Sprite(arrow)->refCount, arrowRefs + (k.projectile != -1 ? 1 : 0)) << k.what;
    if (k.hangs) {
      EXPECT_EQ(c.GetAttachNode(c.GetItemAttachment(k.slot)), noLeftHand.Find("r_hand"));
    }
  }
  // A new item takes the place of the old, whose projectile goes with it;
  // detaching leaves the slot empty-handed.
  VICSprite &c = cs(humanoid());
  c.AttachItem(item, 0, 1, arrow, scene);
  // Taken after the first attach, so both counts include this character's references. Replacing
  // the sword must lower each by exactly one.
  int refs = scene.Sprite(item)->refCount, arrows = scene.Sprite(arrow)->refCount;
  ASSERT_EQ(c.AttachItem(other, 0, 3, -1, scene), 0);
  EXPECT_EQ(scene.Sprite(item)->refCount, refs - 1);
  EXPECT_EQ(scene.Sprite(arrow)->refCount, arrows - 1);
  EXPECT_EQ(c.GetAttachSprite(c.GetItemAttachment(0)), other);
  EXPECT_EQ(c.GetItemAttackType(0), 3);
  // Afterwards the slot reads like one that was never filled: attachment -1 and type 11.
  ASSERT_EQ(c.DetachItem(0, scene), 0);
  EXPECT_EQ(c.GetItemAttachment(0), -1);
  EXPECT_EQ(c.GetItemAttackType(0), 11);
}

TEST_F(CharacterTest, AHierarchicalItemIsCopiedAndRestsInItsFinalPose) {
  FeSkeleton chain = frontEndChain(2);
  int item = hsprite(chain);
  // Five frames played once, so the last is frame 4, the pose the carried copy is expected to rest
  // in.
  FeAnimation unfold = frontEndSwing(chain, {"bone1"}, 5, VIVect3(0, 0, 1), 1.0f);
  unfold.type = VIPlaybackOnce;
  int a = anim(unfold);
  hs(item).SetSpriteAnimation(a);
  scene.ShareAnimation(a);
  at(0);
  hs(item).AddPlay(a, scene);
  VICSprite &c = cs(humanoid());
  at(500);
  ASSERT_EQ(c.AttachItem(item, 0, 1, -1, scene), 0);
  // The slot holds a new sprite, not the one passed in. Code that wants to animate the carried
  // item has to ask the attachment for its number.
  int carried = c.GetAttachSprite(c.GetItemAttachment(0));
  ASSERT_NE(carried, item);
  ASSERT_EQ(scene.GetSpriteType(carried), VISpriteHier);
  VIHSprite &copy = hs(carried);
  ASSERT_EQ(copy.NumPlays(), 1);
  const VIHSpritePlay &p = copy.Play(copy.FirstPlay());
  // With frame and nextFrame both on 4 there is no later frame left to blend towards, so the pose
  // stands still.
  EXPECT_EQ(p.frame, 4);
  EXPECT_EQ(p.nextFrame, 4);
  EXPECT_EQ(p.type, VIPlaybackOnce);
  EXPECT_EQ(hs(item).NumPlays(), 1);  // the original keeps its own
}

TEST_F(CharacterTest, CharactersCollideAsTheirCapsuleWhileAliveAndNeverWithRays) {
  VICSprite &c = cs(humanoid());
  ProbeSprite *part;
  // This attachment reports a hit whenever it is asked. Any collision passed on to it would show
  // both as a wrong result and as a recorded call.
  c.Attach(probe("part", &part), 1, scene);
  part->collideResult = 1;
  EXPECT_EQ(c.GetCapsule().length, 2.0f);
  EXPECT_EQ(c.GetCapsule().radius, 0.5f);
  // With an identity world matrix the sweeps below are in the character's own coordinates.
  collide.SetWorld(identityMatrix());
  VISceneFilter filter;
  struct Case {
    VIVect3 from, to;
    int alive, dead;
  };
  // The sphere has a radius of 0.25. Swept at height 4 its lowest point is at 3.75, which is clear
  // of the capsule; at height 1 it goes through.
  const Case cases[] = {
      {VIVect3(-3, 1, 0), VIVect3(3, 1, 0), 1, 0},  // through the body
      {VIVect3(-3, 4, 0), VIVect3(3, 4, 0), 0, 0},  // over the head
  };
  // The living pass has to come first, because both passes use the same character and death is not
  // undone.
  for (int deadNow : {0, 1}) {
    if (deadNow) c.SetDeath(1, 0, scene);
    for (const Case &k : cases) {
      VICollSphere sphere;
      sphere.Init(k.from, k.to, 0.25f);
      EXPECT_EQ(c.Collide(sphere, filter, scene, collide), deadNow ? k.dead : k.alive) << deadNow << k.from.y;
      VICollRay ray;
      ray.Init(k.from, k.to);
      // Zero is expected here even where the sphere, on the same path, has just hit.
      EXPECT_EQ(c.Collide(ray, filter, scene, collide), 0);
    }
  }
  VIQueryTriList list;
  list.Init(4, VIBBox(), VIVect3(0, 1, 0), 80.0f);
  // The box reaches 5 units from the origin on every side and so holds the body. The 0 is a
  // refusal to give triangles, not a miss.
  EXPECT_EQ(c.QueryIntersection(VIBBox(VIVect3(-5, -5, -5), VIVect3(5, 5, 5)), list, identityMatrix(), scene), 0);
  EXPECT_TRUE(probesCalled(calls, "collide").empty());  // never through its attachments
}

TEST_F(CharacterTest, SetNameKeepsOneLabelOnTheNameNode) {
  registerFont();
  VICSprite &c = cs(humanoid());
  ASSERT_EQ(c.SetName("ANNA", 0, scene), 0);
  // Counted once the first label exists, so a second label would show as one attachment more.
  int attachments = c.GetNumAttach();
  int labelSprite = c.GetAttachSprite(c.GetNameAttachment());
  EXPECT_EQ(c.GetAttachNode(c.GetNameAttachment()), frontEndHumanoid().Find("crown"));
  // Renaming keeps the label's sprite and attachment and changes its text and colour in place.
  ASSERT_EQ(c.SetName("BORIS", 2, scene), 0);
  EXPECT_EQ(c.GetNumAttach(), attachments);
  EXPECT_EQ(c.GetAttachSprite(c.GetNameAttachment()), labelSprite);
  EXPECT_STREQ(label(c).name, "BORIS");
  // Colour 2 is 90, 255, 80 in bytes, divided by 255 to give the range 0 to 1.
  EXPECT_EQ(label(c).colour, VIColor32F(90 / 255.0f, 1.0f, 80 / 255.0f, 1.0f));

  // Without the name's node nothing happens; without the font it fails.
  FeSkeleton headless = frontEndHumanoid();
  headless.nodeIds[3] = -1;
  VICSprite &h = cs(humanoid(1, headless));
  // The font is still registered at this point, so the missing label is due to the node alone. The
  // call reports success all the same.
  EXPECT_EQ(h.SetName("CARL", 1, scene), 0);
  EXPECT_EQ(h.GetNameAttachment(), -1);
  dictionary.Clear();
  VICSprite &d = cs(humanoid());
  EXPECT_EQ(d.SetName("DORA", 1, scene), -1);
  EXPECT_EQ(d.GetNameAttachment(), -1);
}

TEST_F(CharacterTest, NamedPlacesAreWhereTheirNodesStandOrWhereTheActorIs) {
  FeSkeleton skeleton = frontEndHumanoid();
  // Place 6 has no node and tests the fallback, while place 5 keeps its node on the left foot.
  skeleton.nodeIds[6] = -1;
  int source = humanoid(1, skeleton);
  // The actor stands away from the origin, so a result that left out its world matrix would be
  // noticed.
  int actor = scene.CreateActor(VIVect3(10, 0, 5), VIVect3(1.0f, 0, 0), 2.0f, source);
  ASSERT_GE(actor, 0);
  auto &c = *static_cast<VICSprite *>(scene.GetActorSpritePtr(actor));
  ASSERT_NE(scene.GetActorSprite(actor), source);  // each actor has its own character
  at(100);
  VIMatrix44 world, out, want;
  scene.GetActorTransform(actor, world);
  // The call succeeds for a place without a node and gives the actor's own transform.
  ASSERT_EQ(c.CalcSlotWorldTransform(6, actor, scene, out), 0);
  EXPECT_TRUE(sameRows(out, world));
  ASSERT_EQ(c.CalcSlotWorldTransform(5, actor, scene, out), 0);
  c.Process(-1, scene);
  // The node's matrix comes first and the actor's world matrix second. Process has brought the
  // nodes to the current time before the matrix is read.
  want.Mul(c.GetNodeMatrix(skeleton.Find("l_foot")), world);
  EXPECT_TRUE(sameRows(out, want, 1e-4f));
  // Guards against a foot that merely took the fallback.
  EXPECT_FALSE(sameRows(out, world));
}

TEST_F(CharacterTest, EachActorsCopyHasItsOwnLabelSkinAndPaletteAndLetsGoOfWhatItTook) {
  registerFont();
  int skinPal = palette(), bodyPal = palette();
  int skin = scene.CreateSprite(VISpriteSkin, 1);
  auto &skinSprite = *static_cast<VISkinSprite *>(scene.Sprite(skin));
  skinSprite.mPrimBuffer = square(1.0f);
  skinSprite.mMaterialPal = skinPal;
  // A value unlike any other here, so that it can be recognised when the character's range is
  // worked out.
  skinSprite.range = 77.0f;
  // The character is put together by hand, because its skin, palette and emitter are all set
  // before Share is called.
  int source = scene.CreateSprite(VISpriteCharacter, 1);
  VICSprite &c = cs(source);
  c.Init(0, 0, 0, 1.0f, 1);
  toolwriters::buildSkeleton(frontEndHumanoid(), c, scene);
  VICSpriteAnimEntry idleEntry;
  idleEntry.animation[0] = idle;
  c.SetAnimEntry(0, idleEntry);
  c.SetSkin(0, skin);
  c.SetMaterialPal(bodyPal);
  const int sparks = scene.GetParticleSystem().CreateParticleDefinition(1);
  ASSERT_EQ(c.InitEmitters(1), 0);
  c.GetEmitter(0)->definition = sparks;  // the creator's reference goes to the character
  c.GetEmitter(0)->node = frontEndHumanoid().Find("r_hand");
  c.GetEmitter(0)->followNode = 1;
  // Entries are filled in first, then given their priorities and sound channels.
  c.SetDefaultEntries();
  c.SetAnimPriorities();
  c.SetAnimSoundChannels();
  ASSERT_EQ(c.Share(scene, raster), 0);
  ASSERT_EQ(c.SetDefaults(scene), 0);
  ASSERT_EQ(c.CalcLODOffDist(scene), 0);
  EXPECT_EQ(c.range, 77.0f);  // the body's
  ASSERT_EQ(c.SetName("EVE", 0, scene), 0);
  int sword = probe("sword");
  c.AttachItem(sword, 0, 1, -1, scene);

  // Reads everything afresh at each call. The sprite total catches a skin or label copy left
  // behind, which the reference counts of the shared objects would not show.
  auto counts = [&] {
    return std::vector<int>{scene.Animation(idle)->refCount, scene.Sprite(skin)->refCount,
                            scene.Sprite(sword)->refCount, raster->MaterialPal(bodyPal)->resource.refCount,
                            scene.NumSprites(), raster->MaterialPal(skinPal)->resource.refCount};
  };
  const std::vector<int> before = counts();
  int actor = scene.CreateActor(VIVect3(0, 0, 10), VIVect3(), 1.0f, source);
  ASSERT_GE(actor, 0);
  auto &copy = *static_cast<VICSprite *>(scene.GetActorSpritePtr(actor));
  // The copy's emitter is its own, on the scene's particle system.
  EXPECT_EQ(copy.GetEmitter(0)->emitter.System(), &scene.GetParticleSystem());
  EXPECT_EQ(c.GetEmitter(0)->emitter.System(), nullptr);
  EXPECT_NE(copy.GetMaterialPal(), bodyPal);
  // Needed beside the inequality above, which a palette of -1 would also satisfy.
  EXPECT_GE(copy.GetMaterialPal(), 0);
  int copiedSkin = copy.GetAttachSprite(copy.GetSkinAttachment());
  EXPECT_NE(copiedSkin, c.GetAttachSprite(c.GetSkinAttachment()));
  // The copied skin wears the palette of its own character, not skinPal or that of the source.
  EXPECT_EQ(static_cast<VISkinSprite *>(scene.Sprite(copiedSkin))->GetMaterialPal(), copy.GetMaterialPal());
  EXPECT_NE(copy.GetAttachSprite(copy.GetNameAttachment()), c.GetAttachSprite(c.GetNameAttachment()));
  EXPECT_EQ(copy.GetAttachSprite(copy.GetItemAttachment(0)), sword);  // rigid items are shared
  EXPECT_EQ(copy.GetItemAttackType(0), 1);
  EXPECT_EQ(copy.CurrentState(0).play, c.CurrentState(0).play);

  // Drawn, the character hands its emitters the matrix it was drawn with:
  // the one on the right hand stands where the hand stands in the world.
  VIMatrix44 world, modelView;
  scene.GetActorTransform(actor, world);
  // The matrix handed to the raster includes the camera's view, yet the emitter's location is
  // compared with a place in the world. The view therefore has to be taken out again on the way.
  modelView.Mul(world, camera.view);
  raster->SetModelView(modelView);
  at(40);
  copy.Raster(camera, scene, *raster, 1);
  VIMatrix44 hand;
  copy.CalcSlotWorldTransform(7, actor, scene, hand);
  const VIVect3 &placed = copy.GetEmitter(0)->emitter.Location();
  EXPECT_NEAR(placed.x, hand[3].x, 1e-4f);
  EXPECT_NEAR(placed.y, hand[3].y, 1e-4f);
  EXPECT_NEAR(placed.z, hand[3].z, 1e-4f);

  // The actor's character goes with it, so copy must not be used from here on.
  ASSERT_EQ(scene.ReleaseActor(actor), 0);
  EXPECT_EQ(counts(), before);
  // The character itself lets go of all it shared.
  ASSERT_EQ(scene.ReleaseSprite(source), 0);
  // One reference is left on each, held since the test created it.
  EXPECT_EQ(scene.Animation(idle)->refCount, 1);
  EXPECT_EQ(scene.Sprite(skin)->refCount, 1);
  EXPECT_EQ(scene.Sprite(sword)->refCount, 1);
}
