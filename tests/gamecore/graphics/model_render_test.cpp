// Model packets queued on the draw lists and drawn by the engine through the
// host's DMA, VIF1, vector unit 1 and GS, checked by pixel probes on the
// draw buffer.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <cstdint>
#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "gamecore/graphics/anim.h"
#include "gamecore/graphics/light.h"
#include "gamecore/graphics/model.h"
#include "gamecore/graphics/vu1.h"
#include "gamecore/graphics/vu1clip.h"
#include "platform/gs.h"
#include "platform/vif.h"
#include "platform/gsregs.h"
#include "gamecore/graphics/vu1world.h"
#include "gamecore/kernel/gameloop.h"
#include "tests/gamecore/graphics/draw2d_fixture.h"
#include "tests/gamecore/graphics/graphics_fixture.h"
#include "tools/writers/sample/character.h"

using toolwriters::Bytes;

namespace {

struct Rgb {
  int r, g, b;
};

class ModelFrame : public Frame2D {
 protected:
  void SetUp() override {
    Frame2D::SetUp();
    hostVuClearMemory();
    vu1::vu1Start();
    animInit();
    eRandState = 12345;
    lookFrom(Point3{0, -300, 40});
    modelSetGlobalShadowBrightness(1.0f);
    modelResetOptionalParams();
  }
  // Lights as the engine leaves them, then a plain white ambient with no
  // primary light, so that models show about their textures' colours.
  static void whiteLights() {
    lightInit();
    lightSetSceneLights(Point3{-1, -1, 1}, 0, 0, 0, 0, 128, 128, 128, 0, 128);
  }
  static void* place(const Bytes& bytes) {
    void* p = memAlloc(static_cast<int>(bytes.size()), "test resource");
    std::memcpy(p, bytes.data(), bytes.size());
    return p;
  }
  static _modelHeader* loadModel(const Bytes& bytes) {
    void* p = place(bytes);
    modelInitModel(p, static_cast<int>(bytes.size()), "test.vif");
    return static_cast<_modelHeader*>(p);
  }
  static AnimationHeader* loadAnim(const Bytes& bytes) {
    auto* a = static_cast<AnimationHeader*>(place(bytes));
    animInitAnimation(a, static_cast<int>(bytes.size()), "test.anm");
    return a;
  }
  // Where a world point lands in the 1024 x 512 draw buffer.
  static std::pair<int, int> project(Point3 p) {
    Point3 out;
    float w = matTransform(&out, &worldCharViewMatrix, &p);
    return {static_cast<int>(std::lround(out.x / w + 512)), static_cast<int>(std::lround(out.y / w + 256))};
  }
  static Rgb rgb(std::pair<int, int> at) {
    uint32_t v = pixel(at.first, at.second);
    return Rgb{static_cast<int>(v & 31) << 3, static_cast<int>((v >> 5) & 31) << 3, static_cast<int>((v >> 10) & 31) << 3};
  }
  // The engine's shadow blob texture, uploaded as its start-up does.
  static void blobTexture() {
    std::vector<uint64_t> q = {gsGifTagLow(4, false, 1), kGsGifRegsAD,
                               gsBitbltbuf(0, 0, 0, engineShadowTexAddress / 256, 1, GS_PSMCT32), GS_BITBLTBUF,
                               gsTrxpos(0, 0, 0, 0), GS_TRXPOS, gsTrxreg(32, 32), GS_TRXREG, 0, GS_TRXDIR,
                               gsGifTag(256, true, false, 0, GS_GIF_IMAGE, 0), 0};
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 32; x += 2) {
        uint64_t pair = 0;
        for (int k = 0; k < 2; ++k) {
          double d = std::hypot(x + k - 15.5, y - 15.5) / 16.0;
          auto v = static_cast<uint64_t>(std::lround(255 * std::max(0.0, 1.0 - d)));
          pair |= (v | v << 8 | v << 16 | uint64_t{0x80} << 24) << (32 * k);
        }
        q.push_back(pair);
      }
    hostGsFeed(HostGifPath::Path3, q.data(), q.size() / 2);
  }
  // One displayed frame: the body's packets drawn, then the texture cache
  // reset and the drawn-frame counter moved on as the frame end does.
  static void drawFrame(const std::function<void()>& body) {
    frame(body);
    texturePackDown();
    ++drawFrameNm;
  }
};

