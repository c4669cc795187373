// A cleric on the sample disc, booted headless into the town: the second
// spell button heals the wounded cleric under a dome of light, then the
// first throws holy strike at a creature standing ahead. The creature loses
// what the skill's table gives, the burst's light and sparks show in the
// picture, and the cleric's spell list is empty again.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <typeinfo>
#include <vector>

#include "gamecore/creatures1/creature.h"
#include "gamecore/kernel/lump.h"
#include "gamecore/kernel/text.h"
#include "gamecore/player/player.h"
#include "gamecore/player/playerobj.h"
#include "gamecore/skills/registry.h"
#include "platform/input/pad.h"
#include "tests/gamecore/creatures1/level_boot.h"

namespace {

using namespace creaturetests;

struct ClericWatch {
  int playerClass = -1;
  Creature* target = nullptr;
  float targetHealth = 0.0f;  // when placed
  float healthBeforeHeal = 0.0f, maxHealth = 0.0f, mostHealth = 0.0f;
  bool healing = false;  // a healing spell ran on the cleric
  int strikeSeen = -1, strikeGone = -1;
  Point3 burstAt{};
  float targetHealthAfter = 0.0f;
  bool spellsEmptyAfter = false;
  bool resources = false;  // the icons, sounds and texts the cleric's skills look up
};
ClericWatch& clericWatch() {
  static ClericWatch w;
  return w;
}

constexpr int kHealPress = 2, kStrikePress = 80;

bool clericHasResources() {
  for (const char* icon : {"icholybolt.tex", "ichealing.tex", "icholyshield.tex", "icblessed.tex", "icblank.tex"})
    if (!lumpQueryResource("icons.lmp", icon)) return false;
  for (const char* fx : {"spel_he_hstrike.anm", "spel_he_hstrike_hit.anm", "spel_he_heal.anm", "spel_he_hshield.anm",
                         "spel_he_unshield.anm", "spel_de_disbolt_hit.anm"})
    if (!lumpQueryResource("fx.lmp", fx)) return false;
  return skillHolyStrike.getIcon() != nullptr && textGetStringNoNotFound("holystrike_name") != nullptr &&
         textGetStringNoNotFound("holystrike_rankdesc1") != nullptr;
}

void watchCleric(int field) {
  ClericWatch& w = clericWatch();
  Player* cleric = playerGetObject(0);
  if (!cleric) return;
  playerStruct& rec = player[0];
  uint16_t buttons = 0;
  if (field == 0) {
    w.playerClass = rec.playerClass;
    w.resources = clericHasResources();
    rec.pendingHealth = 0.0f;
    rec.health = 0.5f * rec.maxHealth;
    w.maxHealth = rec.maxHealth;
    givePlayerSkill(kSkillHealing, 0);
    // A creature 250 units ahead, inside the cast's 340-unit reach.
    const float d = 250.0f;
    w.target = new Creature({cleric->pos.x + icos(cleric->yaw) * d, cleric->pos.y + isin(cleric->yaw) * d, cleric->pos.z},
                            0, nullptr, 100.0f, nullptr);
    w.target->radius = 20.0f;
    w.target->height = 60.0f;
    objectUpdateInGrid(w.target);
    w.targetHealth = w.target->health;
  }
  if (field == kHealPress - 1) w.healthBeforeHeal = rec.health;
  if (field >= kHealPress && field < kHealPress + 15) buttons = static_cast<uint16_t>(spellButton2[0]);
  if (field >= kStrikePress && field < kStrikePress + 15) buttons = static_cast<uint16_t>(spellButton1[0]);
  if (field < kStrikePress) {
    // Enough for healing's 88 at any level.
    rec.energy = std::max(rec.maxEnergy, 100.0f);
    w.mostHealth = std::max(w.mostHealth, rec.health);
    if (cleric->checkIfSpellIsRunning(typeid(SpellHealing))) w.healing = true;
  }
  hostPadSetInput(0, 0, HostPadInput{buttons});

  const std::vector<HolyStrike*> strikes = levelObjectsOf<HolyStrike>();
  if (!strikes.empty()) {
    if (w.strikeSeen < 0) w.strikeSeen = field;
    w.burstAt = strikes.front()->pos;
  } else if (w.strikeSeen >= 0 && w.strikeGone < 0) {
    // The burst: the picture is taken two fields on, with its light and
    // sparks about the point.
    w.strikeGone = field;
    w.targetHealthAfter = w.target->health;
    w.spellsEmptyAfter = cleric->spells.first == nullptr;
    hostSessionSetFrameLimit(hostSessionFrames() + 2);
  }
}

class ClericBoot : public LevelBoot {};

TEST_F(ClericBoot, HealsThenThrowsHolyStrikeAtACreatureAhead) {
  character = 4;
  clericWatch() = ClericWatch{};
  const std::vector<uint32_t> px = runLevel("varnholt", 400, "cleric_holy_strike.png", watchCleric);
  ClericWatch& w = clericWatch();
  EXPECT_EQ(w.playerClass, 1) << "--character 4 makes a cleric";
  EXPECT_TRUE(w.resources) << "the disc holds the skills' icons, sound sequences and texts";

  // Healing at rank 1: 15 % of the maximum over its 51 frames.
  EXPECT_TRUE(w.healing);
  EXPECT_GE(w.mostHealth - w.healthBeforeHeal, 0.14f * w.maxHealth);

  // Holy strike at rank 1 against a living creature: 18 to 22, the resolver
  // landing between the minimum and the roll + 1.
  ASSERT_GE(w.strikeSeen, kStrikePress) << "no strike was thrown";
  ASSERT_GT(w.strikeGone, w.strikeSeen) << "the strike never burst";
  const float lost = w.targetHealth - w.targetHealthAfter;
  EXPECT_GE(lost, 18.0f);
  EXPECT_LT(lost, 23.0f);
  EXPECT_TRUE(w.spellsEmptyAfter) << "the heal has ended and the strike is no spell";

  // The burst: bright light and sparks about the point. Their colour is not
  // probed: the sample disc has no particle texture yet, so the sparks take
  // whatever the texture memory holds there.
  ASSERT_FALSE(px.empty());
  const auto [bx, by] = pictureOf({w.burstAt.x, w.burstAt.y, w.burstAt.z});
  const int bright = pixelsNear(px, {bx, by}, 40, [](int r, int g, int b) { return std::max({r, g, b}) > 230; });
  EXPECT_GT(bright, 60) << "the burst at (" << bx << ", " << by << ")";
}

}  // namespace
