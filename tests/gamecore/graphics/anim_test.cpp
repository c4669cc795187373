/*
 * Builds small animation resources with the writer, loads them, and compares the decoded bones,
 * motion and markers with a separate double-precision model or with values worked out by hand. An
 * animation state is a stack of components: advancing it moves their times and weights and reports
 * root motion, while asking for a bone matrix evaluates the pose. Decoders (frame states) and
 * results come from limited shared pools, so a state can lose them to another, which the last
 * tests provoke. One tick is 0.02 s, or 1.2 animation frames at 60 frames per second, and most
 * expected numbers follow from that.
 */
#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "gamecore/graphics/anim.h"
#include "gamecore/graphics/packet.h"
#include "gamecore/kernel/lump.h"
#include "platform/vif.h"
#include "tests/gamecore/graphics/graphics_fixture.h"
#include "tests/support/host_capture.h"
#include "tools/writers/graphics/anim_writer.h"
#include "tools/writers/lump_writer.h"
#include "tools/writers/sample/character.h"

using toolwriters::AnimKey;
using toolwriters::AnimPose;
using toolwriters::AnimWriter;
using toolwriters::BitWriter;
using toolwriters::Bytes;

namespace {

// The values are a velocity, not a position, in 1/256 unit per frame: 128 moves the bone half a
// unit per frame from that frame until its next translation key.
AnimKey tkey(int frame, int bone, int32_t x, int32_t y, int32_t z) { return AnimKey{frame, true, bone, {x, y, z, 0}}; }
// Velocities of the quaternion's components in 1/131072 per frame, given as x, y, z, w, whereas
// pose() takes w first.
AnimKey rkey(int frame, int bone, int32_t x, int32_t y, int32_t z, int32_t w) {
  return AnimKey{frame, false, bone, {x, y, z, w}};
}
// A starting pose: the translation is in 1/64 unit, so 64 is one unit, and the quaternion is in
// 1/4096, so the default is no rotation.
AnimPose pose(int32_t tx, int32_t ty, int32_t tz, int32_t qw = 4096, int32_t qx = 0, int32_t qy = 0, int32_t qz = 0) {
  AnimPose p;
  p.t = {tx, ty, tz};
  p.q = {qw, qx, qy, qz};
  return p;
}

// One root bone with the given start and keys. A bit set in the mask makes the animation leave
// that bone alone, so the default of 0 drives it.
Bytes oneBone(int length, const AnimPose& p, const std::vector<AnimKey>& keys = {}, uint64_t mask = 0) {
  AnimWriter w(1, length);
  w.setBone(0, 0);
  w.setPose(0, p);
  for (const AnimKey& k : keys) w.addKey(k);
  w.setBoneMask(mask);
  return w.build();
}

// ---- an independent reading of what the keys mean -----------------------------------------
// A bone's value at time t: its start plus every velocity times the part of
// its span that lies before t.
struct Track {
  // The frames in velocities have to ascend, since at() stops at the first entry that begins at t
  // or later. The last velocity runs on without end. With a start of 1, 0.5 from frame 0 and 0
  // from frame 30, the value at 40 is 1 + 30 x 0.5 = 16.
  std::array<double, 4> start{};
  std::vector<std::pair<int, std::array<double, 4>>> velocities;  // from frame on
  std::array<double, 4> at(double t) const {
    std::array<double, 4> v = start;
    for (size_t i = 0; i < velocities.size(); ++i) {
      double from = velocities[i].first;
      if (t <= from) break;
      double to = i + 1 < velocities.size() ? std::min<double>(t, velocities[i + 1].first) : t;
      for (int k = 0; k < 4; ++k) v[k] += velocities[i].second[k] * (to - from);
    }
    return v;
  }
};

struct RefBone {
  // Depth in the hierarchy, 0 for a root. The parent is the latest earlier bone one level up, so
  // parents have to come before their children.
  int level;
  std::array<double, 3> bind;
  Track translation;  // x, y, z
  Track rotation;     // x, y, z, w
};

// Column-vector rotation of a normalised quaternion; M = [R | T].
struct ColMat {
  double r[3][3];
  double t[3];
};

ColMat local(const std::array<double, 4>& qIn, const std::array<double, 4>& tr) {
  // The components move linearly and so drift from unit length between keys; without this division
  // the matrix would also scale.
  double n = std::sqrt(qIn[0] * qIn[0] + qIn[1] * qIn[1] + qIn[2] * qIn[2] + qIn[3] * qIn[3]);
  double x = qIn[0] / n, y = qIn[1] / n, z = qIn[2] / n, w = qIn[3] / n;
  ColMat m{{{1 - 2 * (y * y + z * z), 2 * (x * y - z * w), 2 * (x * z + y * w)},
            {2 * (x * y + z * w), 1 - 2 * (x * x + z * z), 2 * (y * z - x * w)},
            {2 * (x * z - y * w), 2 * (y * z + x * w), 1 - 2 * (x * x + y * y)}},
           {tr[0], tr[1], tr[2]}};
  return m;
}

ColMat product(const ColMat& a, const ColMat& b) {  // a applied after b
  ColMat m{};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k) m.r[i][j] += a.r[i][k] * b.r[k][j];
    // The child's offset is turned by the parent before the parent's own translation is added.
    m.t[i] = a.t[i];
    for (int k = 0; k < 3; ++k) m.t[i] += a.r[i][k] * b.t[k];
  }
  return m;
}

// The matrices the draw code should receive for bones at time t.
std::vector<ColMat> reference(const std::vector<RefBone>& bones, double t) {
  // The stack holds the newest model matrix for each depth, with the identity at 0 as the parent
  // of roots. A bone at level n reads entry n and writes entry n + 1.
  std::vector<ColMat> stack(bones.size() + 1);
  stack[0] = ColMat{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {0, 0, 0}};
  std::vector<ColMat> out;
  for (const RefBone& b : bones) {
    ColMat model = product(stack[b.level], local(b.rotation.at(t), b.translation.at(t)));
    stack[b.level + 1] = model;
    // The bind offset goes only into the matrix handed out. The stack keeps the one without it, or
    // children would inherit the offset.
    ColMat slot = model;
    for (int i = 0; i < 3; ++i)
      for (int k = 0; k < 3; ++k) slot.t[i] += model.r[i][k] * b.bind[k];
    out.push_back(slot);
  }
  return out;
}

// The engine's matrix holds its axes in rows and the translation in row 3, the transpose of
// ColMat, hence the swapped indices. The tolerances are two steps of the 1/4096 and 1/64
// fixed-point units.
void expectBone(AnimationState* s, int bone, const ColMat& want, const std::string& what) {
  Matrix34 got;
  animGetBoneMatrix(s, bone, &got);
  for (int i = 0; i < 3; ++i)
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(got.m[i][k], want.r[k][i], 2.0 / 4096) << what << " R" << k << i;
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(got.m[3][k], want.t[k], 2.0 / 64) << what << " T" << k;
}