// The character in its bind pose, then swinging: the sword chained after it
// is drawn at its hand, wherever the forearm takes it.
TEST_F(ModelFrame, SkinnedCharacterAndItsAttachmentFollowTheBones) {
  using namespace toolwriters;
  _modelHeader* body = loadModel(characterModel().build());
  _modelHeader* sword = loadModel(characterSword().build());
  AnimationHeader* idle = loadAnim(characterAnimation(CharacterMove::Idle).build());
  AnimationHeader* swing = loadAnim(characterAnimation(CharacterMove::Swing).build());
  _texture* red = solidTexture(8, 8, 0x800000F8);
  _texture* blue = solidTexture(8, 8, 0x80F80000);
  Matrix34 world;
  matIdent(&world);

  // Where the middle of the blade will be mid-swing.
  AnimationState4 swung;
  animAdd(&swung, swing, kAnimHold);
  for (int i = 0; i < 12; ++i) animAdvanceAnimation(&swung, nullptr, nullptr, nullptr);
  Matrix34 grip;
  modelGetAttachmentMatrix(body, &swung, 0, &grip, 1.0f);
  Point3 mid{0, 0, 20}, raisedBlade;
  matTransform(&raisedBlade, &grip, &mid);

  AnimationState4 s;
  animAdd(&s, idle, kAnimLoop);
  auto drawBoth = [&] {
    drawFrame([&] {
      whiteLights();
      _drawRecord* rec = modelDraw(body, red, 1, Point3{}, &world, &s, ~0ul, nullptr, 0);
      ASSERT_NE(rec, nullptr);
      ASSERT_NE(modelDrawAttachment(sword, blue, 0, body, rec, ~0ul, -1, 0), nullptr);
    });
  };
  drawBoth();
  const Rgb chest = rgb(project(Point3{0, 0, 45}));
  EXPECT_GE(chest.r, 200);
  EXPECT_LE(chest.b, 16);
  const Rgb beside = rgb(project(Point3{40, 0, 45}));
  EXPECT_EQ(beside.r, beside.b);  // the grey of the cleared buffer
  // The sword stands up from the resting hand at (11, 0, 34) through the arm
  // and shows above the shoulder; nothing blue is where the swing will take it.
  EXPECT_GE(rgb(project(Point3{11, 0, 65})).b, 200);
  EXPECT_LE(rgb(project(raisedBlade)).b, 72);

  // Mid-swing the sword is drawn where the raised forearm holds it.
  animAddTransitionTo(&s, swing, 0.0f, kAnimTransition | kAnimHold);
  for (int i = 0; i < 12; ++i) animAdvanceAnimation(&s, nullptr, nullptr, nullptr);
  drawBoth();
  EXPECT_GE(rgb(project(raisedBlade)).b, 200);
}

// The shadow is laid on the ground under the character and darkens it; the
// ground away from it and the character itself keep their colours.
TEST_F(ModelFrame, ShadowDarkensTheGroundUnderTheCharacter) {
  using namespace toolwriters;
  addLump("engine.lmp", engineLumpImage());
  blobTexture();
  _modelHeader* ground = loadModel(groundModel().build());
  _modelHeader* body = loadModel(characterModel().build());
  AnimationHeader* idle = loadAnim(characterAnimation(CharacterMove::Idle).build());
  _texture* grey = solidTexture(8, 8, 0x80606060);
  _texture* red = solidTexture(8, 8, 0x800000F8);
  Matrix34 world;
  matIdent(&world);
  AnimationState s;
  animAdd(&s, idle, kAnimLoop);
  const Point3 underFoot{12, 0, 0}, away{150, 120, 0};
  Rgb before[2], after[2];
  for (bool shadow : {false, true}) {
    drawFrame([&] {
      whiteLights();
      ASSERT_NE(modelDraw(ground, grey, 0, Point3{}, &world, nullptr, ~0ul, nullptr, 0), nullptr);
      ASSERT_NE(modelDraw(body, red, 1, Point3{}, &world, &s, ~0ul, nullptr, 0), nullptr);
      if (shadow) {
        modelSetGlobalShadowBrightness(4.0f);  // the sun's intensity subtracted at full strength
        _drawRecord* rec = modelDrawShadow(body, 1, &world, &s, 0);
        ASSERT_NE(rec, nullptr);
        EXPECT_EQ(rec->flags, uint32_t{DRAW_FLAG_PAGE_TARGET});
      }
    });
    Rgb* out = shadow ? after : before;
    out[0] = rgb(project(underFoot));
    out[1] = rgb(project(away));
  }
  EXPECT_LE(after[0].r, before[0].r - 24) << after[0].r << " " << before[0].r;
  EXPECT_LE(after[0].g, before[0].g - 24);
  EXPECT_NEAR(after[1].r, before[1].r, 8);
  EXPECT_GE(rgb(project(Point3{0, 0, 45})).r, 200);
}

// The halo passes leave a glow around the sword's silhouette.
TEST_F(ModelFrame, HaloGlowsAroundTheSilhouette) {
  _modelHeader* sword = loadModel(toolwriters::characterSword().build());
  _texture* white = solidTexture(8, 8, 0x80F8F8F8);
  Matrix34 world;
  matIdent(&world);
  const int row = project(Point3{0, 0, 25}).second;
  auto scan = [&](int* bluish) {
    int bright = 0;
    *bluish = 0;
    const Rgb background = rgb({400, row});
    for (int x = 480; x < 544; ++x) {
      Rgb p = rgb({x, row});
      if (p.r > background.r + 64) ++bright;
      if (p.b >= p.r + 16 && p.r < 200) ++*bluish;
    }
    return bright;
  };
  int bluish;
  drawFrame([&] {
    whiteLights();
    modelDraw(sword, white, 1, Point3{}, &world, nullptr, ~0ul, nullptr, 0);
  });
  EXPECT_GT(scan(&bluish), 0);
  EXPECT_EQ(bluish, 0);
  drawFrame([&] {
    whiteLights();
    modelSetHalo(defaultHalos, 2);
    modelDraw(sword, white, 1, Point3{}, &world, nullptr, ~0ul, nullptr, 0);
    modelResetOptionalParams();
  });
  scan(&bluish);
  EXPECT_GE(bluish, 4);
}

