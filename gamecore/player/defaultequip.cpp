// A new character's starting outfit: worn light armour, a poor weapon (the
// ranger's sword and bow with arrows), recall, healing and mana potions, and
// the first skills of its class. Holding the debug button (both stick clicks)
// while the character is made sets the cheat flag and gives every feat of the
// class tree; with the card's debug setting on, a test collection replaces
// the outfit.
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "gamecore/kernel/gameloop.h"
#include "gamecore/kernel/pad.h"
#include "gamecore/objects/game.h"
#include "gamecore/player/inventory.h"
#include "gamecore/player/player.h"
#include "standins/save.h"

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

void debugOutfit(int n) {
  static const char* const kItems[] = {
      "quarterstaff",  "shortbow",        "longsword+lightningburst25,25-50", "broadsword+stunresistance100",
      "axe",           "mace",            "dagger",                          "shortsword",
      "ring+resistfire12", "amulet+resistfire12", "platearmor1", "chainarmor1"};
  for (const char* spec : kItems) give(n, spec, 0, -1, 0, false);
  for (const char* potion : {"gaspotion", "firepotion", "explodingpotion"})
    for (int i = 0; i < 10; ++i) give(n, potion, -1, -1, 0, false);
  give(n, "arrows", -1, -1, 0, false);
}

}  // namespace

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
