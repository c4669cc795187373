// A shadow knight on the sample disc, booted headless into the town: the
// second spell button raises a disease shield; a creature standing at the
// knight's side is struck on the shield's 25-frame beat, always for the
// shield's minimum, and falls sick with one disease; the shield ends on its
// time and the creature's disease goes on after it.
#include <gtest/gtest.h>

#include <algorithm>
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

// A creature of the test that keeps what hurts it.
class Sufferer : public Creature {
 public:
  explicit Sufferer(Point3 p) : Creature(p, 0, nullptr, 5000.0f, nullptr) {
    radius = 20.0f;
    height = 60.0f;
  }
  void msg_hurt(float damage, GameObject* attacker, int kinds) override {
    hurts.push_back(damage);
    Creature::msg_hurt(damage, attacker, kinds);
  }
  std::vector<float> hurts;
};

struct KnightWatch {
  int playerClass = -1;
  bool resources = false;  // the icons, sound sequences and texts the disease skills look up
  Sufferer* side = nullptr;
  int shieldSeen = -1, shieldGone = -1;
  int mostDiseases = 0;
  std::vector<float> hurtsWhileShielded;
  bool sickAfter = false;
};
KnightWatch& knightWatch() {
  static KnightWatch w;
  return w;
}

constexpr int kShieldPress = 2;

int knightSlotOf(int skill) {
  for (int i = 0; i < 15; ++i)
    if (player[0].spellBook[i].type == skill) return i;
  return -1;
}

bool knightHasResources() {
  for (const char* icon : {"icdiseasebolt.tex", "icdiseaseshield.tex", "icdiseasetrail.tex", "icroot.tex",
                           "icconvertenemy.tex", "icconvertundead.tex"})
    if (!lumpQueryResource("icons.lmp", icon)) return false;
  for (const char* fx : {"spel_de_disbolt.anm", "spel_de_disbolt_hit.anm", "spel_de_distrail.anm",
                         "spel_de_distrail_hit.anm", "spel_de_dishield.anm", "spel_de_dishield_hit.anm",
                         "spel_he_convert.anm", "skull.vif", "skull.tex"})
    if (!lumpQueryResource("fx.lmp", fx)) return false;
  for (const char* key : {"diseaseshield_rankdesc2", "diseasebolt_rankdesc1", "diseasetrail_rankdesc2",
                          "root_rankdesc", "entangle_rankdesc", "clericroot_rankdesc", "convertenemy_rankdesc",
                          "convertundead_rankdesc", "poisonrain_rankdesc2"})
    if (!textGetStringNoNotFound(key)) return false;
  return true;
}

void watchKnight(int field) {
  KnightWatch& w = knightWatch();
  Player* knight = playerGetObject(0);
  if (!knight) return;
  playerStruct& rec = player[0];
  if (field == 0) {
    removeAllCreatures();
    syncRandState = 52;
    w.playerClass = rec.playerClass;
    w.resources = knightHasResources();
    givePlayerSkill(kSkillDiseaseShield, 0);
    rec.quickSpell[1] = static_cast<int8_t>(knightSlotOf(kSkillDiseaseShield));
    const short side = static_cast<short>(knight->yaw + 16384);
    w.side = new Sufferer({knight->pos.x + icos(side) * 30.0f, knight->pos.y + isin(side) * 30.0f, knight->pos.z});
    objectUpdateInGrid(w.side);
  }
  rec.energy = std::max(rec.maxEnergy, 100.0f);
  const bool press = field >= kShieldPress && field < kShieldPress + 15;
  hostPadSetInput(0, 0, HostPadInput{static_cast<uint16_t>(press ? spellButton2[0] : 0)});
  const bool shielded = knight->checkIfSpellIsRunning(typeid(SpellDiseaseShield)) != nullptr;
  if (shielded && w.shieldSeen < 0) w.shieldSeen = field;
  if (!shielded && w.shieldSeen >= 0 && w.shieldGone < 0) {
    w.shieldGone = field;
    w.hurtsWhileShielded = w.side->hurts;
    w.sickAfter = w.side->checkIfSpellIsRunning(typeid(SpellDiseaseEffect)) != nullptr;
  }
  int diseases = 0;
  for (__listNode* n = w.side->spells.first; n; n = n->next)
    if (auto* s = static_cast<Spell*>(n->object); s && typeid(*s) == typeid(SpellDiseaseEffect)) ++diseases;
  w.mostDiseases = std::max(w.mostDiseases, diseases);
}

class KnightBoot : public LevelBoot {};

TEST_F(KnightBoot, ADiseaseShieldSickensTheCreatureAtTheKnightsSide) {
  character = 8;
  knightWatch() = KnightWatch{};
  runLevel("varnholt", 300, nullptr, watchKnight);
  KnightWatch& w = knightWatch();
  // The boot's end lets the level's objects go with their pools, without
  // their destructors: the record's own memory goes here.
  if (w.side) std::vector<float>().swap(w.side->hurts);
  EXPECT_EQ(w.playerClass, 2) << "--character 8 makes a shadow knight";
  EXPECT_TRUE(w.resources) << "the disc holds the disease skills' icons, sequences, skull and texts";
  ASSERT_GE(w.shieldSeen, kShieldPress) << "no shield was raised";
  ASSERT_GT(w.shieldGone, w.shieldSeen) << "the shield never ended";
  EXPECT_NEAR(w.shieldGone - w.shieldSeen, 250, 2) << "5 seconds at rank 1";
  // Ten beats of 25 frames while it stands; the disease's own ticks (damage
  // 1 to 1.2) come between them.
  int strikes = 0;
  for (float h : w.hurtsWhileShielded) strikes += h >= 19.5f;
  EXPECT_GE(strikes, 9);
  EXPECT_LE(strikes, 10);
  for (float h : w.hurtsWhileShielded)
    if (h >= 19.5f) { EXPECT_FLOAT_EQ(h, 20.0f) << "always the minimum"; }
  EXPECT_EQ(w.mostDiseases, 1) << "one disease, however often struck";
  EXPECT_TRUE(w.sickAfter);
}

}  // namespace
