// The abilities that hold, turn and sicken enemies: the three roots, the two
// conversions, the disease bolt, trail and shield, and the poison rain.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gamecore/graphics/light.h"
#include "gamecore/graphics/particle.h"
#include "gamecore/graphics/trail.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/kernel/mem.h"
#include "gamecore/kernel/text.h"
#include "gamecore/objects/attack.h"
#include "gamecore/objects/game.h"
#include "gamecore/objects/objfind.h"
#include "gamecore/player/player.h"
#include "gamecore/skills/registry.h"
#include "gamecore/ui/hudmsg.h"
#include "tests/gamecore/creatures1/creatures_fixture.h"
#include "tools/writers/level/uni_writer.h"

namespace {

using creaturetests::Creatures;
using creaturetests::Dummy;

// A creature that records its hurts; a player's takes every creature that is
// not a player for an enemy, a monster takes the players.
class BindingBody : public Dummy {
 public:
  // A body is a monster unless isPlayer is set, and n is ignored for a monster. Tests give an ally
  // the number 1 to keep it apart from the hero, who is 0.
  explicit BindingBody(Point3 p, bool isPlayer = false, int n = -1) : Dummy(p) {
    if (isPlayer) {
      flags |= kObjPlayer;
      playerNumber = n;
    }
  }
  // Damage is recorded and not applied, so victims survive any number of strikes and health does
  // not change through this path.
  void msg_hurt(float damage, GameObject*, int) override { hurts.push_back(damage); }
  // Null, the body itself and non-creatures are sorted out first for both sides. After that a
  // player's enemies are the creatures without the player flag, and a monster's are those with it.
  int isEnemy(GameObject* o) override {
    if (!o || o == this || !(o->flags & kObjCreature)) return 0;
    return (flags & kObjPlayer) ? !(o->flags & kObjPlayer) : (o->flags & kObjPlayer) != 0;
  }
  std::vector<float> hurts;
};

// The lookup goes by exact type, which is what makes the static cast valid; T must be the concrete
// spell class, not a base. A spell that is not running gives null.
template <class T>
T* running(Creature* c) {
  return static_cast<T*>(c->checkIfSpellIsRunning(typeid(T)));
}
// Walks the creature's whole spell list and compares the dynamic type, so it can tell one spell
// from two of the same kind, where running() only tells whether there is one.
template <class T>
int countRunning(Creature* c) {
  int n = 0;
  for (__listNode* node = c->spells.first; node; node = node->next)
    if (auto* s = static_cast<Spell*>(node->object); s && typeid(*s) == typeid(T)) ++n;
  return n;
}

// A state whose next synchronised draw gives s modulo 100.
uint32_t seedFor(int s) {
  // Tries seeds upward from 1 and draws on a copy, so the seed returned is still undrawn. There is
  // no upper limit: s must lie between 0 and 99 or the search never ends.
  for (uint32_t seed = 1;; ++seed) {
    uint32_t st = seed;
    if (randNext(&st) % 100 == s) return seed;
  }
}
// Replays the generator from start to the present state and returns the number of steps. The cap
// of 1000 keeps an unreachable state from looping for ever and yields a count that fails the
// comparison.
int bindingDrawsSince(uint32_t start) {
  int n = 0;
  for (uint32_t s = start; s != syncRandState && n < 1000; ++n) s = s * 1664525u + 1013904223u;
  return n;
}

// Watches an object: empty once it has been destroyed.
struct Watch {
  // Hangs a one-way link on the object's own reference list. The object's destruction empties the
  // link, so alive() can be asked after the raw pointer has gone stale. A null object leaves the
  // watch empty from the start.
  explicit Watch(GameObject* o) {
    if (o) listOnewayLink(&link, &o->listReference, o);
  }
  // Takes the link off again, since the watched object may outlive the watch.
  ~Watch() { listDestroy(&link); }
  bool alive() const { return link.first != nullptr; }
  ListHead link;
};

template <class T>
std::vector<T*> bindingObjectsOf() {
  // The lambda captures nothing, so it can reach the vector only because that is static. It is
  // emptied for a fresh search, and the caller gets a copy that later searches leave alone.
  static std::vector<T*> out;
  out.clear();
  objectIterateRunLists([](GameObject* o) {
    if (auto* t = dynamic_cast<T*>(o)) out.push_back(t);
  });
  return out;
}

class Binding : public Creatures {
 protected:
  void SetUp() override {
    Creatures::SetUp();
    lightInit();
    initTrails();
    P_Init();
    for (int n = 0; n < 4; ++n) {
      // The player table is global, so ranks left by other tests are wiped. The comma puts both
      // resets inside the loop.
      for (playerStruct::SkillRank& k : player[n].skills) k.id = -1, k.rank = 0;
      player[n].maxHealth = 500.0f;
      player[n].health = 100.0f;
    }
    gameInitSkillRamps();
    hudClearInfoMessage();
  }
  void TearDown() override {
    gameInitSkillRamps();
    Creatures::TearDown();
  }
  static void frames(std::initializer_list<Creature*> cs, int n) {
    for (int i = 0; i < n; ++i) {
      // Runs spells only, not the creatures themselves. Counters that the creature takes down in
      // its own run, such as a root's hold, therefore stay at the value the spell set. Creatures
      // listed together share a frame, and the point passed is the middle of the body.
      for (Creature* c : cs) c->runSpells({c->pos.x, c->pos.y, c->pos.z + c->height * 0.5f});
      frameNm = frameAfter(1);
    }
  }
  // One frame of an object's run, the counter moving on after it.
  static void runObject(GameObject* o) {
    // The object may destroy itself in this call, so it is not touched afterwards. Loops that use
    // this helper ask a Watch before the next turn.
    o->msg_run();
    frameNm = frameAfter(1);
  }
  BindingBody* hero(Point3 p = {0, 0, 0}) { return new BindingBody(p, true, 0); }
};

// ---- roots -------------------------------------------------------------------------------

TEST_F(Binding, TheThreeRootsByTheirRows) {
  // The energy columns give the slope: root rises by 4 a rank, 88 + 4 * 4 = 104, entangle by 3 a
  // rank, 30 + 4 * 3 = 42, and the cleric's root stays at 55.
  struct Row {
    RootSkill* skill;
    const char* name;
    int level;
    float energy1, energy5;
  } rows[] = {{&skillRoot, "root", 25, 88.0f, 104.0f},
              {&skillClericRoot, "clericroot", 20, 55.0f, 55.0f},
              {&skillEntangle, "entangle", 25, 30.0f, 42.0f}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_STREQ(r.skill->name, r.name);
    EXPECT_EQ(r.skill->getLevelRequirement(1), r.level);
    EXPECT_FLOAT_EQ(r.skill->getEnergyCost(1), r.energy1);
    EXPECT_FLOAT_EQ(r.skill->getEnergyCost(5), r.energy5);
    EXPECT_EQ(r.skill->evaluateRampAtRank(0, 1), 1) << "one enemy at rank 1";
    EXPECT_EQ(r.skill->evaluateRampAtRank(0, 4), 2);
    EXPECT_EQ(r.skill->evaluateRampAtRank(1, 1), 5) << "five seconds";
    EXPECT_EQ(r.skill->evaluateRampAtRank(2, 1), 50) << "a threshold of 50: 49 in 100";
  }
}

TEST_F(Binding, ARootHoldsOneEnemyOnASingleRollOnItsTwentySixthFrame) {
  struct Case {
    RootSkill* skill;
    int roll;
    bool rooted;
  } cases[] = {{&skillRoot, 48, true},      {&skillRoot, 49, false},     {&skillRoot, 0, true},
               {&skillClericRoot, 48, true}, {&skillEntangle, 48, true}, {&skillEntangle, 49, false}};
  // The rolls 48 and 49 sit on either side of the threshold of 50. A root holds when the roll plus
  // one is below it, so 0 to 48 succeed, 49 values of the hundred.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.skill->name) + " rolls " + std::to_string(c.roll));
    BindingBody* caster = hero();
    BindingBody* near = new BindingBody({100, 0, 0});
    BindingBody* far = new BindingBody({150, 0, 0});
    c.skill->cast(1, caster, caster->pos, 0);
    // The cast puts the spell on the victim and not on the caster, which is why the frames below
    // are run for the near body.
    ASSERT_EQ(near->spells.first != nullptr, true);
    EXPECT_EQ(far->spells.first, nullptr) << "rank 1 holds one enemy";
    frames({near}, 25);
    ASSERT_NE(near->spells.first, nullptr);
    auto* spell = static_cast<RootSpell*>(near->spells.first->object);
    EXPECT_EQ(spell->state, RootSpell::kCasting);
    // Seeded right before the deciding frame, so the next synchronised draw is the wanted roll.
    // Seeding earlier would leave the result open to any draw made during the casting.
    syncRandState = seedFor(c.roll);
    const uint32_t before = syncRandState;
    frames({near}, 1);
    EXPECT_EQ(bindingDrawsSince(before), 1) << "one roll";
    if (c.rooted) {
      // A second is 50 frames, so 5 seconds make 250. The value is still whole because only spells
      // are run here, not the creature that counts it down.
      EXPECT_EQ(near->rootTime, 250) << "5 seconds";
      EXPECT_EQ(near->glowColour[1], 92);
      EXPECT_EQ(near->flashColour[3], 81);
      ASSERT_NE(near->spells.first, nullptr);
    } else {
      EXPECT_EQ(near->rootTime, 0);
      EXPECT_EQ(near->spells.first, nullptr) << "a resisted root ends at once";
      EXPECT_GT(P_LiveParticles(c.skill->row.miss), 0) << "the miss sparks";
    }
    const uint32_t after = syncRandState;
    // Runs on after either outcome: a held victim must not get a second chance to resist, and a
    // resisted root must not try again.
    frames({near}, 30);
    EXPECT_EQ(syncRandState, after) << "never rolled again";
    delete far;
    delete near;
    delete caster;
    // Clears the particles, or miss sparks from one row would satisfy the check for them in the
    // next.
    P_Init();
  }
}

