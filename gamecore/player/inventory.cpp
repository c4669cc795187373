// Inventory operations on the player records.
#include "gamecore/player/inventory.h"

#include <cstring>
#include <initializer_list>

#include "gamecore/graphics/anim.h"
#include "gamecore/kernel/emath.h"
#include "gamecore/kernel/lump.h"
#include "gamecore/kernel/text.h"
#include "gamecore/net/net.h"
#include "gamecore/objects/game.h"
#include "gamecore/objects/itemprop.h"
#include "gamecore/objects/objfind.h"
#include "gamecore/objects/script.h"
#include "gamecore/player/invmsg.h"
#include "gamecore/player/invscreen.h"
#include "gamecore/player/itemgrid.h"
#include "gamecore/player/playerobj.h"
#include "gamecore/sound/sound.h"
#include "gamecore/ui/frontend.h"
#include "gamecore/ui/hudmsg.h"

// Keeps each player's three item lists and what is worn from them in step. Lists are packed from
// index 0, and equipment slots, the two weapon sets and the off hand hold numeric references into
// them, with 0 for nothing, so a removal must move references along with the entries. Equipping
// first checks class and requirements, then sets references and wieldMode, from which the
// animations follow; unequipping and dropping undo this. Dropping also updates the inventory grid
// before the list closes up. Changes to worn items end by recomputing the ability modifiers.
const char* const wieldRefusalKey[9] = {"",
                                        "NoWieldWrongClass",
                                        "NoWieldLowLevel",
                                        "NoWieldLowStr",
                                        "NoWieldLowInt",
                                        "NoWieldLowDex",
                                        "NoWieldLowSta",
                                        "NoWieldLowBlunt",
                                        "NoWieldLowSlashing"};

// One animation state for each player's inventory figure; null when there is none, and
// blendPaperDoll then does nothing.
AnimationState* inventoryPaperDoll[4] = {nullptr, nullptr, nullptr, nullptr};

