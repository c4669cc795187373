#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "frontend/core/math/viclip.h"
#include "tests/frontend/core/math/frustum_fixture.h"

namespace {

// The half-space x <= 1 (outward normal +X).
const VIPlane kXPlane(VIVect3(1, 0, 0), -1.0f);

VICamera testCamera() {
  VICamera c;
  c.eye = VIVect3(0, 0, 0);
  c.forward = VIVect3(0, 0, 1);
  c.nearPlane = 1.0f;
  c.farPlane = 100.0f;
  c.frustum = testFrustum(c.eye, c.nearPlane, c.farPlane);
  return c;
}

}  // namespace

TEST(VIClipper, VertexOnThePlaneAndCrossings) {
  VIClipper clip;
  ASSERT_EQ(clip.Init(8), 0);
  int n = -1;
  VIVect3 *out = nullptr;

  // One vertex on the plane, the others inside: all three kept.
  VIVect3 inside[3] = {{1, 0, 0}, {0, 1, 0}, {-1, -1, 0}};
  ASSERT_EQ(clip.Clip(3, inside, 1, &kXPlane, n, &out), 1);
  ASSERT_EQ(n, 3);
  EXPECT_EQ(out[0], inside[0]);

  // One vertex on the plane, the others outside: that vertex alone.
  VIVect3 outside[3] = {{1, 0, 0}, {3, 1, 0}, {3, -1, 0}};
  ASSERT_EQ(clip.Clip(3, outside, 1, &kXPlane, n, &out), 1);
  ASSERT_EQ(n, 1);
  EXPECT_EQ(out[0], VIVect3(1, 0, 0));

  // Wholly outside: nothing.
  VIVect3 gone[3] = {{2, 0, 0}, {3, 1, 0}, {3, -1, 0}};
  EXPECT_EQ(clip.Clip(3, gone, 1, &kXPlane, n, &out), 0);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(out, nullptr);

  // A crossing triangle becomes a quadrilateral with the crossings in order.
  VIVect3 cross[3] = {{0, 0, 0}, {2, 0, 0}, {0, 2, 0}};
  ASSERT_EQ(clip.Clip(3, cross, 1, &kXPlane, n, &out), 1);
  ASSERT_EQ(n, 4);
  EXPECT_EQ(out[0], VIVect3(0, 0, 0));
  EXPECT_EQ(out[1], VIVect3(1, 0, 0));
  EXPECT_EQ(out[2], VIVect3(1, 1, 0));
  EXPECT_EQ(out[3], VIVect3(0, 2, 0));

  // Two planes: the buffers take turns.
  const VIPlane two[2] = {kXPlane, VIPlane(VIVect3(0, 1, 0), -1.0f)};
  ASSERT_EQ(clip.Clip(3, cross, 2, two, n, &out), 1);
  ASSERT_EQ(n, 4);  // starts from the crossing into the second plane
  EXPECT_EQ(out[0], VIVect3(0, 1, 0));
  EXPECT_EQ(out[3], VIVect3(1, 1, 0));

  // No planes: the input itself.
  ASSERT_EQ(clip.Clip(3, cross, 0, nullptr, n, &out), 1);
  EXPECT_EQ(out, cross);
  EXPECT_EQ(n, 3);

  // A result that would not fit the buffers is refused, not written past.
  VIClipper small;
  ASSERT_EQ(small.Init(3), 0);
  EXPECT_EQ(small.Clip(3, cross, 1, &kXPlane, n, &out), -1);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(out, nullptr);
}

