/*
 * Drives rigid bodies of class PhProp one frame at a time and checks what a frame leaves in
 * momentum, contact flags, sounds, particles and the object lists. The fixture builds a small
 * model and named sounds in memory lumps; a test then makes a body, writes the fields it needs
 * straight into it, calls msg_run by hand and reads the result. Bodies made by upright() start
 * without spin or speed, so the expected numbers can be worked out on paper. Some tests load a
 * real world for ground or water, while others write groundHeight themselves. Frame number,
 * players, random state and lists are globals shared with the game code, so the order of writes
 * and calls matters.
 */
#include "gamecore/objects/phprop.h"

#include <gtest/gtest.h>

#include <memory>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "gamecore/graphics/anim.h"
#include "gamecore/graphics/particle.h"
#include "gamecore/props/fxkit.h"
#include "gamecore/world/world.h"
#include "gamecore/objects/itemprop.h"
#include "gamecore/kernel/text.h"
#include "gamecore/sound/sound.h"
#include "gamecore/objects/factory.h"
#include "gamecore/objects/game.h"
#include "gamecore/objects/gameobj.h"
#include "gamecore/objects/gametasks.h"
#include "gamecore/objects/prop.h"
#include "gamecore/objects/script.h"
#include "gamecore/player/player.h"
#include "gamecore/kernel/emath.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/props/props.h"
#include "tests/gamecore/objects/objects_fixture.h"
#include "tests/support/call_record.h"
#include "tools/writers/graphics/anim_writer.h"
#include "tools/writers/graphics/model_writer.h"

