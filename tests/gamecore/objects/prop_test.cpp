/*
 * Follows props from construction through bouncing, clipping, resting and sinking to their
 * removal, and checks that saved props load back. Tests of motion call msg_run directly, one call
 * for each frame, and then read the prop's fields. Props that delete themselves cannot be read
 * afterwards, so watched subclasses record their end in file-wide variables, whose counters SetUp
 * resets. The fixture supplies flat ground and a lump with a model and an animation, from which
 * the constructors that take names find their resources.
 */
#include "gamecore/objects/prop.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "gamecore/graphics/anim.h"
#include "gamecore/graphics/particle.h"
#include "tests/gamecore/objects/objects_fixture.h"
#include "tools/writers/graphics/anim_writer.h"
#include "tools/writers/graphics/model_writer.h"

namespace {

// Records where a prop ended.
int propsGone = 0;
float goneAtZ = 0.0f;
class WatchedProp : public Prop {
 public:
  using Prop::Prop;
  ~WatchedProp() override {
    ++propsGone;
    // The last chance to read the height, as the pointer is dead once the prop has removed itself.
    goneAtZ = pos.z;
  }
};
int embersGone = 0;
// Counts the embers that have removed themselves, which is how the ember test knows when to stop
// running one.
class WatchedEmber : public ParticleProp {
 public:
  using ParticleProp::ParticleProp;
  ~WatchedEmber() override { ++embersGone; }
};

// Ground at 0 around the origin, and what a test adds.
toolwriters::WorldWriter propGround() {
  toolwriters::WorldWriter w;
  addGround(w, -160, -160, 160, 160, 0);
  return w;
}

class Props : public ObjectsTest {
 protected:
  void SetUp() override {
    ObjectsTest::SetUp();
    animInit();
    P_Init();
    // Props read the level flags while they are constructed, so a bit left over from another test
    // would change their velocities.
    levelFlags = 0;
    propsGone = embersGone = 0;
    ground = std::make_unique<TestWorld>(propGround());
    // Chunk 0 spans (-9..0, -3..8, -4..10); chunk 1 a small box elsewhere.
    toolwriters::ModelWriter w(2);
    w.setChunk(0, 0, {tri({-9, -3, -4}, {0, 8, 10}, {0, 0, 0})});
    w.setChunk(0, 1, {tri({20, 20, 20}, {22, 22, 22}, {21, 21, 21})});
    toolwriters::LumpWriter lump;
    lump.add("crate.vif", w.build());
    lump.add("spin.anm", toolwriters::AnimWriter(1, 30).build());
    // Models are read in place in main memory.
    toolwriters::Bytes image = lump.build();
    // The built image is local to SetUp, so the lump needs a copy that outlives it.
    void* at = memAlloc(static_cast<int>(image.size()), "props lump");
    std::memcpy(at, image.data(), image.size());
    lumpAdd(at, "props.lmp", static_cast<int>(image.size()));
  }
  void TearDown() override {
    levelFlags = 0;
    ground.reset();
    ObjectsTest::TearDown();
  }
  std::unique_ptr<TestWorld> ground;
  // A prop on the run list has a first link in its run reference; one that has come to rest has
  // none.
  static bool running(GameObject* o) { return o->runReference.first != nullptr; }
};

TEST_F(Props, NamedFormResolvesTheModelAndCentresOnItsBox) {
  Prop* p = new Prop({100, 0, 0}, "props.lmp", "crate.vif", "crate.tex", 1, 0x4);
  ASSERT_NE(p, nullptr);
  EXPECT_NE(p->model, nullptr);
  // The lump holds no such texture. The prop is still made, with a null texture.
  EXPECT_EQ(p->texture, nullptr);
  EXPECT_STREQ(p->lumpName, "props.lmp");
  // (-9 + 0) >> 1 is -5: an arithmetic shift, not a division.
  EXPECT_EQ(p->boxCenter.x, -5.0f);
  // Likewise (-3 + 8) >> 1 is 2, which drops the half, and (-4 + 10) >> 1 is 3. Half of the box's
  // height of 14 gives 7.
  EXPECT_EQ(p->boxCenter.y, 2.0f);
  EXPECT_EQ(p->boxCenter.z, 3.0f);
  EXPECT_EQ(p->halfHeight, 7.0f);
  // The position moves by the box centre: 100 - 5.
  EXPECT_EQ(p->pos.x, 95.0f);
  EXPECT_EQ(p->flags & 0x1809u, 0x1809u);
  EXPECT_EQ(p->radius, 4.0f);
  EXPECT_EQ(p->life, 150);
  EXPECT_TRUE(running(p));

  // Names longer than their fields are cut, never overrun.
  std::string longName(100, 'm');
  Prop* q = new Prop({0, 0, 0}, "props.lmp", longName.c_str(), "t", 3, 0);
  // 63 letters leave room for the terminating zero in a field of 64. The cut name matches nothing
  // in the lump, so the model is null.
  EXPECT_EQ(std::strlen(q->modelName), 63u);
  EXPECT_EQ(q->model, nullptr);
}

TEST_F(Props, ConstructionFlagsAndTheUnderwaterLimits) {
  struct Case {
    int flags;
    bool underwater;
    // Limits for the upward velocity. Underwater, 0x40 is cut to a quarter, from 260..320 to
    // 65..80, and the top of 0x10 falls from 480 to 100, whereas horizontal velocities are only
    // halved.
    float zMin, zMax;
  };
  const std::vector<Case> cases = {
      {0x10, false, 0.0f, 480.0f},  {0x10, true, 0.0f, 100.0f}, {0x40, false, 260.0f, 320.0f},
      {0x40, true, 65.0f, 80.0f},   {0x20, false, 130.0f, 160.0f},
  };
  for (const Case& c : cases) {
    // The last seed is above the range of a signed 32-bit number.
    for (uint32_t seed : {1u, 77u, 4000000000u}) {
      levelFlags = 0;
      syncRandState = seed;
      Prop* dry = new Prop({0, 0, 0}, c.flags | 0x8);
      levelFlags = c.underwater ? 0x100 : 0;
      // The same seed as for the dry prop gives the same random draws, so the horizontal
      // velocities differ by exactly the underwater factor.
      syncRandState = seed;
      Prop* p = new Prop({0, 0, 0}, c.flags | 0x8);
      EXPECT_GE(p->zVel, c.zMin) << c.flags;
      EXPECT_LE(p->zVel, c.zMax) << c.flags;
      float k = c.underwater ? 0.5f : 1.0f;
      EXPECT_EQ(p->velocityX, dry->velocityX * k);
      EXPECT_EQ(p->velocityY, dry->velocityY * k);
      EXPECT_LE(std::abs(dry->velocityX), (c.flags & 0x10) ? 162.0f : 112.0f);
    }
  }
  levelFlags = 0;
  Prop* p = new Prop({0, 0, 0}, 0x2 | 0x100 | 0x200 | 0x2000 | 0x4000 | 0x8000 | 0x10000);
  EXPECT_EQ(p->spin, 2000);
  EXPECT_EQ(p->life, 32767);
  // The whole value is compared, so an extra bit would fail too. 0x4000 is passed here and below,
  // but kPropMetal comes out only below: combined with the wooden flag it is not set.
  EXPECT_EQ(p->propFlags, kPropKeepRunning | kPropDisposable | kPropWooden | kPropLimitSpin);
  EXPECT_TRUE(p->flags & kObjNeverSaved);
  Prop* metal = new Prop({0, 0, 0}, 0x4000 | 0x80);
  EXPECT_EQ(metal->propFlags, kPropMetal | kPropResting);
  EXPECT_EQ(metal->life, 0);
  // A prop that is constructed resting has no life to count down and never joins the run list.
  EXPECT_FALSE(running(metal));
}

TEST_F(Props, BounceAtTheFloor) {
  struct Case {
    float zVelBefore;  // before this frame's gravity
    float expected;
  };
  // The first prop reaches the floor so slowly that its bounce is dropped to 0. The second, with
  // less upward velocity to set against gravity, lands harder and comes back up at 4.
  for (Case c : {Case{32.35f, 0.0f}, Case{22.4f, 4.0f}}) {
    Prop* p = new Prop({0, 0, 0}, 0);
    p->velocityX = 10.0f;
    p->zVel = c.zVelBefore;
    p->msg_run();
    EXPECT_EQ(p->pos.z, 0.0f);
    EXPECT_NEAR(p->zVel, c.expected, 1e-4f);
    // One frame on the floor takes 2 percent off the horizontal velocity: 10 * 0.98.
    EXPECT_FLOAT_EQ(p->velocityX, 9.8f);
  }
}

TEST_F(Props, ClippedStepsReflectTheVelocityIntoTheSurface) {
  // A wall at x = 7: the first step of 2 is free, the second reaches it half way.
  toolwriters::WorldWriter w = propGround();
  addWallPart(w, 7, -40, 11, 40);
  ground = std::make_unique<TestWorld>(w);
  Prop* p = new Prop({0, 0, 100}, 0);
  p->velocityX = 100.0f;
  p->msg_run();
  EXPECT_EQ(p->velocityX, 100.0f);
  EXPECT_FLOAT_EQ(p->pos.x, 2.0f);
  p->msg_run();
  EXPECT_FLOAT_EQ(p->pos.x, 3.0f);
  // The velocity into the wall, plus 0.001, is taken off one and a half times: 100 - 150.0015 is
  // -50.0015, so the prop leaves at about half its speed.
  EXPECT_FLOAT_EQ(p->velocityX, 100.0f - 100.001f * 1.5f);
  // A step too short to move asks the world nothing and moves nothing.
  p->velocityX = 1.0f;
  float x = p->pos.x;
  p->msg_run();
  EXPECT_EQ(p->pos.x, x);
  EXPECT_EQ(p->velocityX, 1.0f);
}

TEST_F(Props, RestingAndSinking) {
  Prop* p = new Prop({0, 0, 0}, 0);
  // Life starts at 150 and each run uses one, so the prop is still awake after 149 runs and rests
  // on the next, leaving the run list.
  for (int i = 0; i < 149; ++i) p->msg_run();
  EXPECT_FALSE(p->propFlags & kPropResting);
  p->msg_run();
  EXPECT_TRUE(p->propFlags & kPropResting);
  EXPECT_FALSE(running(p));

  Prop* d = new WatchedProp({0, 0, 50}, 0x100 | 0x80);
  EXPECT_TRUE(d->propFlags & kPropResting);
  EXPECT_TRUE(running(d));
  // A resting prop that is disposable keeps running. It stays put for 50 runs before it starts to
  // sink.
  for (int i = 0; i < 50; ++i) d->msg_run();
  EXPECT_EQ(d->pos.z, 50.0f);
  for (int i = 0; i < 200; ++i) d->msg_run();
  EXPECT_EQ(propsGone, 0);
  d->msg_run();
  EXPECT_EQ(propsGone, 1);
  // Run 251 removes it. Sinking 0.1 in each of the 201 runs after the first 50 makes 20.1.
  EXPECT_NEAR(goneAtZ, 50.0f - 20.1f, 1e-3f);
}

TEST_F(Props, MatrixFormsRestAndOnlyDebrisRuns) {
  Matrix34 m;
  matMakeTransYaw(&m, {1, 2, 3}, 100);
  Prop* still = new Prop({1, 2, 3}, "props.lmp", "crate.vif", "x.tex", -1, kPropWooden, &m);
  EXPECT_EQ(still->propFlags, kPropWooden | kPropResting);
  EXPECT_FALSE(running(still));
  EXPECT_EQ(still->flags, 0x1809u);
  EXPECT_NE(still->model, nullptr);
  EXPECT_EQ(std::memcmp(&still->matrix, &m, sizeof m), 0);
  // Takes the model already found by the other prop, so no names are looked up.
  Prop* debris = new WatchedProp({1, 2, 3}, still->model, nullptr, -1, kPropKeepRunning | kPropDisposable, &m);
  EXPECT_TRUE(running(debris));
  EXPECT_EQ(debris->flags, 0x5809u);
  // The last of the 251 runs deletes the debris, so it must not be run once more.
  for (int i = 0; i < 251; ++i) debris->msg_run();
  EXPECT_EQ(propsGone, 1);
}

TEST_F(Props, SaveDataRoundTripsTheMaskAndTheMatrix) {
  struct Case {
    int64_t mask;
    int length;
  };
  // A mask with a single bit is stored as that bit's number, in 24 bytes: 1 << 62 puts 62 in byte
  // 12. No bits, several bits or the top bit, which makes the mask negative, take the long form of
  // 36 bytes.
  const std::vector<Case> cases = {
      {0, 36}, {1, 24}, {int64_t{1} << 62, 24}, {static_cast<int64_t>(uint64_t{1} << 63), 36}, {0x30, 36}, {-1, 36},
  };
  for (const Case& c : cases) {
    Prop* p = new Prop({0, 0, 0}, 7, nullptr);
    p->chunkMask = c.mask;
    Matrix34 m;
    matMakeTransYaw(&m, {123.7f, -45.2f, 9.9f}, 12000);
    p->matrix = m;
    uint8_t buf[64];
    // A filler other than zero shows that the zero expected in byte 24 was really written.
    std::memset(buf, 0xEE, sizeof buf);
    ASSERT_EQ(p->msg_save(buf), c.length) << c.mask;
    if (c.length == 24) {
      EXPECT_EQ(buf[12], static_cast<uint8_t>(lilog2(static_cast<long>(c.mask))));
    } else {
      EXPECT_EQ(buf[24], 0);
    }
    Prop* q = new Prop({0, 0, 0}, 0, nullptr);
    ASSERT_EQ(q->msg_load(buf, c.length), c.length);
    EXPECT_EQ(q->chunkMask, c.mask);
    EXPECT_TRUE(q->flags & kObjDisposable);
    // Positions are saved as whole numbers, cut towards zero: -45.2 comes back as -45, where
    // rounding down would give -46.
    EXPECT_EQ(q->matrix.m[3][0], 123.0f);
    EXPECT_EQ(q->matrix.m[3][1], -45.0f);
    EXPECT_EQ(q->matrix.m[3][2], 9.0f);
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) EXPECT_NEAR(q->matrix.m[i][j], m.m[i][j], 0.02f) << i << j;
  }
}

