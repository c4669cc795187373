// The ten player looks as the sample disc holds them: each look's body from
// "select.lmp" (and the small "select2.lmp") in its first variant with hair (and a beard where the look
// has one), standing in its own model lump's idle, drawn through the
// creature drawing with hair and beard on the body; the picture written as a
// PNG (kept in the test's temporary folder as "player_looks.png" and
// "player_looks_small.png"), read back and probed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "gamecore/creatures1/creature.h"
#include "gamecore/graphics/anim.h"
#include "gamecore/graphics/light.h"
#include "gamecore/graphics/model.h"
#include "gamecore/graphics/vu1.h"
#include "gamecore/objects/game.h"
#include "gamecore/objects/object.h"
#include "gamecore/player/playerobj.h"
#include "tests/gamecore/graphics/draw2d_fixture.h"
#include "tests/gamecore/graphics/scene_state.h"
#include "tests/gamecore/objects/objects_state.h"
#include "tests/support/disc_fixture.h"
#include "tests/support/png_read.h"
#include "tests/support/sample_disc.h"
#include "tools/writers/manifest.h"
#include "tools/writers/sample/player_looks.h"

namespace {

namespace fs = std::filesystem;
using toolwriters::PlayerLook;

const fs::path kLooksData = fs::path(__FILE__).parent_path() / "../../../data";

// A look on its stand: the body and head parts it wears, drawn as the player
// draws them (the body through the creature drawing, hair and beard on it).
class LookStand : public Creature {
 public:
  LookStand(Point3 p, short y) : Creature(p, y, nullptr, 100.0f, nullptr) { creatureFlags |= kCreatureNoShadow; }
  void drawLook() {
    _drawRecord* r = draw(body, bodyTexture, nullptr);
    ASSERT_NE(r, nullptr);
    if (hair) {
      ASSERT_NE(modelDrawAttachment(hair, hairTexture, 1, body, r, ~0ul, -1, 0), nullptr);
    }
    if (beard) {
      ASSERT_NE(modelDrawAttachment(beard, beardTexture, 1, body, r, ~0ul, -1, 0), nullptr);
    }
  }
  _modelHeader* body = nullptr;
  _modelHeader* hair = nullptr;
  _modelHeader* beard = nullptr;
  _texture* bodyTexture = nullptr;
  _texture* hairTexture = nullptr;
  _texture* beardTexture = nullptr;
};

struct Rgb {
  double r, g, b;
};
Rgb rgbOf(uint32_t bgr) {  // 0xBBGGRR, or 0xAABBGGRR
  return {static_cast<double>(bgr & 0xFF), static_cast<double>((bgr >> 8) & 0xFF), static_cast<double>((bgr >> 16) & 0xFF)};
}
// The angle between two colours: the same hue and saturation at any
// brightness give 0, so lighting does not move a colour toward another.
double angle(Rgb a, Rgb b) {
  const double dot = a.r * b.r + a.g * b.g + a.b * b.b;
  const double n = std::sqrt((a.r * a.r + a.g * a.g + a.b * a.b) * (b.r * b.r + b.g * b.g + b.b * b.b));
  return n > 0 ? std::acos(std::clamp(dot / n, -1.0, 1.0)) : M_PI;
}

class PlayerLooks : public Frame2D {
 protected:
  static constexpr float kDepth = 260.0f;   // the stands' distance from the eye
  static constexpr float kSpacing = 36.0f;  // between neighbouring stands

  static void SetUpTestSuite() {
    const toolwriters::Bytes src = toolwriters::readHostFile((kLooksData / "players/looks.txt").string());
    looks = toolwriters::parsePlayerLooks(std::string(src.begin(), src.end()));
  }
  void SetUp() override {
    Frame2D::SetUp();
    hostVuClearMemory();
    vu1::vu1Start();
    animInit();
    resetLevelObjects();
    eRandState = 12345;
    lookFrom(Point3{0, -kDepth, 40});
    modelResetOptionalParams();
  }
  void TearDown() override {
    objectClear();
    Frame2D::TearDown();
  }
  static void loadDiscLump(const std::string& name) {
    std::string upper = name;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    addLump(name.c_str(), toolwriters::readHostFile(sampleDiscFolderPath() + "/QV/DATA/" + upper));
  }
  // Where a world point lands in the 1024 x 512 draw buffer.
  static std::pair<int, int> project(Point3 p) {
    Point3 out;
    const float w = matTransform(&out, &worldCharViewMatrix, &p);
    return {static_cast<int>(std::lround(out.x / w + 512)), static_cast<int>(std::lround(out.y / w + 256))};
  }
  static Point3 standAt(int type) { return {(static_cast<float>(type) - 4.5f) * kSpacing, 0.0f, 0.0f}; }
  void drawTheTen(const char* set, const char* pngName);

