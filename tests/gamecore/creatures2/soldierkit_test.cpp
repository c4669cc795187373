// The soldiers' toolkit: variant tables, squads of both rules, the bounded
// save words, enchantment, the rush test, raising and remains.
#include <gtest/gtest.h>

#include <cstring>

#include "gamecore/creatures2/commander.h"
#include "gamecore/creatures2/soldierkit.h"
#include "gamecore/graphics/floor.h"
#include "gamecore/graphics/model.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/objects/missile.h"
#include "gamecore/skills/ranger/arrows.h"
#include "gamecore/ui/hud.h"
#include "gamecore/player/item.h"
#include "gamecore/skills/registry.h"
#include "tests/gamecore/creatures1/kinds_fixture.h"
#include "tests/gamecore/creatures1/victim.h"
#include "tests/support/host_capture.h"
#include "tools/writers/graphics/model_writer.h"

namespace {

// A soldier of the tests: a creature with the squad fields.
class Trooper : public Victim {
 public:
  // Victim does not have to be a creature to the engine, so the flag is set here for the code that
  // looks for creatures by it.
  explicit Trooper(Point3 p) : Victim(p) { flags |= kObjCreature; }
  // The link is part of the object, so it has to be released before the memory around it is freed.
  ~Trooper() override { listDestroy(&m_commander); }
  ListHead m_commander;
  int8_t m_followers = 0;
};

// A registry on the stack lets go of its links before the level's objects go.
template <int N, class P>
struct LocalSquads : CommanderRegistry<N, P> {
  // The base class depends on the template parameters, so its members are only found through
  // this->.
  LocalSquads() { this->reset(); }
  // The registry goes out of scope at the end of the test body, while the troopers live on until
  // the fixture clears the level; links still held then would point into a dead stack frame.
  ~LocalSquads() { this->clear(); }
};

class SoldierKit : public CreatureKinds {};

TEST_F(SoldierKit, VariantTablesMatchPrefixesInAnyCaseFirstRowWins) {
  // Order matters: with "orcleader" first, the name "orcleader1" would match it and give 2 instead
  // of 3.
  static const ClassPrefix rows[] = {{"orcleader1", 3}, {"orcleader", 2}, {"orc2leader", 2}, {"orcarcher", 4}};
  struct Case {
    const char* name;
    int want;
  } cases[] = {{"orcleader1", 3}, {"OrcLeader1Extra", 3}, {"orcleader", 2}, {"ORCLEADER", 2},
               {"ORC2Leader", 2},  {"orcarcher7", 4},      {"orc", -1},      {"goblin", -1},
               {nullptr, -1}};
  // A name shorter than the prefixes, an unknown one and null all give back the fallback passed as
  // the last argument.
  for (const Case& c : cases) EXPECT_EQ(soldierVariantOf(c.name, rows, -1), c.want) << (c.name ? c.name : "null");
}

TEST_F(SoldierKit, FollowersJoinTheNearestCommanderLowerSlotFirstAndNotFrom600) {
  LocalSquads<3, FollowerSquads> squads;
  auto* a = new Trooper({100, 0, 0});
  auto* b = new Trooper({-100, 0, 0});
  auto* far = new Trooper({0, 700, 0});
  auto* extra = new Trooper({0, 10, 0});
  EXPECT_TRUE(squads.add(a));
  EXPECT_TRUE(squads.add(b));
  EXPECT_TRUE(squads.add(far));
  EXPECT_FALSE(squads.add(extra));  // the list is full: unregistered

  auto* s = new Trooper({0, 0, 0});
  ASSERT_TRUE(squads.join(s));
  // Both a and b are 100 away from s, and far at 700 is out of reach.
  EXPECT_EQ(squads.commanderOf(s), a);  // a tie: the lower slot
  EXPECT_EQ(a->m_followers, 1);
  EXPECT_TRUE(squads.valid(s));
  a->flags |= kObjNeverTarget;  // dying
  // The link is still there, but a dying commander no longer counts, so a soldier has to ask
  // valid() and not merely whether it has a commander.
  EXPECT_FALSE(squads.valid(s));
  // Joining again gives up the old place first; otherwise a would keep counting a follower it has
  // lost.
  ASSERT_TRUE(squads.join(s));  // leaves a, takes b
  EXPECT_EQ(a->m_followers, 0);
  EXPECT_EQ(squads.commanderOf(s), b);
  EXPECT_EQ(b->m_followers, 1);

  auto* lone = new Trooper({0, -600, 0});  // b is 608 away, the others dying or farther
  b->flags |= kObjNeverTarget;
  // With a and b both dying, far is the only live commander, and it stands 1300 away from lone.
  EXPECT_FALSE(squads.join(lone));
  EXPECT_EQ(squads.commanderOf(lone), nullptr);

  // Leaving works on a dying commander too, and its count comes back down.
  squads.leave(s);
  EXPECT_EQ(b->m_followers, 0);
  EXPECT_EQ(squads.commanderOf(s), nullptr);
  squads.leave(s);  // a second leave changes nothing
  EXPECT_EQ(b->m_followers, 0);

  // A destroyed commander leaves its slot and its followers' links empty.
  far->flags &= ~kObjNeverTarget;
  // Moved onto s, far is the one live commander within reach, since a and b are still flagged as
  // dying.
  far->pos = {0, 0, 0};
  ASSERT_TRUE(squads.join(s));
  EXPECT_EQ(squads.commanderOf(s), far);
  delete far;
  EXPECT_EQ(squads.commanderOf(s), nullptr);
  // It was added third, so it held slot 2.
  EXPECT_TRUE(squads.slots[2].empty());
  squads.remove(a);
  EXPECT_TRUE(squads.slots[0].empty());
  // Slots 0 and 2 are both empty now; the commander refused earlier takes the lower one.
  EXPECT_TRUE(squads.add(extra));
  EXPECT_EQ(kindLinked(squads.slots[0]), extra);
}

TEST_F(SoldierKit, ACommanderAt600IsNotFound) {
  LocalSquads<2, FollowerSquads> squads;
  auto* c = new Trooper({600, 0, 0});
  auto* s = new Trooper({0, 0, 0});
  squads.add(c);
  EXPECT_FALSE(squads.join(s));
  // The limit is exclusive: exactly 600 is too far, 599 is near enough.
  c->pos.x = 599.0f;
  EXPECT_TRUE(squads.join(s));
}

TEST_F(SoldierKit, PairsLinkBothWaysAndAPartneredCommanderIsNotOffered) {
  LocalSquads<10, PairSquads> pairs;
  auto* archer = new Trooper({0, 0, 0});
  auto* spear1 = new Trooper({10, 0, 0});
  auto* spear2 = new Trooper({20, 0, 0});
  pairs.add(archer);
  ASSERT_TRUE(pairs.join(spear1));
  EXPECT_EQ(pairs.commanderOf(spear1), archer);
  // Under the pair rule commanderOf answers for either partner, so the archer's link leads to its
  // guard.
  EXPECT_EQ(pairs.commanderOf(archer), spear1);
  // The archer is only 20 away, so the refusal comes from its being taken, not from the distance.
  EXPECT_FALSE(pairs.join(spear2));  // two spearmen never guard one archer
  // One partner leaving must clear both links, or the archer would stay taken and spear2 could
  // never join.
  pairs.leave(spear1);
  EXPECT_EQ(pairs.commanderOf(archer), nullptr);
  EXPECT_EQ(pairs.commanderOf(spear1), nullptr);
  EXPECT_TRUE(pairs.join(spear2));
}

TEST_F(SoldierKit, SaveWordsAreWrittenLittleEndianAndCheckedWhenRead) {
  // Each rule gives a name for the log, the lowest and highest value, and optionally the set of
  // values allowed between them; 0 there leaves just the range, so type 4 passes while weapon 4
  // does not.
  static const SaveWordRule rules[] = {{"type", 0, 5, 0},
                                       {"weapon", 0, 7, saveValues(0, 2, 3, 5, 6, 7)},
                                       {"shield", 0, 12, saveValues(0, 8, 9, 10, 11, 12)}};
  uint8_t record[20] = {};
  const int32_t words[3] = {4, 6, 9};
  // The words start at byte 8 and take 3 x 4 bytes, so the returned end of the record is 20.
  EXPECT_EQ(soldierSaveWords(record, 8, words, 3), 20);
  const uint8_t golden[12] = {4, 0, 0, 0, 6, 0, 0, 0, 9, 0, 0, 0};
  EXPECT_EQ(std::memcmp(record + 8, golden, 12), 0);
  int32_t back[3] = {};
  EXPECT_EQ(soldierLoadWords(record, 20, 8, rules, 3, back, "Trooper"), 20);
  EXPECT_EQ(back[0], 4);
  EXPECT_EQ(back[1], 6);
  EXPECT_EQ(back[2], 9);

  struct Bad {
    int at;
    int32_t value;
    int size;
    const char* line;
  } bad[] = {{8, 6, 20, "Trooper: save record holds type 6: refused"},
             {12, 4, 20, "Trooper: save record holds weapon 4: refused"},
             {12, -1, 20, "Trooper: save record holds weapon -1: refused"},
             {16, 7, 20, "Trooper: save record holds shield 7: refused"},
             {16, 64, 20, "Trooper: save record holds shield 64: refused"},
             {8, 0, 19, "Trooper: save record of 19 bytes ends before its 3 words: refused"}};
  // Each row changes one word of a good record. Weapon 4 and shield 7 are inside their ranges but
  // not in their sets, 64 is beyond the shield's maximum, and in the last row the type is valid
  // while the size is one byte short of 8 + 12.
  for (const Bad& b : bad) {
    uint8_t r[20];
    std::memcpy(r, record, 20);
    creaturePutWord(r, b.at, b.value);
    LogCapture log;
    EXPECT_EQ(soldierLoadWords(r, b.size, 8, rules, 3, back, "Trooper"), -1) << b.line;
    EXPECT_TRUE(log.contains(b.line)) << log.text();
  }
}

TEST_F(SoldierKit, EnchantmentsGiveTheElementToFightersAndOnlyTheGlowToArchers) {
  struct Case {
    int e;
    bool archer;
    int property;  // -1: none
    int glow;
  } cases[] = {{1, false, 24, 1}, {2, false, 22, 3}, {3, false, 21, 2}, {4, false, 23, 4},
               {1, true, -1, 3},  {2, true, -1, 2},  {3, true, -1, 2},  {4, true, -1, 4},
               {0, false, -1, 0}, {5, false, -1, 0}};
  for (const Case& c : cases) {
    auto* t = new Trooper({0, 0, 0});
    item::description weapon;
    // The item has to be prepared first: the checks at the end of the loop expect prefix 255 and
    // an empty second attribute even where no enchantment is applied.
    soldierPrepareWeaponItem(&weapon);
    t->glowType = 0;
    // The table is passed with a length of 5, so 0 and 5 are the values at its edges, and both
    // leave the weapon and the glow alone.
    soldierEnchant(t, &weapon, kSoldierEnchants, 5, c.e, c.archer);
    EXPECT_EQ(weapon.attributes[0].id, c.property) << c.e << c.archer;
    EXPECT_EQ(t->glowType, c.glow) << c.e << c.archer;
    if (c.property > 0) {
      const int m = skills[kSoldierEnchants[c.e].skill]->evaluateCreatureRampAtRank(0, 1);
      EXPECT_EQ(weapon.attributes[0].value[0], m);
      EXPECT_GE(weapon.attributes[0].value[1], m);
      // The upper damage may exceed the lower by at most a fifth, in whole numbers: with m = 12 it
      // lies between 12 and 14.
      EXPECT_LE(weapon.attributes[0].value[1], m + m / 5);
    }
    EXPECT_EQ(weapon.prefix, 255);
    EXPECT_EQ(weapon.attributes[1].id, -1);
  }
}

TEST_F(SoldierKit, TheRushNeedsTheRollAnEnemyFacingAwayAndNoCrowd) {
  auto* orc = new Trooper({0, 0, 0});
  auto* enemy = new Trooper({100, 0, 0});
  // Find a random state whose first draw passes the 1-in-30 roll.
  uint32_t lucky = 0;
  // Starting at 1 leaves 0 free to mean that no state was found.
  for (uint32_t s = 1; s < 10000; ++s) {
    orc->randState = s;
    if (orc->eRand() % 30 == 0) {
      // The state from before the draw is kept, because eRand moves randState on and the test has
      // to repeat that same draw.
      lucky = s;
      break;
    }
  }
  ASSERT_NE(lucky, 0u);
  struct Case {
    short enemyYaw;
    int crowd;  // other live creatures beside the enemy
    bool rush;
  } cases[] = {{0, 0, true}, {16383, 0, true}, {-16383, 0, true}, {16500, 0, false}, {-32768, 0, false},
               {0, 1, true}, {0, 2, false}};
  // The enemy stands along +x from the orc, so yaw 0 turns its back. 16383 is just inside a
  // quarter turn to either side, 16500 is past it, and -32768 faces the orc. One bystander is
  // tolerated, two are a crowd.
  for (const Case& c : cases) {
    enemy->yaw = c.enemyYaw;
    std::vector<Trooper*> crowd;
    for (int i = 0; i < c.crowd; ++i) crowd.push_back(new Trooper({100.0f + 5.0f * i, 5, 0}));
    // Set again for each row, so that the roll passes and the result rests on yaw and crowd alone.
    orc->randState = lucky;
    EXPECT_EQ(soldierRushTest(orc, enemy), c.rush) << c.enemyYaw << " " << c.crowd;
    // Bystanders left alive would be counted in the next row.
    for (Trooper* t : crowd) delete t;
  }
  orc->randState = lucky + 1;
  enemy->yaw = 0;
  int rushes = 0;
  // With the other conditions met, 3000 rolls at 1 in 30 average 100 rushes, well inside the
  // limits below.
  for (int i = 0; i < 3000; ++i) rushes += soldierRushTest(orc, enemy);
  EXPECT_GT(rushes, 50);
  EXPECT_LT(rushes, 160);
}

TEST_F(SoldierKit, ARaisedBodyStandsUpGlowingAndGivesNoTreasure) {
  auto* shaman = new Trooper({0, 0, 0});
  auto* body = new Trooper({50, 0, 0});
  // These two flags make the trooper pass for a fallen body, which soldierBodiesNear counts; it
  // lies 50 away, within the 96 asked for.
  body->flags |= kObjPassable | kObjNeverTarget;
  EXPECT_EQ(soldierBodiesNear(shaman, 96.0f), 1);
  soldierRaise(shaman, nullptr, 0);
  EXPECT_EQ(shaman->glowColour[2], 255);
  EXPECT_EQ(shaman->flashColour[3], 150);
  soldierRevive(body);
  // Clearing both flags makes it solid and a target again, and is why the body count below drops
  // to 0.
  EXPECT_EQ(body->flags & (kObjPassable | kObjNeverTarget), 0u);
  EXPECT_TRUE(body->creatureFlags & kCreatureSpawnedDead);
  EXPECT_EQ(body->glowColour[3], 50);
  EXPECT_TRUE(onRunList(body));
  EXPECT_EQ(soldierBodiesNear(shaman, 96.0f), 0);
}

TEST_F(SoldierKit, RemainsSkipWhatCannotBeMade) {
  auto* t = new Trooper({0, 0, 0});
  floorClear();
  // Counted after the floor is cleared, so a decal would show as a higher number.
  const int before = spriteCount;
  t->flags |= kObjNoGridDraw;  // disintegrating: no decal
  soldierDeathDecal(t, 30.0f, 30, 10);
  EXPECT_EQ(spriteCount, before);
  // No weapon row, or no map: nothing falls.
  static GameObject::resourceMap map[] = {{"gear.lmp"}, {"sword.vif"}, {"sword.tex"}, {nullptr}};
  EXPECT_EQ(soldierDropGear(t, map, 0, 1, 0, 0x4101), nullptr);
  // Here the row is a valid one, so the missing map alone stops the drop.
  EXPECT_EQ(soldierDropGear(t, nullptr, 1, 1, 0, 0x4101), nullptr);
  // No model, or a model without shadow points: no point is picked (and
  // no random number is drawn); with points, one of them.
  Point3 p{};
  EXPECT_FALSE(soldierShadowPoint(t, nullptr, &t->anim, t->pos, 0, 1.0f, &p));
  auto model = [](std::vector<toolwriters::ModelShadowPoint> points) {
    toolwriters::ModelWriter w(1);
    w.setChunk(0, 0, {});
    w.setShadowPoints(points);
    const toolwriters::Bytes bytes = w.build();
    // The built bytes die when the lambda returns, while the model is used in place afterwards, so
    // they are copied to engine memory first.
    void* at = memAlloc(static_cast<int>(bytes.size()), "shadow test model");
    std::memcpy(at, bytes.data(), bytes.size());
    modelInitModel(at, static_cast<int>(bytes.size()), "shadowless.vif");
    return static_cast<_modelHeader*>(at);
  };
  _modelHeader* bare = model({});
  const uint32_t drawn = t->randState;
  EXPECT_FALSE(soldierShadowPoint(t, bare, &t->anim, t->pos, 0, 1.0f, &p));
  // An unchanged state proves that no number was drawn; a stray draw would shift each later random
  // choice of this creature.
  EXPECT_EQ(t->randState, drawn);
  // With a single point the pick is certain, whatever number is drawn.
  _modelHeader* shaded = model({{{0, 0, 40}, 0x0A00, 0}});
  p = {};
  EXPECT_TRUE(soldierShadowPoint(t, shaded, nullptr, {100, 0, 0}, 0, 1.0f, &p));
  EXPECT_NEAR(p.z, 40.0f, 1.0f);
}

TEST_F(SoldierKit, ArrowsLeaveWithTheirSpreadAndKind) {
  auto* archer = new Trooper({0, 0, 0});
  for (int i = 0; i < 50; ++i) {
    const short y = soldierSpreadYaw(archer, 1000);
    // The spread runs from -900 to 899 around the given yaw, 1800 values in all, which is why the
    // upper limit is 1899 and not 1900.
    EXPECT_GE(y, 100);
    EXPECT_LE(y, 1899);
    const Point3 v = soldierArrowVelocity(archer, 0);
    // Yaw 0 sends the whole 400 along x; only the climb varies, from -30 to 29.
    EXPECT_NEAR(v.x, 400.0f, 0.01f);
    EXPECT_GE(v.z, -30.0f);
    EXPECT_LE(v.z, 29.0f);
  }
  GameObject* plain = soldierLooseArrow(archer, kArrowPlain, archer->pos, soldierElementStart(archer), 0,
                                        {400, 0, 0}, 2, 5);
  ASSERT_NE(plain, nullptr);
  EXPECT_NE(dynamic_cast<MissileWeapon*>(plain), nullptr);
  EXPECT_EQ(static_cast<MissileWeapon*>(plain)->maxDamage, 5);
  // The same call with another kind must yield the cold arrow's own class, not a plain missile.
  GameObject* cold = soldierLooseArrow(archer, kArrowCold, archer->pos, soldierElementStart(archer), 0, {}, 2, 5);
  EXPECT_NE(dynamic_cast<ColdArrowProjectile*>(cold), nullptr);
}

TEST_F(SoldierKit, TheBossMeterStaysQuietOnItsQuietLevel) {
  auto* boss = new Trooper({0, 0, 0});
  boss->health = 77.0f;
  std::snprintf(levelName.current, sizeof levelName.current, "%s", "gothic1");
  // Emptied first, so that a name left by an earlier test cannot hide whether the call wrote one.
  bossMeterName[0] = 0;
  soldierBossMeter(boss, "SuperOrc", "gothic1");
  EXPECT_STREQ(bossMeterName, "");
  std::snprintf(levelName.current, sizeof levelName.current, "%s", "marches");
  // The same arguments on another level now fill the meter, so it was the level name that kept it
  // quiet.
  soldierBossMeter(boss, "SuperOrc", "gothic1");
  EXPECT_STREQ(bossMeterName, "SuperOrc");
  EXPECT_EQ(bossMeterCurrent, 77);
}

}  // namespace
