// A character's animation control: the entry table's defaults, priorities
// and channels, fidgets timed by the generator, the combat stance, a split
// body's parts, water attacks, death, requests during a cross-fade, action
// serials and the attack tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "frontend/core/scene/viscene.h"
#include "platform/crand.h"
#include "tests/frontend/core/fixtures/hsprite_fixture.h"

namespace {

using toolwriters::FeAnimation;
using toolwriters::FeSkeleton;
using toolwriters::frontEndHumanoid;
using toolwriters::frontEndLegs;
using toolwriters::frontEndSplitHumanoid;
using toolwriters::frontEndSwing;
using toolwriters::frontEndUpperBody;

// Fixture for animation control. Tests make short animations, put them in a character's numbered
// entries, move the clock with tick and then ask which entry each part shows. With 100 ms to a
// frame, a play of 3 frames lasts 300 ms, and the times in the tests are chosen from that.
class ControlTest : public HSpriteTest {
 protected:
  // An animation of the whole body, or of the upper body or legs, of
  // `frames` frames at 10 a second.
  int body(int frames, VIPlaybackType type = VIPlaybackLoop, float amplitude = 0.3f) {
    // The six swinging nodes cover both the upper body and the legs, so the same animation can
    // serve either part of a split body.
    FeAnimation a = frontEndSwing(frontEndHumanoid(), {"pelvis", "chest", "l_arm", "r_arm", "l_leg", "r_leg"},
                                  frames, VIVect3(1, 0, 0), amplitude);
    a.type = type;
    return anim(a);
  }
  int part(const std::vector<std::string> &nodes, int frames, VIPlaybackType type = VIPlaybackLoop) {
    FeAnimation a = frontEndSwing(frontEndHumanoid(), nodes, frames, VIVect3(1, 0, 0), 0.3f);
    a.type = type;
    return anim(a);
  }
  // Gives the entry's number in the character's table, such as 23 for an attack, not the number of
  // the animation in the scene. GetPlayAnimation gives the latter.
  int shows(int h, int p = 0) { return cs(h).CurrentState(p).animation; }
};

}  // namespace

