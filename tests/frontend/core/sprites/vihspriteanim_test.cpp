// Hierarchical animations and the play list: packed frames, the animation's
// block, the clocks of plays in every playback type and direction, keyframes
// tripping triggers, fades, freezes, synchronised plays and the poses the
// list writes.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "frontend/core/base/vihash.h"
#include "frontend/core/base/vimem.h"
#include "frontend/core/scene/viscene.h"
#include "tests/frontend/core/fixtures/hsprite_fixture.h"

namespace {

using toolwriters::FeAnimation;
using toolwriters::FeSkeleton;
using toolwriters::frontEndChain;
using toolwriters::frontEndSwing;

// A one-node animation of F frames whose frame k stands at x = k.
FeAnimation counter(int frames, VIPlaybackType type = VIPlaybackLoop, float speed = 1.0f) {
  FeAnimation a;
  a.framesPerNode = frames;
  a.type = type;
  a.speed = speed;
  toolwriters::FeAnimationNode n;
  n.refId = VIHashRefID("bone0");
  for (int k = 0; k < frames; ++k) {
    VIHSpriteFrame f;
    f.translation = VIVect3(static_cast<float>(k), 0, 0);
    n.frames.push_back(f);
  }
  a.nodes.push_back(n);
  return a;
}

class PlayListTest : public HSpriteTest {
 protected:
  void SetUp() override {
    HSpriteTest::SetUp();
    sprite = hsprite(frontEndChain(1));
  }
  VIHSprite &s() { return hs(sprite); }
  float x() { return s().Node(0).currentFrame.translation.x; }
  int sprite = -1;
};

}  // namespace

TEST(HierFrameTest, PackingQuantisesHalfAwayFromZeroAndClamps) {
  struct Case {
    VIHSpriteFrame frame;
    int16_t want[8];
  };
  VIHSpriteFrame turn;
  turn.rotation = VIQuat(0, 0, 0.70710677f, 0.70710677f);
  turn.translation = VIVect3(1.5f, -2.25f, 0);
  VIHSpriteFrame far;
  far.translation = VIVect3(100, -100, 0.0009765625f);  // the last: exactly half a step
  far.scale = -0.0009765625f;
  far.rotation = VIQuat(1.5f, -1.5f, 0, 1);
  const Case cases[] = {
      {turn, {0, 0, 23170, 23170, 512, 768, -1152, 0}},
      {far, {32767, -32768, 0, 32767, -1, 32767, -32768, 1}},
  };
  for (const Case &c : cases) {
    VIHSpritePackFrame p;
    c.frame.Pack(p);
    const int16_t got[8] = {p.rotation[0], p.rotation[1], p.rotation[2], p.rotation[3],
                            p.scale,       p.translation[0], p.translation[1], p.translation[2]};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(got[i], c.want[i]) << i;
  }
  VIHSpritePackFrame p;
  far.Pack(p);
  VIHSpriteFrame back;
  back.Unpack(p);
  EXPECT_FLOAT_EQ(back.translation.x, 63.998046875f);
  EXPECT_FLOAT_EQ(back.translation.y, -64.0f);
  turn.Pack(p);
  back.Unpack(p);
  EXPECT_NEAR(back.rotation.z, 0.70710677f, 1.0f / 32767.0f);
  EXPECT_FLOAT_EQ(back.translation.y, -2.25f);
}