namespace {

// Feat bit that equipItem looks up; a rank of 1 or more lets a second one-handed weapon go into
// the off hand.
constexpr uint64_t kDualWield = 0x40000;
using item::description;

bool valid(int n) { return n >= 0 && n < 4; }
const item::itemTableEntry* rowOf(const description* d) { return d ? d->entry() : nullptr; }
// Gives the attribute's first value, or 0 when the item lacks it, so a missing requirement
// compares as a requirement of 0.
int attr(const description* d, int id) {
  const description::Attribute* a = item::findAttribute(d, id);
  return a ? a->value[0] : 0;
}

// Sounds only on the console where the player is local, and stays silent when fx.lmp or the named
// sequence is not loaded.
void playFx(int n, const char* name) {
  if (!netPlayerIsLocal(n)) return;
  AnimationHeader* a = lumpQuery("fx.lmp") ? static_cast<AnimationHeader*>(lumpFindResource("fx.lmp", name)) : nullptr;
  if (a) soundPlaySequence(a, static_cast<GameObject*>(playerGetObject(n)), 1.0f);
}

// Does not check n, so callers must have done so. Needed after each change of wieldMode, or the
// figure would keep the old stance.
void blendPaperDoll(int n) {
  if (inventoryPaperDoll[n]) inventorySetAnim(n, inventoryPaperDoll[n], 0);
}

// Points every reference that named entry from at entry to.
void redirect(playerStruct& p, uint32_t from, uint32_t to) {
  // Covers every place that can hold a reference. With 0 as the target it clears them, which
  // removeItemFromInventory uses to leave nothing pointing at a removed entry.
  for (uint32_t& r : p.equipment)
    if (r == from) r = to;
  for (uint32_t& r : p.weaponSet)
    if (r == from) r = to;
  if (p.offHandWeapon == from) p.offHandWeapon = to;
}

// Clears a reference only if it names this item, so a slot that has since been given to another
// item is left alone.
void clearRef(uint32_t& r, uint32_t which) {
  if (r == which) r = 0;
}

// The order of the tests decides, as an item can carry several material bits: wood comes before
// all, chain before the shield test, and a shield before plate and metal. Weapon class 4 counts as
// large in wood but not in metal.
const char* equipSound(const item::itemTableEntry* r) {
  const uint64_t b = r->bits;
  const int wc = r->weaponClass;
  if (b & item::kBitWood) {
    if (wc >= 1 && wc <= 4) return "inv_equip_lgwp_wd.anm";
    if (b & item::kBitSmallWeapon) return "inv_equip_smwp_wd.anm";
    return "inv_equip_mdwp_wd.anm";
  }
  if (b & item::kBitChain) return "inv_equip_chain.anm";
  if (r->slot == item::kSlotShield) return "inv_equip_sm_shield.anm";
  if (b & item::kBitPlate) return "inv_equip_plate.anm";
  if (b & item::kBitMetal) {
    if (wc >= 1 && wc <= 3) return "inv_equip_lgwp_mtl.anm";
    if (b & item::kBitSmallWeapon) return "inv_equip_smwp_mtl.anm";
    return "inv_equip_mdwp_mtl.anm";
  }
  if (b & item::kBitLeather) return "inv_equip_leather.anm";
  if (b & item::kBitCloth) return "inv_equip_cloth.anm";
  if (b & item::kBitPotion) return "inv_equip_potion.anm";
  return "inv_equip_jewelry.anm";
}

// The grid drop's sound tells weapon sizes apart; the unequip sound does not.
const char* dropSound(const item::itemTableEntry* r, bool grid) {
  const uint64_t b = r->bits;
  const int wc = r->weaponClass;
  if (b & item::kBitWood) {
    // Without grid, every wooden or metal weapon falls through to the middle size.
    if (grid && wc >= 1 && wc <= 4) return "inv_drop_lgwp_wd.anm";
    if (grid && (b & item::kBitSmallWeapon)) return "inv_drop_smwp_wd.anm";
    return "inv_drop_mdwp_wd.anm";
  }
  if (b & item::kBitChain) return "inv_drop_chain.anm";
  if (r->slot == item::kSlotShield) return "inv_drop_sm_shield.anm";
  if (b & item::kBitPlate) return "inv_drop_plate.anm";
  if (b & item::kBitMetal) {
    if (grid && wc >= 1 && wc <= 3) return "inv_drop_lgwp_mtl.anm";
    if (grid && (b & item::kBitSmallWeapon)) return "inv_drop_smwp_mtl.anm";
    return "inv_drop_mdwp_mtl.anm";
  }
  if (b & item::kBitLeather) return "inv_drop_leather.anm";
  if (b & item::kBitCloth) return "inv_drop_cloth.anm";
  if (b & item::kBitPotion) return "inv_drop_potion.anm";
  return "inv_drop_jewelry.anm";
}

// The script state is one for the whole game, not one per player, so the hint shows once, to
// whoever gets there first.
void firstRecallHint(int n) {
  if (scriptGetGameState("PLAY_firstRecall") != 0) return;
  scriptSetGameState("PLAY_firstRecall", 1);
  hudAddHelpMessage(n, textGetString("HelpfulHint"), textGetString("TutRecallUseBody"));
}

// The main-hand weapon leaves while dual wielding: the off-hand weapon
// becomes the main weapon on every console through an equip message.
void offHandTakesOver(int n) {
  playerStruct& p = player[n];
  p.weaponSet[0] = 0;
  p.equipment[item::kSlotWeapon] = 0;
  // Both main-hand references are already cleared, as equipItem would otherwise see a main weapon
  // and put this one in the off hand again. The off-hand item must be looked up before its own
  // reference is cleared below.
  if (description* off = p.itemAt(p.offHandWeapon)) msgEquipItem(n, off, 0);
  p.equipment[item::kSlotSecondWeapon] = 0;
  p.offHandWeapon = 0;
}

// The main weapon's references stay; only the second hand is emptied and the stance goes back to
// one-handed.
void offHandLeaves(int n) {
  playerStruct& p = player[n];
  p.wieldMode = 0;
  p.equipment[item::kSlotSecondWeapon] = 0;
  p.offHandWeapon = 0;
  resetPlayerAnimations(n);
  blendPaperDoll(n);
}

// count units of the item come to lie at a free spot near the body.
void dropIntoWorld(Player* obj, const description& d, int count) {
  if (!obj) return;
  description dropped = d;
  dropped.quantity = static_cast<uint16_t>(count);
  Point3 at = objectFindEmptySpot(obj->pos, 48, 12, nullptr);
  new ItemProp(at, &dropped, 0);
}

}  // namespace

