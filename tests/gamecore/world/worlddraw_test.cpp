/*
 * Checks how a loaded world is culled and drawn: frustum tests, the walk through the visibility
 * tree, requests for texture pages, and the slots shared by lights, emitters and animations. The
 * first fixture gives the tests an open frustum and a scratch packet buffer, and reads results
 * from flags, slots and the order of water patches. The second adds the draw lists, a resident
 * texture page and a packet buffer in main memory, so that finished packets can be found through
 * the lists and compared word by word. Frame counters, frustum planes and the packet pointers are
 * globals, so tests set them before drawing and the fixtures restore what they replace.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>
#include <initializer_list>

#include "gamecore/graphics/anim.h"
#include "gamecore/graphics/draw.h"
#include "gamecore/graphics/draw2d.h"
#include "gamecore/graphics/light.h"
#include "gamecore/graphics/packet.h"
#include "gamecore/graphics/texture.h"
#include "gamecore/graphics/texture_internal.h"
#include "gamecore/graphics/vu1.h"
#include "gamecore/kernel/engine.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/kernel/lump.h"
#include "platform/gsregs.h"
#include "platform/kernel.h"
#include "tools/writers/graphics/anim_writer.h"
#include "tools/writers/lump_writer.h"
#include "tools/writers/graphics/model_writer.h"
#include "gamecore/world/world.h"
#include "gamecore/world/world_internal.h"
#include "tests/gamecore/world/world_fixture.h"

namespace {

using toolwriters::WorldWriter;

// World-space planes as the frustum transform leaves them: the ones given
// first, every other plane holding everything.
void setPlanes(FrustumPlane* planes, uint8_t (*signs)[3], std::initializer_list<FrustumPlane> given) {
  // A zero normal with distance 1 gives 0 + 1 > 0 at every point, so such a plane never rejects a
  // box.
  for (int i = 0; i < 6; ++i) planes[i] = FrustumPlane{{0, 0, 0}, 1.0f};
  int i = 0;
  // At most six planes may be given, as the arrays have room for no more.
  for (const FrustumPlane& p : given) planes[i++] = p;
  // The signs are derived from the normals, so they are rebuilt whenever the planes change.
  for (int k = 0; k < 6; ++k)
    for (int a = 0; a < 3; ++a) signs[k][a] = planes[k].n[a] > 0.0f ? 1 : 0;
}

// The camera at the origin looking along +z, its axes the world's.
Matrix34 identityCamera() { return Matrix34{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}}}; }

class WorldView_ : public WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    // Static because of its size, GLISTSIZE entries of 8 bytes; the tests of this fixture share
    // it, and each starts writing at its beginning.
    static uint8_t buffer[GLISTSIZE * 8];
    savedStart = gstart;
    savedWrite = glistp;
    gstart = glistp = buffer;
    setPlanes(worldFrustum, frustumNormalSign, {});
    setPlanes(worldClipFrustum, clipFrustumNormalSign, {});
    worldDrawEnable = 1;
    // Both counters start at 100, and the tests that depend on the age of a slot or on an odd or
    // even frame count from there.
    frameNm = drawFrameNm = 100;
  }
  void TearDown() override {
    gstart = savedStart;
    glistp = savedWrite;
    // The half-screen mode and the far clip are globals that tests here change, so they go back to
    // the full view and 1800.
    worldSetHalfFrustumMode(0);
    worldSetFarClip(1800.0f);
    worldDrawEnable = 1;
    WorldTest::TearDown();
  }
  uint8_t* savedStart = nullptr;
  uint8_t* savedWrite = nullptr;
};

TEST_F(WorldView_, BoxesAgainstThePlanes) {
  // One plane: x >= 0.
  setPlanes(worldFrustum, frustumNormalSign, {{{1, 0, 0}, 0.0f}});
  struct Case {
    const char* what;
    // The box lists low and high per axis (x, x, y, y, z, z), unlike a world object's box, which
    // gives one corner and then the other.
    float box[6];
    // The low six bits stand for the six planes, set when the box is wholly inside that plane.
    // 0x803F is inside all of them, 0x803E is inside all but plane 0, and a result of 0 means out
    // of view.
    int flags, result;
  } cases[] = {
      {"wholly inside", {5, 10, 0, 1, 0, 1}, 0x8000, 0x803F},
      {"near corner on the plane: inside", {0, 10, 0, 1, 0, 1}, 0x8000, 0x803F},
      {"far corner on the plane: still seen", {-10, 0, 0, 1, 0, 1}, 0x8000, 0x803E},
      {"across the plane", {-10, 5, 0, 1, 0, 1}, 0x8000, 0x803E},
      {"wholly outside", {-10, -1, 0, 1, 0, 1}, 0x8000, 0},
      {"marked inside already: not tested", {-10, -1, 0, 1, 0, 1}, 0x803F, 0x803F},
  };
  for (Case& c : cases) {
    EXPECT_EQ(worldClipCubeToFrustum(c.box, c.flags), c.result) << c.what;
    // This version takes no flags, so it cannot skip planes already passed. The box marked as
    // inside is tested after all and found outside, hence the 0 for that case.
    EXPECT_EQ(worldClipCubeToFrustumOnce(c.box), c.flags == 0x803F ? 0 : c.result != 0) << c.what;
  }
  // The clip planes only mark, never reject.
  setPlanes(worldClipFrustum, clipFrustumNormalSign, {{{1, 0, 0}, 0.0f}});
  float outside[6] = {-10, -1, 0, 1, 0, 1};
  EXPECT_EQ(worldClipCubeToClipFrustum(outside, 0x8000), 0x803E);
}

TEST_F(WorldView_, FarClipHalfScreensAndTheScreenMapping) {
  // Requests above 1800 are held to 1800, while smaller ones are taken as they are.
  worldSetFarClip(5000.0f);
  EXPECT_EQ(farClip, 1800.0f);
  worldSetFarClip(900.0f);
  EXPECT_EQ(farClip, 900.0f);
  worldSetFarClip(1800.0f);

  Point3 eye = {0, 0, 0};
  Matrix34 turn = identityCamera();
  worldSetViewMatricies(&eye, &turn);
  // Two boxes at the same depth, one on each side of the view axis, so that each half-screen mode
  // can be told from the others.
  float left[6] = {-60, -40, -5, 5, 200, 210}, right[6] = {40, 60, -5, 5, 200, 210};
  struct Case {
    int mode;
    bool left, right;
  } cases[] = {{0, true, true}, {1, false, true}, {2, true, false}, {3, false, false}};
  // Copied before any mode is set, so a mode that left the camera's own plane altered would show
  // up in the comparison.
  const FrustumPlane stored = viewFrustum[0];
  for (const Case& c : cases) {
    worldSetHalfFrustumMode(c.mode);
    worldTransformFrustum(&worldCameraMatrix);
    EXPECT_EQ(worldClipCubeToFrustumOnce(left), c.left ? 1 : 0) << c.mode;
    EXPECT_EQ(worldClipCubeToFrustumOnce(right), c.right ? 1 : 0) << c.mode;
    EXPECT_EQ(std::memcmp(&viewFrustum[0], &stored, sizeof stored), 0) << "the camera's planes are put back";
  }
  worldSetHalfFrustumMode(0);
  // Beyond the far clip, and nearer than 18: out of view.
  float far[6] = {-5, 5, -5, 5, 1810, 1820}, near[6] = {-5, 5, -5, 5, 10, 17};
  worldTransformFrustum(&worldCameraMatrix);
  EXPECT_EQ(worldClipCubeToFrustumOnce(far), 0);
  EXPECT_EQ(worldClipCubeToFrustumOnce(near), 0);

  Point3 in = {0, 0, 100}, out;
  worldWorldToScreen(&out, &in);
  // A point on the view axis lands in the middle of a 640 by 480 screen.
  EXPECT_FLOAT_EQ(out.x, 320.0f);
  EXPECT_FLOAT_EQ(out.y, 240.0f);
  in = {100, 50, 200};
  worldWorldToScreen(&out, &in);
  // With x / z = 100 / 200, the offset is 0.5 * 1.82095 * 320, about 291.4, so x lands near 611.4.
  // Vertically 50 / 200 moves the point 120 down from 240, and z passes through unchanged.
  EXPECT_NEAR(out.x, 100 * 1.82095f / 200 * 320 + 320, 1e-3f);
  EXPECT_NEAR(out.y, 360.0f, 1e-3f);
  EXPECT_FLOAT_EQ(out.z, 200.0f);

  // A precache for another camera leaves this camera's planes.
  FrustumPlane before[6];
  // The planes are saved after the transform for the current camera, so they can only differ later
  // if the precache leaves its own behind.
  std::memcpy(before, worldFrustum, sizeof before);
  load(WorldWriter{});
  Matrix34 other = {{{0, 0, 1}, {0, 1, 0}, {-1, 0, 0}, {500, 20, 30}}};
  worldPrecacheWorld(world, &other);
  EXPECT_EQ(std::memcmp(before, worldFrustum, sizeof before), 0);
}

// Two water tiles in the two halves of a split: the patches they take show
// the order they were drawn in.
WorldWriter splitWater() {
  WorldWriter w;
  addWaterObject(w, {0, 0, 0, 60, 60, 0});
  addWaterObject(w, {100, 0, 0, 160, 60, 0});
  toolwriters::WorldTreeNode root;
  root.leaf = false;
  root.axis = 0;
  // The split bounds count in steps of 4 units, so 20 means 80, which lies between the first
  // tile's end at 60 and the second's start at 100.
  root.firstUpper = 20;   // x up to 80
  root.secondLower = 20;  // x from 80
  root.zLow = -15;
  root.zHigh = 195;
  root.water = true;
  toolwriters::WorldTreeNode a, b;
  a.objects = {0};
  b.objects = {1};
  // The order of the children matters: object 0 is in the first child and object 1 in the second,
  // and the walk test relies on that.
  root.children = {a, b};
  w.setTree(root);
  return w;
}

TEST_F(WorldView_, TheWalkVisitsTheSecondChildFirstAndStopsWhenTheListRunsShort) {
  load(splitWater());
  // One patch per tile, so neither tile takes the other's, and the list order shows the draw order
  // alone.
  worldAllocateWaterPatches(2);
  worldDrawWorld(world);
  // The first child's object was drawn last: it is the most recent.
  ASSERT_NE(waterList, nullptr);
  // The front of the list is the surface drawn last and the back the one drawn earliest, so object
  // 1 in the second child came first.
  EXPECT_EQ(waterList->owner, object(0));
  EXPECT_EQ(waterListBack->owner, object(1));
  EXPECT_EQ(worldLastDrawSucceded, 1);

  // Fewer than 3,000 entries left: nothing more is drawn, and the draw
  // returns as usual.
  worldAllocateWaterPatches(2);
  // Leaves 2999 entries of 8 bytes, one short of what the walk needs to go on.
  glistp = gstart + (GLISTSIZE - 2999) * 8;
  worldDrawWorld(world);
  EXPECT_EQ(waterList->owner, nullptr);
  glistp = gstart;

  // Culled halves draw nothing: only x >= 90 is in view.
  worldAllocateWaterPatches(2);
  // The plane test is x - 90 >= 0: the tile ending at 60 fails it, and the one starting at 100
  // passes.
  setPlanes(worldFrustum, frustumNormalSign, {{{1, 0, 0}, -90.0f}});
  worldDrawWorld(world);
  EXPECT_EQ(waterList->owner, object(1));
  EXPECT_EQ(waterListBack->owner, nullptr);
}

TEST_F(WorldView_, TheRequestPassAsksForPagesNotResident) {
  struct Case {
    const char* what;
    int16_t page;
    uint32_t flags;
    int succeeded;
  } cases[] = {
      {"no page", 0, 0, 1},
      {"a page not resident", 1234, 0, 0},
      {"water is never asked for", 1234, 0x80, 1},
  };
  for (const Case& c : cases) {
    WorldWriter w;
    toolwriters::WorldObject o = boxObject({0, 0, 0, 10, 10, 10}, c.flags);
    if (c.flags & 0x80) o.data = toolwriters::waterData({-1, -1, -1, -1});
    o.page = c.page;
    o.textureOffset = 64;
    w.addObject(o);
    load(w);
    // The request pass must report the same result whether or not drawing is enabled.
    for (uint8_t enable : {0, 1}) {
      worldDrawEnable = enable;
      worldDrawWorld(world);
      EXPECT_EQ(worldLastDrawSucceded, c.succeeded) << c.what << " enable " << int{enable};
    }
  }
}

TEST_F(WorldView_, DynamicLightsShareSixteenSlots) {
  WorldWriter w;
  // One light more than there are slots, so the last one has to displace another.
  for (int i = 0; i < 17; ++i) {
    toolwriters::WorldObject o;
    o.flags = 0x8000;
    o.box = {0, 0, 0, 1, 1, 1};
    o.translation = {4 * 10 * i, 0, 0};
    toolwriters::WorldLight l;
    l.minRadius = l.maxRadius = 50;
    o.data = toolwriters::lightData(l);
    w.addObject(o);
  }
  load(w);
  for (int i = 0; i < 16; ++i) {
    // Each light gets its own frame, so the ages are all different and the slot to be reused is
    // never a tie.
    drawFrameNm = 100 + i;  // light i drawn at frame 100 + i
    EXPECT_EQ(getDynamicLightNumber(object(i)), i);
  }
  drawFrameNm = 200;
  EXPECT_EQ(getDynamicLightNumber(object(16)), 0) << "the slot drawn longest ago";
  // The top bit is masked out, so only the rest of the field has to be cleared.
  EXPECT_EQ(object(0)->runtime & 0x7FFFFFFF, 0u) << "its old owner lets it go";
  EXPECT_EQ(getDynamicLightNumber(object(16)), 0) << "kept while held";
  drawFrameNm = 201;
  // Slot 0 was last drawn at frame 200, so the oldest is now slot 1, drawn at frame 101.
  EXPECT_EQ(getDynamicLightNumber(object(0)), 1) << "the loser takes the next oldest";
}

TEST_F(WorldView_, LightModes) {
  struct Case {
    const char* what;
    uint16_t mode, lo, hi, period;
    // The values depend on frame 100 being the first. In the ramping case the range of 50 over a
    // period of 5 gives steps of 10, so frames 100 to 102 read 80, 70 and 60.
    std::vector<float> radii;  // frame by frame
    bool on;
  } cases[] = {
      {"steady", kLightSteady, 40, 90, 0, {40, 40, 40}, true},
      // Period 0: the ends, switching every frame, no ramp.
      {"pulse with period 0", kLightPulse, 40, 90, 0, {90, 40, 90, 40}, true},
      {"pulse ramping", kLightPulse, 40, 90, 5, {80, 70, 60}, true},
      {"blink", kLightBlink, 40, 90, 0, {40, 90, 40}, true},
      {"a radius of 0 is off", kLightSteady, 0, 0, 0, {0, 0}, false},
  };
  for (const Case& c : cases) {
    WorldWriter w;
    toolwriters::WorldObject o;
    o.flags = 0x8000;
    o.box = {0, 0, 0, 1, 1, 1};
    toolwriters::WorldLight l;
    l.mode = c.mode;
    l.minRadius = c.lo;
    l.maxRadius = c.hi;
    l.period = c.period;
    o.data = toolwriters::lightData(l);
    w.addObject(o);
    load(w);
    // Frees the slots held by the previous case, so this light takes slot 0, the one read below.
    worldClear();
    for (size_t f = 0; f < c.radii.size(); ++f) {
      frameNm = drawFrameNm = 100 + static_cast<int>(f);
      drawWorldDynamicLight(object(0));
      const Light& light = DynamicLightArray[0].light;
      EXPECT_FLOAT_EQ(light.radius, std::min(c.radii[f], 299.0f)) << c.what << " frame " << f;
      // A light that is on is linked into a list, so a null link shows that radius 0 kept it out.
      EXPECT_EQ(light.link != nullptr, c.on) << c.what << " frame " << f;
      // Falloff is the inverse square of the radius, 1 / 1600 for 40, which has no value for a
      // light of radius 0.
      if (c.on) {
        EXPECT_FLOAT_EQ(light.falloff, 1.0f / (light.radius * light.radius)) << c.what;
      }
    }
    worldClear();
  }
}

TEST_F(WorldView_, EmitterTypesAreSharedAndTheSeventeenthKeepsZero) {
  WorldWriter w;
  for (int i = 0; i < 18; ++i) {
    toolwriters::WorldObject o;
    o.flags = 0x4000;
    o.box = {0, 0, 0, 1, 1, 1};
    toolwriters::WorldEmitter e;
    // Objects 0-15 distinct, 16 new again, 17 the same as 3.
    e.startSize = static_cast<uint16_t>(10 + (i == 17 ? 3 : i));
    o.data = toolwriters::emitterData(e);
    w.addObject(o);
  }
  load(w);
  // Nothing has been drawn yet, so the numbers were given out while the world was loading, in
  // object order.
  for (int i = 0; i < 16; ++i) EXPECT_EQ(object(i)->runtime, static_cast<uint32_t>(i)) << i;
  EXPECT_EQ(object(16)->runtime, 0u);
  EXPECT_EQ(object(17)->runtime, 0u) << "once full, even a match is not registered";
}

// Draws that reach the draw lists: the lists, the lights and the packets in
// main memory as the engine's start-up leaves them, and texture page 7
// resident with one plain texture at offset 64.
class WorldDraws : public WorldView_ {
 protected:
  static constexpr int kPage = 7;
  static constexpr int kSlot = 3;
  void SetUp() override {
    // The base fixture sets up a fresh heap, so it must run before the allocations below.
    WorldView_::SetUp();
    hostKernelInit();
    hostKernelRunMain([] {
      drawInit();
      lightInit();
    });
    animInit();
    drawListClear();
    // Draw records refer to packets by main-memory address, so the base fixture's static buffer is
    // replaced by one from the heap.
    gstart = glistp = static_cast<uint8_t*>(memAlloc(kPacketBufferBytes, "packets"));
    // 64 bytes for the head of the page, where the texture count is, and 64 for the single texture
    // that follows.
    page = static_cast<uint8_t*>(memAlloc(64 + 64, "page"));
    std::memset(page, 0, 128);
    const uint32_t count = 1;
    std::memcpy(page, &count, 4);
    auto* t = reinterpret_cast<_texture*>(page + 64);
    t->width = t->height = 8;
    t->blockCount = 1;
    t->initMark = TEX_INIT_MARK;
    savedTable = texturePageTable[kPage];
    savedLoc = texturePageLoc[kSlot];
    // A texture is found in two steps, from page number to slot and from slot to address, so both
    // tables need an entry.
    texturePageTable[kPage] = kSlot;
    texturePageLoc[kSlot] = page;
    savedMaxBlocks = textureMaxBlockSize;
    textureMaxBlockSize = 64;  // as a texture cache of that size leaves it
  }
  void TearDown() override {
    texturePageTable[kPage] = savedTable;
    texturePageLoc[kSlot] = savedLoc;
    textureMaxBlockSize = savedMaxBlocks;
    worldClear();
    hostKernelShutdown();
    WorldView_::TearDown();
  }
  // The packets queued on a draw list, in list order.
  static std::vector<uint8_t*> listed(int list) {
    std::vector<uint8_t*> out;
    // The head record carries no packet of its own, so the walk begins with the one after it.
    for (_drawRecord* r = drawRecordAt(drawHead[writeBuffer][list]->next); r; r = drawRecordAt(r->next))
      out.push_back(hostMainMemAt<uint8_t>(r->packetAddress));
    return out;
  }
  // The A+D register writes of a packet's first GIF tag (after its DMA tag).
  static std::vector<std::pair<uint64_t, uint64_t>> registerWrites(const uint8_t* packet) {
    uint64_t gif;
    std::memcpy(&gif, packet + 16, 8);
    // The low 15 bits of a GIF tag are its loop count, here the number of register writes.
    const int n = static_cast<int>(gif & 0x7FFF);
    std::vector<std::pair<uint64_t, uint64_t>> out;
    for (int i = 0; i < n; ++i) {
      uint64_t v, r;
      // Each write takes 16 bytes, with the value in the first 8 and the register number in the
      // next 8. The first is at byte 32, after the 16-byte DMA tag and the 16-byte GIF tag.
      std::memcpy(&v, packet + 32 + 16 * i, 8);
      std::memcpy(&r, packet + 40 + 16 * i, 8);
      out.emplace_back(r, v);
    }
    return out;
  }
  static bool holds(const uint8_t* packet, size_t bytes, const std::vector<uint8_t>& piece) {
    return std::search(packet, packet + bytes, piece.begin(), piece.end()) != packet + bytes;
  }
  uint8_t* page = nullptr;
  uint8_t savedTable = 255;
  uint8_t* savedLoc = nullptr;
  int savedMaxBlocks = 0;
};

TEST_F(WorldDraws, TexturedGeometryTakesItsBlendTestAndListFromItsFlags) {
  struct Case {
    uint32_t flags;
    uint64_t alpha1;
    bool alpha2;  // ALPHA_2 written (0x2A)
    uint64_t test;
    int list;
  } cases[] = {
      {0, 2, false, 0x587F4, 0},
      {0x10, 9, true, 0x587F4, 0},
      {0x10 | 0x10000 | 0x200, 9, true, 0x587F4, 4},  // the first row wins
      {0x10000, 0x48, false, 0x587F4, 0},
      {0x10000 | 0x400, 0x48, false, 0x582F5, 0},
      {0x200, 1, false, 0x587F4, 4},
      {0x400, 1, false, 0x582F5, 0},
      {0x10 | 0x400, 9, true, 0x582F5, 0},
      {0x2000, 2, false, 0x587F4, 0},
  };
  for (const Case& c : cases) {
    WorldWriter w;
    toolwriters::WorldObject o = boxObject({0, 0, 0, 10, 10, 10}, c.flags);
    o.page = kPage;
    o.textureOffset = 64;
    w.addObject(o);
    load(w);
    drawListClear();
    // Rewinding the buffer keeps the cases from using it up, since the walk stops once too few
    // entries are left.
    glistp = gstart;
    ++drawFrameNm;  // a new frame's lists
    worldDrawWorld(world);
    EXPECT_EQ(worldLastDrawSucceded, 1) << std::hex << c.flags;
    // Both lists are checked in each case, so a packet queued on the wrong list, or on both, is
    // caught.
    for (int list : {0, 4}) {
      const std::vector<uint8_t*> packets = listed(list);
      if (list != c.list) {
        EXPECT_TRUE(packets.empty()) << std::hex << c.flags << " list " << list;
        continue;
      }
      ASSERT_EQ(packets.size(), 1u) << std::hex << c.flags;
      // The comparison covers order and count as well, so a missing, extra or moved register write
      // fails it.
      std::vector<std::pair<uint64_t, uint64_t>> want = {{GS_TEXFLUSH, 0}, {GS_TEX0_1, 0}, {GS_ALPHA_1, c.alpha1}};
      if (c.alpha2) want.push_back({GS_ALPHA_2, 0x2A});
      want.push_back({GS_TEST_1, c.test});
      std::vector<std::pair<uint64_t, uint64_t>> got = registerWrites(packets[0]);
      got[1].second = 0;  // TEX0 is the draw engine's to fill
      EXPECT_EQ(got, want) << std::hex << c.flags;
    }
  }
}

TEST_F(WorldDraws, AFlashLastsOneDraw) {
  WorldWriter w;
  toolwriters::WorldObject o = boxObject({0, 0, 0, 10, 10, 10}, 0x100);
  o.page = kPage;
  o.textureOffset = 64;
  w.addObject(o);
  load(w);
  // The lighting block of the flash: every vertex at ambient level -230.
  uint8_t reference[512] = {};
  // The same lighting call writes into a local buffer, and the advanced write pointer marks where
  // its output ends.
  Packet r{reference, nullptr, nullptr};
  lightSetupAmbientWorld(&r, -230);
  const std::vector<uint8_t> flash(reference, r.write);
  // An empty block would be found in any packet, so the search below means nothing unless the
  // reference holds more than 16 bytes.
  ASSERT_GT(flash.size(), 16u);
  for (int draw = 0; draw < 2; ++draw) {
    drawListClear();
    glistp = gstart;
    ++drawFrameNm;  // a new frame's lists
    worldDrawWorld(world);
    const std::vector<uint8_t*> packets = listed(0);
    ASSERT_EQ(packets.size(), 1u) << draw;
    // Only this one packet was built since the rewind, so it ends at glistp. The first draw must
    // contain the block and the second must not.
    EXPECT_EQ(holds(packets[0], static_cast<size_t>(glistp - packets[0]), flash), draw == 0) << "draw " << draw;
    EXPECT_EQ(object(0)->flags & 0x100, 0u) << "draw " << draw;
  }
}

TEST_F(WorldDraws, PlacedModelsShareAnimationSlotsAndTheSixtyFifthDrawsUnanimated) {
  // 65 animated models m0 ... m64, each with its own animation, in "placed.lmp".
  toolwriters::LumpWriter lump;
  // All 65 names share one model image, so the slots are told apart by their animations.
  toolwriters::ModelWriter model(1);
  model.setChunk(0, 0, toolwriters::modelBox({0, 0, 0}, {4, 4, 4}, 0, 1));
  const toolwriters::Bytes vif = model.build();
  for (int i = 0; i < 65; ++i) {
    lump.add("m" + std::to_string(i) + ".vif", vif);
    lump.add("m" + std::to_string(i) + ".anm", toolwriters::AnimWriter(1, 30).build());
  }
  const toolwriters::Bytes image = lump.build();
  void* at = memAlloc(static_cast<int>(image.size()), "placed lump");
  std::memcpy(at, image.data(), image.size());
  lumpAdd(at, "placed.lmp", static_cast<int>(image.size()));
  // A guard object, so the lump is unloaded even when a failed ASSERT leaves the test early, and
  // before TearDown runs.
  struct Unload {
    void* image;
    ~Unload() { lumpUnload(image); }
  } unload{at};
  // Objects 0 and 1 play m0's animation ("m0_again" is cut at its "_"); 2-65
  // play m1 ... m64.
  WorldWriter w;
  for (int i = 0; i < 66; ++i) {
    toolwriters::WorldObject o;
    o.flags = 0x800;
    o.box = {0, 0, 0, 8, 8, 8};
    o.translation = {4 * 10 * i, 0, 0};
    o.data = toolwriters::placedModelData("placed", i == 0 ? "m0" : i == 1 ? "m0_again" : "m" + std::to_string(i - 1));
    w.addObject(o);
  }
  load(w);
  // The objects are drawn in order, which decides who gets a slot: m0 to m63 fill all 64, and m64
  // on object 65 finds none left.
  for (int i = 0; i < 66; ++i) drawWorldObject(world, object(i));
  // The field holds the slot's index plus one, so that 0 can mean no slot.
  EXPECT_EQ(object(0)->runtime, 1u);
  EXPECT_EQ(object(1)->runtime, 1u) << "the same animation shares the slot";
  for (int i = 2; i < 65; ++i) EXPECT_EQ(object(i)->runtime, static_cast<uint32_t>(i)) << i;
  for (const WorldAnimationSlot& s : worldAnimation) EXPECT_EQ(s.active, 1);
  EXPECT_EQ(object(65)->runtime, 0u) << "every slot plays another animation";
  // Each packet calls the skinned program with bone matrices, but the 65th's
  // the rigid one.
  const std::vector<uint8_t*> packets = listed(0);
  ASSERT_EQ(packets.size(), 66u);
  const uint32_t skinned = vifMscal(vu1::kEntrySkinned), rigid = vifMscal(vu1::kEntryRigid);
  auto calls = [](const uint8_t* from, const uint8_t* to, uint32_t word) {
    for (const uint8_t* q = from; q + 4 <= to; q += 4)
      if (std::memcmp(q, &word, 4) == 0) return true;
    return false;
  };
  std::vector<uint8_t*> starts = packets;
  // Sorted by address, each packet ends where the next begins and the last one ends at glistp. The
  // highest address also belongs to the object drawn last, number 65.
  std::sort(starts.begin(), starts.end());
  for (size_t i = 0; i < starts.size(); ++i) {
    const uint8_t* end = i + 1 < starts.size() ? starts[i + 1] : glistp;
    const bool last = starts[i] == starts.back();
    EXPECT_EQ(calls(starts[i], end, skinned), !last) << i;
    EXPECT_EQ(calls(starts[i], end, rigid), last) << i;
  }
  // Clearing the world must free every animation slot, or a world loaded later would find them
  // taken.
  worldClear();
  for (const WorldAnimationSlot& s : worldAnimation) EXPECT_EQ(s.active, 0);
}

}  // namespace
