// The effects as pictures: whole frames drawn through the renderer into the
// host GS and probed pixel by pixel.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "frontend/core/scene/vicamera.h"
#include "frontend/core/scene/vidictionary.h"
#include "frontend/core/base/vihash.h"
#include "frontend/core/fx/vilightningfx.h"
#include "frontend/core/fx/viparticlesystem.h"
#include "frontend/core/fx/visplashfx.h"
#include "frontend/core/render/visurface.h"
#include "frontend/core/fx/vitrailfx.h"
#include "platform/crand.h"
#include "platform/display.h"
#include "platform/dma.h"
#include "platform/gs.h"
#include "platform/kernel.h"
#include "platform/vif.h"
#include "tests/frontend/core/fixtures/fx_fixture.h"

namespace {

struct Rgb {
  int r, g, b;
};

class FxPictureTest : public RasterTest {
 protected:
  void SetUp() override {
    hostKernelInit();
    hostDisplayReset();
    hostGsReset();
    hostDmaReset();
    hostVifReset(HostVif::Vif1);
    hostVuClearMemory();
    RasterTest::SetUp();
    ASSERT_EQ(dictionary.Init(0), 0);
  }
  void TearDown() override {
    RasterTest::TearDown();
    hostKernelShutdown();
  }

  // Runs body on the front end's main thread with a renderer set up for
  // plain colours: no lights, no fog, a dark clear colour, and the camera's
  // view and projection.
  void run(const std::function<void()> &body) {
    hostKernelRunMain([&] {
      ASSERT_EQ(raster->Init(nullptr, 640, 512, 0), 0);
      raster->EnableAmbient(0);
      raster->EnableSunLight(0);
      raster->SetFog(0, 250.0f, 1000.0f, VIColor32F(1, 1, 1, 1));
      raster->SetClearColor(VIColor32F(0.0f, 0.0f, 0.0f, 1.0f));
      look(VIVect3(0, 0, -10), VIVect3(0, 0, 1));
      body();
    });
  }
  void look(const VIVect3 &eye, const VIVect3 &direction) {
    ASSERT_EQ(camera.Init(*raster, eye, direction, 55.0f, 1.25f, 0.1f, 1000.0f), 0);
    raster->SetProjection(camera.projection);
    raster->SetModelView(camera.view);
  }
  // One frame around draw; the picture is read back from the buffer it was
  // drawn into.
  void frame(const std::function<void()> &draw) {
    raster->BeginScene();
    raster->SetProjection(camera.projection);
    raster->SetModelView(camera.view);
    draw();
    raster->EndScene();
    uint32_t page = VIRaster::kFrameBufferPage[(raster->frameNumber - 1) & 1];
    picture = hostGsReadFrame(GS_PSMCT16S, page * 32, 10, 0, 0, 640, 512);
    // FOURFOLD_FX_PNG=<path prefix> keeps every frame as a PNG to look at.
    if (const char *keep = std::getenv("FOURFOLD_FX_PNG")) {
      hostWritePng(std::string(keep) + std::to_string(shots++) + ".png", picture);
    }
  }
  Rgb at(int x, int y) const {
    uint32_t p = picture.at(x, y);
    return {static_cast<int>(p & 0xFF), static_cast<int>(p >> 8 & 0xFF), static_cast<int>(p >> 16 & 0xFF)};
  }
  // Within the 16-bit frame buffer's steps.
  void expectColour(int x, int y, Rgb want, const std::string &what, int tolerance = 12) const {
    Rgb got = at(x, y);
    EXPECT_LE(std::abs(got.r - want.r), tolerance) << what << " red at " << x << "," << y << ": " << got.r;
    EXPECT_LE(std::abs(got.g - want.g), tolerance) << what << " green at " << x << "," << y << ": " << got.g;
    EXPECT_LE(std::abs(got.b - want.b), tolerance) << what << " blue at " << x << "," << y << ": " << got.b;
  }
  // Where a world point lands on the screen.
  void project(const VIVect3 &p, int &x, int &y) const {
    VIVect4 c = p * camera.viewProjection;
    x = static_cast<int>(std::lround(320.0f + c.x / c.w * 320.0f));
    y = static_cast<int>(std::lround(256.0f - c.y / c.w * 256.0f));
  }
  int surface(int w, int h, const std::function<uint32_t(int, int)> &colour, const char *name = nullptr) {
    return paintSurface(*raster, dictionary, w, h, colour, name);
  }