TEST_F(Binding, WithoutShadowPointsARootEmitsNoRootsAndStillHolds) {
  BindingBody* caster = hero();
  BindingBody* target = new BindingBody({100, 0, 0});  // no model: no shadow points
  skillRoot.cast(1, caster, caster->pos, 0);
  frames({target}, 25);
  syncRandState = seedFor(10);
  frames({target}, 1);
  ASSERT_EQ(target->rootTime, 250);
  frames({target}, 100);
  // The missing shadow points may cost the spell its picture but not its effect, so the spell must
  // still be running beside this zero.
  EXPECT_EQ(P_LiveParticles(rootRow.roots), 0);
  EXPECT_NE(running<SpellRoot>(target), nullptr);
  EXPECT_EQ(target->rootTime, 250) << "the spell sets the hold; the creature counts it down";
  // The spell ends once its time and the roll's slack have passed.
  int lasted = 126;
  while (running<SpellRoot>(target) && lasted < 400) frames({target}, 1), ++lasted;
  // The count starts at 126 for the 25 + 1 + 100 frames already run. Casting takes 25 frames and
  // the hold 250, which gives the lower bound of 275.
  EXPECT_GE(lasted, 275);
  EXPECT_LE(lasted, 277);
  delete target;
  delete caster;
}

TEST_F(Binding, TheRootPassesOverWhatItMayNotHold) {
  enum Kind { kBoss, kFriendly, kHeld, kAlly };
  for (Kind k : {kBoss, kFriendly, kHeld, kAlly}) {
    SCOPED_TRACE(k);
    BindingBody* caster = hero();
    BindingBody* ally = k == kAlly ? new BindingBody({100, 0, 0}, true, 1) : nullptr;
    BindingBody* first = ally ? ally : new BindingBody({100, 0, 0});
    // One reason for passing over is set per round, and the nearer body is the one that has it. At
    // rank 1 there is a single place, so the farther body is rooted only if the skipped one did
    // not use that place up.
    if (k == kBoss) first->creatureFlags |= kCreatureMiniboss;
    if (k == kFriendly) first->flags |= kObjFriendly;
    // One frame left of an earlier hold is enough to be passed over.
    if (k == kHeld) first->rootTime = 1;
    BindingBody* next = new BindingBody({150, 0, 0});
    skillRoot.cast(1, caster, caster->pos, 0);
    EXPECT_EQ(running<SpellRoot>(first), nullptr);
    EXPECT_NE(running<SpellRoot>(next), nullptr) << "the search goes on to the next";
    delete next;
    delete first;
    delete caster;
  }
}

