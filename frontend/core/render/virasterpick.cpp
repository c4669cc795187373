// Picking: the nearest front-facing triangle of a prim buffer that a segment
// crosses, with its material and the interpolated vertex colour there. The
// triangles are read straight from the prim buffer's VIF data.
#include <cmath>

#include "frontend/core/base/vibytes.h"
#include "frontend/core/render/vicolorbuffer.h"
#include "frontend/core/render/viprimbuffer.h"
#include "frontend/core/render/viraster.h"

namespace {

float det3(const VIVect3 &c0, const VIVect3 &c1, const VIVect3 &c2) { return Dot(c0, Cross(c1, c2)); }

// Rounds to the nearest step: 0.5 gives 128 and 1.0 gives 255. There is no clamp, so the input has
// to lie within 0 to 1.
uint8_t floatToByte(float f) { return static_cast<uint8_t>(static_cast<unsigned int>(f * 255.0f + 0.5f)); }

// One decoded vertex of a strip.
struct PickVertex {
  VIVect3 position;
  VIColor32 color;
};

}  // namespace

// Finds the distance at which the line enters the sphere and returns 1 when the segment can be
// skipped. The quadratic has no leading factor, so segment.direction must have unit length.
// Starting 10 units from the centre of a sphere of radius 2 and heading straight at it gives b =
// -10, c = 96, disc = 4 and entry = 8.
int VIRaster::Cull(VIPickSegment &segment, VISphere &sphere) {
  VIVect3 d = segment.start - sphere.centre;
  float c = Dot(d, d) - sphere.radius * sphere.radius;
  if (!(c > 0.0f)) return 0;  // the start lies inside the sphere
  float b = Dot(d, segment.direction);
  float disc = b * b - c;
  if (!(b < 0.0f) || !(disc > 0.0f)) return 1;
  float entry = -(b + sqrtf(disc));
  // The distance becomes a fraction of the segment's length, the unit of hitTime, so a sphere
  // entered beyond the nearest hit so far is skipped as well.
  return entry * segment.invLength >= segment.hitTime ? 1 : 0;
}

// Skips a box only when both ends lie beyond the same face. A segment passing diagonally by a
// corner is kept, so 0 means that the contents still need testing.
int VIRaster::Cull(VIPickSegment &segment, VIBBox &box) {
  for (int i = 0; i < 3; ++i) {
    if (segment.start[i] > box.max[i] && segment.end[i] > box.max[i]) return 1;
    if (segment.start[i] < box.min[i] && segment.end[i] < box.min[i]) return 1;
  }
  return 0;
}

int VIRaster::PointInTriangle(VIVect3 &p, VIPlane &plane, VIVect3 &a, VIVect3 &b, VIVect3 &c) {
  const VIVect3 *corners[3] = {&a, &b, &c};
  for (int i = 0; i < 3; ++i) {
    const VIVect3 &from = *corners[i];
    const VIVect3 &to = *corners[(i + 1) % 3];
    VIVect3 e = to - from;
    VIVect3 w = p - to;
    // A point on an edge gives zero and counts as inside. The test needs a normal that points
    // against Cross(b - a, c - a): corners (0,0,0), (1,0,0), (0,1,0) go with a normal along -z.
    if (Dot(Cross(e, w), plane.normal) > 0.0f) return 0;
  }
  return 1;
}

// Accepts the triangle only if it is hit nearer than segment.hitTime, and changes the segment only
// then, so calling it over many triangles leaves the nearest hit.
int VIRaster::Pick(VIPickSegment &segment, int material, VIVect3 &a, VIVect3 &b, VIVect3 &c) {
  VIPlane plane;
  if (!plane(a, b, c)) return 0;
  float s = plane.Distance(segment.start);
  float e = plane.Distance(segment.end);
  // Only a crossing from the side the normal faces counts.
  if (!(s > 0.0f) || !(e < 0.0f)) return 0;
  // Distances 3 and -1 give t = 0.75. The signs were checked above, so the divisor is positive.
  float t = s / (s - e);
  // At equal times the earlier triangle stays.
  if (!(t < segment.hitTime)) return 0;
  VIVect3 p = segment.start + segment.delta * t;
  if (!PointInTriangle(p, plane, a, b, c)) return 0;
  segment.hitMaterial = material;
  segment.hitTime = t;
  segment.hitNormal = plane.normal;
  return 1;
}

