// Name labels: what a name sprite records while the scene is drawn, the
// table's limit and range, and the deferred pass that draws the nearest
// labels and leaves out those they would cover.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "frontend/core/sprites/vinamesprite.h"
#include "tests/frontend/core/fixtures/immediate_fixture.h"
#include "tests/frontend/core/fixtures/scene_fixture.h"

namespace {

class NameTest : public SceneSpriteTest {
 protected:
  void SetUp() override {
    SceneSpriteTest::SetUp();
    VINameSprite::NumNameDefers = 0;
    typeface = font(6, 10);
  }
  void TearDown() override {
    VINameSprite::NumNameDefers = 0;
    SceneSpriteTest::TearDown();
  }
  VINameSprite &name(int h) { return *static_cast<VINameSprite *>(scene.Sprite(h)); }
  int label(const char *text, const VIColor32F &colour = VIColor32F(1, 1, 1, 1)) {
    int h = scene.CreateSprite(VISpriteName, 1);
    EXPECT_EQ(name(h).Init(text, typeface, colour, raster), 0);
    return h;
  }
  // The model view that puts the label point at (x, y, z) in view space.
  void labelAt(float x, float y, float z) {
    VIMatrix44 m = identityMatrix();
    m[3] = VIVect4(x, y - VINameSprite::kLabelPoint.y, z, 1);
    raster->SetModelView(m);
  }
  // The colours of the text drawn since `from`, one per glyph, in order.
  std::vector<float> glyphReds(const VIDmaTag *from) {
    std::vector<float> out;
    for (const ImmPacket &p : immediatePackets(from, raster->dmaWrite)) out.push_back(p.v[0].c[0]);
    return out;
  }
  int typeface = -1;
};

}  // namespace

TEST_F(NameTest, TheTableTakesTheFirst24LabelsInRangeOfTheFirstPass) {
  std::vector<int> sprites;
  for (int i = 0; i < 30; ++i) sprites.push_back(label(std::string(1, static_cast<char>('A' + i % 26)).c_str()));
  for (int i = 0; i < 30; ++i) {
    labelAt(0, 0, 5.0f + 0.5f * i);
    EXPECT_EQ(name(sprites[i]).Raster(camera, scene, *raster, 1), 0);
  }
  ASSERT_EQ(VINameSprite::NumNameDefers, 24);
  EXPECT_STREQ(VINameSprite::NameDefers[23].name, "X");
  EXPECT_EQ(VINameSprite::NameDefers[23].depth, 16.5f);
  EXPECT_EQ(VINameSprite::RasterDeferred(*raster), 0);
  EXPECT_EQ(VINameSprite::NumNameDefers, 0);

  struct Case {
    float z;
    unsigned pass;
    bool recorded;
  };
  // Range 22 with the point's w counted: 21^2 + 1 < 22^2 <= 21.99^2 + 1.
  const Case cases[] = {{21.0f, 1, true}, {21.99f, 1, false}, {5.0f, 2, false}, {5.0f, 3, true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.z);
    labelAt(0, 0, c.z);
    name(sprites[0]).Raster(camera, scene, *raster, c.pass);
    EXPECT_EQ(VINameSprite::NumNameDefers, c.recorded ? 1 : 0);
    VINameSprite::RasterDeferred(*raster);
    EXPECT_EQ(VINameSprite::NumNameDefers, 0);  // emptied, drawn or not
  }
  // An empty name records nothing.
  name(sprites[0]).SetName("");
  labelAt(0, 0, 5.0f);
  name(sprites[0]).Raster(camera, scene, *raster, 1);
  EXPECT_EQ(VINameSprite::NumNameDefers, 0);
}