TEST_F(Binding, RootsCountWhenThePoolsAreFull) {
  BindingBody* caster = hero();
  BindingBody* first = new BindingBody({100, 0, 0});
  BindingBody* second = new BindingBody({150, 0, 0});
  // The bodies are made before the blocks are taken, so that only the spell meets the full pools.
  // Taking blocks until none is given leaves no room for a SpellRoot.
  std::vector<void*> taken;
  while (void* b = blockAlloc(static_cast<int>(sizeof(SpellRoot)))) taken.push_back(b);
  skillRoot.cast(1, caster, caster->pos, 0);
  // The blocks go back before the checks, so the pools are usable again for whatever follows.
  for (void* b : taken) blockFree(b);
  EXPECT_EQ(first->spells.first, nullptr);
  EXPECT_EQ(second->spells.first, nullptr) << "the first, not held, still used the one place";
  delete second;
  delete first;
  delete caster;
}

// ---- conversion --------------------------------------------------------------------------

TEST_F(Binding, ConvertEnemyRollsEachPickAfterItsRitual) {
  // The chance is 40 at rank 1 and 50 at rank 6, and a roll converts when the roll plus one is
  // below it: 38 does, 39 does not. A radius of 24 halves the chance, 40 / 2 = 20, so 18 converts
  // and 19 resists. Only that larger body shows the floating text on resisting. The charm lasts
  // 750 frames, 15 seconds, at rank 1 and 1000 at rank 6.
  struct Case {
    int rank;
    float radius;
    int roll;
    bool converted;
    int frames;  // of charm
    bool resist;
  } cases[] = {
      {1, 20.0f, 38, true, 750, false},  {1, 20.0f, 39, false, 0, false}, {6, 20.0f, 48, true, 1000, false},
      {6, 20.0f, 49, false, 0, false},   {1, 24.0f, 18, true, 750, false}, {1, 24.0f, 19, false, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("rank " + std::to_string(c.rank) + " roll " + std::to_string(c.roll));
    BindingBody* caster = hero();
    BindingBody* a = new BindingBody({100, 0, 0});
    BindingBody* b = new BindingBody({150, 0, 0});
    BindingBody* d = new BindingBody({400, 0, 0});  // beyond the reach
    for (BindingBody* t : {a, b, d}) t->radius = c.radius;
    Spell* s = skillConvertEnemy.cast(c.rank, caster, caster->pos, 0);
    ASSERT_NE(s, nullptr);
    // Unlike a root, the conversion runs on the caster: cast() hands the spell back and it does
    // nothing until it is added here.
    caster->addSpell(s);
    auto* spell = static_cast<ConvertSpell*>(s);
    EXPECT_EQ(spell->count, c.rank == 1 ? 1 : 2);
    frames({caster}, 27);
    ASSERT_NE(running<SpellConvertEnemy>(caster), nullptr) << "27 frames of ritual";
    // The roll falls on the 28th frame, after 27 of ritual, so the seed is set between the two and
    // fixes the roll for the first pick.
    syncRandState = seedFor(c.roll);
    uint32_t second = syncRandState;
    randNext(&second);
    frames({caster}, 1);
    EXPECT_EQ(running<SpellConvertEnemy>(caster), nullptr);
    EXPECT_EQ(a->charmTime, c.frames);
    EXPECT_EQ((a->creatureFlags & kCreatureFollowAhead) != 0, c.converted);
    // The level is the charm in seconds: 750 * 0.02 = 15. A creature that was not converted has no
    // level to compare.
    if (c.converted) { EXPECT_FLOAT_EQ(a->convertLevel, c.frames * 0.02f); }
    EXPECT_EQ(bindingObjectsOf<FlyingText>().size(), c.resist ? 1u : 0u);
    EXPECT_EQ(d->charmTime, 0) << "out of reach";
    // Floating texts from a resisted pick are objects too, so the whole world is cleared instead
    // of deleting only the bodies. A text left over would spoil the next row's count.
    objectClear();
    P_Init();
  }
}

TEST_F(Binding, ConversionPassesBossesAndTellsAnUndeadItIsImmune) {
  BindingBody* caster = hero();
  BindingBody* boss = new BindingBody({100, 0, 0});
  boss->creatureFlags |= kCreatureMiniboss;
  BindingBody* skeleton = new BindingBody({150, 0, 0});
  skeleton->creatureType = kCreatureUndead;
  Spell* s = skillConvertEnemy.cast(1, caster, caster->pos, 0);
  caster->addSpell(s);
  // The undead does fill the one place even though it cannot be converted. It is told so at the
  // end of the ritual, while the boss in front of it is never picked at all.
  EXPECT_EQ(static_cast<ConvertSpell*>(s)->count, 1);
  EXPECT_EQ(skillLinkedCreature(static_cast<ConvertSpell*>(s)->targets[0]), skeleton) << "the boss is passed over";
  frames({caster}, 27);
  ASSERT_NE(running<SpellConvertEnemy>(caster), nullptr) << "the skeleton spirals for 27 frames";
  const uint32_t before = syncRandState;
  frames({caster}, 1);
  EXPECT_EQ(running<SpellConvertEnemy>(caster), nullptr);
  // The count separates the two possible draws: the new text object takes one, so a roll for the
  // undead would make it two.
  EXPECT_EQ(bindingDrawsSince(before), 1) << "the floating text's own draw, and no roll for an undead";
  EXPECT_EQ(skeleton->charmTime, 0);
  ASSERT_EQ(bindingObjectsOf<FlyingText>().size(), 1u);
  // The floating text holds at most 16 units, so the looked-up string is cut to that length before
  // comparing.
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(bindingObjectsOf<FlyingText>()[0]->wideText)),
            std::u16string(reinterpret_cast<const char16_t*>(textGetString("immune"))).substr(0, 16));

  // Convert undead takes only undead, and rolls on its 26th frame.
  BindingBody* orc = new BindingBody({120, 0, 0});
  Spell* u = skillConvertUndead.cast(1, caster, caster->pos, 0);
  caster->addSpell(u);
  EXPECT_EQ(skillLinkedCreature(static_cast<ConvertSpell*>(u)->targets[0]), skeleton);
  frames({caster}, 25);
  ASSERT_NE(running<SpellConvertUndead>(caster), nullptr);
  syncRandState = seedFor(0);
  frames({caster}, 1);
  EXPECT_EQ(running<SpellConvertUndead>(caster), nullptr);
  // The same skeleton that was immune to the enemy conversion is charmed by this one for the usual
  // 750 frames.
  EXPECT_EQ(skeleton->charmTime, 750);
  EXPECT_EQ(orc->charmTime, 0);
  // A converted creature glows and is never picked again while it does.
  Spell* again = skillConvertUndead.cast(1, caster, caster->pos, 0);
  // The cast still returns a spell when nothing can be picked, so a count of 0 must be handled.
  // Such a spell ends on its first frame instead of going through a ritual.
  EXPECT_EQ(static_cast<ConvertSpell*>(again)->count, 0);
  caster->addSpell(again);
  frames({caster}, 1);
  EXPECT_EQ(running<SpellConvertUndead>(caster), nullptr) << "nothing picked: gone on its first frame";
  delete orc;
  delete skeleton;
  delete boss;
  delete caster;
}

