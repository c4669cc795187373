#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "gamecore/graphics/light.h"
#include "gamecore/graphics/packet.h"
#include "gamecore/kernel/emath.h"
#include "gamecore/kernel/task.h"
#include "gamecore/world/world.h"
#include "platform/vif.h"

namespace {

class LightTest : public ::testing::Test {
 protected:
  void SetUp() override {
    worldCameraMatrix = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}}};
    worldCameraPos = {0, 0, 0};
    lightInit();
  }
  void TearDown() override {
    for (Light& l : lights) lightDeactivate(&l);
  }
  Light* add(Point3 at, float radius, std::vector<int16_t> colour = {100, 200, 40, 0}) {
    Light& l = lights[used++];
    l = Light{};
    l.position = at;
    l.radius = radius;
    l.falloff = 1.0f / (radius * radius);
    for (int i = 0; i < 4; ++i) l.colour[i] = colour[i];
    lightAdd(&l);
    return &l;
  }
  Light lights[40];
  int used = 0;
};

// The bytes a block builder appends.
std::vector<uint8_t> block(void (*build)(Packet*)) {
  alignas(16) static uint8_t buffer[512];
  Packet p{buffer, nullptr, nullptr};
  build(&p);
  return std::vector<uint8_t>(buffer, p.write);
}
uint32_t word(const std::vector<uint8_t>& b, int at) {
  uint32_t w;
  std::memcpy(&w, b.data() + at, 4);
  return w;
}
float flt(const std::vector<uint8_t>& b, int at) {
  float f;
  std::memcpy(&f, b.data() + at, 4);
  return f;
}
int16_t s16(const std::vector<uint8_t>& b, int at) {
  int16_t v;
  std::memcpy(&v, b.data() + at, 2);
  return v;
}

// The character block: direction component k of light l, colour c of row r.
float dirOf(const std::vector<uint8_t>& b, int light, int k) { return flt(b, 4 + 16 * k + 4 * light); }
int16_t colourOf(const std::vector<uint8_t>& b, int row, int c) { return s16(b, 60 + 8 * row + 2 * c); }

Point3 gP;

TEST_F(LightTest, GridCellsAndTheEdges) {
  struct Case {
    float x, y;
    int cx, cy;  // -1: off the grid
  } cases[] = {{-11521, 0, -1, -1}, {-11520, 0, 0, 45}, {11519.9f, -11520, 89, 0}, {11520, 0, -1, -1},
               {0, 11520, -1, -1},  {255, 256, 45, 46}, {1e30f, 0, -1, -1}};
  for (const Case& c : cases) {
    Light* l = add({c.x, c.y, 0}, 10);
    if (c.cx < 0) {
      EXPECT_EQ(offTheGrid, l) << c.x << "," << c.y;
      EXPECT_EQ(l->link, &offTheGrid);
    } else {
      EXPECT_EQ(lightGrid[c.cy][c.cx], l) << c.x << "," << c.y;
    }
  }
  // Moving relinks only an active light; deactivation and destruction unlink.
  Light* moving = add({0, 0, 0}, 10);
  moving->position = {1000, 0, 0};
  lightUpdatePosition(moving);
  EXPECT_EQ(lightGrid[45][48], moving);
  lightDeactivate(moving);
  EXPECT_EQ(lightGrid[45][48], nullptr);
  moving->position = {0, 0, 0};
  lightUpdatePosition(moving);
  EXPECT_EQ(moving->link, nullptr);
  {
    Light temporary;
    temporary.position = {2000, 2000, 0};
    lightAdd(&temporary);
    EXPECT_EQ(lightGrid[52][52], &temporary);
  }
  EXPECT_EQ(lightGrid[52][52], nullptr);
}

TEST_F(LightTest, SearchCoversThePointPlusMarginAndMatchesTheMode) {
  Light* near = add({100, 100, 0}, 200);
  add({100, 100, 250}, 200);               // beyond its radius in z
  add({700, 0, 0}, 100000);                // its cell lies outside p +- 300, whatever its reach
  Light* tagged = add({0, 50, 0}, 200);
  tagged->mode = 1;
  Light* out[8];
  EXPECT_EQ(findLightsAtPoint({0, 0, 0}, out, 8), 1);
  EXPECT_EQ(out[0], near);
  EXPECT_EQ(out[1], nullptr);
  interfaceMode = 1;
  EXPECT_EQ(findLightsAtPoint({0, 0, 0}, out, 8), 1);
  EXPECT_EQ(out[0], tagged);
  interfaceMode = 0;
  // At most max - 1, then a null.
  for (int i = 0; i < 5; ++i) add({0, 0, 0}, 50);
  EXPECT_EQ(findLightsAtPoint({0, 0, 0}, out, 4), 3);
  EXPECT_EQ(out[3], nullptr);
}

