/*
 * Checks the vertex buffer that builds VIF packets for VU1: its memory size per vertex type, the
 * words a strip writes, and the bounds and counts kept beside them. A buffer is filled in a fixed
 * order: Init, Lock, BeginMaterial, Begin, vertices, End, EndMaterial, then Unlock, with
 * CalcBVolumes before the Unlock where bounds are read. Colour, UV, normal and the like are set
 * ahead of Vertex, which stores the current values with the position. The last test feeds a packet
 * to the host's VIF and reads back what lands in VU memory.
 */
#include <gtest/gtest.h>

#include "frontend/core/render/viprimbuffer.h"
#include "platform/vif.h"
#include "tests/frontend/core/fixtures/raster_fixture.h"

namespace {

class PrimBufferTest : public RasterTest {
 protected:
  VIPrimBuffer &make(VIPrimBufferType type, int materials, int strips, int vertices) {
    int h = raster->CreatePrimBuffer(1);
    EXPECT_GE(h, 0);
    VIPrimBuffer &pb = *raster->PrimBuffer(h);
    EXPECT_EQ(pb.Init(*raster, type, materials, strips, vertices), 0);
    return pb;
  }
};

// Vertex k is (base + k, 2k, -k), so swapped or unsigned axes would show in the results. The
// caller must have locked the buffer and begun a material; attributes set before the call apply to
// the whole strip.
void packedStrip(VIPrimBuffer &pb, int n, int16_t base) {
  pb.Begin(0);
  for (int k = 0; k < n; ++k) {
    VIVect3S16 p(static_cast<int16_t>(base + k), static_cast<int16_t>(2 * k), static_cast<int16_t>(-k));
    pb.Vertex(p);
  }
  pb.End();
}

}  // namespace

TEST_F(PrimBufferTest, SizesAndEmptyBuffer) {
  struct Case {
    VIPrimBufferType type;
    int m, s, v;
    // For the second case the tables take 16 x 2 + 28 x 3 = 116 bytes, rounded to 128, and the
    // packets 3 x 3 + 2 x 10 = 29 quadwords. The 3 per strip are the header, the vertex count and
    // the closing call.
    int size;
  };
  // Tables 16 m + 28 s rounded to 16, then 16 x (3 s + q v), rounded to 16.
  const Case cases[] = {
      {VUNC, 0, 0, 0, 0},
      {PackVUNC, 2, 3, 10, 128 + 16 * 29},
      {VUNC, 1, 2, 8, 80 + 16 * 38},
      {PackVU, 1, 1, 3, 48 + 16 * 6},
      {PackVUNBW, 1, 1, 3, 48 + 16 * 9},
  };
  for (const Case &c : cases) {
    VIPrimBuffer &pb = make(c.type, c.m, c.s, c.v);
    EXPECT_EQ(pb.dataSize, c.size) << c.type;
    EXPECT_EQ(pb.data == nullptr, c.size == 0);
  }
  // Init must refuse these type values, and the buffer must then answer -1 to later calls rather
  // than look like an empty one.
  for (int bad : {1, 3, 6, 7}) {
    VIPrimBuffer pb;
    EXPECT_EQ(pb.Init(*raster, static_cast<VIPrimBufferType>(bad), 1, 1, 3), -1);
    EXPECT_EQ(pb.Begin(0), -1);
    EXPECT_EQ(pb.GetNumVertices(), -1);
  }
}

