// Simple and skin sprites: which form of the renderer's draw they use, the
// baked colour buffers they take, hiding, picking, collision through the
// collision buffer, copies and their references, palette swaps.
#include <gtest/gtest.h>

#include "frontend/core/math/viquerytrilist.h"
#include "tests/frontend/core/fixtures/scene_fixture.h"
#include "tools/writers/frontend/collterrain.h"

namespace {

class SimpleSpriteTest : public SceneSpriteTest {
 protected:
  VISimpleSprite &simple(int h) { return *static_cast<VISimpleSprite *>(scene.Sprite(h)); }
  // A segment straight through the square's centre plane z = 0 at (x, y),
  // from the side the camera sees.
  static VIPickSegment through(float x, float y) {
    VIPickSegment s;
    s.Init(VIVect3(x, y, -2), VIVect3(x, y, 2));
    return s;
  }
  // Collision terrain of 2 x 2 unit cells facing +y.
  int terrain() {
    int h = collide.CreateCollBuffer(1);
    EXPECT_EQ(toolwriters::writeCollTerrain(collide.CollBuffer(h), VICOLLBUFFER_V, 2, 2, 1), 0);
    return h;
  }
};

}  // namespace

TEST_F(SimpleSpriteTest, BakedColourBuffersAreTakenOnePerDrawInOrder) {
  int pb = square(1.0f);
  int s = simpleSprite(pb, palette());
  int cb0 = colourBuffer(pb, VIColor32(255, 0, 0, 255)), cb1 = colourBuffer(pb, VIColor32(0, 0, 255, 255));
  VISimpleSprite &sprite = simple(s);

  // No static lighting: the buffer's own colours.
  VIDmaTag *from = raster->dmaWrite;
  EXPECT_EQ(sprite.Raster(camera, scene, *raster, 1), 0);
  EXPECT_TRUE(sent(from, DMA_TAG_CALL).empty());
  EXPECT_TRUE(drewData(from, pb));

  // Two colour buffers: the first two draws take them in order, the third
  // none.
  scene.SetCurrentStaticLighting(lighting({cb0, cb1}));
  const uint32_t want[] = {tagsOf(cb0), tagsOf(cb1)};
  for (int draw = 0; draw < 3; ++draw) {
    from = raster->dmaWrite;
    EXPECT_EQ(sprite.Raster(camera, scene, *raster, 1), 0);
    std::vector<uint32_t> calls = sent(from, DMA_TAG_CALL);
    if (draw < 2) {
      EXPECT_EQ(calls, std::vector<uint32_t>{want[draw]}) << draw;
      EXPECT_FALSE(drewData(from, pb));
    } else {
      EXPECT_TRUE(calls.empty());
      EXPECT_TRUE(drewData(from, pb));
    }
  }

  // A pick takes its colour buffer too, and its colours are what it hits.
  scene.SetCurrentStaticLighting(lighting({cb1, cb0}));
  raster->SetModelView(camera.view);
  raster->SetStaticLighting(VIColor32F(0, 0, 0, 1));
  VIPickSegment seg = through(0.25f, 0.25f);
  VISceneFilter filter;
  EXPECT_EQ(sprite.Pick(seg, filter, scene, *raster), 1);
  EXPECT_GT(seg.hitColor.b, 0.9f);
  from = raster->dmaWrite;
  sprite.Raster(camera, scene, *raster, 1);
  EXPECT_EQ(sent(from, DMA_TAG_CALL), std::vector<uint32_t>{tagsOf(cb0)});
  scene.SetCurrentStaticLighting(-1);
  send();
}

TEST_F(SimpleSpriteTest, AHiddenSkinSpriteDrawsNothingButIsPicked) {
  int pb = square(1.0f);
  int h = scene.CreateSprite(VISpriteSkin, 1);
  auto &skin = *static_cast<VISkinSprite *>(scene.Sprite(h));
  skin.mPrimBuffer = pb;
  skin.mMaterialPal = palette();
  raster->SetModelView(camera.view);
  VISceneFilter filter;
  for (int visible : {0, 1}) {
    SCOPED_TRACE(visible);
    skin.SetVisible(visible);
    VIDmaTag *from = raster->dmaWrite;
    EXPECT_EQ(skin.Raster(camera, scene, *raster, 1), 0);
    EXPECT_EQ(drewData(from, pb), visible == 1);
    VIPickSegment seg = through(0.5f, -0.5f);
    EXPECT_EQ(skin.Pick(seg, filter, scene, *raster), 1);
  }
  // Never with baked colours, whatever the actor has.
  scene.SetCurrentStaticLighting(lighting({colourBuffer(pb, VIColor32(9, 9, 9, 255))}));
  VIDmaTag *from = raster->dmaWrite;
  skin.Raster(camera, scene, *raster, 1);
  EXPECT_TRUE(sent(from, DMA_TAG_CALL).empty());
  scene.SetCurrentStaticLighting(-1);
  send();
}

