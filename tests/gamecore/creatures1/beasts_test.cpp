// The beasts of the levels: badgers, cats, scorpions, critters, generators,
// mermaids and sea monsters.
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <map>
#include <vector>

#include "gamecore/props/fxkit.h"
#include "gamecore/props/gore.h"
#include "gamecore/creatures1/beasts/badger.h"
#include "gamecore/creatures1/beasts/cat.h"
#include "gamecore/creatures1/beasts/critter.h"
#include "gamecore/creatures1/generator.h"
#include "gamecore/creatures1/underworld/ghoul.h"
#include "gamecore/creatures1/beasts/mermaid.h"
#include "gamecore/creatures1/insects/scorpion.h"
#include "gamecore/creatures1/beasts/seamonster.h"
#include "gamecore/graphics/floor.h"
#include "gamecore/objects/gameconfig.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/objects/object.h"
#include "gamecore/objects/factory.h"
#include "gamecore/objects/objfind.h"
#include "gamecore/objects/objrecord.h"
#include "tests/gamecore/creatures1/creatures_fixture.h"
#include "tests/support/test_world.h"
#include "tools/writers/lump_writer.h"

namespace {

using namespace creaturetests;

// The objects on the run lists that pass the test.
template <class Pred>
int countRunning(Pred pred) {
  // Static because the callback has no captures. The objects are gathered first and tested
  // afterwards, so the predicate never runs in the middle of the list walk.
  static std::vector<GameObject*> all;
  all.clear();
  objectIterateRunLists([](GameObject* o) { all.push_back(o); });
  int n = 0;
  for (GameObject* o : all) n += pred(o) ? 1 : 0;
  return n;
}

// Sets up a level in which every beast finds a small lump of its own, so that state changes can
// start real animations. The tests mostly build a beast directly, force its state, timer or random
// state, call msg_run() by hand and look at the state that follows.
class Beasts : public Creatures {
 protected:
  void SetUp() override {
    Creatures::SetUp();
    objectVisCount = 1;
    objectVisPoints[0] = {0, 0, 0};
    // Badgers read the level's name when they are made, so each test starts from one that gives no
    // bonus.
    std::strcpy(levelName.current, "varnholt");
    // Every animation 1.25 seconds long, past every event; the resources the tests do not name
    // are missing from their lumps.
    lump("badger.lmp", {"atak_front.anm", "atak_left.anm", "atak_mid.anm", "atak_right.anm", "chargetak.anm",
                        "charge.anm", "idle1.anm", "hit2front.anm", "death1.anm", "death2.anm", "walk.anm"});
    lump("snobadge.lmp", {"idle1.anm"});
    lump("scorpion.lmp", {"attack1.anm", "attack2.anm", "attack3.anm", "attack4.anm", "idle1.anm", "idle2.anm",
                          "flank_left.anm", "flank_right.anm", "hit_reaction.anm", "walk2.anm"});
    lump("crusher.lmp", {"csh_atak1.anm", "csh_atak2.anm", "crush.anm", "csh_idle1.anm", "csh_idle2.anm",
                         "hitreact.anm", "run.anm"});
    lump("mermaid.lmp", {"swim.anm", "swimidle.anm"});
    lump("cat.lmp", {"cat_idlea.anm", "cat_idleb.anm", "cat_sitidlea.anm", "cat_gallop.anm", "cat_gallopleft.anm",
                     "cat_gallopright.anm", "cat_walk.anm", "cat_walkleft.anm", "cat_walkright.anm"});
    lump("rat.lmp", {"rat_idle.anm", "rat_move.anm", "rat_flee.anm"});
    lump("crow.lmp", {"crow_osidle.anm", "crow_osflee.anm"});
    // No animations at all, for the critter that can neither idle nor move.
    lump("stone.lmp", {});
  }
  void lump(const char* name, std::initializer_list<const char*> animations) {
    toolwriters::LumpWriter w;
    // Gives even a lump without animations one entry.
    w.add("empty.txt", toolwriters::Bytes{0});
    // 75 frames at 60 a second make the 1.25 seconds.
    for (const char* a : animations) w.add(a, toolwriters::AnimWriter(1, 75).build());
    addLump(name, w);
  }
  // A player's creature, thin enough not to be pushed away at bite range.
  Dummy* playerAt(Point3 p) {
    Dummy* d = makePlayer(0, p);
    d->radius = 4.0f;
    return d;
  }
};

// ---- badgers ----------------------------------------------------------------------------------

TEST_F(Beasts, BadgersBiteByWhereTheEnemyStands) {
  // The badger stands at the origin facing along x. An angle of 8000 out of 65536 is about 44
  // degrees, far enough to the side that only that side's bite is chosen; at 80 straight ahead
  // only the lunge is.
  struct Case {
    Point3 enemy;
    std::map<int, int> expected;  // state -> share of 100 seeds, ±12
  } cases[] = {
      {{40, 0, 0}, {{kBadgerBiteFront, 60}, {kBadgerBiteLeft, 20}, {kBadgerBiteRight, 20}}},
      {{40 * icos(8000), 40 * isin(8000), 0}, {{kBadgerBiteLeft, 100}}},
      {{40 * icos(-8000), 40 * isin(-8000), 0}, {{kBadgerBiteRight, 100}}},
      {{80, 0, 0}, {{kBadgerLunge, 100}}},
  };
  for (const Case& c : cases) {
    Dummy* p = playerAt(c.enemy);
    std::map<int, int> seen;
    for (int seed = 0; seed < 100; ++seed) {
      Badger* b = new Badger({0, 0, 0}, 0, nullptr, 0);
      // Seeded after construction, so that draws made by the constructor do not shift the choice
      // of bite.
      b->randState = static_cast<uint32_t>(seed * 7919 + 1);
      // Assigned directly, so that entering pursuit does nothing of its own and the single
      // msg_run() makes the choice.
      b->state = kStatePursue;
      b->msg_run();
      ++seen[b->state];
      delete b;
    }
    // The seeds are fixed, so the counts repeat from run to run; 12 is a little over two standard
    // deviations for a share of 60.
    for (auto [state, share] : c.expected) EXPECT_NEAR(seen[state], share, 12) << c.enemy.x << " state " << state;
    int total = 0;
    for (auto [state, share] : c.expected) total += seen[state];
    // The expected states must account for all 100 seeds, so a single badger ending in any other
    // state fails here.
    EXPECT_EQ(total, 100) << c.enemy.x;
    delete p;
  }
}

TEST_F(Beasts, OnlyTheFirstBiteShrugsOffAHit) {
  // Each pair is the attack under way and the state after a hit arrives during it.
  const std::pair<int, int> cases[] = {{kBadgerBiteFront, kBadgerBiteFront}, {kBadgerBiteLeft, kStateHit},
                                       {kBadgerBiteRight, kStateHit},       {kBadgerLunge, kStateHit},
                                       {kBadgerCharge, kStateHit}};
  for (auto [bite, after] : cases) {
    Badger* b = new Badger({0, 0, 0}, 0, nullptr, 0);
    b->setState(bite);
    // The attack's animation has to be playing, or the refusal to be interrupted would not be put
    // to the test.
    ASSERT_TRUE(b->anim.flags & 8) << bite;
    b->setState(kStateHit);
    EXPECT_EQ(b->state, after) << bite;
    delete b;
  }
}

// While a bite plays the badger keeps its enemy ahead in the first bite
// (until it has struck), the lunge and the charge; the side bites snap where
// they were aimed.
TEST_F(Beasts, OnlyTheFrontBitesFollowTheEnemy) {
  struct Case {
    int bite;
    int struck;
    bool turns;
  } cases[] = {{kBadgerBiteFront, 0, true}, {kBadgerBiteFront, 1, false}, {kBadgerLunge, 1, true},
               {kBadgerCharge, 1, true},    {kBadgerBiteLeft, 0, false},  {kBadgerBiteRight, 0, false}};
  // An angle of 2000 is about 11 degrees, so the badger, facing 0, is not yet pointing at its
  // enemy and any following shows as a yaw other than 0.
  Dummy* p = playerAt({40 * icos(2000), 40 * isin(2000), 0});
  for (const Case& c : cases) {
    Badger* b = new Badger({0, 0, 0}, 0, nullptr, 0);
    b->setEnemy(p);
    b->setState(c.bite);
    // Set after setState, so that entering the attack cannot overwrite it.
    b->attackHit = c.struck;
    b->msg_run();
    ASSERT_EQ(b->state, c.bite);
    EXPECT_EQ(b->yaw != 0, c.turns) << c.bite << " struck " << c.struck << " yaw " << b->yaw;
    delete b;
  }
  delete p;
}

TEST_F(Beasts, MossvaleBreedsOnlyStrongerCommonBadgers) {
  // Returns hit points and damage for one level name and coat. With the random seed the same each
  // time, a difference can come only from those two.
  auto health = [](const char* level, int snow) {
    std::strcpy(levelName.current, level);
    syncRandState = 77;  // the same hit-point roll for every badger
    Badger b({0, 0, 0}, 0, nullptr, snow);
    // The badger lives on the stack, so it is taken off the run list at once and nothing there
    // runs it.
    objectRemoveFromRunList(&b);
    return std::make_pair(b.maxHealth, b.maxDamage);
  };
  EXPECT_GT(health("mossvale1", 0).first, health("varnholt", 0).first);
  EXPECT_GT(health("mossvale1", 0).second, health("varnholt", 0).second);
  EXPECT_EQ(health("mossvale1", 1), health("varnholt", 1));
  EXPECT_EQ(health("mossvale12", 0), health("varnholt", 0)) << "the whole name only";
}

TEST_F(Beasts, BadgerLooksAndDeath) {
  Badger* snow = new Badger({0, 0, 0}, 0, nullptr, 1);
  // The snow badger has its own stretch of the shared resource table, beginning at entry 22.
  EXPECT_EQ(snow->resMap, badgerResourceMap + 22);
  EXPECT_FLOAT_EQ(snow->scale, 0.8f);
  EXPECT_FLOAT_EQ(snow->radius, 25.0f);
  EXPECT_FLOAT_EQ(snow->resistances[1], 1.0f);
  Badger* b = new Badger({0, 0, 0}, 0, nullptr, 0);
  // The wounded look starts between 0.26 and 0.24 of full health; the two values bracket the
  // change.
  b->health = b->maxHealth * 0.26f;
  EXPECT_EQ(b->textureRow(), kBadgerTexture);
  b->health = b->maxHealth * 0.24f;
  EXPECT_EQ(b->textureRow(), kBadgerWounded);
  // Dying: the body becomes passable a second into its fall (events 1 and 4
  // together) and leaves the run list when the fall ends.
  b->flags &= ~kObjPassable;
  b->setState(kStateDead);
  EXPECT_EQ(b->state, kStateDead);
  int passableAt = 0, frames = 0;
  // Runs until the badger has left the run list; the cap of 200 ends the loop if it never does.
  for (; frames < 200 && countRunning([b](GameObject* o) { return o == b; }); ++frames) {
    b->msg_run();
    // Counted from 1, so that 0 can mean not yet.
    if (!passableAt && (b->flags & kObjPassable)) passableAt = frames + 1;
  }
  // One second is 60 animation frames, and 60 / 1.2 is 50 steps. The whole fall of 75 frames takes
  // about 63, well under the cap.
  EXPECT_NEAR(passableAt, 50, 2) << "1.0 s at 1.2 animation frames a step";
  EXPECT_LT(frames, 200);
}

// The ground decal of a badger's fall: its turn is the first of the two
// draws and its size the second, whichever compiler built the game, so that
// consoles and replays agree on the badger's random state.
TEST_F(Beasts, TheFallsDecalDrawsItsTurnBeforeItsSize) {
  const int blood = g_BloodLevel;
  g_BloodLevel = 1;
  // Empties the floor's slots, so that the only one with a size afterwards is this badger's decal.
  floorClear();
  Badger* b = new Badger({100, 100, 0}, 0, nullptr, 0);
  b->setState(kStateDead);
  int before = spriteCount;
  for (int frame = 0; frame < 100 && spriteCount == before; ++frame) {
    // The frame that lays the decal is not known beforehand, so every frame starts from a known
    // random state. When the sprite count rises, the draws can be repeated from that same state.
    uint32_t state = 12345u + static_cast<uint32_t>(frame);
    b->randState = state;
    b->msg_run();
    if (spriteCount == before) continue;
    // Worked by hand from the generator: state * 1664525 + 1013904223,
    // the upper 16 bits.
    const int first = randNext(&state), second = randNext(&state);
    EXPECT_EQ(b->randState, state) << "two draws in the decal's frame";
    const FloorGrowSlot* grown = nullptr;
    for (const FloorGrowSlot& g : floorGrow)
      if (g.size) grown = &g;
    ASSERT_NE(grown, nullptr);
    // The turn is compared as 16 bits, a full circle being 65536.
    EXPECT_EQ(grown->yaw, static_cast<uint16_t>(first));
    // Sizes run from 35 to 44: a second draw of 27 gives 35 + 7 = 42.
    EXPECT_EQ(grown->final, static_cast<float>(35 + second % 10));
  }
  EXPECT_EQ(spriteCount, before + 1);
  floorClear();
  g_BloodLevel = blood;
}

// ---- generators -------------------------------------------------------------------------------

class Generators : public Beasts {
 protected:
  // Generators make their creatures by class name, so the object system needs the factory function
  // while these tests run. TearDown takes it away again before the base fixture closes down.
  void SetUp() override {
    Beasts::SetUp();
    objectSetCreateByNameFunction(createByName);
  }
  void TearDown() override {
    objectSetCreateByNameFunction(nullptr);
    Beasts::TearDown();
  }
  Generator* generator(std::vector<std::string> tagTexts, Point3 at = {0, 0, 0}) {
    return new Generator(at, 0, tags(std::move(tagTexts)).list());
  }
  // Counts every ghoul still on the run lists, including one the test has only marked as dead.
  static int ghouls() {
    return countRunning([](GameObject* o) { return dynamic_cast<Ghoul*>(o) != nullptr; });
  }
  void run(Generator* g, int frames) {
    // Only the generator runs, with the frame counter moving alongside it. The creatures it makes
    // stay as they were made, so nothing but the test can change them.
    for (int i = 0; i < frames; ++i, ++frameNm) g->msg_run();
  }
};

TEST_F(Generators, AnUnknownClassCountsFourFailuresThenIdles) {
  playerAt({200, 0, 0});
  Generator* g = generator({"generator=NoSuchBeast", "radiustrigger=1"});
  run(g, 16);
  EXPECT_EQ(g->state, kGeneratorRunning);
  // A class that cannot be made still uses up one of the four turns, so the generator does not try
  // for ever. The state stays at running after the last one.
  EXPECT_EQ(g->spawnCount, 4);
  run(g, 16);
  EXPECT_EQ(g->spawnCount, 4);
  EXPECT_EQ(g->state, kGeneratorRunning);
}

TEST_F(Generators, TheNextCreatureComesOnlyAfterTheLastOnesDeath) {
  playerAt({200, 0, 0});
  Generator* g = generator({"generator=Ghoul", "radiustrigger=1"});
  run(g, 30);
  ASSERT_EQ(ghouls(), 1);
  GameObject* first = g->spawnedObject();
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(static_cast<Creature*>(first)->creatureFlags & kCreatureGenerated);
  // This flag is what the generator takes for death; the ghoul itself is untouched and stays on
  // the run list, which is why the count below becomes 2.
  first->flags |= kObjNeverTarget;  // dead
  run(g, 1);
  EXPECT_EQ(ghouls(), 2);
  EXPECT_EQ(g->spawnCount, 2);
  // Two have been made already, so the first two rounds reach the limit of four and the other
  // three must add nothing.
  for (int i = 0; i < 5; ++i) {
    g->spawnedObject()->flags |= kObjNeverTarget;
    run(g, 1);
  }
  EXPECT_EQ(g->spawnCount, 4) << "four in all";
}

TEST_F(Generators, TriggersMakeUncountedCreaturesWithoutStartingIt) {
  playerAt({200, 0, 0});  // on its line and in its box
  Generator* g = generator({"generator=Ghoul", "triggerable=1"});
  run(g, 40);
  // With the triggerable tag, even a player standing where it would otherwise start leaves it
  // idle.
  EXPECT_EQ(g->state, kStateIdle);
  g->msg_trigger(1);
  g->msg_trigger(1);
  EXPECT_EQ(ghouls(), 2);
  EXPECT_EQ(g->spawnCount, 0);
  // Triggered creatures are not remembered as the last one made, so they neither hold up nor count
  // against the generator's own four.
  EXPECT_EQ(g->spawnedObject(), nullptr);
}

TEST_F(Generators, OnlyPlayersStartIt) {
  struct Case {
    const char* trigger;
    Point3 at;
  } cases[] = {{"radiustrigger=1", {200, 150, 0}}, {"x=0", {300, 0, 0}}};
  for (const Case& c : cases) {
    // An ordinary creature stands on the very spot the player takes afterwards, so only being a
    // player can make the difference.
    Dummy* other = new Dummy(c.at);
    Generator* g = generator({"generator=Ghoul", c.trigger});
    run(g, 32);
    EXPECT_EQ(g->state, kStateIdle) << c.trigger;
    delete other;
    playerAt(c.at);
    run(g, 32);
    EXPECT_EQ(g->state, kGeneratorRunning) << c.trigger;
    objectClear();
  }
}

TEST_F(Generators, TheEightByteRecordResumesARunningGenerator) {
  Generator* g = generator({"generator=NoSuchBeast"});
  g->state = kGeneratorRunning;
  g->spawnCount = 2;
  uint8_t record[16] = {};
  ASSERT_EQ(g->msg_save(record), 8);
  // Two little-endian words: the state, 3 for running, and then the number made so far, 2.
  const uint8_t golden[8] = {3, 0, 0, 0, 2, 0, 0, 0};
  EXPECT_EQ(std::memcmp(record, golden, 8), 0);
  Generator* h = generator({"generator=NoSuchBeast"});
  EXPECT_EQ(h->msg_load(record, 8), 8);
  // The second generator was idle until the load, so both values can have come only from the
  // record.
  EXPECT_EQ(h->state, kGeneratorRunning);
  EXPECT_EQ(h->spawnCount, 2);
  EXPECT_EQ(h->getModel(), nullptr);
}

// ---- scorpions --------------------------------------------------------------------------------

TEST_F(Beasts, ScorpionsStingOneTimeInSixAndPauseUpToFifteen) {
  int stings = 0;
  for (int seed = 0; seed < 600; ++seed) {
    Scorpion s({0, 0, 0}, 0, nullptr);
    objectRemoveFromRunList(&s);
    s.randState = static_cast<uint32_t>(seed * 104729 + 3);
    // Asking for the claw may give the sting instead; that choice is made inside setState.
    s.setState(kScorpionClaw);
    stings += s.state == kScorpionSting;
    EXPECT_GE(s.stateTimer, 0);
    EXPECT_LE(s.stateTimer, 15);
  }
  // One in six of 600 is 100, and 30 is more than three standard deviations.
  EXPECT_NEAR(stings, 100, 30);
}

TEST_F(Beasts, AfterItsPauseTheScorpionSideStepsOrPursues) {
  playerAt({400, 0, 0});
  std::map<int, int> seen;
  for (int seed = 0; seed < 400; ++seed) {
    Scorpion* s = new Scorpion({0, 0, 0}, 0, nullptr);
    s->setState(kScorpionClaw);
    // setState may have turned the claw into a sting, so the state is put back by hand.
    s->state = kScorpionClaw;
    s->stateTimer = 0;  // a pause of 0: given up before the strike
    // Seeded last, so that the draws already spent on entering the attack do not shift the choice
    // made in msg_run().
    s->randState = static_cast<uint32_t>(seed * 65537 + 11);
    s->msg_run();
    ++seen[s->state];
    delete s;
  }
  // Of 400 scorpions half step left, a quarter step right and a quarter go back to pursuit, in
  // either of its two forms.
  EXPECT_NEAR(seen[kScorpionFlankLeft], 200, 40);
  EXPECT_NEAR(seen[kScorpionFlankRight], 100, 35);
  EXPECT_NEAR(seen[kStatePursue] + seen[kStatePursueIdle], 100, 35);
}

TEST_F(Beasts, EveryStingAtTheHigherDifficultiesDividesTheDamageAgain) {
  struct Case {
    int difficulty;
    int first[2], second[2];
  } cases[] = {{1, {40, 80}, {40, 80}}, {2, {10, 20}, {2, 5}}, {3, {5, 10}, {0, 1}}};
  // The division works on the values already stored, in whole numbers, so it adds up from sting to
  // sting. Difficulty 2 divides by 4: 40 becomes 10 and then 2, 80 becomes 20 and then 5.
  // Difficulty 3 divides by 8: 40 becomes 5 and then 0, 80 becomes 10 and then 1.
  for (const Case& c : cases) {
    gameDifficulty = c.difficulty;
    Scorpion* s = new Scorpion({0, 0, 0}, 0, nullptr);
    s->minDamage = 40;
    s->maxDamage = 80;
    s->sting();
    EXPECT_EQ(s->minDamage, c.first[0]) << c.difficulty;
    EXPECT_EQ(s->maxDamage, c.first[1]) << c.difficulty;
    s->sting();
    EXPECT_EQ(s->minDamage, c.second[0]) << c.difficulty;
    EXPECT_EQ(s->maxDamage, c.second[1]) << c.difficulty;
    delete s;
  }
  // The difficulty is a global, so it is put back for the tests that follow.
  gameDifficulty = 1;
}

TEST_F(Beasts, ALostBodyPartStaysLostAcrossSaveAndLoad) {
  Scorpion* s = new Scorpion({0, 0, 0}, 0, nullptr);
  s->loseBodyPart(3);
  // One bit for each part: part 3 is 1 << 3, which is 8.
  EXPECT_EQ(s->chunkSelection, 8);
  // Static so that the callback, which has no captures, can count in it.
  static int parts;
  parts = 0;
  objectIterateRunLists([](GameObject* o) {
    if (auto* g = dynamic_cast<GutChunk*>(o)) parts += std::string(g->modelName) == "scorpion.vif";
  });
  EXPECT_EQ(parts, 1);
  uint8_t record[64] = {};
  const int n = s->msg_save(record);
  Scorpion* t = new Scorpion({0, 0, 0}, 0, nullptr);
  // The second scorpion has lost nothing itself; the bit can come only from the record.
  t->msg_load(record, n);
  EXPECT_EQ(t->chunkSelection, 8);
}

// ---- mermaids and sea monsters ------------------------------------------------------------------

TEST_F(Beasts, AMermaidWithAnEnemyInPursuitDoesNothing) {
  playerAt({100, 0, 0});
  Mermaid* m = new Mermaid({0, 0, 0}, 0, nullptr);
  // Set directly, so that the test starts in pursuit whatever setState would choose.
  m->state = kStatePursue;
  for (int i = 0; i < 50; ++i) m->msg_run();
  EXPECT_EQ(m->state, kStatePursue);
  EXPECT_FLOAT_EQ(m->pos.x, 0.0f);
  EXPECT_FLOAT_EQ(m->pos.y, 0.0f);
}

TEST_F(Beasts, AMermaidsDeathDropsNothing) {
  Tags& t = tags({"dropitem=longsword", "deathScript=nosuchscript"});
  Mermaid* m = new Mermaid({0, 0, 0}, 0, t.list());
  m->setState(kStateDead);
  EXPECT_EQ(m->state, kStateDead);
  // Neither the item nor anything else has joined the run lists beside the mermaid.
  EXPECT_EQ(countRunning([m](GameObject* o) { return o != m; }), 0);
}

TEST_F(Beasts, AMinibossSeaMonsterIsBiggerAndStartsItsMusicOnce) {
  playerAt({1000, 0, 0});
  Tags& t = tags({"miniboss=1"});
  SeaMonster* s = new SeaMonster({0, 0, 0}, 0, t.list());
  EXPECT_FLOAT_EQ(s->scale, 1.15f);
  // Not the plain radius scaled up, since 35 * 1.15 would be 40.25; a miniboss has a radius of its
  // own.
  EXPECT_FLOAT_EQ(s->radius, 40.0f);
  EXPECT_GE(s->minibossIndex, 1);
  EXPECT_LE(s->minibossIndex, 18);
  EXPECT_EQ(std::strncmp(s->getMinibossName(), "MBSeaMonster", 12), 0);
  // The first run only makes the monster active, and the music waits for the second. The plain one
  // below gets the same two runs, so its silence is not for want of time.
  s->msg_run();
  EXPECT_EQ(s->musicStarted, 0) << "not before it is active";
  s->msg_run();
  EXPECT_EQ(s->musicStarted, 1);
  SeaMonster* plain = new SeaMonster({0, 0, 0}, 0, nullptr);
  plain->msg_run();
  plain->msg_run();
  EXPECT_EQ(plain->musicStarted, 0);
  EXPECT_FLOAT_EQ(plain->radius, 35.0f);
}

TEST_F(Beasts, SeaMonsterPausesAndWhichAttackAHitInterrupts) {
  int longest[2] = {0, 0};
  for (int seed = 0; seed < 300; ++seed) {
    SeaMonster s({0, 0, 0}, 0, nullptr);
    objectRemoveFromRunList(&s);
    s.randState = static_cast<uint32_t>(seed * 31337 + 5);
    s.setState(kSeaMonsterStrike);
    longest[0] = std::max(longest[0], static_cast<int>(s.stateTimer));
    s.setState(kStateHit);
    EXPECT_EQ(s.state, kSeaMonsterStrike) << "the close strike is finished";
    // Assigned directly, because the strike has just shown that it can refuse a setState.
    s.state = kStateIdle;
    s.setState(kSeaMonsterCrush);
    longest[1] = std::max(longest[1], static_cast<int>(s.stateTimer));
    s.setState(kStateHit);
    EXPECT_EQ(s.state, kStateHit) << "the crushing blow is not";
  }
  // Both longest pauses are checked exactly, so 300 seeds have to reach the top of each range: 9
  // for the strike, 15 for the crushing blow.
  EXPECT_EQ(longest[0], 9);
  EXPECT_EQ(longest[1], 15);
  // A pause of 0 ends the attack on its first frame, the one-shot playing.
  playerAt({500, 0, 0});
  SeaMonster* s = new SeaMonster({0, 0, 0}, 0, nullptr);
  s->setState(kSeaMonsterCrush);
  s->stateTimer = 0;
  s->msg_run();
  EXPECT_TRUE(s->state == kStatePursue || s->state == kStatePursueIdle) << s->state;
}

// ---- cats ---------------------------------------------------------------------------------------

TEST_F(Beasts, CatTypesAndBumps) {
  Tags& one = tags({"type=1"});
  Tags& two = tags({"type=2"});
  Cat* never = new Cat({0, 0, 0}, 0, one.list());
  Cat* bolts = new Cat({100, 0, 0}, 0, two.list());
  EXPECT_EQ(never->state, kCatSeated);
  EXPECT_EQ(bolts->state, kCatSeated);
  // Long enough to show that time alone does not move a seated cat of either type; only the bump
  // below tells them apart.
  for (int i = 0; i < 3000; ++i) {
    never->msg_run();
    bolts->msg_run();
  }
  EXPECT_EQ(never->state, kCatSeated);
  EXPECT_EQ(bolts->state, kCatSeated);
  never->msg_collision(bolts);
  bolts->msg_collision(never);
  EXPECT_EQ(never->state, kCatSeated);
  EXPECT_EQ(bolts->state, kCatGalloping);
  EXPECT_FLOAT_EQ(bolts->speed, 40.0f);
  EXPECT_EQ(bolts->anim.count, 5) << "gallop blend and the fading sit";
  // A hit does not break off the gallop.
  bolts->setState(kStateHit);
  EXPECT_EQ(bolts->state, kCatGalloping);
}

TEST_F(Beasts, CatsLeanIntoTurnsAndFadeTheTurnsWhenStill) {
  Cat* c = new Cat({0, 0, 0}, 0, nullptr);
  c->switchToWalk();
  // Slots 2 and 3 are read below, so the blend has to be there first.
  ASSERT_EQ(c->anim.count, 5);
  c->turnVelocity = 600;
  // The lean creeps towards its limit a little with each call; 300 calls bring it there.
  for (int i = 0; i < 300; ++i) c->addTurnAnimation();
  EXPECT_NEAR(c->lean, 1.0f, 1e-3f);
  EXPECT_NEAR(c->anim.slots[2].inWeight, 0.909f, 1e-3f);
  EXPECT_FLOAT_EQ(c->anim.slots[3].inWeight, 0.0f);
  EXPECT_NEAR(c->leanYaw, 1979, 1);
  const int32_t held = c->leanYaw;
  // Only starts the fade, at 0.04 a step, so a weight of 0.909 would need about 23 steps to run
  // out. The yaw that goes with the lean is held meanwhile.
  c->subTurnAnimation();
  EXPECT_FLOAT_EQ(c->anim.slots[2].inRate, -0.04f);
  EXPECT_FLOAT_EQ(c->anim.slots[3].inRate, -0.04f);
  EXPECT_EQ(c->leanYaw, held);
  // The opposite turn uses the other slot and reverses the sign of the yaw, with the same limits.
  c->turnVelocity = -600;
  for (int i = 0; i < 300; ++i) c->addTurnAnimation();
  EXPECT_NEAR(c->anim.slots[3].inWeight, 0.909f, 1e-3f);
  EXPECT_NEAR(c->leanYaw, -1979, 1);
}

// ---- critters -----------------------------------------------------------------------------------

TEST_F(Beasts, CrittersFindTheirLumpByTheLowerCasedNameOfACopy) {
  // An array rather than a literal, because the constructor takes a pointer to writable
  // characters. The lump in the fixture is rat.lmp, so the animations are found only if the name
  // is lowered first.
  char name[] = "RAT";
  Critter* r = new Critter(name, {0, 0, 0}, 0, nullptr);
  EXPECT_STREQ(name, "RAT") << "the caller's name is left alone";
  EXPECT_NE(r->idleAnim, nullptr);
  EXPECT_NE(r->moveAnim, nullptr);
  EXPECT_EQ(r->state, kStateIdle);
  EXPECT_FLOAT_EQ(r->scale, 1.2f);
  // A name too long to format counts as missing, as an absent resource does.
  std::string longName(200, 'r');
  Critter* l = new Critter(longName.data(), {0, 0, 0}, 0, nullptr);
  EXPECT_EQ(l->idleAnim, nullptr);
  EXPECT_EQ(l->getModel(), nullptr);
}

TEST_F(Beasts, ACritterWithoutIdleOrMoveStaysPut) {
  char name[] = "stone";
  Critter* s = new Critter(name, {10, 20, 0}, 0, nullptr);
  for (int i = 0; i < 500; ++i) s->msg_run();
  EXPECT_EQ(s->state, kStateIdle);
  EXPECT_FLOAT_EQ(s->pos.x, 10.0f);
  EXPECT_FLOAT_EQ(s->pos.y, 20.0f);
}

TEST_F(Beasts, TouchingACritter) {
  char rat[] = "rat", crow[] = "crow", stone[] = "stone";
  Tags& perched = tags({"oneshot=1"});
  struct Case {
    char* name;
    char** tagList;
    int before, after;
  } cases[] = {{crow, perched.list(), kCritterPerched, kCritterGone},
               {rat, nullptr, kStateIdle, kCritterFlee},
               {rat, nullptr, kStateWander, kCritterFlee},
               {stone, nullptr, kStateIdle, kStateIdle}};
  Dummy* toucher = new Dummy({500, 500, 0});
  for (const Case& c : cases) {
    Critter* k = new Critter(c.name, {0, 0, 0}, 0, c.tagList);
    // The perch comes from the oneshot tag when the critter is made, so that case is left in the
    // state it was built with.
    if (c.before != kCritterPerched) k->setState(c.before);
    ASSERT_EQ(k->state, c.before) << c.name;
    k->msg_collision(toucher);
    EXPECT_EQ(k->state, c.after) << c.name << " " << c.before;
    // An ordinary critter may be sent back to idle; one that has gone must refuse.
    k->setState(kStateIdle);
    if (c.after == kCritterGone) {
      EXPECT_EQ(k->state, kCritterGone) << "gone for ever";
    }
  }
}

TEST_F(Beasts, AFlyingCritterFadesOutAsItRises) {
  // The last height drawn and the first not drawn lie between 195 and 196.
  const std::pair<float, bool> cases[] = {{0.0f, true}, {195.0f, true}, {196.0f, false}, {300.0f, false}};
  for (auto [offset, drawn] : cases) EXPECT_EQ(Critter::drawnAtHeight(offset), drawn) << offset;
}

TEST_F(Beasts, CritterNamesChooseTheirSpecialCases) {
  struct Case {
    const char* name;
    int idleTime;
    bool passable;
    float heightOffset;  // -1: any
  } cases[] = {{"kitten_grey", 150, false, 0}, {"Kitten2", 150, false, 0}, {"fishdead", 50, false, 8},
               {"fishy", 50, true, -1},       {"rat", 50, true, 0},        {"bullfrog", 300, true, 0}};
  for (const Case& c : cases) {
    // Each name gets an empty lump, so the values checked come from the name alone and not from
    // what a lump holds.
    lump((std::string(c.name) + ".lmp").c_str(), {});
    std::string lower;
    for (const char* p = c.name; *p; ++p) lower += objectFoldLower(*p);
    // Critters look their lump up by the lowered name, so Kitten2 needs kitten2.lmp as well.
    if (lower != c.name) lump((lower + ".lmp").c_str(), {});
    std::string n = c.name;
    Critter* k = new Critter(n.data(), {0, 0, 0}, 0, nullptr);
    EXPECT_EQ(k->idleTime, c.idleTime) << c.name;
    EXPECT_EQ((k->flags & kObjPassable) != 0, c.passable) << c.name;
    if (c.heightOffset >= 0) {
      EXPECT_FLOAT_EQ(k->heightOffset, c.heightOffset) << c.name;
    }
    // In this table an idle time of 150 picks out the two kittens, whose names differ in case and
    // ending.
    if (c.idleTime == 150) {
      EXPECT_FALSE(k->critterFlags & Critter::kCritterSteerOnly) << c.name;
    }
  }
}

TEST_F(Beasts, APathCritterFollowsItsLine) {
  Tags& line = tags({"name=ratrun", "pcount=3", "p=0,0,0", "p=100,0,0", "p=100,100,0"});
  // The line has to exist before the critter is made, because the constructor already puts it on
  // its path.
  gameLineAdd({0, 0, 0}, 0, line.list());
  Tags& t = tags({"path=ratrun"});
  char name[] = "rat";
  // Made with a yaw of 8000 while the first leg runs along x, heading 0, so one run must visibly
  // turn it.
  Critter* r = new Critter(name, {0, 0, 0}, 8000, t.list());
  EXPECT_EQ(r->state, kCritterPath);
  EXPECT_TRUE(r->flags & kObjUntraceable);
  // A critter on a path refuses to be set idle.
  r->setState(kStateIdle);
  EXPECT_EQ(r->state, kCritterPath);
  r->msg_run();
  EXPECT_EQ(r->active, 1);
  EXPECT_NEAR(r->yaw, 0, 200) << "turned to the line's heading";
}

// An enemy within 400 in any direction wakes the sea monster only when it
// can be seen: a wall between keeps it asleep.
TEST_F(Beasts, AnEnemyBeyondAWallDoesNotWakeTheSeaMonster) {
  for (bool walled : {false, true}) {
    loadGround([walled](toolwriters::WorldWriter& w) {
      // The wall crosses the straight line from the monster at the origin to the player at y 300.
      if (walled) addWallPart(w, -200, 150, 200, 158);
    });
    Dummy* p = playerAt({0, 300, 0});
    SeaMonster* m = new SeaMonster({0, 0, 0}, 0, nullptr);
    m->msg_run();  // becomes active
    m->setState(kStateIdle);
    // The idle time is put far ahead, so that only seeing the enemy can end it within the next
    // run.
    m->stateTimer = m->clock + 1000;
    m->msg_run();
    EXPECT_EQ(m->state == kStatePursue, !walled) << walled;
    delete m;
    delete p;
  }
}

// "Within n in any direction" needs sight as well as distance: beyond a wall
// the scorpion, the badger and the ghoul go round by a route instead of
// turning where they stand. The ghoul faces away, so that its bite's narrower
// zone does not take the enemy first.
TEST_F(Beasts, AnEnemyBeyondAWallIsSoughtRoundNotFaced) {
  enum Kind { kScorpion, kBadger, kGhoul };
  struct Case {
    const char* what;
    Kind kind;
    Point3 enemy;
    int wallY;  // a wall across x from wallY to wallY + 8, or none (0)
    short yaw;
  } cases[] = {
      {"scorpion, open", kScorpion, {0, 40, 0}, 0, 0}, {"scorpion, walled", kScorpion, {0, 40, 0}, 31, 0},
      {"badger, open", kBadger, {0, 50, 0}, 0, 0},     {"badger, walled", kBadger, {0, 50, 0}, 38, 0},
      {"ghoul, open", kGhoul, {0, 30, 0}, 0, -16384},  {"ghoul, walled", kGhoul, {0, 30, 0}, 20, -16384},
  };
  for (const Case& c : cases) {
    // The distances differ because each beast has its own range for turning where it stands; each
    // wall lies between the origin and that case's enemy.
    const int y = c.wallY;
    loadGround([y](toolwriters::WorldWriter& w) {
      if (y) addWallPart(w, -200, y, 200, y + 8);
    });
    Dummy* p = playerAt(c.enemy);
    // The casts give the three branches one common type, which the conditional operator needs.
    Creature* m = c.kind == kBadger  ? static_cast<Creature*>(new Badger({0, 0, 0}, c.yaw, nullptr, 0))
                  : c.kind == kGhoul ? static_cast<Creature*>(new Ghoul({0, 0, 0}, c.yaw, 0, nullptr))
                                     : static_cast<Creature*>(new Scorpion({0, 0, 0}, c.yaw, nullptr));
    m->msg_run();  // becomes active
    m->setState(kStatePursue);
    // Clears what the first run may have left, so the index read below comes from the next run
    // alone.
    m->resetRouting();
    m->msg_run();
    EXPECT_EQ(m->state, kStatePursue) << c.what;
    // An index of 16 shows that a route was asked for, which must be so in the walled cases and in
    // no open one.
    EXPECT_EQ(m->routeIndex == 16, c.wallY != 0) << c.what << ": a route is asked for only beyond the wall";
    delete m;
    delete p;
  }
}

}  // namespace