TEST_F(NameTest, TheDeferredPassDrawsTheNearestAndDropsWhatTheyCover) {
  struct Label {
    float depth;
    VIRect rect;
    float red;  // tells the label's glyphs apart
  };
  struct Case {
    const char *what;
    std::vector<Label> labels;
    std::vector<float> drawn;  // reds, nearest first
  };
  const Case cases[] = {
      {"overlapping", {{20, VIRect(5, 5, 15, 15), 0.5f}, {10, VIRect(0, 0, 10, 10), 1.0f}}, {1.0f}},
      {"touching", {{10, VIRect(0, 0, 10, 10), 1.0f}, {20, VIRect(10, 0, 20, 10), 0.5f}}, {1.0f}},
      {"chain", {{30, VIRect(16, 0, 26, 10), 0.25f}, {10, VIRect(0, 0, 10, 10), 1.0f}, {20, VIRect(8, 0, 18, 10), 0.5f}},
       {1.0f, 0.25f}},
      {"apart", {{20, VIRect(0, 0, 10, 10), 0.5f}, {10, VIRect(0, 11, 10, 21), 1.0f}}, {1.0f, 0.5f}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    VINameSprite::NumNameDefers = 0;
    for (const Label &l : c.labels) {
      VINameDefer &d = VINameSprite::NameDefers[VINameSprite::NumNameDefers++];
      d.depth = l.depth;
      d.rect = l.rect;
      d.font = typeface;
      std::strcpy(d.name, "A");
      d.colour = VIColor32F(l.red, 0, 0, 1);
      d.modelView = identityMatrix();
      d.modelView[3] = VIVect4(0, 0, l.depth, 1);
    }
    VIDmaTag *from = raster->dmaWrite;
    EXPECT_EQ(VINameSprite::RasterDeferred(*raster), 0);
    EXPECT_EQ(glyphReds(from), c.drawn);
    EXPECT_EQ(VINameSprite::NumNameDefers, 0);
    send();
  }
  VINameDefer near, far;
  near.depth = 10.0f;
  far.depth = 20.0f;
  EXPECT_EQ(VINameDeferSort(&near, &far), -1);
  EXPECT_EQ(VINameDeferSort(&far, &near), 1);
  EXPECT_EQ(VINameDeferSort(&near, &near), 0);
}

TEST_F(NameTest, NamesAreCutTo31AndFontsCounted) {
  const std::string forty(40, 'N');
  int h = label(forty.c_str(), VIColor32F(0, 1, 0, 1));
  EXPECT_EQ(std::string(name(h).name), forty.substr(0, 31));
  name(h).SetName(("M" + forty).c_str());
  EXPECT_EQ(std::strlen(name(h).name), 31u);
  EXPECT_EQ(raster->Font(typeface)->resource.refCount, 2);  // the creator's and the label's
  int copy = name(h).Copy(scene, raster, nullptr, collide, 0);
  ASSERT_GE(copy, 0);
  EXPECT_EQ(std::string(name(copy).name), "M" + forty.substr(0, 30));
  EXPECT_EQ(name(copy).colour, VIColor32F(0, 1, 0, 1));
  EXPECT_EQ(name(copy).range, 22.0f);
  EXPECT_EQ(raster->Font(typeface)->resource.refCount, 3);
  EXPECT_EQ(scene.ReleaseSprite(copy), 0);
  EXPECT_EQ(raster->Font(typeface)->resource.refCount, 2);
  // Labels are never hit.
  VICollRay ray;
  ray.Init(VIVect3(0, 0, -5), VIVect3(0, 0, 5));
  VISceneFilter filter;
  EXPECT_EQ(name(h).Collide(ray, filter, scene, collide), 0);
}

// The scene's frame records the labels while drawing its actors and draws
// them once the world is drawn.
TEST_F(NameTest, TheFrameDrawsItsLabelsAfterTheWorld) {
  int pb = square(1.0f);
  int mesh = simpleSprite(pb, palette());
  scene.CreateActor(VIVect3(0, 0, 10), VIVect3(), 1.0f, mesh);
  scene.CreateActor(VIVect3(0, 0, 12), VIVect3(), 1.0f, label("AB", VIColor32F(0.75f, 0, 0, 1)));
  VIDmaTag *from = raster->dmaWrite;
  ASSERT_EQ(scene.Render(camera), 0);
  EXPECT_EQ(glyphReds(from), (std::vector<float>{0.75f, 0.75f}));
  EXPECT_EQ(VINameSprite::NumNameDefers, 0);
  // The mesh went into the chain before all of the text.
  const VIDmaTag *meshAt = nullptr;
  for (const VIDmaTag *t = from; t < raster->dmaWrite && !meshAt; ++t) {
    uint32_t kind = static_cast<uint32_t>(t->tag >> 28) & 7;
    if (kind == DMA_TAG_REF && static_cast<uint32_t>(t->tag >> 32) == dataOf(pb)) meshAt = t;
    if (kind == DMA_TAG_CNT) t += t->tag & 0xFFFF;
  }
  ASSERT_NE(meshAt, nullptr);
  EXPECT_EQ(immediatePackets(meshAt, raster->dmaWrite).size(), 2u);
  send();
}
