#include <gtest/gtest.h>

#include <cmath>

#include "frontend/core/render/vicolorbuffer.h"
#include "frontend/core/render/viprimbuffer.h"
#include "tests/frontend/core/fixtures/raster_fixture.h"

namespace {

// A unit quad in the plane y = 0 as one strip of four vertices
// (0,0,0), (0,0,1), (1,0,0), (1,0,1), scaled by `size`: both of its triangles
// face -y, the second one only because its first two vertices are exchanged.
const VIVect3 kQuad[4] = {VIVect3(0, 0, 0), VIVect3(0, 0, 1), VIVect3(1, 0, 0), VIVect3(1, 0, 1)};

class PickTest : public RasterTest {
 protected:
  int palette(std::initializer_list<int> materials) {
    VIMaterialPal *pal = VIRasterNew<VIMaterialPal>();
    pal->materials.Init(static_cast<int>(materials.size()));
    int i = 0;
    for (int m : materials) pal->materials[i++] = m;
    return raster->materialPals.Add(pal);
  }

  // The quad as a prim buffer of `type`, in section material index 1, with
  // vertex colours `colors`, positions scaled by 4 (packed at 2 fraction bits).
  int quad(VIPrimBufferType type, const VIColor32 *colors, int16_t group = 0) {
    int h = raster->CreatePrimBuffer(1);
    VIPrimBuffer &pb = *raster->PrimBuffer(h);
    EXPECT_EQ(pb.Init(*raster, type, 1, 1, 4), 0);
    pb.SetPacking(2, 0, 0);
    pb.Lock();
    pb.BeginMaterial(1);
    pb.Begin(0);
    for (int k = 0; k < 4; ++k) {
      VIColor32 c = colors[k];
      pb.Color(c);
      pb.VertexGroup(group);
      if (type == VUNC) {
        VIVect3 p = kQuad[k] * 4.0f;
        pb.Vertex(p);
      } else {
        VIVect3S16 p(static_cast<int16_t>(kQuad[k].x * 16), 0, static_cast<int16_t>(kQuad[k].z * 16));
        pb.Vertex(p);
      }
    }
    pb.End();
    pb.EndMaterial();
    VIVect3 groups[32];
    for (int i = 0; i < 32; ++i) groups[i] = raster->PreTranslation(i);
    pb.CalcBVolumes(0, groups);
    pb.Unlock();
    return h;
  }

  static VIPickSegment seg(VIVect3 a, VIVect3 b) {
    VIPickSegment s;
    s.Init(a, b);
    return s;
  }
};

const VIColor32 kWhite[4] = {VIColor32(255, 255, 255, 255), VIColor32(255, 255, 255, 255),
                             VIColor32(255, 255, 255, 255), VIColor32(255, 255, 255, 255)};

}  // namespace

TEST_F(PickTest, SphereAndBoxCulls) {
  struct Case {
    const char *what;
    VIVect3 a, b;
    float hitTime;
    int culled;
  };
  VISphere sphere(VIVect3(0, 0, 0), 1.0f);
  const Case cases[] = {
      {"start inside, pointing away", {0.5f, 0, 0}, {5, 0, 0}, 1.0f, 0},
      {"sphere behind the start", {2, 0, 0}, {5, 0, 0}, 1.0f, 1},
      {"line misses", {-5, 2, 0}, {5, 2, 0}, 1.0f, 1},
      {"entry ahead", {-5, 0, 0}, {5, 0, 0}, 1.0f, 0},
      {"entry beyond the current hit", {-5, 0, 0}, {5, 0, 0}, 0.4f, 1},
      {"entry nearer than the current hit", {-5, 0, 0}, {5, 0, 0}, 0.41f, 0},
  };
  for (const Case &c : cases) {
    VIPickSegment s = seg(c.a, c.b);
    s.hitTime = c.hitTime;
    EXPECT_EQ(raster->Cull(s, sphere), c.culled) << c.what;
  }
  VIBBox box(VIVect3(0, 0, 0), VIVect3(1, 1, 1));
  VIPickSegment over = seg(VIVect3(-1, 2, 0), VIVect3(2, 3, 1));
  VIPickSegment through = seg(VIVect3(-1, 2, 0.5f), VIVect3(2, -1, 0.5f));
  EXPECT_EQ(raster->Cull(over, box), 1);
  EXPECT_EQ(raster->Cull(through, box), 0);
}

