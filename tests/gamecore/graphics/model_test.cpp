/*
 * Loads model resources built in memory and checks what the model code answers, refuses and draws.
 * In the drawing tests a draw call writes a packet, the record's packetAddress is turned back into
 * a host pointer, and walkPacket splits the packet into tags whose ids, VIF codes and register
 * writes are compared with expected values. The draws share global state: the packet buffer, the
 * camera matrix, the draw lists and the optional parameters, which the fixture puts in a known
 * condition before a test begins. Draws that chain onto a parent need that parent's record first,
 * and shadow draws also need an engine lump with the render target in it.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "gamecore/graphics/model.h"
#include "gamecore/graphics/packet.h"
#include "gamecore/kernel/lump.h"
#include "platform/gsregs.h"
#include "platform/kernel.h"
#include "gamecore/graphics/light.h"
#include "gamecore/kernel/emath.h"
#include "gamecore/world/world.h"
#include "tests/gamecore/graphics/graphics_fixture.h"
#include "tests/gamecore/graphics/packet_walk.h"
#include "tests/support/host_capture.h"
#include "tools/writers/sample/character.h"
#include "tools/writers/lump_writer.h"
#include "tools/writers/graphics/model_writer.h"

using toolwriters::Bytes;
using toolwriters::ModelWriter;

namespace {

using Writes = std::vector<std::pair<int, uint64_t>>;

// gtest builds a fresh fixture for each test, but the engine's state is global and would carry
// over from the test before. SetUp therefore puts back what the expected packets depend on.
class Model : public GraphicsTest {
 protected:
  void SetUp() override {
    GraphicsTest::SetUp();
    // Both list pointers go to the start of buffer 0, so the first packet of a test begins exactly
    // at packetBuffer[0]; CharacterPacketLayout relies on this.
    gstart = glistp = packetBuffer[0];
    // The global brightness has to be set before the reset, because the reset copies it into the
    // current shadow brightness.
    modelSetGlobalShadowBrightness(1.0f);
    modelResetOptionalParams();
    matIdent(&worldCharViewMatrix);
    // Draw lists and lights as the engine's start-up leaves them.
    hostKernelInit();
    // drawInit and lightInit run inside the host kernel's main, so hostKernelInit has to come
    // before them.
    hostKernelRunMain([] {
      drawInit();
      lightInit();
    });
    drawListClear();
  }
  // Pairs with the hostKernelInit in SetUp. gtest also runs it when a failed ASSERT leaves the
  // test body early, so the kernel does not stay up for the next test.
  void TearDown() override { hostKernelShutdown(); }
  // The model is initialised in place: the returned header is the start of the placed bytes, so
  // resource offsets can be added straight to its address. The name passed on is the one that the
  // expected error messages quote.
  static _modelHeader* loadModel(const Bytes& bytes) {
    void* p = place(bytes);
    modelInitModel(p, static_cast<int>(bytes.size()), "test.vif");
    return static_cast<_modelHeader*>(p);
  }
  // Gives the address in the form that DMA tags and draw records hold. hostMainMemPointer goes the
  // other way.
  static uint32_t addr(const void* p) { return hostMainMemAddress(p); }
};

// Three chunks of different sizes in two levels of detail.
Bytes threeChunks(int8_t lodByte = 2) {
  ModelWriter w(3, 2);
  // The last argument of modelBox runs 1, 2, 3 in level 0 and 2, 3, 4 in level 1. Neighbouring
  // chunks differ, and so does the same chunk between levels, so a tag over the wrong entry shows
  // up as a wrong length.
  for (int lod = 0; lod < 2; ++lod)
    for (int c = 0; c < 3; ++c)
      w.setChunk(lod, c, toolwriters::modelBox({0, 0, 0}, {1, 1, 1}, 0, 1 + c + lod));
  // The byte is set apart from the chunk data: with 0 the resource still carries two levels but
  // claims to have none.
  w.setLodByte(lodByte);
  return w.build();
}

// ---- chunk tags -------------------------------------------------------------------------

TEST_F(Model, ChunkMasksAndLevelsOfDetailGiveTheirRefTags) {
  _modelHeader* m = loadModel(threeChunks());
  const uint32_t base = addr(m);
  // A level's table has one entry more than it has chunks. Chunk i runs from entry i to entry i +
  // 1, so l0[3] is the end of the third chunk.
  const uint32_t* l0 = modelChunkOffsets(m, 0);
  const uint32_t* l1 = modelChunkOffsets(m, 1);
  struct Case {
    long mask;
    int lod;
    // Neighbouring selected chunks share one tag: 0b011 gives a single run from entry 0 to entry
    // 2, while the gap in 0b101 splits it into two.
    std::vector<std::pair<uint32_t, uint32_t>> runs;  // from, to (resource offsets)
  };
  const Case cases[] = {
      {-1, 0, {{l0[0], l0[3]}}},               // all chunks: one tag over entries 0 to N
      {0b111, 0, {{l0[0], l0[3]}}},
      {0b1111, 0, {{l0[0], l0[3]}}},           // bit N is cleared
      {0b101, 0, {{l0[0], l0[1]}, {l0[2], l0[3]}}},
      {0b010, 0, {{l0[1], l0[2]}}},
      {0b011, 0, {{l0[0], l0[2]}}},
      {0, 0, {}},
      {0b110, 1, {{l1[1], l1[3]}}},
      {-1, 7, {{l1[0], l1[3]}}},               // clamped to the last level
      {-1, -3, {{l0[0], l0[3]}}},
  };
  for (const Case& c : cases) {
    auto* buf = static_cast<uint8_t*>(memAlloc(1024, "tags"));
    Packet p{buf, nullptr, nullptr};
    modelDrawCharacter(&p, m, c.mask, c.lod);
    // modelDrawCharacter adds only the REF tags, so the test closes the chain itself to give
    // walkPacket an end. This is the extra 1 in the expected count; a mask of 0 leaves this tag
    // alone.
    packetTag(&p, dmaTag(DMA_TAG_RET, 0));
    std::vector<PacketTag> tags = walkPacket(buf);
    ASSERT_EQ(tags.size(), c.runs.size() + 1) << c.mask << " lod " << c.lod;
    for (size_t i = 0; i < c.runs.size(); ++i) {
      EXPECT_EQ(tags[i].id, DMA_TAG_REF);
      EXPECT_EQ(tags[i].address, base + c.runs[i].first);
      // DMA lengths count quadwords of 16 bytes, while the table holds byte offsets.
      EXPECT_EQ(tags[i].qwc, (c.runs[i].second - c.runs[i].first) / 16);
    }
    memFree(buf);
  }
  // A resource that says it has no level of detail is drawn with level 0.
  _modelHeader* none = loadModel(threeChunks(0));
  // Loading turns the level byte of 0 into a count of 1, so a request for level 1 is clamped to
  // level 0 and gets the very same table.
  EXPECT_EQ(none->lodCount, 1);
  EXPECT_EQ(modelChunkOffsets(none, 1), modelChunkOffsets(none, 0));
}

TEST_F(Model, LoadRefusesBadResources) {
  const Bytes good = threeChunks();
  // The patch helpers take the bytes by value, so each case damages its own copy and `good` stays
  // intact for the next one.
  auto patch8 = [](Bytes b, size_t at, uint8_t v) {
    b[at] = v;
    return b;
  };
  auto patch32 = [](Bytes b, size_t at, uint32_t v) {
    std::memcpy(&b[at], &v, 4);
    return b;
  };
  uint32_t size = static_cast<uint32_t>(good.size());
  uint32_t first, second;
  // The words at 40, 44 and 48 are the first entries of level 0's chunk table. The cases below
  // move the first off its place, push the second past the end, and put the third 16 bytes before
  // the second.
  std::memcpy(&first, &good[40], 4);
  std::memcpy(&second, &good[44], 4);
  // A model without chunks is small enough for its unit offsets to point past it.
  const Bytes tiny = ModelWriter(-1).build();
  // The values sit just past a limit or well outside the resource. A chunk count of 64 is the
  // first above 63, and a shadow block offset of 0x10 units means byte 256, which lies beyond the
  // end of `tiny`.
  const struct {
    Bytes bytes;
    const char* why;
  } cases[] = {
      {Bytes(good.begin(), good.begin() + 30), "shorter than its header"},
      {patch8(good, 18, 64), "more than 63 chunks"},
      {patch32(good, 40, first + 4), "chunk data outside the resource"},
      {patch32(good, 44, size + 16), "chunk data outside the resource"},
      {patch32(good, 48, second - 16), "chunk data out of order"},
      {patch8(tiny, 39, 0x10), "trail points outside the resource"},
      {patch8(patch8(good, 16, 0x40), 35, 0), "glow table without its end"},
      {patch8(tiny, 36, 0x10), "shadow block outside the resource"},
  };
  LogCapture log;
  for (const auto& c : cases)
    EXPECT_EQ(CAPTURE_FATAL(loadModel(c.bytes)), std::string("bad model 'test.vif': ") + c.why + "\n");
  // The character's shadow block claims more points than its stream holds.
  Bytes character = toolwriters::characterModel().build();
  // Byte 36 gives the shadow block's place in units of 16 bytes. The block opens with the stream's
  // length in quadwords, and the point count is the word after it, which is why the patch goes to
  // block + 4.
  uint32_t block = character[36] * 16u;
  EXPECT_EQ(CAPTURE_FATAL(loadModel(patch32(character, block + 4, 200))),
            "bad model 'test.vif': shadow block runs past the end\n");
}

// The lump layer hands every "vif" entry to the checks when its lump loads.
TEST_F(Model, LumpsInitialiseTheirModels) {
  toolwriters::LumpWriter w;
  Bytes good = threeChunks(0);
  w.add("a.vif", good);
  Bytes bad = good;
  // Only the second entry is damaged, so the message must name b.vif and a.vif must have passed
  // its checks before the load stopped.
  bad[18] = 70;
  w.add("b.vif", bad);
  Bytes image = w.build();
  void* at = place(image);
  LogCapture log;
  EXPECT_EQ(CAPTURE_FATAL(lumpAdd(at, "models.lmp", static_cast<int>(image.size()))),
            "bad model 'b.vif': more than 63 chunks\n");
  // The entry before the bad one can still be found and is initialised: its level byte of 0 now
  // reads as a count of 1.
  auto* a = static_cast<_modelHeader*>(lumpFind(at, "a.vif").data);
  EXPECT_EQ(a->resourceSize, good.size());
  EXPECT_EQ(a->lodCount, 1);
}

// ---- queries --------------------------------------------------------------------------------

TEST_F(Model, QueriesAnswerFromTheHeaderAndTables) {
  using namespace toolwriters;
  _modelHeader* m = loadModel(characterModel().build());
  // One bit for each of the character's chunks. The queries' results are cut down to these bits,
  // so whatever is set above them does not matter here.
  const uint64_t all = (1u << kCharacterChunks) - 1;
  // Chunk groups: none or 0 gives the default; each selected group shows,
  // then hides.
  EXPECT_EQ(modelGetActiveChunks(m, 0) & all, all & ~(1u << kChunkCape));
  // The second argument is itself a mask of groups. Bit 0 shows the cape that the default hides,
  // bit 1 hides the left arm, and 3 does both: the cape is shown and the arm is gone.
  EXPECT_EQ(modelGetActiveChunks(m, 1) & all, all);
  EXPECT_EQ(modelGetActiveChunks(m, 2) & all, all & ~(1u << kChunkCape) & ~(1u << kChunkArmL));
  EXPECT_EQ(modelGetActiveChunks(m, 3) & all, all & ~(1u << kChunkArmL));
  EXPECT_TRUE(modelGetChangePresence(m, 0));
  EXPECT_TRUE(modelGetChangePresence(m, 1));

  int lo[3], hi[3];
  modelGetBoundingBox(m, 1 << kChunkLegs, &lo[0], &lo[1], &lo[2], &hi[0], &hi[1], &hi[2]);
  EXPECT_EQ(std::vector<int>(lo, lo + 3), (std::vector<int>{-8, -3, 0}));
  EXPECT_EQ(std::vector<int>(hi, hi + 3), (std::vector<int>{8, 3, 34}));
  // With no chunk selected the box keeps its starting extremes, low at 100000 and high at -100000.
  // A low bound above the high one therefore means an empty box.
  modelGetBoundingBox(m, 0, &lo[0], &lo[1], &lo[2], &hi[0], &hi[1], &hi[2]);
  EXPECT_EQ(lo[0], 100000);
  EXPECT_EQ(hi[2], -100000);
  EXPECT_EQ(modelGetNmTri(m, 1 << kChunkLegs), 2 * 24);  // two boxes, two strips a face
  EXPECT_EQ(modelGetNmTri(m, -1), 9 * 24 + 24);
  EXPECT_EQ(modelGetPrimaryBone(m, kChunkBody), kCharSpine);
  EXPECT_EQ(modelGetPrimaryBone(m, kChunkArmR), kCharArmR);
  ASSERT_NE(modelGetCollision(m, 0), nullptr);
  EXPECT_EQ(static_cast<uint8_t*>(modelGetCollision(m, 0))[23], 0x5A);
  EXPECT_EQ(modelGetCollision(m, 100000), nullptr);  // past the resource

  Point3 hilt, tip;
  // The result is false for the character, yet tip is still filled in. A caller has to go by the
  // return value and not by whether the points changed.
  EXPECT_FALSE(modelGetWeaponTrailPos(m, &hilt, &tip));
  EXPECT_FLOAT_EQ(tip.z, 38.0f);
  _modelHeader* sword = loadModel(characterSword().build());
  EXPECT_TRUE(modelGetWeaponTrailPos(sword, &hilt, &tip));
  EXPECT_FLOAT_EQ(hilt.z, 4.5f);
  EXPECT_EQ(modelGetCollision(sword, 0), nullptr);

  // Shadow points: the character form places them like attachments.
  EXPECT_EQ(modelGetNmShadowPoints(m), 9);
  Point3 at;
  float radius;
  Matrix33 o;
  // The head's point lies on the vertical axis 63 units up, so yaw cannot move it sideways. Scaled
  // by 2 and moved by 10 it ends at 136. The radius word carries the bone number times 4 in its
  // low bits, and these are not stripped but scaled along with the rest.
  modelGetShadowPos(m, nullptr, Point3{100, 200, 10}, 16384, 2, &at, &radius, &o, 2.0f);
  EXPECT_NEAR(at.x, 100.0f, 1e-3f);
  EXPECT_NEAR(at.y, 200.0f, 1e-3f);
  EXPECT_NEAR(at.z, 10.0f + 63.0f * 2, 1e-3f);
  EXPECT_FLOAT_EQ(radius, (0x0A00 | kCharHead * 4) * 2.0f);
  // Index 9 is one past the last of the 9 points. The call then falls back to the position passed
  // in, a radius of 0 and an unturned matrix, so the outputs are still defined.
  modelGetShadowPos(m, nullptr, Point3{1, 2, 3}, 0, 9, &at, &radius, &o, 1.0f);
  EXPECT_FLOAT_EQ(at.x, 1.0f);
  EXPECT_FLOAT_EQ(radius, 0.0f);
  EXPECT_FLOAT_EQ(o.m[1][1], 1.0f);
}

// Point 45 starts the second group, 16 bytes further than the stride says.
TEST_F(Model, ShadowPointsLieInGroupsOf45) {
  ModelWriter w(1);
  w.setChunk(0, 0, {});
  std::vector<toolwriters::ModelShadowPoint> points(50);
  // Each point's x is its own index, so reading the wrong point gives a wrong number at once.
  for (int i = 0; i < 50; ++i) points[i] = toolwriters::ModelShadowPoint{{static_cast<float>(i), 0, 0}, 0x0100, 0};
  w.setShadowPoints(points);
  _modelHeader* m = loadModel(w.build());
  Matrix34 id;
  matIdent(&id);
  // Points 44 and 45 are the two sides of the group boundary; 0 and 49 are the ends of the list.
  for (int i : {0, 44, 45, 49}) {
    Point3 p;
    float r;
    modelGetShadowPos(m, &id, i, &p, &r);
    EXPECT_FLOAT_EQ(p.x, static_cast<float>(i));
    EXPECT_FLOAT_EQ(r, 256.0f);
  }
  // Points take 8 bytes each from block + 32. Point 45 would be at 32 + 360 = 392 by stride alone,
  // but the gap between groups moves it to 408. Coordinates are stored in sixteenths, so an x of
  // 45 is held as 720.
  const uint8_t* block = reinterpret_cast<uint8_t*>(m) + m->shadowBlock * 16;
  int16_t x45;
  std::memcpy(&x45, block + 32 + 8 * 45 + 16, 2);
  EXPECT_EQ(x45, 45 * 16);
}

// Attachments follow their bone: the hand's point moves with the forearm.
TEST_F(Model, AttachmentPointsFollowTheirBone) {
  using namespace toolwriters;
  _modelHeader* m = loadModel(characterModel().build());
  AnimationHeader* swing = loadAnim(characterAnimation(CharacterMove::Swing).build());
  Point3 pos, dir;
  // Without an animation state the point comes back in the rest pose. That position, (11, 0, 34),
  // is the one carried through the bone matrix below.
  modelGetAttachmentPos(m, nullptr, 0, &pos, &dir);
  EXPECT_NEAR(pos.x, 11.0f, 1e-4f);
  EXPECT_NEAR(pos.z, 34.0f, 1e-4f);
  AnimationState4 s;
  animAdd(&s, swing, kAnimHold);
  float furthest = 0.0f;
  for (int tick = 0; tick < 30; ++tick) {
    animAdvanceAnimation(&s, nullptr, nullptr, nullptr);
    Matrix34 bone;
    // The expected position is worked out separately, by putting the rest position through the
    // forearm's matrix, and is compared on each tick of the swing.
    animGetBoneMatrix(&s, kCharForearmR, &bone);
    Point3 hand{11, 0, 34}, want;
    matTransform(&want, &bone, &hand);
    modelGetAttachmentPos(m, &s, 0, &pos, &dir);
    EXPECT_NEAR(pos.x, want.x, 1e-3f) << tick;
    EXPECT_NEAR(pos.y, want.y, 1e-3f) << tick;
    EXPECT_NEAR(pos.z, want.z, 1e-3f) << tick;
    Matrix34 am;
    modelGetAttachmentMatrix(m, &s, 0, &am, 1.0f);
    // Row 3 of the matrix is the translation and row 1 the attachment's direction, so both must
    // agree with what modelGetAttachmentPos returned.
    EXPECT_NEAR(am.m[3][2], want.z, 1e-3f);
    EXPECT_NEAR(am.m[1][1], dir.y, 1e-3f);
    furthest = std::max(furthest, pos.y);
    // Placed in the world: turned by yaw - 16384 through the origin, then moved.
    Point3 wpos, wdir;
    // At a yaw of 16384 the turn is zero and only the mirroring through the origin is left, so x
    // and y change sign and z does not. Scaling comes before the move: the rest position would
    // land at x = 500 - 22 = 478 and z = 7 + 68 = 75.
    modelGetCharAttachmentPos(m, Point3{500, 600, 7}, 16384, &s, 0, &wpos, &wdir, 2.0f);
    EXPECT_NEAR(wpos.x, -pos.x * 2 + 500, 1e-2f);
    EXPECT_NEAR(wpos.y, -pos.y * 2 + 600, 1e-2f);
    EXPECT_NEAR(wpos.z, pos.z * 2 + 7, 1e-2f);
  }
  // Without this check the loop would also pass if the animation never moved the hand.
  EXPECT_GT(furthest, 15.0f);  // the raised arm carries the hand forward
}

// ---- packets ----------------------------------------------------------------------------

Writes writesOf(const PacketTag& t) { return t.writes(); }

TEST_F(Model, CharacterPacketLayout) {
  using namespace toolwriters;
  _modelHeader* m = loadModel(characterModel().build());
  AnimationHeader* idle = loadAnim(characterAnimation(CharacterMove::Idle).build());
  AnimationState s;
  animAdd(&s, idle, kAnimLoop);
  Matrix34 world;
  matMakeTransYaw(&world, Point3{10, 20, 30}, 1000);
  matMakeCharViewMatrix(&worldCharViewMatrix, 1.0f, 0.5333333f, 600.0f, 1.0f, 4095.9375f, 18.0f, 1800.0f);
  // The mask 0b1011 selects chunks 0, 1 and 3. The gap at chunk 2 makes two runs, which are tags 4
  // and 5.
  _drawRecord* rec = modelDraw(m, nullptr, 1, Point3{10, 20, 30}, &world, &s, 0b1011, nullptr, 0);
  ASSERT_NE(rec, nullptr);
  const uint8_t* packet = static_cast<uint8_t*>(hostMainMemPointer(rec->packetAddress));
  EXPECT_EQ(packet, packetBuffer[0]);
  EXPECT_EQ(glistp > packet, true);
  std::vector<PacketTag> tags = walkPacket(packet);
  ASSERT_EQ(tags.size(), 7u);  // header, bones (ref, call), skinned call, two chunk runs, ret
  EXPECT_EQ(tags[0].id, DMA_TAG_CNT);
  EXPECT_EQ(tags[0].vif0, kVifFlush);
  // The length of 5 quadwords is the GIF tag plus the four register writes. A fifth write makes it
  // 6, as in the packet with a second blend setting below.
  EXPECT_EQ(tags[0].vif1, vifDirect(5));
  EXPECT_EQ(writesOf(tags[0]),
            (Writes{{GS_TEXFLUSH, 0}, {GS_TEX0_1, 0}, {GS_ALPHA_1, m->alpha}, {GS_TEST_1, 0x507F5}}));
  uint64_t tex0Reg;
  // The DMA tag, the GIF tag and the GS_TEXFLUSH write take 16 bytes each, so the GS_TEX0_1 value
  // is at byte 48 and its register number at byte 56. Another write placed ahead of it would move
  // it.
  std::memcpy(&tex0Reg, packet + 56, 8);
  EXPECT_EQ(tex0Reg, uint64_t{GS_TEX0_1});  // the fourth quadword
  std::vector<uint32_t> w = tags[0].words();
  EXPECT_EQ(w[0], 0x6C04C000u);
  Matrix44 view;
  // The world matrix comes first and the camera second; swapped, the product would be a different
  // matrix.
  matMul(&view, &world, &worldCharViewMatrix);
  for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(std::bit_cast<float>(w[1 + i]), view.m[i / 4][i % 4]);
  EXPECT_EQ(w[17], vifItop(1));
  EXPECT_EQ(w[18], vifMscal(2));
  EXPECT_EQ(w[19], 0x6C03C000u);  // the light block
  EXPECT_EQ(tags[1].id, DMA_TAG_REF);
  // The bones are not copied into the packet. The tag points at s.result, so the animation state
  // must keep its contents until the packet has been sent.
  EXPECT_EQ(tags[1].address, addr(s.result));
  EXPECT_EQ(tags[2].vif0, vifMscal(58));
  EXPECT_EQ(tags[3].vif0, vifMscal(12));
  EXPECT_EQ(tags[4].id, DMA_TAG_REF);
  EXPECT_EQ(tags[5].id, DMA_TAG_REF);
  EXPECT_EQ(tags[6].id, DMA_TAG_RET);
  EXPECT_EQ(tags[6].qwc, 0u);

  // Chained after another record: the parent's bones stay, none are sent.
  _drawRecord* chained = modelDraw(m, nullptr, 1, Point3{}, &world, &s, -1, rec, 0);
  tags = walkPacket(hostMainMemPointer(chained->packetAddress));
  ASSERT_EQ(tags.size(), 4u);
  EXPECT_EQ(tags[1].vif0, vifMscal(12));
  // The link is held as a main memory address, not as a host pointer.
  EXPECT_EQ(rec->next, addr(chained));
  EXPECT_EQ(rec->flags & 0x2, 0x2u);

  // Rigid, with a second blend setting and a fade; all chunks in one run, the
  // header's tag becomes the ret when nothing follows a final cnt.
  ModelWriter rw(1);
  rw.setChunk(0, 0, toolwriters::modelBox({0, 0, 0}, {1, 1, 1}, 0));
  rw.setFlags(0x10);
  rw.setFixAlpha(0x30);
  _modelHeader* r = loadModel(rw.build());
  // A fade of 28 comes out as a fixed alpha of 100, which is 128 - 28. It sits in the upper half
  // of GS_ALPHA_1, while the model's own 0x30 goes to GS_ALPHA_2 untouched by the fade.
  modelSetFade(28);
  rec = modelDraw(r, nullptr, 3, Point3{}, &world, nullptr, -1, nullptr, 0);
  tags = walkPacket(hostMainMemPointer(rec->packetAddress));
  ASSERT_EQ(tags.size(), 4u);
  EXPECT_EQ(tags[0].vif1, vifDirect(6));
  EXPECT_EQ(writesOf(tags[0])[2], (std::pair<int, uint64_t>{GS_ALPHA_1, 0x64 | uint64_t{100} << 32}));
  EXPECT_EQ(writesOf(tags[0])[3], (std::pair<int, uint64_t>{GS_ALPHA_2, 0x64 | uint64_t{0x30} << 32}));
  EXPECT_EQ(tags[1].vif0, vifMscal(30));
  EXPECT_EQ(tags[3].id, DMA_TAG_RET);
}

// The interface preview's fixed light and the effect's depth bias.
TEST_F(Model, MatrixAndEffectPackets) {
  _modelHeader* m = loadModel(threeChunks());
  Matrix44 preview;
  matMakeCharViewMatrix(&preview, 1.0f, 0.5333333f, 600.0f, 1.0f, 4095.9375f, 18.0f, 1800.0f);
  _drawRecord* rec = modelDrawMatrix(m, nullptr, 5, Point3{}, &preview, 2.0f, nullptr, 0b001, nullptr);
  std::vector<PacketTag> tags = walkPacket(hostMainMemPointer(rec->packetAddress));
  ASSERT_EQ(tags.size(), 4u);  // set-up with lights, rigid call, chunk 0, ret
  std::vector<uint32_t> w = tags[0].words();
  EXPECT_EQ(w[17], vifItop(0));  // no clipping
  EXPECT_EQ(w[18], vifMscal(2));
  EXPECT_EQ(w[19], 0x6C03C000u);
  // Only the first float of each quadword is set: the one light's direction is spread over the
  // three quadwords, and the remaining places stay zero.
  const float dirs[12] = {-0.156f, 0, 0, 0, -1.96f, 0, 0, 0, 0.36f, 0, 0, 0};
  for (int i = 0; i < 12; ++i) EXPECT_FLOAT_EQ(std::bit_cast<float>(w[20 + i]), dirs[i]);
  EXPECT_EQ(w[32], vifMscal(16));
  EXPECT_EQ(w[33], 0x6D058000u);
  // The colours follow as 16-bit values, two to a word. A brightness of 2.0 gives 70 and 60 in the
  // first word, and the nine words after it must be zero.
  EXPECT_EQ(w[34], 70u | 60u << 16);  // brightness x 35, x 30
  for (int i = 35; i < 44; ++i) EXPECT_EQ(w[i], 0u);
  EXPECT_EQ(w[44], vifMscal(36));
  EXPECT_EQ(tags[1].vif0, vifMscal(30));

  Matrix34 world;
  matIdent(&world);
  // modelDrawMatrix was handed its whole matrix, but modelDrawEffect takes only a world matrix and
  // combines it with this global camera. With an identity world the result is the camera itself
  // plus the bias.
  matMakeCharViewMatrix(&worldCharViewMatrix, 1.0f, 0.5333333f, 600.0f, 1.0f, 4095.9375f, 18.0f, 1800.0f);
  rec = modelDrawEffect(m, nullptr, 3, &world, 0.5f, nullptr, -1);
  tags = walkPacket(hostMainMemPointer(rec->packetAddress));
  ASSERT_EQ(tags.size(), 4u);  // set-up, rigid call, one chunk run, the closing part as the ret
  EXPECT_EQ(tags[0].writes(), (Writes{{GS_TEXFLUSH, 0}, {GS_TEX0_1, 0}, {GS_ALPHA_1, m->alpha}, {GS_TEST_1, 0x51001},
                                      {GS_DTHE, 0}}));
  w = tags[0].words();
  // The bias is added to the depth column as a multiple of the w column. After the division by w,
  // (z + w * k) / w is z / w + k, so the depth shifts by the same amount at any distance. Here k
  // is 0.5 times 2 to the 42nd.
  for (int r = 0; r < 4; ++r)
    EXPECT_FLOAT_EQ(std::bit_cast<float>(w[1 + 4 * r + 2]),
                    worldCharViewMatrix.m[r][2] + worldCharViewMatrix.m[r][3] * 0.5f * 4398046511104.0f);
  EXPECT_EQ(tags[3].id, DMA_TAG_RET);
  // Dithering was switched off in the set-up, so the ret carries the write that turns it on again
  // for whatever is drawn next.
  EXPECT_EQ(tags[3].writes(), (Writes{{GS_DTHE, 1}}));
}

TEST_F(Model, OptionsWrapThePacketInTheirWrites) {
  ModelWriter w(1);
  w.setChunk(0, 0, toolwriters::modelBox({0, 0, 0}, {1, 1, 1}, 0));
  _modelHeader* m = loadModel(w.build());
  Matrix34 world;
  matIdent(&world);
  // The restore takes its rows from these globals. They come out as 16 and 240, each 8/7 of the
  // value set here.
  engineScissory1 = 14;
  engineScissory2 = 210;
  const uint64_t rows = gsScissor(0, 1023, 16, 240);
  struct Case {
    const char* name;
    void (*set)();
    Writes before, after;
  };
  // In the scissor case only the rows narrow: the start stays 20, the end is held to 511 and the
  // columns remain 0 to 1023. The two test options merge into one value: against 0x50013, one
  // gives 0x52011 and the other 0x30013, and together they give 0x32011. Their restore names only
  // GS_TEST_2, as modelDraw's header writes GS_TEST_1 itself.
  const Case cases[] = {
      {"none", [] {}, {}, {}},
      {"no z write", modelSetNoZWrite, {{GS_ZBUF_1, zwritesOff}, {GS_ZBUF_2, zwritesOff}},
       {{GS_ZBUF_1, zwritesOn}, {GS_ZBUF_2, zwritesOn}}},
      {"dither", modelSetPosDither, {{GS_DIMX, 0x1212303012123030ull}}, {{GS_DIMX, 0x3131757531317575ull}}},
      {"scissor", [] { modelSetScissor(-5, 20, 600, 700); },
       {{GS_SCISSOR_1, gsScissor(0, 1023, 20, 511)}, {GS_SCISSOR_2, gsScissor(0, 1023, 20, 511)}},
       {{GS_SCISSOR_1, rows}, {GS_SCISSOR_2, rows}}},
      {"no fb write", modelSetNoFBWrite, {{GS_TEST_1, 0x52011}, {GS_TEST_2, 0x52011}}, {{GS_TEST_2, 0x50013}}},
      {"no z read", modelSetNoZRead, {{GS_TEST_1, 0x30013}, {GS_TEST_2, 0x30013}}, {{GS_TEST_2, 0x50013}}},
      {"both tests", [] { modelSetNoFBWrite(); modelSetNoZRead(); },
       {{GS_TEST_1, 0x32011}, {GS_TEST_2, 0x32011}}, {{GS_TEST_2, 0x50013}}},
      {"wireframe", modelSetWireframe, {{GS_PRMODECONT, 0}, {GS_PRMODE, 0x80}}, {{GS_PRMODECONT, 1}}},
  };
  for (const Case& c : cases) {
    // Clears the options of the case before, which would otherwise add their own writes to this
    // packet.
    modelResetOptionalParams();
    c.set();
    _drawRecord* rec = modelDraw(m, nullptr, 1, Point3{}, &world, nullptr, -1, nullptr, 0);
    std::vector<PacketTag> tags = walkPacket(hostMainMemPointer(rec->packetAddress));
    const bool any = !c.before.empty();
    // header, [options,] rigid call, chunk run, [restore,] ret: the last cnt
    // (the restore) becomes the ret.
    ASSERT_EQ(tags.size(), any ? 5u : 4u) << c.name;
    if (!any) continue;
    // The options come after the header, so their GS_TEST_1 value replaces the one the header has
    // just written.
    EXPECT_EQ(tags[1].writes(), c.before) << c.name;
    EXPECT_EQ(tags[1].vif0, kVifNop);
    EXPECT_EQ(tags[2].vif0, vifMscal(30));
    EXPECT_EQ(tags[4].writes(), c.after) << c.name;
    // The flush makes the VIF wait until the model's drawing is finished. Without it the registers
    // could change back while primitives are still on their way.
    EXPECT_EQ(tags[4].vif0, kVifFlush);
    EXPECT_EQ(tags[4].id, DMA_TAG_RET);
  }
  modelResetOptionalParams();
}

TEST_F(Model, AttachmentPacketsReuseTheParentsState) {
  using namespace toolwriters;
  _modelHeader* body = loadModel(characterModel().build());
  _modelHeader* sword = loadModel(characterSword().build());
  Matrix34 world;
  matIdent(&world);
  // The parent has to be drawn first: its record is what the attachment chains to, and its packet
  // leaves the bones in place.
  _drawRecord* parent = modelDraw(body, nullptr, 1, Point3{}, &world, nullptr, -1, nullptr, 0);
  for (bool flip : {false, true}) {
    modelResetOptionalParams();
    if (flip) modelSetAttachmentFlip();
    _drawRecord* rec = modelDrawAttachment(sword, nullptr, 0, body, parent, -1, -1, 0);
    ASSERT_NE(rec, nullptr);
    std::vector<PacketTag> tags = walkPacket(hostMainMemPointer(rec->packetAddress));
    ASSERT_EQ(tags.size(), 3u);  // set-up, one chunk run, ret
    EXPECT_EQ(tags[0].writes(), (Writes{{GS_TEXFLUSH, 0}, {GS_TEX0_1, 0}, {GS_ALPHA_1, sword->alpha}}));
    std::vector<uint32_t> w = tags[0].words();
    EXPECT_EQ(w[0], 0x6001C000u);
    // The bone is sent as its number times four, the same scaling that the shadow points use.
    EXPECT_EQ(w[1], uint32_t{kCharForearmR * 4});
    EXPECT_EQ(w[2], 0x6C038001u);
    // The matrix is sent transposed, with the hand's position in the fourth column and not in a
    // row of its own. Flipping negates the x axis but leaves the position at 11, so the sword is
    // mirrored without leaving the hand.
    const float want[3][4] = {{flip ? -1.0f : 1.0f, 0, 0, 11}, {0, 1, 0, 0}, {0, 0, 1, 34}};
    for (int k = 0; k < 3; ++k)
      for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(std::bit_cast<float>(w[3 + 4 * k + i]), want[k][i]);
    EXPECT_EQ(w[15], vifMscal(26));
    // Program 58 follows the bones when a body sends them; an attachment must not call it, since
    // the bones it hangs on are the parent's.
    for (const PacketTag& t : tags) EXPECT_NE(t.vif0, vifMscal(58));
    EXPECT_EQ(parent->next, addr(rec));
  }
  // An attachment without a default point gets no matrix.
  modelResetOptionalParams();
  ModelWriter plain(1);
  plain.setChunk(0, 0, modelBox({0, 0, 0}, {1, 1, 1}, 0));
  _modelHeader* loose = loadModel(plain.build());
  _drawRecord* rec = modelDrawAttachment(loose, nullptr, 0, body, parent, -1, 0, 0);
  std::vector<PacketTag> tags = walkPacket(hostMainMemPointer(rec->packetAddress));
  EXPECT_TRUE(tags[0].words().empty() || tags[0].words()[0] == 0);
  // A null attachment gives a null record, so a caller has to check the result before using its
  // packet.
  EXPECT_EQ(modelDrawAttachment(nullptr, nullptr, 0, body, parent, -1, 0, 0), nullptr);
}

TEST_F(Model, HaloPassesDrawTheModelAgainFirst) {
  _modelHeader* sword = loadModel(toolwriters::characterSword().build());
  Matrix34 world;
  matIdent(&world);
  modelSetHalo(defaultHalos, 2);
  _drawRecord* rec = modelDraw(sword, nullptr, 1, Point3{}, &world, nullptr, -1, nullptr, 0);
  std::vector<PacketTag> tags = walkPacket(hostMainMemPointer(rec->packetAddress));
  // header, rigid call, halo on, (halo set-up, chunk run) x 2, halo off call,
  // restore writes, chunk run, ret
  ASSERT_EQ(tags.size(), 11u);
  EXPECT_EQ(tags[2].writes(), (Writes{{GS_PRMODECONT, 0}, {GS_PRMODE, 0x48}, {GS_ALPHA_1, 0x48}, {GS_TEST_1, 0x71001}}));
  // Each halo takes two tags, its set-up and a chunk run: 3 and 4 for the first, 5 and 6 for the
  // second.
  for (int i = 0; i < 2; ++i) {
    const PacketTag& t = tags[3 + 2 * i];
    EXPECT_EQ(t.vif0, kVifFlushA);
    EXPECT_EQ(t.vif1, 0x6002C000u);
    std::vector<uint32_t> w = t.words();
    EXPECT_EQ(w[0], 1u);
    EXPECT_FLOAT_EQ(std::bit_cast<float>(w[1]), defaultHalos[i].size);
    EXPECT_EQ(w[2], 0x6E01C002u);
    EXPECT_EQ(w[3], uint32_t{defaultHalos[i].r} | uint32_t{defaultHalos[i].g} << 8 | uint32_t{defaultHalos[i].b} << 16 |
                        uint32_t{defaultHalos[i].a} << 24);
    EXPECT_EQ(w[4], vifMscal(42));
    EXPECT_EQ(tags[4 + 2 * i].id, DMA_TAG_REF);
  }
  EXPECT_EQ(tags[7].words()[1], vifMscal(42));
  // These writes have to come before the model's own chunk run in tags[9], or the model itself
  // would be drawn with the halo's blending and tests.
  EXPECT_EQ(tags[8].writes(), (Writes{{GS_PRMODECONT, 1}, {GS_ALPHA_1, sword->alpha}, {GS_TEST_1, 0x507F5}}));
  // The glow at the tip faces the identity camera's viewing axis (+z).
  EXPECT_EQ(nmPlacedGlows, 1);
  EXPECT_FLOAT_EQ(placedGlows[0].position.z, 38.0f);
}

// The shadow packet: render target set-up, bones, per casting light the
// silhouette, the target's clear, the shadow stream and the ground quad,
// then context 2 restored.
TEST_F(Model, ShadowPacketLayout) {
  using namespace toolwriters;
  Bytes image = engineLumpImage();
  // The render target comes from this lump. Without it modelDrawShadow returns null, as the end of
  // this test shows.
  lumpAdd(place(image), "engine.lmp", static_cast<int>(image.size()));
  lookFrom(Point3{0, -300, 40});
  _modelHeader* body = loadModel(characterModel().build());
  Matrix34 world;
  matIdent(&world);
  // The setter scales by 0.25, so the working brightness is 0.5. This turns the quad's colour of
  // 24 into 12, the 0x0C in each colour byte checked below.
  modelSetGlobalShadowBrightness(2.0f);
  _drawRecord* rec = modelDrawShadow(body, 1, &world, nullptr, -1);
  ASSERT_NE(rec, nullptr);
  EXPECT_EQ(rec->flags, 0x10u);
  EXPECT_EQ(rec->texture, addr(modelShadowTarget()));
  std::vector<PacketTag> tags = walkPacket(hostMainMemPointer(rec->packetAddress));
  ASSERT_EQ(tags.size(), 7u);  // set-up, rigid bones, silhouette, clear, stream, quad, restore
  EXPECT_EQ(tags[0].writes(),
            (Writes{{GS_TEXFLUSH, 0},
                    {GS_TEX0_1, 0},
                    {GS_FRAME_2, 0x2020000},
                    {GS_TEST_2, 0x31001},
                    {GS_XYOFFSET_2, gsXyoffset(1984 * 16, 1984 * 16)},
                    {GS_SCISSOR_2, gsScissor(0, 127, 0, 127)},
                    {GS_DIMX, 0x1212303012123030ull},
                    {GS_TEX0_2, 0x310000 / 256 | 0x2000000154004000ull},
                    {GS_TEX1_2, 1},
                    {GS_ALPHA_2, 0x8000000068ull},
                    {GS_TEST_1, 0x51001},
                    {GS_ALPHA_1, 0x80000000A1ull}}));
  uint64_t frame2Reg;
  std::memcpy(&frame2Reg, hostMainMemPointer(rec->packetAddress + 72), 8);
  EXPECT_EQ(frame2Reg, uint64_t{GS_FRAME_2});  // its page at byte 64 for the engine
  EXPECT_EQ(tags[1].vif0, vifMscal(30));
  // Only the sun casts (the stand-in's lights): from (-1, -1) it leans the
  // silhouette by +(73/128, 73/128) / 3 per unit of height.
  EXPECT_EQ(tags[2].vif0, kVifFlushA);
  EXPECT_EQ(tags[2].vif1, vifItop(0x300));
  std::vector<uint32_t> w = tags[2].words();
  EXPECT_EQ(w[0], 0x6C054300u);
  // The lean is about 0.19 sideways for each unit of height. It sits in the third row, which is
  // multiplied by a point's z, and is enlarged by the same 1.5 as the axes.
  const float lean = 73.0f / 128 * 0.3333333f;
  const float rows[4][4] = {{1.5f, 0, 0, 0}, {0, 1.5f, 0, 0}, {lean * 1.5f, lean * 1.5f, 1.5f, 0}, {526336, 526336, 0, 1}};
  for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(std::bit_cast<float>(w[1 + i]), rows[i / 4][i % 4]) << i;
  EXPECT_EQ(uint64_t{w[17]} | uint64_t{w[18]} << 32, gsGifTag(0, true, true, 0x356, GS_GIF_PACKED, 4));
  EXPECT_EQ(w[19], 0x5353u);
  EXPECT_EQ(w[21], 0x60014305u);
  EXPECT_FLOAT_EQ(std::bit_cast<float>(w[22]), 0.008f);
  EXPECT_EQ(w[23], vifMscal(46));
  EXPECT_EQ(w[24], kVifFlushA);
  // Four corners make two sprites, each 64 pixels wide and 128 high. Side by side they cover the
  // 128 by 128 target, whose origin GS_XYOFFSET_2 puts at 1984; coordinates are in sixteenths of a
  // pixel.
  EXPECT_EQ(tags[3].writes(), (Writes{{GS_RGBAQ, 0x80000000},
                                      {GS_PRIM, 0x206},
                                      {GS_XYZ2, gsXyz2(1984 * 16, 1984 * 16, 0)},
                                      {GS_XYZ2, gsXyz2(2048 * 16, 2112 * 16, 0)},
                                      {GS_XYZ2, gsXyz2(2048 * 16, 1984 * 16, 0)},
                                      {GS_XYZ2, gsXyz2(2112 * 16, 2112 * 16, 0)},
                                      {GS_RGBAQ, 0x80808080}}));
  EXPECT_EQ(tags[4].id, DMA_TAG_REF);
  // The stream is sent straight from the resource. It starts 16 bytes into the block, after the
  // quadword that holds its length and the point count.
  EXPECT_EQ(tags[4].address, addr(body) + body->shadowBlock * 16 + 16);
  uint32_t streamQwords;
  std::memcpy(&streamQwords, reinterpret_cast<uint8_t*>(body) + body->shadowBlock * 16, 4);
  EXPECT_EQ(tags[4].qwc, streamQwords);
  Writes quad = tags[5].writes();
  ASSERT_EQ(quad.size(), 15u);
  EXPECT_EQ(quad[1], (std::pair<int, uint64_t>{GS_RGBAQ, 0x800C0C0Cull}));  // 24 x 0.5
  EXPECT_EQ(quad[2], (std::pair<int, uint64_t>{GS_PRIM, 0x54}));
  EXPECT_EQ(tags[6].id, DMA_TAG_RET);
  EXPECT_EQ(tags[6].writes()[0], (std::pair<int, uint64_t>{GS_FRAME_2, 0x2100000}));

  // A model without a shadow block, a scale of 0 and a shadow too close to
  // the camera draw nothing; mode -1 skips the distance test.
  _modelHeader* sword = loadModel(characterSword().build());
  EXPECT_EQ(modelDrawShadow(sword, 1, &world, nullptr, -1), nullptr);
  modelSetShadowScale(0.0f);
  EXPECT_EQ(modelDrawShadow(body, 1, &world, nullptr, -1), nullptr);
  // Takes back the scale of 0, so that a null result below can come only from the distance test.
  modelResetOptionalParams();
  Matrix34 near = world;
  near.m[3][1] = -250;  // 50 units in front of the camera
  EXPECT_EQ(modelDrawShadow(body, 1, &near, nullptr, 0), nullptr);
  EXPECT_NE(modelDrawShadow(body, 1, &near, nullptr, -1), nullptr);
  // At the origin the shadow is 300 units from the camera and passes the same test that refused it
  // at 50.
  EXPECT_NE(modelDrawShadow(body, 1, &world, nullptr, 0), nullptr);
  // A quad that would leave the GS's coordinate range is left out: no
  // primitive is sent at wrapped coordinates.
  Matrix34 behind = world;
  // This is 20 units behind the camera. The record is still made, with one tag fewer because the
  // ground quad is dropped.
  behind.m[3][1] = -320;
  tags = walkPacket(hostMainMemPointer(modelDrawShadow(body, 1, &behind, nullptr, -1)->packetAddress));
  ASSERT_EQ(tags.size(), 6u);
  for (const PacketTag& t : tags)
    for (const auto& wr : t.writes()) EXPECT_FALSE(wr.first == GS_PRIM && wr.second == 0x54);
  // Drops the loaded lump, so that the bare one added next under the same name is where the render
  // target is looked for.
  lumpClear(INT_MAX);
  // An engine lump without the render target: nothing is drawn rather than
  // a packet aimed at no texture.
  toolwriters::LumpWriter bare;
  bare.add("empty.txt", toolwriters::Bytes{0});
  Bytes bareImage = bare.build();
  lumpAdd(place(bareImage), "engine.lmp", static_cast<int>(bareImage.size()));
  // Makes sure the target really is missing; otherwise a null result from the draw below could
  // have another cause.
  ASSERT_EQ(modelShadowTarget(), nullptr);
  EXPECT_EQ(modelDrawShadow(body, 1, &world, nullptr, -1), nullptr);
  lumpClear(INT_MAX);
}

TEST_F(Model, ShadowBrightness) {
  modelSetGlobalShadowBrightness(1.0f);
  EXPECT_FLOAT_EQ(shadowBrightness, 0.25f);
  EXPECT_FLOAT_EQ(globalShadowBrightness, 0.25f);
  // Changes only the current value: 2.0 times 0.25 is 0.5. The global one stays at 0.25, and the
  // reset brings the current one back to it.
  modelSetShadowBrightness(2.0f);
  EXPECT_FLOAT_EQ(shadowBrightness, 0.5f);
  modelResetOptionalParams();
  EXPECT_FLOAT_EQ(shadowBrightness, 0.25f);
}

}  // namespace
