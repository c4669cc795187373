// A wizard on the sample disc, booted headless into the town with two
// creatures standing ahead: shock of frost at rank 5 bursts on the first
// into three splinters, one of which strikes the second, its frost showing
// where it broke; then a wizard beam held for two seconds at rank 1 costs its cast
// and a second's worth of energy a second, striking on its 16-frame beat.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "gamecore/creatures1/creature.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/kernel/lump.h"
#include "gamecore/kernel/text.h"
#include "gamecore/player/player.h"
#include "gamecore/player/playerobj.h"
#include "gamecore/skills/registry.h"
#include "platform/input/pad.h"
#include "tests/gamecore/creatures1/level_boot.h"

namespace {

using namespace creaturetests;

// A state under which a splinter flies at the second creature.
constexpr uint32_t kSeed = 4;
constexpr int kFrostPress = 10, kBeamPress = 10, kBeamFields = 100;

struct WizardWatch {
  int playerClass = -1;
  bool resources = false;
  Creature* first = nullptr;
  Creature* second = nullptr;
  float secondHealth = 0.0f, secondHealthAfter = 0.0f;
  int boltSeen = -1, burstAt = -1;
  Point3 burstPos{};
  int splinters = -1;
  // The beam.
  float energyAtField1 = 0.0f, regenPerField = 0.0f;
  float energyBefore = 0.0f, energyAtCast = 0.0f, energyAtRelease = 0.0f;
  int castField = -1;
  float firstHealth = 0.0f;
  std::vector<int> strikeFrames;
  bool beamAfterRelease = true;
};
WizardWatch& wizardWatch() {
  static WizardWatch w;
  return w;
}

bool wizardHasResources() {
  for (const char* icon : {"icshock.tex", "icshockoffrost.tex", "icshockoffire.tex", "icwizardbeam.tex"})
    if (!lumpQueryResource("icons.lmp", icon)) return false;
  for (const char* fx : {"spel_ew_shock.anm", "spel_ew_shock_hit.anm", "spel_ew_shockfrost.anm",
                         "spel_ew_shockfrost_hit.anm", "spel_ew_shockfire.anm", "spel_ew_shockfire_hit.anm",
                         "spel_ew_wbeam.anm", "spel_ew_wbeam_hit.anm", "expl_ice1.anm", "iceshard.vif",
                         "iceshard.tex"})
    if (!lumpQueryResource("fx.lmp", fx)) return false;
  for (const char* key : {"shock_rankdesc1", "shock_rankdesc2", "shockoffrost_rankdesc1", "shockoffrost_rankdesc2",
                          "shockoffire_rankdesc", "shockoffire_rankdesc2", "wizardbeam_rankdesc1",
                          "wizardbeam_rankdesc2"})
    if (!textGetStringNoNotFound(key)) return false;
  return true;
}

int wizardSlotOf(int skill) {
  for (int i = 0; i < 15; ++i)
    if (player[0].spellBook[i].type == skill) return i;
  return -1;
}

Creature* standAhead(Player* p, float d, float radius) {
  auto* c = new Creature({p->pos.x + icos(p->yaw) * d, p->pos.y + isin(p->yaw) * d, p->pos.z}, 0, nullptr, 5000.0f,
                         nullptr);
  c->radius = radius;
  c->height = 60.0f;
  objectUpdateInGrid(c);
  return c;
}

// Field 0: the town's creatures go, the wizard learns the skills, two
// creatures stand ahead.
void arrive(Player* wizard, float firstAt, float secondAt) {
  WizardWatch& w = wizardWatch();
  removeAllCreatures();
  playerStruct& rec = player[0];
  w.playerClass = rec.playerClass;
  w.resources = wizardHasResources();
  givePlayerSkill(kSkillFrostShock, 0);
  playerSetSkillRank(0, kSkillFrostShock, 5);
  givePlayerSkill(kSkillWizardBeam, 0);
  playerSetSkillRank(0, kSkillWizardBeam, 1);
  rec.quickSpell[0] = static_cast<int8_t>(wizardSlotOf(kSkillFrostShock));
  rec.quickSpell[1] = static_cast<int8_t>(wizardSlotOf(kSkillWizardBeam));
  w.first = standAhead(wizard, firstAt, 16.0f);
  w.second = standAhead(wizard, secondAt, 60.0f);
  w.secondHealth = w.second->health;
  w.firstHealth = w.first->health;
}

void watchFrost(int field) {
  WizardWatch& w = wizardWatch();
  Player* wizard = playerGetObject(0);
  if (!wizard) return;
  if (field == 0) arrive(wizard, 100.0f, 160.0f);
  player[0].energy = std::max(player[0].maxEnergy, 100.0f);
  // The splinters' directions come from the bolt's own state, drawn when
  // it is made: the same every run.
  if (w.boltSeen < 0) syncRandState = kSeed;
  const bool press = field >= kFrostPress && field < kFrostPress + 10;
  hostPadSetInput(0, 0, HostPadInput{static_cast<uint16_t>(press ? spellButton1[0] : 0)});
  const std::vector<ShockOfFrost*> bolts = levelObjectsOf<ShockOfFrost>();
  if (!bolts.empty()) {
    if (w.boltSeen < 0) w.boltSeen = field;
    w.burstPos = bolts.front()->pos;
  } else if (w.boltSeen >= 0 && w.burstAt < 0) {
    w.burstAt = field;
    w.splinters = static_cast<int>(levelObjectsOf<FrostShard>().size());
    // The splinters' flight.
    hostSessionSetFrameLimit(hostSessionFrames() + 25);
  }
  w.secondHealthAfter = w.second ? w.second->health : 0.0f;
}

void watchBeam(int field) {
  WizardWatch& w = wizardWatch();
  Player* wizard = playerGetObject(0);
  if (!wizard) return;
  playerStruct& rec = player[0];
  if (field == 0) {
    arrive(wizard, 45.0f, 400.0f);
    rec.maxEnergy = 200.0f;
    rec.energy = 150.0f;
  }
  // The energy the wizard regains by itself a field, measured before the cast.
  if (field == 1) w.energyAtField1 = rec.energy;
  const bool held = field >= kBeamPress && (w.castField < 0 || field < w.castField + kBeamFields);
  hostPadSetInput(0, 0, HostPadInput{static_cast<uint16_t>(held ? spellButton2[0] : 0)});
  const bool beaming = wizard->checkIfSpellIsRunning(typeid(SpellWizardBeam)) != nullptr;
  if (field == kBeamPress) {
    w.energyBefore = rec.energy;
    w.regenPerField = (rec.energy - w.energyAtField1) / static_cast<float>(kBeamPress - 1);
  }
  if (beaming && w.castField < 0) {
    w.castField = field;
    w.energyAtCast = rec.energy;
  }
  if (w.castField >= 0 && field == w.castField + kBeamFields) {
    w.energyAtRelease = rec.energy;
  }
  if (w.castField >= 0 && field > w.castField + kBeamFields + 5) w.beamAfterRelease = beaming;
  if (w.first && w.first->health < w.firstHealth) {
    w.strikeFrames.push_back(frameNm);
    w.firstHealth = w.first->health;
  }
}

class WizardBoot : public LevelBoot {};

TEST_F(WizardBoot, ShockOfFrostBurstsIntoSplintersThatStrikeTheSecondCreature) {
  character = 6;
  wizardWatch() = WizardWatch{};
  const std::vector<uint32_t> px = runLevel("varnholt", 200, "wizard_frost.png", watchFrost);
  WizardWatch& w = wizardWatch();
  EXPECT_EQ(w.playerClass, 4) << "--character 6 makes a wizard";
  EXPECT_TRUE(w.resources) << "the disc holds the skills' icons, sound sequences, models and texts";
  ASSERT_GE(w.boltSeen, kFrostPress) << "no bolt was thrown";
  ASSERT_GT(w.burstAt, w.boltSeen) << "the bolt never burst";
  EXPECT_EQ(w.splinters, 3) << "rank 5 bursts into three";
  // A splinter's cold at rank 5: P2 = 27, up to 20 % more, for each that
  // struck.
  const float lost = w.secondHealth - w.secondHealthAfter;
  EXPECT_GE(lost, 26.0f);
  EXPECT_LT(lost, 3 * 34.0f);
  EXPECT_NEAR(std::fmod(lost, 27.0f), 0.0f, 6.0f * std::floor(lost / 26.0f) + 0.5f);
  // The burst's frost hangs where the bolt broke: an icy tint over the grass,
  // green first but with blue well above red, which grass (blue under red),
  // stone and the lit ground never show. Nearly all of it is at the burst.
  auto frost = [](int r, int g, int b) { return b > r + 25 && g > b + 20 && g >= 120; };
  const Point3 at{w.burstPos.x, w.burstPos.y, w.burstPos.z + 20.0f};
  const int near = pixelsNear(px, pictureOf(at), 40, frost);
  const int all = pixelsNear(px, {256, 256}, 256, frost);
  EXPECT_GT(near, 300) << "frost at the burst";
  EXPECT_GE(near * 10, all * 9) << "and hardly anywhere else";
}

TEST_F(WizardBoot, ABeamHeldTwoSecondsCostsItsCastAndASecondsWorthEachSecond) {
  character = 6;
  wizardWatch() = WizardWatch{};
  runLevel("varnholt", 200, nullptr, watchBeam);
  WizardWatch& w = wizardWatch();
  ASSERT_GE(w.castField, kBeamPress) << "no beam";
  EXPECT_GT(w.regenPerField, 0.0f);
  EXPECT_NEAR(w.energyBefore - w.energyAtCast, 22.0f, 0.5f) << "the cast takes the cost once";
  const float drained = w.energyAtCast - w.energyAtRelease + kBeamFields * w.regenPerField;
  EXPECT_NEAR(drained, 44.0f, 0.5f) << "22 a second while held, besides what the wizard regains";
  EXPECT_FALSE(w.beamAfterRelease) << "released, the beam ends";
  ASSERT_GE(w.strikeFrames.size(), 5u) << "about six strikes in two seconds";
  for (int f : w.strikeFrames) EXPECT_EQ((f - w.strikeFrames.front()) % 16, 0) << f;
}

}  // namespace