TEST_F(SimpleSpriteTest, CollisionGoesThroughTheBufferWhateverTheFilter) {
  int coll = terrain();
  int s = simpleSprite(square(1.0f), palette(), coll);
  int skin = scene.CreateSprite(VISpriteSkin, 1);
  VISceneFilter excludesAll;
  excludesAll.Init(0);  // the filter is never asked
  collide.SetWorld(identityMatrix());
  struct Case {
    int sprite;
    int hits;
  };
  for (Case c : {Case{s, 1}, Case{skin, 0}}) {
    SCOPED_TRACE(c.sprite);
    VICollRay ray;
    ray.Init(VIVect3(0.5f, 5, 0.5f), VIVect3(0.5f, -5, 0.5f));
    EXPECT_EQ(scene.Sprite(c.sprite)->Collide(ray, excludesAll, scene, collide), c.hits);
    VICollSphere sphere;
    sphere.Init(VIVect3(1.5f, 5, 1.5f), VIVect3(1.5f, -5, 1.5f), 0.25f);
    EXPECT_EQ(scene.Sprite(c.sprite)->Collide(sphere, excludesAll, scene, collide), c.hits);
    if (c.hits) {
      EXPECT_LT(ray.hitTime, 1.0f);
    }
  }
  // Triangle queries read the same buffer, placed by the given matrix.
  VIQueryTriList list;
  VIBBox box(VIVect3(10, -1, 0), VIVect3(11, 1, 1));
  ASSERT_EQ(list.Init(16, box, VIVect3(0, 1, 0), 80.0f), 0);
  VIMatrix44 placed = identityMatrix();
  placed[3] = VIVect4(10, 0, 0, 1);
  EXPECT_EQ(simple(s).QueryIntersection(box, list, placed, scene), 0);
  EXPECT_EQ(list.Count(), 2);  // the two triangles of one cell
}

TEST_F(SimpleSpriteTest, CopiesTakeTheirReferencesAndAFailedCopyLeavesNothing) {
  struct Case {
    bool withRenderer;
    bool collGone;
    int renderRefs;  // added to the prim buffer and the palette
    int collRefs;
  };
  const Case cases[] = {{true, false, 1, 1}, {false, false, 0, 1}, {true, true, 0, 0}, {false, true, 0, 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.withRenderer << c.collGone);
    int pb = square(1.0f), pal = palette(), coll = terrain();
    int s = simpleSprite(pb, pal, coll);
    if (c.collGone) {
      // Its last reference goes: the handle names nothing any more.
      collide.ReleaseCollBuffer(coll);
      simple(s).mCollBuffer = coll;
    }
    int sprites = scene.NumSprites();
    int pbRefs = raster->PrimBuffer(pb)->resource.refCount;
    int palRefs = raster->MaterialPal(pal)->resource.refCount;
    int collRefs = c.collGone ? 0 : collide.CollBuffer(coll).refCount;
    int copy = simple(s).Copy(scene, c.withRenderer ? raster : nullptr, nullptr, collide, 0);
    EXPECT_EQ(raster->PrimBuffer(pb)->resource.refCount, pbRefs + c.renderRefs);
    EXPECT_EQ(raster->MaterialPal(pal)->resource.refCount, palRefs + c.renderRefs);
    if (c.collGone) {
      EXPECT_EQ(copy, -1);
      EXPECT_EQ(scene.NumSprites(), sprites);
      simple(s).mCollBuffer = -1;
      continue;
    }
    ASSERT_GE(copy, 0);
    EXPECT_EQ(collide.CollBuffer(coll).refCount, collRefs + c.collRefs);
    VISimpleSprite &made = simple(copy);
    EXPECT_EQ(made.GetPrimBuffer(), pb);
    EXPECT_EQ(made.GetMaterialPal(), pal);
    EXPECT_EQ(made.mCollBuffer, coll);
    EXPECT_EQ(made.box.max, simple(s).box.max);
  }
}

TEST_F(SimpleSpriteTest, PaletteSwapsAndDither) {
  int pb = square(1.0f);
  int first = palette(2), second = palette(2);
  int s = simpleSprite(pb, first);
  raster->ShareMaterialPal(first);  // someone else holds it too
  EXPECT_EQ(simple(s).SetMaterialPal(second, dictionary, *raster), 0);
  EXPECT_EQ(simple(s).GetMaterialPal(), second);
  EXPECT_EQ(raster->MaterialPal(first)->resource.refCount, 1);
  EXPECT_EQ(raster->MaterialPal(second)->resource.refCount, 2);
  for (int on : {0, 1}) {
    EXPECT_EQ(simple(s).SetMaterialPalDither(on, *raster), 0);
    for (int i = 0; i < 2; ++i) {
      int flags = raster->Material(raster->GetMaterialPalEntry(second, i))->flags;
      EXPECT_EQ((flags & VIMaterial::kDither) != 0, on == 1);
    }
  }

  // A skin sprite reports what the renderer refuses: an old palette that
  // cannot be released (its dictionary entry is missing) stays.
  int h = scene.CreateSprite(VISpriteSkin, 1);
  auto &skin = *static_cast<VISkinSprite *>(scene.Sprite(h));
  int lost = palette();
  raster->MaterialPal(lost)->resource.id = 0x1234;  // never entered in the dictionary
  skin.mMaterialPal = lost;
  EXPECT_EQ(skin.SetMaterialPal(second, *raster, dictionary), -1);
  EXPECT_EQ(skin.GetMaterialPal(), lost);
  skin.mMaterialPal = -1;
  EXPECT_EQ(skin.SetMaterialPal(second, *raster, dictionary), 0);
  EXPECT_EQ(skin.GetMaterialPal(), second);
  EXPECT_EQ(raster->MaterialPal(second)->resource.refCount, 3);
}