TEST_F(PickTest, TriangleTestKeepsTheNearestFrontFacingHit) {
  // Triangle facing -y at y = 1 and y = 2.
  VIVect3 a1(0, 1, 0), b1(0, 1, 4), c1(4, 1, 0);
  VIVect3 a2(0, 2, 0), b2(0, 2, 4), c2(4, 2, 0);
  VIPickSegment up = seg(VIVect3(1, 0, 1), VIVect3(1, 4, 1));
  EXPECT_EQ(raster->Pick(up, 5, a2, b2, c2), 1);
  EXPECT_EQ(raster->Pick(up, 6, a1, b1, c1), 1);  // nearer: replaces
  EXPECT_EQ(raster->Pick(up, 5, a2, b2, c2), 0);
  EXPECT_EQ(up.hitMaterial, 6);
  EXPECT_FLOAT_EQ(up.hitTime, 0.25f);
  EXPECT_EQ(up.hitNormal, VIVect3(0, -1, 0));
  EXPECT_EQ(raster->Pick(up, 7, a1, b1, c1), 0);  // exactly the current hit time
  VIPickSegment down = seg(VIVect3(1, 4, 1), VIVect3(1, 0, 1));
  EXPECT_EQ(raster->Pick(down, 5, a1, b1, c1), 0);  // from the back
  VIPickSegment outside = seg(VIVect3(3, 0, 3), VIVect3(3, 4, 3));
  EXPECT_EQ(raster->Pick(outside, 5, a1, b1, c1), 0);
  VIVect3 line(8, 1, 0);
  EXPECT_EQ(raster->Pick(up, 5, a1, c1, line), 0);  // degenerate
}

TEST_F(PickTest, HitColourInterpolatesOrFallsBack) {
  VIVect3 a(0, 0, 0), b(0, 0, 1), c(1, 0, 0);
  VIColor32 ca(0, 0, 0, 255), cb(255, 0, 0, 255), cc(0, 255, 0, 255);
  VIPickSegment s = seg(VIVect3(0.25f, -1, 0.5f), VIVect3(0.25f, 1, 0.5f));
  ASSERT_EQ(raster->Pick(s, 1, a, b, c), 1);
  EXPECT_EQ(raster->CalcHitColor(s, a, b, c, ca, cb, cc), 1);
  EXPECT_NEAR(s.hitColor.r, 0.5f, 1e-6f);   // half way to b
  EXPECT_NEAR(s.hitColor.g, 0.25f, 1e-6f);  // a quarter way to c
  EXPECT_NEAR(s.hitColor.a, 1.0f, 1e-6f);
  VIVect3 c2(0, 0, 2);
  EXPECT_EQ(raster->CalcHitColor(s, a, b, c2, cb, ca, cc), 0);
  EXPECT_EQ(s.hitColor, VIColor32F(1, 0, 0, 1));
}

TEST_F(PickTest, PrimBufferTypes) {
  const VIColor32 corners[4] = {VIColor32(255, 0, 0, 255), VIColor32(255, 0, 0, 255), VIColor32(255, 0, 0, 255),
                                VIColor32(255, 0, 0, 255)};
  struct Case {
    VIPrimBufferType type;
    int hits;
    float red;  // at the hit, before static lighting
  };
  // Red 255 is stored halved (127) by the packed types and reads back as 254.
  const Case cases[] = {
      {VUNC, 1, 1.0f},
      {PackVUNC, 1, 254.0f / 255.0f},
      {PackVUNCG, 1, 254.0f / 255.0f},
      {PackVUNBW, 0, 0},
      {PackVU, 0, 0},
  };
  int pal = palette({-1, 42});
  raster->SetStaticLighting(VIColor32F(0, 0.5f, 0, 0.5f));
  for (const Case &c : cases) {
    SCOPED_TRACE(c.type);
    int pb = quad(c.type, corners);
    // Through the first triangle and through the second (odd, exchanged).
    for (VIVect3 at : {VIVect3(1, 0, 1), VIVect3(3, 0, 3)}) {
      VIPickSegment s = seg(at + VIVect3(0, -2, 0), at + VIVect3(0, 2, 0));
      EXPECT_EQ(raster->PickPrimBuffer(s, pb, pal), c.hits);
      if (!c.hits) {
        EXPECT_EQ(s.hitMaterial, -1);
        continue;
      }
      EXPECT_EQ(s.hitMaterial, 42);
      EXPECT_FLOAT_EQ(s.hitTime, 0.5f);
      EXPECT_EQ(s.hitNormal, VIVect3(0, -1, 0));
      EXPECT_NEAR(s.hitColor.r, c.red, 1e-6f);
      EXPECT_NEAR(s.hitColor.g, 0.5f, 1e-6f);
      EXPECT_NEAR(s.hitColor.a, 0.5f * c.red, 1e-6f);
    }
    VIPickSegment back = seg(VIVect3(1, 2, 1), VIVect3(1, -2, 1));
    EXPECT_EQ(raster->PickPrimBuffer(back, pb, pal), 0);
  }
}