// Asking for the matrix also evaluates the state and can give it a result from the pool, which the
// pool tests make use of.
Point3 boneTranslation(AnimationState* s, int bone) {
  Matrix34 m;
  animGetBoneMatrix(s, bone, &m);
  return Point3{m.m[3][0], m.m[3][1], m.m[3][2]};
}

class Anim : public GraphicsTest {};

// ---- decoding and the bone packet -------------------------------------------------------------

TEST_F(Anim, TwoBoneSkeletonMatchesReferenceFromItsKeys) {
  AnimWriter w(2, 120);
  w.setBone(0, 0);
  w.setBone(1, 1, 0, 0, 640);  // bind offset (0, 0, 10)
  w.setPose(0, pose(64, 0, 128));
  w.setPose(1, pose(0, 0, 320, 3547, 2048, 0, 0));
  w.addKey(tkey(0, 0, 128, 0, 0));
  w.addKey(tkey(30, 0, 0, 64, -16));
  w.addKey(rkey(10, 0, 0, 0, 1000, -40));
  w.addKey(rkey(5, 1, -200, 300, 0, 0));
  w.addKey(tkey(20, 1, 0, 0, -32));
  w.addKey(rkey(70, 1, 0, 0, 0, 0));
  AnimationHeader* a = loadAnim(w.build());

  std::vector<RefBone> ref(2);
  // The same data in whole units: 64 / 64 = 1 for the start, 128 / 256 = 0.5 and -16 / 256 = -1/16
  // for the velocities. The writer got the keys out of frame order; here each track lists its own
  // in order.
  ref[0] = RefBone{0, {0, 0, 0}, {{1, 0, 2, 0}, {{0, {0.5, 0, 0, 0}}, {30, {0, 0.25, -1.0 / 16, 0}}}},
                   {{0, 0, 0, 1}, {{10, {0, 0, 1000.0 / 131072, -40.0 / 131072}}}}};
  // The start of 0.5 in x and 0.866 in w is a turn of 60 degrees about x, so bone 1's bind offset
  // ends up tilted.
  ref[1] = RefBone{1, {0, 0, 10}, {{0, 0, 5, 0}, {{20, {0, 0, -0.125, 0}}}},
                   {{2048.0 / 4096, 0, 0, 3547.0 / 4096}, {{5, {-200.0 / 131072, 300.0 / 131072, 0, 0}}, {70, {0, 0, 0, 0}}}}};

  AnimationState4 s;
  animAdd(&s, a, kAnimLoop);
  int ticks = 0;
  // At 1.2 frames a tick these stops are frames 0, 3.6, 10.8, 24, 37.2 and 78, which puts at least
  // one stop after every key, the last at 70 included. The length of 120 keeps the loop from
  // wrapping.
  for (int target : {0, 3, 9, 20, 31, 65}) {
    for (; ticks < target; ++ticks) animAdvanceAnimation(&s, nullptr, nullptr, nullptr);
    // The reference uses the state's own time, so float rounding over many ticks does not count as
    // an error.
    double t = s.slots[0].time;
    std::vector<ColMat> want = reference(ref, t);
    for (int b = 0; b < 2; ++b) expectBone(&s, b, want[b], "tick " + std::to_string(ticks) + " bone " + std::to_string(b));
  }

  // The bone packet: a ref of the result and the bone-loading call.
  ASSERT_NE(s.result, nullptr);
  AnimResult* r = s.result;
  EXPECT_EQ(r->vifNop, 0u);
  EXPECT_EQ(r->vifUnpack, 0x6D078000u);  // V4-16, 3 x 2 + 1 rows, relative to the buffer base
  EXPECT_EQ(r->boneCount, 2);
  for (auto& row : r->slots[2])
    for (int16_t v : row) EXPECT_EQ(v, 0);
  auto* buffer = static_cast<uint8_t*>(memAlloc(256, "packet"));
  Packet p{buffer, nullptr, nullptr};
  drawFrameNm = 1234;
  animLoadBoneMatricies(&p, &s);
  uint64_t q[4];
  std::memcpy(q, buffer, 32);
  // A bone takes 24 bytes, three rows of four 16-bit values, after a 16-byte head. The 31 is that
  // head plus 15 to round up: (48 + 31) / 16 = 4 quadwords, the amount fed to the VIF below.
  EXPECT_EQ(q[0], dmaTag(DMA_TAG_REF, (24 * 2 + 31) / 16, hostMainMemAddress(r)));
  EXPECT_EQ(q[1], 0u);
  EXPECT_EQ(q[2], dmaTag(DMA_TAG_CNT, 0));
  EXPECT_EQ(q[3], uint64_t{0x1400003A});
  EXPECT_EQ(p.lastTag, reinterpret_cast<uint64_t*>(buffer + 16));
  EXPECT_EQ(p.write, buffer + 32);
  EXPECT_EQ(r->stamp, 1234);

  // What the VIF unpacks from it: the count row, then bone 0's three rows.
  hostVifReset(HostVif::Vif1);
  hostVuClearMemory();
  const uint32_t stcycl[4] = {0x01000101, 0, 0, 0};  // write cycle 1, 1 as the frame sets it
  hostVifFeed(HostVif::Vif1, stcycl, 1);
  hostVifFeed(HostVif::Vif1, r, 4);
  // The unpack is relative to the buffer base, so the rows have to be looked for from there and
  // not from address 0.
  uint32_t base = hostVifRegisters(HostVif::Vif1).tops;
  const int32_t* vu = reinterpret_cast<const int32_t*>(hostVuData(HostVif::Vif1));
  EXPECT_EQ(vu[4 * base], 2);
  for (int k = 0; k < 3; ++k)
    for (int i = 0; i < 4; ++i) EXPECT_EQ(vu[4 * (base + 1 + k) + i], r->slots[0][k][i]);
}