TEST_F(Binding, ConversionPicksAtMostTwentyForItsTwentyHandles) {
  BindingBody* caster = hero();
  std::vector<BindingBody*> crowd;
  // The 25 bodies stand from 60 to 300 units away, enough to fill the count of 25 that the ramp
  // gives at rank 120. The limit that shows is therefore the 20 handles and not a shortage of
  // enemies.
  for (int i = 0; i < 25; ++i) crowd.push_back(new BindingBody({60.0f + 10.0f * i, 0, 0}));
  EXPECT_EQ(skillConvertEnemy.evaluateRampAtRank(0, 120), 25);
  Spell* s = skillConvertEnemy.cast(120, caster, caster->pos, 0);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(static_cast<ConvertSpell*>(s)->count, kConvertMaxPicks);
  caster->addSpell(s);
  frames({caster}, 40);
  EXPECT_EQ(running<SpellConvertEnemy>(caster), nullptr);
  int charmed = 0;
  for (BindingBody* b : crowd) charmed += b->charmTime > 0;
  // The chance grows by 2 a rank: 40 + 2 * 119 = 278. That is above any roll of 0 to 99, so no
  // seed is needed.
  EXPECT_EQ(charmed, kConvertMaxPicks) << "a chance of 278 takes every pick";
  for (BindingBody* b : crowd) delete b;
  delete caster;
}

TEST_F(Binding, ConvertUndeadIsRefusedWithoutAnUndeadEnemyNear) {
  BindingBody* caster = hero();
  BindingBody* orc = new BindingBody({100, 0, 0});
  EXPECT_EQ(skillConvertUndead.canCast(caster), 0);
  EXPECT_TRUE(hudInfoMessageShowing());
  EXPECT_EQ(infoMessageTimer, 150);
  // The refusal's message would still be on show, so it is cleared to make the last check speak
  // for the second attempt alone.
  hudClearInfoMessage();
  BindingBody* skeleton = new BindingBody({300, 0, 0});
  skeleton->creatureType = kCreatureUndead;
  EXPECT_EQ(skillConvertUndead.canCast(caster), 1);
  EXPECT_FALSE(hudInfoMessageShowing());
  delete skeleton;
  delete orc;
  delete caster;
}

