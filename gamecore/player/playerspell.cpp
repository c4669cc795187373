// A player's class abilities: casting a "newstyle" slot of the spell book
// through the skill registry at the nearest enemy ahead, keeping or ending a
// held spell, spending energy, and the two per-frame toggles of the pad (a
// step of the quick-spell menu and the weapon set).
#include <algorithm>
#include <cstring>

#include "gamecore/graphics/anim.h"
#include "gamecore/graphics/model.h"
#include "gamecore/kernel/emath.h"
#include "gamecore/kernel/list.h"
#include "gamecore/kernel/pad.h"
#include "gamecore/objects/game.h"
#include "gamecore/objects/objfind.h"
#include "gamecore/objects/object.h"
#include "gamecore/player/inventory.h"
#include "gamecore/player/playerfight.h"
#include "gamecore/player/playerframe.h"
#include "gamecore/player/playerobj.h"
#include "gamecore/skills/registry.h"

// Pad masks per player for stepping the quick-spell menu; a mask of 0 matches no press.
int32_t spellButtonUp[4];
int32_t spellButtonDown[4];

namespace {


// An empty slot and an item without a table row both count as unarmed. The mask keeps the set
// number to 0 or 1.
bool holdsWeapon(const playerStruct& rec, int set) {
  const item::description* d = rec.itemAt(rec.weaponSet[set & 1]);
  return d && d->entry();
}

}  // namespace

// Casts at the first enemy in the sorted list, or straight ahead if there is none. All the
// refusals come before the list is filled, so none of them has to release it.
void Player::castNewStyle(spellStruct* slot) {
  if (recastDelay > 0 || !slot || std::strcmp(slot->name, "newstyle") != 0) return;
  Skill* skill = skillFromOutside(slot->type, "a spell-book slot");
  if (!skill) return;
  const bool copy = (flags & kObjPredictionCopy) != 0;
  // A predicted copy casts only skills marked for it; others wait for the real object.
  if (copy && !(skill->flags & kSkillRunsOnPrediction)) return;
  if (!skill->canCast(this)) return;
  const Point3 hand = playerHandPoint(this);
  ListHead list;
  objectGetSortedCreatureList(hand, yaw, 340.0f, 20.0f, &list, nullptr);
  GameObject* target = nullptr;
  for (__listNode* node = list.first; node && !target; node = node->next)
    if (GameObject* o = static_cast<GameObject*>(node->object))
      if (isEnemy(o)) target = o;
  // The arctangent takes x first and so measures from the y axis; subtracting it from a quarter
  // turn (16384) gives a yaw measured from the x axis. A target straight along x gives 0.
  const short castYaw =
      target ? static_cast<short>(16384 - iatan2(target->pos.x - pos.x, target->pos.y - pos.y)) : yaw;
  const int rank = getSkillRank(slot->type);
  if (Spell* spell = skill->cast(rank, this, hand, castYaw)) {
    // The predicted copy only shows a cast; the real object keeps the spell.
    if (copy) {
      delete spell;
    } else {
      addSpell(spell);
      // A held spell also goes on spellLink, through which runNewStyleSpells finds and deletes it
      // once the hold ends.
      if (skill->kind == kSkillKindHeld) listOnewayLink(&spellLink, &spell->link, spell);
    }
  }
  // Delay and energy are charged even when the cast returned no spell object, and on a predicted
  // copy as well.
  recastDelay = skill->recast;
  player[playerNumber & 3].energy -= skill->getEnergyCost(rank);
  listDestroy(&list);
}

// Runs the spells, then keeps a held one alive while its button is down, the state is 5 and energy
// is left. Otherwise it takes the cast down: glow, animation layer, state and the linked spell.
void Player::runNewStyleSpells(pad* in) {
  const int n = playerNumber & 3;
  playerStruct& rec = player[n];
  runSpells(playerHandPoint(this));
  if ((in->held & static_cast<uint32_t>(rec.spellButtonHeld)) && rec.spellButtonHeld && state == 5 && rec.energy > 0.0f)
    return;
  const int i = animFindComponentWithFlags(&anim, 0x8000);
  animComponent* layer = i >= 0 && i < anim.count ? &anim.slots[i] : nullptr;
  // A layer still fading in is left to finish first, so after a short tap the clean-up waits for a
  // later frame.
  if (layer && layer->inWeight < 1.0f) return;
  endHandGlow();
  if (layer) {
    // The cap only lowers the weight. This code runs again on later frames, and setting it to 1
    // would restart a fade already under way.
    layer->outWeight = std::min(layer->outWeight, 1.0f);
    layer->outRate = -0.07f;
  }
  castStage = 0;
  if (state == 5) state = 2;
  if (spellLink.first)
    if (Spell* s = static_cast<Spell*>(spellLink.first->object)) delete s;
}