// With clipping on, a model triangle that reaches behind the eye or past the
// range of screen positions the GS takes is cut to the part that can be
// drawn, not left out: a red floor seen from a point above its middle (its
// triangles reach behind the eye), and a floor far wider than the screen
// (its corners lie thousands of pixels to the sides), each show red wherever
// the floor is in view and nothing past its far edge.
TEST_F(ModelFrame, ClippedTrianglesAreCutToTheirVisiblePartNotLeftOut) {
  using namespace toolwriters;
  struct Case {
    const char* what;
    Point3 eye;
    float halfX, halfY;
  };
  const Case cases[] = {{"eye above the floor's middle", {0, 0, 40}, 200, 200},
                        {"floor wider than the guard band", {0, -300, 40}, 20000, 200}};
  _texture* red = solidTexture(8, 8, 0x800000F8);
  Matrix34 world;
  matIdent(&world);
  for (const Case& c : cases) {
    lookFrom(c.eye);
    ModelWriter w(1);
    ModelVertex a, b, d, e;
    a.p = {-c.halfX, -c.halfY, 0};
    b.p = {c.halfX, -c.halfY, 0};
    d.p = {c.halfX, c.halfY, 0};
    e.p = {-c.halfX, c.halfY, 0};
    b.s = d.s = 1.0f;
    d.t = e.t = 1.0f;
    w.setChunk(0, 0, {{a, b, d}, {a, d, e}});
    _modelHeader* floor = loadModel(w.build());
    drawFrame([&] {
      whiteLights();
      modelClippingOn = 1;
      ASSERT_NE(modelDraw(floor, red, 0, Point3{}, &world, nullptr, ~0ul, nullptr, 0), nullptr);
    });
    // Points of the floor in view, across its width and depth.
    for (Point3 p : {Point3{0, 150, 0}, Point3{0, 60, 0}, Point3{-60, 120, 0}, Point3{70, 190, 0},
                     Point3{-100, 180, 0}}) {
      const auto at = project(p);
      ASSERT_TRUE(at.first >= 0 && at.first < 1024 && at.second >= 0 && at.second < 512) << c.what;
      const Rgb got = rgb(at);
      EXPECT_GE(got.r, 200) << c.what << ": floor at " << p.x << ", " << p.y;
      EXPECT_LE(got.b, 16) << c.what << ": floor at " << p.x << ", " << p.y;
    }
    // Past the floor's far edge and above the horizon: the cleared buffer.
    for (Point3 p : {Point3{0, 260, 0}, Point3{0, 150, 60}}) {
      const Rgb bare = rgb(project(p));
      EXPECT_EQ(bare.r, bare.b) << c.what << ": nothing at " << p.y << ", " << p.z;
    }
  }
}

// The mesh batch worked one vertex at a time (the form for processors without
// four-lane vectors) and eight at a time (where the processor has AVX) sends
// the GS the very packets the four-lane form sends:
// a lit, skinned character with its sword attached, the sword's halo pass,
// and clipped models (a floor reaching behind the eye, the character so near
// that it spills past the guard band).
TEST_F(ModelFrame, OneAndEightVerticesAtATimeSendTheSamePacketsAsFourLanes) {
  using namespace toolwriters;
  struct LanesBack {
    ~LanesBack() { vu1::vu1SetMeshLanes(8); }
  } lanesBack;
  vu1::vu1SetMeshLanes(4);
  if (vu1::vu1SetMeshLanes(4) != 4) GTEST_SKIP() << "no four-lane form in this build";
  _modelHeader* body = loadModel(characterModel().build());
  _modelHeader* sword = loadModel(characterSword().build());
  AnimationHeader* swing = loadAnim(characterAnimation(CharacterMove::Swing).build());
  _texture* red = solidTexture(8, 8, 0x800000F8);
  _texture* blue = solidTexture(8, 8, 0x80F80000);
  _modelHeader* floor = loadModel(groundModel().build());
  // Turned and tilted by angles whose sines are far from round numbers, so
  // that the positions' sums round differently in any other order.
  const float ca = std::cos(0.4f), sa = std::sin(0.4f), cb = std::cos(0.12f), sb = std::sin(0.12f);
  Matrix34 world{{{ca, sa, 0}, {-sa * cb, ca * cb, sb}, {sa * sb, -ca * sb, cb}, {1.37f, 2.71f, 0.53f}}};
  AnimationState4 s;
  animAdd(&s, swing, kAnimHold);
  for (int i = 0; i < 7; ++i) animAdvanceAnimation(&s, nullptr, nullptr, nullptr);
  const auto lit = [] {
    lightInit();
    lightSetSceneLights(Point3{-1, 0.5f, -1}, 200, 160, 90, 0, 40, 60, 120, 0, 48);
  };
  struct Scene {
    const char* what;
    Point3 eye;
    std::function<void()> draw;
  };
  const Scene scenes[] = {
      {"lit character and sword", {0, -300, 40},
       [&] {
         lit();
         _drawRecord* rec = modelDraw(body, red, 1, Point3{}, &world, &s, ~0ul, nullptr, 0);
         ASSERT_NE(rec, nullptr);
         ASSERT_NE(modelDrawAttachment(sword, blue, 0, body, rec, ~0ul, -1, 0), nullptr);
       }},
      {"halo", {0, -300, 40},
       [&] {
         lit();
         modelSetHalo(defaultHalos, 2);
         modelDraw(sword, blue, 1, Point3{}, &world, nullptr, ~0ul, nullptr, 0);
         modelResetOptionalParams();
       }},
      {"clipped floor", {0, 0, 40},
       [&] {
         lit();
         modelClippingOn = 1;
         ASSERT_NE(modelDraw(floor, red, 0, Point3{}, &world, nullptr, ~0ul, nullptr, 0), nullptr);
       }},
      {"clipped near character", {3, -12, 45},
       [&] {
         lit();
         modelClippingOn = 1;
         ASSERT_NE(modelDraw(body, red, 1, Point3{}, &world, &s, ~0ul, nullptr, 0), nullptr);
       }},
  };
  for (const Scene& sc : scenes) {
    lookFrom(sc.eye);
    // Each recording starts from the state the same frame drawn before leaves.
    auto recorded = [&](int lanes) {
      vu1::vu1SetMeshLanes(lanes);
      std::vector<uint8_t> out;
      if (!hostGsRecordStart()) return out;
      drawFrame(sc.draw);
      return hostGsRecordStop();
    };
    drawFrame(sc.draw);
    const std::vector<uint8_t> fourLanes = recorded(4);
    const std::vector<uint8_t> oneByOne = recorded(1);
    const std::vector<uint8_t> eightLanes = recorded(8);
    ASSERT_FALSE(fourLanes.empty()) << sc.what;
    EXPECT_TRUE(fourLanes == oneByOne) << sc.what;
    EXPECT_TRUE(fourLanes == eightLanes) << sc.what;
  }
}