TEST_F(ControlTest, MissingEntriesTakeTheirDefaultsAndEveryNumberItsPriorities) {
  const int idle = body(8), slash = body(4, VIPlaybackOnce), thrust = body(5, VIPlaybackOnce), swing = body(6);
  struct Row {
    int number;
    int source;  // the animation it plays
    int type;
    int prio0, prio1, splitChannel;
  };
  // Each entry lists its number, the animation of either part, the playback type and the speed.
  // Only 0, 22, 23 and 41 are given, so whatever the other rows expect has been filled in.
  int h = character(frontEndSplitHumanoid(), {{0, idle, idle}, {22, slash, slash, VIPlaybackOnce},
                                              {23, thrust, thrust, VIPlaybackOnce}, {41, swing, swing, 0, 2.0f}});
  // Type 1 is played once, as in row 22, which was given so. Row 24 shows 22's animation, 25 shows
  // 23's and 65 shows 41's, while a source of -1 marks a number that gets no default. The two
  // priorities can differ: 1 has 2 on the first part and 6 on the second, which lets an attack of
  // 5 take the one and not the other.
  const Row rows[] = {
      {0, idle, 0, 2, 2, 1},    {1, idle, 0, 2, 6, 1},     {7, idle, 1, 3, 7, 1},     {8, idle, 0, 3, 3, 1},
      {14, idle, 0, 7, 8, 1},   {15, idle, 0, 0, 0, 1},    {16, idle, 0, 1, 1, 1},    {17, idle, 0, 2, 1, 1},
      {18, idle, 0, 6, 7, 1},   {19, -1, 0, 0, 0, 0},      {22, slash, 1, 5, 5, 0},   {24, slash, 1, 5, 5, 0},
      {40, slash, 1, 5, 5, 0},  {23, thrust, 1, 5, 5, 0},  {25, thrust, 1, 5, 5, 0},  {34, idle, 0, 4, 4, 0},
      {37, idle, 0, 5, 5, 0},   {43, thrust, 1, 5, 7, 0},  {44, thrust, 1, 5, 7, 0},  {47, -1, 0, 0, 0, 0},
      {52, thrust, 1, 5, 6, 0}, {56, idle, 1, 4, 4, 0},    {58, -1, 0, 0, 0, 0},      {64, idle, 1, 4, 4, 0},
      {65, swing, 0, 4, 4, 0},
  };
  for (const Row &r : rows) {
    const VICSpriteAnimEntry &e = *cs(h).GetAnimEntry(r.number);
    EXPECT_EQ(e.animation[0], r.source) << r.number;
    // Both parts get the same source, since each given entry names one animation twice.
    EXPECT_EQ(e.animation[1], r.source) << r.number;
    EXPECT_EQ(e.playbackType, r.type) << r.number;
    EXPECT_EQ(e.priority[0], r.prio0) << r.number;
    EXPECT_EQ(e.priority[1], r.prio1) << r.number;
    EXPECT_EQ(e.soundChannel, r.splitChannel) << r.number;
  }
  // Half the speed of entry 41, and no sounds of its own.
  EXPECT_EQ(cs(h).GetAnimEntry(65)->playSpeed, 1.0f);
  EXPECT_EQ(cs(h).GetAnimEntry(65)->sound[0], -1);

  // One part: every channel 0. Race 9 gets idle, played once, for 65.
  int one = character(frontEndHumanoid(), {{0, idle}, {41, swing}}, 9);
  EXPECT_EQ(cs(one).GetAnimEntry(3)->soundChannel, 0);
  // Entry 41 is present here too, but for this race it is passed over in favour of idle.
  EXPECT_EQ(cs(one).GetAnimEntry(65)->animation[0], idle);
  EXPECT_EQ(cs(one).GetAnimEntry(65)->playbackType, VIPlaybackOnce);

  // Neither 22 nor 23: every attack is a copy of idle; only 23: it stands in
  // for 22 too.
  int bare = character(frontEndHumanoid(), {{0, idle}});
  int only23 = character(frontEndHumanoid(), {{0, idle}, {23, thrust}});
  for (int n : {22, 23, 24, 26, 29, 30, 33, 35, 36, 40, 42, 43, 44, 50, 53}) {
    EXPECT_EQ(cs(bare).GetAnimEntry(n)->animation[0], idle) << n;
    EXPECT_EQ(cs(only23).GetAnimEntry(n)->animation[0], thrust) << n;
  }
}

TEST_F(ControlTest, IdleTurnsIntoAFidgetTwentyToFortySecondsAfterTheLastReschedule) {
  const int idle = body(8), fidget = body(3, VIPlaybackOnce);
  // The generator replayed: the first draw schedules at time 0, the second
  // reschedules.
  hostSrand(77);
  // The two draws are made in this order, because the declarations in one statement are
  // initialised from left to right.
  const long r1 = hostRand() % 20000, r2 = hostRand() % 20000;
  // The same seed starts the sequence again, so the character draws the numbers just noted. Any
  // other draw in between would shift them and break the expected times.
  hostSrand(77);
  int h = character(frontEndHumanoid(), {{0, idle}, {15, fidget, -1, VIPlaybackOnce}});
  // The remainder is 0 to 19999, so the wait is 20000 to 39999 ms.
  const long first = r1 + 20000;
  EXPECT_EQ(cs(h).GetNextFidgetTime(), first);

  // Exactly at the scheduled time idle is still playing and the request changes nothing, hence the
  // 0.
  tick(h, first);
  EXPECT_EQ(cs(h).SetLocomotion(0, scene), 0);
  EXPECT_EQ(shows(h), 0);  // not yet: the time must be past
  tick(h, first + 1);
  cs(h).SetLocomotion(0, scene);
  EXPECT_EQ(shows(h), 15);
  // The next wait counts from the moment the fidget was started, first + 1, not from the time it
  // had been due.
  const long second = first + 1 + r2 + 20000;
  EXPECT_EQ(cs(h).GetNextFidgetTime(), second);
  // Idle is refused while the fidget plays, and comes back once it stopped.
  tick(h, first + 201);
  cs(h).SetLocomotion(0, scene);
  EXPECT_EQ(shows(h), 15);
  // The fidget began at first + 1 and lasts 300 ms. At first + 201 it had run for 200 and was
  // still going; now, after 399, it has stopped.
  tick(h, first + 400);
  ASSERT_EQ(cs(h).IsPlaybackStopped(cs(h).CurrentState(0).play), 1);
  cs(h).SetLocomotion(0, scene);
  EXPECT_EQ(shows(h), 0);
  // Going back to idle does not draw a new time.
  EXPECT_EQ(cs(h).GetNextFidgetTime(), second);
}

