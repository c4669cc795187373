// The effects drawn through the host's DMA, VIF1, vector unit 1 programs and
// GS rasteriser, checked pixel by pixel against where, how large and in what
// colour the particles, streaks and trails must be; and the effect packets'
// own rules (space checks, queue limits, distortion copies).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <vector>

#include "gamecore/graphics/particle.h"
#include "gamecore/graphics/trail.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/objects/object.h"
#include "gamecore/objects/factory.h"
#include "gamecore/objects/game.h"
#include "gamecore/objects/gameobj.h"
#include "gamecore/objects/gametasks.h"
#include "gamecore/objects/prop.h"
#include "gamecore/objects/script.h"
#include "gamecore/kernel/emath.h"
#include "gamecore/save/save.h"
#include "gamecore/world/automap.h"
#include "gamecore/world/world.h"
#include "tests/gamecore/graphics/draw_fixture.h"

namespace {

constexpr int kFrame = 128;                  // frame buffer width and height
constexpr uint32_t kTexBlock = 0x1000;       // textures at 1 MB in GS memory
constexpr uint32_t kZBuffer = 0x80000;

_texture* fakeTexture(ResourceMap& map, int w, int h) {
  auto* t = static_cast<_texture*>(hostMainMemStatic(sizeof(_texture), 16));
  std::memset(t, 0, sizeof *t);
  t->width = static_cast<int16_t>(w);
  t->height = static_cast<int16_t>(h);
  t->blockCount = 1;
  t->initMark = TEX_INIT_MARK;
  map.resource = t;
  map.generation = resourceFrame;
  return t;
}

class EffectsDrawing : public GraphicsRun {
 protected:
  void SetUp() override {
    GraphicsRun::SetUp();
    gamePause = 0;
    objectDrawEnable = 1;
    particlesPaused = 0;
    frameNm = 0;
    eRandState = 4242;
    worldScrz = 512;
    // Camera: world x to the right, world y is the depth, world z up the screen.
    worldCameraMatrix = Matrix34{{{1, 0, 0}, {0, 0, 1}, {0, -1, 0}, {0, 0, 0}}};
    // The same view with the screen scale in it: x and y come out as pixels times depth.
    worldViewMatrix = Matrix44{{{0.8f * 512, 0, 0, 0}, {0, 0, 1, 1}, {0, -0.5333333f * 512, 0, 0}, {0, 0, 0, 0}}};
  }

  // Everything one test needs inside the kernel run.
  void start() {
    gstart = glistp = packetBuffer[0];
    P_Init();
    if (!particleTex) {
      particleTex = fakeTexture(particletex, 512, 512);
      trailTex = fakeTexture(trailTexture, 128, 512);
      blankTex = fakeTexture(blanktex, 128, 64);
    } else {
      for (auto [map, tex] : {std::pair{&particletex, particleTex}, {&trailTexture, trailTex}, {&blanktex, blankTex}}) {
        map->resource = tex;
        map->generation = resourceFrame;
      }
    }
    hostGsWriteRegister(GS_FRAME_1, gsFrame(0, kFrame, GS_PSMCT32));
    hostGsWriteRegister(GS_ZBUF_1, gsZbuf(kZBuffer, GS_ZBUF_Z32, false));
    hostGsWriteRegister(GS_SCISSOR_1, gsScissor(0, kFrame - 1, 0, kFrame - 1));
    hostGsWriteRegister(GS_XYOFFSET_1, gsXyoffset((2048 - kFrame / 2) * 16, (2048 - kFrame / 2) * 16));
    hostGsWriteRegister(GS_PRMODECONT, 1);
    // Grey texels (128: colours pass unchanged) over the cells and strips used.
    for (int v = 0; v < 64; ++v)
      for (int u = 0; u < 130; ++u) hostGsWritePixel(GS_PSMCT32, kTexBlock, 8, u, v, 0x80808080u);
  }

  // The packets of list 4 (or another) that sample the texture, oldest first.
  static std::vector<uint8_t*> packetsOf(int list, _texture* tex) {
    std::vector<uint8_t*> out;
    for (_drawRecord* r = drawRecordAt(drawHead[writeBuffer][list]->next); r; r = drawRecordAt(r->next))
      if (r->texture == hostMainMemAddress(tex)) out.insert(out.begin(), hostMainMemAt<uint8_t>(r->packetAddress));
    return out;
  }
  static int recordsIn(int list) {
    int n = 0;
    for (_drawRecord* r = drawRecordAt(drawHead[writeBuffer][list]->next); r; r = drawRecordAt(r->next)) ++n;
    return n;
  }