TEST_F(LightTest, CharacterGetsTheTwoMostRelevantLightsNearerFirst) {
  // Between two lights of radius 200 at 150 and 50: both, the nearer in slot 0.
  add({150, 0, 0}, 200, {100, 0, 0, 0});
  add({0, -50, 0}, 200, {0, 100, 0, 0});
  add({0, 0, 190}, 200, {0, 0, 100, 0});  // in reach, but the least relevant
  gP = {0, 0, 0};
  auto b = block([](Packet* p) { lightSetupForCharacter(p, gP); });
  ASSERT_EQ(b.size(), static_cast<size_t>(kCharacterLightBlockBytes));
  // Slot 0: green, from -y, intensity (40000 - 2500) / 40000.
  EXPECT_EQ(colourOf(b, 0, 1), static_cast<int16_t>(100 * (37500.0f / 40000.0f)));
  EXPECT_EQ(colourOf(b, 0, 0), 0);
  EXPECT_FLOAT_EQ(dirOf(b, 0, 1), -1.0f);
  // Slot 1: red, from +x.
  EXPECT_EQ(colourOf(b, 1, 0), static_cast<int16_t>(100 * (17500.0f / 40000.0f)));
  EXPECT_FLOAT_EQ(dirOf(b, 1, 0), 1.0f);
}

