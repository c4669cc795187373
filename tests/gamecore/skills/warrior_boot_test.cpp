// A warrior on the sample disc, booted headless into the town with a club
// and a shield: the second spell button shield-bashes a creature standing
// ahead into a stun of its table's length; then the same button spins a
// cyclone whose blade strikes the creatures standing beside the warrior;
// then, the warhammer in both hands, it pounds the ground: the camera
// shakes, the dust and the flash ring out and a mark stays on the floor.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <typeinfo>
#include <vector>

#include "gamecore/creatures1/creature.h"
#include "gamecore/graphics/floor.h"
#include "gamecore/kernel/lump.h"
#include "gamecore/kernel/text.h"
#include "gamecore/objects/game.h"
#include "gamecore/objects/gametasks.h"
#include "gamecore/player/inventory.h"
#include "gamecore/player/player.h"
#include "gamecore/player/playerobj.h"
#include "gamecore/skills/registry.h"
#include "platform/input/pad.h"
#include "tests/gamecore/creatures1/level_boot.h"

namespace {

using namespace creaturetests;

struct WarriorWatch {
  int playerClass = -1;
  bool resources = false;  // the animations, sounds, icons and texts the abilities look up
  Creature* target = nullptr;
  bool bashSeen = false;
  int stunFrames = -1;  // of the creature, when first seen stunned
  bool wieldsHammer = false;
  bool poundState = false;
  int effectSeen = -1, effectGone = -1;
  Point3 markAt{};
  float shake = 0.0f;
  int marksBefore = 0, marksAfter = 0;
  // The cyclone: the creatures beside the warrior, their health at the cast,
  // the fields of its spin and the state after it.
  Creature* beside[2] = {nullptr, nullptr};
  float besideHealth[2] = {0.0f, 0.0f};
  int cycloneSeen = -1, cycloneGone = -1;
  int stateAfterCyclone = -1;
  // The pound: the states it went through before its shock wave.
  std::vector<int> poundStates;
};
WarriorWatch& warriorWatch() {
  static WarriorWatch w;
  return w;
}

constexpr int kBashPress = 2, kCyclonePress = 120, kPoundPress = 320;

bool warriorHasResources(Player* p) {
  for (const char* anim : {"bash.anm", "dha_quake.anm", "cyclone1.anm", "cyclone2.anm"})
    if (!p->ownAnimation(anim)) return false;
  for (const char* fx : {"spel_bw_bash.anm", "spel_bw_pound.anm", "hit_chnmail_bludg_hvy.anm", "spel_bw_bull.anm",
                         "spel_bw_ancestral.anm", "spel_de_harm.anm"})
    if (!lumpQueryResource("fx.lmp", fx)) return false;
  return skillShieldBash.getIcon() && skillGroundPound.getIcon() && textGetStringNoNotFound("shieldbash_warn") &&
         textGetStringNoNotFound("groundpound_rankdesc1");
}

item::description* give(const char* spec) {
  item::description d;
  item::create(spec, &d, 0, 0);
  const int i = addItemToInventory(0, &d, 0);
  return i >= 0 && d.entry() ? &player[0].inventory[d.entry()->kind].entries[i] : nullptr;
}

int warriorSlotOf(int skill) {
  for (int i = 0; i < 15; ++i)
    if (player[0].spellBook[i].type == skill) return i;
  return -1;
}

void watchWarrior(int field) {
  WarriorWatch& w = warriorWatch();
  Player* hero = playerGetObject(0);
  if (!hero) return;
  playerStruct& rec = player[0];
  uint16_t buttons = 0;
  if (field == 0) {
    // The town's ghouls go: their bites make the warrior flinch now and then,
    // and a flinch rightly cuts an ability short.
    removeAllCreatures();
    w.playerClass = rec.playerClass;
    w.resources = warriorHasResources(hero);
    if (item::description* club = give("club")) equipItem(0, club, 1);
    if (item::description* shield = give("shield1")) equipItem(0, shield, 1);
    givePlayerSkill(kSkillShieldBash, 0);
    givePlayerSkill(kSkillGroundPound, 0);
    rec.quickSpell[1] = static_cast<int8_t>(warriorSlotOf(kSkillShieldBash));
    // A sure stun roll, so that the boot shows the stun's length.
    skillShieldBash.setRamp(1, 1, 100, 0.0f);
    // A creature just ahead, inside the shield hand's reach.
    const float d = 30.0f;
    w.target = new Creature({hero->pos.x + icos(hero->yaw) * d, hero->pos.y + isin(hero->yaw) * d, hero->pos.z}, 0,
                            nullptr, 5000.0f, nullptr);
    w.target->radius = 20.0f;
    w.target->height = 60.0f;
    objectUpdateInGrid(w.target);
  }
  rec.energy = std::max(rec.maxEnergy, 200.0f);
  if (field >= kBashPress && field < kBashPress + 15) buttons = static_cast<uint16_t>(spellButton2[0]);
  if (hero->checkIfSpellIsRunning(typeid(SpellShieldBash))) w.bashSeen = true;
  if (w.stunFrames < 0 && w.target && w.target->state == kStateStunned)
    w.stunFrames = w.target->stunUntil - w.target->clock;

  if (field == kCyclonePress - 10) {
    // The bashed creature goes; two stand at the warrior's sides.
    if (w.target) objectAddToDeleteList(w.target);
    w.target = nullptr;
    givePlayerSkill(kSkillCyclone, 0);
    rec.quickSpell[1] = static_cast<int8_t>(warriorSlotOf(kSkillCyclone));
    for (int i = 0; i < 2; ++i) {
      const short side = static_cast<short>(hero->yaw + (i ? -16384 : 16384));
      const float d = 36.0f;
      w.beside[i] = new Creature({hero->pos.x + icos(side) * d, hero->pos.y + isin(side) * d, hero->pos.z}, 0, nullptr,
                                 5000.0f, nullptr);
      w.beside[i]->radius = 20.0f;
      w.beside[i]->height = 60.0f;
      objectUpdateInGrid(w.beside[i]);
    }
  }
  if (field >= kCyclonePress && field < kCyclonePress + 10) buttons = static_cast<uint16_t>(spellButton2[0]);
  const bool spinning = hero->checkIfSpellIsRunning(typeid(SpellCyclone)) != nullptr;
  if (spinning && w.cycloneSeen < 0) {
    w.cycloneSeen = field;
    for (int i = 0; i < 2; ++i) w.besideHealth[i] = w.beside[i] ? w.beside[i]->health : 0.0f;
  }
  if (!spinning && w.cycloneSeen >= 0 && w.cycloneGone < 0) {
    w.cycloneGone = field;
    w.stateAfterCyclone = hero->state;
  }

  if (field == kPoundPress - 10) {
    // The cyclone's creatures go; the warhammer takes both hands.
    for (int i = 0; i < 2; ++i) {
      if (w.beside[i]) w.besideHealth[i] -= w.beside[i]->health;  // what the spin took
      if (w.beside[i]) objectAddToDeleteList(w.beside[i]);
      w.beside[i] = nullptr;
    }
    if (item::description* hammer = give("warhammer")) equipItem(0, hammer, 1);
    w.wieldsHammer = rec.wieldMode == 2;
    rec.quickSpell[1] = static_cast<int8_t>(warriorSlotOf(kSkillGroundPound));
    w.marksBefore = spriteCount;
    gameCameraShake = 0.0f;
  }
  if (field >= kPoundPress && field < kPoundPress + 10) buttons = static_cast<uint16_t>(spellButton2[0]);
  if (hero->state == 10) w.poundState = true;
  if (field >= kPoundPress && w.effectSeen < 0 && (w.poundStates.empty() || w.poundStates.back() != hero->state))
    w.poundStates.push_back(hero->state);
  w.shake = std::max(w.shake, gameCameraShake);
  hostPadSetInput(0, 0, HostPadInput{buttons});

  const std::vector<GroundPoundEffect*> effects = levelObjectsOf<GroundPoundEffect>();
  if (!effects.empty() && w.effectSeen < 0) {
    w.effectSeen = field;
    w.markAt = effects.front()->pos;
  } else if (effects.empty() && w.effectSeen >= 0 && w.effectGone < 0) {
    w.effectGone = field;
    w.marksAfter = spriteCount;
    hostSessionSetFrameLimit(hostSessionFrames() + 2);
  }
}

class WarriorBoot : public LevelBoot {};

TEST_F(WarriorBoot, ShieldBashesACreatureIntoAStunThenPoundsTheGround) {
  character = 0;
  warriorWatch() = WarriorWatch{};
  const std::vector<uint32_t> px = runLevel("varnholt", 600, "warrior_pound.png", watchWarrior);
  gameInitSkillRamps();
  WarriorWatch& w = warriorWatch();
  EXPECT_EQ(w.playerClass, 0) << "--character 0 makes a warrior";
  EXPECT_TRUE(w.resources) << "the disc holds the abilities' animations, sound sequences, icons and texts";

  // Shield bash at rank 1: 4 seconds of stun, 200 frames.
  EXPECT_TRUE(w.bashSeen);
  EXPECT_NEAR(w.stunFrames, 200, 2);

  // The cyclone: a turn at rank 1, its blade striking both creatures that
  // stood beside the warrior at the cast; then the warrior stands again.
  EXPECT_GE(w.cycloneSeen, kCyclonePress) << "no cyclone";
  EXPECT_GT(w.cycloneGone, w.cycloneSeen) << "the cyclone never ended";
  EXPECT_LT(w.cycloneGone, kPoundPress - 10);
  EXPECT_EQ(w.stateAfterCyclone, 2);
  EXPECT_GT(w.besideHealth[0], 0.0f) << "the creature on the left was never struck";
  EXPECT_GT(w.besideHealth[1], 0.0f) << "the creature on the right was never struck";

  // The pound: the state, the shock wave, the shake and the mark.
  EXPECT_TRUE(w.wieldsHammer);
  EXPECT_TRUE(w.poundState);
  ASSERT_GE(w.effectSeen, kPoundPress) << "no shock wave";
  EXPECT_EQ(std::count(w.poundStates.begin(), w.poundStates.end(), 3), 0) << "the pound was cut short";
  ASSERT_GT(w.effectGone, w.effectSeen) << "the shock wave never went";
  // Rank 1 shakes by 5.715; the camera eases it by the time a field ends.
  EXPECT_GT(w.shake, 4.7f);
  EXPECT_LE(w.shake, 5.0f + 0.71499294f);
  EXPECT_GT(w.marksAfter, w.marksBefore) << "the pound's mark (footprints may add more)";

  // The mark on the floor: darker than the ground around it.
  ASSERT_FALSE(px.empty());
  const int width = 512, height = static_cast<int>(px.size()) / width;
  auto brightness = [&](int cx, int cy, int r) {
    long sum = 0, n = 0;
    for (int y = cy - r; y <= cy + r; ++y)
      for (int x = cx - r; x <= cx + r; ++x) {
        if (x < 0 || y < 0 || x >= width || y >= height) continue;
        const uint32_t c = px[y * width + x];
        sum += (c & 0xFF) + ((c >> 8) & 0xFF) + ((c >> 16) & 0xFF);
        ++n;
      }
    return n ? static_cast<double>(sum) / static_cast<double>(n) : 0.0;
  };
  const auto [mx, my] = pictureOf(w.markAt);
  const auto [ax, ay] = pictureOf({w.markAt.x + 60.0f, w.markAt.y + 60.0f, w.markAt.z});
  EXPECT_LT(brightness(mx, my, 2), brightness(ax, ay, 2)) << "the mark at (" << mx << ", " << my << ")";
}

}  // namespace
