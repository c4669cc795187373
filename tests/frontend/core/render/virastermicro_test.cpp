#include <gtest/gtest.h>

#include <cmath>

#include "frontend/core/render/virastermicro.h"
#include "frontend/core/render/visurface.h"
#include "frontend/ee_support_dll/viglobalee.h"
#include "platform/dma.h"
#include "platform/gs.h"
#include "platform/gsregs.h"
#include "platform/vif.h"
#include "frontend/core/scene/vidictionary.h"
#include "tests/frontend/core/fixtures/micro_fixture.h"

namespace {

struct Vert {
  float x, y, z;
  float u = 0, v = 0;
  float nx = 0, ny = 0, nz = 1;
  float r = 0.5f, g = 0.25f, b = 1.0f, a = 1.0f;
};

float asFloat(uint32_t w) {
  float f;
  std::memcpy(&f, &w, 4);
  return f;
}

class MicroTest : public VU1RasterTest {
 protected:
  // Unpacks a strip (header and quadwords) into the double buffer and calls
  // the entry; then sends the chain.
  void draw(int entry, int n, const std::vector<std::array<uint32_t, 4>> &qwords) {
    raster->UploadMatrices(&raster->dmaWrite);
    int q = static_cast<int>(qwords.size());
    VIDmaTag *w = cnt(q + 3);
    w[0].tag = 0;
    w[0].upper = uint64_t{0x6C000000u | static_cast<uint32_t>(q + 1) << 16 | 0x8000u} << 32;
    w[1].tag = static_cast<uint64_t>(n);
    w[1].upper = 0;
    for (int i = 0; i < q; ++i) std::memcpy(&w[2 + i], qwords[i].data(), 16);
    w[q + 2].tag = 0;
    w[q + 2].upper = uint64_t{0x14000000u | static_cast<uint32_t>(entry)} << 32;
    kicks().clear();
    send();
  }
  static std::array<uint32_t, 4> fq(float a, float b, float c, float d) {
    std::array<uint32_t, 4> q;
    std::memcpy(&q[0], &a, 4);
    std::memcpy(&q[1], &b, 4);
    std::memcpy(&q[2], &c, 4);
    std::memcpy(&q[3], &d, 4);
    return q;
  }
  void drawFloat(int entry, const std::vector<Vert> &v) {
    std::vector<std::array<uint32_t, 4>> q;
    for (const Vert &x : v) {
      q.push_back(fq(x.x, x.y, x.z, 0));
      q.push_back(fq(x.u, x.v, 1, 0));
      q.push_back(fq(x.nx, x.ny, x.nz, 0));
      q.push_back(fq(x.r, x.g, x.b, x.a));
    }
    draw(entry, static_cast<int>(v.size()), q);
  }
  int materialOf(int layers) {
    int h = raster->CreateMaterial(1);
    raster->Material(h)->Init(layers);
    return h;
  }
  void use(int material) {
    ASSERT_EQ(raster->SetMaterial(material), 0);
  }

  // A front-facing quad of the middle of the screen as a strip.
  static std::vector<Vert> quad(float z = 0.0f) {
    return {{-0.5f, -0.5f, z}, {-0.5f, 0.5f, z}, {0.5f, -0.5f, z}, {0.5f, 0.5f, z}};
  }
  static int screenX(float x) { return static_cast<int>((x * 320.0f + 2048.0f) * 16.0f); }
  static int screenY(float y) { return static_cast<int>((-y * 256.0f + 2048.0f) * 16.0f); }
};

constexpr uint32_t kAdc = 0x8000;

}  // namespace