TEST_F(PrimBufferTest, VUNCStripPacket) {
  VIPrimBuffer &pb = make(VUNC, 1, 2, 8);
  pb.Lock();
  pb.BeginMaterial(7);
  VIColor32 red(255, 0, 51, 255);
  VIVect2 uv(0.5f, 0.25f);
  VIVect3 n(0, 1, 0);
  pb.Color(red);
  pb.UV0(uv);
  pb.Normal(n);
  // Both strips go into one section, so their packets lie back to back: 2 + 4 x 3 + 1 = 15
  // quadwords, then 2 + 4 x 5 + 1 = 23.
  for (int strip : {3, 5}) {
    pb.Begin(0);
    for (int k = 0; k < strip; ++k) {
      VIVect3 p(static_cast<float>(k), 1, 2);
      EXPECT_EQ(pb.Vertex(p), 0);
    }
    VIVect3S16 packed;
    EXPECT_EQ(pb.Vertex(packed), -1);  // wrong family: nothing written
    pb.End();
  }
  pb.EndMaterial();
  pb.CalcBVolumes(0, nullptr);
  EXPECT_EQ(pb.Unlock(), 0);

  const unsigned char *h = pb.VIFData(0);
  EXPECT_EQ(word(h, 0), 0u);
  // UNPACK V4-32, where 0x8000 makes the address relative to the current buffer half. NUM is 13:
  // the count quadword and three vertices of four quadwords. The code is the header's last word,
  // so its data starts on a quadword boundary.
  EXPECT_EQ(word(h, 3), 0x6C008000u + ((1 + 4 * 3) << 16));
  // The refused packed vertex was not counted.
  EXPECT_EQ(word(pb.VIFData(1), 0), 3u);
  const unsigned char *v1 = pb.VIFData(2 + 4);
  EXPECT_EQ(fword(v1, 0), 1.0f);
  EXPECT_EQ(fword(v1, 3), 1.0f);
  EXPECT_EQ(fword(v1, 4), 0.5f);
  EXPECT_EQ(fword(v1, 6), 1.0f);
  EXPECT_EQ(fword(v1, 9), 1.0f);
  EXPECT_EQ(fword(v1, 12), 255 * 0.0039215684f);
  EXPECT_EQ(fword(v1, 14), 51 * 0.0039215684f);
  // MSCAL, which starts the strip program once the vertices are unpacked. It follows them at
  // quadword 2 + 4 x 3 = 14.
  EXPECT_EQ(word(pb.VIFData(14), 3), 0x14000000u + VIRaster::RStripOffset);
  EXPECT_EQ(word(pb.VIFData(15), 3), 0x6C008000u + ((1 + 4 * 5) << 16));

  EXPECT_EQ(pb.SectionMaterial(0), 7);
  EXPECT_EQ(pb.SectionStrips(0), 2);
  EXPECT_EQ(pb.SectionFirstQuadword(0), 0);
  EXPECT_EQ(pb.SectionQuadwords(0), 15 + 23);
  EXPECT_EQ(pb.GetNumVertices(), 8);
  // A strip of n vertices makes n - 2 triangles: 1 + 3.
  EXPECT_EQ(pb.GetNumTriangles(), 4);
  EXPECT_EQ(pb.packing.w, 1.0f);
  EXPECT_EQ(pb.bbox.min, VIVect3(0, 1, 2));
  EXPECT_EQ(pb.bbox.max, VIVect3(4, 1, 2));
  EXPECT_EQ(pb.StripBox(0).max, VIVect3(2, 1, 2));
}

TEST_F(PrimBufferTest, PackedVertexLayouts) {
  VIColor32 c(255, 128, 1, 254);
  VIVect2S16 uv(-3, 40);
  VIVect3S8 n(1, -2, 127);
  VIVect4S8 w(10, 20, 30, -40);
  VIVect4U8 bones(3, 255, 7, 255);
  struct Case {
    VIPrimBufferType type;
    // The low bits hold the destination address, which moves with vertex k: 1 + 4k for PackVUNC, 1
    // + 5k for PackVUNBW and 1 + 2k for PackVU. For vertex 1 that is 5, 6 and 3.
    uint32_t unpack0;  // vertex 1's first UNPACK
    uint32_t unpack1;  // and its second (0: none)
  };
  const Case cases[] = {
      {PackVUNC, 0x6D028001 + 4, 0x6E028003 + 4},
      {PackVUNCG, 0x6D028001 + 4, 0x6E028003 + 4},
      {PackVUNBW, 0x69028000 + 6, 0x6E038000 + 8},
      {PackVU, 0x69028000 + 3, 0},
  };
  for (const Case &cs : cases) {
    SCOPED_TRACE(cs.type);
    VIPrimBuffer &pb = make(cs.type, 1, 1, 2);
    // The arguments are powers of two. Vertices carry the inverse scales, so 2^4 = 16 for
    // positions and 2^8 = 256 for UVs are looked for below.
    pb.SetPacking(4, 8, 7);
    pb.Lock();
    pb.BeginMaterial(0);
    pb.Begin(0);
    pb.Color(c);
    pb.UV0(uv);
    pb.Normal(n);
    pb.Weights(w);
    pb.Bones(bones);
    pb.VertexGroup(5);
    VIVect3S16 p0(1, 2, 3), p1(-100, 200, -300);
    VIVect3 f;
    EXPECT_EQ(pb.Vertex(f), -1);
    pb.Vertex(p0);
    pb.Vertex(p1);
    pb.End();
    pb.EndMaterial();
    pb.Unlock();
    int q = VIPrimBuffer::QuadwordsPerVertex(cs.type);
    // A packed vertex brings its own UNPACK codes, so the header's code covers the count quadword
    // alone.
    EXPECT_EQ(word(pb.VIFData(0), 3), 0x6C018000u);  // NUM 1 for every packed type
    const unsigned char *v = pb.VIFData(2 + q);
    EXPECT_EQ(word(v, 0), cs.unpack0);
    EXPECT_EQ(VILoadLE<int16_t>(v + 4), -100);
    EXPECT_EQ(VILoadLE<int16_t>(v + 8), -300);
    EXPECT_EQ(word(pb.VIFData(2 + 2 * q), 3), 0x14000000u + (cs.type == PackVUNC    ? VIRaster::RStrip2Offset
                                                             : cs.type == PackVUNCG ? VIRaster::RStrip3Offset
                                                             : cs.type == PackVUNBW ? VIRaster::RStrip4Offset
                                                                                    : VIRaster::RStrip6Offset));
    switch (cs.type) {
      case PackVUNC:
      case PackVUNCG:
        // The slot after the position holds the inverse position scale for PackVUNC, but the
        // vertex group for PackVUNCG.
        EXPECT_EQ(VILoadLE<int16_t>(v + 10), cs.type == PackVUNC ? 16 : 5);
        EXPECT_EQ(VILoadLE<int16_t>(v + 12), -3);
        EXPECT_EQ(VILoadLE<int16_t>(v + 16), 256);
        EXPECT_EQ(word(v, 5), cs.unpack1);
        EXPECT_EQ(static_cast<int8_t>(v[25]), -2);
        EXPECT_EQ(v[27], 0);
        // Colour bytes are halved and rounded down: 255 to 0x7F, 128 to 0x40, 1 to 0 and 254 to
        // 0x7F.
        EXPECT_EQ(word(v, 7), 0x7F00407Fu);
        EXPECT_EQ(pb.packing.w, 1.0f / 128.0f);
        break;
      case PackVUNBW:
        EXPECT_EQ(VILoadLE<int16_t>(v + 12), 40);
        EXPECT_EQ(VILoadLE<int16_t>(v + 14), 256);
        // The second code comes after the first and two V3-16 vectors of 6 bytes: 4 + 12 = 16
        // bytes, or word 4.
        EXPECT_EQ(word(v, 4), cs.unpack1);
        EXPECT_EQ(static_cast<int8_t>(v[27]), -40);
        EXPECT_EQ(word(v, 7), 0x00070003u);  // 255 marks no bone: index 0
        EXPECT_EQ(pb.packing.w, 1.0f / 127.0f);
        break;
      case PackVU:
        EXPECT_EQ(VILoadLE<int16_t>(v + 14), 256);
        EXPECT_EQ(pb.packing.z, 1.0f / 128.0f);  // replaces 2^-7 from SetPacking: equal here
        break;
      default:
        break;
    }
  }
}