// The mesh batch worked out eight vertices at a time leaves the same bits in
// data memory (the packet it builds, the triangles clipping cuts) as four at
// a time: batches of random vertices (NaN, infinities, vertices behind the
// eye and far off the screen, bones past the last or in runs, normals of
// length 0 or past a byte among them), with and
// without the attachment, the halo and clipping.
TEST_F(ModelFrame, MeshBatchEightLanesLeaveTheFourLanesBits) {
  vu1::vu1SetMeshLanes(8);
  if (vu1::vu1SetMeshLanes(4) != 8) GTEST_SKIP() << "no AVX";
  const uint32_t qwords = hostVuDataQwords(HostVif::Vif1);
  // The batch's own entry, as every set-up entry leaves it to go on with.
  std::vector<uint8_t> scratch(16 * qwords);
  HostVuRun setUp{HostVif::Vif1, scratch.data(), qwords};
  hostVuProgram(HostVif::Vif1, vu1::kEntrySkinned)(setUp);
  const HostMicroprogram batch = hostVuProgram(HostVif::Vif1, setUp.continueAt);
  ASSERT_NE(batch, nullptr);
  std::mt19937 rng(20261216);
  auto uniform = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
  auto word = [&](int lo, int hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(rng); };
  const float odd[] = {std::nanf(""), INFINITY, -INFINITY, 0.0f, -0.0f, 1e30f};
  for (int round = 0; round < 96; ++round) {
    const int n = round % 3 == 0 ? 3 : round % 3 == 1 ? 21 : vu1::kBatchVertices;
    std::vector<uint8_t> mem(16 * qwords);
    // Addresses wrap at the end of data memory, as the unit's do.
    auto f = [&](uint32_t q) { return reinterpret_cast<float*>(mem.data() + 16 * (q % qwords)); };
    auto i = [&](uint32_t q) { return reinterpret_cast<int32_t*>(mem.data() + 16 * (q % qwords)); };
    for (int k = 0; k < 4; ++k) {
      // x and y spread the screen past the guard band (in half the rounds
      // far past it either way, where the rounding of negative positions
      // shows), w either side of the eye, depth over the GS's range (it
      // arrives scaled by 2^46).
      const float wide = (round >> 4) & 1 ? 400.0f : 8.0f;
      const float scale[4] = {wide, wide, 1e12f, 0.1f};
      for (int c = 0; c < 4; ++c) f(vu1::kView + k)[c] = uniform(-1, 1) * scale[c] * (k == 3 ? 20.0f : 1.0f);
    }
    f(vu1::kView + 3)[3] = uniform(-20, 150);
    for (int k = 0; k < 3; ++k)
      for (int c = 0; c < 4; ++c) f(vu1::kCamera + k)[c] = uniform(-1, 1);
    for (uint32_t q = vu1::kBones; q < vu1::kBones + 3 * 64; ++q)
      for (int c = 0; c < 4; ++c) f(q)[c] = c == 3 ? uniform(-50, 50) : uniform(-1.5f, 1.5f);
    for (uint32_t q = vu1::kAttachment; q < vu1::kAttachment + 3; ++q)
      for (int c = 0; c < 4; ++c) f(q)[c] = c == 3 ? uniform(-50, 50) : uniform(-1.5f, 1.5f);
    for (int k = 0; k < 3; ++k)
      for (int c = 0; c < 4; ++c) f(vu1::kLightDir + k)[c] = uniform(-1, 1);
    // Some rounds take light colours below zero too, and some a colour
    // past every bound (the lights' other form).
    for (int k = 0; k < 5; ++k)
      for (int c = 0; c < 4; ++c) f(vu1::kLightColour + k)[c] = round % 5 == 4 ? uniform(-300, 300) : uniform(0, 300);
    if (round % 7 == 6) f(vu1::kLightColour + word(0, 3))[word(0, 2)] = odd[word(0, 2)];
    // And some a camera past every bound, which leaves the lights' factors NaN or infinite.
    if (round % 11 == 10) f(vu1::kCamera + word(0, 2))[word(0, 2)] = odd[word(0, 2)];
    for (int c = 0; c < 4; ++c) f(vu1::kHalo)[c] = c == 0 ? uniform(0, 8) : uniform(0, 255);
    f(vu1::kHalo + 1)[0] = uniform(0, 128);
    i(vu1::kState)[0] = round & 1;         // clipping
    i(vu1::kState)[1] = (round >> 1) & 1;  // attachment
    i(vu1::kState)[2] = (round >> 2) & 1;  // halo
    // Some rounds' batches run past the end of data memory and on from its start.
    const uint32_t top = round % 6 == 5 ? qwords - 1 - static_cast<uint32_t>(word(0, 3 * n - 1)) : vu1::kInputBase;
    i(top)[0] = n;
    // Half the rounds give the bones in runs, as models do (a run may cover
    // a whole group of lanes), the bone past either end now and then.
    const bool boneRuns = (round >> 3) & 1;
    float runBone = 0.0f;
    for (int v = 0; v < n; ++v) {
      float* p = f(top + 1 + v);
      for (int c = 0; c < 3; ++c) p[c] = uniform(-200, 200);
      if (boneRuns && (v == 0 || word(0, 11) == 0)) runBone = word(0, 7) == 0 ? uniform(-3, 70) : word(0, 63) + 0.25f;
      p[3] = boneRuns ? runBone : uniform(-3, 70);
      if (word(0, 15) == 0) p[word(0, 3)] = odd[word(0, 5)];
      // Mostly bytes, as the normals' unpack leaves them; some of length 0, some past a byte.
      const int kind = word(0, 15);
      for (int c = 0; c < 4; ++c) i(top + 1 + n + v)[c] = kind == 0 ? 0 : kind == 1 ? word(-100000, 100000) : word(-128, 127);
      for (int c = 0; c < 4; ++c) i(top + 1 + 2 * n + v)[c] = word(-8192, 8192);
    }
    // Some rounds' first group of lanes follows the last bone, named past
    // the end, but for one lane of NaN, which names the first bone.
    if (round % 12 == 9)
      for (int v = 0; v < std::min(n, 8); ++v) f(top + 1 + v)[3] = v == std::min(n, 8) - 2 ? std::nanf("") : 70.0f;
    // A third of the rounds place the vertices exactly, on half sixteenths
    // across the GS's range and past both ends: every transform one, w 1.
    if (round / 32 == 1) {
      auto unit = [&](uint32_t q, int rows) {
        for (int k = 0; k < rows; ++k)
          for (int c = 0; c < 4; ++c) f(q + k)[c] = k == c ? 1.0f : 0.0f;
      };
      for (int b = 0; b < 64; ++b) unit(vu1::kBones + 3 * b, 3);
      unit(vu1::kAttachment, 3);
      unit(vu1::kView, 4);
      for (int v = 0; v < n; ++v)
        for (int c = 0; c < 2; ++c) f(top + 1 + v)[c] = (static_cast<float>(word(-70000, 140000)) + 0.5f) / 16.0f - 2048.0f;
    }
    std::vector<uint8_t> got[2];
    for (int lanes : {4, 8}) {
      got[lanes / 8] = mem;
      HostVuRun run{HostVif::Vif1, got[lanes / 8].data(), qwords};
      run.top = top;
      vu1::vu1SetMeshLanes(lanes);
      batch(run);
    }
    vu1::vu1SetMeshLanes(8);
    ASSERT_TRUE(got[0] == got[1]) << "round " << round << ", " << n << " vertices";
  }
}