TEST_F(MicroTest, SetUpMakesTheRasterProgramResident) {
  EXPECT_EQ(raster->currentMicro, 1);
  EXPECT_EQ(hostVuMicroWord(HostVif::Vif1, 0) >> 48, virastermicro::kRasterMark);
  EXPECT_EQ(hostVuMicroWord(HostVif::Vif1, 924), virastermicro::kRasterMark << 48 | 924);
  HostVifRegisters r = hostVifRegisters(HostVif::Vif1);
  EXPECT_EQ(r.base, 21u);
  EXPECT_EQ(r.offset, 293u);
  EXPECT_EQ(r.cl, 1u);
  EXPECT_EQ(r.wl, 1u);
  // The billboard program takes its place, and the raster program comes back.
  raster->UploadBillboardMicro(&raster->dmaWrite);
  EXPECT_EQ(raster->billboardDirty, 1);
  raster->Flush();
  EXPECT_EQ(hostVuMicroWord(HostVif::Vif1, 20), virastermicro::kBillboardMark << 48 | 20);
  EXPECT_EQ(hostVifRegisters(HostVif::Vif1).base, 538u);
  raster->matrixBlockDirty = 0;
  raster->UploadRasterMicro(&raster->dmaWrite);
  EXPECT_EQ(raster->matrixBlockDirty, 1);
  EXPECT_EQ(raster->preTransDirty, 1);
  raster->Flush();
  EXPECT_EQ(hostVuMicroWord(HostVif::Vif1, 20), virastermicro::kRasterMark << 48 | 20);
}

TEST_F(MicroTest, VisibleStripIsSentOncePerPass) {
  drawFloat(VIRaster::RStripOffset, quad());
  ASSERT_EQ(kicks().size(), 2u);
  EXPECT_TRUE(kicks()[0].adOnly());  // the pass's register packet
  const Kick &k = kicks()[1];
  EXPECT_EQ(k.nloop(), 4);
  EXPECT_EQ(k.tag & 0x8000, 0x8000u);
  EXPECT_EQ(k.regs, 0x41u);
  ASSERT_EQ(k.data.size(), 8u);
  // Solid pass, white: the lit colour (the vertex colour) times 255.
  EXPECT_EQ(k.data[0], (std::array<uint32_t, 4>{127, 63, 255, 255}));
  EXPECT_EQ(static_cast<int>(k.data[1][0]), screenX(-0.5f));
  EXPECT_EQ(static_cast<int>(k.data[1][1]), screenY(-0.5f));
  EXPECT_EQ(k.data[1][2], static_cast<uint32_t>((8388608.0f - 16.0f) / 2.0f + 16.0f) * 16);
  EXPECT_EQ(k.data[1][3], 255u * 16);  // fog at its maximum, no ADC
  for (int i = 0; i < 4; ++i) EXPECT_EQ(k.data[2 * i + 1][3] & kAdc, 0u);
  // The pixels reach the frame buffer the GS draws into.
  EXPECT_TRUE(hostGsPathIdle(HostGifPath::Path1));
}

TEST_F(MicroTest, RejectedAndBackFacingStripsSendNothing) {
  std::vector<Vert> beyond = quad();
  for (Vert &v : beyond) v.x += 3.0f;  // wholly right of x = w
  drawFloat(VIRaster::RStripOffset, beyond);
  EXPECT_TRUE(kicks().empty());
  std::vector<Vert> q = quad();
  drawFloat(VIRaster::RStripOffset, {q[1], q[0], q[3], q[2]});
  EXPECT_TRUE(kicks().empty());
  // A fan of the same quad facing the viewer is drawn with the fan template.
  drawFloat(VIRaster::RFanOffset, {{-0.5f, -0.5f, 0}, {-0.5f, 0.5f, 0}, {0.5f, 0.5f, 0}, {0.5f, -0.5f, 0}});
  ASSERT_EQ(prims().size(), 1u);
  EXPECT_EQ((prims()[0].tag >> 47) & 0x7FF, 0x0Du);  // triangle fan, Gouraud
}