TEST_F(PlayListTest, AnimationsLayTheirBlockOutAndRefuseWhatHasNoClock) {
  struct Case {
    VIHSpriteAnimFormat format;
    int nodes, frames, keyframes;
    int size;  // -1: refused
  };
  const Case cases[] = {
      {VIHSpriteAnimFloat, 2, 3, 1, 2 * 8 + 6 * 32 + 8},
      {VIHSpriteAnimPacked, 2, 3, 1, 2 * 8 + 6 * 16 + 8},
      {VIHSpriteAnimFloat, 0, 1, 0, 0},
      {static_cast<VIHSpriteAnimFormat>(2), 1, 1, 0, -1},
      {VIHSpriteAnimFloat, 1, 0, 0, -1},  // no frames: the clock would divide by zero
      {VIHSpriteAnimFloat, -1, 4, 0, -1},
      {VIHSpriteAnimFloat, 1, 4, -1, -1},
      {VIHSpriteAnimFloat, 100000, 100000, 0, -1},  // past 2 GB
  };
  for (const Case &c : cases) {
    VIHSpriteAnim a;
    int r = a.Init(c.format, c.nodes, c.frames, c.keyframes, 25.0f, 2.0f, VIPlaybackOnce);
    EXPECT_EQ(r, c.size < 0 ? -1 : 0) << c.nodes << " " << c.frames;
    if (c.size >= 0) {
      EXPECT_EQ(a.GetDataSize(), c.size);
    }
  }
  VIMemFailAfter(1);
  VIHSpriteAnim starved;
  EXPECT_EQ(starved.Init(VIHSpriteAnimFloat, 1, 2, 0, 10, 1, VIPlaybackLoop), -1);
  VIMemFailAfter(0);

  // Frames of the other format and numbers past the counts are refused; a
  // packed frame reads back unpacked.
  VIHSpriteAnim packed;
  ASSERT_EQ(packed.Init(VIHSpriteAnimPacked, 2, 3, 1, 10, 1, VIPlaybackLoop), 0);
  VIHSpriteFrame f;
  f.translation = VIVect3(0.5f, 0, 0);
  VIHSpritePackFrame q;
  f.Pack(q);
  EXPECT_EQ(packed.SetNodeFrame(1, 2, f), -1);
  EXPECT_EQ(packed.SetNodeFrame(1, 2, q), 0);
  EXPECT_EQ(packed.SetNodeFrame(1, 3, q), -1);
  EXPECT_EQ(packed.SetNodeFrame(2, 0, q), -1);
  EXPECT_EQ(packed.SetKeyframe(1, 5, 1.0f), -1);
  EXPECT_EQ(packed.GetNodeFirstFrame(1), 3);
  VIHSpriteFrame out;
  ASSERT_EQ(packed.GetNodeFrame(1, 2, out), 0);
  EXPECT_FLOAT_EQ(out.translation.x, 0.5f);
  EXPECT_FLOAT_EQ(out.rotation.w, 1.0f);  // unwritten frames are the identity pose
  ASSERT_EQ(packed.GetNodeFrame(0, 0, out), 0);
  EXPECT_FLOAT_EQ(out.scale, 1.0f);
}

TEST_F(PlayListTest, ClocksAdvanceByTypeSpeedAndDirection) {
  struct Case {
    const char *what;
    VIPlaybackType type;
    float speed;
    float from;  // frame set at time 0
    long dt;
    int frame, next;
    float fraction;
    VIPlaybackType typeAfter;
  };
  const Case cases[] = {
      {"a loop wraps", VIPlaybackLoop, 1, 9, 250, 1, 2, 0.5f, VIPlaybackLoop},
      {"once stops on the last frame", VIPlaybackOnce, 1, 8, 250, 9, 9, 0, VIPlaybackStopped},
      {"once short of the end", VIPlaybackOnce, 1, 6, 150, 7, 8, 0.5f, VIPlaybackOnce},
      {"speed 0 never advances", VIPlaybackLoop, 0, 3, 1000, 3, 4, 0, VIPlaybackLoop},
      {"backwards from 0", VIPlaybackLoop, -1, 0, 101, 9, 8, 0.01f, VIPlaybackLoop},
      {"backwards once stops on the first", VIPlaybackOnce, -1, 1, 250, 0, 0, 0, VIPlaybackStopped},
      {"double speed", VIPlaybackLoop, 2, 0, 125, 2, 3, 0.5f, VIPlaybackLoop},
      {"hold", VIPlaybackHold, 1, 4, 500, 4, 5, 0, VIPlaybackHold},
      {"set before the start, looping", VIPlaybackLoop, 1, -1, 0, 9, 0, 0, VIPlaybackLoop},
      {"set before the start, once", VIPlaybackOnce, 1, -2, 0, 0, 1, 0, VIPlaybackOnce},
  };
  const int a = anim(counter(10));
  for (const Case &c : cases) {
    at(0);
    int play = s().AddPlay(a, c.type, c.speed, scene);
    ASSERT_GE(play, 0);
    s().SetPlayFrame(play, c.from, scene);
    at(c.dt);
    ASSERT_EQ(s().ProcessPlayTiming(play, scene), 0);
    const VIHSpritePlay &p = s().Play(play);
    EXPECT_EQ(p.frame, c.frame) << c.what;
    EXPECT_EQ(p.nextFrame, c.next) << c.what;
    EXPECT_NEAR(p.fraction, c.fraction, 1e-4f) << c.what;
    EXPECT_EQ(p.type, c.typeAfter) << c.what;
    EXPECT_EQ(s().IsPlaybackStopped(play), c.typeAfter == VIPlaybackStopped ? 1 : 0) << c.what;
    s().ErasePlay(play, scene);
  }
  // Rate and speed fold into the clock's factor: one float below a
  // thousandth of a frame per millisecond at 1 frame a second.
  at(0);
  int play = s().AddPlay(a, VIPlaybackLoop, 1.0f, scene);
  ASSERT_EQ(s().SetPlayRate(play, 1.0f), 0);
  EXPECT_EQ(s().Play(play).framesPerMs, 0.0009999999f);
  EXPECT_FLOAT_EQ(s().Play(play).msPerFrame, 1.0f / 0.0009999999f);
  ASSERT_EQ(s().SetPlaySpeed(play, 0.0f), 0);
  EXPECT_EQ(s().Play(play).msPerFrame, 0.0f);
}