// The stream carries no end marker: its extent ends it, and a key the end
// cuts off is not applied.
TEST_F(Anim, KeyStreamEndsAtItsExtent) {
  // Writes the resource by hand so that the stream can be cut inside a key. A width is stored less
  // one in 4 bits. A key has 8 bits of frames since the last key, 1 bit for translation, 6 for the
  // bone and 4 for the width, 19 in all, then its values.
  auto raw = [](bool cut) {
    BitWriter bits;
    bits.put(0, 4);  // translation width 1: (0, 0, 0)
    for (int i = 0; i < 3; ++i) bits.putSigned(0, 1);
    bits.put(13, 4);  // rotation width 14: identity
    for (int32_t v : {4096, 0, 0, 0}) bits.putSigned(v, 14);
    bits.put(10, 8);  // frame 10: one unit per frame along x
    bits.put(1, 1);
    bits.put(0, 6);
    bits.put(9, 4);
    for (int32_t v : {256, 0, 0}) bits.putSigned(v, 10);
    size_t before = bits.bits();
    // The 10 counts from the key before, which puts this one at frame 20.
    bits.put(10, 8);  // frame 20: stop
    bits.put(1, 1);
    bits.put(0, 6);
    bits.put(15, 4);
    for (int32_t v : {0, 0, 0}) bits.putSigned(v, 16);
    std::vector<uint16_t> words = bits.words();
    // The first key ends at bit 116 and the second at bit 183. Cutting to (116 + 66) / 16 = 11
    // words leaves 176 bits, so the second key's header is whole but its last value is 7 bits
    // short.
    if (cut) words.resize((before + 19 + 47) / 16);  // the values of the second key do not fit
    // Header, bind offsets, levels, then the stream up to the resource's end.
    Bytes out(96, 0);
    // The fields set are the bone count, the length, and the offsets of the key stream, the bind
    // offsets and the bone levels. Both small tables stay zero: a root bone with no offset.
    auto put32 = [&](size_t at, uint32_t v) { std::memcpy(&out[at], &v, 4); };
    put32(0, 1);
    put32(4, 100);
    put32(8, 96);
    put32(12, 80);
    put32(16, 88);
    for (uint16_t w : words) toolwriters::putU16(out, w);
    return out;
  };
  for (bool cut : {false, true}) {
    AnimationHeader* a = loadAnim(raw(cut));
    AnimationState s;
    animAdd(&s, a, 0);
    s.slots[0].time = 50.0f;
    // Whole, the bone moves one unit per frame from frame 10 to 20 and stops at 10. With the stop
    // key cut off it is still moving at frame 50, 40 units on.
    EXPECT_NEAR(boneTranslation(&s, 0).x, cut ? 40.0f : 10.0f, 1.0f / 64) << (cut ? "cut" : "whole");
    // Far beyond the stream the last velocity keeps running.
    animResetFramestates(&s);
    s.slots[0].time = 90.0f;
    EXPECT_NEAR(boneTranslation(&s, 0).x, cut ? 80.0f : 10.0f, 1.0f / 64);
  }
}

// Gaps of more than 255 frames between keys are bridged by restating keys.
TEST_F(Anim, LongGapsBetweenKeysKeepTheirVelocity) {
  AnimationHeader* a = loadAnim(oneBone(1000, pose(0, 0, 0), {tkey(0, 0, 128, 0, 0), tkey(600, 0, 0, 128, 0)}));
  AnimationState s;
  animAdd(&s, a, 0);
  for (float t : {300.0f, 599.0f, 700.0f}) {
    s.slots[0].time = t;
    animResetFramestates(&s);
    Point3 p = boneTranslation(&s, 0);
    // At frame 700 the first velocity has run for 600 frames and the second for 100, half a unit
    // each: x = 300 and y = 50. A restated key that changed the velocity or restarted the count
    // would show here.
    EXPECT_NEAR(p.x, std::min(t, 600.0f) / 2, 1.0f / 32) << t;
    EXPECT_NEAR(p.y, std::max(t - 600.0f, 0.0f) / 2, 1.0f / 32) << t;
  }
}

TEST_F(Anim, LoadRefusesBadResources) {
  AnimWriter w(2, 60);
  w.setBone(0, 0);
  w.setBone(1, 1);
  w.addKey(tkey(3, 1, 5, 5, 5));
  w.addSoundName("step");
  w.addSoundEvent(toolwriters::AnimSoundEvent{10, 0});
  const Bytes good = w.build();
  // The header is copied out to learn the tables' offsets, so the patches below hit the right
  // bytes wherever the writer put them.
  AnimationHeader h;
  std::memcpy(&h, good.data(), sizeof h);
  // The patch helpers take the bytes by value, so each case spoils its own copy and good stays
  // whole for the last check.
  auto patch32 = [](Bytes b, size_t at, uint32_t v) {
    std::memcpy(&b[at], &v, 4);
    return b;
  };
  auto patch8 = [](Bytes b, size_t at, uint8_t v) {
    b[at] = v;
    return b;
  };
  const uint32_t size = static_cast<uint32_t>(good.size());
  struct Case {
    Bytes bytes;
    const char* why;
  };
  // Each case expects one exact message, so the order of the loader's checks matters too. For the
  // levels, the root has to be 0 and a bone may go at most one deeper than the one before, which
  // is why 2 right after 0 is refused.
  const Case cases[] = {
      {Bytes(good.begin(), good.begin() + 40), "shorter than its header"},
      {patch32(good, 0, 0), "bone count outside 1 to 64"},
      {patch32(good, 0, 65), "bone count outside 1 to 64"},
      {patch32(good, 0, 0xFFFFFFFF), "bone count outside 1 to 64"},
      {patch32(good, 4, 0xFFFFFFFF), "negative length"},
      {patch8(good, h.boneLevels, 1), "bone levels break the hierarchy"},
      {patch8(good, h.boneLevels + 1, 2), "bone levels break the hierarchy"},
      {patch8(good, h.boneLevels + 1, 0xFF), "bone levels break the hierarchy"},
      {patch32(good, 8, size + 10), "key stream outside the resource"},
      {patch32(good, 8, 81), "key stream outside the resource"},
      {patch32(good, 12, size - 4), "bind offsets outside the resource"},
      {patch32(good, 16, size), "bone levels outside the resource"},
      {patch32(good, 12, h.keyStream + 2), "key stream ends inside the initial pose"},
      {patch32(patch32(good, 52, size - 8), size - 8, h.keyStream), "sound-name table runs past the end"},
      {patch32(good, 52, h.keyStream), "sound name outside the resource"},
      {patch32(good, 56, h.soundNames), "sound-event list runs past the end"},
  };
  LogCapture log;
  for (const Case& c : cases) {
    std::string line = CAPTURE_FATAL(loadAnim(c.bytes));
    EXPECT_EQ(line, std::string("bad animation 'test.anm': ") + c.why + "\n");
  }
  // The unpatched bytes load, which shows that the refusals above come from the patches alone.
  AnimationHeader* a = loadAnim(good);
  EXPECT_EQ(a->resourceSize, size);
  EXPECT_EQ(animSoundNameCount(a), 1);
  EXPECT_STREQ(animSoundNameText(a, 0), "step");
  EXPECT_EQ(animSoundEventCount(a), 1);
  EXPECT_EQ(animSoundEventList(a)[0].frame, 10);
  // The list ends with an extra entry that carries the end mark and is not part of the count.
  EXPECT_EQ(animSoundEventList(a)[1].frame, kAnimSoundListEnd);
}