// The world batch worked out four vertices at a time sends the same packets
// and leaves the same bits in data memory as one at a time: batches of
// random vertices (NaN and infinities among their positions, colours past a
// byte), lit (the lights near and far, their reach and fall-off of either
// sign, now and then NaN or infinite, and so their colours), unlit and transparent, clipped or not, of lengths
// with and without a remainder past the groups of four.
std::vector<uint8_t> gWorldKicks;
TEST_F(ModelFrame, WorldBatchFourLanesSendWhatOneAtATimeSends) {
  struct Back {
    ~Back() {
      vu1::vu1SetWorldLanes(4);
      hostGsSetKickTap(nullptr);
    }
  } back;
  if (vu1::vu1SetWorldLanes(4) != 4 || vu1::vu1SetWorldLanes(4) != 4) GTEST_SKIP() << "no four-lane form in this build";
  hostGsSetKickTap([](const uint8_t* q, uint32_t count) { gWorldKicks.insert(gWorldKicks.end(), q, q + 16 * count); });
  const uint32_t qwords = hostVuDataQwords(HostVif::Vif1);
  std::mt19937 rng(20261219);
  auto uniform = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
  auto word = [&](int lo, int hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(rng); };
  const float odd[] = {std::nanf(""), INFINITY, -INFINITY, 0.0f, -0.0f, 1e30f};
  const int lengths[] = {3, 21, 42, 12, 39, 6};
  for (int round = 0; round < 240; ++round) {
    const int n = lengths[round % 6];
    const bool transparent = (round >> 3) % 3 == 2;
    const uint32_t flags = (round & 1 ? vu1::kWorldClip : 0) | ((round >> 1) & 3 ? vu1::kWorldLit : 0);
    std::vector<uint8_t> mem(16 * qwords);
    auto f = [&](uint32_t q) { return reinterpret_cast<float*>(mem.data() + 16 * q); };
    auto i = [&](uint32_t q) { return reinterpret_cast<int32_t*>(mem.data() + 16 * q); };
    const uint32_t top = vu1::kInputBase;
    // The set-up: to the screen over a few hundred units, the lighting frame.
    for (int k = 0; k < 4; ++k)
      for (int c = 0; c < 4; ++c) f(top + k)[c] = uniform(-1, 1) * (c < 2 ? 300.0f : 1.0f) + (k == 3 && c == 3 ? 120.0f : 0.0f);
    for (int k = 0; k < 3; ++k)
      for (int c = 0; c < 4; ++c) f(top + 4 + k)[c] = uniform(-1, 1) * (c == 3 ? 50.0f : 0.25f);
    HostVuRun setUp{HostVif::Vif1, mem.data(), qwords};
    setUp.top = top;
    setUp.itop = flags;
    hostVuProgram(HostVif::Vif1, transparent ? vu1::kEntryRefWorld : vu1::kEntryWorld)(setUp);
    const HostMicroprogram batch = hostVuProgram(HostVif::Vif1, setUp.continueAt);
    ASSERT_NE(batch, nullptr);
    f(kVu1WorldAmbientQword)[0] = 8388608.0f + uniform(0, 100);
    for (int k = 0; k < 4; ++k) {
      for (int c = 0; c < 4; ++c) f(kVu1WorldLightColours + k)[c] = uniform(-30, 60);
      f(kVu1WorldLightValues + 1)[k] = uniform(-60, 60);
      f(kVu1WorldLightValues + 2)[k] = uniform(-60, 60);
      f(kVu1WorldLightValues + 3)[k] = uniform(-60, 60);
      f(kVu1WorldLightValues + 4)[k] = uniform(-100, 3000);
      f(kVu1WorldLightValues + 5)[k] = (word(0, 1) ? uniform(1e-6f, 2e-5f) : uniform(-0.01f, 0.002f)) * (word(0, 3) ? 1.0f : -1.0f);
    }
    if (round % 5 == 4) f(kVu1WorldLightValues + word(1, 5))[word(0, 3)] = odd[word(0, 5)];
    if (round % 7 == 3) f(kVu1WorldLightColours + word(0, 3))[word(0, 2)] = odd[word(0, 2)];
    i(top)[0] = n;
    for (int v = 0; v < n; ++v) {
      float* p = f(top + 1 + v);
      for (int c = 0; c < 3; ++c) p[c] = uniform(-200, 200);
      p[3] = 0.0f;
      if (word(0, 15) == 0) p[word(0, 2)] = odd[word(0, 5)];
      for (int c = 0; c < 4; ++c) i(top + 1 + n + v)[c] = word(0, 15) ? word(0, 100) : word(-1000, 1000);
      for (int c = 0; c < 2; ++c) i(top + 1 + 2 * n + v)[c] = word(-8192, 8192);
    }
    std::vector<uint8_t> got[2], kicks[2];
    for (int lanes : {1, 4}) {
      got[lanes / 4] = mem;
      gWorldKicks.clear();
      HostVuRun run{HostVif::Vif1, got[lanes / 4].data(), qwords};
      run.top = top;
      vu1::vu1SetWorldLanes(lanes);
      batch(run);
      kicks[lanes / 4] = gWorldKicks;
    }
    vu1::vu1SetWorldLanes(4);
    ASSERT_FALSE(kicks[0].empty() && round % 6 != 0) << "round " << round;
    ASSERT_TRUE(kicks[0] == kicks[1]) << "round " << round << ", " << n << " vertices";
    ASSERT_TRUE(got[0] == got[1]) << "round " << round << ", " << n << " vertices";
  }
}