// Adds to an equal stack or appends, and returns the entry's index, or -1 when the item is
// refused. The item is copied, so the caller keeps d. Only the stacking path recomputes the
// weight; setupDefaultEquipment does so itself after its gifts.
int addItemToInventory(int n, description* d, int hint) {
  const item::itemTableEntry* row = rowOf(d);
  if (!valid(n) || !row || row->kind < 0 || row->kind > 2) return -1;
  playerStruct& p = player[n];
  item::list& l = p.inventory[row->kind];
  const bool recall = std::strcmp(row->name, "recallpotion") == 0;
  if (row->bits & item::kBitStackable) {
    for (int i = 0; i < 64; ++i) {
      description& e = l.entries[i];
      // Stacks join on kind, bits, prefix and suffix alone. Attribute values are not compared; the
      // existing entry's are kept.
      if (e.kind != d->kind || e.bits != d->bits || e.prefix != d->prefix || e.suffix != d->suffix) continue;
      if (gameDifficulty == 1 && hint && recall) firstRecallHint(n);
      e.quantity = static_cast<uint16_t>(e.quantity + d->quantity);
      playerRecomputeWeight(n);
      playerGetPotionsLeft(n, 0);
      playerGetPotionsLeft(n, 1);
      return i;
    }
  }
  // A player can hold only one heart and one shell; a second is refused.
  if (std::strcmp(row->name, "heart") == 0 || std::strcmp(row->name, "shell") == 0)
    for (int i = 0; i < 64; ++i) {
      const item::itemTableEntry* r = l.entries[i].entry();
      if (r && std::strcmp(r->name, row->name) == 0) return -1;
    }
  // Refuses when all 64 places are taken, or when the place after the last entry is not marked
  // empty.
  if (l.count < 0 || l.count >= 64 || l.entries[l.count].kind != 0) return -1;
  const int index = l.count;
  l.entries[index] = *d;
  if (hint && recall) firstRecallHint(n);
  playerGetPotionsLeft(n, 0);
  playerGetPotionsLeft(n, 1);
  // Set after the copy, which brought along whatever index d had.
  l.entries[index].listIndex = static_cast<int16_t>(index);
  ++l.count;
  return index;
}