TEST_F(ControlTest, IdleShortlyAfterAnAttackIsTheCombatStanceButNeverAtTheStart) {
  const int idle = body(8), attack = body(2, VIPlaybackOnce);
  struct Case {
    long attackAt, idleAt;
    int shows;
  };
  // Counted from the attack, idle comes after 2000 ms in the first case and gets stance 17, and
  // after 5001 in the second and gets plain idle. The fourth and fifth, at 4901 and 4999 ms, still
  // get the stance. In the third the attack is at time 0 and idle at 5000, and the stance is not
  // taken.
  const Case cases[] = {{6000, 8000, 17}, {6000, 11001, 0}, {0, 5000, 0}, {100, 5001, 17}, {1000, 5999, 17}};
  for (Case c : cases) {
    // Each case needs the clock back at 0 and a new character, so that no earlier attack is
    // remembered.
    at(0);
    int h = character(frontEndHumanoid(), {{0, idle}, {23, attack, -1, VIPlaybackOnce}});
    tick(h, c.attackAt);
    cs(h).SetAction(23, scene);
    ASSERT_EQ(shows(h), 23);
    // Two frames last 200 ms, so at 500 the attack has stopped and no longer stands in the way of
    // idle.
    tick(h, c.attackAt + 500);  // the attack is over
    tick(h, c.idleAt);
    cs(h).SetLocomotion(0, scene);
    EXPECT_EQ(shows(h), c.shows) << c.attackAt << " " << c.idleAt;
  }
}

TEST_F(ControlTest, OnASplitBodyAnAttackTakesTheUpperBodyAndRejoinsTheLegsInStep) {
  // Every movement comes as a pair, one animation for each part. The walk has 20 frames, a cycle
  // of two seconds, long enough for the two halves to be visibly out of step if the upper body
  // began again at frame 0.
  const int idleU = part(frontEndUpperBody(), 8), idleL = part(frontEndLegs(), 8);
  const int walkU = part(frontEndUpperBody(), 20), walkL = part(frontEndLegs(), 20);
  const int hitU = part(frontEndUpperBody(), 3, VIPlaybackOnce), hitL = part(frontEndLegs(), 3, VIPlaybackOnce);
  int h = character(frontEndSplitHumanoid(), {{0, idleU, idleL}, {1, walkU, walkL}, {23, hitU, hitL, VIPlaybackOnce}});
  VICSprite &c = cs(h);
  tick(h, 1000);
  c.SetLocomotion(1, scene);
  EXPECT_EQ(shows(h, 0), 1);
  EXPECT_EQ(shows(h, 1), 1);
  tick(h, 1500);
  c.SetAction(23, scene);
  EXPECT_EQ(shows(h, 0), 23);  // 5 over walking's 2 on the upper body
  EXPECT_EQ(shows(h, 1), 1);   // 5 under walking's 6 on the legs
  EXPECT_EQ(c.GetPlayAnimation(c.CurrentState(0).play), hitU);
  // Small steps carry the clock past the 300 ms of the hit while the legs walk on.
  for (long t = 1520; t <= 2230; t += 20) tick(h, t);
  ASSERT_EQ(c.IsPlaybackStopped(c.CurrentState(0).play), 1);
  c.SetLocomotion(1, scene);
  ASSERT_EQ(shows(h, 0), 1);
  // The legs have been walking since 1000. The upper body must take over their frame and fraction
  // and not start its own walk from the beginning.
  const VIHSpritePlay &upper = c.Play(c.CurrentState(0).play), &legs = c.Play(c.CurrentState(1).play);
  EXPECT_EQ(c.GetPlayAnimation(c.CurrentState(0).play), walkU);
  EXPECT_EQ(upper.frame, legs.frame);
  EXPECT_EQ(upper.fraction, legs.fraction);
  // The position is taken over at once, but the pose still fades in over the stopped attack.
  EXPECT_EQ(upper.blending, 1);
  for (long t = 2250; t <= 2600; t += 20) tick(h, t);
  // Still equal after the fade, so the two plays advance together and were not merely lined up for
  // one moment.
  EXPECT_EQ(c.Play(c.CurrentState(0).play).frame, c.Play(c.CurrentState(1).play).frame);
}