// Screen positions are rounded as the library's lround rounds them (halves
// away from zero), over the whole bounded range, NaN to 0.
TEST(Vu1Rounding, RoundsAsTheLibraryDoesOverTheBoundedRange) {
  const float cases[] = {0.0f,      -0.0f,      0.5f,        -0.5f,       1.5f,       -1.5f,     2.5f,
                         -2.5f,     0.49999997f, -0.49999997f, 0.50000006f, 7.9999995f, 1234.5f,   -1234.5f,
                         1234.4999f, 65535.5f,  -65536.0f,  131071.0f,  131070.5f,  -65535.5f, 32768.25f};
  for (float f : cases) {
    EXPECT_EQ(vu1::roundBounded(f), static_cast<int32_t>(std::lround(f))) << f;
  }
  // Every sixteenth (the GS's sub-pixel step) and its neighbours either side.
  for (int i = -65536 * 16; i <= 131071 * 16; i += 7) {
    const float f = static_cast<float>(i) / 16.0f;
    for (float g : {f, std::nextafter(f, -1e9f), std::nextafter(f, 1e9f)}) {
      ASSERT_EQ(vu1::roundBounded(g), static_cast<int32_t>(std::lround(g))) << g;
    }
  }
  EXPECT_EQ(vu1::roundBounded(std::nanf("")), 0);
}