  static inline std::vector<PlayerLook> looks;
};

// The ten looks of a set drawn side by side into a PNG and probed.
void PlayerLooks::drawTheTen(const char* set, const char* pngName) {
  for (int t = 0; t < 10; ++t) loadDiscLump(playerModelLump[t]);
  loadDiscLump(set);

  // Each look wears hair style 1 in the colour letter that stands furthest
  // from its skin, and a short beard of the same letter where it has beards.
  std::vector<int> letter(10);
  std::vector<LookStand*> stands;
  for (int t = 0; t < 10; ++t) {
    const PlayerLook& look = looks[static_cast<size_t>(t)];
    ASSERT_EQ(look.prefix, racePrefix[t]);
    const Rgb skin = rgbOf(look.bodies[0].skin);
    for (size_t c = 1; c < look.hairColours.size(); ++c)
      if (angle(rgbOf(look.hairColours[c]), skin) > angle(rgbOf(look.hairColours[static_cast<size_t>(letter[t])]), skin))
        letter[t] = static_cast<int>(c);
    // Turned to the eye: the bodies face -y at yaw -16,384.
    auto* s = new LookStand(standAt(t), -16384);
    ASSERT_NE(s, nullptr);
    auto find = [&](const std::string& name) {
      void* r = lumpFindResource(set, name.c_str());
      EXPECT_NE(r, nullptr) << name;
      return r;
    };
    const std::string p = racePrefix[t];
    const char l = static_cast<char>('a' + letter[t]);
    s->body = static_cast<_modelHeader*>(find(p + "_bodyv1.vif"));
    s->bodyTexture = static_cast<_texture*>(find(p + "_bodyv1.tex"));
    s->hair = static_cast<_modelHeader*>(find(p + "_hair1a.vif"));
    s->hairTexture = static_cast<_texture*>(find(p + "_hair1" + l + ".tex"));
    if (look.beardStyles > 0) {
      s->beard = static_cast<_modelHeader*>(find(p + "_beard1a.vif"));
      s->beardTexture = static_cast<_texture*>(find(p + "_beard1" + l + ".tex"));
    }
    auto* idle = static_cast<AnimationHeader*>(lumpFindResource(playerModelLump[t], "ohw_idled.anm"));
    ASSERT_NE(idle, nullptr) << playerModelLump[t];
    animInitState(&s->anim);
    animAdd(&s->anim, idle, kAnimLoop);
    stands.push_back(s);
  }
  // The bearded looks are the male barbarian, Osrani and dark elf.
  for (int t = 0; t < 10; ++t) EXPECT_EQ(stands[static_cast<size_t>(t)]->beard != nullptr, t == 0 || t == 6 || t == 8) << t;

  frame([&] {
    lightInit();
    lightSetSceneLights(Point3{-1, -1, 1}, 0, 0, 0, 0, 128, 128, 128, 0, 128);
    for (LookStand* s : stands) s->drawLook();
  });

  // The draw buffer as a PNG, read back.
  HostImage image;
  image.width = 1024;
  image.height = 448;
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x) {
      const uint32_t v = pixel(x, y);
      image.pixels.push_back(0xFF000000u | ((v >> 10) & 31) << 19 | ((v >> 5) & 31) << 11 | (v & 31) << 3);
    }
  const std::string path = ::testing::TempDir() + pngName;
  ASSERT_TRUE(hostWritePng(path, image));
  int w = 0, h = 0;
  const std::vector<uint32_t> png = readPng(path, w, h);
  ASSERT_EQ(w, 1024);
  ASSERT_EQ(h, 448);
  auto at = [&](std::pair<int, int> p) { return png[static_cast<size_t>(p.second) * static_cast<size_t>(w) + static_cast<size_t>(p.first)]; };
  const uint32_t clear = 0x404040u;  // the clear colour as the 16-bit buffer keeps it