TEST_F(ControlTest, AttacksInWaterAndDeathReplaceWhatIsAsked) {
  const int idle = body(8), swim = body(8), attack = body(3, VIPlaybackOnce), wet = body(4, VIPlaybackOnce),
            death = body(6, VIPlaybackOnce), walk = body(8);
  // Runs once with a single part and once with two. The results are the same for each part.
  for (int split : {0, 1}) {
    SCOPED_TRACE(split);
    FeSkeleton skeleton = split ? frontEndSplitHumanoid() : frontEndHumanoid();
    int h = character(skeleton, {{0, idle, idle},
                                 {1, walk, walk},
                                 {12, swim, swim},
                                 {23, attack, attack, VIPlaybackOnce},
                                 {44, wet, wet, VIPlaybackOnce},
                                 {14, death, death, VIPlaybackOnce}});
    VICSprite &c = cs(h);
    tick(h, 1000);
    // Swimming has to be showing before the attack is asked for, since it is what turns 23 into
    // 44.
    c.SetLocomotion(12, scene);
    tick(h, 1500);
    c.SetAction(23, scene);
    // The water attack takes the legs as well, unlike an attack while walking, where they keep
    // their own animation.
    for (int p = 0; p < c.NumParts(); ++p) EXPECT_EQ(shows(h, p), 44) << p;
    tick(h, 2500);
    // With the second argument set, death skips to its end: frame 5 is the last of six. Nothing is
    // faded from, so the previous state is empty.
    ASSERT_EQ(c.SetDeath(1, 1, scene), 0);
    for (int p = 0; p < c.NumParts(); ++p) {
      EXPECT_EQ(shows(h, p), 14);
      EXPECT_EQ(c.Play(c.CurrentState(p).play).frame, 5);  // lying dead at once
      EXPECT_EQ(c.PreviousState(p).play, -1);
    }
    // The plays of swimming and of the attack are gone, leaving one for each part.
    EXPECT_EQ(c.NumPlays(), c.NumParts());
    tick(h, 3000);
    // A dead character does not take up walking, even well after the death animation has ended.
    c.SetLocomotion(1, scene);
    EXPECT_EQ(shows(h), 14);
  }
}

// The scene's clock set back (a scene timed afresh) leaves a looping play
// on one of its own frames, never before the first.
TEST_F(ControlTest, AClockSetBackKeepsALoopOnItsFrames) {
  const int idle = body(8);
  int h = character(frontEndHumanoid(), {{0, idle, idle}});
  VICSprite &c = cs(h);
  tick(h, 3000);
  // The clock goes back by 2000 ms, or 20 frames. In C++ -20 % 8 is -4, so a plain remainder would
  // put the loop before its first frame.
  tick(h, 1000);
  for (int p = 0; p < c.NumParts(); ++p) {
    const int frame = c.Play(c.CurrentState(p).play).frame;
    EXPECT_GE(frame, 0) << p;
    EXPECT_LT(frame, 8) << p;
  }
}

TEST_F(ControlTest, ARequestDuringAFadeIsAcceptedButStartsNothing) {
  const int idle = body(8), walk = body(8), run = body(8);
  int h = character(frontEndHumanoid(), {{0, idle}, {1, walk}, {3, run}});
  VICSprite &c = cs(h);
  tick(h, 1000);
  // Starts the fade from idle to walking that the requests below run into.
  EXPECT_EQ(c.SetAnimation(1, 0, scene), 1);
  // Counted during the fade, when both idle and walking have a play.
  int plays = c.NumPlays();
  tick(h, 1100);
  // Idle does not interrupt a fade: accepted, but nothing starts.
  EXPECT_EQ(c.SetAnimation(0, 0, scene), 1);
  EXPECT_EQ(shows(h), 1);
  EXPECT_EQ(c.NumPlays(), plays);
  // Anything else as strong freezes what fades in and fades over it.
  EXPECT_EQ(c.SetAnimation(3, 0, scene), 1);
  EXPECT_EQ(shows(h), 3);
  // Walking becomes the state that is faded from. It is stopped, so its pose holds still under the
  // run that fades in.
  EXPECT_EQ(c.PreviousState(0).animation, 1);
  EXPECT_EQ(c.IsPlaybackStopped(c.PreviousState(0).play), 1);
  EXPECT_EQ(c.NumPlays(), plays);  // the idle that faded out is gone
  // A result of 0 means the entry is already playing, while 1 means accepted. As idle showed
  // above, 1 alone does not prove that anything was started, so look at the state as well.
  EXPECT_EQ(c.SetAnimation(3, 0, scene), 0);  // already playing
}

