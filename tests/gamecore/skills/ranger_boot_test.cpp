// A ranger on the sample disc, booted headless into the town. The second
// spell button arms the fire arrow and the bow looses it at a creature
// standing ahead: the creature takes the arrow and then burns, its health
// falling on the fire's beat, with flames on it in the picture. Then, the
// short sword in hand, lightning weapons charge the blade: the weapon shows
// its shock stream and the next blow carries 6-7 more damage.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <typeinfo>
#include <vector>

#include "gamecore/creatures1/creature.h"
#include "gamecore/creatures2/staticfire.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/kernel/lump.h"
#include "gamecore/kernel/text.h"
#include "gamecore/player/inventory.h"
#include "gamecore/player/item.h"
#include "gamecore/player/player.h"
#include "gamecore/player/playerobj.h"
#include "gamecore/skills/registry.h"
#include "platform/input/pad.h"
#include "tests/gamecore/creatures1/level_boot.h"

namespace {

using namespace creaturetests;

int rangerSlotOf(int skill) {
  for (int i = 0; i < 15; ++i)
    if (player[0].spellBook[i].type == skill) return i;
  return -1;
}

bool rangerHasResources() {
  for (const char* icon : {"icheatarrow.tex", "iccoldarrow.tex", "icpoisonarrow.tex", "icexplodingarrow.tex",
                           "icmultishot.tex", "iclightningweapons.tex", "icheatweapons.tex", "iccoldweapons.tex"})
    if (!lumpQueryResource("icons.lmp", icon)) return false;
  for (const char* fx : {"spel_we_firearrow.anm", "spel_we_firearrow_hit.anm", "spel_we_coldarrow.anm",
                         "spel_we_coldarrow_hit.anm", "spel_we_poisarrow.anm", "spel_we_poisarrow_hit.anm",
                         "spel_we_explarrow.anm", "spel_we_explarrow_hit.anm", "impct_mtl_stone1.anm",
                         "impct_mtl_ice4.anm", "spel_ew_lightwpn.anm", "spel_ew_lightwpn_hit.anm",
                         "spel_ew_heatwpn.anm", "spel_ew_coldwpn.anm"})
    if (!lumpQueryResource("fx.lmp", fx)) return false;
  return item::globalItem[0].resolvedModel && textGetStringNoNotFound("firearrow_rankdesc") &&
         textGetStringNoNotFound("lightningweapons_rankdesc1");
}

// Counts the pixels of a square about a point that pass a colour test.
template <class Test>
int pixelsNear(const std::vector<uint32_t>& px, std::pair<int, int> at, int r, Test&& test) {
  const int width = 512, height = static_cast<int>(px.size()) / width;
  int n = 0;
  for (int y = at.second - r; y < at.second + r; ++y)
    for (int x = at.first - r; x < at.first + r; ++x) {
      if (x < 0 || y < 0 || x >= width || y >= height) continue;
      const uint32_t c = px[y * width + x];
      n += test(static_cast<int>(c & 0xFF), static_cast<int>((c >> 8) & 0xFF), static_cast<int>((c >> 16) & 0xFF));
    }
  return n;
}

Creature* placeAhead(Player* hero, float d, float health) {
  auto* c = new Creature({hero->pos.x + icos(hero->yaw) * d, hero->pos.y + isin(hero->yaw) * d, hero->pos.z}, 0,
                         nullptr, health, nullptr);
  c->radius = 20.0f;
  c->height = 60.0f;
  objectUpdateInGrid(c);
  return c;
}

// ---- the fire arrow ------------------------------------------------------------------------------

struct FireWatch {
  int playerClass = -1;
  bool resources = false;
  Creature* target = nullptr;
  float healthAtPlace = 0.0f;
  int arrowSeen = -1, arrowGone = -1;
  float healthAfterArrow = 0.0f;
  bool fireUnder = false;  // a fire stood at the creature once the arrow struck
  std::vector<int> fallFrames;  // logic frames on which the burning creature lost health
  float lastHealth = 0.0f;
  Point3 targetAt{};
};
FireWatch& fireWatch() {
  static FireWatch w;
  return w;
}

constexpr int kArmPress = 4;

void watchFireArrow(int field) {
  FireWatch& w = fireWatch();
  Player* hero = playerGetObject(0);
  if (!hero) return;
  playerStruct& rec = player[0];
  if (field == 0) {
    removeAllCreatures();
    syncRandState = 12345;
    w.playerClass = rec.playerClass;
    w.resources = rangerHasResources();
    givePlayerSkill(kSkillFireArrow, 0);
    rec.quickSpell[1] = static_cast<int8_t>(rangerSlotOf(kSkillFireArrow));
    w.target = placeAhead(hero, 150.0f, 5000.0f);
    w.healthAtPlace = w.lastHealth = w.target->health;
    w.targetAt = w.target->pos;
  }
  rec.energy = std::max(rec.maxEnergy, 100.0f);
  uint16_t buttons = 0;
  // The spell button arms the arrow while held; the attack button looses it.
  if (w.arrowSeen < 0 && field >= kArmPress) buttons = static_cast<uint16_t>(spellButton2[0] | attackButton[0]);
  hostPadSetInput(0, 0, HostPadInput{buttons});

  const bool flying = !levelObjectsOf<FireArrowProjectile>().empty();
  if (flying && w.arrowSeen < 0) w.arrowSeen = field;
  if (!flying && w.arrowSeen >= 0 && w.arrowGone < 0) {
    w.arrowGone = field;
    w.healthAfterArrow = w.lastHealth = w.target->health;
    for (StaticFire* f : levelObjectsOf<StaticFire>()) {
      const float dx = f->pos.x - w.target->pos.x, dy = f->pos.y - w.target->pos.y;
      if (dx * dx + dy * dy < 4.0f) w.fireUnder = true;
    }
    // Forty fields of burning, then the picture.
    hostSessionSetFrameLimit(hostSessionFrames() + 40);
  }
  if (w.arrowGone >= 0 && field > w.arrowGone) {
    if (w.target->health < w.lastHealth) w.fallFrames.push_back(frameNm);
    w.lastHealth = w.target->health;
  }
}

class RangerBoot : public LevelBoot {};

TEST_F(RangerBoot, AnArmedFireArrowStrikesACreatureThatThenBurns) {
  character = 2;
  fireWatch() = FireWatch{};
  const std::vector<uint32_t> px = runLevel("varnholt", 400, "ranger_fire_arrow.png", watchFireArrow);
  FireWatch& w = fireWatch();
  EXPECT_EQ(w.playerClass, 3) << "--character 2 makes a ranger";
  EXPECT_TRUE(w.resources) << "the disc holds the arrow model, icons, sound sequences and texts";
  ASSERT_GE(w.arrowSeen, kArmPress) << "no fire arrow flew";
  ASSERT_GT(w.arrowGone, w.arrowSeen) << "the arrow never struck";
  EXPECT_LT(w.healthAfterArrow, w.healthAtPlace) << "the arrow's blow";
  EXPECT_TRUE(w.fireUnder) << "a fire of rank x 50 + 100 frames at the creature";
  // The fire strikes on every eighth logic frame, and only then.
  ASSERT_GE(w.fallFrames.size(), 3u);
  for (size_t i = 1; i < w.fallFrames.size(); ++i) EXPECT_EQ(w.fallFrames[i] - w.fallFrames[i - 1], 8) << i;

  ASSERT_FALSE(px.empty());
  auto flame = [](int r, int g, int b) { return r > 150 && r > b + 60 && g > 40; };
  const int onTarget = pixelsNear(px, pictureOf({w.targetAt.x, w.targetAt.y, w.targetAt.z + 20.0f}), 24, flame);
  const int aside = pixelsNear(px, pictureOf({w.targetAt.x + 120.0f, w.targetAt.y + 120.0f, w.targetAt.z}), 24, flame);
  EXPECT_GT(onTarget, 40) << "flames on the creature";
  EXPECT_GT(onTarget, aside * 2 + 20);
}

// ---- lightning weapons on the sword --------------------------------------------------------------

struct ShockWatch {
  bool wieldsSword = false;
  bool spellSeen = false;
  int chargedAt = -1;
  int16_t charge[3] = {0, 0, 0};
  Creature* target = nullptr;
  float healthBefore = 0.0f, healthAfter = 0.0f;
  int weaponMin = 0, weaponMax = 0;
  int struckAt = -1;
  Point3 heroAt{};
  int brightest = 0;  // the most lit grass about the ranger in a picture after the blow
};
ShockWatch& shockWatch() {
  static ShockWatch w;
  return w;
}

// Grass lit up about the ranger: bright, but not the town's white stone.
// Without a charge the blade throws no light and the grass there stays
// darker than this (about 60 such pixels with the same scene uncharged).
int litGrassNear(const std::vector<uint32_t>& px, Point3 heroAt) {
  return pixelsNear(px, pictureOf({heroAt.x, heroAt.y, heroAt.z + 30.0f}), 60,
                    [](int r, int g, int b) { return r + g + b > 260 && b < 120; });
}

constexpr int kRangerCastPress = 10, kSwingPress = 120;

void watchLightning(int field) {
  ShockWatch& w = shockWatch();
  Player* hero = playerGetObject(0);
  if (!hero) return;
  playerStruct& rec = player[0];
  if (field == 0) {
    removeAllCreatures();
    syncRandState = 4321;
    givePlayerSkill(kSkillLightningWeapons, 0);
    rec.quickSpell[1] = static_cast<int8_t>(rangerSlotOf(kSkillLightningWeapons));
    // The weapon toggle brings the short sword of the second set to hand.
    rec.pendingWeaponToggle = 1;
  }
  if (field == kRangerCastPress - 1) w.wieldsSword = rec.wieldMode != 4 && rec.wieldMode != 5;
  rec.energy = std::max(rec.maxEnergy, 200.0f);
  uint16_t buttons = 0;
  if (field >= kRangerCastPress && field < kRangerCastPress + 15) buttons = static_cast<uint16_t>(spellButton2[0]);
  if (hero->checkIfSpellIsRunning(typeid(SpellLightningWeapons))) w.spellSeen = true;
  item::description* sword = rec.itemAt(rec.weaponSet[rec.activeWeaponSet & 1]);
  if (w.chargedAt < 0 && sword)
    if (const item::description::Attribute* a = item::findAttribute(sword, 24)) {
      w.chargedAt = field;
      for (int i = 0; i < 3; ++i) w.charge[i] = a->value[i];
    }
  if (field == kSwingPress - 5) {
    w.target = placeAhead(hero, 40.0f, 5000.0f);
    w.healthBefore = w.target->health;
  }
  if (field >= kSwingPress && w.struckAt < 0) {
    buttons = static_cast<uint16_t>(attackButton[0]);
    if (w.target->health < w.healthBefore) {
      w.struckAt = field;
      w.heroAt = hero->pos;
      // The range the blow was rolled in, before its elements.
      w.weaponMin = rec.minDamage;
      w.weaponMax = rec.maxDamage;
      // What the resolver collected is delivered within 32 frames.
      hostSessionSetFrameLimit(hostSessionFrames() + 40);
    }
  }
  if (w.struckAt >= 0) {
    w.healthAfter = w.target->health;
    // The stream's bolts flicker from one picture to the next, in a phase
    // that follows the frame count (and so how long the level took to load):
    // every picture while it runs is looked at.
    w.brightest = std::max(w.brightest, litGrassNear(hostGsReadDisplay().pixels, w.heroAt));
  }
  hostPadSetInput(0, 0, HostPadInput{buttons});
}

TEST_F(RangerBoot, LightningWeaponsChargeTheSwordAndTheNextBlowCarriesTheShock) {
  character = 2;
  shockWatch() = ShockWatch{};
  const std::vector<uint32_t> px = runLevel("varnholt", 400, "ranger_lightning_sword.png", watchLightning);
  ShockWatch& w = shockWatch();
  EXPECT_TRUE(w.wieldsSword);
  EXPECT_TRUE(w.spellSeen);
  ASSERT_GE(w.chargedAt, kRangerCastPress) << "the sword was never charged";
  // Rank 1: 6-7 for 750 frames, counted down since the cast.
  EXPECT_EQ(w.charge[0], 6);
  EXPECT_EQ(w.charge[1], 7);
  EXPECT_LE(w.charge[2], 750);
  EXPECT_GT(w.charge[2], 700);
  ASSERT_GE(w.struckAt, kSwingPress) << "the blow never landed";
  const float lost = w.healthBefore - w.healthAfter;
  EXPECT_GE(lost, static_cast<float>(w.weaponMin + 6));
  EXPECT_LE(lost, static_cast<float>(w.weaponMax + 7));
  EXPECT_GT(lost, static_cast<float>(w.weaponMax)) << "more than the blade alone can do";

  ASSERT_FALSE(px.empty());
  // The shock stream's bolt across the blade, drawn wide and bright.
  EXPECT_GT(std::max(w.brightest, litGrassNear(px, w.heroAt)), 200) << "the shock stream about the sword";
}

}  // namespace