// Pays the whole cost or nothing; a cost equal to the energy left is accepted and leaves 0. On
// refusal the state leaves 5, so the next runNewStyleSpells no longer treats the spell as held.
bool Player::consumeEnergy(float cost) {
  playerStruct& rec = player[playerNumber & 3];
  if (cost <= rec.energy) {
    rec.energy -= cost;
    return true;
  }
  castStage = 0;
  if (state == 5) state = 2;
  playerPlaySound(playerNumber & 3, 4);
  return false;
}

void Player::playerNewQuickSpellToggle(pad* in) {
  const int n = playerNumber & 3;
  playerStruct& rec = player[n];
  // A step not yet taken up blocks a new one, so presses don't pile up.
  if ((in->held & static_cast<uint32_t>(spellButton1[n])) || state == 5 || rec.quickSpellStep != 0) return;
  if (in->pressed & static_cast<uint32_t>(spellButtonUp[n]))
    rec.quickSpellStep = -1;
  else if (in->pressed & static_cast<uint32_t>(spellButtonDown[n]))
    rec.quickSpellStep = 1;
}

void Player::playerNewQuickToggle(pad* in) {
  const int n = playerNumber & 3;
  playerStruct& rec = player[n];
  if (state == 8) rec.pendingWeaponToggle = 0;
  if ((in->held & static_cast<uint32_t>(blockButton[n])) && playerCanBlock(n, state)) return;
  if (!(levelFlags & kLevelNoFight)) {
    const bool pressed = (in->pressed & static_cast<uint32_t>(weaponToggleButton[n])) != 0;
    // A press in another state than 2 or 3 is remembered and carried out on the first call in
    // state 2, unless state 8 cancels it before.
    if (state != 2 && state != 3 && pressed) rec.pendingWeaponToggle = 1;
    if (state == 2) {
      int step = 0;
      if (rec.pendingWeaponToggle) {
        rec.pendingWeaponToggle = 0;
        step = 1;
      } else if (pressed) {
        step = -1;
      }
      if (step) {
        // Three steps at most: with neither set armed the toggle still
        // moves, as every console's record must.
        int set = rec.activeWeaponSet;
        for (int tries = 0; tries < 3; ++tries) {
          // Adding 2 keeps the sum from going negative before the mask. With only set 0 armed and
          // active, the tries are 1, then 0, and the set stays; with neither armed they are 1, 0,
          // 1.
          set = (set + 2 + step) & 1;
          if (holdsWeapon(rec, set)) break;
        }
        rec.activeWeaponSet = static_cast<int8_t>(set);
      }
      item::description* active = rec.itemAt(rec.weaponSet[rec.activeWeaponSet & 1]);
      // Done on every call in state 2, not just after a toggle; comparing with the equipped items
      // avoids equipping the same weapon each frame.
      if (active && active->entry() && active != rec.equipped(item::kSlotBothHands) &&
          active != rec.equipped(item::kSlotWeapon))
        equipItem(n, active, 0);
      item::description* off = rec.itemAt(rec.offHandWeapon);
      if (rec.activeWeaponSet == 0 && off && off->entry() && off != rec.equipped(item::kSlotSecondWeapon))
        equipItem(n, off, 0);
    }
  }
  playerRecomputeDamage(rec.itemAt(rec.weaponSet[rec.activeWeaponSet & 1]), 1);
}

void playerClearSpellEffect() {
  for (int n = 0; n < 4 && n < nmPlayers; ++n) {
    spellAlpha[n] = spellAlphaInc[n] = 0;
    lightIntensity[n] = lightInc[n] = 0.0f;
  }
}