// Has to run after Pick has accepted the same triangle, since the hit point is rebuilt from
// segment.hitTime. Returns 0 with the first corner's colour when the corners give no usable
// determinant.
int VIRaster::CalcHitColor(VIPickSegment &segment, VIVect3 &a, VIVect3 &b, VIVect3 &c, VIColor32 &ca,
                           VIColor32 &cb, VIColor32 &cc) {
  constexpr float k = 1.0f / 255.0f;
  VIPlane plane;
  VIVect3 ab = b - a;
  VIVect3 ac = c - a;
  float det = 0.0f;
  if (plane(a, b, c)) det = det3(ab, ac, plane.normal);
  if (det == 0.0f || !std::isfinite(det)) {
    segment.hitColor = VIColor32F(ca.r * k, ca.g * k, ca.b * k, ca.a * k);
    return 0;
  }
  // P - a = u (b - a) + v (c - a) + w n, by Cramer's rule.
  VIVect3 rel = segment.start + segment.delta * segment.hitTime - a;
  float u = det3(rel, ac, plane.normal) / det;
  float v = det3(ab, rel, plane.normal) / det;
  auto channel = [&](uint8_t x, uint8_t y, uint8_t z) {
    float fx = x * k;
    // The corners weigh 1 - u - v, u and v: with u = 0.25 and v = 0.5 that is 0.25, 0.25 and 0.5.
    return fx + u * (y * k - fx) + v * (z * k - fx);
  };
  segment.hitColor = VIColor32F(channel(ca.r, cb.r, cc.r), channel(ca.g, cb.g, cc.g), channel(ca.b, cb.b, cc.b),
                                channel(ca.a, cb.a, cc.a));
  return 1;
}

// Walks the sections and strips of a prim buffer, decoding each vertex with
// `decode(q, k, vertex)` (q: the vertex's first quadword; k: its index in the
// strip), and tests each strip triangle. A colour buffer, when given, is
// walked in step so that culled strips skip their colour packet too.
template <typename Decode>
static int pickStrips(VIRaster &raster, VIPickSegment &segment, VIPrimBuffer &pb, VIColorBuffer *cb,
                      VIMaterialPal &palette, Decode decode) {
  int q = VIPrimBuffer::QuadwordsPerVertex(pb.type);
  int strip = 0;
  int vq = 0;
  int cq = 0;
  int hit = 0;
  for (int s = 0; s < pb.numSections; ++s) {
    int index = pb.SectionMaterial(s);
    int material = index >= 0 && index < palette.materials.Size() ? palette.materials[index] : -1;
    int strips = pb.SectionStrips(s);
    for (int j = 0; j < strips; ++j, ++strip) {
      int n = pb.StripVertices(strip);
      VIBBox box = pb.StripBox(strip);
      // A section the palette has no material for is not drawn, so it is not
      // hit either.
      if (material < 0 || raster.Cull(segment, box)) {
        // A strip's packet has two quadwords before its vertices and one after: 5 vertices of 4
        // quadwords take 23. Without this step a skipped strip would shift the decoding of those
        // after it.
        vq += 3 + q * n;
        cq += VIColorBuffer::PacketQuadwords(n);
        continue;
      }
      // Holds the last three vertices, vertex k in slot k % 3, so that each is decoded once.
      PickVertex window[3];
      for (int k = 0; k < n; ++k) {
        decode(vq + 2 + q * k, cq, k, window[k % 3]);
        if (k < 2) continue;
        int t = k - 2;
        PickVertex &v0 = window[t % 3];
        PickVertex &v1 = window[(t + 1) % 3];
        PickVertex &v2 = window[k % 3];
        // Odd triangles of a strip run the other way round; swapping their first two corners keeps
        // the normal on the same side, which Pick's front-face test depends on.
        PickVertex &first = (t & 1) ? v1 : v0;
        PickVertex &second = (t & 1) ? v0 : v1;
        if (raster.Pick(segment, material, first.position, second.position, v2.position)) {
          raster.CalcHitColor(segment, first.position, second.position, v2.position, first.color, second.color,
                              v2.color);
          hit = 1;
        }
      }
      vq += 3 + q * n;
      cq += VIColorBuffer::PacketQuadwords(n);
    }
  }
  return hit;
}

int VIRaster::PickPrimBufferVUNC(VIPickSegment &segment, VIPrimBuffer &pb, VIMaterialPal &palette) {
  return pickStrips(*this, segment, pb, nullptr, palette, [&](int vq, int, int, PickVertex &v) {
    const unsigned char *p = pb.VIFData(vq);
    v.position = VIVect3(VILoadLE<float>(p), VILoadLE<float>(p + 4), VILoadLE<float>(p + 8));
    const unsigned char *c = p + 48;
    v.color = VIColor32(floatToByte(VILoadLE<float>(c)), floatToByte(VILoadLE<float>(c + 4)),
                        floatToByte(VILoadLE<float>(c + 8)), floatToByte(VILoadLE<float>(c + 12)));
  });
}

namespace {

// Scales 16-bit integers by the buffer's packing factor: a raw 300 with packing.x of 0.01 is 3.
VIVect3 packedPosition(const VIPrimBuffer &pb, const unsigned char *p) {
  float k = pb.packing.x;
  return VIVect3(static_cast<float>(VILoadLE<int16_t>(p + 4)) * k, static_cast<float>(VILoadLE<int16_t>(p + 6)) * k,
                 static_cast<float>(VILoadLE<int16_t>(p + 8)) * k);
}

// Stored channels are at half scale and must not pass 127: 127 gives 254, while 128 would wrap to
// 0.
VIColor32 doubled(const unsigned char *c) {
  return VIColor32(static_cast<uint8_t>(c[0] * 2), static_cast<uint8_t>(c[1] * 2), static_cast<uint8_t>(c[2] * 2),
                   static_cast<uint8_t>(c[3] * 2));
}

}  // namespace

