// A new character's starting outfit: worn light armour, a poor weapon (the
// ranger's sword and bow with arrows), recall, healing and mana potions, and
// the first skills of its class. Holding the debug button (both stick clicks)
// while the character is made sets the cheat flag and gives every feat of the
// class tree; with the card's debug setting on, a test collection replaces
// the outfit.
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "gamecore/kernel/emath.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/kernel/pad.h"
#include "gamecore/objects/game.h"
#include "gamecore/player/inventory.h"
#include "gamecore/player/player.h"
#include "gamecore/save/save.h"

namespace {

constexpr uint32_t kDebugButtons = PAD_L3 | PAD_R3;

// Makes an item, gives it its quality word, adds it and (when asked) equips it.
int give(int n, const char* spec, int mesh, int prefix, int hint, bool equip) {
  item::description d;
  item::create(spec, &d, mesh, 0);
  if (!d.entry()) return -1;
  if (prefix >= 0) d.prefix = static_cast<uint8_t>(prefix);
  const int index = addItemToInventory(n, &d, hint);
  if (index >= 0 && equip) equipItem(n, &player[n].inventory[d.entry()->kind].entries[index], 1);
  return index;
}

void giveSkill(int n, int skill) {
  givePlayerSkill(skill, n);
  playerSetSkillRank(n, skill, 1);
}

// The debug start's test collection: something of every kind a tester
// reaches for, as much as the three lists hold.
void debugOutfit(int n) {
  // Weapons and armour in their first mesh; what has no mesh of its own
  // (arrows, potions, gems, jewels) with none.
  auto some = [&](std::initializer_list<const char*> specs, int times = 1, int mesh = 0) {
    for (const char* spec : specs)
      for (int i = 0; i < times; ++i) give(n, spec, mesh, -1, 0, false);
  };
  // Staves, rods and bows; a bow with its arrows.
  some({"shortstaff", "quarterstaff", "longstaff", "warstaff", "lightrod", "rod", "grandrod", "scepter", "longbow",
        "compbow", "greatbow"});
  give(n, "shortbow", 0, -1, 0, false);
  some({"arrows"}, 2, -1);
  // The throwing potions.
  some({"gaspotion", "firepotion", "explodingpotion"}, 10, -1);
  // One test attribute a weapon: fire, cold, shock, insects, undead, stun,
  // the bursts, regeneration and damage.
  some({"longsword+firedamage20-30", "longsword+colddamage20-30", "longsword+shockdamage20-30",
        "longsword+poisondamage20-30", "mace+bugzapper20-40", "mace+bugexploder50", "mace+undeadbonus50",
        "mace+undeaddestroy25", "broadsword+stunresistance100", "longsword+lightningburst25,25-50",
        "longsword+fireburst25,25-50", "longsword+frostburst25,25-50", "longsword+poisonburst25,3",
        "staff+healthregeneration50", "staff+manaregeneration50", "axe+damageincrease50", "axe+critical25"});
  // The first of every weapon family.
  some({"dagger", "shortsword", "claymore", "hatchet", "twinaxe", "shortclub", "shortmace", "dblmace",
        "shortmorningstar", "shortpick", "shorthammer", "twohandedhammer", "shortspear", "shorthalberd",
        "shortbardiche", "shortvoulge", "smallpoleaxe", "warscythe", "diremace", "diresword"});
  // Ten of every gem kind; three of each jewel with fire resistance.
  some({"fireeye", "bonechip", "venomsac", "poisongland", "mummytongue", "stormshard", "soulgem", "vampirefang",
        "bullrune", "starglyph", "ghoulflesh", "bloodstone", "regenstone", "manastone", "carapace"},
       10, -1);
  some({"ring+resistfire12", "earring+resistfire12", "choker+resistfire12", "amulet+resistfire12"}, 3, -1);
  // Armour sets of grades 1 to 4 in the chosen materials; the first grade of
  // the first material worn where the class may wear it.
  uint8_t materials = armorDebug;
  if (!(materials & (kArmorDebugCloth | kArmorDebugLeather | kArmorDebugChain)))
    materials |= static_cast<uint8_t>(1u << (randNext(&eRandState) % 3));
  static const struct {
    uint8_t bit;
    const char* pieces[5];
  } kSets[] = {
      {kArmorDebugCloth, {"cloth1armor%d", "cloth1boots%d", "cloth1gloves%d", "cloth1helmet%d", "cloth1leggings%d"}},
      {kArmorDebugLeather, {"leatherarmor%d", "leatherboots%d", "leathergloves%d", "leatherhelmet%d", "leatherleggings%d"}},
      {kArmorDebugChain, {"chainmail%d", "chainboots%d", "chaingloves%d", "chainhelmet%d", "chainleggings%d"}},
      {kArmorDebugPlate, {"platemail%d", "plateboots%d", "plategloves%d", "platehelmet%d", "plateleggings%d"}},
  };
  bool worn = false;
  for (const auto& set : kSets) {
    if (!(materials & set.bit)) continue;
    for (int grade = 1; grade <= 4; ++grade)
      for (const char* piece : set.pieces) {
        char spec[32];
        std::snprintf(spec, sizeof spec, piece, grade);
        give(n, spec, 0, -1, 0, !worn && grade == 1);
      }
    worn = true;
  }
  if (armorDebug & kArmorDebugShields)
    for (const char* family : {"", "donkey", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m", "o", "p", "r"})
      for (int grade = 1; grade <= 3; ++grade) {
        char spec[32];
        std::snprintf(spec, sizeof spec, "%sshield%d", family, grade);
        give(n, spec, 0, -1, 0, false);
      }
}

}  // namespace

uint8_t armorDebug = 0;

void setupDefaultEquipment(int n) {
  if (n < 0 || n > 3) return;
  playerStruct& p = player[n];
  const int c = p.playerClass;
  const bool debug = (pads[n].held & kDebugButtons) == kDebugButtons;
  if (debug) {
    cheatMode = 1;
    static const skillStruct* const kTrees[5] = {WarriorSkillTree, ClericSkillTree, ShadowKnightSkillTree, nullptr,
                                                 WizardSkillTree};
    if (c >= 0 && c < 5 && kTrees[c])
      for (const skillStruct* f = kTrees[c]; !std::strstr(f->name, "END"); ++f) {
        givePlayerFeat(static_cast<long long>(f->featBit), n, -1);
        playerSetFeatRank(n, static_cast<long long>(f->featBit), 1);
      }
  }
  if (debug && MC_Debug > 0) {
    debugOutfit(n);
  } else if (!std::strstr(levelName.current, "skirm")) {
    if (c == 4) {
      for (const char* a : {"cloth1armor1", "cloth1boots1", "cloth1leggings1", "cloth1gloves1"}) {
        char spec[96];
        std::snprintf(spec, sizeof spec, "%s+armorbonus-25+requiredlevel1", a);
        give(n, spec, 0, 7, 1, true);
      }
    } else {
      for (const char* a : {"leatherarmor1", "leatherboots1", "leatherleggings1", "leathergloves1"}) {
        char spec[96];
        std::snprintf(spec, sizeof spec, "%s+armorbonus-55+requiredlevel1", a);
        give(n, spec, 0, 2, 1, true);
      }
    }
    switch (c) {
      case 0: give(n, "axe+damageincrease-25+requiredlevel1", 0, 7, 1, true); break;
      case 1: give(n, "mace+damageincrease-25+requiredlevel1", 0, 7, 1, true); break;
      case 2: give(n, "shortsword+damageincrease-35+requiredlevel1", 0, 5, 1, true); break;
      case 3:
        give(n, "shortsword+damageincrease-45+requiredlevel1", 1, 4, 1, true);
        give(n, "shortbow+damageincrease-10+requiredlevel1", 0, 9, 1, true);
        give(n, "arrows", 0, -1, 1, false);
        give(n, "arrows", 0, -1, 1, false);
        break;
      case 4: give(n, "quarterstaff+damageincrease-35+requiredlevel1", 0, 5, 1, true); break;
      default: break;
    }
    give(n, "recallpotion", -1, -1, 0, false);
    give(n, "recallpotion", -1, -1, 0, false);
    for (const char* potion : {"leshealingpotion", "leshealingpotion", "lesrejuvpotion", "lesrejuvpotion"})
      give(n, potion, -1, -1, 1, false);
  }
  giveSkill(n, 60);
  if (c == 0 || c == 3 || c == 2) giveSkill(n, 61);
  if (c == 1) giveSkill(n, 16);
  if (c == 4) giveSkill(n, 23);
  playerRecomputeWeight(n);
}