// Works in a fixed order: note the dual-wield state, clear references, close the gap, update the
// grid, then settle the stance. Pointers to this entry or later ones in the list name other items
// afterwards.
void removeItemFromInventory(int n, int index, int list, int screen) {
  if (!valid(n) || list < 0 || list > 2) return;
  playerStruct& p = player[n];
  item::list& l = p.inventory[list];
  if (index < 0 || index >= l.count) return;
  const uint32_t ref = playerItemRef(list, index);
  const item::itemTableEntry* row = l.entries[index].entry();
  // Dual wielding survives the loss of one hand: without this the player
  // would stand unarmed holding the off-hand weapon, or keep the two-weapon
  // stance with one.
  const bool mainOfTwo = p.wieldMode == 7 && p.weaponSet[0] == ref && p.offHandWeapon && p.offHandWeapon != ref;
  // Both dual-wield flags are taken now because the references they compare are cleared further
  // down.
  const bool offOfTwo = p.wieldMode == 7 && p.offHandWeapon == ref;
  if (row) {
    // A ring may sit in either ring slot whatever its row says, so both are looked at.
    if (row->slot == item::kSlotRing || row->slot == item::kSlotSecondRing) {
      if (p.equipment[item::kSlotRing] == ref)
        p.equipment[item::kSlotRing] = 0;
      else
        clearRef(p.equipment[item::kSlotSecondRing], ref);
    } else if (row->slot >= 0 && row->slot < 16) {
      clearRef(p.equipment[row->slot], ref);
    }
  }
  // Losing the weapon of the active set means empty hands, mode 5. If an off-hand weapon remains,
  // the end of this function replaces that mode.
  if (p.weaponSet[p.activeWeaponSet & 1] == ref) {
    p.wieldMode = 5;
    resetPlayerAnimations(n);
  }
  if (p.weaponSet[0] == ref)
    p.weaponSet[0] = 0;
  else
    clearRef(p.weaponSet[1], ref);
  // A reference left to the removed entry (an off hand, a second slot) goes too.
  redirect(p, ref, 0);
  // Copied because the shift below overwrites the entry, while the grid still needs it to find its
  // cells.
  const description removed = l.entries[index];
  // Must run upwards. Removing index 1 of four in list 0 turns reference 3 into 2, then 4 into 3.
  // Downwards, 4 would become 3 and then 2, and two items would share one reference.
  for (int k = index; k < l.count - 1; ++k) {
    l.entries[k] = l.entries[k + 1];
    redirect(p, playerItemRef(list, k + 1), playerItemRef(list, k));
    l.entries[k + 1].kind = 0;
  }
  // The screen's copies still carry the old indices: they find the moved
  // entries. A copy of the removed entry would name the entry moved into its
  // place, so it goes first.
  gridClearItem(n, screen, list, &removed, -1, -1);
  gridRenumber(n, screen, list);
  // Moved entries still bear their old number, one too high. This waits until after gridRenumber,
  // so that during that call they can be told by it.
  for (int k = index; k < l.count - 1; ++k) --l.entries[k].listIndex;
  // Uses count before it is lowered, so the place just vacated is marked empty too;
  // addItemToInventory relies on that.
  for (int k = l.count - 1; k < 64; ++k) l.entries[k].kind = 0;
  --l.count;
  if (offOfTwo) {
    p.wieldMode = 0;
    resetPlayerAnimations(n);
  } else if (description* off = mainOfTwo ? p.itemAt(p.offHandWeapon) : nullptr) {
    // Every console runs the removal, so the off hand takes over here
    // rather than through an equip message.
    p.weaponSet[0] = p.equipment[item::kSlotWeapon] = p.offHandWeapon;
    p.equipment[item::kSlotSecondWeapon] = 0;
    p.offHandWeapon = 0;
    p.activeWeaponSet = 0;
    // Replaces the empty-handed mode set above with the remaining weapon's own class. The off-hand
    // reference was already moved by the shift, so it names the right entry.
    if (const item::itemTableEntry* r = off->entry()) p.wieldMode = static_cast<int8_t>(r->weaponClass);
    resetPlayerAnimations(n);
  }
  playerRecomputeAbilityModifiers();
}

// Takes units off an entry and removes it once none are left. Mode 0 sounds and lays the item in
// the world, mode 1 only sounds, and other modes do neither.
void inventoryGridDropItem(int n, int index, int list, int column, int row, int screen, int mode) {
  if (!valid(n) || list < 0 || list > 2 || index < 0 || index >= 64) return;
  playerStruct& p = player[n];
  description& d = p.inventory[list].entries[index];
  const item::itemTableEntry* kind = d.entry();
  if (!kind) return;
  Player* obj = playerGetObject(n);
  if (obj) obj->dropPending = 0;
  if (mode == 0 || mode == 1) playFx(n, dropSound(kind, true));
  const uint32_t ref = playerItemRef(list, index);
  // The hands are settled before the removal. As the reference or the dual stance is gone by then,
  // removeItemFromInventory does not run its own dual-wield steps a second time.
  if (p.wieldMode == 7 && p.weaponSet[0] == ref) {
    offHandTakesOver(n);
  } else if (p.wieldMode == 7 && p.offHandWeapon == ref) {
    offHandLeaves(n);
  } else if (p.weaponSet[p.activeWeaponSet & 1] == ref) {
    p.wieldMode = 5;
    resetPlayerAnimations(n);
  }
  int count = 1;
  // Ammunition and anything with "spear" in its name leaves up to 20 at a time: 45 arrows go as
  // 20, 20 and 5. Everything else leaves singly.
  if (kind->slot == item::kSlotAmmunition || std::strstr(kind->name, "spear"))
    count = d.quantity < 20 ? d.quantity : 20;
  d.quantity = static_cast<uint16_t>(d.quantity - count);
  gridSubtract(n, screen, list, &d, count);
  // Every console counts the loose items and culls the farthest here, so
  // that the worlds stay alike.
  if (mode == 0) gridCullLooseItems();
  // count is passed on its own because d's quantity has already been lowered by it.
  if (mode == 0) dropIntoWorld(obj, d, count);
  // Part of the stack remains, so the entry, its index and its grid copy stay.
  if (d.quantity > 0) {
    playerRecomputeWeight(n);
    playerRecomputeAbilityModifiers();
    return;
  }
  // Must come before the removal: d refers to the list place, which afterwards holds the next item
  // or is empty.
  gridClearItem(n, screen, list, &d, column, row);
  removeItemFromInventory(n, index, list, screen);
  blendPaperDoll(n);
  playerRecomputeWeight(n);
  playerRecomputeAbilityModifiers();
}