  VIDictionary dictionary;
  VICamera camera;
  HostImage picture;
  int shots = 0;
};

// 0xAABBGGRR, opaque as an image file's alpha says it (the renderer halves
// the alpha of blended materials, so 255 is full there).
constexpr uint32_t texel(int r, int g, int b) {
  return 0xFF000000u | static_cast<uint32_t>(b) << 16 | static_cast<uint32_t>(g) << 8 | static_cast<uint32_t>(r);
}

}  // namespace

TEST_F(FxPictureTest, BillboardsShowTheirCellsInTheirGradientColour) {
  run([&] {
    // Quarters red, green, blue and white.
    int sheet = surface(32, 32, [](int x, int y) {
      if (y < 16) return x < 16 ? texel(255, 0, 0) : texel(0, 255, 0);
      return x < 16 ? texel(0, 0, 255) : texel(255, 255, 255);
    });
    VIParticleSystem system;
    ASSERT_EQ(system.Init(0, raster, 100), 0);
    int h = system.CreateParticleDefinition(1);
    VIParticleDefinition &d = *system.ParticleDefinition(h);
    d.SetTextureConfiguration(4);
    ASSERT_EQ(d.SetTexture(sheet, *raster, dictionary), 0);
    d.SetNozzleHprVar(VIVect3(0, 0, 0));
    d.SetVelocity(0);
    d.SetLifespan(10);
    d.SetBirthrate(0);
    d.SetDeltaSpawn(0.5f);
    d.SetStartSize(1.2f);
    d.SetEndSize(1.2f);
    d.SetGradientColor(0, VIColor32F(1.0f, 0.5f, 0.25f, 1.0f));
    for (int i = 1; i < 32; ++i) d.SetGradientColor(i, VIColor32F(0.1f, 0.1f, 0.1f, 1.0f));
    // The cells as the generator gives them: after the rate's two draws, per
    // particle the life's two, then the cell's one, then six more. A seed
    // that shows all four quarters.
    int cells[4];
    unsigned seed = 0;
    auto distinct = [&] {
      for (int i = 0; i < 4; ++i)
        for (int j = i + 1; j < 4; ++j)
          if (cells[i] == cells[j]) return false;
      return true;
    };
    do {
      hostSrand(++seed);
      hostRand(), hostRand();
      for (int &c : cells) {
        hostRand(), hostRand();
        c = 1 + hostRand() % 4;
        for (int k = 0; k < 6; ++k) hostRand();
      }
    } while (!distinct());
    VIParticleEmitter e;
    e.Create(&system, &d);
    hostSrand(seed);
    e.SetLocation(VIVect3(-4, 0, 0));
    e.SetLocation(VIVect3(4, 0, 0));
    ASSERT_EQ(e.Update(), 0);
    ASSERT_EQ(e.ParticleCount(), 4);
    // A second definition below, showing halves: each particle's upper part
    // is one quarter's colour, its lower part the one beneath.
    int h2 = system.CreateParticleDefinition(1);
    VIParticleDefinition &halves = *system.ParticleDefinition(h2);
    halves.SetTextureConfiguration(2);
    ASSERT_EQ(halves.SetTexture(sheet, *raster, dictionary), 0);
    halves.SetNozzleHprVar(VIVect3(0, 0, 0));
    halves.SetVelocity(0);
    halves.SetLifespan(10);
    halves.SetBirthrate(0);
    halves.SetDeltaSpawn(0.5f);
    halves.SetStartSize(1.2f);
    halves.SetEndSize(1.2f);
    for (int i = 0; i < 32; ++i) halves.SetGradientColor(i, VIColor32F(1, 1, 1, 1));
    // A seed that shows both halves.
    int halfCells[2];
    unsigned halfSeed = 0;
    do {
      hostSrand(++halfSeed);
      hostRand(), hostRand();
      for (int &c : halfCells) {
        hostRand(), hostRand();
        c = 5 + hostRand() % 2;
        for (int k = 0; k < 6; ++k) hostRand();
      }
    } while (halfCells[0] == halfCells[1]);
    VIParticleEmitter lower;
    lower.Create(&system, &halves);
    hostSrand(halfSeed);
    lower.SetLocation(VIVect3(-1, -2.5f, 0));
    lower.SetLocation(VIVect3(3, -2.5f, 0));
    ASSERT_EQ(lower.Update(), 0);
    ASSERT_EQ(lower.ParticleCount(), 2);
    frame([&] { system.Render(33, *raster); });
    // Each quarter modulated by the ramp's first entry.
    const Rgb shown[5] = {{0, 0, 0}, {255, 0, 0}, {0, 128, 0}, {0, 0, 64}, {255, 128, 64}};
    for (int i = 0; i < 4; ++i) {
      int x, y;
      project(VIVect3(-4.0f + 2.0f * static_cast<float>(i), 0, 0), x, y);
      expectColour(x, y, shown[cells[i]], "particle " + std::to_string(i) + " cell " + std::to_string(cells[i]));
      // Half-extent 0.6: a unit away is background.
      project(VIVect3(-4.0f + 2.0f * static_cast<float>(i), 1.0f, 0), x, y);
      expectColour(x, y, {0, 0, 0}, "above particle " + std::to_string(i));
    }
    const Rgb full[2][2] = {{{255, 0, 0}, {0, 0, 255}}, {{0, 255, 0}, {255, 255, 255}}};  // left, right
    for (int i = 0; i < 2; ++i) {
      const Rgb *half = full[halfCells[i] - 5];
      int x, y;
      project(VIVect3(-1.0f + 2.0f * static_cast<float>(i), -2.5f + 0.3f, 0), x, y);
      expectColour(x, y, half[0], "upper part of half " + std::to_string(halfCells[i]));
      project(VIVect3(-1.0f + 2.0f * static_cast<float>(i), -2.5f - 0.3f, 0), x, y);
      expectColour(x, y, half[1], "lower part of half " + std::to_string(halfCells[i]));
    }
    system.Clear(dictionary);
  });
}