TEST_F(ControlTest, ActionSerialsTellWhetherAnActionIsOver) {
  const int idle = body(8), wave = body(3, VIPlaybackOnce), bow = body(3, VIPlaybackOnce);
  int h = character(frontEndHumanoid(), {{0, idle}, {56, wave, -1, VIPlaybackOnce}, {57, bow, -1, VIPlaybackOnce}});
  VICSprite &c = cs(h);
  tick(h, 1000);
  int first = c.SetAction(56, scene);
  EXPECT_EQ(c.IsActionComplete(first), 0);
  // Three frames take 300 ms, so after 500 the wave has stopped.
  tick(h, 1500);
  EXPECT_EQ(c.IsActionComplete(first), 1);  // it has stopped
  int second = c.SetAction(57, scene);
  EXPECT_NE(second, first);
  int third = c.SetAction(21, scene);  // refused: no priority
  // Even a refused request returns a serial, and that one counts as complete from the start. The
  // bow before it is not disturbed and goes on.
  EXPECT_EQ(c.IsActionComplete(second), 0);
  EXPECT_EQ(c.IsActionComplete(third), 1);
  tick(h, 1600);
  int fourth = c.SetAction(18, scene);  // stronger, during the fade: started
  EXPECT_EQ(c.IsActionComplete(second), 1);  // superseded
  EXPECT_EQ(c.IsActionComplete(fourth), 0);
}

TEST_F(ControlTest, AttackNumbersComeFromTheWeaponsInTheSlots) {
  const int idle = body(8);
  struct Case {
    int slot0, slot1, slot;
    int attack, alt;
  };
  // Type 11 is an empty slot. With both empty, slot 0 gives 23 and slot 1 gives 22. The other slot
  // matters too: type 6 in slot 0 changes slot 1's attack from 22 to 29 and its alternative from
  // 24 to 26. A -1 means no attack: slot 2 has none, and neither has slot 1 when it holds type 2.
  const Case cases[] = {
      {11, 11, 0, 23, 25}, {11, 11, 1, 22, 24}, {2, 1, 1, 26, 42},  {4, 11, 0, 42, 29}, {6, 11, 1, 29, 26},
      {9, 11, 1, 22, 33},  {11, 9, 1, 33, -1},  {1, 3, 0, 25, 41},  {1, 3, 1, 40, 27},  {5, 11, 0, 28, 25},
      {11, 5, 1, 27, 24},  {11, 7, 1, 31, 31},  {8, 11, 0, 35, 35}, {11, 8, 1, 32, 32}, {10, 11, 0, 36, 36},
      {11, 2, 1, -1, -1},  {11, 11, 2, -1, -1},
  };
  FeSkeleton handless = frontEndHumanoid();
  handless.attachSlots = {-1, -1, -1};  // the types are recorded all the same
  for (const Case &k : cases) {
    for (bool alt : {false, true}) {
      at(0);
      // Only idle is given, so every attack entry is a copy of it. The test therefore compares
      // entry numbers, as the animations would all be the same. A new character for each request
      // keeps an earlier attack from blocking the next.
      int h = character(handless, {{0, idle}});
      VICSprite &c = cs(h);
      c.AttachItem(-1, 0, k.slot0, -1, scene);
      c.AttachItem(-1, 1, k.slot1, -1, scene);
      tick(h, 1000);
      int want = alt ? k.alt : k.attack;
      int serial = alt ? c.SetAttackAltAction(k.slot, scene) : c.SetAttackAction(k.slot, scene);
      // Where there is no attack the serial is negative and the character stays at idle, entry 0.
      EXPECT_EQ(serial >= 0, want != -1) << k.slot0 << " " << k.slot1 << " " << k.slot << " " << alt;
      EXPECT_EQ(shows(h), want == -1 ? 0 : want) << k.slot0 << " " << k.slot1 << " " << k.slot << " " << alt;
    }
  }
}