// Drops the whole stack at once and answers 1, or 0 when d is no entry of this player. It leaves
// dual wielding to removeItemFromInventory.
int dropItem(int n, description* d, int column, int row) {
  const item::itemTableEntry* kind = rowOf(d);
  if (!valid(n) || !kind) return 0;
  playerStruct& p = player[n];
  const uint32_t ref = p.refOf(d);
  if (!ref) return 0;
  // References count from 1, with 64 to a list: 130 gives 129, which is list 2, index 1.
  const int list = static_cast<int>((ref - 1) / 64), index = static_cast<int>((ref - 1) % 64);
  playFx(n, dropSound(kind, true));
  gridCullLooseItems();
  dropIntoWorld(playerGetObject(n), *d, d->quantity);
  const int screen = inventory[1].player == n && inventory[0].player != n ? 1 : 0;
  gridClearItem(n, screen, list, d, column, row);
  removeItemFromInventory(n, index, list, screen);
  blendPaperDoll(n);
  playerRecomputeWeight(n);
  playerRecomputeAbilityModifiers();
  return 1;
}

// Answers 0 when the item may be worn, else the index of its message key in wieldRefusalKey. An
// invalid player or item counts as a wrong class, 1.
int inventoryCheckWieldingStatus(int n, description* d) {
  const item::itemTableEntry* r = rowOf(d);
  if (!valid(n) || !r) return 1;
  const playerStruct& p = player[n];
  const int c = p.playerClass;
  int status = 0;
  if (r->kind == 1) {
    // Cloth is for class 4 alone, and class 4 may otherwise wear only pieces with "circlet" in
    // their name.
    if (r->bits & item::kBitCloth)
      status = c == 4 ? 0 : 1;
    else if (c == 4 && !std::strstr(r->name, "circlet"))
      status = 1;
  } else {
    const int wc = r->weaponClass;
    const bool edgedOrShot = r->damageType == 8 || r->damageType == 4;
    if (c == 1 && (wc == 3 || wc == 4 || edgedOrShot)) status = 1;
    if (c == 3 && (wc == 1 || wc == 2 || wc == 3)) status = 1;
    // The bit is read from the item itself, not its table row, so single items can be exempt from
    // the class 4 limits.
    if (c == 4 && !(d->bits & item::kBitProxyVariant) && (edgedOrShot || wc == 1 || wc == 2 || wc == 4)) status = 1;
  }
  // The tests do not stop at the first failure, so the last one wins: someone short of both level
  // and strength gets 3, the strength message. Any of them also hides a wrong class.
  int need = 0;
  if (p.level < attr(d, 14)) need = 2;
  if (p.ability[0] < attr(d, 15)) need = 3;
  if (p.ability[1] < attr(d, 16)) need = 4;
  if (p.ability[2] < attr(d, 17)) need = 5;
  if (p.ability[3] < attr(d, 18)) need = 6;
  if (playerGetSkillRank(n, 60) < attr(d, 39)) need = 7;
  if (playerGetSkillRank(n, 61) < attr(d, 40)) need = 8;
  if (need) status = need;
  // The attribute stores the class plus 1, so 5 means class 4. It overrules the general class
  // rules both ways: the named class needs only the requirements, and all others get 1.
  if (const int v = attr(d, 19); v != 0) status = p.playerClass == v - 1 ? need : 1;
  return status;
}