TEST_F(PlayListTest, KeyframesTripTheirTriggersAtTheOvershotTime) {
  FeSkeleton chain = frontEndChain(1);
  chain.triggers = {"Particle 1", "Primary Sound"};
  sprite = hsprite(chain);
  FeAnimation a = counter(10);
  a.AddKeyframe("Particle 1", 3.0f);
  a.AddKeyframe("Nobody listens", 1.0f);  // no trigger of the sprite has it
  a.AddKeyframe("Primary Sound", 0.25f);  // early in the cycle: crossed as the loop wraps
  const int h = anim(a);
  at(0);
  int play = s().AddPlay(h, scene);
  int particle, sound;
  ASSERT_EQ(s().FindTrigger(static_cast<int>(VIHashRefID("Particle 1")), particle), 1);
  ASSERT_EQ(s().FindTrigger(static_cast<int>(VIHashRefID("Primary Sound")), sound), 1);
  // Frame position = time / 100. The sound's keyframe is crossed in the
  // first cycle and again as the loop wraps from 9.5 to 0.5.
  struct Step {
    long time;
    int particle, sound;
    long trip;  // of the trigger that tripped last, within a millisecond
  };
  const Step steps[] = {{250, 0, 1, 25}, {350, 1, 0, 300}, {950, 1, 0, 300}, {1050, 1, 1, 1025}};
  for (Step st : steps) {
    at(st.time);
    ASSERT_EQ(s().ProcessPlayList(-1, scene), 0);
    EXPECT_EQ(s().HasTripped(particle), st.particle) << st.time;
    EXPECT_EQ(s().HasTripped(sound), st.sound) << st.time;
    int last = st.sound ? sound : particle;
    EXPECT_NEAR(static_cast<double>(s().Trigger(last).tripTime), st.trip, 1.0) << st.time;
    s().ResetTrigger(sound);
  }
  // Tripped until reset; crossed again, it trips again.
  s().ResetTrigger(particle);
  at(1250);
  s().ProcessPlayList(-1, scene);
  EXPECT_EQ(s().HasTripped(particle), 0);
  at(1350);
  s().ProcessPlayList(-1, scene);
  EXPECT_EQ(s().HasTripped(particle), 1);
  EXPECT_NEAR(static_cast<double>(s().Trigger(particle).tripTime), 1300, 1.0);

  // Backwards the crossing runs the other way, and a still play trips none.
  s().ResetTrigger(particle);
  s().ErasePlay(play, scene);
  at(2000);
  play = s().AddPlay(h, VIPlaybackLoop, -1.0f, scene);
  s().SetPlayFrame(play, 4.0f, scene);
  at(2150);
  s().ProcessPlayList(-1, scene);
  EXPECT_EQ(s().HasTripped(particle), 1);
  EXPECT_NEAR(static_cast<double>(s().Trigger(particle).tripTime), 2100, 1.0);
  s().ResetTrigger(particle);
  s().SetPlaySpeed(play, 0.0f);
  at(5000);
  s().ProcessPlayList(-1, scene);
  EXPECT_EQ(s().HasTripped(particle), 0);
}