TEST(ConvertText, RankOneSaysEnemyFifteenAndForty) {
  // There is no fixture here to set up the ramps, so the test does it itself before asking for
  // numbers.
  gameInitSkillRamps();
  const toolwriters::Bytes table =
      toolwriters::buildTextTable({{"convertenemy_rankdesc", u"%d %u %d %d"}, {"enemy", u"foe"}});
  textAddText(const_cast<uint8_t*>(table.data()));
  unsigned short buf[kRankTextUnits];
  // The four values are the number of picks, a word, the charm's seconds and the chance. The word
  // is itself looked up in the table, by the key "enemy", which is why the table needs a second
  // entry.
  skillConvertEnemy.getRankDescription(buf, 1);
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(buf)), u"1 foe 15 40");
  textRemoveText(const_cast<uint8_t*>(table.data()));
}

// ---- the disease bolt --------------------------------------------------------------------

TEST_F(Binding, TheBoltSteersByItsCastersRank) {
  struct Case {
    int who;  // 0 player, 1 monster, 2 none
    // A full circle is 65536 units, so 182 is about one degree and 364 about two. A player's bolt
    // gets its first degree at rank 5 and its second by rank 8, while a monster's bolt and one
    // without a caster turn at rank 1 already.
    int rank, turn;
  } cases[] = {{0, 1, 0}, {0, 4, 0}, {0, 5, 182}, {0, 8, 364}, {1, 1, 182}, {2, 1, 182}};
  for (const Case& c : cases) {
    SCOPED_TRACE("who " + std::to_string(c.who) + " rank " + std::to_string(c.rank));
    BindingBody* caster = c.who == 2 ? nullptr : new BindingBody({0, 0, 40}, c.who == 0, c.who == 0 ? 0 : -1);
    auto* bolt = new DiseaseBolt(0, c.rank, {0, 0, 40}, caster, &skillDiseaseBolt);
    ASSERT_NE(bolt, nullptr);
    EXPECT_EQ(bolt->turnRate(), c.turn);
    delete bolt;
    delete caster;
  }
}

TEST_F(Binding, TheBoltTurnsTheLongWayAcrossTheSeam) {
  BindingBody* caster = new BindingBody({-1000, -1000, 0});  // a monster
  // The caster is a monster, so a player serves as the target. It is placed 300 units out at yaw
  // -30000, just across the wrap from the bolt's 30000.
  BindingBody* target = hero({300.0f * icos(-30000), 300.0f * isin(-30000), 0});
  auto* bolt = new DiseaseBolt(30000, 1, {0, 0, 40}, caster, &skillDiseaseBolt);
  // The bolt's own choice is unlinked before the new link is made, so the result does not depend
  // on which target its search found.
  listDestroy(&bolt->targetLink);
  listOnewayLink(&bolt->targetLink, &target->listReference, target);
  frameNm = frameAfter(1);  // its first run comes on the next frame
  for (int i = 0; i < 10; ++i) runObject(bolt);
  EXPECT_EQ(bolt->yaw, 30000) << "no steering for ten frames";
  runObject(bolt);
  // The difference is taken plainly: -30000 - 30000 = -60000. Its sign alone picks the direction,
  // although going up across the wrap would be only 65536 - 60000 = 5536 units.
  EXPECT_EQ(bolt->yaw, 30000 - 182) << "-60000 away: it turns down, the long way";
  delete bolt;
  delete target;
  delete caster;
}

TEST_F(Binding, TheBoltPassesAlliesAndStrikesItsTargetWithDisease) {
  BindingBody* caster = hero({0, 0, 0});
  BindingBody* ally = new BindingBody({60, 0, 0}, true, 1);
  BindingBody* guard = new BindingBody({120, 0, 0});
  guard->creatureFlags |= kCreatureFrontalBlock;  // guarding: the bolt flies on
  BindingBody* enemy = new BindingBody({200, 0, 0});
  skillDiseaseBolt.cast(1, caster, {0, 0, 30}, 0);
  EXPECT_EQ(caster->flashColour[0], -100) << "the dark flash";
  std::vector<DiseaseBolt*> bolts = bindingObjectsOf<DiseaseBolt>();
  ASSERT_EQ(bolts.size(), 1u);
  Watch w(bolts[0]);
  // The guard is the bolt's target and yet is not struck. Being aimed at does not override the
  // frontal block, so the bolt goes on to the enemy behind.
  EXPECT_EQ(bolts[0]->targetObject(), guard) << "the nearest enemy ahead";
  // The watch is asked before the pointer is used, since the bolt destroys itself on impact.
  for (int i = 0; i < 60 && w.alive(); ++i) runObject(bolts[0]);
  EXPECT_FALSE(w.alive()) << "burst on impact";
  EXPECT_TRUE(ally->hurts.empty());
  EXPECT_TRUE(guard->hurts.empty());
  ASSERT_EQ(enemy->hurts.size(), 1u);
  EXPECT_GE(enemy->hurts[0], 23.0f);
  // The upper end is 23 * 1.2 = 27.6, and the bound leaves one unit above it, which also covers a
  // value rounded up to 28.
  EXPECT_LT(enemy->hurts[0], 28.6f) << "23 to 27.6 at rank 1";
  EXPECT_NE(running<SpellDiseaseEffect>(enemy), nullptr) << "the property infects";
  EXPECT_EQ(running<SpellDiseaseEffect>(ally), nullptr);
  delete enemy;
  delete guard;
  delete ally;
  delete caster;
}

