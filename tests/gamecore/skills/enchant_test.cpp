// Lightning, fire and cold weapons on real players: the charge the cast
// writes, the player rule that never overwrites an element, the sharing box
// from rank 6 and the 26-frame shared charge; and the creature rule.
#include <gtest/gtest.h>

#include <typeinfo>

#include "gamecore/kernel/gameloop.h"
#include "gamecore/kernel/text.h"
#include "gamecore/player/item.h"
#include "gamecore/skills/registry.h"
#include "tests/gamecore/player/player_fixture.h"
#include "tools/writers/level/uni_writer.h"

namespace {

// Casts the three elemental weapon skills on players built by the fixture and checks the attribute
// each leaves in the wielded weapon's slots. A test casts through the helper here, which hands the
// spell to its caster, then steps frames so that spells and charge counts run down together, and
// reads the weapon again. The global frame number is shared by these tests, and sharing between
// players is timed by it. The last test needs no player: it works on a bare item, the skills' cost
// tables and their rank texts.
class Enchanted : public PlayerStep {
 protected:
  void SetUp() override {
    // Empties the player slots before the base fixture runs, so no player registered earlier is
    // still found through them.
    for (int n = 0; n < 4; ++n) playerSetObject(n, nullptr);
    PlayerStep::SetUp();
  }
  void TearDown() override {
    gameInitSkillRamps();
    PlayerStep::TearDown();
  }
  static item::description* weapon(int n) {
    playerStruct& rec = player[n];
    // The mask keeps the set index at 0 or 1, whatever else the field holds.
    return rec.itemAt(rec.weaponSet[rec.activeWeaponSet & 1]);
  }
  static const item::description::Attribute* element(int n, int id) { return item::findAttribute(weapon(n), id); }
  // Casts like the player's cast path and keeps the spell on the caster.
  static Spell* cast(Skill& s, Player* p, int rank) {
    // Null comes back both for a refusal here and for a cast that yields no spell, so callers
    // assert on the result before reading the weapon.
    if (!s.canCast(p)) return nullptr;
    Spell* spell = s.cast(rank, p, p->pos, p->yaw);
    if (spell) p->addSpell(spell);
    return spell;
  }
  // One frame of the spells and of the charges' counts.
  static void frame(std::initializer_list<Player*> ps) {
    // The frame number moves once per call, not once per player. Within a player, spells run
    // before the timers, so a charge written by a spell already loses one count in the same frame.
    frameNm = frameAfter(1);
    for (Player* p : ps) {
      p->runSpells(p->pos);
      p->playerProcessEffectTimers();
    }
  }
};

TEST_F(Enchanted, ACastChargesTheWieldedWeaponAndARecastIsRefused) {
  struct Case {
    Skill* skill;
    int id, rank, a, b, frames;
  } cases[] = {
      {&skillLightningWeapons, 24, 1, 6, 7, 750},
      {&skillFireWeapons, 21, 1, 21, 25, 750},
      {&skillColdWeapons, 22, 3, 18, 22, 950},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.skill->name);
    Player* p = hero(0);
    ASSERT_NE(weapon(0), nullptr);
    ASSERT_NE(weapon(0)->entry(), nullptr) << "the warrior wields a weapon";
    ASSERT_NE(cast(*c.skill, p, c.rank), nullptr);
    const item::description::Attribute* a = element(0, c.id);
    ASSERT_NE(a, nullptr);
    // Values 0 and 1 are the damage range and value 2 the frames left. No frame has run since the
    // cast, so the count is still whole, 750 for lightning at rank 1.
    EXPECT_EQ(a->value[0], c.a);
    EXPECT_EQ(a->value[1], c.b);
    EXPECT_EQ(a->value[2], c.frames);
    EXPECT_EQ(c.skill->canCast(p), 0) << "one of a kind at a time";
    EXPECT_EQ(skillLightningWeapons.canCast(p) && skillFireWeapons.canCast(p) && skillColdWeapons.canCast(p), 0);
    // The charge runs out on its own count, the spell at the same time.
    for (int i = 0; i < c.frames; ++i) frame({p});
    EXPECT_EQ(element(0, c.id), nullptr);
    EXPECT_EQ(c.skill->canCast(p), 1);
    delete p;
  }
}