  // Sends one packet down VIF1 as the draw lists would, with the texture in place.
  static void runPacket(uint8_t* packet, int log2Size = 9) {
    uint64_t tex0 = gsTex0(kTexBlock, 8, GS_PSMCT32, static_cast<uint32_t>(log2Size), static_cast<uint32_t>(log2Size), 1, 0, 0);
    std::memcpy(packet + 48, &tex0, 8);
    hostDmaWrite(HostDmaChannel::Vif1, HostDmaReg::Qwc, 0);
    hostDmaWrite(HostDmaChannel::Vif1, HostDmaReg::Tadr, hostMainMemAddress(packet));
    hostDmaWrite(HostDmaChannel::Vif1, HostDmaReg::Chcr, 0x145);
  }
  static uint32_t pixel(float x, float y) {
    return hostGsReadPixel(GS_PSMCT32, 0, kFrame / 64, static_cast<int>(std::floor(x)),
                           static_cast<int>(std::floor(y)));
  }
  static void clearFrame() {
    for (int y = 0; y < kFrame; ++y)
      for (int x = 0; x < kFrame; ++x) {
        hostGsWritePixel(GS_PSMCT32, 0, kFrame / 64, x, y, 0);
        hostGsWritePixel(GS_PSMZ32, kZBuffer / 256, kFrame / 64, x, y, 0);
      }
  }