TEST_F(Binding, ABoltWithoutACasterFliesStraightAndStrikesWhatItTouches) {
  BindingBody* player = hero({100, 0, 0});
  auto* bolt = new DiseaseBolt(0, 1, {0, 0, 30}, nullptr, &skillDiseaseBolt);
  Watch w(bolt);
  EXPECT_EQ(bolt->targetObject(), nullptr) << "no caster: no target";
  for (int i = 0; i < 30 && w.alive(); ++i) runObject(bolt);
  EXPECT_FALSE(w.alive());
  // There is no caster to ask who is an enemy, so the player is struck, with the damage taken from
  // the creature ramp and not from the player's.
  ASSERT_EQ(player->hurts.size(), 1u) << "a player too";
  EXPECT_GE(player->hurts[0], 2.0f) << "the creature ramp: 2 at rank 1";
  EXPECT_LT(player->hurts[0], 3.5f);
  delete player;
}

TEST(DiseaseBoltText, TheRankTextsAndCosts) {
  gameInitSkillRamps();
  const toolwriters::Bytes table = toolwriters::buildTextTable(
      {{"diseasebolt_rankdesc1", u"a %d-%d"}, {"diseasebolt_rankdesc2", u"b %d-%d %d"}});
  textAddText(const_cast<uint8_t*>(table.data()));
  unsigned short buf[kRankTextUnits];
  skillDiseaseBolt.getRankDescription(buf, 1);
  // The shown maximum is rounded: 23 * 1.2 = 27.6 is written as 28 and, at rank 5, 39 * 1.2 = 46.8
  // as 47. The second text has a third number, which is 1 at the rank where a player's bolt starts
  // to turn.
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(buf)), u"a 23-28");
  skillDiseaseBolt.getRankDescription(buf, 5);
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(buf)), u"b 39-47 1");
  textRemoveText(const_cast<uint8_t*>(table.data()));
  EXPECT_FLOAT_EQ(skillDiseaseBolt.getEnergyCost(1), 9.0f);
  EXPECT_EQ(skillDiseaseBolt.getLevelRequirement(4), 3);
  EXPECT_EQ(skillDiseaseBolt.getSkillPointCost(7), 1);
}

// ---- the disease trail -------------------------------------------------------------------

TEST_F(Binding, TheTrailDropsSegmentsOnlyWhenTheCasterWalks) {
  struct Case {
    Point3 move;
    // Only ground distance counts. A rise of 40 drops nothing, and {30, 10, 30} is 43.6 long in
    // space but 31.6 on the ground, too short, while 40 along the ground is enough. The first
    // segment comes from the cast itself, so 1 means that nothing was added.
    size_t segments;
  } cases[] = {{{0, 0, 40}, 1}, {{40, 0, 0}, 2}, {{30, 0, 0}, 1}, {{30, 10, 30}, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.move.x + c.move.z);
    BindingBody* caster = hero();
    EXPECT_EQ(skillDiseaseTrail.canCast(caster), 1);
    Spell* s = skillDiseaseTrail.cast(1, caster, caster->pos, 0);
    ASSERT_NE(s, nullptr);
    caster->addSpell(s);
    EXPECT_EQ(skillDiseaseTrail.canCast(caster), 0) << "one trail at a time";
    ASSERT_EQ(bindingObjectsOf<DiseaseTrail>().size(), 1u);
    EXPECT_EQ(bindingObjectsOf<DiseaseTrail>()[0]->endFrame, frameAfter(150)) << "3 seconds at rank 1";
    caster->runSpells(c.move);
    EXPECT_EQ(bindingObjectsOf<DiseaseTrail>().size(), c.segments);
    // The caster goes before the world is cleared, taking the running trail spell with it.
    delete caster;
    objectClear();
  }
}

TEST_F(Binding, ASegmentStrikesOnceOnTheTwelveFrameBeatThenVanishes) {
  enum Owner { kLiving, kGone };
  for (Owner owner : {kLiving, kGone}) {
    SCOPED_TRACE(owner);
    // The beat is tied to the global frame number and not to the segment's age. Starting at 1
    // gives eleven frames without a strike and then the strike on frame 12.
    frameNm = 1;
    // The caster stands far from the segment, so it plays no part in the strikes, even when the
    // owner is gone and friend and foe are no longer told apart.
    BindingBody* caster = hero({500, 500, 0});
    BindingBody* ally = new BindingBody({5, 0, 0}, true, 1);
    BindingBody* a = new BindingBody({0, 5, 0});
    BindingBody* b = new BindingBody({-5, 0, 0});
    auto* seg = new DiseaseTrail(1, {0, 0, 0}, {30, 0, 0}, caster, &skillDiseaseTrail);
    Watch w(seg);
    // Deleted before the segment's first run, so the segment must notice the missing owner by
    // itself at the moment it strikes.
    if (owner == kGone) delete caster;
    while (frameNm % 12 != 0) runObject(seg);
    EXPECT_TRUE(a->hurts.empty()) << "nothing off the beat";
    runObject(seg);
    EXPECT_FALSE(w.alive());
    ASSERT_EQ(a->hurts.size(), 1u);
    ASSERT_EQ(b->hurts.size(), 1u);
    EXPECT_GE(a->hurts[0], 10.0f);
    EXPECT_LT(a->hurts[0], 13.0f);
    EXPECT_EQ(ally->hurts.size(), owner == kGone ? 1u : 0u) << "an ownerless segment strikes everyone";
    delete b;
    delete a;
    delete ally;
    if (owner == kLiving) delete caster;
  }
}