TEST(VIClipStack, BoxVolumePushPopAndCulling) {
  VIClipStack stack;
  ASSERT_EQ(stack.Init(), 0);
  const VIBBox box(VIVect3(0, 0, 0), VIVect3(2, 2, 2));
  ASSERT_EQ(stack.PushBBox(box), 0);
  int np, nl;
  VIVect3 *pts;
  VIPlane *pls;
  ASSERT_EQ(stack.GetTop(np, &pts, nl, &pls), 0);
  ASSERT_EQ(np, 8);
  ASSERT_EQ(nl, 6);
  EXPECT_EQ(pts[0], VIVect3(0, 0, 0));
  EXPECT_EQ(pts[3], VIVect3(2, 2, 0));
  EXPECT_EQ(pts[5], VIVect3(2, 0, 2));
  EXPECT_EQ(pls[0].normal, VIVect3(1, 0, 0));
  EXPECT_EQ(pls[0].d, -2.0f);
  EXPECT_EQ(pls[5].normal, VIVect3(0, 0, -1));

  // Touching from outside is not culled; a gap is.
  EXPECT_EQ(stack.CullByTop(VIBBox(VIVect3(2, 0, 0), VIVect3(3, 1, 1))), 0);
  EXPECT_EQ(stack.CullByTop(VIBBox(VIVect3(2.01f, 0, 0), VIVect3(3, 1, 1))), 1);
  EXPECT_EQ(stack.CullByTop(VIBBox(VIVect3(-5, -5, -5), VIVect3(5, 5, 5))), 0);
  EXPECT_EQ(stack.CullByTop(VISphere(VIVect3(4, 1, 1), 2.0f)), 0);  // exactly its radius out
  EXPECT_EQ(stack.CullByTop(VISphere(VIVect3(4.01f, 1, 1), 2.0f)), 1);

  // A second volume stacks on the first; popping it restores the counts.
  const int points = stack.PointCount(), planes = stack.PlaneCount();
  ASSERT_EQ(stack.PushBBox(VIBBox(VIVect3(1, 1, 1), VIVect3(3, 3, 3))), 1);
  EXPECT_EQ(stack.PointCount(), 16);
  ASSERT_EQ(stack.GetEntry(0, np, &pts, nl, &pls), 0);
  EXPECT_EQ(pls[0].d, -2.0f);
  EXPECT_EQ(stack.Pop(), 0);
  EXPECT_EQ(stack.Count(), 1);
  EXPECT_EQ(stack.PointCount(), points);
  EXPECT_EQ(stack.PlaneCount(), planes);
  EXPECT_EQ(stack.Pop(), 0);
  EXPECT_EQ(stack.Pop(), -1);
  EXPECT_EQ(stack.GetTop(np, &pts, nl, &pls), -1);
  EXPECT_EQ(pts, nullptr);

  // Clipping by the top volume, with a vertex on one of its faces.
  stack.PushBBox(box);
  VIVect3 tri[3] = {{2, 1, 1}, {4, 0, 1}, {4, 2, 1}};
  int n;
  VIVect3 *out;
  ASSERT_EQ(stack.ClipByTop(3, tri, n, &out), 1);
  ASSERT_EQ(n, 1);
  EXPECT_EQ(out[0], VIVect3(2, 1, 1));
}

TEST(VIClipStack, FrustumAndPortalVolumes) {
  VIClipStack stack;
  ASSERT_EQ(stack.Init(), 0);
  const VICamera cam = testCamera();
  ASSERT_EQ(stack.PushFrustum(cam), 0);
  int np, nl;
  VIVect3 *pts;
  VIPlane *pls;
  stack.GetTop(np, &pts, nl, &pls);
  ASSERT_EQ(nl, 5);
  ASSERT_EQ(np, 5);
  EXPECT_EQ(pls[0].normal, cam.frustum.Plane(1).normal);  // far plane first, no near
  EXPECT_EQ(pts[0], cam.eye);
  EXPECT_EQ(pts[1], cam.frustum.Vertex(4));
  EXPECT_EQ(stack.CullByTop(VISphere(VIVect3(0, 0, 0.5f), 0.1f)), 0);  // before the near plane

  const VIVect3 t(10, 0, 0);
  ASSERT_EQ(stack.PushTranslatedFrustum(cam, t), 1);
  stack.GetTop(np, &pts, nl, &pls);
  EXPECT_EQ(pts[0], t);
  EXPECT_FLOAT_EQ(pls[0].Distance(VIVect3(10, 0, 101)), 1.0f);

  // Through a square portal 10 ahead: side planes through the eye and each
  // edge, far points on the far distance along the view.
  VIVect3 portal[4] = {{1, -1, 10}, {1, 1, 10}, {-1, 1, 10}, {-1, -1, 10}};
  const int index = stack.PushPortal(cam, 4, portal);
  ASSERT_EQ(index, 2);
  stack.GetTop(np, &pts, nl, &pls);
  ASSERT_EQ(nl, 5);
  ASSERT_EQ(np, 5);
  for (int i = 1; i < 5; ++i) EXPECT_FLOAT_EQ(pts[i].z, 100.0f);
  EXPECT_EQ(pts[3], VIVect3(-10, 10, 100));
  // Orientation follows the portal's winding; this winding (clockwise as
  // the camera sees it) leaves the cone through the portal on the negative
  // side of every plane.
  for (int i = 0; i < nl; ++i) EXPECT_LT(pls[i].Distance(VIVect3(0, 0, 50)), 0.0f) << i;
  EXPECT_EQ(stack.CullByTop(VISphere(VIVect3(0, 0, 50), 1.0f)), 0);
  EXPECT_EQ(stack.CullByTop(VISphere(VIVect3(20, 0, 50), 1.0f)), 1);

  // From a point 5 in front of a portal plane, to a depth of 10: the far
  // plane lies 10 beyond the point and 5 beyond the portal.
  const VIPlane portalPlane(VIVect3(0, 0, -1), 20.0f);  // z = 20, front towards -z
  const VIVect3 eye(0, 0, 15);
  VIVect3 far[4] = {{-1, -1, 20}, {-1, 1, 20}, {1, 1, 20}, {1, -1, 20}};
  ASSERT_EQ(stack.PushPortal(eye, 10.0f, 4, far, portalPlane), 3);
  stack.GetTop(np, &pts, nl, &pls);
  EXPECT_EQ(pls[0].normal, VIVect3(0, 0, 1));
  EXPECT_FLOAT_EQ(pls[0].Distance(VIVect3(0, 0, 25)), 0.0f);
  for (int i = 1; i < np; ++i) EXPECT_FLOAT_EQ(pts[i].z, 25.0f) << i;
  EXPECT_EQ(pts[3], VIVect3(2, 2, 25));

  // Pushing a given volume moved by t.
  const VIVect3 volPts[2] = {{0, 0, 0}, {1, 1, 1}};
  const VIPlane volPl[1] = {kXPlane};
  ASSERT_EQ(stack.PushTranslatedVolume(2, volPts, 1, volPl, VIVect3(1, 0, 0)), 4);
  stack.GetTop(np, &pts, nl, &pls);
  EXPECT_EQ(pts[1], VIVect3(2, 1, 1));
  EXPECT_EQ(pls[0].d, -2.0f);
}