// The world programs' vertex words, built four lanes at a time, are the words
// of the one-at-a-time form below for every kind of value the programs meet:
// ordinary vertices, positions on half sixteenths, values past the GS's
// ranges either way, zero, infinite and NaN w, colours past a byte.
TEST(Vu1WorldWords, EveryWordIsTheOneAtATimeWord) {
  const auto reference = [](const vu1::ClipVertex& v, uint32_t* out) {
    const float q = 1.0f / v.p[3];
    const auto word = [](float f) {
      uint32_t w;
      std::memcpy(&w, &f, 4);
      return w;
    };
    const auto fixed = [](float f) {
      return static_cast<uint32_t>(vu1::roundBounded(std::clamp(f, -65536.0f, 131071.0f))) & 0xFFFF;
    };
    out[0] = word(v.s * q);
    out[1] = word(v.t * q);
    out[2] = word(q);
    out[3] = 0;
    for (int k = 0; k < 4; ++k) {
      // The truncation of a float past int32 (or NaN) is the processor's
      // "indefinite" integer, the lowest, which the clamp takes to 0.
      const int c = std::isnan(v.c[k]) || std::fabs(v.c[k]) >= 2147483648.0f ? INT32_MIN : static_cast<int>(v.c[k]);
      out[4 + k] = static_cast<uint32_t>(std::clamp(c, 0, 255));
    }
    out[8] = fixed(v.p[0] * q * 16.0f + 32768.0f);
    out[9] = fixed(v.p[1] * q * 16.0f + 32768.0f);
    const float z = v.p[2] * q * vu1::kDepthUnscale;
    out[10] = std::isnan(z) ? 0 : static_cast<uint32_t>(std::clamp(z, 0.0f, 65535.0f));
    out[11] = 0;
  };
  const float inf = std::numeric_limits<float>::infinity(), nan = std::nanf("");
  std::vector<vu1::ClipVertex> cases = {
      {{10.0f, -20.0f, 3.0e14f, 40.0f}, 0.5f, 0.25f, {128.0f, 64.5f, 255.9f, 0.0f}},
      {{-1.0e9f, 1.0e9f, -5.0f, 1.0f}, -3.0f, 7.0f, {256.0f, -1.0f, 1.0e10f, -1.0e10f}},
      {{0.03125f, -0.03125f, 1.0f, 1.0f}, 0.0f, 0.0f, {nan, inf, -inf, 300.0f}},
      {{1.0f, 1.0f, 1.0f, 0.0f}, 1.0f, 1.0f, {1.0f, 2.0f, 3.0f, 4.0f}},
      {{1.0f, 1.0f, 1.0f, -0.0f}, 1.0f, 1.0f, {1.0f, 2.0f, 3.0f, 4.0f}},
      {{0.0f, 0.0f, 0.0f, 0.0f}, 0.0f, 0.0f, {0.0f, 0.0f, 0.0f, 0.0f}},
      {{nan, nan, nan, 5.0f}, nan, 1.0f, {1.0f, 2.0f, 3.0f, 4.0f}},
      {{1.0f, 2.0f, 3.0f, nan}, 1.0f, 1.0f, {1.0f, 2.0f, 3.0f, 4.0f}},
      {{inf, -inf, inf, 2.0f}, inf, -inf, {1.0f, 2.0f, 3.0f, 4.0f}},
      {{5.0e20f, 1.0e19f, 1.0e20f, 1.0e-3f}, 1.0f, 1.0f, {1.0f, 2.0f, 3.0f, 4.0f}},
  };
  std::mt19937 rng(93);
  std::uniform_real_distribution<float> pos(-3000.0f, 3000.0f), w(-20.0f, 200.0f), col(-40.0f, 300.0f);
  for (int i = 0; i < 2000; ++i) {
    vu1::ClipVertex v{{pos(rng), pos(rng), pos(rng) * 1.0e12f, w(rng)}, pos(rng), pos(rng),
                      {col(rng), col(rng), col(rng), col(rng)}};
    // Every fourth on half a sixteenth, where rounding away from zero counts.
    if (i % 4 == 0) {
      v.p[3] = 1.0f;
      v.p[0] = std::round(v.p[0] * 32.0f) / 32.0f;
      v.p[1] = std::round(v.p[1] * 32.0f) / 32.0f;
    }
    cases.push_back(v);
  }
  for (size_t i = 0; i < cases.size(); ++i) {
    uint32_t want[12], got[12];
    reference(cases[i], want);
    vu1::worldVertexWords(cases[i], got);
    for (int k = 0; k < 12; ++k) ASSERT_EQ(got[k], want[k]) << "vertex " << i << ", word " << k;
  }
}