TEST_F(PrimBufferTest, LockUnlockAndScales) {
  VIPrimBuffer &pb = make(PackVU, 0, 0, 0);
  pb.SetPacking(2, 3, 1);
  // This 2^-1 does not last: for PackVU, z reads 1/128 after the Lock and Unlock below, whatever
  // SetPacking was given.
  EXPECT_EQ(pb.packing.z, 0.5f);
  EXPECT_EQ(pb.Unlock(), -1);
  EXPECT_EQ(pb.Lock(), 0);
  // A second Lock fails without nesting, so a single Unlock releases the buffer.
  EXPECT_EQ(pb.Lock(), -1);
  EXPECT_EQ(pb.locked, 1);
  EXPECT_EQ(pb.Unlock(), 0);
  EXPECT_EQ(pb.packing.x, 0.25f);
  EXPECT_EQ(pb.packing.y, 0.125f);
  EXPECT_EQ(pb.packing.z, 1.0f / 128.0f);
  EXPECT_EQ(pb.GetNumTriangles(), -1);
  // Clear resets the shared vertex attributes, all but the vertex group.
  pb.VertexGroup(9);
  VIVect4U8 b(1, 2, 3, 4);
  pb.Bones(b);
  pb.Clear();
  EXPECT_EQ(VIPrimBuffer::PrimBones.x, 255);
  EXPECT_EQ(VIPrimBuffer::PrimColor, VIColor32(255, 255, 255, 255));
  EXPECT_EQ(VIPrimBuffer::PrimVertexGroup, 9);
}

TEST_F(PrimBufferTest, AVertexHoldsInverseScalesBeyondSixteenBitsAtTheLargest) {
  // 2^14 is stored as it is; 2^15 and 2^43 do not fit the vertex's 16 bits.
  const struct {
    int positionBits, uvBits;
    // A power of -3 gives 0.125, which is stored as 0; 100 is held at 32767 just as 15 is.
    int16_t position, uv;
  } cases[] = {{14, 0, 16384, 1}, {15, 43, 32767, 32767}, {-3, 100, 0, 32767}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.positionBits);
    VIPrimBuffer &pb = make(PackVUNC, 1, 1, 1);
    pb.SetPacking(c.positionBits, c.uvBits, 7);
    pb.Lock();
    pb.BeginMaterial(0);
    pb.Begin(0);
    VIVect3S16 p(1, 2, 3);
    pb.Vertex(p);
    pb.End();
    pb.EndMaterial();
    pb.Unlock();
    const unsigned char *v = pb.VIFData(2);
    EXPECT_EQ(VILoadLE<int16_t>(v + 10), c.position);
    EXPECT_EQ(VILoadLE<int16_t>(v + 16), c.uv);
  }
}