TEST(VIClipStack, PushesBeyondItsRoomAreRefused) {
  VIClipStack stack;
  const VIBBox box(VIVect3(0, 0, 0), VIVect3(1, 1, 1));
  EXPECT_EQ(stack.PushBBox(box), -1);  // before Init there is no room at all
  ASSERT_EQ(stack.Init(), 0);
  const VICamera cam = testCamera();

  // A portal with more vertices than the scratch buffers.
  std::vector<VIVect3> big(VIClipStack::kScratch + 1);
  for (size_t i = 0; i < big.size(); ++i) big[i] = VIVect3(float(i), 1, 10);
  EXPECT_EQ(stack.PushPortal(cam, int(big.size()), big.data()), -1);
  EXPECT_EQ(stack.PushPortal(VIVect3(), 1.0f, int(big.size()), big.data(), kXPlane), -1);
  EXPECT_EQ(stack.Count(), 0);
  EXPECT_EQ(stack.PlaneCount(), 0);

  // Planes run out first for large portals: 2000 / 33 = 60 volumes fit.
  int pushed = 0;
  while (stack.PushPortal(cam, VIClipStack::kScratch, big.data()) >= 0) ++pushed;
  EXPECT_EQ(pushed, VIClipStack::kMaxPlanes / (VIClipStack::kScratch + 1));
  const int planes = stack.PlaneCount(), points = stack.PointCount();
  EXPECT_EQ(stack.PushTranslatedVolume(0, nullptr, VIClipStack::kMaxPlanes, nullptr, VIVect3()),
            -1);
  EXPECT_EQ(stack.PlaneCount(), planes);
  EXPECT_EQ(stack.PointCount(), points);

  // Volumes run out at 500.
  stack.Reset();
  int volumes = 0;
  while (stack.PushTranslatedVolume(0, nullptr, 0, nullptr, VIVect3()) >= 0) ++volumes;
  EXPECT_EQ(volumes, VIClipStack::kMaxVolumes);
  EXPECT_EQ(stack.Count(), VIClipStack::kMaxVolumes);

  // A clip whose result outgrows the scratch buffers is refused.
  stack.Reset();
  stack.PushBBox(VIBBox(VIVect3(-1, -1, -1), VIVect3(1, 1, 1)));
  std::vector<VIVect3> ring(VIClipStack::kScratch);
  for (int i = 0; i < VIClipStack::kScratch; ++i) {
    float a = 6.2831853f * float(i) / float(VIClipStack::kScratch);
    ring[i] = VIVect3(1.01f * cosf(a), 1.01f * sinf(a), 0);  // only vertex 0 pokes out
  }
  int n = 5;
  VIVect3 *out = ring.data();
  EXPECT_EQ(stack.ClipByTop(VIClipStack::kScratch, ring.data(), n, &out), -1);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(out, nullptr);
}