TEST_F(Enchanted, ThePlayerRuleNeverOverwritesAnElement) {
  struct Case {
    const char* what;
    // Each row is id, minimum, maximum, frames. An id of -1 marks a free slot, and 0 frames on a
    // live attribute means it has no time limit.
    int slots[4][4];  // what the weapon holds before the cast
    int16_t expectFirst[4];
  } cases[] = {
      {"its own fire", {{21, 3, 5, 0}, {-1}, {-1}, {-1}}, {21, 3, 5, 0}},
      {"a shared charge still running", {{21, 15, 17, 20}, {-1}, {-1}, {-1}}, {21, 15, 17, 20}},
      {"four other attributes", {{1, 5, 5, 0}, {2, 5, 5, 0}, {3, 5, 5, 0}, {4, 5, 5, 0}}, {1, 5, 5, 0}},
      {"a spent slot of the element (minimum 0)", {{21, 0, 0, 0}, {-1}, {-1}, {-1}}, {21, 21, 25, 750}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Player* p = hero(0);
    item::description* w = weapon(0);
    // All four slots are written, so whatever the hero's weapon came with cannot affect the case.
    for (int i = 0; i < 4; ++i)
      w->attributes[i] = {static_cast<int16_t>(c.slots[i][0]),
                          {static_cast<int16_t>(c.slots[i][1]), static_cast<int16_t>(c.slots[i][2]),
                           static_cast<int16_t>(c.slots[i][3])}};
    // The cast itself succeeds in every case, even where the weapon must stay as it was; only the
    // charge is withheld.
    ASSERT_NE(cast(skillFireWeapons, p, 1), nullptr);
    EXPECT_EQ(w->attributes[0].id, c.expectFirst[0]);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(w->attributes[0].value[k], c.expectFirst[k + 1]) << k;
    int fire = 0;
    for (const auto& a : w->attributes) fire += a.id == 21;
    // Four foreign attributes leave no room, so zero is allowed there; two would mean a second
    // fire entry was added beside the first.
    EXPECT_LE(fire, 1);
    delete p;
  }
  EXPECT_EQ(chargeWeaponItem(nullptr, 24, 1, 2, 3), 0);
  item::description empty;
  EXPECT_EQ(chargeWeaponItem(&empty, 24, 1, 2, 3), 0) << "an empty hand";
}

TEST_F(Enchanted, SharingStartsAtRankSixInABoxOf96AndEndsWithin26FramesOfLeaving) {
  struct Case {
    int rank;
    float distance;
    bool shared;
  } cases[] = {{5, 40.0f, false}, {6, 90.0f, true}, {6, 140.0f, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rank);
    SCOPED_TRACE(c.distance);
    Player* caster = hero(0);
    Player* friendOf = hero(1, {c.distance, 0, 0});
    objectUpdateInGrid(friendOf);
    ASSERT_NE(cast(skillLightningWeapons, caster, c.rank), nullptr);
    // Up to the first sharing pass.
    do frame({caster, friendOf});
    while (frameNm % 25 != 0);
    // The loop stops on a frame number divisible by 25, so the charge is read in the very frame it
    // was shared.
    const item::description::Attribute* a = element(1, 24);
    ASSERT_EQ(a != nullptr, c.shared);
    if (!c.shared) {
      delete caster;
      delete friendOf;
      continue;
    }
    // P3 at rank 6 is 21, drawn up to a fifth more, for 26 frames.
    EXPECT_EQ(a->value[0], 21);
    EXPECT_GE(a->value[1], 21);
    // A fifth of 21 is 4.2, so the draw adds 4 at most.
    EXPECT_LE(a->value[1], 25);
    EXPECT_EQ(a->value[2], 25) << "26 frames, one of them counted";
    // The caster's own weapon keeps its own, longer charge.
    ASSERT_NE(element(0, 24), nullptr);
    EXPECT_EQ(element(0, 24)->value[0], 16);
    friendOf->pos.x = 300.0f;
    // The position was written directly, so the grid has to be told of the move.
    objectUpdateInGrid(friendOf);
    int kept = 0;
    // The attribute is looked up afresh on each pass, and the cap of 100 ends the loop if the
    // charge never lapses.
    while (element(1, 24) && kept < 100) {
      frame({caster, friendOf});
      ++kept;
    }
    // The next sharing pass comes 25 frames later; renewing the charge there would carry the count
    // well past 26.
    EXPECT_LE(kept, 26);
    EXPECT_GE(kept, 1);
    delete caster;
    delete friendOf;
  }
}

TEST(WeaponEnchantRows, CreatureRuleCostsAndDescriptions) {
  item::description blade;
  // An untimed lightning attribute takes slot 0, so fire has to land in slot 1 and leave it alone.
  blade.attributes[0] = {24, {1, 1, 0}};
  // Fire weapons' creature ramp at rank 2: 6; the draw 65,535 adds trunc(1.19...) = 1.
  applyCreatureEnchant(&blade, 21, &skillFireWeapons, 2, 65535);
  EXPECT_EQ(blade.attributes[1].id, 21);
  EXPECT_EQ(blade.attributes[1].value[0], 6);
  EXPECT_EQ(blade.attributes[1].value[1], 7);
  EXPECT_EQ(blade.attributes[1].value[2], 0) << "no time limit";
  // A draw of 0 adds nothing to the minimum of 4. Unlike the player rule, this one replaces a live
  // attribute of the same element.
  applyCreatureEnchant(&blade, 21, &skillFireWeapons, 1, 0);
  EXPECT_EQ(blade.attributes[1].value[0], 4) << "the same kind is replaced, not added";
  EXPECT_EQ(blade.attributes[2].id, -1);

  struct Cost {
    Skill* skill;
    int rank;
    float energy;
    int level;
  } costs[] = {{&skillLightningWeapons, 1, 102, 12}, {&skillLightningWeapons, 3, 120, 12},
               {&skillFireWeapons, 2, 205, 20},      {&skillColdWeapons, 4, 164, 15}};
  for (const Cost& c : costs) {
    EXPECT_FLOAT_EQ(c.skill->getEnergyCost(c.rank), c.energy) << c.skill->name;
    EXPECT_EQ(c.skill->getLevelRequirement(c.rank), c.level);
    EXPECT_EQ(c.skill->getSkillPointCost(c.rank), 1);
  }

  const toolwriters::Bytes table = toolwriters::buildTextTable(
      {{"lightningweapons_rankdesc1", u"one %d-%d %d"}, {"lightningweapons_rankdesc2", u"two %d-%d %d %d %d-%d"}});
  // The same pointer is passed again to remove the table, so the buffer must outlive both
  // descriptions.
  textAddText(const_cast<uint8_t*>(table.data()));
  unsigned short buf[kRankTextUnits];
  skillLightningWeapons.getRankDescription(buf, 5);
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(buf)), u"one 14-17 23");
  // Rank 6 switches to the second text, whose last pair, 21-25, is the shared range checked above.
  skillLightningWeapons.getRankDescription(buf, 6);
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(buf)), u"two 16-19 25 8 21-25");
  textRemoveText(const_cast<uint8_t*>(table.data()));
}

}  // namespace