TEST_F(ControlTest, AnAttackAnimatesAHierarchicalItemInItsSlot) {
  FeSkeleton chain = toolwriters::frontEndChain(2);
  int bow = hsprite(chain);
  int draw = anim(frontEndSwing(chain, {"bone1"}, 4, VIVect3(0, 0, 1), 1.0f));
  hs(bow).SetSpriteAnimation(draw);
  scene.ShareAnimation(draw);
  const int idle = body(8);
  // Type 1 in slot 0 leads to attack 25, so this is the entry whose settings the bow should take.
  // Its speed of 2 differs from the usual one in order to be recognised.
  int h = character(frontEndHumanoid(), {{0, idle}, {25, body(3, VIPlaybackOnce), -1, VIPlaybackOnce, 2.0f}});
  VICSprite &c = cs(h);
  ASSERT_EQ(c.AttachItem(bow, 0, 1, -1, scene), 0);
  // The character carries a copy of the bow, so the play has to be looked for there and not on the
  // original.
  VIHSprite &carried = hs(c.GetAttachSprite(c.GetItemAttachment(0)));
  tick(h, 1000);
  ASSERT_GT(c.SetAttackAction(0, scene), -1);
  ASSERT_EQ(shows(h), 25);
  ASSERT_EQ(carried.NumPlays(), 1);
  const VIHSpritePlay &p = carried.Play(carried.FirstPlay());
  // Playback type and speed come from the character's entry 25, and the item starts at its first
  // frame together with the attack.
  EXPECT_EQ(p.type, VIPlaybackOnce);
  EXPECT_EQ(p.playSpeed, 2.0f);
  EXPECT_EQ(p.frame, 0);
}

TEST_F(ControlTest, ANewAnimationResetsTheTriggersOfItsOwnPart) {
  const FeSkeleton split = frontEndSplitHumanoid();
  FeAnimation cycle = frontEndSwing(split, split.Names(), 12, VIVect3(1, 0, 0), 0.3f, VIHSpriteAnimPacked);
  // Adds the twelve triggers counted below. The cycle has 12 frames, 1200 ms, so ticking up to
  // 1300 passes all of them.
  cycle.AddCharacterKeyframes();
  const int idle = anim(cycle), walk = body(8);
  struct Case {
    bool split;
    int part;
    std::vector<int> reset;  // of the twelve character triggers, in their order
  };
  // The triggers come in threes: plain, upper body, legs. For part 1 of a split body those to
  // reset are 2, 5, 8 and 11, every third one from 2.
  const Case cases[] = {
      {false, 0, {0, 3, 6, 9}},   // the plain ones
      {true, 0, {1, 4, 7, 10}},   // _BPU
      {true, 1, {2, 5, 8, 11}},   // _BPL
  };
  for (const Case &k : cases) {
    at(0);
    int h = character(k.split ? split : frontEndHumanoid(), {{0, idle, idle}, {1, walk, walk}});
    VICSprite &c = cs(h);
    ASSERT_EQ(c.NumTriggers(), 12);
    // A whole cycle of idle trips every one of them.
    for (long t = 20; t <= 1300; t += 20) tick(h, t);
    for (int i = 0; i < 12; ++i) ASSERT_EQ(c.HasTripped(i), 1) << i;
    // Only one part gets the new animation. The triggers of the others must stay tripped, so the
    // loop below checks all twelve and not just those reset.
    EXPECT_EQ(c.SetAnimation(1, k.part, scene), 1);
    for (int i = 0; i < 12; ++i) {
      bool reset = std::find(k.reset.begin(), k.reset.end(), i) != k.reset.end();
      EXPECT_EQ(c.HasTripped(i), reset ? 0 : 1) << k.split << " " << k.part << " " << i;
    }
  }
}
