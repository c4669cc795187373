// Trail ribbons: segments that age and fade, the strips they are drawn as,
// and the module's sixteen ribbons.
#include "frontend/core/fx/vitrailfx.h"

#include <gtest/gtest.h>

#include <vector>

#include "frontend/core/scene/vicamera.h"
#include "frontend/core/base/vimem.h"
#include "tests/frontend/core/fixtures/fx_fixture.h"

namespace {

class TrailTest : public EffectsTest {
 protected:
  void SetUp() override {
    EffectsTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(VITrailFxInit(*raster, dictionary), 0);
    ASSERT_EQ(camera.Init(*raster, VIVect3(0, 0, -10), VIVect3(0, 0, 1), 55.0f, 1.25f, 0.1f, 1000.0f), 0);
  }
  void TearDown() override {
    VITrailFxClear(*raster, dictionary);
    EffectsTest::TearDown();
  }
  // Segment i spans (i, 0, 0) to (i, 1, 0), red at a and blue at b.
  static void addSegment(VITrailFx &t, int i) {
    t.AddSegment(VIVect3(static_cast<float>(i), 0, 0), VIVect3(static_cast<float>(i), 1, 0),
                 VIColor32F(1, 0, 0, 0.5f), VIColor32F(0, 0, 1, 0.5f));
  }
  static std::vector<float> ages(const VITrailFx &t) {
    std::vector<float> out;
    for (const VILNode *n = t.Segments().First(); n; n = n->Next())
      out.push_back(static_cast<const VITrailFx::SEGMENT *>(n)->age);
    return out;
  }

  VICamera camera;
};

}  // namespace

TEST_F(TrailTest, SegmentsFadeAndOneFadedSegmentClosesTheStrip) {
  VITrailFx *t = VITrailFxBegin(0, 25, 0.25f);
  ASSERT_NE(t, nullptr);
  for (int i = 0; i < 4; ++i) {
    addSegment(*t, i);
    EXPECT_EQ(t->Update(100 * (i + 1)), 1);
  }
  // Ages 0.1 to 0.4: the 0.4 segment is dropped, the 0.3 one stays.
  std::vector<float> a = ages(*t);
  ASSERT_EQ(a.size(), 3u);
  EXPECT_FLOAT_EQ(a[0], 0.1f);
  EXPECT_FLOAT_EQ(a[2], 0.3f);
  ASSERT_EQ(t->Render(*raster, camera), 0);
  std::vector<ImmPacket> p = packets();
  ASSERT_EQ(p.size(), 2u);  // both windings
  ASSERT_EQ(p[0].v.size(), 6u);
  // Newest first, the given alpha replaced by the fade: 0.6, 0.2, 0.
  EXPECT_FLOAT_EQ(p[0].v[0].c[3], 0.6f);
  EXPECT_FLOAT_EQ(p[0].v[2].c[3], 0.2f);
  EXPECT_EQ(p[0].v[4].c[3], 0.0f);
  EXPECT_EQ(p[0].v[0].c[0], 1.0f);  // a first
  EXPECT_EQ(p[0].v[1].p[1], 1.0f);
  // The second winding gives each pair the other way round.
  EXPECT_EQ(p[1].v[0].c[2], 1.0f);
  EXPECT_EQ(p[1].v[0].p[1], 1.0f);
  EXPECT_EQ(p[1].v[1].p[1], 0.0f);
  EXPECT_EQ(raster->GetModelView()[3].z, camera.view[3].z);
  // Everything faded: the ribbon is empty.
  EXPECT_EQ(t->Update(1000), 0);
  EXPECT_EQ(t->SegmentCount(), 0);
  VITrailFxEnd(t);
}

TEST_F(TrailTest, LongRibbonsContinueInANewStrip) {
  VITrailFx *t = VITrailFxBegin(0, 25, 10.0f);
  for (int i = 0; i < 13; ++i) addSegment(*t, i);
  markNow();
  ASSERT_EQ(t->Render(*raster, camera), 0);
  std::vector<ImmPacket> p = packets();
  ASSERT_EQ(p.size(), 4u);
  const size_t sizes[4] = {24, 4, 24, 4};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(p[i].v.size(), sizes[i]) << i;
  // The second strip begins with the twelfth segment again (the newest is
  // segment 12, so the twelfth is segment 1).
  EXPECT_EQ(p[1].v[0].p[0], p[0].v[22].p[0]);
  EXPECT_EQ(p[1].v[0].p[0], 1.0f);
  EXPECT_EQ(p[1].v[2].p[0], 0.0f);
  // More segments than the ribbon holds: the oldest make way.
  VITrailFx *short_ = VITrailFxBegin(0, 3, 10.0f);
  for (int i = 0; i < 5; ++i) addSegment(*short_, i);
  EXPECT_EQ(short_->SegmentCount(), 3);
  EXPECT_EQ(static_cast<const VITrailFx::SEGMENT *>(short_->Segments().Last())->a.x, 2.0f);
  // A ribbon of no segments takes none.
  VITrailFx *none = VITrailFxBegin(0, 0, 1.0f);
  EXPECT_EQ(none->AddSegment(VIVect3(), VIVect3(), VIColor32F()), -1);
  EXPECT_EQ(none->SegmentCount(), 0);
}

TEST_F(TrailTest, SixteenRibbonsCycleThroughFreeActiveAndFading) {
  std::vector<VITrailFx *> all;
  for (int i = 0; i < 16; ++i) {
    VITrailFx *t = VITrailFxBegin(0, 25, 0.4f);
    ASSERT_NE(t, nullptr) << i;
    all.push_back(t);
  }
  EXPECT_EQ(VITrailFxBegin(0, 25, 0.4f), nullptr);
  // A one-segment ribbon is not drawn but ages; handed back it returns to
  // the free list once that segment has faded.
  addSegment(*all[3], 0);
  VITrailFxEnd(all[3]);
  EXPECT_EQ(VITrailFxBegin(0, 25, 0.4f), nullptr);
  markNow();
  VITrailFxRender(300, *raster, camera);
  EXPECT_TRUE(packets().empty());
  EXPECT_FLOAT_EQ(ages(*all[3])[0], 0.3f);
  EXPECT_EQ(VITrailFxBegin(300, 25, 0.4f), nullptr);
  VITrailFxRender(400, *raster, camera);
  VITrailFx *again = VITrailFxBegin(400, 25, 0.4f);
  EXPECT_EQ(again, all[3]);
  // Active ribbons with two or more segments are drawn each frame.
  addSegment(*again, 0);
  addSegment(*again, 1);
  markNow();
  VITrailFxRender(420, *raster, camera);
  EXPECT_EQ(packets().size(), 2u);
  for (VITrailFx *t : all) VITrailFxEnd(t);
}

TEST_F(TrailTest, NoMaterialNoRibbons) {
  VITrailFxClear(*raster, dictionary);
  EXPECT_EQ(VITrailFxMaterial(), -1);
  EXPECT_EQ(VITrailFxBegin(0, 25, 0.4f), nullptr);
  VIMemFailAfter(1);
  EXPECT_EQ(VITrailFxInit(*raster, dictionary), -1);
  VIMemFailAfter(0);
  EXPECT_EQ(VITrailFxMaterial(), -1);
  ASSERT_EQ(VITrailFxInit(*raster, dictionary), 0);
  const VIMaterial &m = *raster->Material(VITrailFxMaterial());
  EXPECT_EQ(m.GetLayerBlendMode(0), VIAlphaBlendAdditive);
  EXPECT_EQ(m.GetLayerTexture(0), -1);
}