// The lump layer hands every "anm" entry to the checks when its lump loads.
TEST_F(Anim, LumpsInitialiseTheirAnimations) {
  toolwriters::LumpWriter good;
  Bytes walk = toolwriters::characterAnimation(toolwriters::CharacterMove::Walk).build();
  good.add("walk.anm", walk);
  good.add("other.bin", Bytes{1, 2, 3});
  Bytes image = good.build();
  lumpAdd(image.data(), "char.lmp", static_cast<int>(image.size()));
  // The lump is looked up by the address of its image, so the vector must neither move nor go away
  // before lumpClear.
  lumpEntry e = lumpFind(image.data(), "walk.anm");
  ASSERT_TRUE(e);
  EXPECT_EQ(static_cast<AnimationHeader*>(e.data)->resourceSize, walk.size());
  lumpClear(INT_MAX);

  toolwriters::LumpWriter bad;
  Bytes broken = walk;
  // The resource starts with the bone count in little-endian order, so its first byte alone lifts
  // the count over the limit of 64.
  broken[0] = 70;  // 70 bones
  bad.add("broken.anm", broken);
  Bytes badImage = bad.build();
  LogCapture log;
  EXPECT_EQ(CAPTURE_FATAL(lumpAdd(badImage.data(), "bad.lmp", static_cast<int>(badImage.size()))),
            "bad animation 'broken.anm': bone count outside 1 to 64\n");
  lumpClear(INT_MAX);
}

// ---- components --------------------------------------------------------------------------------

TEST_F(Anim, TransitionsBlendInAndDropWhatLiesBelow) {
  AnimationHeader* a = loadAnim(oneBone(60, pose(192, 0, 0)));   // x = 3
  AnimationHeader* b = loadAnim(oneBone(60, pose(64, 0, 0)));    // x = 1
  AnimationHeader* p = loadAnim(oneBone(60, pose(0, 0, 0), {}, ~uint64_t{0}));  // drives no bone
  AnimationState4 s;

  // Into an empty state the blend time is ignored: full weight after one tick,
  // and before it there is no base component (the identity result).
  animAddTransitionTo(&s, a, 0.5f, kAnimLoop);
  // The 0.5 s asked for would give a rate of 1/25; with nothing to blend from, the rate is 1
  // instead.
  EXPECT_FLOAT_EQ(s.slots[0].inRate, 1.0f);
  EXPECT_FLOAT_EQ(boneTranslation(&s, 0).x, 0.0f);
  EXPECT_EQ(s.result, nullptr);
  animAdvanceAnimation(&s, nullptr, nullptr, nullptr);
  EXPECT_FLOAT_EQ(boneTranslation(&s, 0).x, 3.0f);

  // A permanent component under it survives the transition.
  animInitState(&s);
  animAdd(&s, p, kAnimPermanent | kAnimLoop);
  animAdd(&s, a, kAnimLoop);
  animAddTransitionTo(&s, b, 0.5f, kAnimTransition | kAnimLoop);
  // 0.5 s are 25 ticks, so the weight grows by 1/25 each tick.
  EXPECT_FLOAT_EQ(s.slots[2].inRate, 1.0f / 25);
  float weight = 0.0f;
  int expectedTick = 0;
  // The weight is summed in floats just as the state does it, since 25 additions of 1/25 need not
  // reach exactly 1 and the transition may then end a tick later.
  while (weight < 1.0f) {
    weight += 1.0f / 25;
    ++expectedTick;
  }
  for (int tick = 1; tick <= expectedTick; ++tick) {
    animAdvanceAnimation(&s, nullptr, nullptr, nullptr);
    if (tick == 12) {
      float w = s.slots[2].inWeight;
      // At tick 12 the weight is about 0.48, so x is about 3 x 0.52 + 1 x 0.48 = 2.04.
      EXPECT_NEAR(boneTranslation(&s, 0).x, 3.0f * (1 - w) + 1.0f * w, 1.0f / 64);
    }
    // On reaching full weight the transition removes what lies below it except permanent
    // components: a goes, p stays, and b moves down to slot 1.
    EXPECT_EQ(s.count, tick < expectedTick ? 3 : 2) << "tick " << tick;
  }
  EXPECT_EQ(s.slots[0].anim, p);
  EXPECT_EQ(s.slots[1].anim, b);
  EXPECT_FLOAT_EQ(boneTranslation(&s, 0).x, 1.0f);

  // A full state replaces its top.
  animAddTransitionTo(&s, a, 0.1f, 0);
  // This second call fills the fourth and last slot, so the next transition has to take over the
  // top one.
  animAddTransitionTo(&s, a, 0.1f, 0);
  animAddTransitionTo(&s, b, 0.1f, 0);
  EXPECT_EQ(s.count, 4);
  EXPECT_EQ(s.slots[3].anim, b);
  // Unlike a transition, a plain add to a full state is dropped.
  animAdd(&s, a, 0);
  EXPECT_EQ(s.slots[3].anim, b);
}

TEST_F(Anim, OneShotFadesOutAndLeavesAtItsLastFrame) {
  AnimationHeader* loop = loadAnim(oneBone(60, pose(0, 0, 0)));
  AnimationHeader* shot = loadAnim(oneBone(60, pose(64, 0, 0)));
  AnimationState4 s;
  animAdd(&s, loop, kAnimLoop);
  animAddOneShot(&s, shot, 0.1f, 0.2f, 0);
  // The 0.2 s fade takes 10 ticks, so the rate is -0.1. The clip lasts 60 / 1.2 = 50 ticks, and 50
  // x 0.1 = 5 makes the weight pass 1 with 10 ticks left and reach 0 at the end.
  EXPECT_FLOAT_EQ(s.slots[1].outWeight, 5.0f);
  EXPECT_FLOAT_EQ(s.slots[1].outRate, -0.1f);
  float time = 0.0f;
  for (int tick = 1; tick < 100 && s.count == 2; ++tick) {
    animAdvanceAnimation(&s, nullptr, nullptr, nullptr);
    // Summed in floats like the component's time, so the test expects the removal on the same tick
    // even if 50 steps of 1.2 fall just short of 60.
    time += 1.2f;
    if (tick == 40) {
      EXPECT_NEAR(s.slots[1].outWeight, 1.0f, 1e-4f);  // 0.2 s left
    }
    EXPECT_EQ(s.count, time < 60.0f ? 2 : 1) << "tick " << tick;
  }
  EXPECT_EQ(s.count, 1);
  EXPECT_GE(time, 60.0f);
}