TEST_F(PlayListTest, TheListRunsOncePerSceneTimeAndLaterPlaysDecide) {
  const int slow = anim(counter(10));
  at(0);
  int first = s().AddPlay(slow, scene);
  at(300);
  ASSERT_EQ(s().ProcessPlayList(-1, scene), 0);
  EXPECT_NEAR(x(), 3.0f, 1e-3f);
  s().SetPlayFrame(first, 7.0f, scene);
  ASSERT_EQ(s().ProcessPlayList(-1, scene), 0);  // same scene time: nothing
  EXPECT_NEAR(x(), 3.0f, 1e-3f);
  EXPECT_EQ(s().Play(first).frame, 7);
  at(301);
  s().ProcessPlayList(-1, scene);
  EXPECT_NEAR(x(), 7.01f, 1e-3f);

  // A later play that does not fade overrides the earlier one.
  FeAnimation far = counter(10);
  for (auto &f : far.nodes[0].frames) f.translation.x += 100;
  int second = s().AddPlay(anim(far), scene);
  ASSERT_GE(second, 0);
  at(302);
  s().ProcessPlayList(-1, scene);
  EXPECT_NEAR(x(), 100.01f, 1e-3f);
  // Erased, it lets go of its animation; the earlier play decides again.
  int farAnim = s().GetPlayAnimation(second);
  ASSERT_EQ(s().ErasePlay(second, scene), 0);
  EXPECT_EQ(scene.Animation(farAnim)->refCount, 1);
  EXPECT_EQ(s().ErasePlay(second, scene), -1);
  at(303);
  s().ProcessPlayList(-1, scene);
  EXPECT_NEAR(x(), 7.03f, 1e-3f);
}

TEST_F(PlayListTest, AFadeMixesOverWhatIsBeneathByItsWeight) {
  const int base = anim(counter(10, VIPlaybackHold));
  FeAnimation high = counter(10, VIPlaybackHold);
  for (auto &f : high.nodes[0].frames) f.translation.x = 100;
  const int over = anim(high);
  at(1000);
  s().AddPlay(base, scene);  // holds at x = 0
  int fade = s().AddInterpolatedPlay(over, VIPlaybackLoop, 0.0f, 250, scene);
  struct Step {
    long time;
    float weight;
    int blending;
    float x;
  };
  // Each update mixes into the pose beneath: the earlier play wrote 0.
  const Step steps[] = {{1125, 0.5f, 1, 50}, {1250, 1.0f, 1, 100}, {1251, 1.0f, 0, 100}};
  for (Step st : steps) {
    at(st.time);
    ASSERT_EQ(s().ProcessPlayList(-1, scene), 0);
    EXPECT_FLOAT_EQ(s().Play(fade).blendWeight, st.weight) << st.time;  // speed 0: the weight still grows
    EXPECT_EQ(s().Play(fade).blending, st.blending) << st.time;
    EXPECT_NEAR(x(), st.x, 1e-3f) << st.time;
  }
  EXPECT_EQ(s().IsBlendComplete(fade, scene), 1);
  // A fade of no length is over at once: no weight of 0 / 0.
  at(1300);
  int instant = s().AddInterpolatedPlay(base, VIPlaybackLoop, 1.0f, 0, scene);
  s().ProcessPlayList(-1, scene);
  EXPECT_EQ(s().Play(instant).blending, 0);
  EXPECT_NEAR(x(), 0.0f, 1e-3f);
}

TEST_F(PlayListTest, FrozenNodesKeepTheFrameTheyStoodOn) {
  const int a = anim(counter(10));
  at(0);
  int play = s().AddPlay(a, scene);
  at(420);
  ASSERT_EQ(s().FreezePlayback(play, scene), 0);
  EXPECT_EQ(s().IsPlaybackStopped(play), 1);
  EXPECT_EQ(s().PlayNode(s().Play(play).firstNode).state, 2);
  EXPECT_NEAR(x(), 4.2f, 1e-3f);  // the pass that froze it still moved on
  s().SetPlayFrame(play, 8.0f, scene);
  at(900);
  s().ProcessPlayList(-1, scene);
  EXPECT_NEAR(x(), 4.0f, 1e-3f);  // the frame it stood on, not between frames
}