  std::vector<int> top(10, -1);
  for (int t = 0; t < 10; ++t) {
    SCOPED_TRACE(racePrefix[t]);
    const PlayerLook& look = looks[static_cast<size_t>(t)];
    const Point3 base = standAt(t);
    const toolwriters::CharacterBoneDef head = toolwriters::characterBone(toolwriters::kCharHead, look.build);
    const float headBottom = static_cast<float>(head.bindPosition[2] + head.meshCentre[2] - head.extent[2]);
    const float headTop = headBottom + static_cast<float>(2 * head.extent[2]);
    const float face = -static_cast<float>(head.extent[1]);  // the face's front, toward the eye
    const float k = static_cast<float>(look.build.head);

    // The tunic at the chest is the look's own, nearer it than any other look's.
    const Rgb chest = rgbOf(at(project({base.x, -4.0f * static_cast<float>(look.build.breadth), 47.0f * static_cast<float>(look.build.height)})));
    int nearest = -1;
    for (int o = 0; o < 10; ++o)
      if (nearest < 0 || angle(chest, rgbOf(looks[static_cast<size_t>(o)].bodies[0].tunic)) <
                             angle(chest, rgbOf(looks[static_cast<size_t>(nearest)].bodies[0].tunic)))
        nearest = o;
    EXPECT_EQ(nearest, t) << "chest " << chest.r << " " << chest.g << " " << chest.b;

    // Above the crown the hair shows in its letter's colour, not the skin's.
    const Rgb hairColour = rgbOf(look.hairColours[static_cast<size_t>(letter[t])]), skin = rgbOf(look.bodies[0].skin);
    const uint32_t crownPixel = at(project({base.x, face, headTop + 0.8f * k}));
    EXPECT_NE(crownPixel, clear);
    const Rgb crown = rgbOf(crownPixel);
    EXPECT_LT(angle(crown, hairColour), angle(crown, skin)) << "crown " << crown.r << " " << crown.g << " " << crown.b;

    // Over the jaw: the beard in the same colour where there is one, else the face.
    const Rgb jaw = rgbOf(at(project({base.x, face - 1.2f * k, headBottom + 1.5f * k})));
    if (look.beardStyles > 0) {
      EXPECT_LT(angle(jaw, hairColour), angle(jaw, skin)) << "jaw " << jaw.r << " " << jaw.g << " " << jaw.b;
    } else {
      EXPECT_LT(angle(jaw, skin), angle(jaw, hairColour)) << "jaw " << jaw.r << " " << jaw.g << " " << jaw.b;
    }

    // Between two stands is the cleared buffer.
    EXPECT_EQ(at(project({base.x + kSpacing / 2, 0.0f, 40.0f})), clear);

    // The highest drawn row over the stand's middle.
    const int column = project(base).first;
    for (int y = 0; y < h && top[static_cast<size_t>(t)] < 0; ++y)
      if (png[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(column)] != clear) top[static_cast<size_t>(t)] = y;
    EXPECT_GT(top[static_cast<size_t>(t)], 0);
  }
  // A look built taller stands taller.
  for (int a = 0; a < 10; ++a)
    for (int b = 0; b < 10; ++b)
      if (looks[static_cast<size_t>(a)].build.height >= looks[static_cast<size_t>(b)].build.height + 0.05) {
        EXPECT_LT(top[static_cast<size_t>(a)], top[static_cast<size_t>(b)]) << racePrefix[a] << " over " << racePrefix[b];
      }
}

TEST_F(PlayerLooks, TheTenLooksStandApartWithTheirHairAndBeards) { drawTheTen("select.lmp", "player_looks.png"); }

// The small set of a game of two or more players tells them apart alike.
TEST_F(PlayerLooks, TheSmallSetStandsApartAlike) { drawTheTen("select2.lmp", "player_looks_small.png"); }

}  // namespace

namespace {

// The walk of every look carries it the way its body faces.
TEST_F(PlayerLooks, EveryLooksWalkGoesTheWayItFaces) {
  for (int t = 0; t < 10; ++t) {
    SCOPED_TRACE(playerModelLump[t]);
    loadDiscLump(playerModelLump[t]);
    auto* walk = static_cast<AnimationHeader*>(lumpFindResource(playerModelLump[t], "ohw_walk.anm"));
    ASSERT_NE(walk, nullptr);
    for (short yaw : {short(0), short(16384), short(-16384)}) {
      auto* s = new LookStand(standAt(t), yaw);
      s->active = 1;
      animInitState(&s->anim);
      animAdd(&s->anim, walk, kAnimLoop | kAnimRootMotion);
      s->creatureAdvanceAnimation(1.0f);
      const float along = s->rootMotion.x * icos(yaw) + s->rootMotion.y * isin(yaw);
      const float across = -s->rootMotion.x * isin(yaw) + s->rootMotion.y * icos(yaw);
      EXPECT_GT(along, 1.0f) << "yaw " << yaw;
      EXPECT_NEAR(across, 0.0f, 0.01f) << "yaw " << yaw;
    }
  }
}

}  // namespace