// Root motion: every tick reports the motion of that tick, a loop adds up
// to its whole displacement per cycle, and the root never jumps at the wrap.
TEST_F(Anim, LoopingRootMotionReportsItsDisplacementPerCycle) {
  // One unit per frame for 30 frames, then two: 90 units per 60-frame cycle.
  AnimationHeader* walk = loadAnim(oneBone(60, pose(640, 320, 0), {tkey(0, 0, 256, 0, 0), tkey(30, 0, 512, 0, 0)}));
  // Units covered by frame t of one cycle: 30 at frame 30, 42 at frame 36 and 90 at the end.
  auto displacement = [](double t) { return t <= 30 ? t : 30 + 2 * (t - 30); };
  for (float weight : {1.0f, 0.5f}) {
    AnimationState s;
    animAdd(&s, walk, kAnimLoop | kAnimRootMotion);
    animSetBlend(&s, walk, weight);
    double total = 0;
    int wraps = 0;
    // 130 ticks are 156 frames, two wraps and 36 frames, so the total at full weight is 2 x 90 +
    // 42 = 222.
    for (int tick = 0; tick < 130; ++tick) {
      float before = s.slots[0].time;
      Point2 motion;
      animAdvanceAnimation(&s, nullptr, &motion, nullptr);
      if (s.slots[0].time < before) ++wraps;
      // Every tick has to report between 1.2 and 2.4 units times the weight. A root that jumped
      // back at the wrap would report about -90 for that tick.
      EXPECT_GE(motion.x, 1.2f * weight - 1e-3f) << "tick " << tick;
      EXPECT_LE(motion.x, 2.4f * weight + 1e-3f) << "tick " << tick;
      EXPECT_FLOAT_EQ(motion.y, 0.0f);
      total += motion.x;
    }
    EXPECT_EQ(wraps, 2);
    EXPECT_NEAR(total, weight * (90.0 * wraps + displacement(s.slots[0].time)), 1e-2) << weight;
    // The pose itself keeps the root at the origin in x and y.
    Point3 root = boneTranslation(&s, 0);
    // The clip starts its root at (10, 5), and that offset is taken out of the pose along with the
    // motion.
    EXPECT_FLOAT_EQ(root.x, 0.0f);
    EXPECT_FLOAT_EQ(root.y, 0.0f);
  }
}

TEST_F(Anim, TimeJumpsOfRootMotionReportNoMotion) {
  AnimationHeader* walk = loadAnim(oneBone(60, pose(0, 0, 0), {tkey(0, 0, 256, 0, 0), tkey(30, 0, 512, 0, 0)}));
  frameNm = 1010;  // 1010 x 0.02 x 60 = 1212 frames: 12 into the cycle
  struct Case {
    const char* name;
    void (*jump)(AnimationState*);
    float speed;  // units per frame just after the jump
  };
  const Case cases[] = {{"animSetToEnd", animSetToEnd, 1.0f},
                        {"animGlobalSync", animGlobalSync, 1.0f},
                        {"animRandomizeTime", animRandomizeTime, 0.0f}};
  for (const Case& c : cases) {
    AnimationState s;
    animAdd(&s, walk, kAnimLoop | kAnimRootMotion);
    Point2 motion;
    // The decoder first runs to frame 8.4. If the jump then left the old root position in place,
    // the next tick would report the distance jumped.
    for (int i = 0; i < 7; ++i) animAdvanceAnimation(&s, nullptr, &motion, nullptr);
    c.jump(&s);
    float at = s.slots[0].time;
    animAdvanceAnimation(&s, nullptr, &motion, nullptr);
    // A speed of 0 marks a case that depends on where the jump landed. Below frame 30 the walk
    // makes one unit per frame, after it two, and a step across frame 30 mixes both.
    float speed = c.speed != 0.0f ? c.speed : (at < 30 ? (at + 1.2f <= 30 ? 1.0f : 0.0f) : 2.0f);
    if (speed == 0.0f) continue;  // a random time across the change of speed
    EXPECT_NEAR(motion.x, 1.2f * speed, 1e-3f) << c.name;
  }
  AnimationState s;
  animAdd(&s, walk, kAnimLoop | kAnimRootMotion);
  animGlobalSync(&s);
  EXPECT_NEAR(s.slots[0].time, 12.0f, 1e-3f);
}

TEST_F(Anim, RootYawIsReportedAndTakenOutOfThePose) {
  // A quarter turn about z over one 60-frame cycle, quaternion going linearly.
  const double c = std::cos(M_PI / 4), sn = std::sin(M_PI / 4);
  // A quarter turn needs the half angle of 45 degrees: z goes from 0 to 0.7071 and w from 1 to
  // 0.7071 over 60 frames, which rounds to 1545 and -640 in key units.
  int32_t vz = static_cast<int32_t>(std::lround(sn / 60 * 131072));
  int32_t vw = static_cast<int32_t>(std::lround((c - 1) / 60 * 131072));
  AnimationHeader* turn = loadAnim(oneBone(60, pose(0, 0, 0), {rkey(0, 0, 0, 0, vz, vw)}));
  AnimationState s;
  animAdd(&s, turn, kAnimLoop | kAnimRootYaw);
  int total = 0;
  for (int tick = 0; tick < 100; ++tick) {
    short yaw;
    animAdvanceAnimation(&s, nullptr, nullptr, &yaw);
    EXPECT_GT(yaw, 0) << tick;
    // The linear quaternion does not turn at an even rate, so single ticks are only checked for
    // their sign, while the sum over whole cycles has a fixed value.
    total += yaw;
    Matrix34 m;
    animGetBoneMatrix(&s, 0, &m);
    // The x axis still points along x, so the turn is reported once and not shown again by the
    // pose.
    EXPECT_NEAR(m.m[0][0], 1.0f, 2.0f / 4096) << tick;
    EXPECT_NEAR(m.m[0][1], 0.0f, 2.0f / 4096) << tick;
  }
  // Two whole cycles (120 frames) turn half a turn.
  EXPECT_NEAR(total, 32768, 8);
}

