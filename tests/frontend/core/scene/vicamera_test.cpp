#include <gtest/gtest.h>

#include <cmath>

#include "frontend/core/scene/vicamera.h"
#include "tests/frontend/core/fixtures/raster_fixture.h"

namespace {

class CameraTest : public RasterTest {
 protected:
  void SetUp() override {
    RasterTest::SetUp();
    // Inclusive bounds 0..640 and 0..512: half sizes 320 and 256.
    raster->Viewport(0, 0, 640, 512);
  }
  // The programs' camera: 55 degrees, aspect 1.25, near 0.1, far 1000.
  void place(const VIVect3 &eye, const VIVect3 &direction) {
    ASSERT_EQ(cam.Init(*raster, eye, direction, 55.0f, 1.25f, 0.099999994f, 1000.0f), 0);
  }
  static void expectNear(const VIVect3 &a, const VIVect3 &b, float tol) {
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
  }
  float depth(const VIVect3 &p) const { return Dot(p - cam.eye, cam.forward); }

  VICamera cam;
};

}  // namespace

TEST_F(CameraTest, BasisMatricesAndFrustum) {
  place(VIVect3(1, 2, 3), VIVect3(0, 0, 2));
  EXPECT_TRUE(cam.forward == VIVect3(0, 0, 1));
  // y is up and x completes the basis; the eye goes to the origin.
  VIVect3 p;
  cam.view.Mul(VIVect3(1, 2, 3), p);
  expectNear(p, VIVect3(0, 0, 0), 1e-6f);
  cam.view.Mul(VIVect3(1, 7, 13), p);
  expectNear(p, VIVect3(0, 5, 10), 1e-5f);
  cam.cameraToWorld.Mul(VIVect3(0, 5, 10), p);
  expectNear(p, VIVect3(1, 7, 13), 1e-5f);
  // Device z runs from -1 at the near plane to 1 at the far plane.
  VIVect4 n = VIVect3(1, 2, 3.099999994f) * cam.viewProjection;
  EXPECT_NEAR(n.z / n.w, -1.0f, 1e-3f);
  VIVect4 f = VIVect3(1, 2, 1003) * cam.viewProjection;
  EXPECT_NEAR(f.z / f.w, 1.0f, 1e-3f);
  // Corners: near rectangle then far, top left first, at the vertical angle.
  // Single precision over a near-to-far ratio of 10,000 leaves the far corners
  // within a thousandth.
  float t = std::tan(55.0f * 0.01745329f * 0.5f);
  for (int i = 0; i < 8; ++i) {
    SCOPED_TRACE(i);
    float d = i < 4 ? 0.099999994f : 1000.0f;
    const VIVect3 &c = cam.frustum.Vertex(i);
    EXPECT_NEAR(depth(c), d, d * 1e-3f);
    EXPECT_NEAR(std::fabs(c.y - 2.0f), t * d, d * 1e-3f);
    EXPECT_NEAR(std::fabs(c.x - 1.0f), t * d * 1.25f, d * 1e-3f);
    VIVect4 s = c * cam.viewProjection;
    const float sx[4] = {-1, 1, 1, -1}, sy[4] = {1, 1, -1, -1};
    EXPECT_NEAR(s.x / s.w, sx[i % 4], 1e-3f);
    EXPECT_NEAR(s.y / s.w, sy[i % 4], 1e-3f);
  }
  EXPECT_EQ(cam.frustum.Cull(VIVect3(1, 2, 50), 0.5f), 0);
  EXPECT_EQ(cam.frustum.Cull(VIVect3(1, 2, -5), 0.5f), 1);
  EXPECT_EQ(cam.frustum.Cull(VIVect3(1, 2, 2000), 0.5f), 1);
}

TEST_F(CameraTest, VerticalDirectionsHaveABasis) {
  struct Case {
    VIVect3 direction;
    VIVect3 x;
  } cases[] = {
      {VIVect3(0, -3, 0), VIVect3(0, 0, 1)},
      {VIVect3(0, 2, 0), VIVect3(0, 0, -1)},
      {VIVect3(3, 0, 0), VIVect3(0, 0, 1)},
  };
  for (const Case &c : cases) {
    VIVect3 x, y, z;
    cam.CalcAxes(c.direction, x, y, z);
    expectNear(x, c.x, 1e-6f);
    EXPECT_NEAR(y.Magnitude(), 1.0f, 1e-6f);
    EXPECT_NEAR(Dot(x, y), 0.0f, 1e-6f);
    EXPECT_NEAR(Dot(y, z), 0.0f, 1e-6f);
    EXPECT_TRUE(cam.forward == z);
  }
}