// The water program sends the GS each triangle of its grid, row by row, in
// the words the world programs give its corners, clipped where it asks for
// clipping and left out where it does not and w is not past the least: the
// same input as the triangles sent one by one below. Grids run from behind
// the eye to past the guard band, with clipping on and off.
TEST_F(ModelFrame, WaterSendsItsGridsTrianglesAsTheyAreMadeOneByOne) {
  const HostMicroprogram water = hostVuProgram(HostVif::Vif1, vu1::kEntryWater);
  ASSERT_NE(water, nullptr);
  const uint32_t qwords = hostVuDataQwords(HostVif::Vif1);
  constexpr float kNear = 18.0f;
  std::mt19937 rng(1216);
  int cut = 0, dropped = 0, whole = 0;  // the reference's triangles of each kind
  auto uniform = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
  for (int round = 0; round < 6; ++round) {
    const bool clip = round & 1;
    float m[4][4], colour[4];
    for (int c = 0; c < 4; ++c) {
      const float scale[4] = {60.0f, 60.0f, 1e12f, 4.0f};
      for (int k = 0; k < 3; ++k) m[k][c] = uniform(-1, 1) * scale[c];
      m[3][c] = uniform(-1, 1) * scale[c] * 16.0f;
      colour[c] = uniform(-20, 300);
    }
    m[3][3] = uniform(-40, 80);  // some rounds have rows behind the eye
    int32_t heights[32][32];
    for (auto& row : heights)
      for (int32_t& h : row) h = std::uniform_int_distribution<int32_t>(-60, 60)(rng);
    // The program run on data memory of its own.
    std::vector<uint8_t> mem(16 * qwords);
    const uint32_t top = 0x200;
    for (int k = 0; k < 4; ++k) std::memcpy(mem.data() + 16 * (top + k), m[k], 16);
    std::memcpy(mem.data() + 16 * (top + 4), colour, 16);
    for (int row = 0; row < 32; ++row)
      std::memcpy(mem.data() + 16 * (vu1::kWaterHeights + 8 * row), heights[row], 128);
    auto program = [&] {
      std::vector<uint8_t> run = mem;
      HostVuRun r{HostVif::Vif1, run.data(), qwords};
      r.top = top;
      r.itop = clip ? 1 : 0;
      water(r);
      const HostMicroprogram draw = hostVuProgram(HostVif::Vif1, r.continueAt);
      ASSERT_NE(draw, nullptr);
      draw(r);
    };
    // The triangles one by one, kicked 21 at a time.
    auto oneByOne = [&] {
      std::vector<uint8_t> out(16 * qwords);
      HostVuRun r{HostVif::Vif1, out.data(), qwords};
      int count = 0;
      auto kick = [&] {
        if (count == 0) return;
        const uint64_t tag[2] = {gsGifTag(static_cast<uint32_t>(count), true, true, 0x5B, GS_GIF_PACKED, 3), 0x512};
        std::memcpy(out.data() + 16 * vu1::kOutput, tag, 16);
        r.kick(vu1::kOutput);
        count = 0;
      };
      auto send = [&](const vu1::ClipVertex& v) {
        vu1::worldVertexWords(v, reinterpret_cast<uint32_t*>(out.data() + 16 * (vu1::kOutput + 1)) + 12 * count);
        ++count;
      };
      auto vertex = [&](int row, int column) {
        const float h = static_cast<float>(heights[row][column]);
        const float p[3] = {static_cast<float>(row), static_cast<float>(column), h};
        vu1::ClipVertex v;
        for (int c = 0; c < 4; ++c) v.p[c] = p[0] * m[0][c] + p[1] * m[1][c] + p[2] * m[2][c] + m[3][c];
        v.s = row / 8.0f + h * 0.0004f;
        v.t = column / 8.0f + h * 0.0004f;
        for (int k = 0; k < 4; ++k) v.c[k] = colour[k];
        return v;
      };
      auto inside = [&](const vu1::ClipVertex& v) {
        for (int plane = 0; plane < 5; ++plane)
          if (!(vu1::clipDistance(v, plane, kNear) >= 0.0f)) return false;
        return true;
      };
      auto triangle = [&](const vu1::ClipVertex& a, const vu1::ClipVertex& b, const vu1::ClipVertex& c) {
        vu1::ClipVertex poly[2][12] = {{a, b, c}};
        int cur = 0, n = 3;
        if (!clip) {
          if (!(a.p[3] > 1e-3f && b.p[3] > 1e-3f && c.p[3] > 1e-3f)) {
            ++dropped;
            return;
          }
        } else if (!(inside(a) && inside(b) && inside(c))) {
          n = vu1::clipTriangle(poly, cur, kNear);
          ++cut;
        }
        whole += n == 3;
        for (int i = 1; i + 1 < n; ++i) {
          send(poly[cur][0]);
          send(poly[cur][i]);
          send(poly[cur][i + 1]);
          if (count >= 63) kick();
        }
      };
      for (int row = 0; row + 1 < 32; ++row) {
        for (int column = 1; column < 32; ++column) {
          triangle(vertex(row, column - 1), vertex(row + 1, column - 1), vertex(row, column));
          triangle(vertex(row + 1, column - 1), vertex(row + 1, column), vertex(row, column));
        }
      }
      kick();
    };
    auto recorded = [&](const std::function<void()>& send) {
      EXPECT_TRUE(hostGsRecordStart());
      send();
      return hostGsRecordStop();
    };
    // Each recording starts from the state the other leaves: equal when the
    // two send the same.
    oneByOne();
    const std::vector<uint8_t> got = recorded(program);
    const std::vector<uint8_t> want = recorded(oneByOne);
    EXPECT_TRUE(got == want) << "round " << round << (clip ? ", clipped" : "");
  }
  EXPECT_GT(cut, 0);
  EXPECT_GT(dropped, 0);
  EXPECT_GT(whole, 0);
}

}  // namespace