TEST_F(FxPictureTest, ARibbonShowsFromBothSidesAndFadesAlongItsLength) {
  run([&] {
    ASSERT_EQ(VITrailFxInit(*raster, dictionary), 0);
    VITrailFx *t = VITrailFxBegin(0, 25, 1.0f);
    ASSERT_NE(t, nullptr);
    const VIColor32F colour(0.8f, 0.4f, 0.2f, 1.0f);
    // Three segments, oldest at x = 3: ages 0.75, 0.25 and 0.
    t->AddSegment(VIVect3(3, -1, 0), VIVect3(3, 1, 0), colour);
    t->Update(500);
    t->AddSegment(VIVect3(0, -1, 0), VIVect3(0, 1, 0), colour);
    t->Update(750);
    t->AddSegment(VIVect3(-3, -1, 0), VIVect3(-3, 1, 0), colour);
    for (const VIVect3 &eye : {VIVect3(0, 0, -10), VIVect3(0, 0, 10)}) {
      look(eye, VIVect3(0, 0, 0) - eye);
      frame([&] { ASSERT_EQ(t->Render(*raster, camera), 0); });
      // Additive over black: the colour times the alpha at that place, once
      // (each side shows one winding).
      struct Probe {
        float x, alpha;
      } probes[] = {{-2.5f, 1.0f - 0.25f / 6.0f}, {-1.5f, 0.875f}, {0.0f, 0.75f}, {1.5f, 0.5f}};
      for (const Probe &p : probes) {
        int sx, sy;
        project(VIVect3(p.x, 0, 0), sx, sy);
        expectColour(sx, sy, {static_cast<int>(204 * p.alpha), static_cast<int>(102 * p.alpha),
                              static_cast<int>(51 * p.alpha)},
                     "ribbon at " + std::to_string(p.x) + " seen from z " + std::to_string(eye.z), 16);
      }
      int sx, sy;
      project(VIVect3(0, 1.5f, 0), sx, sy);
      expectColour(sx, sy, {0, 0, 0}, "above the ribbon");
    }
    VITrailFxEnd(t);
    VITrailFxClear(*raster, dictionary);
  });
}