TEST_F(MicroTest, CrossingTriangleIsClippedAndDrawnFirst) {
  // Six vertices; the last lies behind the near plane, so the triangle it
  // completes (at the odd position 5) is clipped.
  std::vector<Vert> v = {{-0.6f, -0.5f, 0}, {-0.6f, 0.5f, 0}, {-0.2f, -0.5f, 0},
                         {-0.2f, 0.5f, 0},  {0.2f, -0.5f, 0}, {0.2f, 0.5f, -3.0f}};
  drawFloat(VIRaster::RStripOffset, v);
  std::vector<Kick> p = prims();
  ASSERT_EQ(p.size(), 2u);
  // First the clipped piece, as a fan of 4 (two corners, two new vertices on
  // the plane z = -w).
  EXPECT_EQ((p[0].tag >> 47) & 0x7FF, 0x0Du);  // triangle fan, Gouraud
  ASSERT_EQ(p[0].nloop(), 4);
  int onPlane = 0;
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(p[0].data[2 * i + 1][3] & kAdc, 0u) << i;  // same winding as its neighbours: nothing culled
    if (p[0].data[2 * i + 1][2] == 8388608u * 16) ++onPlane;
  }
  EXPECT_EQ(onPlane, 2);
  // Then the strip, its clipped triangle hidden by the ADC bit.
  EXPECT_EQ(p[1].nloop(), 6);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(p[1].data[2 * i + 1][3] & kAdc, i == 5 ? kAdc : 0u) << i;
}

TEST_F(MicroTest, PassesOfTheMaterial) {
  int three = materialOf(3);
  raster->Material(three)->SetLayerFillType(1, VIMaterialWireframe);
  raster->Material(three)->SetLayerColor(1, VIColor32(255, 0, 0, 255));
  use(three);
  drawFloat(VIRaster::RStripOffset, quad());
  ASSERT_EQ(kicks().size(), 6u);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(kicks()[i].adOnly(), i % 2 == 0) << i;
  // The wireframe pass: a closed loop per triangle in white.
  const Kick &wire = kicks()[3];
  EXPECT_EQ(wire.nloop(), 4 * 2 + 1);
  EXPECT_EQ(wire.data[0], (std::array<uint32_t, 4>{255, 255, 255, 255}));
  EXPECT_EQ(wire.data[1][0], kicks()[1].data[3][0]);  // it starts at the second vertex
  EXPECT_EQ(wire.data[3][0], kicks()[1].data[5][0]);  // then the third ...
  EXPECT_EQ(wire.data[5][0], kicks()[1].data[1][0]);  // ... and back round the first
  int none = materialOf(0);
  use(none);
  drawFloat(VIRaster::RStripOffset, quad());
  EXPECT_TRUE(kicks().empty());
}

TEST_F(MicroTest, RepeatingCoordinatesStayNearTheOrigin) {
  int tex = raster->CreateSurface(1);
  ASSERT_EQ(raster->Surface(tex)->Init(*raster, 16, 16, VIBitDepth32, 1), 0);
  VIDictionary dictionary;
  struct Case {
    float u0;
    int wrap;
    float shift;
  };
  const Case cases[] = {{5.7f, 0, -5.0f}, {0.3f, 0, 0.0f}, {-3.2f, 0, 3.0f}, {5.7f, VIMaterialWrapClampU, 0.0f}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.u0 * 10 + c.wrap);
    int m = materialOf(1);
    raster->Material(m)->SetLayerTexture(0, tex, *raster, dictionary);
    raster->Material(m)->SetLayerWrapMode(0, static_cast<VIMaterialWrapMode>(c.wrap));
    use(m);
    std::vector<Vert> v = quad();
    for (int i = 0; i < 4; ++i) v[i].u = c.u0 + 0.5f * static_cast<float>(i);
    drawFloat(VIRaster::RStripOffset, v);
    std::vector<Kick> p = prims();
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p[0].regs, 0x412u);
    for (int i = 0; i < 4; ++i) {
      float q = asFloat(p[0].data[3 * i][2]);
      EXPECT_FLOAT_EQ(q, 1.0f);
      EXPECT_NEAR(asFloat(p[0].data[3 * i][0]) / q, v[i].u + c.shift, 1e-5) << i;
    }
    // Textured colours are scaled so that a full lit colour gives 128.
    EXPECT_EQ(p[0].data[1][0], static_cast<uint32_t>(0.5f * (255 * 0.0039215684f * 128.0f)));
  }
}