TEST_F(Binding, AnUntroddenSegmentFades) {
  auto* seg = new DiseaseTrail(1, {0, 0, 0}, {30, 0, 0}, nullptr, &skillDiseaseTrail);
  Watch w(seg);
  // Moves off the frame of creation, so the runs below fall 1 to 150 frames after it. The segment
  // lives through the 149th and ends on the 150th, its end frame.
  frameNm = frameAfter(1);
  for (int i = 0; i < 149; ++i) runObject(seg);
  EXPECT_TRUE(w.alive());
  runObject(seg);
  EXPECT_FALSE(w.alive());
  struct Case {
    int rank, frames;
  } cases[] = {{2, 150}, {3, 200}, {5, 200}, {6, 250}, {8, 250}};
  for (const Case& c : cases) EXPECT_EQ(50 * skillDiseaseTrail.evaluateRampAtRank(1, c.rank), c.frames) << c.rank;
}

// ---- the disease shield ------------------------------------------------------------------

TEST_F(Binding, TheShieldsSizeTimeAndStrikeBySide) {
  struct Case {
    bool isPlayer;
    int rank, radius, frames, damage;
  } cases[] = {{true, 1, 24, 250, 20}, {true, 5, 36, 300, 28}, {false, 1, 60, 50, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE("rank " + std::to_string(c.rank));
    // The end frame is checked against the current frame, and the strikes fall by frame number, so
    // each row starts again from frame 1.
    frameNm = 1;
    BindingBody* caster = new BindingBody({0, 0, 0}, c.isPlayer, c.isPlayer ? 0 : -1);
    // The enemy is always of the other side: a monster for the player's shield, a player for the
    // monster's. At 10 units it is well inside all three radii.
    BindingBody* enemy = new BindingBody({10, 0, 0}, !c.isPlayer, c.isPlayer ? -1 : 1);
    Spell* s = skillDiseaseShield.cast(c.rank, caster, caster->pos, 0);
    ASSERT_NE(s, nullptr);
    caster->addSpell(s);
    EXPECT_EQ(skillDiseaseShield.canCast(caster), 0) << "a second cast is refused";
    auto* shield = static_cast<SpellDiseaseShield*>(s);
    EXPECT_EQ(shield->fullRadius, c.radius);
    EXPECT_EQ(shield->endFrame, frameAfter(c.frames));
    frames({caster}, 50);  // frames 1 to 50: two strikes
    ASSERT_EQ(enemy->hurts.size(), 2u);
    for (float h : enemy->hurts) EXPECT_FLOAT_EQ(h, static_cast<float>(c.damage)) << "always the minimum";
    // Two strikes have landed by now, so a count of 1 shows that the second did not add another
    // disease.
    EXPECT_EQ(countRunning<SpellDiseaseEffect>(enemy), 1) << "one disease per victim";
    EXPECT_EQ(running<SpellDiseaseEffect>(caster), nullptr);
    int lasted = 50;
    while (running<SpellDiseaseShield>(caster) && lasted < 1000) frames({caster}, 1), ++lasted;
    // Cast on frame 1, a shield of 250 frames has its end on frame 251. It still runs on that
    // frame and goes, which makes 251 runs.
    EXPECT_EQ(lasted, c.frames + 1) << "it goes on its end frame";
    delete enemy;
    delete caster;
  }
}

TEST_F(Binding, TheShieldGrowsHalfAUnitAFrame) {
  BindingBody* caster = hero();
  Spell* s = skillDiseaseShield.cast(1, caster, caster->pos, 0);
  caster->addSpell(s);
  frames({caster}, 47);
  // Growth starts from nothing: 47 * 0.5 = 23.5. One more frame reaches 24, and the further four
  // must not carry it past that.
  EXPECT_FLOAT_EQ(static_cast<SpellDiseaseShield*>(s)->radius, 23.5f);
  frames({caster}, 5);
  EXPECT_FLOAT_EQ(static_cast<SpellDiseaseShield*>(s)->radius, 24.0f) << "48 frames to its full 24";
  const int before = nmSingle;
  frames({caster}, 1);
  EXPECT_EQ(nmSingle - before, 16) << "its 16 motes";
  delete caster;
}

// ---- poison rain -------------------------------------------------------------------------

TEST_F(Binding, TheMonstersRainBySizeTimeAndPoison) {
  struct Case {
    int rank;
    float radius;
    int frames, damage, drops, splashes;
  } cases[] = {{1, 24.0f, 150, 2, 51, 26}, {11, 36.0f, 200, 22, 114, 57}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rank);
    frameNm = 1;
    BindingBody* orc = new BindingBody({0, 0, 0});
    auto* rain = new PoisonRain(c.rank, orc, {100, 0, 12}, &skillPoisonRain, nullptr);
    Watch w(rain);
    EXPECT_FLOAT_EQ(rain->radius, c.radius);
    EXPECT_EQ(rain->damage, c.damage);
    // The waiting is counted from the frame of creation: 1 + 33 = 34. The raining time is then
    // added to that start, not to the creation.
    EXPECT_EQ(rain->startFrame, 34) << "33 frames of waiting";
    EXPECT_EQ(rain->endFrame, 34 + c.frames);
    // Empties the particle lists after the rain is made, so that the zero below speaks for the
    // waiting frames alone.
    P_Init();
    while (frameNm <= rain->startFrame) runObject(rain);
    EXPECT_EQ(P_LiveParticles(&poisonrainParticle1), 0) << "nothing while it waits";
    runObject(rain);
    // The drops follow the area: a radius of 36 against 24 is 1.5 * 1.5 = 2.25 times as much, and
    // 51 * 2.25 = 114.75 is cut to 114. The splashes are half the drops, with 25.5 rounded up to
    // 26.
    EXPECT_EQ(P_LiveParticles(&poisonrainParticle1), c.drops);
    EXPECT_EQ(P_LiveParticles(&poisonrainParticle2), c.splashes);
    while (w.alive() && frameNm < 1000) runObject(rain);
    // The rain destroys itself in its run on the end frame, and runObject then moves the counter
    // on, hence the extra 1.
    EXPECT_EQ(frameNm, 34 + c.frames + 1) << "ends on its end frame";
    delete orc;
  }
}