TEST_F(FxPictureTest, ABoltGlowsOverADarkBackground) {
  run([&] {
    raster->SetClearColor(VIColor32F(0.05f, 0.05f, 0.1f, 1.0f));
    // Bright along the middle of the ribbon, dark blue at its edges.
    surface(16, 16, [](int, int y) { return y >= 5 && y <= 10 ? texel(255, 255, 255) : texel(0, 0, 40); },
            "lightning.tga");
    ASSERT_EQ(VILightningFxInit(*raster, dictionary), 0);
    // Close up, so the ribbon is several pixels wide.
    look(VIVect3(0, 0, -3), VIVect3(0, 0, 1));
    hostSrand(5);
    VILightning bolt;
    bolt.SetLocation(VIVect3(-1.5f, 0, 0), VIVect3(1.5f, 0, 0));
    bolt.SetColor(VIColor32F(0.3f, 0.5f, 0.7f, 1.0f));
    bolt.SetCharge(1);
    bolt.Update(20);
    frame([&] { bolt.Render(*raster); });
    Rgb back = {13, 13, 26};
    // Along the main bolt (away from its pointed ends) the texture's bright
    // middle in the bolt's colour, added to the background: at least one
    // ribbon's worth (where the ribbon across the arc is seen too, more).
    for (int i = 3; i <= 13; i += 2) {
      int x, y;
      project(bolt.bolts[0].points[i], x, y);
      Rgb got = at(x, y);
      std::string where = "bolt point " + std::to_string(i);
      EXPECT_GE(got.r, back.r + 76 - 20) << where;
      EXPECT_GE(got.g, back.g + 127 - 20) << where;
      EXPECT_GE(got.b, std::min(back.b + 178 - 20, 240)) << where;
      EXPECT_TRUE(got.r <= got.g && got.g <= got.b) << where;
    }
    int x, y;
    project(VIVect3(0, 1.5f, 0), x, y);
    expectColour(x, y, back, "above the arc");
    VILightningFxClear(*raster, dictionary);
  });
}

