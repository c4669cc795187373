// The objects that carry abilities and creature powers: sparks and frost
// missiles that burst, spirit wisps, the vines that hold a creature, life
// orbs drawn in by a blocking life-tapper, the unholy aura's rings and the
// burning trail of a weaving source.
#include <gtest/gtest.h>

#include <cmath>

#include "gamecore/creatures1/creature.h"
#include "gamecore/kernel/pad.h"
#include "gamecore/player/playerobj.h"
#include "gamecore/props/abilityfx.h"
#include "gamecore/props/fxkit.h"
#include "gamecore/props/fxobjects.h"
#include "gamecore/skills/passive.h"
#include "gamecore/skills/skill.h"
#include "tests/gamecore/props/hazard_fixture.h"

namespace {

using hazardtests::objectsOf;

// A creature that records what hurts it.
class Target : public Creature {
 public:
  explicit Target(Point3 p) : Creature(p, 0, nullptr, 1000.0f, nullptr) {}
  // Replaces the handler of Creature without calling it, so hits pile up in order and have no
  // further effect on the target. Tests can then count blows and read the exact amounts.
  void msg_hurt(float damage, GameObject* from, int) override { hurts.push_back({damage, from}); }
  struct Hurt {
    float damage;
    // Kept just to compare addresses; the source may already have left the level when a test looks
    // at it.
    GameObject* from;
  };
  std::vector<Hurt> hurts;
};

// Being on a light list is read from the links, and either one being set is enough.
bool shines(const Light& l) { return l.next || l.link; }

class Abilities : public hazardtests::HazardTest {
 protected:
  void SetUp() override {
    HazardTest::SetUp();
    // A known starting frame for tests that check absolute numbers: the orb test expects an expiry
    // of 1500, which is 1000 plus a life of 500.
    frameNm = 1000;
  }
  // The player slots and the pad are globals. Without this the block button held down in the orb
  // test would still be held in the next one.
  void TearDown() override {
    for (int n = 0; n < 4; ++n) playerSetObject(n, nullptr);
    pads[0] = pad{};
    HazardTest::TearDown();
  }
  // A charmed creature: the monsters are its enemies.
  static Target* caster(Point3 at) {
    auto* c = new Target(at);
    // Sides are decided by charm: a charmed Target is an enemy of a plain one, while two charmed
    // ones are friends and do not burn each other.
    c->charmTime = 1000;
    return c;
  }
  // Creates the body and enters it in slot n. The slot holds a plain pointer, so a test that
  // deletes the body or starts a new level has to empty the slot itself.
  Player* hero(int n, Point3 at) {
    Player* p = playerBody(n, at);
    playerSetObject(n, p);
    return p;
  }
};

// ---- sparks ---------------------------------------------------------------------------------------
TEST_F(Abilities, SparksThatMeetTheGroundBurstAtTheNextRunWithABlastOnlyWhenItHasDamage) {
  struct Case {
    int blast;
    bool owned;
    bool hurt;
  } cases[] = {{30, true, true}, {30, false, true}, {0, true, false}};
  for (const Case& c : cases) {
    freshLevel();
    Target* owner = c.owned ? caster({-300, 0, 0}) : nullptr;
    auto* bystander = new Target({60, 0, 0});
    // Thrown straight down from height 10 at 2000 a second. A run is a fiftieth of a second, so
    // the first step is 40 and meets the ground at once. The last argument is the blast radius,
    // 80, which takes in the bystander at 60.
    auto* s = new Sparks({0, 0, 10}, {0, 0, -2000}, owner, nullptr, nullptr, 5, 9, c.blast, 80);
    EXPECT_EQ(s->expiry, frameNm + 500);
    EXPECT_TRUE(shines(s->light));
    hazardtests::HazardTest::frames(1);
    ASSERT_EQ(objectsOf<Sparks>().size(), 1u) << "the burst waits for the next run";
    // An expiry of 0 marks the sparks as finished while the object stays in the level; the
    // particles and the blast come in the run after that.
    EXPECT_EQ(s->expiry, 0);
    EXPECT_EQ(P_LiveParticles(&abilityfx::fireHitParticle), 0);
    hazardtests::HazardTest::frames(1);
    EXPECT_TRUE(objectsOf<Sparks>().empty());
    // The 50 particles appear whether or not there is blast damage, so the case with 0 damage
    // still shows a burst.
    EXPECT_EQ(P_LiveParticles(&abilityfx::fireHitParticle), 50) << c.blast;
    ASSERT_EQ(bystander->hurts.size(), c.hurt ? 1u : 0u) << c.blast;
    if (c.hurt) {
      EXPECT_EQ(bystander->hurts[0].damage, 30.0f) << "everyone inside takes the full amount";
      // Without an owner the sparks themselves are the source.
      if (c.owned) EXPECT_EQ(bystander->hurts[0].from, owner);
      else EXPECT_NE(bystander->hurts[0].from, nullptr);
    }
  }
}

// Collisions are sent by hand and no frames are run, so flight and ground contact play no part in
// the result.
TEST_F(Abilities, SparksBurnOnlyTheirOwnersEnemiesAndEndThere) {
  Target* owner = caster({-300, 0, 0});
  auto* enemy = new Target({0, 0, 0});
  auto* friendly = caster({0, 0, 0});
  auto* s = new Sparks({0, 0, 40}, {100, 0, 0}, owner, nullptr, nullptr, 20, 20, 0, 80);
  // Meeting a friend must leave the sparks burning as well as the friend unhurt, or the hit on the
  // enemy that follows would not register.
  s->msg_collision(friendly);
  EXPECT_TRUE(friendly->hurts.empty());
  EXPECT_TRUE(objectsOf<LightEffect>().empty());
  s->msg_collision(enemy);
  ASSERT_EQ(enemy->hurts.size(), 1u);
  EXPECT_EQ(enemy->hurts[0].from, owner);
  EXPECT_EQ(objectsOf<LightEffect>().size(), 1u) << "a flash at the hit";
  EXPECT_EQ(s->expiry, 0);
  // The object outlives its hit until a later run, so it may touch something again in between; the
  // expiry of 0 is what makes it ignore that.
  s->msg_collision(enemy);
  EXPECT_EQ(enemy->hurts.size(), 1u) << "nothing after its end";
  // An ownerless one attacks nothing.
  auto* lone = new Sparks({0, 0, 40}, {100, 0, 0}, nullptr, nullptr, nullptr, 20, 20, 0, 80);
  lone->msg_collision(enemy);
  EXPECT_EQ(enemy->hurts.size(), 1u);
  // A collision that attacks nothing does not use up the sparks either: the full life of 500
  // frames is still set.
  EXPECT_EQ(lone->expiry, frameNm + 500);
}

// ---- the frost missile -------------------------------------------------------------------------
TEST_F(Abilities, AFrostMissileBurstsOnContactAndAPlayersKeepsItsMinimumOf64) {
  struct Case {
    bool playerOwned;
    float damage;
  } cases[] = {{false, 35.0f}, {true, 64.0f}};
  for (const Case& c : cases) {
    freshLevel();
    // The cast gives both arms of the conditional a common type, as Player* and Target* do not
    // convert to each other.
    GameObject* owner = c.playerOwned ? static_cast<GameObject*>(hero(0, {-500, 0, 0})) : caster({-500, 0, 0});
    // 66 from the centre past its radius: (80 - 66) x 100 / 40 = 35.
    auto* far = new Target({90, 0, 0});
    // Falls 40 in its first run from a height of 10, so one run is enough. The 100 is the damage
    // that distance reduces to 35 at the far target. That is below a player's floor of 64, which
    // therefore takes its place, while a creature's floor of 0 leaves it at 35.
    auto* ice = new IceBall({0, 0, 10}, {0, 0, -2000}, static_cast<Creature*>(owner), nullptr, nullptr, 100);
    EXPECT_EQ(ice->blastFloor(), c.playerOwned ? 64 : 0);
    hazardtests::HazardTest::frames(1);
    EXPECT_TRUE(objectsOf<IceBall>().empty()) << "gone in the run that met the ground";
    ASSERT_EQ(far->hurts.size(), 1u);
    EXPECT_EQ(far->hurts[0].damage, c.damage);
    // The missile itself is named as the source, unlike the sparks, which name their owner. It has
    // left the level by now, so the pointer is compared and not followed.
    EXPECT_EQ(far->hurts[0].from, ice);
    EXPECT_EQ(P_LiveParticles(&abilityfx::iceBallParticle1), 3);
    // Empties the slot before another level starts, so that it does not go on pointing at the body
    // from this one.
    playerSetObject(0, nullptr);
  }
}

// ---- the spirit wisp ---------------------------------------------------------------------------
TEST_F(Abilities, SpiritWispsSpiralOrFlyOutAndRise) {
  struct Case {
    int kind, lightFlag;
    int life;
    bool lit;
  } cases[] = {{LostSoul::kEscaping, 1, 500, true}, {LostSoul::kRepulsion, 0, 50, false}, {LostSoul::kRepulsion, 1, 50, true}};
  for (const Case& c : cases) {
    freshLevel();
    auto* s = new LostSoul({0, 0, 500}, {450, 0, 50}, 0, nullptr, c.kind, c.lightFlag);
    EXPECT_EQ(s->expiry - frameNm, c.life);
    EXPECT_EQ(shines(s->light), c.lit);
    EXPECT_EQ(s->radius, 0.0f);
    EXPECT_NE(s->trail, 0);
    hazardtests::HazardTest::frames(1);
    if (c.kind == LostSoul::kEscaping) {
      EXPECT_EQ(s->yaw, 500);
      // Launched at 450 along x, the wisp moves at 240 on the level after a single run, while its
      // climb of 50 is unchanged.
      EXPECT_NEAR(std::hypot(s->velocity.x, s->velocity.y), 240.0f, 0.01f);
      EXPECT_EQ(s->velocity.z, 50.0f);
    } else {
      // With the run above this makes 26, and the climb is still 50; the 27th run doubles it to
      // 100.
      hazardtests::HazardTest::frames(25);
      EXPECT_EQ(s->velocity.z, 50.0f) << "level until 25 frames remain";
      hazardtests::HazardTest::frames(1);
      EXPECT_EQ(s->velocity.z, 100.0f);
    }
    // The wisp has moved along x by now, so equal positions mean that the light was carried along
    // and unequal ones that it stayed at the start.
    EXPECT_EQ(s->light.position.x == s->pos.x, c.lightFlag != 0) << "only the light flag moves the light";
    // A whole lifetime on top of the runs already made, so each wisp is past its expiry whatever
    // its kind.
    hazardtests::HazardTest::frames(c.life);
    EXPECT_TRUE(objectsOf<LostSoul>().empty());
  }
}

// ---- the holding vines -------------------------------------------------------------------------
TEST_F(Abilities, ARootHoldsTheNearestFitCreatureInFrontElseBehind) {
  enum Mark { kNone, kDead, kPlayer, kHeld };
  // The first row puts the front creature at 200 and the other at 50 behind, so being in front has
  // to win over being nearer. In the skipped rows the front one is the nearer of the two, and just
  // its mark can rule it out.
  struct Case {
    const char* what;
    float front, behind;  // x of a creature ahead (caster faces +x) and one behind; 0: none
    Mark frontMark;
    int chosen;  // 0 none, 1 the front one, 2 the one behind
  } cases[] = {
      {"front wins", 200, -50, kNone, 1},  {"only behind", 0, -200, kNone, 2},
      {"dead skipped", 100, -200, kDead, 2}, {"player skipped", 100, -200, kPlayer, 2},
      {"held skipped", 100, -200, kHeld, 2}, {"nothing near", 0, 0, kNone, 0},
  };
  for (const Case& c : cases) {
    freshLevel();
    auto* me = caster({0, 0, 0});
    Target* ahead = c.front != 0 ? new Target({c.front, 0, 0}) : nullptr;
    Target* back = c.behind != 0 ? new Target({c.behind, 0, 0}) : nullptr;
    if (ahead && c.frontMark == kDead) ahead->flags |= kObjNeverTarget;
    // The target is no Player object, so it is the flag that must keep it from being chosen, not
    // its type.
    if (ahead && c.frontMark == kPlayer) ahead->flags |= kObjPlayer;
    if (ahead && c.frontMark == kHeld) ahead->rootTime = 5;
    const int now = frameNm;
    // The creature is chosen and held in the constructor, before any run. A hold of 30 seconds at
    // 50 runs a second gives the 1500 frames checked below.
    auto* r = new Root({10, 0, 0}, 0, me, 30.0f, nullptr);
    Target* want = c.chosen == 1 ? ahead : c.chosen == 2 ? back : nullptr;
    if (want) {
      EXPECT_EQ(r->held(), want) << c.what;
      EXPECT_EQ(want->rootTime, 1500) << c.what;
      EXPECT_EQ(want->rootStart, now) << c.what;
      EXPECT_EQ(r->endFrame, now + 1500) << c.what;
    }
    hazardtests::HazardTest::frames(1);
    // A root that finds nobody is still created and goes away in its first run, so its absence can
    // be seen only after one.
    EXPECT_EQ(objectsOf<Root>().size(), want ? 1u : 0u) << c.what;
  }
}

TEST_F(Abilities, ARootCirclesItsCreatureAndEndsWhenItsTimeIsUpOrTheCreatureIsGone) {
  auto* me = caster({0, 0, 0});
  auto* held = new Target({100, 0, 0});
  auto* r = new Root({100, 0, 0}, 0, me, 0.5f, nullptr);
  hazardtests::HazardTest::frames(10);
  EXPECT_NEAR(std::hypot(r->pos.x - 100.0f, r->pos.y), 20.0f, 0.01f);
  // Ten runs give nine steps of 0.937, or 8.433, so the first run adds no height. The creature
  // stands at 0, which makes this the full height.
  EXPECT_NEAR(r->pos.z, 0.937f * 9.0f, 0.001f) << "rising from the creature's height";
  // These make 25 runs, the whole hold of half a second; the root is still there and goes in the
  // 26th.
  hazardtests::HazardTest::frames(15);
  ASSERT_EQ(objectsOf<Root>().size(), 1u);
  hazardtests::HazardTest::frames(1);
  EXPECT_TRUE(objectsOf<Root>().empty()) << "25 frames for half a second";
  // Left in place it would stand ahead of the caster, where a root looks first, and could be taken
  // instead of the creature behind.
  delete held;
  // A creature that leaves the world mid-hold ends its root: nothing reads it.
  auto* doomed = new Target({-100, 0, 0});
  auto* r2 = new Root({-100, 0, 0}, 0, me, 30.0f, nullptr);
  ASSERT_EQ(r2->held(), doomed);
  hazardtests::HazardTest::frames(3);
  delete doomed;
  // The link is cleared by the deletion itself, before any run, so the root never follows a dead
  // pointer; the next run finds no creature and ends it.
  EXPECT_EQ(r2->held(), nullptr);
  hazardtests::HazardTest::frames(1);
  EXPECT_TRUE(objectsOf<Root>().empty());
}

// ---- the life orbs -----------------------------------------------------------------------------
TEST_F(Abilities, AnOrbDriftsUpUntilALifeTapperBlocksThenHomesAndIsCollected) {
  Player* p = hero(0, {300, 0, 0});
  playerSetSkillRank(0, kSkillLifeTap, 3);
  blockButton[0] = 0x10;
  playerStruct& rec = player[0];
  // Both bars start at 10 of 100 because the orb may be of either colour, and whichever bar it
  // feeds needs room for the gain.
  rec.health = 10.0f;
  rec.maxHealth = 100.0f;
  rec.energy = 10.0f;
  rec.maxEnergy = 100.0f;
  rec.pendingHealth = rec.pendingEnergy = 0.0f;
  auto* source = new Target({0, 0, 0});
  auto* orb = new OniBall({0, 0, 0}, 0, source, nullptr);
  EXPECT_EQ(orb->pos.z, 36.0f);
  EXPECT_EQ(orb->expiry, 1500);
  EXPECT_EQ(source->glowTimer[orb->colour], 25);
  EXPECT_EQ(source->effectStartFrame, 1000);
  // Gives the player's number, 0, even while he is not blocking; having the ability is enough to
  // be found, and blocking decides whether the orb homes.
  EXPECT_EQ(orb->nearestTapper(), 0);
  // Not blocking: a slow rising drift.
  const float z0 = orb->pos.z;
  hazardtests::HazardTest::frames(10);
  // Ten runs lift it by 10, one unit a run or 50 a second.
  EXPECT_NEAR(orb->pos.z - z0, 10.0f, 0.01f);
  EXPECT_NEAR(std::hypot(orb->velocity.x, orb->velocity.y), 60.0f, 0.01f);
  // Blocking: it homes, at most 200 a second, and is drawn in on contact.
  pads[0].held = 0x10;
  // Copied now because the orb is gone once it is collected, and its colour is needed afterwards
  // to know which bar was fed.
  const uint8_t colour = orb->colour;
  float fastest = 0.0f;
  // Ten runs are used, so at most 400 more reach frame 1410, short of the expiry at 1500. An empty
  // list therefore means the orb was collected and not that it ran out of time.
  for (int i = 0; i < 400 && !objectsOf<OniBall>().empty(); ++i) {
    hazardtests::HazardTest::frames(1);
    if (!objectsOf<OniBall>().empty()) fastest = std::max(fastest, std::hypot(orb->velocity.x, orb->velocity.y));
  }
  EXPECT_TRUE(objectsOf<OniBall>().empty()) << "collected";
  EXPECT_LE(fastest, 200.001f);
  EXPECT_GT(fastest, 100.0f);
  const float amount = static_cast<float>(SkillLifeTap::getAmount(3));
  EXPECT_GT(amount, 0.0f);
  // What it gave flows on from pending into the bar.
  const float gained = colour == OniBall::kRed ? rec.health + rec.pendingHealth : rec.energy + rec.pendingEnergy;
  // The bar and its pending part are added together, so the result does not depend on how much has
  // flowed over so far. The 10 is what the bar held at the start.
  EXPECT_NEAR(gained, 10.0f + amount, 0.5f);
  EXPECT_EQ(p->glowTimer[colour], 25);
  // A full player gains nothing; a player without the ability never draws one in.
  auto* full = new OniBall({300, 0, 0}, 0, source, nullptr);
  rec.pendingHealth = rec.pendingEnergy = 0.0f;
  rec.health = rec.maxHealth;
  rec.energy = rec.maxEnergy;
  full->msg_collision(p);
  EXPECT_EQ(rec.pendingHealth + rec.pendingEnergy, 0.0f);
  // The orb is used up although it gave nothing: a full tapper still ends it on contact.
  EXPECT_EQ(full->expiry, frameNm);
  playerSetSkillRank(0, kSkillLifeTap, 0);
  auto* ignored = new OniBall({300, 0, 0}, 0, source, nullptr);
  ignored->msg_collision(p);
  // Without the ability the contact is ignored and the full 500 frames remain, and -1 is returned
  // when there is no tapper to find.
  EXPECT_EQ(ignored->expiry, frameNm + 500);
  EXPECT_EQ(ignored->nearestTapper(), -1);
}

// ---- the unholy aura ---------------------------------------------------------------------------
TEST_F(Abilities, AnAuraGrowsToFullRingsAndFadesOverTwentyFiveRunsWhenCastAgain) {
  Player* p = hero(0, {0, 0, 0});
  auto* aura = new UnholyAura(p->pos, p, 50.5f, nullptr);
  EXPECT_EQ(p->unholyAura, 1.0f) << "the owner is protected";
  hazardtests::HazardTest::frames(1);
  EXPECT_EQ(P_LiveParticles(&abilityfx::unholyAuraParticle), 32);
  hazardtests::HazardTest::frames(98);
  // Zeroed just before the 100th run, so that the count below covers that run alone and not the
  // growth before it.
  nmSingle = 0;
  hazardtests::HazardTest::frames(1);
  EXPECT_GT(nmSingle, 200) << "halo rings";
  EXPECT_LE(nmSingle, 402);
  EXPECT_NEAR(aura->ringRadius, 128.0f, 0.01f);
  EXPECT_EQ(aura->state, UnholyAura::kRunning);
  // The cast again clears the flag: 25 runs of shrinking, then it goes.
  p->unholyAura = 0.0f;
  // The aura watches the flag on its owner, so clearing it is enough to start the fading. It is
  // still there after 24 runs and goes in the 25th.
  hazardtests::HazardTest::frames(24);
  ASSERT_EQ(objectsOf<UnholyAura>().size(), 1u);
  EXPECT_EQ(aura->state, UnholyAura::kFading);
  hazardtests::HazardTest::frames(1);
  EXPECT_TRUE(objectsOf<UnholyAura>().empty());
  // An owner that leaves takes its aura with it.
  Player* q = hero(1, {50, 0, 0});
  new UnholyAura(q->pos, q, 50.5f, nullptr);
  // The slot is emptied before the body is deleted, so that it does not point at freed memory
  // during the run that follows.
  playerSetObject(1, nullptr);
  delete q;
  hazardtests::HazardTest::frames(1);
  EXPECT_TRUE(objectsOf<UnholyAura>().empty());
}

// ---- the fire trail ----------------------------------------------------------------------------
TEST_F(Abilities, AMakerLaysSegmentsEverySeventhRunOrFourthForAPlayer) {
  struct Case {
    bool player;
    // A segment at every seventh run gives 28 / 7 = 4, and at every fourth 28 / 4 = 7; with the
    // first, laid by the constructor, that makes 5 and 8.
    int segments;  // after 28 runs, the first one included
  } cases[] = {{false, 5}, {true, 8}};
  for (const Case& c : cases) {
    freshLevel();
    GameObject* creator = c.player ? static_cast<GameObject*>(hero(0, {-500, 0, 0})) : caster({-500, 0, 0});
    auto* m = new FireTrailMaker({0, 0, 0}, 0, nullptr, creator, 1.0f, 0.0f, 0.0f, 0, 0, 10.0f);
    EXPECT_EQ(objectsOf<FireTrail>().size(), 1u) << "the first at once";
    hazardtests::HazardTest::frames(28);
    EXPECT_EQ(objectsOf<FireTrail>().size(), static_cast<size_t>(c.segments)) << c.player;
    EXPECT_NEAR(m->pos.x, 6.0f * 28.0f, 0.01f) << "300 a second";
    EXPECT_EQ(m->segment()->farEnd.x, m->pos.x) << "the newest segment follows";
    // Brings the total to 51 runs, after which the maker is still there; the next one removes it.
    hazardtests::HazardTest::frames(23);
    ASSERT_EQ(objectsOf<FireTrailMaker>().size(), 1u);
    hazardtests::HazardTest::frames(1);
    EXPECT_TRUE(objectsOf<FireTrailMaker>().empty()) << "gone after its end frame";
    playerSetObject(0, nullptr);
  }
}

TEST_F(Abilities, APlayersTrailSparesPlayersAndBurnsOnTenthFramesOnly) {
  Player* owner = hero(0, {-500, 0, 0});
  Player* other = hero(1, {0, 0, 0});
  auto* monster = new Target({0, 0, 0});
  // The owner decides the width: a player's trail has a radius of 28 and a monster's 12, with all
  // else but the yaw argument's neighbours alike.
  auto* mine = new FireTrail({0, 0, 0}, {50, 0, 0}, 0, owner, 2.0f);
  EXPECT_EQ(mine->radius, 28.0f);
  EXPECT_TRUE(mine->flags & kObjGhost);
  auto* theirs = new FireTrail({0, 0, 0}, {50, 0, 0}, 1, monster, 2.0f);
  EXPECT_EQ(theirs->radius, 12.0f);
  // The frame is set by hand and no run is made, so burning depends on the frame number alone:
  // 1001 is not a multiple of ten, 1010 is.
  frameNm = 1001;
  mine->msg_collision(monster);
  EXPECT_TRUE(monster->hurts.empty()) << "not on a tenth frame";
  frameNm = 1010;
  mine->msg_collision(monster);
  mine->msg_collision(other);
  mine->msg_collision(owner);
  ASSERT_EQ(monster->hurts.size(), 1u);
  EXPECT_EQ(monster->hurts[0].from, owner);
  EXPECT_EQ(other->damageTaken, 0.0f);
  // Still frame 1010, when the trail does burn, so ownership is the one thing that can spare the
  // monster here.
  theirs->msg_collision(monster);
  EXPECT_EQ(monster->hurts.size(), 1u) << "never its owner";
  // The segment burns out when its time is up.
  frameNm = 1000;
  hazardtests::HazardTest::frames(101);
  EXPECT_TRUE(objectsOf<FireTrail>().empty());
  // Particles already thrown outlive the segments that made them.
  EXPECT_GT(P_LiveParticles(&abilityfx::trackfireTrailParticle), 0);
  EXPECT_GT(P_LiveParticles(&abilityfx::fireTrailParticle), 0);
}

// ---- copies ------------------------------------------------------------------------------------
TEST_F(Abilities, CopiesKeepTheirLinksAndLights) {
  auto* me = caster({0, 0, 0});
  auto* held = new Target({100, 0, 0});
  auto* s = new Sparks({0, 0, 40}, {100, 0, 0}, me, nullptr, nullptr, 1, 2, 3, 4);
  auto* r = new Root({100, 0, 0}, 0, me, 30.0f, nullptr);
  auto* a = new UnholyAura(me->pos, me, 1.0f, nullptr);
  auto* t = new FireTrail({0, 0, 0}, {10, 0, 0}, 0, me, 1.0f);
  auto* sc = static_cast<Sparks*>(s->clone());
  auto* rc = static_cast<Root*>(r->clone());
  auto* ac = static_cast<UnholyAura*>(a->clone());
  auto* tc = static_cast<FireTrail*>(t->clone());
  ASSERT_TRUE(sc && rc && ac && tc);
  // Links copied as they stand would belong to the light of the sparks it was cloned from, so the
  // copy has to enter its own light on the list.
  EXPECT_TRUE(shines(sc->light)) << "the copy's light is added again";
  EXPECT_EQ(sc->blastRadius, 4);
  EXPECT_EQ(rc->held(), held);
  EXPECT_EQ(ac->owner(), me);
  EXPECT_EQ(tc->owner(), me);
  delete held;
  // The copy must have registered its own link to the creature; with a merely copied pointer the
  // deletion would leave it dangling.
  EXPECT_EQ(rc->held(), nullptr);
  for (GameObject* o : {static_cast<GameObject*>(sc), static_cast<GameObject*>(rc), static_cast<GameObject*>(ac),
                        static_cast<GameObject*>(tc)})
    delete o;
}

}  // namespace