TEST_F(Binding, TheRainPoisonsEnemiesInItsBox) {
  struct Case {
    float offset;
    // The reach along x ends between 44 and 45 units from the middle, so these two rows pin down
    // the edge.
    bool struck;
  } cases[] = {{0.0f, true}, {24.0f, true}, {44.0f, true}, {45.0f, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset);
    frameNm = 1;
    BindingBody* orc = new BindingBody({-300, 0, 0});
    BindingBody* victim = hero({100.0f + c.offset, 0, 0});
    // Stands at the very centre of the rain, so only its side can spare it.
    BindingBody* friendOfOrc = new BindingBody({100, 0, 0});
    auto* rain = new PoisonRain(1, orc, {100, 0, 0}, &skillPoisonRain, nullptr);
    while (frameNm != 50) runObject(rain);
    // The rain has been active since frame 34 but waits for frame 50 to poison. The next run is
    // that frame, and two slots of the victim's poison are filled at once.
    EXPECT_EQ(victim->poisonDamage[0], 0);
    runObject(rain);
    EXPECT_EQ(victim->poisonDamage[0], c.struck ? 2 : 0);
    EXPECT_EQ(victim->poisonDamage[1], c.struck ? 2 : 0) << "poison {23, 2, 2, 0}";
    EXPECT_EQ(friendOfOrc->poisonDamage[0], 0);
    delete rain;
    delete friendOfOrc;
    delete victim;
    delete orc;
  }
}

TEST_F(Binding, TheSkillMakesTheRainOnTheGroundAheadOfItsCaster) {
  BindingBody* orc = new BindingBody({0, 0, 0});
  // Nothing comes back to be added to the caster, so the rain has to be looked up among the
  // running objects. The yaw of 16384 is a quarter turn and points along +y, which is why y holds
  // the 24 units and x stays 0.
  EXPECT_EQ(skillPoisonRain.cast(1, orc, orc->pos, 16384), nullptr) << "the rain is no spell";
  std::vector<PoisonRain*> rains = bindingObjectsOf<PoisonRain>();
  ASSERT_EQ(rains.size(), 1u);
  EXPECT_NEAR(rains[0]->pos.x, 0.0f, 0.01f);
  EXPECT_NEAR(rains[0]->pos.y, 24.0f, 0.01f) << "two steps of 12 along the yaw";
  EXPECT_NEAR(rains[0]->pos.z, 12.0f, 0.01f) << "12 above the flat ground";
  EXPECT_FLOAT_EQ(skillPoisonRain.getEnergyCost(2), 234.0f);
  EXPECT_EQ(skillPoisonRain.getLevelRequirement(1), 20);
  delete orc;
}

TEST_F(Binding, ThePlayersRainAndTheOrphanedRainEndAtOnce) {
  frameNm = 1;
  BindingBody* p = hero();
  EXPECT_EQ(skillPoisonRain.cast(1, p, p->pos, 0), nullptr);
  std::vector<PoisonRain*> rains = bindingObjectsOf<PoisonRain>();
  ASSERT_EQ(rains.size(), 1u);
  Watch mine(rains[0]);
  // The player's ramps are zero for this skill, so the radius is 0 and there is none of the 33
  // frames of waiting that a monster's rain has. It outlives frame 1, its starting frame, and ends
  // on frame 2.
  EXPECT_EQ(rains[0]->radius, 0.0f);
  EXPECT_EQ(rains[0]->startFrame, 1) << "a player's rain begins at once";
  runObject(rains[0]);
  EXPECT_TRUE(mine.alive()) << "nothing on its own frame";
  runObject(rains[0]);
  EXPECT_FALSE(mine.alive()) << "zero ramps: over on its first active frame";

  BindingBody* orc = new BindingBody({0, 0, 0});
  auto* rain = new PoisonRain(1, orc, {100, 0, 0}, &skillPoisonRain, nullptr);
  Watch w(rain);
  while (frameNm <= rain->startFrame + 5) runObject(rain);
  ASSERT_TRUE(w.alive());
  // The rain is active by now and far from its end frame, so its disappearance on the next run can
  // only come from losing its caster.
  delete orc;
  runObject(rain);
  EXPECT_FALSE(w.alive()) << "gone on the frame after its caster";
  // Two rains with two lights apiece. The lights are separate objects, still on the run lists
  // after both rains are gone.
  EXPECT_EQ(bindingObjectsOf<LightEffect>().size(), 4u) << "each rain's growing and shrinking lights";
  delete p;
}

}  // namespace