TEST_F(MicroTest, LightsAddToTheVertexColour) {
  VIMatrix44 identity;
  identity.Identity();
  VIRasterDirLight sun;
  sun.direction = VIVect3(0, 0, -1);
  sun.color = VIColor32F(0.25f, 0.0f, 0.0f, 0.0f);
  raster->SetSunLight(identity, sun);
  raster->EnableSunLight(1);
  VIRasterPointLight point;
  point.position = VIVect3(0, 0, 2);
  point.range = 2.5f;
  point.color = VIColor32F(0.0f, 0.5f, 0.0f, 0.0f);
  raster->SetPointLight(0, identity, point);
  raster->EnablePointLight(0, 1);
  raster->CalcMatrices();
  struct Case {
    float nz;  // the normal's z (towards the point light and against the sun when +1)
    float z;   // the vertex depth: at 0 the light is sqrt(4.5) away, at -0.5 beyond its range
    float r, g;  // lit colour x 255
  };
  const float d = std::sqrt(4.5f);
  const Case cases[] = {
      {1.0f, 0.0f, 0.25f * 255, (1.0f - d * 0.4f) * (2.0f / d) * 0.5f * 255},
      {-1.0f, 0.0f, 0, 0},  // facing away from both
      {1.0f, -0.5f, 0.25f * 255, 0},  // beyond the range: no point light
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.nz * 10 + c.z);
    std::vector<Vert> v = quad(c.z);
    for (Vert &x : v) {
      x.nz = c.nz;
      x.r = x.g = x.b = 0.0f;
    }
    drawFloat(VIRaster::RStripOffset, v);
    std::vector<Kick> p = prims();
    ASSERT_EQ(p.size(), 1u);
    EXPECT_NEAR(p[0].data[0][0], c.r, 1.0);
    EXPECT_NEAR(p[0].data[0][1], c.g, 1.0);
    EXPECT_EQ(p[0].data[0][3], 255u);
  }
  // Lit colours are held at 1.0.
  std::vector<Vert> v = quad();
  for (Vert &x : v) x.r = 0.9f;
  drawFloat(VIRaster::RStripOffset, v);
  EXPECT_EQ(prims()[0].data[0][0], 255u);
}

TEST_F(MicroTest, PackedStripsScaleAndLight) {
  VIRaster::State().packingScales = VIVect4(1.0f / 256, 1.0f / 4096, 1.0f / 127, 1.0f / 255);
  VIRaster::State().objectAlpha = 0.5f;
  auto iq = [](int32_t a, int32_t b, int32_t c, int32_t d) { return std::array<uint32_t, 4>{uint32_t(a), uint32_t(b), uint32_t(c), uint32_t(d)}; };
  // PackVU: position and texture coordinate only; alpha is the object's.
  std::vector<std::array<uint32_t, 4>> q;
  const int xy[4][2] = {{-128, -128}, {-128, 128}, {128, -128}, {128, 128}};
  for (const auto &p : xy) {
    q.push_back(iq(p[0], p[1], 0, 0));
    q.push_back(iq(0, 0, 4096, 0));
  }
  raster->SetAmbient(VIColor32F(0.5f, 0.5f, 0.5f, 0.0f));
  raster->EnableAmbient(1);
  draw(VIRaster::RStrip6Offset, 4, q);
  std::vector<Kick> p = prims();
  ASSERT_EQ(p.size(), 1u);
  EXPECT_EQ(p[0].data[0], (std::array<uint32_t, 4>{127, 127, 127, 127}));
  EXPECT_EQ(static_cast<int>(p[0].data[1][0]), screenX(-0.5f));
  // PackVUNCG: each vertex moved by its group's pre-translation.
  VIDmaTag *w = cnt(3);
  w[0].tag = 0;
  w[0].upper = uint64_t{0x6C000000u | 2u << 16 | static_cast<uint32_t>(VIRaster::PreTransBuffer)} << 32;
  std::memcpy(&w[1], fq(0, 0, 0, 0).data(), 16);
  std::memcpy(&w[2], fq(0.25f, 0, 0, 0).data(), 16);
  q.clear();
  for (int i = 0; i < 4; ++i) {
    q.push_back(iq(xy[i][0], xy[i][1], 0, i == 0 ? 1 : 0));
    q.push_back(iq(0, 0, 4096, 0));
    q.push_back(iq(0, 0, 127, 0));
    q.push_back(iq(255, 255, 255, 255));
  }
  draw(VIRaster::RStrip3Offset, 4, q);
  p = prims();
  ASSERT_EQ(p.size(), 1u);
  EXPECT_EQ(static_cast<int>(p[0].data[1][0]), screenX(-0.25f));
  EXPECT_EQ(static_cast<int>(p[0].data[3][0]), screenX(-0.5f));
  EXPECT_EQ(p[0].data[0][3], 255u);
}

