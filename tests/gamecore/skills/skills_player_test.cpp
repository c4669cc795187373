// The skills as a real player meets them: the holy shield in the player's
// hurt handler, the blessing and the Regeneration skill in its energy
// regeneration, and the generic weapon skills' rank descriptions.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "gamecore/kernel/text.h"
#include "gamecore/player/playerfight.h"
#include "gamecore/skills/registry.h"
#include "tests/gamecore/player/player_fixture.h"
#include "tools/writers/bytes.h"
#include "tools/writers/level/uni_writer.h"

namespace {

// Fixture for tests that read player slot 0. Each test works on the global player[0] record and on
// the object returned by cleric(), which belongs to that slot, so the two have to be used
// together.
class SkilledPlayer : public PlayerStep {
 protected:
  void SetUp() override {
    // A boot run earlier in this program leaves its players' objects behind
    // in pools it has since wiped.
    for (int n = 0; n < 4; ++n) playerSetObject(n, nullptr);
    // Runs after the four slots are emptied, so the base set-up starts from null players rather
    // than leftover pointers.
    PlayerStep::SetUp();
  }
  // A cleric (class 1) of full health and the given energy.
  Player* cleric(float energy) {
    Player* p = hero(0, {0, 0, 0}, 1);
    // Health and maximum are both 200, so a hit of 100 leaves the player alive and the expected
    // health is simply 200 minus the loss.
    player[0].health = player[0].maxHealth = 200.0f;
    player[0].maxEnergy = 100.0f;
    player[0].energy = energy;
    player[0].stunResistance = 1.0f;
    return p;
  }
  // The energy one regeneration step gives.
  static float gain(Player* p, float from) {
    // Overwrites the slot's energy before the step, so successive calls don't add up. The result
    // is read from player[0], so p must be the object of slot 0.
    player[0].energy = from;
    p->playerRegenerateEnergy();
    return player[0].energy - from;
  }
};

TEST_F(SkilledPlayer, TheHolyShieldTakesItsShareOfEveryHitFromEnergy) {
  struct Case {
    const char* what;
    bool shield;
    float energy;
    // Health lost and energy left after one hit of 100. With 3 energy and a share of 5 the player
    // still loses only 95, and energy stops at 0 instead of going to -2.
    float lost, energyAfter;
  } cases[] = {
      {"no shield", false, 50.0f, 100.0f, 50.0f},
      {"a shield: 5 of 100 move to energy", true, 50.0f, 95.0f, 45.0f},
      {"less energy than the share: the whole share still comes off", true, 3.0f, 95.0f, 0.0f},
      {"no energy: no share", true, 0.0f, 100.0f, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Player* p = cleric(c.energy);
    // Cast at rank 1, where the shield's share is 5 percent.
    if (c.shield) p->addSpell(skillHolyShield.cast(1, p, p->pos, 0));
    p->msg_hurt(100.0f, nullptr, 0);
    // Health and energy are checked only after both calls: the hit is reported first, then the
    // damage handler is run on it.
    p->playerDamageHandler();
    EXPECT_FLOAT_EQ(player[0].health, 200.0f - c.lost);
    EXPECT_FLOAT_EQ(player[0].energy, c.energyAfter);
    // Slot 0 is used again by the next case, so this hero and its shield have to go first.
    delete p;
  }
}

TEST_F(SkilledPlayer, BlessingAndRegenerationRaiseTheEnergyGain) {
  Player* p = cleric(0.0f);
  // The plain gain is measured, not written down, so the test depends on the ratios alone and
  // survives a change of the base rate.
  const float plain = gain(p, 0.0f);
  // With a plain gain of zero every product below would be zero too, and the comparisons would
  // prove nothing.
  ASSERT_GT(plain, 0.0f);
  p->addSpell(skillBlessed.cast(1, p, p->pos, 0));
  EXPECT_FLOAT_EQ(gain(p, 0.0f), plain * 1.9f) << "a rank-1 blessing adds 90 %";
  // Rank 2 gives 10 + 5 = 15 percent. The bonuses multiply: 1.9 * 1.15 = 2.185, where adding them
  // would give 2.05.
  playerSetSkillRank(0, kSkillRegeneration, 2);
  EXPECT_FLOAT_EQ(gain(p, 0.0f), plain * 1.9f * 1.15f) << "Regeneration 2 adds 15 % after the blessing";
  // Only the spell ends. The skill rank stays in the player's record, so its 15 percent must
  // remain.
  p->terminateSpell(typeid(SpellBlessed));
  EXPECT_FLOAT_EQ(gain(p, 0.0f), plain * 1.15f);
  delete p;
}

TEST(WeaponSkills, RankDescriptionsPassTheirNumber) {
  // A private table of three templates makes the expected strings exact, whatever the real texts
  // say. The same address is handed over for removal below, so the buffer has to stay in place
  // until then.
  const toolwriters::Bytes table =
      toolwriters::buildTextTable({{"BluntDesc", u"blunt %d"}, {"SlashingDesc", u"slash %d"},
                                   {"damagePerSecond", u"poison %d"}});
  textAddText(const_cast<uint8_t*>(table.data()));
  // The weapon numbers start at 15 and grow by 5 a rank, so blunt at rank 4 is 15 + 3 * 5 = 30.
  // Rank 0 gives 0 rather than 10.
  struct Case {
    Skill* skill;
    int rank;
    const char16_t* text;
  } cases[] = {
      {&skillBlunt, 0, u"blunt 0"},    {&skillBlunt, 1, u"blunt 15"},    {&skillBlunt, 4, u"blunt 30"},
      {&skillSlashing, 2, u"slash 20"}, {&skillResistPoison, 3, u"poison 15"},
  };
  for (const Case& c : cases) {
    unsigned short buf[kRankTextUnits];
    c.skill->getRankDescription(buf, c.rank);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(buf)), c.text) << c.skill->name << " " << c.rank;
  }
  // Taken out again before the local buffer dies and before other tests look up the same keys.
  textRemoveText(const_cast<uint8_t*>(table.data()));
}