TEST_F(FxPictureTest, TheSplashOverlayPlacesItsBirdsAsTheGeneratorSays) {
  run([&] {
    // Each bird frame and glow image in a colour of its own.
    auto birdColour = [](int row) { return texel(40 + 15 * row, 240 - 12 * row, row % 2 ? 200 : 60); };
    auto glowColour = [](int k) { return texel(250, 150 + 40 * k, 20); };
    surface(128, 128,
            [&](int x, int y) {
              for (int k = 0; k < 3; ++k) {
                int gx = sGlowFrame[k][0], gy = sGlowFrame[k][1];
                if (x >= gx && x < gx + 27 && y >= gy && y < gy + 25) return glowColour(k);
              }
              for (int r = 0; r < 14; ++r) {
                const VISplashRect &b = sBirdFrame[r];
                if (x >= b.x && x < b.x + b.w && y >= b.y && y < b.y + b.h) return birdColour(r);
              }
              return texel(0, 0, 0);
            },
            "Bird_Animation.tga");
    // The background: dark blue on the left, dark green on the right.
    int background = surface(16, 16, [](int x, int) { return x < 8 ? texel(16, 32, 64) : texel(16, 64, 32); });
    auto backAt = [](int x) { return x < 320 ? Rgb{16, 32, 64} : Rgb{16, 64, 32}; };
    ASSERT_EQ(VISplashFxInit(raster, &dictionary), 0);

    // A seed whose flock has several birds none of which hides another.
    struct Bird {
      int big;
      float ox, oy;
    };
    std::vector<Bird> birds;
    int path = 0;
    unsigned seed = 0;
    auto overlaps = [](const std::vector<Bird> &b) {
      for (size_t i = 0; i < b.size(); ++i)
        for (size_t j = i + 1; j < b.size(); ++j)
          if (std::fabs(b[i].ox - b[j].ox) < 25 && std::fabs(b[i].oy - b[j].oy) < 30) return true;
      return false;
    };
    do {
      ++seed;
      hostSrand(seed);
      int size = (hostRand() & 3) + 1;
      path = hostRand() % 3;
      birds.clear();
      for (int i = 0; i < size; ++i) {
        Bird b;
        b.big = hostRand() & 1;
        b.ox = static_cast<float>((hostRand() & 63) - 31) * 1.2f;
        b.oy = static_cast<float>((hostRand() & 63) - 31) * 0.5f;
        birds.push_back(b);
      }
    } while (birds.size() < 3 || overlaps(birds));

    // The clock stands still (the front end's timer is not started): the
    // flock stays at its path's start while it fades in.
    VISplashFxState &s = VISplashFxGetState();
    s.glow_frame = 0;
    hostSrand(seed);
    VISplashFxReset();
    const int calls = 12;
    for (int c = 0; c < calls; ++c) {
      frame([&] {
        raster->Begin2D();
        raster->StretchBlit(background, 0, VIVect2I(0, 0), VIVect2I(640, 512), VIVect2I(0, 0), VIVect2I(16, 16),
                            VIAlphaBlendOpaque, 1.0f);
        VISplashFxProcess(1);
        raster->End2D();
      });
    }
    ASSERT_EQ(s.sFlockSize, static_cast<int>(birds.size()));
    ASSERT_EQ(s.sFlockPath, path);
    // The glow shows the image it stepped to, whole.
    Rgb glow = {250, 150 + 40 * s.sGlowStep, 20};
    expectColour(kVISplashGlowX + 13, kVISplashGlowY + 12, glow, "glow", 16);
    // Each bird at its offset, drifted over the calls that drew it, in its
    // wing frame's colour faded in to 0.04 a call.
    const float drift[4][2] = {{0, 0}, {0.11f, 0}, {0.06f, 0.12f}, {0.09f, 0.045f}};
    const float alpha = 0.04f * (calls - 1);
    const float *p = sFlockPathInfo[path];
    for (size_t i = 0; i < birds.size(); ++i) {
      float ox = birds[i].ox, oy = birds[i].oy;
      for (int c = 0; c < calls - 2; ++c) ox += drift[i][0], oy += drift[i][1];
      int x = static_cast<int>(p[0] + ox), y = static_cast<int>(p[1] + oy + 16.0f);
      int f = (s.anim_frame / 256 + 5 * static_cast<int>(i)) % 12;
      int row = birds[i].big * 7 + (f >= 7 ? 12 - f : f);
      const VISplashRect &r = sBirdFrame[row];
      int cx = x + r.w / 2, cy = y + r.h / 2;
      uint32_t t = birdColour(row);
      Rgb bird = {static_cast<int>(t & 0xFF), static_cast<int>(t >> 8 & 0xFF), static_cast<int>(t >> 16 & 0xFF)};
      Rgb back = backAt(cx);
      Rgb want = {static_cast<int>(back.r + (bird.r - back.r) * alpha),
                  static_cast<int>(back.g + (bird.g - back.g) * alpha),
                  static_cast<int>(back.b + (bird.b - back.b) * alpha)};
      expectColour(cx, cy, want, "bird " + std::to_string(i) + " row " + std::to_string(row), 14);
      // Just outside its rectangle: background.
      expectColour(x - 3, cy, backAt(x - 3), "beside bird " + std::to_string(i));
    }
    VISplashFxFree();
  });
}
