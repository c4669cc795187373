/*
 * Checks the hate beam, the lingering hate effect and the hate projectile, mostly with a Vorthane
 * as caster and Victims that record the blows they take. Tests set frameNm themselves and then
 * call msg_run, since effect ticks, end frames and the light's flicker are worked out from that
 * counter. Spells on a target advance separately through runSpells. An object that has finished
 * leaves the run lists, so loops look there before using it again. The damage ramps are fixed in
 * SetUp, which gives the blows known bounds.
 */
#include "gamecore/creatures1/giants/hate.h"

#include <cmath>
#include <set>
#include <typeinfo>

#include "gamecore/creatures1/giants/vorthane.h"
#include "gamecore/creatures1/kinds.h"
#include "gamecore/graphics/particle.h"
#include "gamecore/graphics/trail.h"
#include "gamecore/objects/itemprop.h"
#include "gamecore/skills/registry.h"
#include "tests/gamecore/creatures1/kinds_fixture.h"
#include "tests/gamecore/creatures1/victim.h"

namespace {

// Counts the slots of the shared bolt array in use, whoever owns them, so a caller has to compare
// with an earlier count.
int liveBolts() {
  int n = 0;
  for (const Bolt& b : bolt) n += b.live != 0;
  return n;
}

// A post in the level: an object that is neither a creature nor passable.
class Post : public GameObject {
 public:
  explicit Post(Point3 p) : GameObject(p, nullptr, nullptr) { radius = 10.0f; }
};

class Hate : public CreatureKinds {
 protected:
  void SetUp() override {
    CreatureKinds::SetUp();
    P_Init();
    initTrails();
    addKindLump(vorthaneResourceMap, 120);
    objectResolveResourceMap(Gold::resources);
    // The hate effect ticks from 10, the hate projectile strikes from 20.
    skills[kSkillHateEffect]->setCreatureRamp(0, 1, 10, 0.0f);
    skills[kSkillBallOfHate]->setCreatureRamp(0, 1, 20, 0.0f);
  }
  // The ramps sit in the shared skill registry and would otherwise carry the test values into
  // later tests.
  void TearDown() override {
    skills[kSkillHateEffect]->initRamps();
    skills[kSkillBallOfHate]->initRamps();
    CreatureKinds::TearDown();
  }
  Vorthane* boss(Point3 p = {0, 0, 0}) {
    auto* v = static_cast<Vorthane*>(makeVorthane(p, 0, nullptr));
    v->active = 1;
    return v;
  }
  // Matches the exact type, so other spells on the creature are not counted. The null check comes
  // first because typeid needs a real object to look at.
  static int effects(Creature* c) {
    int n = 0;
    for (__listNode* node = c->spells.first; node; node = node->next)
      n += node->object && typeid(*static_cast<Spell*>(node->object)) == typeid(SpellHateEffect);
    return n;
  }
};

// ---- the beam -----------------------------------------------------------------------------------

TEST_F(Hate, ABeamWithNoEnemyInFrontThrowsSixBoltsAtMovingGroundPoints) {
  Vorthane* v = boss();
  new Victim({-150, 0, 0}, true, 0);  // behind the caster
  frameNm = 1;
  auto* beam = new HateBeam(1, v->pos, v->pos, v, skills[kSkillHateBeam]);
  // End points are kept in hundredths of a unit, so 12.345 is stored as 1234 and tiny float
  // differences don't count as new points.
  std::set<std::pair<int, int>> ends;
  for (int update = 0; update < 3; ++update) {
    ++frameNm;
    beam->msg_run();
    for (auto& hand : beam->handBolts)
      for (int handle : hand) {
        const Bolt* b = boltOf(handle);
        ASSERT_NE(b, nullptr);
        EXPECT_GE(b->end.x, 0.0f) << "ahead of the caster";
        EXPECT_LE(b->end.x, 200.0f);
        EXPECT_LE(std::fabs(b->end.y), 200.0f);
        EXPECT_EQ(b->end.z, 0.0f) << "on the ground";
        ends.insert({static_cast<int>(b->end.x * 100), static_cast<int>(b->end.y * 100)});
      }
  }
  // Two updates of six bolts could give at most 12 different points, so more than 12 needs new
  // ones from all three updates.
  EXPECT_GT(ends.size(), 12u) << "new points every update";
}

TEST_F(Hate, TheBeamRenewsTheEffectAsSoonAsItEndsNeverTwoAtOnce) {
  Vorthane* v = boss();
  Victim* p = new Victim({100, 0, 0}, true, 0);
  frameNm = 1;
  auto* beam = new HateBeam(1, v->pos, v->pos, v, skills[kSkillHateBeam]);
  std::set<int> seen;  // the end frames of the effects it carried
  int updates = 0;
  // The beam runs before the target's spells in each frame. An effect given at frame 2 is removed
  // by runSpells at 152, after the beam has had its turn, so the next one arrives at 153.
  while (onRunList(beam) && updates < 300) {
    ++frameNm;
    beam->msg_run();
    if (!onRunList(beam)) break;
    p->runSpells(p->pos);
    ++updates;
    EXPECT_LE(effects(p), 1) << updates;
    if (p->spells.first) seen.insert(static_cast<SpellHateEffect*>(p->spells.first->object)->endFrame);
    // The bolts reach the middle of the target.
    const Bolt* b = boltOf(beam->handBolts[1][2]);
    ASSERT_NE(b, nullptr);
    EXPECT_FLOAT_EQ(b->end.z, p->height * 0.5f);
  }
  // Frames 2 to 180 are counted, which makes 179; at frame 181 the beam leaves the run list and
  // the loop breaks before counting.
  EXPECT_EQ(updates, 179) << "the beam made at frame 1 ends at frame 181";
  EXPECT_EQ(seen, (std::set<int>{2 + 150, 153 + 150})) << "renewed on the update after the first ended";
}

// Ticks follow the global frame number, not the age of the effect. Started at 10 it ticks at 25,
// 50, 75, 100, 125 and 150; started at 0 it stops at 125, because the effect is over by frame 150.
TEST_F(Hate, EffectTicksFallOnMultiplesOfTwentyFive) {
  struct Case {
    int start;
  } cases[] = {{0}, {10}, {24}, {26}};
  for (const Case& c : cases) {
    Victim* p = new Victim({0, 0, 0});
    frameNm = c.start;
    p->addSpell(new SpellHateEffect(3, 1, p, nullptr, skills[kSkillHateEffect]));
    std::vector<int> ticks, expected;
    for (int f = c.start + 1; f < c.start + 200; ++f) {
      frameNm = f;
      // A tick is recognised by the victim's list of blows growing during this one run.
      const size_t before = p->hurts.size();
      p->runSpells(p->pos);
      if (p->hurts.size() > before) ticks.push_back(f);
      if (f < c.start + 150 && f % 25 == 0) expected.push_back(f);
    }
    EXPECT_EQ(ticks, expected) << c.start;
    for (const Victim::Hurt& h : p->hurts) {
      EXPECT_GT(h.damage, 0.0f);
      EXPECT_EQ(h.kinds & 0x40, 0x40);
    }
    EXPECT_EQ(p->flashColour[0], 100);
    EXPECT_EQ(effects(p), 0) << "gone after its 150 updates";
    objectClear();
  }
}

// ---- the projectile -----------------------------------------------------------------------------

TEST_F(Hate, ATouchOfAnythingButACreatureBurstsWithoutABlow) {
  // Caster and victim stand well off the line of flight, leaving the post as the one thing to
  // touch. Eight updates are just enough to reach the first touch test.
  Vorthane* v = boss({-500, 0, 0});
  Victim* p = new Victim({300, 300, 0}, true, 0);
  new Post({40, 0, 30});
  frameNm = 0;
  auto* shot = new HateProjectile({0, 0, 30}, 0, v, skills[kSkillBallOfHate], 1, nullptr);
  for (int f = 1; f <= 8; ++f) {
    frameNm = f;
    shot->msg_run();
  }
  // State 2 is a touch without a creature, where state 1 means a creature was struck. The burst
  // also cuts the remaining life to 25 updates.
  EXPECT_EQ(shot->hitState, 2);
  EXPECT_EQ(shot->speed, 0);
  EXPECT_EQ(shot->linkCount, 0);
  EXPECT_TRUE(p->hurts.empty());
  EXPECT_EQ(shot->remaining(), 25);
}

TEST_F(Hate, AnUntouchedProjectileEndsInTheAirFadingOverItsLast25Updates) {
  frameNm = 0;
  auto* shot = new HateProjectile({0, 0, 400}, 0, nullptr, skills[kSkillBallOfHate], 1, nullptr);
  int updates = 0;
  while (onRunList(shot)) {
    frameNm = ++updates;
    // Read before the run, because the light's fade in that update depends on the count it starts
    // with.
    const int left = shot->remaining();
    shot->msg_run();
    if (!onRunList(shot)) break;
    // The reach is 120 plus a flicker of up to 6, less the fade. With 25 updates left the fade is
    // 0, with 10 it is 90, and with 5 it is 120, leaving the flicker alone. The cast to short
    // wraps the angle: frame 6 gives 36000, which becomes -29536.
    const float expected = std::trunc(6.0f * isin(static_cast<short>(frameNm * 6000))) + 120.0f -
                           (left <= 25 ? 150.0f - 6.0f * left : 0.0f);
    if (expected > 0.0f) {
      EXPECT_FLOAT_EQ(shot->projectileLight.radius, expected) << updates;
      EXPECT_NE(shot->projectileLight.link, nullptr);
    } else {
      EXPECT_EQ(shot->projectileLight.link, nullptr) << "a light of no reach is off, " << updates;
      EXPECT_EQ(shot->projectileLight.falloff, 0.0f);
    }
  }
  EXPECT_EQ(updates, 150);
}

TEST_F(Hate, TheTouchTestRunsOnlyEveryEighthUpdate) {
  // Seven units an update: a thin creature at 84 lies between the tests at 56
  // and 112; one at 112 is met.
  struct Case {
    float x;
    bool burst;
  } cases[] = {{84, false}, {112, true}};
  for (const Case& c : cases) {
    Vorthane* v = boss({-500, 0, 0});
    Victim* p = new Victim({c.x, 0, 30}, true, 0);
    // A radius of 1 keeps the creature from reaching into the neighbouring touch tests.
    p->radius = 1.0f;
    frameNm = 0;
    auto* shot = new HateProjectile({0, 0, 30}, 0, v, skills[kSkillBallOfHate], 1, nullptr);
    for (int f = 1; f <= 20 && shot->hitState == 0; ++f) {
      frameNm = f;
      shot->msg_run();
    }
    EXPECT_EQ(shot->hitState == 1, c.burst) << c.x;
    EXPECT_EQ(p->hurts.size(), c.burst ? 1u : 0u);
    objectClear();
  }
}

// Enemies stand in a row from x = 40, and the first is struck on the eighth update. Five at 25
// apart show the chain stopping at four, while a gap of 100 is too wide to cross and 50 is not.
TEST_F(Hate, TheShockChainsAmongEnemiesStandingClose) {
  struct Case {
    int enemies;
    float spacing;
    size_t chained;
    bool lightning;
  } cases[] = {{1, 0, 1, false}, {5, 25, 4, true}, {3, 100, 1, false}, {2, 50, 2, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.enemies);
    Vorthane* v = boss({-500, 0, 0});
    std::vector<Victim*> enemies;
    for (int i = 0; i < c.enemies; ++i) enemies.push_back(new Victim({40 + c.spacing * i, 0, 30}, true));
    frameNm = 0;
    auto* shot = new HateProjectile({0, 0, 30}, 0, v, skills[kSkillBallOfHate], 1, nullptr);
    // Bolts of an earlier case may still be live, so lightning is judged by the increase.
    const int boltsBefore = liveBolts();
    for (int f = 1; f <= 9 && shot->hitState == 0; ++f) {
      frameNm = f;
      shot->msg_run();
    }
    ASSERT_EQ(shot->hitState, 1);
    EXPECT_EQ(static_cast<size_t>(shot->linkCount), c.chained);
    // One range for the whole chain: the ramp (20) up to a fifth more; the
    // resolver rolls each blow within it.
    size_t struck = 0;
    for (Victim* e : enemies) {
      // The fifth enemy and those out of reach take no blow; struck is compared with the chain
      // length below.
      if (e->hurts.empty()) continue;
      ++struck;
      ASSERT_EQ(e->hurts.size(), 1u) << "one blow each";
      EXPECT_GE(e->hurts[0].damage, 20.0f);
      EXPECT_LE(e->hurts[0].damage, 24.0f);
      EXPECT_EQ(e->hurts[0].kinds & 0x40, 0x40);
      EXPECT_EQ(effects(e), 1);
    }
    EXPECT_EQ(struck, c.chained);
    // Lightning is looked for after one further update, not on the one that struck.
    ++frameNm;
    shot->msg_run();
    EXPECT_EQ(liveBolts() > boltsBefore, c.lightning);
    objectClear();
  }
}

TEST_F(Hate, AnEnemyAlreadyHatedTakesTheBlowButNoSecondEffect) {
  Vorthane* v = boss({-500, 0, 0});
  Victim* p = new Victim({40, 0, 30}, true);
  giveHateEffect(p);
  giveHateEffect(p);
  ASSERT_EQ(effects(p), 1);
  // The address is kept to show that the first effect stays in place and is not swapped for a
  // fresh one.
  const void* first = p->spells.first->object;
  frameNm = 0;
  auto* shot = new HateProjectile({0, 0, 30}, 0, v, skills[kSkillBallOfHate], 1, nullptr);
  for (int f = 1; f <= 8; ++f) {
    frameNm = f;
    shot->msg_run();
  }
  EXPECT_EQ(p->hurts.size(), 1u);
  EXPECT_EQ(effects(p), 1);
  EXPECT_EQ(p->spells.first->object, first);
}

}  // namespace