TEST_F(Props, EmbersTrailParticlesAndNeverDraw) {
  WatchedEmber* e = new WatchedEmber({0, 0, 0}, 8);
  EXPECT_EQ(e->radius, 12.0f);
  EXPECT_EQ(e->flags & 0x4002u, 0x4002u);
  int before = trailParticleFire2.live + trailParticleSmoke.live;
  int runs = 0;
  // The loop watches the counter and not the ember, which deletes itself in its last run. The
  // limit of 200 keeps a failing test from running forever.
  while (embersGone == 0 && runs < 200) {
    ++runs;
    e->msg_run();
  }
  EXPECT_EQ(runs, 141);
  // Fire and smoke are added together, so either kind of trail is enough.
  EXPECT_GT(trailParticleFire2.live + trailParticleSmoke.live, before);
}

TEST_F(Props, CosmeticPropsSaveTheirNamesFlagsAndSize) {
  char lump[] = "props.lmp", model[] = "crate.vif", tex[] = "crate.tex", anim[] = "spin.anm";
  CosmeticProp* c = new CosmeticProp({0, 0, 0}, 5, 0x400, 300, 40, lump, model, tex);
  EXPECT_FALSE(c->flags & kObjNeverTarget);
  EXPECT_EQ(c->cullHeight, 44);  // 300 in a byte
  EXPECT_EQ(c->cullRadius, 40);
  EXPECT_NE(c->model, nullptr);
  uint8_t buf[32];
  c->flags = 0x12345678;
  c->height = 72.9f;
  c->radius = -3.9f;
  ASSERT_EQ(c->msg_save(buf), 20);
  CosmeticProp* d = new CosmeticProp({0, 0, 0}, 0);
  EXPECT_TRUE(d->flags & kObjNeverTarget);
  ASSERT_EQ(d->msg_load(buf, 20), 20);
  // Every stored flag comes back but the creature and player bits: a prop is never one.
  EXPECT_EQ(d->flags, 0x12345678u & ~static_cast<uint32_t>(kObjCreature | kObjPlayer));
  EXPECT_EQ(d->height, 72.0f);
  // Cut towards zero like the height, and the sign survives, so the stored size is signed.
  EXPECT_EQ(d->radius, -3.0f);

  CosmeticPropAnim* a = new CosmeticPropAnim({0, 0, 0}, 0, 0, 50, 20, lump, model, tex, anim, 0x3, -1);
  EXPECT_TRUE(a->flags & kObjNeverTarget);
  ASSERT_EQ(a->anim.count, 1);
  EXPECT_EQ(a->anim.slots[0].flags, 4);
  EXPECT_TRUE(running(a));
  uint8_t abuf[40];
  // 12 bytes more than a plain cosmetic prop.
  ASSERT_EQ(a->msg_save(abuf), 32);
  CosmeticPropAnim* b = new CosmeticPropAnim({0, 0, 0}, 0);
  EXPECT_FALSE(running(b));
  ASSERT_EQ(b->msg_load(abuf, 32), 32);
  EXPECT_EQ(b->animMode, 3);
  EXPECT_EQ(b->chunkMask, -1);
  EXPECT_EQ(b->height, 50.0f);
  // The bare prop has nothing to animate; loading gives it its animation and puts it on the run
  // list.
  EXPECT_TRUE(running(b));
}

}  // namespace