int VIRaster::PickPrimBufferPackVUNC(VIPickSegment &segment, VIPrimBuffer &pb, VIMaterialPal &palette) {
  return pickStrips(*this, segment, pb, nullptr, palette, [&](int vq, int, int, PickVertex &v) {
    const unsigned char *p = pb.VIFData(vq);
    v.position = packedPosition(pb, p);
    v.color = doubled(p + 28);
  });
}

int VIRaster::PickPrimBufferPackVUNC(VIPickSegment &segment, VIPrimBuffer &pb, VIColorBuffer &cb,
                                     VIMaterialPal &palette) {
  return pickStrips(*this, segment, pb, &cb, palette, [&](int vq, int cq, int k, PickVertex &v) {
    v.position = packedPosition(pb, pb.VIFData(vq));
    // A strip's colours start at the third word of its colour packet.
    v.color = doubled(cb.ColorData(cq) + 4 * (2 + k));
  });
}

int VIRaster::PickPrimBufferPackVUNCG(VIPickSegment &segment, VIPrimBuffer &pb, VIMaterialPal &palette) {
  return pickStrips(*this, segment, pb, nullptr, palette, [&](int vq, int, int, PickVertex &v) {
    const unsigned char *p = pb.VIFData(vq);
    v.position = packedPosition(pb, p);
    int group = VILoadLE<int16_t>(p + 10);
    // A group number outside the table leaves the vertex untranslated.
    if (group >= 0 && group < kPreTranslations) v.position += preTranslations[group];
    v.color = doubled(p + 28);
  });
}

int VIRaster::PickPrimBufferPackVUNBW(VIPickSegment &, VIPrimBuffer &, VIMaterialPal &) {
  // Skinned geometry is never hit: its vertices move with the skeleton.
  return 0;
}

namespace {

// Steps 1, 4 and 5 of a prim buffer pick around the per-type test.
template <typename Test>
int pickInObjectSpace(VIRaster &raster, VIPickSegment &segment, VIPrimBuffer &pb, Test test) {
  const VIMatrix44 &modelView = raster.GetModelView();
  VIMatrix44 inverse;
  // -1 tells a model-view without an inverse apart from 0, a miss; neither copies a result to the
  // caller's segment.
  if (inverse.Invert(modelView) < 0) return -1;
  VIPickSegment local;
  if (local.Init(segment, inverse) < 0) return -1;
  if (raster.Cull(local, pb.bbox)) return 0;
  if (test(local) <= 0) return 0;
  // A fraction along the segment is the same in both spaces, so the time needs no conversion.
  segment.hitTime = local.hitTime;
  segment.hitMaterial = local.hitMaterial;
  VIVect3 n;
  modelView.SubMatrixMul(local.hitNormal, n);
  n.Normalize();
  segment.hitNormal = n;
  segment.hitColor = local.hitColor;
  const VIColor32F &light = raster.GetStaticLighting();
  // Static light adds to the colour and scales alpha, without a clamp, so channels can pass 1.
  segment.hitColor.r += light.r;
  segment.hitColor.g += light.g;
  segment.hitColor.b += light.b;
  segment.hitColor.a *= light.a;
  return 1;
}

}  // namespace

int VIRaster::PickPrimBuffer(VIPickSegment &segment, int primBuffer, int materialPalette) {
  VIPrimBuffer &pb = *PrimBuffer(primBuffer);
  VIMaterialPal &palette = *MaterialPal(materialPalette);
  return pickInObjectSpace(*this, segment, pb, [&](VIPickSegment &local) {
    switch (pb.type) {
      case VUNC:
        return PickPrimBufferVUNC(local, pb, palette);
      case PackVUNC:
        return PickPrimBufferPackVUNC(local, pb, palette);
      case PackVUNCG:
        return PickPrimBufferPackVUNCG(local, pb, palette);
      case PackVUNBW:
        return PickPrimBufferPackVUNBW(local, pb, palette);
      case PackVU:
        break;
    }
    return 0;
  });
}

int VIRaster::PickPrimBuffer(VIPickSegment &segment, int primBuffer, int colorBuffer, int materialPalette) {
  VIPrimBuffer &pb = *PrimBuffer(primBuffer);
  VIColorBuffer &cb = *ColorBuffer(colorBuffer);
  VIMaterialPal &palette = *MaterialPal(materialPalette);
  return pickInObjectSpace(*this, segment, pb, [&](VIPickSegment &local) {
    // Only this type has a decoder that reads colours from a separate buffer; the others count as
    // a miss.
    if (pb.type != PackVUNC) return 0;
    return PickPrimBufferPackVUNC(local, pb, cb, palette);
  });
}