TEST_F(MicroTest, SkinnedVerticesFollowTheirBones) {
  VIRaster::State().packingScales = VIVect4(1.0f / 256, 1.0f / 4096, 1.0f / 127, 1.0f / 256);
  // Bone 1 moves by x + 0.25; bone 0 stays.
  VIDmaTag *w = cnt(9);
  w[0].tag = 0;
  w[0].upper = uint64_t{0x6C000000u | 8u << 16 | static_cast<uint32_t>(VIRaster::ObjectBlendsBuffer)} << 32;
  for (int b = 0; b < 2; ++b) {
    std::memcpy(&w[1 + 4 * b], fq(1, 0, 0, 0).data(), 16);
    std::memcpy(&w[2 + 4 * b], fq(0, 1, 0, 0).data(), 16);
    std::memcpy(&w[3 + 4 * b], fq(0, 0, 1, 0).data(), 16);
    std::memcpy(&w[4 + 4 * b], fq(b ? 0.25f : 0.0f, 0, 0, 1).data(), 16);
  }
  auto iq = [](int32_t a, int32_t b, int32_t c, int32_t d) { return std::array<uint32_t, 4>{uint32_t(a), uint32_t(b), uint32_t(c), uint32_t(d)}; };
  const int xy[4][2] = {{-128, -128}, {-128, 128}, {128, -128}, {128, 128}};
  std::vector<std::array<uint32_t, 4>> q;
  for (int i = 0; i < 4; ++i) {
    q.push_back(iq(xy[i][0], xy[i][1], 0, 0));
    q.push_back(iq(0, 0, 4096, 0));
    q.push_back(iq(0, 0, 127, 0));
    q.push_back(i == 0 ? iq(128, 128, 0, 0) : iq(256, 0, 0, 0));  // vertex 0 half on each bone
    q.push_back(iq(0, 1, 0, 0));
  }
  draw(VIRaster::RStrip4Offset, 4, q);
  std::vector<Kick> p = prims();
  ASSERT_EQ(p.size(), 1u);
  EXPECT_EQ(static_cast<int>(p[0].data[1][0]), screenX(-0.5f + 0.125f));
  EXPECT_EQ(static_cast<int>(p[0].data[3][0]), screenX(-0.5f));
  EXPECT_EQ(p[0].data[0][3], 255u);  // skinned vertices are opaque
}