TEST_F(LightTest, CharacterBlockByteForByte) {
  add({0, 0, 100}, 200, {100, 200, 40, 7});  // straight above: camera z negated
  gP = {0, 0, 0};
  auto b = block([](Packet* p) { lightSetupForCharacter(p, gP); });
  ASSERT_EQ(b.size(), 104u);
  EXPECT_EQ(word(b, 0), 0x6C03C000u);
  EXPECT_EQ(word(b, 52), 0x14000010u);
  EXPECT_EQ(word(b, 56), 0x6D058000u);
  EXPECT_EQ(word(b, 100), 0x14000024u);
  const float r3 = 1.0f / std::sqrt(3.0f);
  const float expected[3][4] = {{0, 0, 2.0f / 3, -r3}, {0, 0, 2.0f / 3, -r3}, {-1, 0, -1.0f / 3, -r3}};
  for (int k = 0; k < 3; ++k)
    for (int l = 0; l < 4; ++l) EXPECT_NEAR(dirOf(b, l, k), expected[k][l], 1e-6) << k << "," << l;
  const int16_t colours[5][4] = {{75, 150, 30, 0}, {0, 0, 0, 0}, {25, 25, 25, 0}, {64, 70, 80, 0}, {32, 32, 32, 0}};
  for (int r = 0; r < 5; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_EQ(colourOf(b, r, c), colours[r][c]) << r << "," << c;

  // Ambient-only forms: four zero lights, the ambient row only.
  auto a = block([](Packet* p) { lightSetupAmbientOnly(p); });
  auto n = block([](Packet* p) { lightSetupNonDirectionalDirectional(p); });
  for (int at = 4; at < 52; at += 4) EXPECT_EQ(word(a, at), 0u);
  for (int at = 60; at < 92; at += 4) EXPECT_EQ(word(a, at), 0u);
  EXPECT_EQ(colourOf(a, 4, 0), 32);
  EXPECT_EQ(colourOf(n, 4, 2), 80);
}

TEST_F(LightTest, FarLightKeyIsClampedAndNeverTaken) {
  // Off the grid the search is clamped to the edge cells, where a light of
  // huge reach is found although it is far: d^2 - r^2 shifted left by 7
  // would leave 32 bits and come out negative, ranking it first.
  add({11500, 11500, 0}, 40000);
  gP = {50000, 50000, 0};
  Light* out[4];
  ASSERT_EQ(findLightsAtPoint(gP, out, 4), 1);
  auto b = block([](Packet* p) { lightSetupForCharacter(p, gP); });
  for (int c = 0; c < 4; ++c) EXPECT_EQ(colourOf(b, 0, c), 0);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(dirOf(b, 0, k), 0.0f);
  // A light at the character itself has no direction: zero, not NaN.
  add({0, 0, 0}, 100);
  gP = {0, 0, 0};
  b = block([](Packet* p) { lightSetupForCharacter(p, gP); });
  EXPECT_EQ(colourOf(b, 0, 0), 100);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(dirOf(b, 0, k), 0.0f);
}

TEST_F(LightTest, WorldBlockSlotsAndFrames) {
  PolysetHeader turned{};
  turned.box = {{0, 0, 0}, {200, 200, 100}};
  turned.flags = 1;
  turned.orientation = (1u << 18) | (1u << 16);  // swap x and y, then negate x
  Light* a = add({40, 80, 12}, 10);
  a->worldRadius = 400;
  a->worldFalloff = 0.5f;
  a->worldKind = 0.5f;
  for (int i = 0; i < 4; ++i) a->worldColour[i] = static_cast<uint16_t>(10 + i);
  Light* b = add({100, 100, 50}, 10);  // nearest to the centre; kind 1.5 from slot 3 down
  b->worldRadius = 100;
  b->worldKind = 1.5f;
  b->worldColour[0] = 99;
  add({100, 100, 50}, 10);  // no world radius: lights no world
  static PolysetHeader* ps;
  ps = &turned;
  int used = 0;
  static int* usedOut;
  usedOut = &used;
  auto w = block([](Packet* p) { *usedOut = lightSetupForWorld(p, ps); });
  EXPECT_EQ(used, 1);
  ASSERT_EQ(w.size(), static_cast<size_t>(kWorldLightBlockBytes));
  EXPECT_EQ(word(w, 0), 0x6D048000u);
  EXPECT_EQ(word(w, 36), 0x1400000Eu);
  EXPECT_EQ(word(w, 40), 0x6C06C000u);
  EXPECT_EQ(word(w, 140), 0x14000004u);
  auto value = [&](int row, int slot) { return flt(w, 44 + 16 * row + 4 * slot); };
  EXPECT_EQ(s16(w, 4), 10);
  EXPECT_EQ(s16(w, 10), 13);
  EXPECT_EQ(s16(w, 4 + 24), 99);
  EXPECT_EQ(s16(w, 12), 0);  // slots 1 and 2 empty
  const float slot0[6] = {0.5f, -20, 10, 3, 10000, -8};
  const float slot3[6] = {1.5f, -25, 25, 12.5f, 625, 0};
  const float empty[6] = {1.0f, 0, 0, 0, 0, 0};
  for (int r = 0; r < 6; ++r) {
    EXPECT_FLOAT_EQ(value(r, 0), slot0[r]) << r;
    EXPECT_FLOAT_EQ(value(r, 3), slot3[r]) << r;
    EXPECT_FLOAT_EQ(value(r, 1), empty[r]) << r;
  }
  // A yawed set turns the position by its cosine and sine; nothing in reach uses no slot.
  PolysetHeader yawed{};
  yawed.box = {{0, 0, 0}, {200, 200, 100}};
  yawed.yawCos = 0;
  yawed.yawSin = 32767;  // a quarter turn: x' = y, y' = -x
  ps = &yawed;
  w = block([](Packet* p) { *usedOut = lightSetupForWorld(p, ps); });
  EXPECT_FLOAT_EQ(value(1, 0), 20);
  EXPECT_FLOAT_EQ(value(2, 0), -10);
  PolysetHeader far{};
  far.box = {{5000, 5000, 0}, {5100, 5100, 10}};
  ps = &far;
  w = block([](Packet* p) { *usedOut = lightSetupForWorld(p, ps); });
  EXPECT_EQ(used, 0);
  // The ambient world block: slot 0 reaches everything.
  w = block([](Packet* p) { lightSetupAmbientWorld(p, 77); });
  EXPECT_EQ(s16(w, 4), 77);
  EXPECT_EQ(s16(w, 10), 0);
  EXPECT_FLOAT_EQ(value(4, 0), 1e21f);
  EXPECT_FLOAT_EQ(value(5, 0), -1.0f);
  EXPECT_FLOAT_EQ(value(0, 2), 1.0f);
}

TEST_F(LightTest, FrameStartWritesVectorUnitMemoryAndScalesColours) {
  uint8_t* vu1 = hostVuData(HostVif::Vif1);
  worldCameraPos = {0, 0, 400};
  lightGlobalCharLightScale(3.0f);
  lightVU0StoppedProcessing();
  auto f = [&](uint32_t qword, int i) {
    float v;
    std::memcpy(&v, vu1 + 16 * qword + 4 * i, 4);
    return v;
  };
  for (int i = 0; i < 3; ++i) EXPECT_EQ(f(0x3FC, i), 8388608.0f + 128);
  EXPECT_EQ(f(0x3FC, 3), 8388608.0f + 128);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(f(0x3FD, i), 8388608.0f);
  EXPECT_EQ(f(0x3FA, 3), 100.0f);
  EXPECT_EQ(scene.primaryColour[0], 192);
  EXPECT_EQ(scene.primaryColour[2], 240);
  EXPECT_EQ(scene.ambientColour[1], 96);
  EXPECT_EQ(charDirect[1], 210);
  lightGlobalCharLightScale(5.0f);
  lightVU0StoppedProcessing();
  EXPECT_EQ(scene.primaryColour[2], 255);  // clamped
  // In interface mode the scale is not applied.
  lightPushSceneLights({0, 0, -1}, 10, 20, 30, 40, 1, 2, 3, 4, 99);
  lightVU0StoppedProcessing();
  EXPECT_EQ(scene.primaryColour[2], 30);
  EXPECT_EQ(f(0x3FC, 0), 8388608.0f + 99);
  lightPopSceneLights();
}

TEST_F(LightTest, ScenePushPopAndOneDrawOverrides) {
  lightPushSceneLights({0, 0, -2}, 1, 2, 3, 4, 5, 6, 7, 8, 50);
  EXPECT_EQ(interfaceMode, 1);
  EXPECT_FLOAT_EQ(scene.direction.z, -1.0f);
  EXPECT_FLOAT_EQ(charDirectDir.z, 1.0f);
  lightPushSceneLights({1, 0, 0}, 9, 9, 9, 9, 9, 9, 9, 9, 9);
  EXPECT_EQ(interfaceMode, 2);
  EXPECT_EQ(scene.basePrimaryColour[0], 1);  // nesting only counts
  lightPopSceneLights();
  lightPopSceneLights();
  EXPECT_EQ(interfaceMode, 0);
  EXPECT_EQ(scene.basePrimaryColour[0], 64);
  EXPECT_EQ(scene.worldAmbient, 128);
  EXPECT_NEAR(charDirectDir.x, -1.0f / std::sqrt(3.0f), 1e-6);

  // Disabling local lights twice needs two resets.
  add({0, 0, 0}, 100);
  Light* out[4];
  lightDisableLocalLights();
  lightDisableLocalLights();
  EXPECT_EQ(findLightsAtPoint({0, 0, 0}, out, 4), 0);
  lightResetOptionalParams();
  EXPECT_EQ(findLightsAtPoint({0, 0, 0}, out, 4), 0);
  lightResetOptionalParams();
  EXPECT_EQ(findLightsAtPoint({0, 0, 0}, out, 4), 1);

  lightSetColorScale(0.5f, 1.0f, 2.0f);
  EXPECT_EQ(charAmbient[0], 16);
  EXPECT_EQ(charDirect[2], 160);
  EXPECT_EQ(charDirect2[0], 12);
  short offset[4] = {-40, 8, 0, 0};
  lightSetAmbientOffset(offset);
  EXPECT_EQ(charAmbient[0], 0);
  EXPECT_EQ(charAmbient[1], 40);
  lightSetAmbientOnly();
  EXPECT_EQ(charDirect[0], 0);
  EXPECT_EQ(ambientOnly, 1);
  lightResetOptionalParams();
  EXPECT_EQ(charScaleB, 1.0f);
  EXPECT_EQ(charDirect[0], 64);
  EXPECT_EQ(ambientOnly, 0);
  short got[4];
  lightGetAmbient(got);
  EXPECT_EQ(got[0], 32);
  EXPECT_TRUE(engineTaskActive("transformSceneLight"));
}

TEST_F(LightTest, ShadowViewAndFloorSprites) {
  Light* east = add({200, 0, 0}, 400);
  Light* above = add({0, 0, 30}, 400);  // straight above: no horizontal direction
  Light* close = add({20, 10, 0}, 100);
  LightResult r;
  lightCharacterShadow({0, 0, 0}, &r);
  EXPECT_EQ(saveValid, 1);
  // Order: most relevant first (smallest d^2 - r^2).
  ASSERT_EQ(saveBestList[0], above);
  EXPECT_EQ(saveBestList[1], east);
  EXPECT_EQ(saveBestList[2], close);
  EXPECT_EQ(r.light[0].dx, 0);
  EXPECT_EQ(r.light[0].dy, 0);
  EXPECT_EQ(r.light[0].intensity, static_cast<uint8_t>((370.0f / 400.0f) * 126.0f));
  EXPECT_EQ(r.light[1].dx, 127);
  EXPECT_EQ(r.light[1].intensity, 63);
  EXPECT_EQ(r.light[2].dx, 40);  // shorter than 63.5: doubled
  EXPECT_EQ(r.light[2].dy, 20);
  EXPECT_EQ(r.sunDx, static_cast<int8_t>(-127.0f / std::sqrt(3.0f)));
  EXPECT_EQ(r.sunIntensity, 24);
  // The next character set-up takes the saved lights, once.
  gP = {0, 0, 0};
  auto b = block([](Packet* p) { lightSetupForCharacter(p, gP); });
  EXPECT_EQ(saveValid, 0);
  EXPECT_FLOAT_EQ(dirOf(b, 0, 2), -1.0f);

  // Floor light: only floor-flagged lights from above count.
  lightDeactivate(east);
  lightDeactivate(close);
  above->floor = 1;
  Light* below = add({0, 0, -30}, 400);
  below->floor = 1;
  Light* at = add({0, 0, 0}, 400);
  at->floor = 1;
  const unsigned colour = lightFloorSprite({0, 0, 0});
  const float k = (160000.0f - 900.0f) / 160000.0f;
  const float sun = 1.0f / std::sqrt(3.0f);
  auto channel = [&](int light, int primary, int ambient) {
    return static_cast<unsigned>(std::min(255, static_cast<int>(light * k + primary * sun + ambient)));
  };
  EXPECT_EQ(colour, channel(100, 64, 32) | channel(200, 70, 32) << 8 | channel(40, 80, 32) << 16);
}

}  // namespace

