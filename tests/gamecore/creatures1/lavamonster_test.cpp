// The lava monster and its bombs: rising, the block form, when it throws and
// where, its save word, its two deaths, and the bomb's bursts.
#include <set>
#include <vector>

#include "gamecore/creatures1/beasts/lavamonster.h"
#include "gamecore/objects/attack.h"
#include "gamecore/objects/phprop.h"
#include "gamecore/props/fxkit.h"
#include "tests/gamecore/creatures1/insects_fixture.h"

namespace {

class LavaMonsters : public InsectLevel {
 protected:
  // Replaces the ants' maps of the base class, so its SetUp loads the lava monster's lump alone.
  std::vector<GameObject::resourceMap*> maps() override { return {lavaMonsterResourceMap}; }
  LavaMonster* monster(const char* name = "LavaMonster", Point3 at = {0, 0, 0}) {
    return static_cast<LavaMonster*>(make(name, at));
  }
  // The bomb has no model, texture or animation, which leaves its flight, touches and bursts to be
  // tested.
  LavaBomb* bomb(Point3 at, Point3 v, Creature* owner) {
    return creatureNew<LavaBomb>(static_cast<_modelHeader*>(nullptr), static_cast<_texture*>(nullptr), at, v, 0, owner,
                                 static_cast<AnimationHeader*>(nullptr), 4, 8, 0, 0, 100000);
  }
  // Deals a blow through the attack resolver; whether it landed.
  static int strike(Creature* target) {
    // The resolver gives 1 for a blow that landed and 0 for one that was refused.
    return gameAttackResolver(target, nullptr, 5.0f, 5.0f, 100000, 0, 0, 1, nullptr, true);
  }
  // Collects the running objects of type T. The lambda captures nothing and so needs a static
  // vector to write to; it is emptied at the start, and callers get a copy that a later call can't
  // change.
  template <class T>
  static std::vector<T*> all() {
    static std::vector<T*> found;
    found.clear();
    objectIterateRunLists([](GameObject* o) {
      if (auto* x = dynamic_cast<T*>(o)) found.push_back(x);
    });
    return found;
  }
};

// An enemy 290 behind is inside the all-round range and one 390 ahead is inside the cone, while
// 450 is too far in either direction. One frame after the enemy is set decides the case.
TEST_F(LavaMonsters, ItRisesFor300AllRoundOr400InItsConeAndCannotBeHurtBefore) {
  struct Case {
    Point3 enemy;
    bool rises;
  } cases[] = {{{-290, 0, 0}, true}, {{390, 0, 0}, true}, {{450, 0, 0}, false}, {{0, -450, 0}, false},
               // Under ground it turns to its enemy at once, so the cone reaches one behind it too.
               {{-350, 0, 0}, true}};
  for (const Case& c : cases) {
    LavaMonster* m = monster();
    m->yaw = 0;
    ASSERT_EQ(m->state, kLavaUnderground);
    EXPECT_EQ(strike(m), 0) << "under ground it is not hurt";
    EXPECT_FLOAT_EQ(m->health, m->maxHealth);
    Creature* p = playerAt(c.enemy);
    m->setEnemy(p);
    frame(m);
    EXPECT_EQ(m->state == kStateIdle, c.rises) << c.enemy.x;
    if (c.rises) {
      frame(m);  // risen, it is a target from its first idle frame
      EXPECT_FALSE(m->creatureFlags & kCreatureNotTarget);
      EXPECT_EQ(strike(m), 1);
      EXPECT_LT(m->health, m->maxHealth);
    }
    objectClear();
  }
}

// The enemy stands only 60 away for 300 frames, close enough to rouse the ordinary form, so
// staying idle is due to the block form.
TEST_F(LavaMonsters, TheBlockFormNeverLeavesIdleButCanBeHurtAndKilled) {
  LavaMonster* b = monster("lb_block");
  EXPECT_EQ(b->blockForm, 1);
  EXPECT_EQ(b->state, kStateIdle);
  b->setEnemy(playerAt({60, 0, 0}));
  for (int i = 0; i < 300; ++i) frame(b);
  EXPECT_EQ(b->state, kStateIdle);
  EXPECT_EQ(strike(b), 1);
  EXPECT_LT(b->health, b->maxHealth);
  // Health and damageTaken are set by hand to stand for a fatal blow; the next frame is what turns
  // them into the dead state.
  b->health = 0.0f;
  b->damageTaken = 1.0f;
  frame(b);
  EXPECT_EQ(b->state, kStateDead);
}

TEST_F(LavaMonsters, ItThrowsOnlyAboveHalfHealthAndInItsPool) {
  struct Case {
    bool aboveHalf, inPool;
    bool throws;
  } cases[] = {{true, true, true}, {false, true, false}, {true, false, false}};
  for (const Case& c : cases) {
    LavaMonster* m = monster();
    m->setEnemy(playerAt({300, 0, 0}));
    // The test jumps straight to pursuing, so the flag that shields a monster under ground has to
    // be cleared by hand.
    m->creatureFlags &= ~kCreatureNotTarget;
    m->state = kStatePursue;
    // Exactly half health counts as not above it: one point more allows the throw, the half itself
    // does not.
    m->health = c.aboveHalf ? static_cast<float>(m->halfHealth) + 1.0f : static_cast<float>(m->halfHealth);
    m->inWater = c.inPool ? 1 : 0;
    frameNm = 1;  // not a frame on which the pool is looked for again
    frame(m);
    EXPECT_EQ(m->state == kLavaThrow, c.throws) << c.aboveHalf << c.inPool;
    objectClear();
  }
}

// The enemy is a quarter turn to the side, far past the limit, so the yaw is held at 4000 and then
// scattered. The spread depends on the target: 1000 for a creature that is no player, 101 for a
// player whose last step (3, 4) is 5 long, and 1 for a player standing still.
TEST_F(LavaMonsters, AThrowLeavesWithin4000OfItsFacingPlusTheSpreadOfItsEnemy) {
  struct Case {
    bool player;
    Point2 step;
    int spread;
  } cases[] = {{false, {0, 0}, 1000}, {true, {3, 4}, 101}, {true, {0, 0}, 1}};
  for (const Case& c : cases) {
    std::set<int> seen;
    for (int seed = 0; seed < 200; ++seed) {
      LavaMonster* m = monster();
      m->yaw = 0;
      Creature* e = c.player ? playerAt({0, 300, 0}) : new Victim({0, 300, 0});
      e->lastStep = c.step;
      m->setEnemy(e);
      m->randState = static_cast<uint32_t>(seed * 40503 + 1);
      const int16_t a = m->throwYaw({0, 0, 80}, {0, 300, 0});  // a quarter turn off its facing
      // The low end is included and the high end is not. With a spread of 1 the yaw can be 3999 or
      // 4000, and the size check after the loop needs both to turn up.
      EXPECT_GE(a, 4000 - c.spread);
      EXPECT_LT(a, 4000 + c.spread);
      seen.insert(a);
      objectClear();
    }
    EXPECT_GT(seen.size(), 1u);
  }
}

TEST_F(LavaMonsters, AtAnAim400AwayTheThrowRisesAt80To119) {
  int low = 1000, high = 0;
  for (int seed = 0; seed < 300; ++seed) {
    LavaMonster* m = monster();
    // A different seed on each pass makes the random part vary, yet a failing run can be repeated
    // exactly.
    m->randState = static_cast<uint32_t>(seed * 7919 + 13);
    const Point3 v = m->throwVelocity({25, 0, 80}, {400, 0, 0});
    // The small addition guards the cut to int: a rise computed as 79.9999 would otherwise count
    // as 79 and not 80.
    low = std::min(low, static_cast<int>(v.z + 0.001f));
    high = std::max(high, static_cast<int>(v.z + 0.001f));
    delete m;
  }
  // There are 40 whole values from 80 to 119, so 300 seeds are enough to meet both ends.
  EXPECT_EQ(low, 80);
  EXPECT_EQ(high, 119);
}

TEST_F(LavaMonsters, TheSaveWordKeepsTheFireDamageOnlyWithALowEndAboveZero) {
  struct Case {
    int low;
    int32_t word;
  } cases[] = {{0, 0}, {3, 1}};
  for (const Case& c : cases) {
    LavaMonster* m = monster();
    m->weaponDesc.attributes[0].value[0] = static_cast<int16_t>(c.low);
    uint8_t record[512] = {};
    const int n = m->msg_save(record);
    // The word fills the last four bytes of the record, and its low byte comes first, so one byte
    // tells 0 from 1.
    EXPECT_EQ(record[n - 4], c.word);
    LavaMonster* l = monster();
    // Loading must use up exactly the length that saving returned, or whatever follows in a save
    // would be read from the wrong place.
    EXPECT_EQ(l->msg_load(record, n), n);
    // A low end of 3 brings attribute 21 back in the fresh monster; with 0 the slot stays empty,
    // shown by -1.
    EXPECT_EQ(l->weaponDesc.attributes[0].id, c.word ? 21 : -1) << c.low;
    for (int i = 1; i < 4; ++i) EXPECT_EQ(l->weaponDesc.attributes[i].id, -1);
    objectClear();
  }
}

TEST_F(LavaMonsters, ABurstingDeathFlings15ChunksAndLeavesNoBodyASinkingOneCoolsFor140Frames) {
  for (int kind : {1, 0}) {
    LavaMonster* m = nullptr;
    // The kind of death is drawn at random on entering the dead state, so seeds are tried until
    // the wanted kind comes up. Monsters with the other kind are cleared away, and the match is
    // left alive for the loop below.
    for (int seed = 0; seed < 50; ++seed) {
      m = monster();
      m->randState = static_cast<uint32_t>(seed * 977 + 3);
      m->creatureFlags &= ~kCreatureNotTarget;
      m->state = kStatePursue;
      m->setState(kStateDead);
      if (m->deathKind == kind) break;
      objectClear();
    }
    ASSERT_EQ(m->deathKind, kind);
    int frames = 0;
    // The death is over once the monster leaves the run lists; the limit of 400 keeps a monster
    // that never leaves from hanging the test.
    while (onRunList(m) && frames < 400) {
      frame(m);
      ++frames;
    }
    if (kind == 1) {
      std::set<int64_t> chunks;
      // A mask has one bit for the chunk it shows. Bits 5 to 19 make 15 chunks, and a set merges
      // repeats, so a chunk flung twice would lower the count.
      for (PhProp* p : all<PhProp>()) chunks.insert(p->chunkMask);
      EXPECT_EQ(chunks.size(), 15u);
      EXPECT_TRUE(chunks.count(int64_t{1} << 5) && chunks.count(int64_t{1} << 19));
      EXPECT_TRUE(m->flags & 0x2) << "no body is drawn";
    } else {
      EXPECT_GE(frames, 140);
      EXPECT_LE(frames, 142);
      EXPECT_LE(m->heat, 0.3f);
      EXPECT_FALSE(m->flags & 0x2) << "the cooled body stays";
      EXPECT_TRUE(all<PhProp>().empty());
    }
    objectClear();
  }
}

// The kind lumps hold animations and no models, so this monster has no shadow points. A draw made
// anyway would shift the random sequence for whatever the monster decides next.
TEST_F(LavaMonsters, ABodyWithoutShadowPointsEmitsNothingAndDrawsNoChoice) {
  LavaMonster* m = monster();
  const uint32_t before = m->randState;
  Point3 p = {1, 2, 3};
  EXPECT_FALSE(m->randomShadowPoint(&p));
  EXPECT_EQ(m->randState, before) << "no draw for a point it cannot have";
  EXPECT_FLOAT_EQ(p.x, 1.0f);
  m->setEnemy(playerAt({100, 0, 0}));
  for (int i = 0; i < 40; ++i) frame(m);  // rises and drips without a point to drip from
  EXPECT_NE(m->state, kLavaUnderground);
}

TEST_F(LavaMonsters, ABombOnItsThrowersKindBurstsHarmlesslyAndOthersAreHurt) {
  LavaMonster* thrower = monster("LavaMonster", {-400, 0, 0});
  struct Case {
    bool sameKind;
    uint8_t hitState;
  } cases[] = {{true, kMissileHitOther}, {false, kMissileHitCreature}};
  for (const Case& c : cases) {
    // The bomb hangs still and the touch is delivered by calling msg_collision directly, so flight
    // and ground play no part.
    LavaBomb* b = bomb({0, 0, 50}, {0, 0, 0}, thrower);
    Creature* other = c.sameKind ? static_cast<Creature*>(monster("LavaMonster", {0, 0, 0})) : new Victim({0, 0, 0});
    // A new monster is under ground and can't be hurt. Clearing the flag makes sure it is spared
    // for being the thrower's kind and not for hiding.
    other->creatureFlags &= ~kCreatureNotTarget;
    const float health = other->health;
    b->msg_collision(other);
    EXPECT_EQ(b->hitState, c.hitState) << c.sameKind;
    if (c.sameKind) { EXPECT_FLOAT_EQ(other->health, health); }
    b->msg_collision(other);  // once struck, further touches do nothing
    EXPECT_EQ(b->hitState, c.hitState);
  }
}

TEST_F(LavaMonsters, ABombThatHitsNothingGoesAfter250FramesOneThatLandsLeavesSixPieces) {
  LavaMonster* thrower = monster("LavaMonster", {-400, 0, 0});
  // From a million units up it can't reach the ground in time, so its life runs out in the air.
  LavaBomb* high = bomb({0, 0, 1000000}, {0, 0, 0}, thrower);
  int frames = 0;
  while (onRunList(high) && frames < 400) {
    ++frameNm;
    ++frames;
    high->msg_run();
  }
  EXPECT_EQ(frames, 250);
  EXPECT_TRUE(all<PhProp>().empty()) << "no burst";

  LavaBomb* low = bomb({0, 0, 20}, {0, 0, -300}, thrower);
  frames = 0;
  while (onRunList(low) && frames < 400) {
    ++frameNm;
    ++frames;
    low->msg_run();
  }
  EXPECT_LT(frames, 20);
  std::vector<int64_t> chunks;
  for (PhProp* p : all<PhProp>()) chunks.push_back(p->chunkMask);
  // Sorted because the order of the run lists doesn't matter here. A vector keeps repeats, so the
  // comparison also fails when a chunk appears twice; masks 2 to 64 are bits 1 to 6.
  std::sort(chunks.begin(), chunks.end());
  EXPECT_EQ(chunks, (std::vector<int64_t>{2, 4, 8, 16, 32, 64})) << "one rock chunk each, 1 to 6";
}

TEST_F(LavaMonsters, ABombStruckOnGroundAndObjectAtOnceBurstsWithoutTheImpactDust) {
  LavaMonster* thrower = monster("LavaMonster", {-400, 0, 0});
  struct Case {
    // The argument is a pair of bits: 1 and 2 are the single hits, and 3 is both in one frame.
    int h;
    bool dust;
  } cases[] = {{1, true}, {2, true}, {3, false}};
  for (const Case& c : cases) {
    // Particles are started afresh so that dust from the case before isn't counted in this one.
    P_Init();
    LavaBomb* b = bomb({0, 0, 30}, {100, 0, -50}, thrower);
    b->impact(c.h);
    EXPECT_EQ(P_LiveParticles(&fxDust) > 0, c.dust) << c.h;
    EXPECT_EQ(b->expiry, 0) << "it goes this frame";
    EXPECT_EQ(all<PhProp>().size(), 6u) << "its pieces fly either way";
    objectClear();
    // objectClear removed the thrower as well, and the next bomb needs a living owner.
    thrower = monster("LavaMonster", {-400, 0, 0});
  }
}

}  // namespace