// The item must lie in the player's own lists. silent holds back only the equip sound; a refusal
// is heard and shown regardless. It may call itself for the main weapon, which must be in hand
// before a shield or second weapon joins it.
void equipItem(int n, description* d, int silent) {
  const item::itemTableEntry* r = rowOf(d);
  if (!valid(n) || !r || r->slot == item::kSlotNone) return;
  playerStruct& p = player[n];
  const uint32_t ref = p.refOf(d);
  if (!ref) return;
  if (const int status = inventoryCheckWieldingStatus(n, d)) {
    playFx(n, "game_butn_cantdo.anm");
    // The refusal shows in the half of the screen the player's inventory holds.
    const int side = inventory[0].owner != n && inventory[1].owner == n ? 1 : 0;
    multiHudAddHelpMessage(n, textGetString("ElfNoBigTitle"), textGetString(wieldRefusalKey[status]), side);
    return;
  }
  // Stays -1 for armour, jewellery and ammunition, which leave the active weapon set as it is.
  int set = -1;
  const bool weapon = r->kind == 0 && r->slot != item::kSlotAmmunition;
  if (weapon) {
    // Classes 4 and 6 live in set 1 and all other weapons in set 0, so a bow and a sword can both
    // stay chosen.
    if (r->weaponClass == 4 || r->weaponClass == 6) {
      set = 1;
      scriptStart("*bowEquipNotify");
      scriptSetGameState("bowEquipped", 1);
    } else {
      set = 0;
      scriptStart("*weaponEquipNotify");
    }
  }
  if (r->slot == item::kSlotShield) {
    set = 0;
    // A shield goes with set 0, so that set's weapon is brought back to hand first. If it needs
    // both hands, the shield then pushes it out below.
    if (description* w = p.itemAt(p.weaponSet[0]); w && p.weaponSet[0] != ref) equipItem(n, w, 0);
  }
  const bool dual = playerGetFeatRank(n, kDualWield) >= 1;
  if (set >= 0) p.activeWeaponSet = static_cast<int8_t>(set);
  if (weapon) {
    // Without this, equipping the main weapon again would find it as its own partner and send it
    // to the off hand.
    for (uint32_t& w : p.weaponSet) clearRef(w, ref);
    const description* main = p.itemAt(p.weaponSet[0]);
    const item::itemTableEntry* mainRow = rowOf(main);
    if (r->slot == item::kSlotWeapon && dual && mainRow && mainRow->slot == item::kSlotWeapon) {
      // While a bow is in hand, the main weapon is only remembered in its set. It must take the
      // weapon slot first, or the second weapon would land there.
      if (p.equipment[item::kSlotWeapon] != p.weaponSet[0]) equipItem(n, p.itemAt(p.weaponSet[0]), 0);
      p.offHandWeapon = ref;
    } else if (set >= 0) {
      p.weaponSet[set] = ref;
    }
  }
  int slot = r->slot;
  if (p.equipment[slot] != ref) {
    if (r->kind == 2) {
      // The second slot is used only when the first is taken and the second free. With both full,
      // the new ring replaces the first.
      if (r->slot == item::kSlotRing)
        slot = p.equipment[item::kSlotRing] && !p.equipment[item::kSlotSecondRing] ? item::kSlotSecondRing
                                                                                    : item::kSlotRing;
    } else if (r->kind == 1) {
      if (r->slot == item::kSlotShield) {
        // A two-handed weapon gives way to the shield. Only the active set, by now 0, loses its
        // weapon, so a bow stays remembered in set 1.
        if (p.itemAt(p.equipment[item::kSlotBothHands])) {
          p.equipment[item::kSlotBothHands] = 0;
          p.weaponSet[p.activeWeaponSet & 1] = 0;
          p.wieldMode = 5;
          resetPlayerAnimations(n);
          blendPaperDoll(n);
        } else if (p.wieldMode == 7) {
          p.wieldMode = 0;
          p.equipment[item::kSlotSecondWeapon] = 0;
          p.offHandWeapon = 0;
          resetPlayerAnimations(n);
          blendPaperDoll(n);
        }
      }
    } else {
      if (r->slot != item::kSlotAmmunition) p.wieldMode = r->weaponClass;
      if (r->slot == item::kSlotBothHands) {
        p.equipment[item::kSlotBothHands] = 0;
        p.equipment[item::kSlotWeapon] = 0;
        p.equipment[item::kSlotSecondWeapon] = 0;
        // A weapon of class 4 or 6 leaves shield and off-hand references in place, for the return
        // to set 0. Any other two-handed weapon drops both.
        if (r->weaponClass != 4 && r->weaponClass != 6) {
          p.offHandWeapon = 0;
          p.equipment[item::kSlotShield] = 0;
        }
      } else if (r->slot == item::kSlotWeapon) {
        // A two-handed weapon leaves as soon as a one-handed one comes in.
        if (const uint32_t two = p.equipment[item::kSlotBothHands]) {
          p.equipment[item::kSlotBothHands] = 0;
          clearRef(p.equipment[item::kSlotWeapon], two);
        }
        // With reference 3 in the weapon slot and 5 being equipped, 3 stays, 5 goes into the
        // second slot and offHandWeapon, the shield slot is emptied and the mode becomes 7.
        if (dual && p.itemAt(p.equipment[item::kSlotWeapon])) {
          p.equipment[item::kSlotShield] = 0;
          p.wieldMode = 7;
          slot = item::kSlotSecondWeapon;
        }
      }
      if (r->slot != item::kSlotAmmunition) {
        resetPlayerAnimations(n);
        blendPaperDoll(n);
      }
    }
    p.equipment[slot] = ref;
  }
  if (!silent) playFx(n, equipSound(r));
  blendPaperDoll(n);
  playerRecomputeAbilityModifiers();
}