TEST_F(PlayListTest, PlaysDriveOnlyTheNodesTheReferenceMapKnows) {
  FeSkeleton chain = frontEndChain(2);
  sprite = hsprite(chain);
  FeAnimation a = frontEndSwing(chain, {"bone0", "bone1"}, 4, VIVect3(0, 0, 1), 0.5f);
  toolwriters::FeAnimationNode ghost = a.nodes[0];
  ghost.refId = VIHashRefID("ghost");
  a.nodes.insert(a.nodes.begin() + 1, ghost);
  const int h = anim(a);
  at(0);
  int play = s().AddPlay(h, scene);
  ASSERT_EQ(s().Play(play).nodeCount, 2);
  const VIHSpritePlayNode &n0 = s().PlayNode(s().Play(play).firstNode);
  const VIHSpritePlayNode &n1 = s().PlayNode(s().NextPlayNode(s().Play(play).firstNode));
  EXPECT_EQ(n0.node, 0);
  EXPECT_EQ(n1.node, 1);
  EXPECT_EQ(n1.firstFrame, 8);  // the third animation node's frames
  // A map that maps an id outside the skeleton drives nothing there.
  scene.RefMap(s().GetRefMap())->map.Insert(static_cast<int32_t>(VIHashRefID("ghost")), 7);
  int again = s().AddPlay(h, scene);
  EXPECT_EQ(s().Play(again).nodeCount, 2);
  EXPECT_EQ(s().AddPlay(12345, scene), -1);  // no such animation
  int unmade = scene.CreateAnimation(1);
  EXPECT_EQ(scene.Animation(unmade)->Init(VIHSpriteAnimFloat, 1, 0, 0, 10, 1, VIPlaybackLoop), -1);
  EXPECT_EQ(s().AddPlay(unmade, scene), -1);  // refused by Init: no clock to run

  // A play whose nodes cannot be stored leaves nothing behind.
  int fresh = hsprite(chain);
  int refs = scene.Animation(h)->refCount;
  VIMemFailAfter(2);  // the play's slot, then its first node's
  EXPECT_EQ(hs(fresh).AddPlay(h, scene), -1);
  VIMemFailAfter(0);
  EXPECT_EQ(hs(fresh).NumPlays(), 0);
  EXPECT_EQ(scene.Animation(h)->refCount, refs);
}

TEST_F(PlayListTest, SynchronisedPlaysTakeTheOtherClockWhenTheFramesAgree) {
  const int twenty = anim(counter(20)), other = anim(counter(20)), odd = anim(counter(21));
  at(0);
  int lead = s().AddPlay(twenty, VIPlaybackLoop, 2.0f, scene);
  at(730);
  s().ProcessPlayTiming(lead, scene);
  int before = s().NumPlays();
  EXPECT_EQ(s().AddPlayWithSync(odd, lead, scene), -1);
  EXPECT_EQ(s().NumPlays(), before + 1);  // left in the list, unsynchronised
  int follower = s().AddInterpolatedPlayWithSync(other, lead, 250, scene);
  ASSERT_GE(follower, 0);
  const VIHSpritePlay &p = s().Play(follower), &l = s().Play(lead);
  EXPECT_EQ(p.frame, l.frame);
  EXPECT_EQ(p.nextFrame, l.nextFrame);
  EXPECT_EQ(p.fraction, l.fraction);
  EXPECT_EQ(p.playSpeed, 2.0f);
  EXPECT_EQ(p.blending, 1);
  EXPECT_EQ(s().SyncTiming(follower, 999, scene), -1);
}

TEST_F(PlayListTest, StoppingAndErasingEveryPlay) {
  const int a = anim(counter(10));
  at(0);
  int p1 = s().AddPlay(a, scene), p2 = s().AddPlay(a, scene);
  at(150);
  ASSERT_EQ(s().StopPlaybackAtCycle(p1, scene), 0);
  EXPECT_EQ(s().Play(p1).type, VIPlaybackOnce);
  at(950);
  s().ProcessPlayList(-1, scene);
  EXPECT_EQ(s().IsPlaybackStopped(p1), 1);  // it ran to the cycle's end
  EXPECT_EQ(s().Play(p1).frame, 9);
  ASSERT_EQ(s().StopAllPlayback(scene), 0);
  EXPECT_EQ(s().IsPlaybackStopped(p2), 1);
  EXPECT_EQ(scene.Animation(a)->refCount, 3);
  ASSERT_EQ(s().EraseAllPlay(scene), 0);
  EXPECT_EQ(s().NumPlays(), 0);
  EXPECT_EQ(scene.Animation(a)->refCount, 1);
}