TEST_F(MicroTest, BillboardsGoSixteenToAPacket) {
  raster->UploadBillboardMicro(&raster->dmaWrite);
  // The set-up: identity model-view, projection and clip matrices, viewport
  // centre (2048, 2048) and alpha scale 128; the packet tag (RGBAQ then ST,
  // XYZF2 pairs), a primer and region 1's texture coordinates.
  VIDmaTag *w = cnt(1 + 60);
  w[0].tag = 0;
  w[0].upper = uint64_t{0x13000000u} | uint64_t{0x6C000000u | 60u << 16} << 32;
  std::vector<std::array<uint32_t, 4>> setup(60, std::array<uint32_t, 4>{});
  for (int m = 0; m < 3; ++m)
    for (int r = 0; r < 4; ++r) setup[4 * m + r] = fq(r == 0, r == 1, r == 2, r == 3);
  // Scale the projection to screen units around the centre.
  setup[4] = fq(100, 0, 0, 0);
  setup[5] = fq(0, 100, 0, 0);
  setup[7] = fq(2048, 2048, 0, 1);
  setup[13] = fq(2048, 2048, 0, 128);
  uint64_t tag = gsGifTag(0, false, false, 0, GS_GIF_PACKED, 11);
  uint64_t regs = 0x44242424421ull;  // RGBAQ, ST, XYZF2, XYZF2, ST, XYZF2, ST, XYZF2, ST, XYZF2, XYZF2
  setup[16] = {static_cast<uint32_t>(tag), static_cast<uint32_t>(tag >> 32), static_cast<uint32_t>(regs),
               static_cast<uint32_t>(regs >> 32)};
  uint64_t primer = gsGifTag(1, true, true, 0x14, GS_GIF_PACKED, 2);
  setup[17] = {static_cast<uint32_t>(primer), static_cast<uint32_t>(primer >> 32), 0x42, 0};
  for (int e = 0; e < 4; ++e) setup[36 + e] = fq(0.25f * e, 0.5f, 1.0f, 0);
  for (int i = 0; i < 60; ++i) std::memcpy(&w[1 + i], setup[static_cast<size_t>(i)].data(), 16);
  w = cnt(1);
  w[0].upper = uint64_t{0x14000000u} << 32;  // the set-up entry
  std::vector<std::array<uint32_t, 4>> records;
  for (int i = 0; i < 20; ++i) {
    VIBillboard b;
    b.x = i == 3 ? 5.0f : 0.0f;  // billboard 3 lies outside the view volume
    b.z = 0.5f;
    b.control = 4 * 1 | (i == 19 ? VIBillboard::kLast : 0u);  // region 1
    b.halfWidth = 0.5f;
    b.halfHeight = 0.25f;
    b.r = 1.0f;
    b.g = 0.5f;
    b.a = 1.0f;
    std::array<uint32_t, 4> q[3];
    std::memcpy(q, &b, sizeof b);
    records.insert(records.end(), q, q + 3);
  }
  int q = static_cast<int>(records.size());
  w = cnt(q + 2);
  w[0].upper = uint64_t{0x6C000000u | static_cast<uint32_t>(q + 1) << 16 | 0x8000u} << 32;
  w[1].tag = 20;
  w[1].upper = 0;
  for (int i = 0; i < q; ++i) std::memcpy(&w[2 + i], records[static_cast<size_t>(i)].data(), 16);
  w = cnt(1);
  w[0].upper = uint64_t{0x15000000u | 20u} << 32;
  kicks().clear();
  raster->Flush();
  std::vector<Kick> p;
  for (const Kick &k : kicks())
    if (k.regs == regs) p.push_back(k);
  ASSERT_EQ(p.size(), 2u);
  EXPECT_EQ(p[0].nloop(), 16);
  EXPECT_EQ(p[1].nloop(), 4);
  EXPECT_EQ(p[1].tag & 0x8000, 0x8000u);
  const auto &r0 = p[0].data;
  EXPECT_EQ(r0[0], (std::array<uint32_t, 4>{128, 64, 0, 128}));
  EXPECT_EQ(r0[1], setup[36]);  // region 1's first entry
  // Corners at the centre -+ half extent x 100 screen units.
  EXPECT_EQ(static_cast<int>(r0[2][0]), static_cast<int>((2048 - 50) * 16));
  EXPECT_EQ(static_cast<int>(r0[2][1]), static_cast<int>((2048 - 25) * 16));
  EXPECT_EQ(static_cast<int>(r0[9][0]), static_cast<int>((2048 + 50) * 16));
  // Billboard 3 collapsed to a point.
  const auto *b3 = &r0[3 * 11];
  EXPECT_EQ(b3[2][0], b3[9][0]);
  EXPECT_EQ(b3[2][1], b3[9][1]);
}