TEST_F(Anim, QueuedComponentWaitsForTheTopToEnd) {
  AnimationHeader* first = loadAnim(oneBone(60, pose(192, 0, 0)));
  AnimationHeader* next = loadAnim(oneBone(60, pose(0, 0, 0), {tkey(0, 0, 256, 0, 0)}));
  AnimationState4 s;
  animAdd(&s, first, 0);
  animAddToEnd(&s, next, 0);
  // The negative time is the wait: the 60 frames the first clip has left, counted up towards 0.
  EXPECT_FLOAT_EQ(s.slots[1].time, -60.0f);
  bool started = false;
  for (int tick = 0; tick < 60 && !started; ++tick) {
    animAdvanceAnimation(&s, nullptr, nullptr, nullptr);
    // Looked up by its animation on each tick, since its slot number drops when the component
    // below it leaves.
    animComponent* c = animGetAnimComponent(&s, next);
    ASSERT_NE(c, nullptr);
    if (c->time < 0) {
      EXPECT_FLOAT_EQ(boneTranslation(&s, 0).x, 3.0f) << tick;
    } else {
      started = true;
      // The clip moves one unit per frame from its own frame 0, so x equals its time. The time is
      // below 1.2 because only the rest of the crossing tick is carried over.
      EXPECT_NEAR(boneTranslation(&s, 0).x, c->time, 1.0f / 64);  // from frame 0 of its own
      EXPECT_LT(c->time, 1.2f);
    }
  }
  EXPECT_TRUE(started);
}

// Empty states and zero lengths are guarded; fixed steps and frozen
// components move as their flags say.
TEST_F(Anim, EdgeCasesOfStatesAndSteps) {
  AnimationHeader* a = loadAnim(oneBone(60, pose(0, 0, 0)));
  AnimationHeader* zero = loadAnim(oneBone(0, pose(64, 0, 0)));
  AnimationState4 s;
  EXPECT_EQ(animFindComponentWithFlags(&s, 0xFFFF), kAnimNoComponent);
  // With no components there is no top to read, so each of these calls has to leave the empty
  // state alone.
  animSetToEnd(&s);
  animSetToEndFullyBlended(&s);
  animRandomizeTime(&s);
  animMatchTime(&s);
  EXPECT_EQ(s.count, 0);
  animAddToEnd(&s, a, 0);  // nothing to wait for: starts at once
  ASSERT_EQ(s.count, 1);
  EXPECT_FLOAT_EQ(s.slots[0].time, 0.0f);
  animAdd(&s, nullptr, 0);
  EXPECT_EQ(s.count, 1);
  EXPECT_EQ(animFindComponentWithFlags(&s, kAnimLoop), kAnimNoComponent);

  // A looping animation of no length neither hangs nor moves.
  animInitState(&s);
  animAdd(&s, zero, kAnimLoop | kAnimRootMotion | kAnimRootYaw);
  Point2 motion;
  short yaw;
  // Wrapping by a length of 0 would never bring the time into range, so the time has to stay at 0.
  animAdvanceAnimationTime(&s, 3.0f, nullptr, &motion, &yaw);
  EXPECT_FLOAT_EQ(s.slots[0].time, 0.0f);
  EXPECT_EQ(yaw, 0);
  animRandomizeTime(&s);
  animGlobalSync(&s);
  EXPECT_FLOAT_EQ(s.slots[0].time, 0.0f);
  // A one-shot of no length leaves on its first advance.
  animInitState(&s);
  animAddOneShot(&s, zero, 0.1f, 0.1f, 0);
  animAdvanceAnimation(&s, nullptr, nullptr, nullptr);
  EXPECT_EQ(s.count, 0);

  struct Step {
    int flags;
    float dt;
    float time;     // after two calls
    float inWeight; // with inRate 0.1
  };
  // The step is given in ticks, so two halves make 1.2 frames and a weight of 0.1. A fixed step
  // ignores the 0.5 and moves whole ticks, 2.4 frames and 0.2. A frozen component keeps its time
  // but still blends in.
  for (const Step& st : {Step{kAnimFixedStep | kAnimLoop, 0.5f, 2.4f, 0.2f}, Step{kAnimLoop, 0.5f, 1.2f, 0.1f},
                         Step{kAnimFrozen | kAnimLoop, 0.5f, 0.0f, 0.1f}}) {
    animInitState(&s);
    animAddHairy(&s, a, 0.0f, 0.0f, 0.1f, 1.0f, 0.0f, st.flags);
    animAdvanceAnimationTime(&s, st.dt, nullptr, nullptr, nullptr);
    animAdvanceAnimationTime(&s, st.dt, nullptr, nullptr, nullptr);
    EXPECT_NEAR(s.slots[0].time, st.time, 1e-5f) << st.flags;
    EXPECT_NEAR(s.slots[0].inWeight, st.inWeight, 1e-5f) << st.flags;
  }
}

TEST_F(Anim, MarkersAndStateFlags) {
  AnimWriter w(1, 60);
  w.setBone(0, 0);
  // A marker's place is a fraction of the length: 0.5 is frame 30 and 0.9 is frame 54. Two markers
  // at one place come back combined in a single value.
  w.setMarker(0, 0.5f, 0x01);
  w.setMarker(1, 0.5f, 0x80);
  w.setMarker(2, 0.9f, 0x04);
  AnimationHeader* a = loadAnim(w.build());
  AnimationState4 s;
  animAdd(&s, a, kAnimHold | 0x0020);
  std::vector<int> fired;
  for (int tick = 0; tick < 60; ++tick) {
    // The tick and the value are packed into one number. The bits 0x01 and 0x80 together arrive as
    // a signed byte, 0x81 = -127, so the entry for tick 24 is 24,000 - 127.
    int m = animAdvanceAnimation(&s, nullptr, nullptr, nullptr);
    if (m) fired.push_back(tick * 1000 + m);
  }
  // Crossed while the time moved from 28.8 to 30 and from 52.8 to 54.
  EXPECT_EQ(fired, (std::vector<int>{24 * 1000 - 127, 44 * 1000 + 4}));
  EXPECT_EQ(s.flags, kAnimHold | 0x0020 | kAnimHeldEnd | kAnimTopEnded);
  // 60 ticks would be 72 frames, but the hold flag stops the time at the last frame and keeps the
  // component in the state.
  EXPECT_FLOAT_EQ(s.slots[0].time, 60.0f);
  EXPECT_EQ(animFindComponentWithFlags(&s, 0x0020), 0);
}