// The sample disc's skill texts: the same keys in all four languages, a
// name and a description for every skill of the registry, and every rank
// description of the skills built so far filled in at every rank.
TEST(SkillTexts, EveryLanguageNamesAndDescribesEverySkill) {
  namespace fs = std::filesystem;
  // Found from this source file's own path: three folders up from tests/gamecore/skills, then down
  // into data/text.
  const fs::path folder = fs::path(__FILE__).parent_path() / "../../../data/text";
  // One key set and one table per file, in the order of the file list, so index 0 is skills.txt,
  // the reference for the others.
  std::vector<std::set<std::string>> keys;
  std::vector<toolwriters::Bytes> tables;
  for (const char* file : {"skills.txt", "skills_fr.txt", "skills_ge.txt", "skills_sp.txt"}) {
    const toolwriters::Bytes text = toolwriters::readHostFile((folder / file).string());
    const std::vector<toolwriters::TextRecord> records =
        toolwriters::parseTextSource(std::string(text.begin(), text.end()));
    keys.emplace_back();
    // A set ignores order and repeated keys, so the languages are compared only by which keys they
    // have.
    for (const toolwriters::TextRecord& r : records) keys.back().insert(r.key);
    tables.push_back(toolwriters::buildTextTable(records));
  }
  for (size_t l = 1; l < keys.size(); ++l) EXPECT_EQ(keys[l], keys[0]) << "language " << l;
  // Ids 1 to 61 are the filled slots of the registry; two of them share the name hatebeam and so
  // the same pair of keys.
  for (int id = 1; id <= 61; ++id)
    for (const char* form : {"_name", "_desc"})
      EXPECT_TRUE(keys[0].count(std::string(skills[id]->name) + form)) << skills[id]->name << form;
  for (const char* k : {"enemy", "enemies", "immune", "resist"}) EXPECT_TRUE(keys[0].count(k)) << k;

  // This list is kept by hand: a skill left out of it is not checked by the loop below.
  Skill* const built[] = {&skillDodge,        &skillArchery,     &skillRegeneration, &skillLifeTap,
                          &skillRiposte,      &skillCriticalHit, &skillRangerCriticalHit, &skillHealing,
                          &skillMinorHealing, &skillBlessed,     &skillHolyStrike,   &skillHolyShield,
                          &skillUndeadShield, &skillBlunt,       &skillSlashing,     &skillResistPoison,
                          &skillBash,         &skillShieldBash,  &skillCharge,       &skillGroundPound,
                          &skillAncestralCall, &skillHarmTouch, &skillCyclone, &skillHammerOfWrath,
                          &skillFireArrow,    &skillColdArrow,   &skillPoisonArrow,  &skillExplodeArrow,
                          &skillMultiFire,    &skillLightningWeapons, &skillFireWeapons, &skillColdWeapons};
  for (toolwriters::Bytes& table : tables) {
    // One language is registered at a time and removed before the next, since all four tables
    // carry the same keys.
    textAddText(table.data());
    for (Skill* skill : built)
      for (int rank = 0; rank <= 10; ++rank) {
        unsigned short buf[kRankTextUnits];
        skill->getRankDescription(buf, rank);
        const std::u16string text(reinterpret_cast<const char16_t*>(buf));
        EXPECT_EQ(text.find(u"NF:"), std::u16string::npos) << skill->name << " " << rank;
        // Requires a digit in the finished text, so a template whose %d was never filled in fails,
        // also at rank 0.
        EXPECT_NE(text.find_first_of(u"0123456789"), std::u16string::npos) << skill->name << " " << rank;
      }
    textRemoveText(table.data());
  }
}

}  // namespace
