// Healing and energy potions: the best-fitting potion of inventory list 2
// goes into a pending pool that the regeneration lets flow in; and the
// countdown of the temporary elemental attributes spells put on equipment.
#include <algorithm>
#include <cstring>

#include "gamecore/kernel/text.h"
#include "gamecore/net/net.h"
#include "gamecore/objects/attack.h"
#include "gamecore/objects/script.h"
#include "gamecore/player/inventory.h"
#include "gamecore/player/invmsg.h"
#include "gamecore/player/playerfight.h"
#include "gamecore/player/playerobj.h"
#include "gamecore/ui/hud.h"
#include "gamecore/ui/hudmsg.h"

// Drinking picks a stack from the record's inventory, adds its worth to a pending amount and then
// gives up one item, either through an inventory message or by lowering the stack directly. A
// separate pass ages timed attributes on the sixteen equipment slots. Both work on the shared
// record and return at once for a prediction copy, which would otherwise spend the real player's
// items and time. The grid hook may stay null; drinking then uses the direct path.
int (*playerInventoryGridItem)(int n, int column, int row, int* index, int* list) = nullptr;

namespace {

const char* const potionType[2][9] = {
    {"leshealingpotion", "smallhealpotion", "minorhealpotion", "healingpotion", "largehealpotion", "greathealpotion",
     "exhealingpotion", "gianthealpotion", "fullhealpotion"},
    {"lesrejuvpotion", "smallrejuvpotion", "minorrejuvpotion", "rejuvpotion", "largerejuvpotion", "greatrejuvpotion",
     "exrejuvpotion", "giantrejuvpotion", "fullrejuvpotion"},
};

void startFadeIcon(int n, int icon, int frames) {
  fadeTimer[n][icon] = frames;
  fadeIconY[n][icon] = hudGetFadeIconPos(n, icon);
}

}  // namespace

// Kind 0 picks a healing potion and kind 1 an energy potion by need. Kinds 2 to 7 ask for one
// exact energy size, 7 - kind, so 2 means size 5 and 7 means size 0.
void Player::drinkPotion(int kind, int cellA, int cellB, int cellC) {
  const int n = playerNumber & 3;
  playerStruct& rec = player[n];
  if ((flags & kObjPredictionCopy) || rec.health <= 0.0f || kind < 0 || kind > 7) return;
  rec.healthPotionRate = std::min(0.6f, rec.maxHealth * 0.0025f);
  rec.energyPotionRate = std::min(0.6f, rec.maxEnergy * 0.0025f);
  if (kind <= 1 && scriptGetGameState("PLAY_firstDrink") == 0) {
    scriptSetGameState("PLAY_firstDrink", 1);
    multiHudAddHelpMessage(n, textGetString("HelpfulHint"), textGetString("TutPotionUseBody"), 0);
  }
  const bool healing = kind == 0;
  float& current = healing ? rec.health : rec.energy;
  float& pending = healing ? rec.pendingHealth : rec.pendingEnergy;
  const float maximum = healing ? rec.maxHealth : rec.maxEnergy;
  // Counts what is still pending, so a player whose earlier potions will fill the gap does not use
  // up another.
  const float missing = maximum - (current + pending);
  if (missing <= 0.0f) return;

  item::list& other = rec.inventory[2];
  int held[9];
  for (int s = 0; s < 9; ++s) {
    held[s] = -1;
    for (int i = 0; i < other.count && i < 64; ++i) {
      const item::itemTableEntry* row = other.entries[i].entry();
      if (row && row->name && std::strcmp(row->name, potionType[healing ? 0 : 1][s]) == 0) held[s] = i;
    }
  }
  int size = -1;
  if (kind <= 1) {
    // Size s is worth (s + 1) * 60. Missing 130 gives 131 / 60 = 2, worth 180; if that size is not
    // held, the largest held is taken.
    const int wanted = std::min(static_cast<int>(missing + 1.0f) / 60, 8);
    if (held[wanted] >= 0) {
      size = wanted;
    } else {
      for (int s = 8; s >= 0 && size < 0; --s)
        if (held[s] >= 0) size = s;
    }
  } else if (held[7 - kind] >= 0) {
    size = 7 - kind;
  }
  if (size < 0) {
    // A named size the player does not hold is refused like having none.
    startFadeIcon(n, healing ? 1 : 2, 100);
    return;
  }
  pending += static_cast<float>((size + 1) * 60);
  // Drops the surplus: with 130 missing and nothing pending, the 180 becomes 130.
  pending = std::min(pending, maximum - current);
  playerPlayFx("spel_cas_curelw.anm", this);

  const int entry = held[size];
  int index = 0, list = 0;
  if (interfaceOn && netPlayerIsLocal(n) && playerInventoryGridItem &&
      playerInventoryGridItem(n, cellA, cellB, &index, &list)) {
    msgInventoryGridDropItem(n, index, list, cellA, cellB, cellC, 2);
  } else if (--other.entries[entry].quantity == 0) {
    // The condition itself takes one from the stack; the entry goes only when that leaves zero.
    removeItemFromInventory(n, entry, 2, 0);
  }
  const int left = playerGetPotionsLeft(n, healing ? 0 : 1);
  if (left >= 1 && left <= 5) startFadeIcon(n, healing ? 4 : 5, 200);
  playerRecomputeWeight(n);
}

void Player::playerProcessEffectTimers() {
  if (flags & kObjPredictionCopy) return;
  playerStruct& rec = player[playerNumber & 3];
  for (int slot = 0; slot < 16; ++slot) {
    item::description* d = rec.equipped(slot);
    if (!d || !d->entry()) continue;
    for (int id : {21, 22, 24}) {
      const item::description::Attribute* a = item::findAttribute(d, id);
      if (!a || a->value[2] <= 0) continue;
      // Copied out first, because the write below may land on the very attribute a points to.
      const int16_t v0 = a->value[0], v1 = a->value[1];
      const int16_t left = static_cast<int16_t>(a->value[2] - 1);
      for (item::description::Attribute& at : d->attributes)
        if (at.id == id || at.id == -1) {
          at = {static_cast<int16_t>(id), {v0, v1, left}};
          break;
        }
      // An attribute that entered with 1 ends in this same call. The loop has no break, so every
      // entry with the id is cleared, including one left behind when the count went into an
      // earlier free entry.
      if (left < 1)
        for (item::description::Attribute& at : d->attributes)
          if (at.id == id) at = item::description::Attribute{};
    }
  }
}
