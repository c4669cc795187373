// A wizard on the sample disc, booted headless into the town with the town's
// creatures taken away: the second spell button, given the fire storm,
// calls the storm down on a creature standing ahead. The creature burns on
// the storm's beat by what the skill's table gives, boulders fall and show
// in the picture, and the disc holds the icons, sound
// sequences, texts and models of the second wizard tree's abilities.
#include <gtest/gtest.h>

#include <algorithm>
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

struct StormWatch {
  int playerClass = -1;
  bool resources = false;
  Creature* target = nullptr;
  float targetHealth = 0.0f;
  int stormSeen = -1, boulders = 0;
  Point3 stormAt{};
  float lostWhileStorm = 0.0f;
  float firstLoss = 0.0f;
};
StormWatch& stormWatch() {
  static StormWatch w;
  return w;
}

constexpr int kStormCastPress = 10;

bool stormHasResources() {
  for (const char* icon : {"icconeoffrost.tex", "icconeoffire.tex", "icfirestorm.tex", "icfroststorm.tex",
                           "icfireflares.tex", "icengulfingdarkness.tex", "icblindinglight.tex",
                           "icdismissundead.tex", "icrepulseundead.tex"})
    if (!lumpQueryResource("icons.lmp", icon)) return false;
  for (const char* fx : {"spel_ew_cfrost.anm", "spel_ew_cfire.anm", "spel_ew_firestorm.anm", "spel_ew_flares.anm",
                         "spel_ew_flares_hit.anm", "spel_ew_froststorm.anm", "spel_de_engulf.anm",
                         "spel_he_blindlight.anm", "spel_he_dismiss.anm", "spel_hit_mm.anm", "spel_he_repulse.anm",
                         "boulder.vif", "boulder.tex", "skull.vif", "skull.tex"})
    if (!lumpQueryResource("fx.lmp", fx)) return false;
  for (const char* key : {"coneoffrost_rankdesc", "coneoffire_rankdesc", "firestorm_rankdesc1", "firestorm_rankdesc2",
                          "froststorm_rankdesc", "fireflares_rankdesc1", "fireflares_rankdesc3", "darkness_rankdesc",
                          "blindinglight_rankdesc", "dismissundead_rankdesc", "repulseundead_rankdesc"})
    if (!textGetStringNoNotFound(key)) return false;
  return true;
}

void watchWizard(int field) {
  StormWatch& w = stormWatch();
  Player* wizard = playerGetObject(0);
  if (!wizard) return;
  playerStruct& rec = player[0];
  uint16_t buttons = 0;
  if (field == 0) {
    w.playerClass = rec.playerClass;
    w.resources = stormHasResources();
    removeAllCreatures();
    givePlayerSkill(kSkillFireStormSpell, 0);
    for (int slot = 0; slot < 15; ++slot)
      if (rec.spellBook[slot].type == kSkillFireStormSpell) rec.quickSpell[1] = static_cast<int8_t>(slot);
    // A creature where a rank-1 storm comes down: 24 ahead of the hands.
    const float d = 30.0f;
    w.target = new Creature({wizard->pos.x + icos(wizard->yaw) * d, wizard->pos.y + isin(wizard->yaw) * d, wizard->pos.z},
                            0, nullptr, 1000.0f, nullptr);
    w.target->radius = 20.0f;
    w.target->height = 60.0f;
    objectUpdateInGrid(w.target);
    w.targetHealth = w.target->health;
  }
  rec.energy = std::max(rec.maxEnergy, 200.0f);
  if (field >= kStormCastPress && field < kStormCastPress + 15) buttons = static_cast<uint16_t>(spellButton2[0]);
  hostPadSetInput(0, 0, HostPadInput{buttons});

  const std::vector<FireStorm*> storms = levelObjectsOf<FireStorm>();
  if (!storms.empty()) {
    if (w.stormSeen < 0) w.stormSeen = field;
    w.stormAt = storms.front()->pos;
    if (w.firstLoss == 0.0f && w.target->health < w.targetHealth) w.firstLoss = w.targetHealth - w.target->health;
    w.lostWhileStorm = w.targetHealth - w.target->health;
  }
  w.boulders = std::max(w.boulders, static_cast<int>(levelObjectsOf<FireStormFlare>().size()));
}

class WizardFireBoot : public LevelBoot {};

TEST_F(WizardFireBoot, CallsAFireStormDownOnACreatureAhead) {
  character = 6;
  stormWatch() = StormWatch{};
  const std::vector<uint32_t> px = runLevel("varnholt", 90, "wizard_fire_storm.png", watchWizard);
  StormWatch& w = stormWatch();
  EXPECT_EQ(w.playerClass, 4) << "--character 6 makes a wizard";
  EXPECT_TRUE(w.resources) << "the disc holds the abilities' icons, sound sequences, models and texts";
  ASSERT_GE(w.stormSeen, kStormCastPress) << "no storm was called";
  EXPECT_GE(w.boulders, 1);
  // Rank 1: each strike burns 39 to 46 (the target's armour aside, fire
  // passes whole).
  EXPECT_GE(w.firstLoss, 39.0f);
  EXPECT_LE(w.firstLoss, 46.0f);
  EXPECT_GE(w.lostWhileStorm, 2 * 39.0f) << "at least two beats in the picture's 80 fields";
  // The boulders and their burning trails about the storm. Their colour is
  // not probed: the sample disc has no particle texture yet, so the sparks
  // take whatever the texture memory holds there.
  ASSERT_FALSE(px.empty());
  const auto [sx, sy] = pictureOf(w.stormAt);
  const int bright = pixelsNear(px, {sx, sy}, 40, [](int r, int g, int b) { return std::max({r, g, b}) > 200; });
  EXPECT_GT(bright, 60) << "the storm at (" << sx << ", " << sy << ")";
}

}  // namespace