TEST_F(CameraTest, PlacementsKeepWhatTheyDoNotChange) {
  place(VIVect3(0, 0, 0), VIVect3(0, 0, 1));
  VIMatrix44 projection = cam.projection;
  VIVect3 eye(5, 1, 0), direction(1, 0, 0);
  ASSERT_EQ(cam(eye, direction), 0);
  EXPECT_TRUE(cam.eye == eye);
  EXPECT_TRUE(cam.forward == direction);
  for (int r = 0; r < 4; ++r) EXPECT_TRUE(cam.projection[r] == projection[r]);
  EXPECT_NEAR(depth(cam.frustum.Vertex(4)), 1000.0f, 1.0f);
  // A new far plane only.
  ASSERT_EQ(cam(*raster, 500.0f), 0);
  EXPECT_TRUE(cam.eye == eye);
  EXPECT_TRUE(cam.forward == direction);
  EXPECT_EQ(cam.fieldOfView, 55.0f);
  EXPECT_EQ(cam.aspect, 1.25f);
  EXPECT_EQ(cam.nearPlane, 0.099999994f);
  EXPECT_EQ(cam.farPlane, 500.0f);
  EXPECT_NEAR(depth(cam.frustum.Vertex(4)), 500.0f, 0.5f);
  // Given axes are normalised and z becomes the view direction.
  VIVect3 x(0, 0, -2), y(0, 3, 0), z(4, 0, 0);
  ASSERT_EQ(cam(eye, x, y, z), 0);
  EXPECT_TRUE(cam.forward == VIVect3(1, 0, 0));
  EXPECT_TRUE(x == VIVect3(0, 0, -1));
}

TEST_F(CameraTest, PickSegmentsFromTheNearPlane) {
  place(VIVect3(0, 0, 0), VIVect3(0, 0, 1));
  VIVect3 start, end;
  ASSERT_EQ(cam.CalcPick(*raster, VIVect2I(320, 256), 10.0f, start, end), 0);
  expectNear(start, VIVect3(0, 0, 0.099999994f), 1e-5f);
  expectNear(end, VIVect3(0, 0, 10.099999994f), 1e-4f);
  // The viewport's left edge is the frustum's left side.
  ASSERT_EQ(cam.CalcPick(*raster, VIVect2I(0, 256), 10.0f, start, end), 0);
  VIVect3 left = (cam.frustum.Vertex(0) + cam.frustum.Vertex(3)) * 0.5f;
  expectNear(start, left, 1e-5f);
  ASSERT_EQ(cam.CalcPick(*raster, VIVect2I(640, 0), 10.0f, start, end), 0);
  expectNear(start, cam.frustum.Vertex(1), 1e-5f);
  EXPECT_NEAR((end - start).Magnitude(), 10.0f, 1e-4f);
  // A camera never placed has no view projection to invert.
  VICamera unplaced;
  VIVect3 untouched(7, 7, 7), alsoUntouched(8, 8, 8);
  EXPECT_EQ(unplaced.CalcPick(*raster, VIVect2I(1, 1), 1.0f, untouched, alsoUntouched), -1);
  EXPECT_TRUE(untouched == VIVect3(7, 7, 7));
  VIFrustum f;
  EXPECT_EQ(unplaced.CalcPickFrustum(*raster, VIRect(0, 0, 1, 1), 1.0f, f), -1);
}

TEST_F(CameraTest, PickFrustumOfARectangle) {
  place(VIVect3(0, 0, 0), VIVect3(0, 0, 1));
  VIFrustum f;
  ASSERT_EQ(cam.CalcPickFrustum(*raster, VIRect(0, 0, 640, 512), 1000.0f, f), 0);
  for (int i = 0; i < 8; ++i) expectNear(f.Vertex(i), cam.frustum.Vertex(i), i < 4 ? 1e-5f : 1.0f);
  // The middle quarter, 100 ahead.
  ASSERT_EQ(cam.CalcPickFrustum(*raster, VIRect(160, 128, 480, 384), 100.0f, f), 0);
  // Half the full view's extent, at a tenth of its depth.
  const VIVect3 &far = cam.frustum.Vertex(4);
  expectNear(f.Vertex(4), VIVect3(far.x * 0.05f, far.y * 0.05f, 100.0f), 0.05f);
  EXPECT_EQ(f.Cull(VIVect3(0, 0, 50), 0.1f), 0);
  EXPECT_EQ(f.Cull(VIVect3(0, 0, 150), 0.1f), 1);
  // Shorter than the near distance: the far rectangle lies in front of the near one.
  ASSERT_EQ(cam.CalcPickFrustum(*raster, VIRect(160, 128, 480, 384), 0.05f, f), 0);
  for (int i = 0; i < 4; ++i) {
    EXPECT_NEAR(depth(f.Vertex(i)), 0.099999994f, 1e-5f);
    EXPECT_NEAR(depth(f.Vertex(i + 4)), 0.05f, 1e-5f);
  }
}
