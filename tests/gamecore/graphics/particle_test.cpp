#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "gamecore/graphics/particle.h"
#include "gamecore/graphics/trail.h"
#include "gamecore/kernel/emath.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/objects/object.h"
#include "gamecore/objects/factory.h"
#include "gamecore/objects/game.h"
#include "gamecore/objects/gameobj.h"
#include "gamecore/objects/gametasks.h"
#include "gamecore/objects/prop.h"
#include "gamecore/objects/script.h"
#include "gamecore/ui/cutscene.h"
#include "tests/support/host_capture.h"

namespace {

class Particles : public ::testing::Test {
 protected:
  void SetUp() override {
    eRandState = 777;
    gamePause = 0;
    frameNm = 1000;  // a level well under way: the pause flag alone pauses it
    coreLoading = 0;
    objectDrawEnable = 1;
    cutMode = 0;
    particlesPaused = 0;
    P_Init();
  }
  static void ticks(int n) {
    for (int i = 0; i < n; ++i) P_Update();
  }
  static int freeCount() {
    int n = 0;
    for (int b = freeBlocks; b >= 0; b = blockList[b]) ++n;
    return n;
  }
  static int liveIn(const ParticleSystem& sys) {
    int n = 0;
    for (const ParticleStream& s : sys.streams) forEachParticle(s, [&](int, int, P_Particle*) { ++n; });
    return n;
  }
  static void emit(ParticleDef* def, int n = 1, Point3 at = {0, 0, 0}, Point3 v = {0, 0, 0}, float age = 0) {
    for (int i = 0; i < n; ++i) P_AddParticle(def, &at, &v, age);
  }
};

TEST_F(Particles, DescriptionsFollowTheirArguments) {
  struct Case {
    int lifeClass, type, texture;
    float size1, size2, gravity;
    uint32_t stream;
    int uMin, vMin, uMax, vMax;
    float sizeDelta, bias;
  };
  const Case cases[] = {
      {0, 0, 0, 1, 2, 0, 0, 16, 16, 496, 496, 100.0f / 9, kColourBias},
      {3, 1, 0x21, 2, 1, 256, 7, (32 + 1) * 16, (64 + 1) * 16, (32 + 31) * 16, (64 + 31) * 16, -100.0f / 75,
       kColourBias},
      {9, 7, 1, 1, 1, 0, 15, 33 * 16, 16, 63 * 16, 496, 0, 0},  // clamped to life 3, distortion: no bias
  };
  for (const Case& c : cases) {
    ParticleDef d(10, 20, 30, 40, 100, 20, 30, 40, c.size1, c.size2, c.gravity, c.lifeClass, c.type, c.texture,
                  nullptr);
    float life = static_cast<float>(lifeTimes[c.stream & 3]);
    EXPECT_EQ(d.stream, c.stream);
    EXPECT_EQ(d.descriptor, -1);
    EXPECT_EQ(d.live, 0);
    EXPECT_EQ(d.uMin, c.uMin);
    EXPECT_EQ(d.vMin, c.vMin);
    EXPECT_EQ(d.uMax, c.uMax);
    EXPECT_EQ(d.vMax, c.vMax);
    EXPECT_FLOAT_EQ(d.sizeDelta, c.sizeDelta);
    EXPECT_FLOAT_EQ(d.size, c.size1 * 100);
    EXPECT_FLOAT_EQ(d.gravity, c.gravity * 1.44f / 256);
    EXPECT_FLOAT_EQ(d.colour[0], 10 + c.bias);
    EXPECT_FLOAT_EQ(d.colourDelta[0], 90 / life);
    EXPECT_FLOAT_EQ(d.colourDelta[3], 0);
  }
  // Streaks keep the gravity in uMin and the length in sizeDelta; their other
  // coordinates stay as they were.
  ParticleDef s;
  int vMinBefore = s.vMin;
  setParticleDef(&s, 0, 0, 0, 0, 0, 0, 0, 0, 6, 1, 256, 1, 2, 5, nullptr);
  float g;
  std::memcpy(&g, &s.uMin, 4);
  EXPECT_FLOAT_EQ(g, 1.44f);
  EXPECT_FLOAT_EQ(s.sizeDelta, 6);
  EXPECT_EQ(s.vMin, vMinBefore);
  EXPECT_EQ(s.stream, 9u);
  EXPECT_EQ(CAPTURE_FATAL(setParticleDef(&s, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0, 1, 1, 1,
                                         [](void*) {})),
            "Assertion \"!terminateCallBackIn\" failed in particle:502  context: (0)\n");
}

TEST_F(Particles, RecordsHoldBirthPositionAndScaledVelocity) {
  ParticleDef d(255, 255, 255, 128, 255, 255, 255, 128, 1, 1, 4, 3, 1, 1, nullptr);
  P_FrameNum = 200;
  Point3 at{100.7f, -20.2f, 5.9f}, v{10, -5, 2};
  P_AddParticle(&d, &at, &v, 0);
  const ParticleStream& s = globalSystem.streams[d.stream];
  P_Particle* p = particleSlot(s.first, 1);
  EXPECT_EQ(p->x, 100);
  EXPECT_EQ(p->y, -20);
  EXPECT_EQ(p->z, 5);
  EXPECT_EQ(p->birth, 200);
  EXPECT_EQ(p->vx, static_cast<int16_t>(10 * 1.2f * 256));
  EXPECT_EQ(p->vy, static_cast<int16_t>(-5 * 1.2f * 256));
  EXPECT_EQ(p->descriptor, d.descriptor * 4);
  EXPECT_EQ(d.descriptor, 1);  // slot 0 is the invisible description's
  EXPECT_EQ(std::memcmp(descList + kDescriptorBytes, d.descriptorBytes(), kDescriptorBytes), 0);

  // Born a second ago: it is at the given place now and moves on with the given velocity.
  Point3 now{50, 60, 70};
  P_AddParticle(&d, &now, &v, 1.0f);
  P_Particle* q = particleSlot(s.first, 2);
  EXPECT_EQ(q->birth, 150);
  for (int t : {50, 60}) {
    float age = static_cast<float>(t);
    float x = q->x + q->vx / 4096.0f * age, z = q->z + q->vz / 4096.0f * age + d.gravity * age * age;
    float dt = age - 50;
    EXPECT_NEAR(x, 50 + v.x * 1.2f / 16 * dt, 1.0f) << t;
    EXPECT_NEAR(z, 70 + v.z * 1.2f / 16 * dt + d.gravity * dt * dt, 1.0f) << t;
  }
}

TEST_F(Particles, RetireOnceTheirLifeIsOverAndReleaseTheirDescriptor) {
  ParticleDef d(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 1, nullptr);
  P_FrameNum = 100;
  emit(&d, 3);
  EXPECT_EQ(d.live, 3);
  EXPECT_EQ(freeCount(), kParticleBlocks - 1);
  ticks(9);  // P_FrameNum 109: 100 + 9 is not below it
  EXPECT_EQ(d.live, 3);
  ticks(1);
  EXPECT_EQ(P_FrameNum, 110);
  EXPECT_EQ(d.live, 0);
  EXPECT_EQ(d.descriptor, -1);
  EXPECT_EQ(descListMark[1], -1);
  EXPECT_EQ(globalSystem.streams[0].first, -1);
  EXPECT_EQ(freeCount(), kParticleBlocks);

  // Nothing moves while paused in any of the three ways.
  emit(&d);
  for (auto pause : {+[] { particlesPaused = 1; }, +[] { objectDrawEnable = 0; }, +[] { gamePause = 1; }}) {
    pause();
    int before = P_FrameNum;
    ticks(20);
    EXPECT_EQ(P_FrameNum, before);
    particlesPaused = 0;
    objectDrawEnable = 1;
    gamePause = 0;
  }
  EXPECT_EQ(d.live, 1);
}

TEST_F(Particles, FullBlocksOpenTheNextUntilThePoolRunsOut) {
  ParticleDef d(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0, 3, 1, 1, nullptr);
  emit(&d, kParticlesPerBlock);
  const ParticleStream& s = globalSystem.streams[d.stream];
  EXPECT_EQ(s.first, s.last);
  EXPECT_EQ(s.write, kStreamFull);
  emit(&d);
  EXPECT_NE(s.first, s.last);
  EXPECT_EQ(s.write, 2);
  // Slots 31 and 32 of every group carry the trailer and the next header.
  const uint32_t* trailer = reinterpret_cast<const uint32_t*>(particleSlot(s.first, 31));
  EXPECT_EQ(trailer[0], vifMscal(24));
  const uint32_t* header = reinterpret_cast<const uint32_t*>(particleSlot(s.first, 32));
  EXPECT_EQ(header[2], vifItop(0x080));
  EXPECT_EQ(header[3], 0x6D3C0080u);
  EXPECT_EQ(reinterpret_cast<const uint32_t*>(particleSlot(s.first, 0))[3], 0x6D3C0240u);

  emit(&d, kParticleBlocks * kParticlesPerBlock);  // more than the pool holds
  EXPECT_EQ(d.live, kParticleBlocks * kParticlesPerBlock);
  EXPECT_EQ(freeCount(), 0);
  ticks(76);
  EXPECT_EQ(d.live, 0);
  EXPECT_EQ(freeCount(), kParticleBlocks);
}

TEST_F(Particles, ThirtyTwoDescriptionsNeedThirtyTwoSlots) {
  std::vector<ParticleDef> defs(32);
  for (int i = 0; i < 32; ++i) {
    setParticleDef(&defs[i], i, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0, 1, 0, 1, nullptr);
    emit(&defs[i]);
  }
  for (int i = 0; i < 31; ++i) EXPECT_EQ(defs[i].descriptor, i + 1);
  EXPECT_EQ(defs[31].live, 0);  // slot 0 is taken for good
  EXPECT_EQ(defs[31].descriptor, -1);
  emit(&defs[0], 5);  // a registered description still emits
  EXPECT_EQ(defs[0].live, 6);
  // A changed description reaches its live slot at once.
  P_UpdateParticleType(&defs[0], 9, 9, 9, 9, 9, 9, 9, 9, 3, 3, 0, 1, 0, 1, nullptr);
  EXPECT_EQ(std::memcmp(descList + kDescriptorBytes, defs[0].descriptorBytes(), kDescriptorBytes), 0);
  P_Clear();
  for (int i = 0; i < 31; ++i) EXPECT_EQ(defs[i].descriptor, -1);
  EXPECT_EQ(defs[0].live, 0);
  EXPECT_EQ(descListMark[0], 1);
}

TEST_F(Particles, SystemsTakeHandlesAndVanishWhenIdle) {
  std::vector<int> handles;
  for (int i = 0; i < kParticleSystems; ++i) handles.push_back(P_CreateParticleSystem());
  EXPECT_EQ(handles[0], 1 << 8 | 0);
  EXPECT_EQ(handles[15], 16 << 8 | 15);
  EXPECT_EQ(P_CreateParticleSystem(), 0);
  for (int i = 1; i < kParticleSystems; ++i) P_DeleteParticleSystem(handles[i]);

  ParticleDef d(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 1, 1, nullptr);
  P_OpenParticleSystem(handles[0]);
  EXPECT_EQ(currentPS, &PS[0]);
  emit(&d, 2);
  P_CloseParticleSystem(handles[0]);
  EXPECT_EQ(currentPS, &globalSystem);
  EXPECT_EQ(liveIn(PS[0]), 2);
  EXPECT_EQ(liveIn(globalSystem), 0);

  ticks(10);  // the particles retire here
  EXPECT_EQ(liveIn(PS[0]), 0);
  ticks(26);
  EXPECT_EQ(PS[0].handle, handles[0]);
  ticks(1);  // 27 updates after the last retirement
  EXPECT_EQ(PS[0].handle, 0);
  P_OpenParticleSystem(handles[0]);
  EXPECT_EQ(currentPS, &globalSystem);

  // A new system that never gets a particle goes 27 updates after its start;
  // stale handles do nothing.
  int h = P_CreateParticleSystem();
  EXPECT_EQ(h & 0xFF, 0);
  EXPECT_NE(h, handles[0]);
  Matrix34 m;
  matMakeTrans(&m, Point3{1, 2, 3});
  P_SetParticleSystemMatrix(handles[0], &m);
  EXPECT_EQ(PS[0].matrix.m[3][0], 0.0f);
  P_SetParticleSystemMatrix(h, &m);
  EXPECT_EQ(PS[0].matrix.m[3][0], 1.0f);
  ticks(26);
  EXPECT_EQ(PS[0].handle, h);
  cutMode = 1;  // cut scenes hold systems as they are
  ticks(5);
  EXPECT_EQ(PS[0].handle, h);
  cutMode = 0;
  ticks(1);
  EXPECT_EQ(PS[0].handle, 0);
}

TEST_F(Particles, DeletingASystemReleasesItsDescriptionsAtOnce) {
  ParticleDef d(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0, 3, 1, 1, nullptr);
  ParticleDef shared(1, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0, 3, 0, 1, nullptr);
  int h = P_CreateParticleSystem();
  P_OpenParticleSystem(h);
  emit(&d, 300);
  emit(&shared, 2);
  P_CloseParticleSystem(h);
  emit(&shared, 1);
  int slot = d.descriptor;
  EXPECT_EQ(descListMark[slot], 1);
  P_DeleteParticleSystem(h);
  EXPECT_EQ(d.live, 0);
  EXPECT_EQ(d.descriptor, -1);
  EXPECT_EQ(descListMark[slot], -1);
  EXPECT_EQ(shared.live, 1);  // its particle in the global system keeps it
  EXPECT_GE(shared.descriptor, 1);
  EXPECT_EQ(freeCount(), kParticleBlocks - 1);
}

// A description still registered when the store starts afresh (a second
// boot in one process) takes a slot of the new table on its next particle,
// counts only its new particles, and an update of it leaves the slot its
// old number now names to the description holding it.
TEST_F(Particles, ADescriptionFromBeforeAFreshStartRegistersAgain) {
  ParticleDef old(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0, 3, 0, 1, nullptr);
  emit(&old, 5);
  const int oldSlot = old.descriptor;
  ASSERT_GE(oldSlot, 1);
  P_Init();
  ParticleDef other(9, 9, 9, 9, 0, 0, 0, 0, 1, 1, 0, 3, 0, 1, nullptr);
  emit(&other);
  ASSERT_EQ(other.descriptor, oldSlot) << "the fresh table hands the same slot out first";
  P_UpdateParticleType(&old, 50, 60, 70, 80, 0, 0, 0, 0, 1, 1, 0, 3, 0, 1, nullptr);
  EXPECT_EQ(old.descriptor, -1);
  EXPECT_EQ(old.live, 0);
  EXPECT_EQ(std::memcmp(descList + oldSlot * kDescriptorBytes, other.descriptorBytes(), kDescriptorBytes), 0);
  emit(&old, 2);
  EXPECT_EQ(old.live, 2);
  ASSERT_GE(old.descriptor, 1);
  EXPECT_NE(old.descriptor, other.descriptor);
  EXPECT_EQ(descListMark[old.descriptor], 1);
  EXPECT_EQ(std::memcmp(descList + old.descriptor * kDescriptorBytes, old.descriptorBytes(), kDescriptorBytes), 0);
  // The particles carry the new slot and retire from the new count.
  int carried = 0;
  forEachParticle(globalSystem.streams[old.stream & 15],
                  [&](int, int, P_Particle* p) { carried += p->descriptor == old.descriptor * 4; });
  EXPECT_EQ(carried, 2);
  ticks(lifeTimes[3] + 1);
  EXPECT_EQ(old.live, 0);
  EXPECT_EQ(old.descriptor, -1);
  EXPECT_EQ(other.live, 0);
}

TEST_F(Particles, FrameNumberWrapKeepsAges) {
  ParticleDef d(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0, 2, 1, 1, nullptr);
  P_FrameNum = 32760;
  emit(&d);
  ticks(7);
  EXPECT_EQ(P_FrameNum, 32767);
  ticks(1);
  EXPECT_EQ(P_FrameNum, 0);
  P_Particle* p = particleSlot(globalSystem.streams[d.stream].first, 1);
  EXPECT_EQ(P_FrameNum - p->birth, 8);
  ticks(42);
  EXPECT_EQ(d.live, 1);
  ticks(1);
  EXPECT_EQ(d.live, 0);
}

TEST_F(Particles, EmitterFlipsAndOrientations) {
  // A vertical base velocity (the random spin about z leaves it alone) tipped
  // over by the emitter's pitch; vx and vy in units of the unflipped vx.
  struct Case {
    bool flipX, flipY, swapXY;
    int orientation;
    int x, y;
    int vx, vy;
  } cases[] = {
      {false, false, false, 0, 100, 0, 1, 0},
      {true, false, false, 0, -100, 0, -1, 0},
      {false, false, true, 0, 0, 100, 0, 1},
      {true, true, true, 0, 0, -100, 0, -1},
      {true, false, false, 2, -100, 0, 1, 0},  // the emitter's own turn only: the velocity is not flipped
      {false, true, false, 1, 100, 0, 1, 0},   // a quarter turn about y, not flipped either
  };
  float unit = 0;
  // One description for every case: the system keeps a pointer to it.
  ParticleDef d(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0, 3, 0, 1, nullptr);
  for (const Case& c : cases) {
    P_Clear();
    ParticleEmitterData e{};
    e.rate = 1;
    e.nextSwitch = -1;
    e.offset[0] = 100;
    e.velocity[2] = 10;
    e.pitch = 16384;
    e.orientation = static_cast<uint8_t>(c.orientation);
    drawParticleEmitter(Point3{0, 0, 0}, &d, &e, 0, 0, c.flipX, c.flipY, c.swapXY);
    ASSERT_EQ(d.live, 1);
    P_Particle* p = particleSlot(globalSystem.streams[d.stream].first, 1);
    if (unit == 0) unit = static_cast<float>(p->vx);
    ASSERT_NEAR(std::fabs(unit), 10 * 1.2f * 256, 2);
    SCOPED_TRACE(testing::Message() << c.flipX << c.flipY << c.swapXY << c.orientation);
    EXPECT_NEAR(p->x, c.x, 1);
    EXPECT_NEAR(p->y, c.y, 1);
    EXPECT_NEAR(p->vx, c.vx * unit, 2);
    EXPECT_NEAR(p->vy, c.vy * unit, 2);
    EXPECT_NEAR(p->vz, 0, 2);
  }
}

TEST_F(Particles, EmittersFollowRateAndOnOffTimes) {
  ParticleDef d(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0, 3, 1, 1, nullptr);
  ParticleEmitterData e{};
  e.rate = -3;
  e.nextSwitch = -1;  // run-time state as level data leaves it
  e.boxSize[0] = 10;
  std::vector<int> emitted;
  for (int f = 0; f < 10; ++f) {
    int before = d.live;
    drawParticleEmitter(Point3{0, 0, 0}, &d, &e, f, 0, false, false, false);
    if (d.live > before) emitted.push_back(f);
  }
  EXPECT_EQ(emitted, (std::vector<int>{0, 3, 6, 9}));

  // On for 5 frames, off time 0: off for exactly one call when the on period ends.
  ParticleEmitterData g{};
  g.rate = 2;
  g.onTime = 5;
  std::vector<int> off;
  for (int f = 0; f < 40; ++f) {
    int before = d.live;
    drawParticleEmitter(Point3{0, 0, 0}, &d, &g, f, 0, false, false, false);
    if (d.live == before) off.push_back(f);
    else EXPECT_EQ(d.live, before + 2);
  }
  ASSERT_GE(off.size(), 2u);
  for (size_t i = 1; i < off.size(); ++i) EXPECT_GT(off[i], off[i - 1] + 1);

  // Offsets turn with the owner's yaw; a velocity without a cone stays as given.
  ParticleDef v(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0, 3, 0, 1, nullptr);
  ParticleEmitterData h{};
  h.rate = 1;
  h.nextSwitch = -1;
  h.offset[0] = 100;
  h.velocity[2] = 10;
  h.orientation = 2;
  drawParticleEmitter(Point3{1000, 0, 0}, &v, &h, 0, 16384, false, false, false);
  P_Particle* p = particleSlot(globalSystem.streams[v.stream].first, 1);
  EXPECT_NEAR(p->x, 1000, 1);
  EXPECT_NEAR(p->y, -100, 1);
  EXPECT_EQ(p->vz, static_cast<int16_t>(10 * 1.2f * 256));
  EXPECT_EQ(p->vx, 0);

  ParticleEmitterData a{}, b{};
  a.colour[0] = b.colour[0] = 9;
  a.rate = 4;  // not part of the description
  EXPECT_TRUE(a == b);
  b.texture = 2;
  EXPECT_FALSE(a == b);
}

}  // namespace