// Takes one of two wielded weapons out of hand. Which hand held it decides whether the other
// weapon moves over or just stays; an item in neither hand changes nothing.
void inventorySwitchDualWield(int n, description* d) {
  if (!valid(n)) return;
  playerStruct& p = player[n];
  const uint32_t ref = p.refOf(d);
  if (!ref) return;
  if (p.weaponSet[0] == ref)
    offHandTakesOver(n);
  else if (p.offHandWeapon == ref)
    offHandLeaves(n);
}

void unequipItem(int n, description* d) {
  const item::itemTableEntry* r = rowOf(d);
  if (!valid(n) || !r) return;
  playerStruct& p = player[n];
  const uint32_t ref = p.refOf(d);
  if (!ref) return;
  if (r->kind == 2) {
    if (p.equipment[item::kSlotSecondRing] == ref)
      p.equipment[item::kSlotSecondRing] = 0;
    else if (p.equipment[item::kSlotRing] == ref)
      p.equipment[item::kSlotRing] = 0;
    else if (r->slot == item::kSlotNeck || r->slot == item::kSlotEar)
      clearRef(p.equipment[r->slot], ref);
  } else if (r->kind == 1) {
    clearRef(p.equipment[r->slot], ref);
  } else if (p.offHandWeapon && r->slot == item::kSlotWeapon) {
    inventorySwitchDualWield(n, d);
  } else {
    // Only the active set's weapon changes the stance; taking a bow out of the idle set leaves the
    // sword's.
    if (r->slot != item::kSlotAmmunition && p.weaponSet[p.activeWeaponSet & 1] == ref) {
      p.wieldMode = 5;
      resetPlayerAnimations(n);
      blendPaperDoll(n);
    }
    clearRef(p.equipment[r->slot], ref);
    for (uint32_t& w : p.weaponSet) clearRef(w, ref);
  }
  playFx(n, dropSound(r, false));
  blendPaperDoll(n);
  playerRecomputeAbilityModifiers();
}

// A weapon counts as equipped while either set or the off hand remembers it, even when the other
// set is in use.
int itemEquipped(int n, description* d) {
  const item::itemTableEntry* r = rowOf(d);
  if (!valid(n) || !r) return 0;
  const playerStruct& p = player[n];
  const uint32_t ref = p.refOf(d);
  if (!ref) return 0;
  if (r->kind == 0 && r->slot != item::kSlotAmmunition)
    return p.weaponSet[0] == ref || p.weaponSet[1] == ref || p.offHandWeapon == ref;
  for (uint32_t e : p.equipment)
    if (e == ref) return 1;
  return 0;
}