TEST_F(PickTest, ModelViewAndPreTranslation) {
  int pal = palette({0, 9});
  VIVect3 offsets[2] = {VIVect3(0, 0, 0), VIVect3(0, 10, 0)};
  raster->SetPreTranslations(2, offsets, VIVect3(0, 0, 0));
  int pb = quad(PackVUNCG, kWhite, 1);  // lifted to y = 10 by its group
  VIMatrix44 mv;
  mv.Identity();
  mv[3] = VIVect4(100, 0, 0, 1);  // the object sits at x = 100
  raster->SetModelView(mv);
  VIPickSegment miss = seg(VIVect3(101, -2, 1), VIVect3(101, 2, 1));
  EXPECT_EQ(raster->PickPrimBuffer(miss, pb, pal), 0);
  VIPickSegment hit = seg(VIVect3(101, 8, 1), VIVect3(101, 12, 1));
  EXPECT_EQ(raster->PickPrimBuffer(hit, pb, pal), 1);
  EXPECT_FLOAT_EQ(hit.hitTime, 0.5f);
  EXPECT_EQ(hit.GetHitPoint(), VIVect3(101, 10, 1));
  VIMatrix44 singular;
  raster->SetModelView(singular);
  EXPECT_EQ(raster->PickPrimBuffer(hit, pb, pal), -1);
}

TEST_F(PickTest, ColourBufferSuppliesTheColours) {
  int pal = palette({0, 3});
  int pb = quad(PackVUNC, kWhite);
  int cbh = raster->CreateColorBuffer(1);
  VIColorBuffer &cb = *raster->ColorBuffer(cbh);
  ASSERT_EQ(cb.Init(pb, *raster), 0);
  cb.Lock(*raster);
  for (int k = 0; k < 4; ++k) {
    VIColor32 c(0, 0, 255, 255);
    cb.Color(c);
  }
  cb.Unlock();
  raster->SetStaticLighting(VIColor32F(0, 0, 0, 1));
  VIPickSegment s = seg(VIVect3(3, -2, 3), VIVect3(3, 2, 3));
  EXPECT_EQ(raster->PickPrimBuffer(s, pb, cbh, pal), 1);
  EXPECT_EQ(s.hitMaterial, 3);
  EXPECT_NEAR(s.hitColor.b, 254.0f / 255.0f, 1e-6f);
  EXPECT_NEAR(s.hitColor.r, 0.0f, 1e-6f);
  // The same prim buffer picked with its own colours.
  VIPickSegment own = seg(VIVect3(3, -2, 3), VIVect3(3, 2, 3));
  EXPECT_EQ(raster->PickPrimBuffer(own, pb, pal), 1);
  EXPECT_NEAR(own.hitColor.r, 254.0f / 255.0f, 1e-6f);
}

// Palettes are swapped at run time: a section whose material index the
// palette in use does not have is neither drawn nor hit.
TEST_F(PickTest, ASectionOutsideThePaletteIsNotHit) {
  int pb = quad(PackVUNC, kWhite);  // material index 1
  for (int pal : {palette({7}), palette({})}) {
    VIPickSegment s = seg(VIVect3(1, -2, 1), VIVect3(1, 2, 1));
    EXPECT_EQ(raster->PickPrimBuffer(s, pb, pal), 0);
    EXPECT_EQ(s.hitMaterial, -1);
  }
  VIPickSegment s = seg(VIVect3(1, -2, 1), VIVect3(1, 2, 1));
  EXPECT_EQ(raster->PickPrimBuffer(s, pb, palette({7, 8})), 1);
  EXPECT_EQ(s.hitMaterial, 8);
}