namespace {

TEST_F(LightTest, WorldBlockThroughVif1LandsWhereTheWorldProgramsReadIt) {
  hostVifReset(HostVif::Vif1);
  hostVuClearMemory();
  lightInit();  // binds entries 4 and 14
  Light* a = add({40, 80, 12}, 10);
  a->worldRadius = 400;
  a->worldFalloff = 0.5f;
  a->worldKind = 0.5f;
  const uint16_t colour[4] = {300, 20, 1, 0};
  std::memcpy(a->worldColour, colour, 8);
  static PolysetHeader ps{};
  ps.box = {{0, 0, 0}, {200, 200, 100}};
  ps.yawCos = 32767;
  auto w = block([](Packet* p) { lightSetupForWorld(p, &ps); });
  // The block's words as VIF1 receives them inside a packet (padded to
  // quadwords), after the renderers' write cycle of 1:1.
  const uint8_t cycle[16] = {0x01, 0x01, 0x00, 0x01};
  w.insert(w.begin(), cycle, cycle + 16);
  while (w.size() % 16) w.push_back(0);
  hostVifFeed(HostVif::Vif1, w.data(), w.size() / 16);
  ASSERT_TRUE(hostVifIdle(HostVif::Vif1));
  const uint8_t* vu1 = hostVuData(HostVif::Vif1);
  auto f = [&](uint32_t q, int i) {
    float v;
    std::memcpy(&v, vu1 + 16 * q + 4 * i, 4);
    return v;
  };
  EXPECT_EQ(f(kVu1WorldLightColours, 0), 300.0f);
  EXPECT_EQ(f(kVu1WorldLightColours, 1), 20.0f);
  EXPECT_EQ(f(kVu1WorldLightColours + 1, 0), 0.0f);  // an empty slot
  const float slot0[6] = {0.5f, 10, 20, 3, 10000, -8};
  for (int r = 0; r < 6; ++r) EXPECT_FLOAT_EQ(f(kVu1WorldLightValues + r, 0), slot0[r]) << r;
  EXPECT_FLOAT_EQ(f(kVu1WorldLightValues, 3), 1.0f);  // empty slots have kind 1.0
}

}  // namespace