namespace {

// Ground at 0 around the origin.
std::unique_ptr<TestWorld> groundAtZero() {
  toolwriters::WorldWriter w;
  addGround(w, -160, -160, 160, 160, 0);
  return std::make_unique<TestWorld>(w);
}

// Eight collision points all at one place.
std::array<uint8_t, 24> points(int8_t x, int8_t y, int8_t z) {
  // Three signed bytes a point, x, y, z in turn, so point i starts at byte 3 * i. The cast keeps
  // the bit pattern: -4 is stored as 0xFC.
  std::array<uint8_t, 24> e;
  for (int i = 0; i < 8; ++i) {
    e[3 * i] = static_cast<uint8_t>(x);
    e[3 * i + 1] = static_cast<uint8_t>(y);
    e[3 * i + 2] = static_cast<uint8_t>(z);
  }
  return e;
}

class RigidProps : public ObjectsTest {
 protected:
  void SetUp() override {
    ObjectsTest::SetUp();
    animInit();
    levelFlags = 0;
    // Tests change weight limits and inventories in this global array, so each test starts from
    // fresh players.
    for (playerStruct& p : player) p = playerStruct{};
    nmPlayers = 1;
    toolwriters::LumpWriter fx;
    for (const char* name : {"inv_drop_mdwp_wd.anm", "inv_drop_sm_shield.anm", "inv_drop_potion.anm",
                             "foly_wtrsplash_sml1.anm", "game_swish_chest1.anm", "game_swish_chest2.anm",
                             "game_swish_chest3.anm"})
      fx.add(name, toolwriters::AnimWriter(1, 30).build());
    addLump("fx.lmp", fx);
    addLump("equipmnt.lmp", toolwriters::LumpWriter());
    // Chunk 0: a box (-4..4, -4..4, 0..8), centre (0, 0, 4), its eight
    // collision points at the bottom centre; chunk 1 without collision data.
    toolwriters::ModelWriter w(2);
    w.setChunk(0, 0, {tri({-4, -4, 0}, {4, 4, 8}, {0, 0, 0})});
    w.setChunk(0, 1, {tri({-4, -4, 0}, {4, 4, 8}, {0, 0, 0})});
    w.addCollision(points(0, 0, 0));
    toolwriters::LumpWriter lump;
    lump.add("chunk.vif", w.build());
    toolwriters::Bytes image = lump.build();
    // The built image is a local that ends with SetUp, while model goes on pointing into the lump;
    // the lump therefore gets its own copy in a block from memAlloc.
    void* at = memAlloc(static_cast<int>(image.size()), "rigid lump");
    std::memcpy(at, image.data(), image.size());
    lumpAdd(at, "rigid.lmp", static_cast<int>(image.size()));
    model = static_cast<_modelHeader*>(lumpFindResource("rigid.lmp", "chunk.vif"));
    // A fatal failure in SetUp keeps the test body from running, so no test builds a body from a
    // null model.
    ASSERT_NE(model, nullptr);
  }
  void TearDown() override {
    clearSoundSequences();
    levelFlags = 0;
    ground.reset();
    worldAllocateWaterPatches(0);
    ObjectsTest::TearDown();
  }
  std::unique_ptr<TestWorld> ground;  // none: no ground anywhere
  // A body that does not turn, upright, its collision points at height z.
  PhProp* upright(float z, int flags = 0x1000, item::description* it = nullptr) {
    // The body's position is the centre of its box, 4 above the collision points: upright(0.5f)
    // puts the centre at 4.5 and the points at 0.5. The constructor gives a body without a matrix
    // a half turn about x and may give it spin and speed, so all of these are overwritten here.
    // The matrix has to be rebuilt after the orientation changes, or the points would still be
    // placed by the old turn.
    PhProp* b = new PhProp({0, 0, z + 4.0f}, model, nullptr, 1, flags, it, 1.0f);
    b->body.orientation = {0, 0, 0, 1};
    bodyUpdateMatrix(&b->body);
    b->body.angularMomentum = {0, 0, 0};
    b->body.angularVelocity = {0, 0, 0};
    b->body.position = {0, 0, z + 4.0f};
    b->body.momentum = {0, 0, 0};
    return b;
  }
  // An instance of a real kind with the bits and quantity a case needs.
  static item::description anItem(const char* key, uint64_t bits, int16_t quantity = 1) {
    item::description d;
    item::create(key, &d, 0, 0);
    // Written after create, so that the case's values replace whatever the kind brought with it.
    d.bits = bits;
    d.quantity = quantity;
    return d;
  }
  _modelHeader* model = nullptr;
};

TEST_F(RigidProps, ConstructionSetsUpTheBodyFromTheProp) {
  // The starting spin is random; a fixed seed makes the same numbers come up in every run.
  syncRandState = 4242;
  PhProp* b = new PhProp({10, 20, 30}, model, nullptr, 1, 0x800, nullptr, 2.0f);
  EXPECT_EQ(b->flags & 0x5809u, 0x5809u);
  EXPECT_EQ(b->hasItem, 0);
  EXPECT_EQ(b->body.position.x, 10.0f);
  EXPECT_EQ(b->topChunk, 0);
  EXPECT_FLOAT_EQ(b->impulseCoefficient, -0.1f);
  // No matrix: a half turn about x.
  EXPECT_FLOAT_EQ(b->body.orientation.x, 1.0f);
  EXPECT_FLOAT_EQ(b->body.orientation.w, 0.0f);
  // Inertia of the scaled 8 x 8 x 8 box.
  EXPECT_FLOAT_EQ(b->body.invInertia.x, 12.0f / (16.0f * 16.0f * 2.0f));
  for (float L : {b->body.angularMomentum.x, b->body.angularMomentum.y, b->body.angularMomentum.z})
    EXPECT_LE(std::fabs(L), 2.0f);

  syncRandState = 4242;
  // topChunk is the highest bit set in the chunk mask: mask 0x3 gives 1, mask 1 gives 0, and an
  // empty mask gives -1, as the last check of this test shows.
  PhProp* spun = new PhProp({0, 0, 0}, model, nullptr, 0x3, 0x10 | 0x400, nullptr, 1.0f);
  EXPECT_EQ(spun->topChunk, 1);
  EXPECT_FLOAT_EQ(spun->impulseCoefficient, -0.4f);
  // The body's momentum is a fiftieth of the prop's zVel.
  EXPECT_FLOAT_EQ(spun->body.momentum.z * 50.0f, spun->zVel);

  // This item bit gives a body that cannot turn: with an inverse inertia of zero, angular momentum
  // yields no angular velocity. Carrying an item also makes the body pokeable and takes the ghost
  // flag away.
  item::description stiff = anItem("shortsword", 0x20000);
  PhProp* still = new PhProp({0, 0, 0}, model, nullptr, 1, 0, &stiff, 1.0f);
  EXPECT_EQ(still->hasItem, 1);
  EXPECT_TRUE(still->flags & kObjPokeable);
  EXPECT_FALSE(still->flags & kObjGhost);
  EXPECT_EQ(still->body.invInertia.x, 0.0f);
  EXPECT_EQ(still->body.angularVelocity.x, 0.0f);
  EXPECT_EQ(still->body.angularVelocity.z, 0.0f);
  EXPECT_EQ(PhProp({0, 0, 0}, model, nullptr, 0, 0, nullptr, 1.0f).topChunk, -1);
}

TEST_F(RigidProps, ThrownItemsSwish) {
  item::description it = anItem("shortsword", 0);
  new PhProp({0, 0, 0}, model, nullptr, 1, 0x8, &it, 1.0f);
  new PhProp({0, 0, 0}, model, nullptr, 1, 0x2, &it, 1.0f);       // not thrown
  new PhProp({0, 0, 0}, model, nullptr, 1, 0x8, nullptr, 1.0f);    // no item
  // Any one of the three swishes may be chosen, so the test adds up their counts. Only the first
  // body has both the 0x8 flag and an item, hence a total of 1.
  EXPECT_EQ(fxSequencesPlaying("game_swish_chest1.anm") + fxSequencesPlaying("game_swish_chest2.anm") + fxSequencesPlaying("game_swish_chest3.anm"),
            1);
}

TEST_F(RigidProps, GroundForceIsCappedAtOneUnitOfDepth) {
  struct Case {
    float pointZ;     // the collision points' height; the limit is 2
    float expectedZ;  // momentum z after the frame
  };
  // Gravity leaves -0.216; the first point's impulse turns that into
  // +0.0864, then every point adds its spring force.
  const std::vector<Case> cases = {
      {0.5f, 0.0864f + 8 * 0.006f},
      {1.5f, 0.0864f + 8 * 0.003f},
      {2.5f, -0.216f},
  };
  // The spring force grows with depth below the limit of 2 and stops growing at depth 1. At 0.5
  // the depth of 1.5 counts as 1 and each point adds 0.006; at 1.5 the depth is 0.5 and each adds
  // 0.003; at 2.5 nothing touches. The impulse is the falling speed reversed and scaled by 0.4:
  // 0.216 * 0.4 = 0.0864. It comes once, because after it the body is already rising.
  for (const Case& c : cases) {
    PhProp* b = upright(c.pointZ);
    // No world is loaded in this test, so the height of the ground is given by hand.
    b->groundHeight = 0.0f;
    b->msg_run();
    EXPECT_NEAR(b->body.momentum.z, c.expectedZ, 1e-5f) << c.pointZ;
    EXPECT_EQ(b->groundContact, c.pointZ < 2.0f ? 1 : 0);
  }
}

TEST_F(RigidProps, DropSoundsOnlyForFastFallsOnDryGround) {
  struct Case {
    float vz;
    bool wet;
    int sounds;
    int contact;
  };
  // Gravity takes 0.216 off within the frame before contacts are handled, so each start value adds
  // it back: -3.0 + 0.216 meets the ground at exactly -3.0. The first point then turns that into
  // about +1.2, which is why eight points make one sound. A rising body counts as no contact even
  // though its points lie within the limit.
  const std::vector<Case> cases = {
      {-0.5f + 0.216f, false, 0, 1},  // v.z -0.5: impulse, no sound
      {0.3f + 0.216f, false, 0, 0},   // rising: neither
      {-3.0f + 0.216f, false, 1, 1},  // the first point's impulse slows the others
      {-3.0f + 0.216f, true, 0, 1},   // in water: silent
  };
  for (const Case& c : cases) {
    // Sounds from an earlier case would still be counted. The earlier bodies do no harm, since
    // only the new one is run.
    clearSoundSequences();
    PhProp* b = upright(0.5f);
    b->propFlags |= kPropWooden;
    b->inWater = c.wet ? 1 : 0;
    b->groundHeight = 0.0f;
    b->body.momentum.z = c.vz;
    b->msg_run();
    EXPECT_EQ(fxSequencesPlaying("inv_drop_mdwp_wd.anm"), c.sounds) << c.vz;
    EXPECT_EQ(b->groundContact, c.contact) << c.vz;
  }
}

TEST_F(RigidProps, ItemDropSoundsFollowKindSlotAndMaterial) {
  struct Case {
    const char* kind;
    uint64_t bits;
    const char* sound;
  };
  const std::vector<Case> cases = {
      {"shortsword", 0x800000, "inv_drop_mdwp_wd.anm"},
      {"shield1", 0x40000, "inv_drop_sm_shield.anm"},
      {"healingpotion", 0x1000000, "inv_drop_potion.anm"},
  };
  for (const Case& c : cases) {
    clearSoundSequences();
    item::description it = anItem(c.kind, c.bits);
    PhProp* b = upright(0.5f, 0x1000, &it);
    b->groundHeight = 0.0f;
    // Ignored points neither touch nor sound. Seven of the eight are used up here, so the landing
    // comes from the last one alone.
    b->ignoreContacts = 7;  // one point left: one sound
    b->body.momentum.z = -3.0f;
    b->msg_run();
    EXPECT_EQ(fxSequencesPlaying(c.sound), 1) << c.sound;
  }
}

TEST_F(RigidProps, IgnoredContactsCountAcrossFrames) {
  PhProp* b = upright(0.5f);
  b->groundHeight = 0.0f;
  b->ignoreContacts = 20;
  b->msg_run();  // 8 ignored
  EXPECT_EQ(b->groundContact, 0);
  EXPECT_EQ(b->ignoreContacts, 12);
  // Place, speed and ground height are put back before each frame, so that every frame offers the
  // same eight contacts and only ignoreContacts carries over.
  b->body.position.z = 4.5f;
  b->body.momentum = {0, 0, 0};
  b->groundHeight = 0.0f;
  b->msg_run();  // 8 more
  EXPECT_EQ(b->ignoreContacts, 4);
  EXPECT_EQ(b->groundContact, 0);
  b->body.position.z = 4.5f;
  b->body.momentum = {0, 0, 0};
  b->groundHeight = 0.0f;
  b->msg_run();  // 4 ignored, 4 touch
  EXPECT_EQ(b->ignoreContacts, 0);
  EXPECT_EQ(b->groundContact, 1);
}

TEST_F(RigidProps, WaterSplashesOnceAndSilencesLaterDrops) {
  // A pond holding the body, its surface given a patch as drawing would.
  toolwriters::WorldWriter w;
  addGround(w, -160, -160, 160, 160, 0);
  const int pond = addWaterObject(w, {-96, -96, 90, 96, 96, 110});
  ground = std::make_unique<TestWorld>(w);
  // The order counts: the world must exist before its surface can be looked up, and drawing is
  // what ties one of the allocated patches to that surface. Without it there would be no patch to
  // read the ripple from.
  worldAllocateWaterPatches(1);
  PolysetHeader* surface = &worldObjects(world)[pond];
  drawWaterPatch(world, surface, 0);
  WaterPatch* patch = worldWaterPatchOf(reinterpret_cast<WaterPolysetData*>(ground->bytes() + surface->data));
  ASSERT_NE(patch, nullptr);
  PhProp* b = upright(100.0f);
  b->propFlags |= kPropWooden;
  frameNm = 8;
  b->msg_run();
  EXPECT_EQ(b->inWater, 1);
  EXPECT_EQ(fxSequencesPlaying("foly_wtrsplash_sml1.anm"), 1);
  // One ripple of 700 at the body's cell (the surface's middle).
  EXPECT_EQ(patch->velocities[17][16], 700);
  // A second frame inside the pond must add neither another splash nor another ripple, so both
  // values stay as they were.
  frameNm = 16;
  b->msg_run();
  EXPECT_EQ(fxSequencesPlaying("foly_wtrsplash_sml1.anm"), 1);
  EXPECT_EQ(patch->velocities[17][16], 700);
  // Later on dry ground a hard landing stays silent.
  b->body.position.z = 4.5f;
  b->groundHeight = 0.0f;
  // The same speed on a wooden body makes a sound when it has not been in water, so the silence
  // here comes from the earlier splash.
  b->body.momentum.z = -3.0f;
  b->msg_run();
  EXPECT_EQ(b->groundContact, 1);
  EXPECT_EQ(fxSequencesPlaying("inv_drop_mdwp_wd.anm"), 0);
}

TEST_F(RigidProps, AnEmptyMaskFallsThroughUntilItConverts) {
  PhProp* b = new PhProp({0, 0, 10}, model, nullptr, 0, 0, nullptr, 1.0f);
  ground = groundAtZero();
  int runs = 0;
  // The body is queued for deletion when it converts, which ends the loop. The limit of 500 lies
  // above the latest allowed frame, 372, so a body that stays forever fails the check below
  // instead of hanging the test.
  while (!deleteList.first && runs < 500) {
    b->msg_run();
    ++runs;
    EXPECT_EQ(b->groundContact, 0);
  }
  // It keeps falling (held at the stand height) until its life runs out
  // and then converts after 221 further frames at the latest.
  EXPECT_GE(runs, 151);
  EXPECT_LE(runs, 150 + 222);
  EXPECT_NE(deleteList.first, nullptr);
}

TEST_F(RigidProps, RestingBodiesLeaveAStaticReplacement) {
  ground = groundAtZero();
  item::description it = anItem("shortsword", 0);
  PhProp* carried = upright(0.0f, 0x1000, &it);
  // With its life used up and no speed, a body on the ground converts in a single frame. The old
  // body is only queued on deleteList, so it can still be in the box next to its replacement; the
  // cast to ItemProp tells them apart.
  carried->life = 0;
  carried->msg_run();
  GameObject* found[8];
  objectFindInBox({-50, -50, -50}, {50, 50, 50}, found, 8);
  ItemProp* left = nullptr;
  for (int i = 0; found[i]; ++i)
    if (auto* ip = dynamic_cast<ItemProp*>(found[i])) left = ip;
  ASSERT_NE(left, nullptr);
  EXPECT_EQ(left->item.kind, it.kind);
  EXPECT_TRUE(left->propFlags & kPropResting);
  // An item left lying has no place in the run list, unlike the debris further down, but it can
  // still be picked up.
  EXPECT_TRUE(left->runReference.empty());
  EXPECT_TRUE(left->flags & kObjPokeable);
  EXPECT_NE(deleteList.first, nullptr);

  PhProp* debris = upright(0.0f, 0x100 | 0x2000 | 0x1000);
  debris->groundHeight = 0.0f;
  debris->life = 0;
  // Still moving fast: no rest yet.
  debris->body.momentum.x = 5.0f;
  debris->msg_run();
  int before = 0;
  for (__listNode* n = runList.first; n; n = n->next) ++before;
  debris->body.momentum = {0, 0, 0};
  debris->body.position = {0, 0, 4};
  debris->msg_run();
  // The replacement rests with the debris flags and keeps running to sink.
  Prop* rest = nullptr;
  // The exact type is compared because a dynamic_cast to Prop would also accept objects of derived
  // classes. A node's object may be null, so that is tested first.
  for (__listNode* n = runList.first; n; n = n->next) {
    GameObject* o = static_cast<GameObject*>(n->object);
    if (o && typeid(*o) == typeid(Prop)) rest = static_cast<Prop*>(o);
  }
  ASSERT_NE(rest, nullptr);
  EXPECT_EQ(rest->propFlags & (kPropResting | kPropKeepRunning | kPropWooden),
            kPropResting | kPropKeepRunning | kPropWooden);
  EXPECT_EQ(rest->model, model);
  EXPECT_GT(before, 0);
}

// The timed fires burning in the level.
int firesBurning() {
  // The callback captures nothing, so the count lives in a static, which is set back to zero on
  // each call.
  static int n;
  n = 0;
  objectIterateRunLists([](GameObject* o) { n += dynamic_cast<StaticFire*>(o) != nullptr; });
  return n;
}

TEST_F(RigidProps, BurningBodiesLeaveAFireOnlyNearTheGround) {
  ground = groundAtZero();
  // The points hang 100 above the ground. The loop below lifts the body back and stops it before
  // each frame, so it never comes near enough to leave a fire, and fireState stays 1. The low body
  // starts on the ground, and one frame both leaves the fire and moves its state to 2.
  PhProp* high = upright(100.0f);
  high->setOnFire(1);
  high->body.momentum.x = 1.0f;  // a step long enough to move
  // A burning body in view trails flames: ten for the whole amount.
  worldViewCenter = high->body.position;
  P_Init();
  high->msg_run();
  EXPECT_EQ(P_LiveParticles(&flameParticle), fxFlyingFireFlames(1.0f));
  EXPECT_EQ(fxFlyingFireFlames(1.0f), 10);
  for (int i = 0; i < 5; ++i) {
    high->body.position.z = 104.0f;
    high->body.momentum = {0, 0, 0};
    high->msg_run();
  }
  EXPECT_EQ(high->fireState, 1);
  EXPECT_EQ(firesBurning(), 0);
  PhProp* low = upright(0.0f);
  low->setOnFire(1);
  low->groundHeight = 0.0f;
  low->msg_run();
  EXPECT_EQ(low->fireState, 2);
  EXPECT_EQ(firesBurning(), 1);
}

TEST_F(RigidProps, PokingTakesTheItemAndQuestItemsGoToEveryone) {
  item::description it = anItem("shortsword", 0, 3);
  PhProp* b = new PhProp({0, 0, 0}, model, nullptr, 1, 0, &it, 1.0f);
  uint16_t text[64] = {0};
  frameNm = 77;
  EXPECT_EQ(b->msg_getPokeName(text, 0), 1);
  // Asking for the name also marks the body as highlighted in the current frame.
  EXPECT_EQ(b->highlightFrame, 77);
  char narrow[64];
  ustrcpy(narrow, reinterpret_cast<unsigned short*>(text));
  EXPECT_NE(std::string(narrow).find("shortsword_name x 3"), std::string::npos) << narrow;  // no texts loaded

  // Refused for its weight: the body stays.
  player[0].maxWeight = 2.0f;
  b->msg_poke(0);
  EXPECT_EQ(recordedCount("playerPlaySound 0 0"), 1);
  EXPECT_EQ(player[0].inventory[0].count, 0);

  // Bit 39 makes this a quest item: a poke by player 1 offers it to all three players. While none
  // can carry it, each refusal plays its own sound and the body stays.
  item::description quest = anItem("shortsword", uint64_t{1} << 39);
  PhProp* q = new PhProp({0, 0, 0}, model, nullptr, 1, 0, &quest, 1.0f);
  nmPlayers = 3;
  for (int i = 0; i < 3; ++i) player[i].maxWeight = 0.5f;
  // The refusal of b above already recorded a sound for player 0, which would make the sum 4
  // instead of 3.
  clearRecordedCalls();
  q->msg_poke(1);
  EXPECT_EQ(recordedCount("playerPlaySound 0 0") + recordedCount("playerPlaySound 1 0") +
                recordedCount("playerPlaySound 2 0"),
            3);
  // Room for one player is enough for the item to be taken, even though player 1 did the poking.
  // Neither q nor, after the last poke, b may be used again.
  player[2].maxWeight = 10.0f;
  q->msg_poke(1);  // player 2 takes it: q is gone
  EXPECT_EQ(player[2].inventory[0].count, 1);
  EXPECT_EQ(player[0].inventory[0].count, 0);
  player[0].maxWeight = 10.0f;
  b->msg_poke(0);  // taken: b is gone
  EXPECT_EQ(player[0].inventory[0].count, 1);
}

}  // namespace

namespace {

// A body made from a matrix sits at the transformed centre of its box, not at the matrix's origin:
// height 10 plus the centre's 4 gives 14, which a yaw leaves alone. The body's rotation holds the
// matrix's rows as columns, so the comparison at the end swaps the indices.
TEST_F(RigidProps, AHeldModelsMatrixPlacesAndTurnsTheBody) {
  Matrix34 m;
  matMakeTransYaw(&m, {100, 50, 10}, 16384);
  PhProp* b = new PhProp({0, 0, 0}, &m, "rigid.lmp", "chunk.vif", "none.tex", 1, 0, nullptr, 1.0f);
  Point3 centre;
  matTransform(&centre, &m, &b->boxCenter);
  EXPECT_EQ(b->pos.x, centre.x);
  EXPECT_EQ(b->pos.y, centre.y);
  EXPECT_EQ(b->pos.z, 14.0f);
  EXPECT_EQ(b->body.position.z, 14.0f);
  EXPECT_TRUE(b->flags & kObjSaveDisposable);
  // The body starts in the matrix's orientation: its drawing matrix is m's rotation.
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(b->body.rotation.m[j][i], m.m[i][j], 1e-5f) << i << j;
}

}  // namespace