TEST_F(PrimBufferTest, BoundsAddGroupOffsetsAndJoinSections) {
  VIPrimBuffer &pb = make(PackVUNCG, 2, 3, 9);
  pb.SetPacking(1, 0, 0);
  pb.Lock();
  pb.BeginMaterial(0);
  pb.VertexGroup(0);
  packedStrip(pb, 3, 0);   // x 0..2 -> 0..1
  pb.VertexGroup(1);
  packedStrip(pb, 3, 10);  // x 10..12 -> 5..6, then + 100
  pb.EndMaterial();
  pb.BeginMaterial(1);
  pb.VertexGroup(0);
  packedStrip(pb, 3, -20);  // x -20..-18 -> -10..-9
  pb.EndMaterial();
  VIVect3 groups[2] = {VIVect3(0, 0, 0), VIVect3(100, 0, 0)};
  // Group offsets are added after scaling, so strip 1 starts at 10 / 2 + 100 = 105. The buffer's
  // box joins the strips of both sections, from -10 to 106.
  EXPECT_EQ(pb.CalcBVolumes(0, groups), 0);
  pb.Unlock();
  EXPECT_EQ(pb.StripBox(0).min, VIVect3(0, 0, -1));
  EXPECT_EQ(pb.StripBox(0).max, VIVect3(1, 2, 0));
  EXPECT_EQ(pb.StripBox(1).min.x, 105.0f);
  EXPECT_EQ(pb.bbox.min.x, -10.0f);
  EXPECT_EQ(pb.bbox.max.x, 106.0f);
  // Two strips of 3 + 2 x 3 = 9 quadwords come first.
  EXPECT_EQ(pb.SectionFirstQuadword(1), 18);
}

// The strip packet read by the host's VIF lands each vertex where the strip
// program reads it: vertex k's quadwords from 1 + 4k of the buffer half.
TEST_F(PrimBufferTest, VifUnpacksVerticesToTheirAddresses) {
  VIPrimBuffer &pb = make(PackVUNC, 1, 1, 3);
  pb.SetPacking(0, 4, 7);
  pb.Lock();
  pb.BeginMaterial(0);
  VIColor32 c(200, 100, 50, 254);
  pb.Color(c);
  VIVect2S16 uv(16, 32);
  pb.UV0(uv);
  packedStrip(pb, 3, 7);
  pb.EndMaterial();
  pb.Unlock();

  // The callback below has no captures, so it can reach this vector only because it is static.
  static std::vector<float> seen;
  seen.clear();
  hostVuSetProgram(HostVif::Vif1, VIRaster::RStrip2Offset, [](HostVuRun &run) {
    uint32_t n = static_cast<uint32_t>(run.ints(run.top)[0]);
    seen.push_back(static_cast<float>(n));
    for (uint32_t k = 0; k < n; ++k) {
      for (int q = 0; q < 4; ++q) {
        const int32_t *i = run.ints(run.top + 1 + 4 * k + q);
        for (int j = 0; j < 4; ++j) seen.push_back(static_cast<float>(i[j]));
      }
    }
  });
  hostVifReset(HostVif::Vif1);
  // STCYCL with equal cycle lengths writes unpacked quadwords without gaps. BASE and OFFSET place
  // the two buffer halves that the strip's relative addresses count from, so they must go in
  // before the strip.
  uint32_t setup[4] = {0x01000404, 0, 0x03000000u | VIRaster::PrimBuffer1,
                       0x02000000u | (VIRaster::PrimBuffer2 - VIRaster::PrimBuffer1)};
  hostVifFeed(HostVif::Vif1, setup, 1);
  // The length takes in the closing MSCAL, which is what runs the callback.
  hostVifFeed(HostVif::Vif1, pb.VIFData(0), 3 + 2 * 3);
  hostVuSetProgram(HostVif::Vif1, VIRaster::RStrip2Offset, nullptr);
  ASSERT_EQ(seen.size(), 1u + 3 * 16);
  EXPECT_EQ(seen[0], 3);
  // Vertex 1: position (8, 2, -1, 1 = 2^0), UV (16, 32, 16 = 2^4, 0),
  // normal 0 with w 0, colour halved; all sign-extended from the unpack.
  const float want[16] = {8, 2, -1, 1, 16, 32, 16, 0, 0, 0, 0, 0, 100, 50, 25, 127};
  for (int j = 0; j < 16; ++j) EXPECT_EQ(seen[1 + 16 + j], want[j]) << j;
}