TEST_F(Anim, BlendingHonoursBoneMasksAndTakesTheNearerQuaternion) {
  AnimWriter base(2, 60);
  base.setBone(0, 0);
  base.setBone(1, 1);
  base.setPose(0, pose(0, 0, 0, 2896, 0, 0, 2896));  // a quarter turn about z
  base.setPose(1, pose(64, 0, 0));
  AnimationHeader* a = loadAnim(base.build());
  AnimWriter over(2, 60);
  over.setBone(0, 0);
  over.setBone(1, 1);
  // A quaternion and its negative are the same turn. Mixed half and half as they stand they would
  // cancel to zero, so the blend has to flip one of them first.
  over.setPose(0, pose(128, 0, 0, -2896, 0, 0, -2896));  // the same turn, negated
  over.setPose(1, pose(640, 0, 0));
  over.setBoneMask(0x2);  // leaves bone 1 alone
  AnimationHeader* b = loadAnim(over.build());
  AnimationState4 s;
  animAdd(&s, a, kAnimLoop);
  animAdd(&s, b, kAnimLoop);
  animSetBlend(&s, b, 0.5f);
  Matrix34 m0, m1;
  animGetBoneMatrix(&s, 0, &m0);
  animGetBoneMatrix(&s, 1, &m1);
  EXPECT_NEAR(m0.m[0][1], 1.0f, 2.0f / 4096);  // x axis turned onto y
  EXPECT_NEAR(m0.m[3][0], 1.0f, 1.0f / 64);    // half of 2
  // Bone 1 from the base only: (1, 0, 0) turned onto y, plus the root.
  EXPECT_NEAR(m1.m[3][0], 1.0f, 2.0f / 64);
  // The upper clip would place bone 1 at 10, but its mask keeps it out, so only the root's blended
  // position and the base offset of 1 count.
  EXPECT_NEAR(m1.m[3][1], 1.0f, 2.0f / 64);
  // Smooth-step easing: weight 0.25 becomes 0.15625.
  AnimationState4 eased;
  animAdd(&eased, a, kAnimLoop);
  animAdd(&eased, b, kAnimLoop | kAnimEase);
  animSetBlend(&eased, b, 0.25f);
  // Smooth step is 3w² - 2w³: 0.1875 - 0.03125 = 0.15625 for a weight of 0.25, so x is 0.3125 and
  // not 0.5.
  EXPECT_NEAR(boneTranslation(&eased, 0).x, 2.0f * 0.15625f, 1.0f / 64);
}

// The sample character: its bind pose gives identity skin matrices, its walk
// moves the root 90 units per cycle, its swing strikes at frame 20.
TEST_F(Anim, SampleCharacterMoves) {
  using toolwriters::CharacterMove;
  AnimationHeader* idle = loadAnim(toolwriters::characterAnimation(CharacterMove::Idle).build());
  AnimationHeader* walk = loadAnim(toolwriters::characterAnimation(CharacterMove::Walk).build());
  AnimationHeader* swing = loadAnim(toolwriters::characterAnimation(CharacterMove::Swing).build());
  AnimationState s;
  animAdd(&s, idle, kAnimLoop);
  for (int b = 0; b < toolwriters::kCharacterBones; ++b) {
    Matrix34 m;
    animGetBoneMatrix(&s, b, &m);
    // Row 3 is the translation and never meets i == k, so it is expected to be zero.
    for (int i = 0; i < 4; ++i)
      for (int k = 0; k < 3; ++k) EXPECT_NEAR(m.m[i][k], i == k ? 1.0f : 0.0f, 1.0f / 64) << b;
  }

  AnimationState w;
  animAdd(&w, walk, kAnimLoop | kAnimRootMotion);
  double y = 0;
  int ticks = 0;
  float before;
  // Runs until the time falls, which marks the first wrap. That last tick already includes some
  // motion of the next cycle, which pastWrap takes off again.
  do {
    before = w.slots[0].time;
    Point2 motion;
    animAdvanceAnimation(&w, nullptr, &motion, nullptr);
    EXPECT_NEAR(motion.x, 0.0f, 1e-3f);
    y += motion.y;
    ++ticks;
  } while (w.slots[0].time > before);
  double pastWrap = w.slots[0].time * toolwriters::kCharacterWalkSpeed;
  EXPECT_NEAR(y - pastWrap, toolwriters::kCharacterWalkSpeed * toolwriters::kCharacterWalkFrames, 0.05);

  AnimationState4 a;
  animAdd(&a, idle, kAnimLoop);
  animAddOneShot(&a, swing, 0.1f, 0.1f, 0);
  int strikeTick = -1;
  // Bit 0 of the returned markers is the strike. After 40 ticks, 48 frames, the swing has ended
  // and only the idle is left.
  for (int tick = 0; tick < 40; ++tick)
    if (animAdvanceAnimation(&a, nullptr, nullptr, nullptr) & 1) strikeTick = tick;
  EXPECT_EQ(strikeTick, 16);  // its time went from 19.2 to 20.4
  EXPECT_EQ(a.count, 1);
}

// ---- pools -----------------------------------------------------------------------------------

TEST_F(Anim, RootMotionKeepsItsDecoderUnderPressure) {
  AnimationHeader* walk = loadAnim(oneBone(600, pose(0, 0, 0), {tkey(0, 0, 256, 0, 0)}));
  AnimationHeader* other = loadAnim(oneBone(600, pose(64, 0, 0), {tkey(0, 0, 256, 0, 0)}));
  AnimationState root;
  animAdd(&root, walk, kAnimRootMotion);
  Point2 motion;
  for (int i = 0; i < 5; ++i) animAdvanceAnimation(&root, nullptr, &motion, nullptr);
  FrameState* kept = root.slots[0].frameState;
  ASSERT_NE(kept, nullptr);
  std::vector<std::unique_ptr<AnimationState>> crowd;
  // Twice as many users as there are frame states, so the crowd has to take them from one another
  // but must pass over the one that holds root motion. Losing that one would break the next tick's
  // motion.
  for (int i = 0; i < 2 * kAnimFrameStates; ++i) {
    crowd.push_back(std::make_unique<AnimationState>());
    animAdd(crowd.back().get(), other, 0);
    crowd.back()->slots[0].time = static_cast<float>(i);
    Matrix34 m;
    animGetBoneMatrix(crowd.back().get(), 0, &m);
  }
  EXPECT_EQ(root.slots[0].frameState, kept);
  // The owner link runs both ways; a frame state given to another slot would still be pointed at
  // here but name a different owner.
  EXPECT_EQ(kept->owner, &root.slots[0]);
  animAdvanceAnimation(&root, nullptr, &motion, nullptr);
  EXPECT_NEAR(motion.x, 1.2f, 1e-4f);
  // The crowd's frame states were taken from each other.
  EXPECT_EQ(crowd.front()->slots[0].frameState, nullptr);
}