int inventoryItemCheckSlot(int n, description* d) {
  if (!valid(n)) return kNoEquipmentSlot;
  const uint32_t ref = player[n].refOf(d);
  // A reference of 0 is shut out because it would match the first empty slot. A weapon in the idle
  // set may have no slot here although itemEquipped answers 1.
  for (int s = 0; ref && s < 16; ++s)
    if (player[n].equipment[s] == ref) return s;
  return kNoEquipmentSlot;
}

void inventorySetAnim(int n, AnimationState* state, int immediate) {
  Player* obj = playerGetObject(n);
  const int type = player[n].characterType;
  if (!obj || !state || type < 0 || type > 9) return;
  const char* name;
  // Mode 7 and most weapon classes have a stance of their own; 0, 6 and anything else use the
  // one-handed one.
  switch (player[n].wieldMode) {
    case 1: name = "dhs_idleb.anm"; break;
    case 2: name = "dha_idleb.anm"; break;
    case 3: name = "l_idleb.anm"; break;
    case 4: name = "b_idleb.anm"; break;
    case 5: name = "nw_idleb.anm"; break;
    case 7: name = "dw_idleb.anm"; break;
    default: name = "ohw_idleb.anm"; break;
  }
  AnimationHeader* a =
      lumpQuery(playerModelLump[type]) ? static_cast<AnimationHeader*>(lumpFindResource(playerModelLump[type], name)) : nullptr;
  // An animation already in the state is not added again, so repeated calls do not restart it.
  // Otherwise it blends in over 0.3, or at once when immediate is set.
  if (a && !animGetAnimComponent(state, a)) animAddTransitionTo(state, a, immediate ? 0.0f : 0.3f, 67);
}

// Adds up quantities, not entries, over all three lists: stacks of 3 and 2 give 5.
int queryInventoryItem(const char* name, int n) {
  if (!valid(n) || !name) return 0;
  int total = 0;
  for (item::list& l : player[n].inventory)
    for (int i = 0; i < l.count && i < 64; ++i) {
      const item::itemTableEntry* r = l.entries[i].entry();
      if (r && std::strcmp(r->name, name) == 0) total += static_cast<int16_t>(l.entries[i].quantity);
    }
  return total;
}

// Looks for an item whose name occurs inside text. The search runs to the end, so the last match
// wins. Without one index is -1 and list is left unset, so test index first.
void inventoryGetItemIndex(int n, const char* text, int* index, int* list) {
  *index = -1;
  if (!valid(n) || !text) return;
  for (int l = 0; l < 3; ++l)
    for (int i = 0; i < player[n].inventory[l].count && i < 64; ++i) {
      const item::itemTableEntry* r = player[n].inventory[l].entries[i].entry();
      if (r && std::strstr(text, r->name)) {
        *index = i;
        *list = l;
      }
    }
}

// Makes player n's quest items the ones everybody has: each other player's are removed, then n's
// are added.
void inventorySyncQuestItems(int n) {
  if (!valid(n)) return;
  for (int other = 0; other < nmPlayers && other < 4; ++other) {
    if (other == n) continue;
    item::list& l = player[other].inventory[2];
    // Runs backwards because a removal moves later entries down; forwards, the second of two
    // neighbouring quest items would be skipped.
    for (int i = l.count - 1; i >= 0; --i)
      if (l.entries[i].bits & item::kBitQuest) removeItemFromInventory(other, i, 2, 0);
    item::list& mine = player[n].inventory[2];
    for (int i = 0; i < mine.count && i < 64; ++i)
      if (mine.entries[i].bits & item::kBitQuest) addItemToInventory(other, &mine.entries[i], 1);
  }
}

// Only forgets the animation states; it does not free them.
void inventoryInit() {
  for (AnimationState*& a : inventoryPaperDoll) a = nullptr;
  inventoryInitScreens();
}