  _texture* particleTex = nullptr;
  _texture* trailTex = nullptr;
  _texture* blankTex = nullptr;
};

// Where the program's projection puts a world point: pixels of the test frame.
// Screen x = 0.8 * scrz * x / depth, screen y = 0.5333 * scrz * -z / depth.
Point2 screenOf(Point3 p) {
  return Point2{kFrame / 2 + 0.8f * 512 * p.x / p.y, kFrame / 2 - 0.5333333f * 512 * p.z / p.y};
}

TEST_F(EffectsDrawing, SpritesSitWhereTheirBirthRecordPutsThemAtEveryTick) {
  run([&] {
    start();
    // Red to green over 75 ticks, growing from 4 to 8, falling, drifting right.
    ParticleDef d(250, 0, 100, 128, 0, 250, 100, 128, 4, 8, -2, 3, 0, 1, nullptr);
    Point3 at{-6, 100, 4}, v{2.5f, 0, 0};
    P_AddParticle(&d, &at, &v, 0);
    const P_Particle rec = *particleSlot(globalSystem.streams[d.stream].first, 1);
    int tick = 0;
    for (int t : {0, 12, 30}) {
      for (; tick < t; ++tick) P_Update();
      clearFrame();
      gstart = glistp = packetBuffer[0];
      ++drawFrameNm;
      drawListClear();
      P_DrawParticles(&worldCameraMatrix);
      std::vector<uint8_t*> packets = packetsOf(4, particleTex);
      ASSERT_EQ(packets.size(), 1u);
      runPacket(packets[0]);

      float ft = static_cast<float>(t);
      Point3 p{rec.x + rec.vx / 4096.0f * ft, static_cast<float>(rec.y), rec.z + d.gravity * ft * ft};
      Point2 c = screenOf(p);
      float hh = (d.size + d.sizeDelta * ft) / p.y, hw = 2 * hh;
      uint32_t r = static_cast<uint32_t>(250 - 250 * ft / 75), g = static_cast<uint32_t>(250 * ft / 75);
      uint32_t expect = r | g << 8 | 100u << 16;
      SCOPED_TRACE(t);
      EXPECT_NEAR(static_cast<double>(pixel(c.x, c.y) & 0xFF), r, 1);
      EXPECT_NEAR(static_cast<double>((pixel(c.x, c.y) >> 8) & 0xFF), g, 1);
      EXPECT_EQ((pixel(c.x, c.y) >> 16) & 0xFF, 100u);
      EXPECT_NE(pixel(c.x + hw - 1.5f, c.y) & 0xFFFFFF, 0u);
      EXPECT_NE(pixel(c.x - hw + 1.5f, c.y) & 0xFFFFFF, 0u);
      EXPECT_NE(pixel(c.x, c.y + hh - 1.5f) & 0xFFFFFF, 0u);
      EXPECT_EQ(pixel(c.x + hw + 1.5f, c.y) & 0xFFFFFF, 0u);
      EXPECT_EQ(pixel(c.x - hw - 1.5f, c.y) & 0xFFFFFF, 0u);
      EXPECT_EQ(pixel(c.x, c.y - hh - 1.5f) & 0xFFFFFF, 0u);
      EXPECT_EQ(pixel(c.x, c.y + hh + 1.5f) & 0xFFFFFF, 0u);
      (void)expect;
    }
  });
}

TEST_F(EffectsDrawing, SystemsDrawThroughTheirMatrixAndStreaksAsLines) {
  run([&] {
    start();
    ParticleDef d(0, 200, 0, 128, 0, 200, 0, 128, 2, 2, 0, 3, 0, 1, nullptr);
    int h = P_CreateParticleSystem();
    Matrix34 m;
    matMakeTrans(&m, Point3{10, 0, 0});
    P_SetParticleSystemMatrix(h, &m);
    P_OpenParticleSystem(h);
    Point3 at{0, 100, 0}, still{0, 0, 0};
    P_AddParticle(&d, &at, &still, 0);
    P_CloseParticleSystem(h);
    // A streak in the global system: from where it was 10 ticks ago to now.
    ParticleDef s(0, 0, 255, 128, 0, 0, 255, 128, 10, 0, 0, 3, 2, 0, nullptr);
    Point3 from{-10, 100, -10}, up{0, 0, 2.5f};
    P_AddParticle(&s, &from, &up, 0);
    for (int i = 0; i < 20; ++i) P_Update();
    clearFrame();
    P_DrawParticles(&worldCameraMatrix);
    runPacket(packetsOf(4, particleTex).at(0));
    Point2 c = screenOf(Point3{10, 100, 0});
    EXPECT_EQ(pixel(c.x, c.y) & 0xFFFFFF, 200u << 8);
    Point2 untranslated = screenOf(at);
    EXPECT_EQ(pixel(untranslated.x, untranslated.y) & 0xFFFFFF, 0u);
    // The streak runs from z = -10 + 0.1875 * 10 to -10 + 0.1875 * 20 on screen.
    Point2 mid = screenOf(Point3{-10, 100, -10 + 0.1875f * 15});
    uint32_t onLine = 0;
    for (int dx = -1; dx <= 1; ++dx) onLine |= pixel(mid.x + dx, mid.y) & 0xFF0000;
    EXPECT_NE(onLine, 0u);
    Point2 beyond = screenOf(Point3{-10, 100, -10 + 0.1875f * 25});
    EXPECT_EQ(pixel(beyond.x, beyond.y) & 0xFFFFFF, 0u);
  });
}

// Particles on a grid of the frame: 10 columns 12 pixels apart, 10 rows 5.5 apart.
Point3 gridPoint(int k) { return Point3{-13.5f + (k % 10) * 3.0f, 100, -10.0f + (k / 10) * 2.0f}; }

TEST_F(EffectsDrawing, RetiredAndStaleRecordsAreNotDrawn) {
  run([&] {
    start();
    Point3 still{0, 0, 0};
    // Records left in a block by a clear: the block comes back to the next stream.
    ParticleDef ghost(255, 255, 255, 128, 255, 255, 255, 128, 1.5f, 1.5f, 0, 3, 0, 1, nullptr);
    for (int k = 0; k < 60; ++k) {
      Point3 at = gridPoint(k);
      P_AddParticle(&ghost, &at, &still, 0);
    }
    P_Clear();
    // Twenty that retire before drawing, twenty that live; life class 0 is 9 ticks.
    ParticleDef d(0, 255, 0, 128, 0, 255, 0, 128, 1.5f, 1.5f, 0, 0, 0, 1, nullptr);
    for (int k = 60; k < 80; ++k) {
      Point3 at = gridPoint(k);
      P_AddParticle(&d, &at, &still, 0);
    }
    for (int i = 0; i < 5; ++i) P_Update();
    for (int k = 80; k < 100; ++k) {
      Point3 at = gridPoint(k);
      P_AddParticle(&d, &at, &still, 0);
    }
    for (int i = 0; i < 5; ++i) P_Update();
    EXPECT_EQ(d.live, 20);
    clearFrame();
    P_DrawParticles(&worldCameraMatrix);
    runPacket(packetsOf(4, particleTex).at(0));
    for (int k = 40; k < 100; ++k) {
      Point2 c = screenOf(gridPoint(k));
      EXPECT_EQ(pixel(c.x, c.y) & 0xFFFFFF, k >= 80 ? 0xFF00u : 0u) << k;
    }
  });
}

TEST_F(EffectsDrawing, TrailRingsWrapAcrossChunks) {
  run([&] {
    start();
    int h = P_StartTrail(0, 40, 1.0f, TRAIL_CLOCK_STOPPED, 255, 255, 0, 128);
    Trail* t = trailOf(h);
    // Start near the end of the ring so that the points run past index 127.
    t->head = t->tail = 91;
    for (int i = 0; i < 100; ++i) P_ExtendTrail(h, Point3{-13.0f + 0.26f * i, 100, 0});
    EXPECT_EQ(t->head, (91 + 100) & 127);
    clearFrame();
    drawTrails();
    uint8_t* packet = packetsOf(4, trailTex).at(0);
    // The point chunks: ref tags after the trail's header, each followed by its program call.
    std::vector<int> sizes;
    std::vector<uint32_t> tops;
    const uint64_t* q = reinterpret_cast<const uint64_t*>(packet);
    for (int i = 0; i < 200; ++i) {
      uint64_t tag = q[2 * i];
      uint32_t id = dmaTagId(tag);
      if (id == DMA_TAG_RET) break;
      if (id == DMA_TAG_REF && dmaTagAddress(tag) >= hostMainMemAddress(t->points) &&
          dmaTagAddress(tag) < hostMainMemAddress(t->points + kTrailPoints)) {
        uint32_t itop = static_cast<uint32_t>(q[2 * i + 1]) & 0x3FF;
        tops.push_back(itop);
        sizes.push_back(static_cast<int>((itop & 512) + 128 - itop));
      }
      if (id == DMA_TAG_CNT) i += static_cast<int>(dmaTagQwc(tag));
    }
    // From the even index 90: 32 to 121, 6 to 127, then 32, 31 from the ring's start.
    EXPECT_EQ(sizes, (std::vector<int>{32, 6, 32, 31}));
    EXPECT_EQ(tops, (std::vector<uint32_t>{96, 512 + 122, 96, 512 + 97}));
    runPacket(packet);
    // The band runs unbroken from the first point to the last.
    for (float x = -12.0f; x < 12.5f; x += 1.0f) {
      Point2 c = screenOf(Point3{x, 100, 0});
      EXPECT_EQ(pixel(c.x, c.y) & 0xFFFFFF, 0xFFFFu) << x;
    }
  });
}

TEST_F(EffectsDrawing, BoltsDrawTheirJaggedLineThroughTheTrailOfTheFrame) {
  run([&] {
    start();
    frameNm = 50;
    int b = P_StartLightning(Point3{-12, 100, 0}, Point3{12, 100, 0}, 40, 4, 1.0f, 0.5f, 0x80FFFF00u);
    ASSERT_NE(b, 0);
    for (int frame : {51, 52}) {
      frameNm = frame;
      ++drawFrameNm;
      gstart = glistp = packetBuffer[0];
      drawListClear();
      clearFrame();
      drawTrails();
      Trail* drawn = trailOf((drawFrameNm & 1) ? bolt[0].trailA : bolt[0].trailB);
      Trail* idle = trailOf((drawFrameNm & 1) ? bolt[0].trailB : bolt[0].trailA);
      EXPECT_EQ(trailPointCount(drawn), 31);
      EXPECT_EQ(trailPointCount(idle), 0);
      runPacket(packetsOf(4, trailTex).at(0));
      // Additive cyan along the bolt: every column between its ends is lit within the kinks' reach.
      Point2 from = screenOf(Point3{-10, 100, 0}), to = screenOf(Point3{10, 100, 0});
      for (int x = static_cast<int>(from.x); x <= static_cast<int>(to.x); x += 4) {
        bool lit = false;
        for (int y = 64 - 12; y <= 64 + 12; ++y) lit = lit || (pixel(x, y) & 0xFFFF00) != 0;
        EXPECT_TRUE(lit) << frame << " " << x;
      }
      EXPECT_EQ(pixel(from.x, 10) & 0xFFFFFF, 0u);
    }
  });
}

TEST_F(EffectsDrawing, PlainAndSwooshTrailsDrawTheirBands) {
  run([&] {
    start();
    int plain = P_StartTrail(0, 40, 1.0f, TRAIL_FROZEN, 255, 0, 0, 128);
    for (int i = 0; i <= 8; ++i) P_ExtendTrail(plain, Point3{-12.0f + 3 * i, 100, 8});
    int swoosh = P_StartTrail(0, 4, 1.0f, TRAIL_FROZEN | TRAIL_SWOOSH, 0, 0, 255, 255);
    for (int i = 0; i <= 8; ++i)
      P_ExtendSwoosh(swoosh, Point3{-12.0f + 3 * i, 100, -6}, Point3{-12.0f + 3 * i, 100, -12}, 0.5f);
    clearFrame();
    drawTrails();
    std::vector<uint8_t*> packets = packetsOf(4, trailTex);
    ASSERT_EQ(packets.size(), 1u);
    runPacket(packets[0]);
    // The plain band runs along its points, width 40 * 10 / 100 = 4 on either side.
    for (float x : {-9.0f, 0.0f, 9.0f}) {
      Point2 c = screenOf(Point3{x, 100, 8});
      EXPECT_EQ(pixel(c.x, c.y) & 0xFF, 255u) << x;
      EXPECT_EQ(pixel(c.x, c.y - 8) & 0xFFFFFF, 0u) << x;
    }
    // The swoosh fills between its pair edges with the pair's alpha.
    for (float x : {-9.0f, 0.0f, 9.0f}) {
      Point2 c = screenOf(Point3{x, 100, -9});
      uint32_t px = pixel(c.x, c.y);
      EXPECT_NEAR(static_cast<double>((px >> 16) & 0xFF), 255 * 127 / 128.0, 2) << x;
      Point2 out = screenOf(Point3{x, 100, -15});
      EXPECT_EQ(pixel(out.x, out.y) & 0xFFFFFF, 0u) << x;
    }
  });
}

TEST_F(EffectsDrawing, OptionalEffectsGiveWayAsPacketSpaceShrinks) {
  run([&] {
    start();
    ParticleDef haze(3, 0, 0, 100, 3, 0, 0, 100, 4, 4, 0, 3, 3, 0, nullptr);
    std::set<int> seenDistortion, seenLines, seenSprites;
    int thresholds[3] = {0, 0, 0};  // lowest starting space at which each still draws
    for (int space = 6400; space >= 2400; space -= 20) {
      ++drawFrameNm;
      drawListClear();
      P_Clear();
      Point3 at{0, 100, 0}, still{0, 0, 0};
      P_AddParticle(&haze, &at, &still, 0);
      P_FaceSprite(Point3{0, 100, 0}, 0, 5, 255, 255, 255, 128, particleTex, 0, 0);
      P_Line(Point3{-5, 100, 0}, Point3{5, 100, 0}, 255, 0, 0, 255, 0, 255, 0, 255, 0);
      gstart = packetBuffer[0];
      glistp = gstart + (kPacketBufferBytes / 8 - space) * 8;
      P_DrawParticles(&worldCameraMatrix);
      bool distortion = recordsIn(2) > 0, sprites = recordsIn(3) > 0;
      bool lines = false;
      for (_drawRecord* r = drawRecordAt(drawHead[writeBuffer][4]->next); r; r = drawRecordAt(r->next))
        lines = lines || r->texture == 0;
      if (distortion) thresholds[0] = space;
      if (sprites) thresholds[1] = space;
      if (lines) thresholds[2] = space;
      EXPECT_EQ(nmSingle, 0);
    }
    // Distortion goes first; below 3,000 after the particle packet nothing optional draws.
    EXPECT_GT(thresholds[0], thresholds[1]);
    EXPECT_GT(thresholds[1], thresholds[2]);
    EXPECT_GE(thresholds[2], 3000);
    EXPECT_LT(thresholds[2], 3200);  // the trail and particle packets come first
  });
}

TEST_F(EffectsDrawing, DistortionCopiesStayInsideTheirAreas) {
  run([&] {
    start();
    // Large, near and off to the sides: the copies must still fit.
    ParticleDef haze(5, 0, 0, 200, 5, 0, 0, 200, 900, 900, 0, 3, 3, 0, nullptr);
    Point3 still{0, 0, 0};
    int n = 0;
    for (float x : {-2000.0f, -60.0f, 0.0f, 60.0f, 2000.0f})
      for (float z : {-800.0f, 0.0f, 800.0f})
        for (float y : {25.0f, 300.0f}) {
          Point3 at{x, y, z};
          P_AddParticle(&haze, &at, &still, 0);
          ++n;
        }
    Point3 centre{0, 200, 0};
    for (int i = 0; i < 120; ++i) P_AddParticle(&haze, &centre, &still, 0);
    drawDistortionParticles();
    std::vector<uint8_t*> packets = packetsOf(2, blankTex);
    ASSERT_EQ(packets.size(), 1u);
    // Walk the A+D writes: every copy rectangle lies in the frame and fits the texture.
    const uint64_t* q = reinterpret_cast<const uint64_t*>(packets[0]);
    int direct = static_cast<int>(q[0] & 0xFFFF);
    int copies = 0;
    uint64_t pos = 0;
    for (int i = 1; i <= direct; ++i) {
      uint64_t data = q[2 * i], reg = q[2 * i + 1];
      if (reg == GS_TRXPOS) pos = data;
      if (reg != GS_TRXREG) continue;
      int w = static_cast<int>(data & 0xFFF), h = static_cast<int>(data >> 32 & 0xFFF);
      int sx = static_cast<int>(pos & 0x7FF), sy = static_cast<int>(pos >> 16 & 0x7FF);
      EXPECT_LE(w, 124);
      EXPECT_LE(h, 62);
      EXPECT_LE(sx + w, 1022);
      EXPECT_LE(sy + h, 510);
      ++copies;
    }
    EXPECT_GT(copies, 0);
    EXPECT_LE(copies, 101);
  });
}

TEST_F(EffectsDrawing, QueuesAndCellsFollowTheirLimits) {
  run([&] {
    start();
    for (int i = 0; i < 1100; ++i) P_FaceSprite(Point3{0, 100, 0}, 0, 1, 1, 1, 1, 1, particleTex, 0, 0);
    for (int i = 0; i < 140; ++i) P_Line(Point3{0, 100, 0}, Point3{1, 100, 0}, 1, 1, 1, 1, 1, 1, 1, 1, 0);
    EXPECT_EQ(nmSingle, kMaxFaceSprites);
    EXPECT_EQ(nmLines, kMaxLines);
    nmSingle = nmLines = 0;

    // A sprite 10 units in front of the camera is not drawn; one at 100 is.
    clearFrame();
    P_FaceSprite(Point3{0, 10, 0}, 0, 300, 255, 255, 255, 128, particleTex, 0, 4);
    P_FaceSprite(Point3{0, 100, 0}, 0, 300, 0, 255, 0, 128, particleTex, 0, 4);
    drawSingleParticles(1);
    runPacket(packetsOf(4, particleTex).at(0), 6);  // the whole texture: its grey corner, repeated
    EXPECT_EQ(pixel(kFrame / 2, kFrame / 2) & 0xFFFFFF, 0xFF00u);
    EXPECT_EQ(pixel(kFrame / 2 + 7, kFrame / 2) & 0xFFFFFF, 0u);

    // Cell flip-books: row 4 every frame, rows 1 and 2 on even frames, wrapping after 16 cells.
    ParticleDef row4(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0, 3, 0, 4 * 16 + 15, nullptr);
    ParticleDef row1(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0, 3, 0, 1 * 16, nullptr);
    Point3 at{0, 100, 0}, v{0, 0, 0};
    P_AddParticle(&row4, &at, &v, 0);
    P_AddParticle(&row1, &at, &v, 0);
    auto uMinOf = [](const ParticleDef& d) {
      return *reinterpret_cast<const int32_t*>(descList + d.descriptor * kDescriptorBytes);
    };
    std::vector<int> u4, u1;
    for (int f = 0; f < 3; ++f) {
      frameNm = f;
      gstart = glistp = packetBuffer[0];
      ++drawFrameNm;
      drawListClear();
      P_DrawParticles(&worldCameraMatrix);
      u4.push_back(uMinOf(row4));
      u1.push_back(uMinOf(row1));
    }
    EXPECT_EQ(u4, (std::vector<int>{16, 16 + 512, 16 + 1024}));
    EXPECT_EQ(u1, (std::vector<int>{16 + 512, 16 + 512, 16 + 1024}));
  });
}

}  // namespace