TEST_F(Anim, ResultsRunOutAndComeBackAfterThreeFrames) {
  AnimationHeader* a = loadAnim(oneBone(60, pose(64, 0, 0)));
  std::vector<std::unique_ptr<AnimationState>> states;
  auto* buffer = static_cast<uint8_t*>(memAlloc(16 * 2 * 200, "packet"));
  Packet p{buffer, nullptr, nullptr};
  // One state more than the pool holds. Each load writes two 16-byte tags, so the buffer has room
  // for 200 loads.
  for (int i = 0; i <= kAnimResults; ++i) {
    states.push_back(std::make_unique<AnimationState>());
    animAdd(states.back().get(), a, 0);
    animLoadBoneMatricies(&p, states.back().get());
  }
  // The 101st drawn state gets none and is drawn with the identity result.
  EXPECT_EQ(states[kAnimResults]->result, nullptr);
  uint64_t tag;
  // The last load's reference tag lies 32 bytes before the write position.
  std::memcpy(&tag, p.write - 32, 8);
  EXPECT_EQ(dmaTagAddress(tag), hostMainMemAddress(animIdentityResult()));
  // The identity result covers all 64 bones, so its transfer is (1536 + 31) / 16 = 97 quadwords
  // whatever the state's own bone count.
  EXPECT_EQ(dmaTagQwc(tag), (24u * 64 + 31) / 16);
  // A single query takes the emergency result, which the next one takes over.
  AnimationState q1, q2;
  animAdd(&q1, a, 0);
  animAdd(&q2, a, 0);
  EXPECT_FLOAT_EQ(boneTranslation(&q1, 0).x, 1.0f);
  // Only one emergency result exists. The next query overwrites it, so the former holder's pointer
  // has to be cleared or it would show the other state's pose.
  EXPECT_EQ(q1.result, animEmergencyResult());
  EXPECT_FLOAT_EQ(boneTranslation(&q2, 0).x, 1.0f);
  EXPECT_EQ(q2.result, animEmergencyResult());
  EXPECT_EQ(q1.result, nullptr);
  // Drawing gives the emergency result up.
  animLoadBoneMatricies(&p, &q2);
  // The packet refers to a result by address and is read later, so it must not point at a result
  // that the next query may overwrite.
  EXPECT_EQ(q2.result, nullptr);
  // Four drawn frames later the oldest results are free again.
  drawFrameNm += 4;
  // A result stays reserved for some frames after its stamp, while a packet may still refer to it.
  // Now the oldest can be reused, and states[0] has to lose its pointer to it.
  animLoadBoneMatricies(&p, &q2);
  ASSERT_NE(q2.result, nullptr);
  EXPECT_EQ(states[0]->result, nullptr);
  EXPECT_EQ(q2.result->stamp, drawFrameNm);
}

TEST_F(Anim, CopiesContinueTheSourcesRootMotion) {
  AnimationHeader* walk = loadAnim(oneBone(60, pose(0, 0, 0), {tkey(0, 0, 256, 64, 0), tkey(25, 0, 512, 0, 0)}));
  AnimationHeader* idle = loadAnim(oneBone(60, pose(0, 0, 0), {}, 0x1));
  AnimationState8 s;
  animAdd(&s, walk, kAnimLoop | kAnimRootMotion);
  animAdd(&s, idle, kAnimLoop);
  Point2 motion;
  for (int i = 0; i < 17; ++i) animAdvanceAnimation(&s, nullptr, &motion, nullptr);
  Matrix34 m;
  animGetBoneMatrix(&s, 0, &m);
  ASSERT_NE(s.result, nullptr);
  AnimationState8 copy(s);
  // The result is not shared, so the copy evaluates its own when needed. Only the slot with root
  // motion gets its own frame state; the other can decode afresh.
  EXPECT_EQ(copy.result, nullptr);
  EXPECT_EQ(copy.count, 2);
  ASSERT_NE(copy.slots[0].frameState, nullptr);
  EXPECT_NE(copy.slots[0].frameState, s.slots[0].frameState);
  EXPECT_EQ(copy.slots[0].frameState->owner, &copy.slots[0]);
  EXPECT_EQ(copy.slots[1].frameState, nullptr);
  // From frame 20.4 these 60 ticks run 72 frames on, over the change of speed at 25 and a wrap, so
  // a copy with a wrong decoder position would part from its source.
  for (int i = 0; i < 60; ++i) {
    Point2 a, b;
    animAdvanceAnimation(&s, nullptr, &a, nullptr);
    animAdvanceAnimation(&copy, nullptr, &b, nullptr);
    EXPECT_FLOAT_EQ(a.x, b.x) << i;
    EXPECT_FLOAT_EQ(a.y, b.y) << i;
  }
}

TEST_F(Anim, RemovalKeepsFrameStatesWithTheirComponents) {
  AnimationHeader* a = loadAnim(oneBone(60, pose(64, 0, 0)));
  AnimationHeader* b = loadAnim(oneBone(60, pose(128, 0, 0)));
  AnimationHeader* c = loadAnim(oneBone(60, pose(192, 0, 0)));
  AnimationState4 s;
  animAdd(&s, a, kAnimLoop | kAnimPermanent);
  animAdd(&s, b, kAnimLoop);
  animAdd(&s, c, kAnimLoop | kAnimPermanent);
  // Gives each component its own frame state, so the removal below has something to move.
  for (int i = 0; i < 3; ++i) updateAnimation(&s.slots[i]);
  FrameState* fc = s.slots[2].frameState;
  animRemoveNonpermanentAnimations(&s);
  ASSERT_EQ(s.count, 2);
  EXPECT_EQ(s.slots[1].anim, c);
  // Taking out the middle component moves c from slot 2 to slot 1. Its frame state has to come
  // along and name the new slot as its owner, and the old slot has to let go, or two slots would
  // claim one decoder.
  EXPECT_EQ(s.slots[1].frameState, fc);
  EXPECT_EQ(fc->owner, &s.slots[1]);
  EXPECT_EQ(s.slots[2].frameState, nullptr);
  // A fade keeps the component at no weight until a removal takes it.
  animRemove(&s, c, 0.1f);
  // 0.1 s are 5 ticks, hence -1/5 a tick. The permanent flag is dropped as well, so later removals
  // can take the component.
  EXPECT_FLOAT_EQ(s.slots[1].inRate, -0.2f);
  EXPECT_EQ(s.slots[1].flags & kAnimPermanent, 0);
  for (int i = 0; i < 10; ++i) animAdvanceAnimation(&s, nullptr, nullptr, nullptr);
  EXPECT_EQ(s.count, 2);
  // After 10 ticks the faded component is still counted but has no weight, so x is that of the
  // clip below it.
  EXPECT_FLOAT_EQ(boneTranslation(&s, 0).x, 1.0f);
  // With a time of 0 the component leaves at once, and animInc then finds nothing to raise and
  // returns null.
  animRemove(&s, c, 0.0f);
  EXPECT_EQ(s.count, 1);
  EXPECT_EQ(animInc(&s, c, 0.1f), nullptr);
  animComponent* ca = animDec(&s, a, 0.1f);
  ASSERT_NE(ca, nullptr);
  EXPECT_FLOAT_EQ(ca->outWeight, 0.0f);
  EXPECT_FLOAT_EQ(ca->inRate, -0.2f);
}

}  // namespace
