/*
 * Builds one elf from the tables gathered in kMaleClass and gives it the behaviour that differs by
 * type. The constructor picks a variant, and initType then turns its type and special kind into
 * weapon properties and hit sounds. While it hunts, runPursue chooses between swinging, waiting,
 * turning, walking, retreating and loosing a missile. Shots and throws run in states of their own:
 * enterOwnState starts the animation, and runOwnState reacts to the event flags it raises, filling
 * the hands and calling release. The variant, animation and kind-four tables are in the order of
 * the Type enum, so a new type needs a row in each.
 */
#include "gamecore/creatures2/maledarkelf.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <initializer_list>

#include "gamecore/creatures1/kinds.h"
#include "gamecore/graphics/anim.h"
#include "gamecore/graphics/model.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/objects/game.h"
#include "gamecore/objects/missile.h"
#include "gamecore/objects/object.h"
#include "gamecore/skills/ranger/arrows.h"
#include "gamecore/skills/registry.h"

// The kMde row numbers are positions in this list, so inserting or removing a file shifts every
// row after it and the enum must follow. Each .vif model has its .tex texture in the next row,
// which is why release can ask for kMdeStar1 + 1. The null entry ends the list.
GameObject::resourceMap mDarkElfResourceMap[] = {
    {"dark_mal.lmp"},        {"darkmale.vif"},     {"darkmale.tex"},       {"asas_atak1.anm"},   {"asas_atak2.anm"},
    {"asas_blok1.anm"},      {"asas_blok2.anm"},   {"asas_evade.anm"},     {"asas_evade2.anm"},  {"asas_idle.anm"},
    {"asas_move.anm"},       {"asas_throw1.anm"},  {"asas_throw2.anm"},    {"dhw_atak1.anm"},    {"dhw_atak2.anm"},
    {"dhw_atak3.anm"},       {"dhw_blok.anm"},     {"dhw_blokhit.anm"},    {"dhw_idlea.anm"},    {"ohw_atak1.anm"},
    {"ohw_atak2.anm"},       {"ohw_atak3.anm"},    {"ohw_block.anm"},      {"ohw_blockhit.anm"}, {"ohw_idlea.anm"},
    {"hitreact.anm"},        {"run.anm"},          {"walk.anm"},           {"spman_atak1.anm"},  {"spman_atak2.anm"},
    {"spman_hitreact.anm"},  {"spman_idle.anm"},   {"spman_run.anm"},      {"spman_walk.anm"},   {"bow_atak1.anm"},
    {"bow_hitreact.anm"},    {"bow_idlea.anm"},    {"bow_walk.anm"},       {"knokdown1.anm"},    {"knokdown1b.anm"},
    {"knokdown2.anm"},       {"knokdown2b.anm"},   {"knokdown3.anm"},      {"knokdown3b.anm"},   {"knokdown4.anm"},
    {"knokdown4b.anm"},      {"shield1.vif"},      {"shield1.tex"},        {"shield2.vif"},      {"shield2.tex"},
    {"shield3.vif"},         {"shield3.tex"},      {"spear1.vif"},         {"spear1.tex"},       {"star_1.vif"},
    {"star_1.tex"},          {"star_2.vif"},       {"star_2.tex"},         {"sword_2hnd.vif"},   {"sword_2hnd.tex"},
    {"sword_dw.vif"},        {"sword_dw.tex"},     {"sword_rhand.vif"},    {"sword_rhand.tex"},  {"bow.vif"},
    {"bow.tex"},             {"arrow.vif"},        {"arrow.tex"},          {nullptr}};

namespace {

// The class names that pick a variant, tested in this order.
const ClassPrefix kMaleNames[] = {
    {"maledarkelfarcher", MaleDarkElf::kArcher}, {"maledarkelfspear", MaleDarkElf::kSpear},
    {"maledarkelfsoldier", MaleDarkElf::kSoldier}, {"maledarkelfknight", MaleDarkElf::kKnight},
    {"maledarkelfstar", MaleDarkElf::kStar},     {"maledarkelfassassin", MaleDarkElf::kAssassin},
};

// chunk base and span, extra chunk, held models, shield, special-kind span.
const DarkElfVariant kMaleVariants[] = {
    {MaleDarkElf::kArcher, 0, 4, 27, kMdeBow, 0, 0, 0, 5},
    {MaleDarkElf::kSpear, 4, 6, -1, kMdeSpear, 0, 0, 0, 4},
    {MaleDarkElf::kSoldier, 16, 5, -1, kMdeSwordRight, 0, 0, kMdeShield1, 4},
    {MaleDarkElf::kKnight, 10, 6, -1, kMdeSword2Hand, 0, 0, 0, 4},
    {MaleDarkElf::kStar, 21, 6, -1, kMdeStar1, 0, kMdeStar2, 0, 0},
    {MaleDarkElf::kAssassin, 21, 6, -1, kMdeSwordRight, 0, kMdeSwordDual, 0, 3},
};

// The save tail's words; which rows go with which variant is checked after.
const SaveWordRule kMaleSaveRules[] = {
    {"type", 0, 5, 0},
    {"weapon1", 0, kMdeBow, 0},
    {"weapon2", 0, kMdeArrow, 0},
    {"shield", 0, kMdeShield3, saveValues(0, kMdeShield1, kMdeShield2, kMdeShield3)},
    {"special kind", 0, 5, 0},
};

// The special kinds' weapons and glows (an archer's glow is its arrows'):
// 1 poison, 2 the doubling strike, 3 the riposte, 4 by type, 5 the fan.
const WeaponEnchant kMaleEnchants[6] = {
    {0, 0, 0, 0}, {kSkillPoisonWeapons, 23, 4, 3}, {0, 0, 8, 2}, {0, 0, 8, 2}, {0, 0, 0, 4}, {0, 0, 0, 8},
};
// Special kind 4 by type: a cold spear, a lightning sword, a fire two-hander.
const WeaponEnchant kMaleKindFour[6] = {
    {0, 0, 0, 4}, {kSkillColdWeapons, 22, 3, 4}, {kSkillLightningWeapons, 24, 1, 4}, {kSkillFireWeapons, 21, 2, 4},
    {0, 0, 0, 4}, {0, 0, 0, 4},
};

// idle, wander, pursue, guard, hit, guarded hit, first swing, swings.
const DarkElfAnims kMaleAnims[] = {
    {kMdeBowIdle, kMdeBowWalk, kMdeBowWalk, 0, kMdeBowHitReact, kMdeHitReact, 0, 0},
    {kMdeSpearIdle, kMdeSpearWalk, kMdeSpearRun, kMdeSpearIdle, kMdeSpearHitReact, kMdeHitReact, kMdeSpearAtak1, 2},
    {kMdeOhwIdle, kMdeWalk, kMdeRun, kMdeOhwBlock, kMdeHitReact, kMdeOhwBlockHit, kMdeOhwAtak1, 3},
    {kMdeDhwIdle, kMdeWalk, kMdeRun, kMdeDhwBlok, kMdeHitReact, kMdeDhwBlokHit, kMdeDhwAtak1, 3},
    {kMdeAsasIdle, kMdeWalk, kMdeAsasMove, kMdeAsasBlok1, kMdeHitReact, kMdeHitReact, kMdeAsasAtak1, 2},
    {kMdeAsasIdle, 0, kMdeAsasMove, kMdeAsasBlok2, kMdeHitReact, kMdeHitReact, kMdeAsasAtak1, 2},
};

const DarkElfClass kMaleClass = {
    mDarkElfResourceMap, kMaleNames, kMaleVariants, 6,    kMaleSaveRules, kMaleAnims, kMdeKnockdown1, kMdeRun,
    kMaleDarkElfGuard,   30.0f,      16,            {0, 1, 2}, true,          false,
};

}  // namespace

MaleDarkElf::MaleDarkElf(Point3 position, short y, char** tagList, char* className)
    : DarkElfCommon(position, y, kMaleClass, tagList) {
  cullRadius = 20;
  // The variant has to be settled before initType, which uses type as an index into kMaleKindFour.
  // The random 0 to 5 covers the six types.
  pickVariant(className, eRand() % 6);
  drawEquipment();
  initType(false);
  setActiveChunks();
  animInitState(&anim);
  setState(kStateIdle);
  objectAddToSlowRunList(this);
  // One event of flag 1, at 0.1, for each of these attack rows. The rows with more than one event
  // are set up below.
  for (int row : std::initializer_list<int>{kMdeOhwAtak1, kMdeOhwAtak1 + 1, kMdeOhwAtak1 + 2, kMdeDhwAtak1, kMdeDhwAtak1 + 1, kMdeDhwAtak1 + 2,
                  kMdeSpearAtak1, kMdeSpearAtak2, kMdeAsasAtak2})
    setAnimEventFlags(row, 1, 0.1f, 0, 0, 0, 0, 0, 0);
  // Three separate flag 1 events, so this single animation raises the flag at 0.1, 0.2 and 0.4.
  setAnimEventFlags(kMdeAsasAtak1, 1, 0.1f, 1, 0.2f, 1, 0.4f, 0, 0);
  // In the missile rows flag 1 fills the hands and flags 2 and 4 release. The bow therefore gets
  // its arrow at 0.2 and looses it at 1.1.
  setAnimEventFlags(kMdeBowAtak1, 1, 0.2f, 2, 1.1f, 0, 0, 0, 0);
  // Two releases, at 0.5 and 0.6, and both hands filled again at 1.0. This row belongs to
  // kMaleDarkElfThrowOne, so the state with "One" in its name is the one that throws two stars.
  setAnimEventFlags(kMdeAsasThrow1, 2, 0.5f, 4, 0.6f, 1, 1.0f, 0, 0);
  // A single release at 0.2, then the refill at 0.6. It is played by kMaleDarkElfThrowTwo.
  setAnimEventFlags(kMdeAsasThrow2, 2, 0.2f, 1, 0.6f, 0, 0, 0, 0);
  // The knockdown rows come in pairs, so the step of 2 reaches rows 38, 40, 42 and 44 and leaves
  // out the "b" animations between them.
  for (int k = 0; k < 4; ++k) setAnimEventFlags(kMdeKnockdown1 + 2 * k, 16, 1.0f, 0, 0, 0, 0, 0, 0);
  finishConstruction();
}

GameObject* MaleDarkElf::clone() { return soldierCopy(*this); }

int MaleDarkElf::initMiniboss() {
  // The mask gives 0 to 15 and the addition makes it 1 to 16, which fits the signed byte.
  minibossIndex = static_cast<int8_t>((eRand() & 15) + 1);
  return 1;
}

const char* MaleDarkElf::getMinibossName() {
  // The buffer is static and shared by all elves, so the returned text holds only until the next
  // call. An index of 7 gives "MBDarkElf7"; even the longest signed byte value fits in the 24
  // characters.
  static char name[24];
  std::snprintf(name, sizeof name, "MBDarkElf%d", minibossIndex);
  return name;
}

// Derives the fighting properties from type and specialKind, which must both be set beforehand.
// The constructor has already run this once with false, so a later call with true works on an elf
// that has been through it before; that is why the glow, the weapon item and the sound bits are
// reset before they are filled in.
void MaleDarkElf::initType(bool fromSave) {
  setParameters(1.4f, 1.2f, 1.0f, 1.0f, 1.0f, fromSave ? 0 : 1);
  glowType = 0;
  if (type == kAssassin) resistances[2] = 0.2f;
  soldierClearProperties(&weaponItem);
  WeaponEnchant rows[6];
  // Special kind 4 depends on the type, so the constant table is copied and only row 4 of the copy
  // is replaced. A soldier, type 2, with special kind 4 ends up with row 2 of kMaleKindFour, the
  // lightning one.
  std::copy(std::begin(kMaleEnchants), std::end(kMaleEnchants), rows);
  rows[4] = kMaleKindFour[type];
  soldierEnchant(this, &weaponItem, rows, 6, specialKind, type == kArcher);
  // The same special kind numbers mean arrows for an archer, where 3 is the fire arrow, so the
  // riposte is kept from that type.
  if (specialKind == 3 && type != kArcher) riposte = 1;
  // The armour the body's chunk shows picks the family of hit sounds.
  creatureFlags &= ~(kCreatureSoundFlesh | kCreatureSoundCloth | kCreatureSoundChain | kCreatureSoundPlate);
  const uint32_t mask = static_cast<uint32_t>(chunkSelection);
  // The masks share no bit, but a selection may hold several, and then the first match wins: chain
  // before plate before cloth. A selection of 0x10 misses the first two masks and meets 0x1A00014,
  // so it sounds like cloth. Bits in none of the masks, such as bit 7, give flesh.
  creatureFlags |= (mask & 0x4112E6B) ? kCreatureSoundChain : (mask & 0xD100) ? kCreatureSoundPlate : (mask & 0x1A00014) ? kCreatureSoundCloth : kCreatureSoundFlesh;
}

// Makes one decision per call, and the order of the tests is the order of preference. Angles are
// 16 bits to a full turn, so 6000 is about 33 degrees. A test at 32767 comes after the narrow one
// has failed, which means that the enemy is close enough but not in front.
void MaleDarkElf::runPursue(GameObject* e) {
  const float r = reach();
  if (type == kArcher) {
    // Retreat is tested before the shot, so an enemy within 80 drives the archer off even when it
    // could be shot.
    if (alternateEnemyInZone(0.0f, 80.0f, 0, 32767)) setState(kMaleDarkElfRetreat);
    else if (enemyInShotRange()) setState(kMaleDarkElfShoot);
    else steerAndRouteToEnemy();
  } else if (type == kStar) {
    // The star thrower still fights hand to hand: an enemy within reach is struck or turned to,
    // and throwing is left for those farther away.
    if (enemyInZone(r, 6000)) setState(6);
    else if (enemyInZone(r, 32767)) turnToFace(0, e->pos);
    else if (enemyInShotRange()) setState((eRand() & 1) ? kMaleDarkElfThrowTwo : kMaleDarkElfThrowOne);
    else steerAndRouteToEnemy();
  } else if (enemyInZone(r, 6000)) {
    setState(6);
  } else if (objectIsCrowded(e, 400.0f, 3.0f * radius, 0)) {
    // Waits 200 to 399 ticks when others already crowd the enemy. Here stateTimer is a moment on
    // the clock, whereas the missile states use the same field as a countdown.
    stateTimer = clock + 200 + eRand() % 200;
    setState(kStatePursueIdle);
  } else if (enemyInZone(r, 32767)) {
    turnToFace(0, e->pos);
  } else {
    steerAndRouteToEnemy();
  }
}

void MaleDarkElf::strikeRange(Creature* enemy, int* low, int* high) {
  // The kind is tested first, so elves without special kind 2 draw no random number. When the
  // strike does double, a range of 6 to 9 becomes 12 to 18 in the caller's variables.
  if (specialKind != 2 || eRand() / 65536.0f >= 0.5f) return;
  *low *= 2;
  *high *= 2;
  creatureSlamEffect(enemy, 1);
}

bool MaleDarkElf::enterHit(bool wasGuarded) {
  // A stunned elf, or one whose swing is still playing (flag 8), gets no hit animation. Once the
  // swing's flag has cleared, state 6 no longer prevents it.
  if (state == kStateStunned || (state == 6 && (anim.flags & 8))) return false;
  // The final 0x10 marks the animation as a hit reaction; hitOver waits for that same bit to
  // clear, so the two must agree.
  creatureOneShotRow(this, wasGuarded ? anims().guardHit : anims().hit, 0.1f, 0.1f, 0x10);
  return true;
}

int MaleDarkElf::dropFlags(int slot, int row) const {
  // The slot matters as well as the row: a spear or bow in any slot but the first gets 0x4001,
  // like everything else.
  return slot == 0 && (row == kMdeSpear || row == kMdeBow) ? 0x2001 : 0x4001;
}

// Checks that saved equipment belongs to type t, which must be 0 to 5 because it indexes the table
// directly. The slots arrive in the order savedSlot gives them: weapon1, weapon2, shield. Zero
// means an empty slot and fits every type, as it must for an elf saved just after its missile left
// the hand.
bool MaleDarkElf::tailFits(int t, const int32_t* slots, int special) const {
  const DarkElfVariant& v = kMaleVariants[t];
  const int32_t w1 = slots[0], w2 = slots[1], s = slots[2];
  // The arrow needs its own clause because runOwnState puts it in the hand and the archer's
  // variant row does not list it.
  const bool w2Fits = w2 == 0 || w2 == v.held2 || (t == kArcher && w2 == kMdeArrow);
  // The variant names only the first shield, so a nonzero shieldFirst admits all three. Only the
  // soldier's row has one.
  const bool shieldFits = s == 0 || (v.shieldFirst && (s == kMdeShield1 || s == kMdeShield2 || s == kMdeShield3));
  return (w1 == 0 || w1 == v.held1) && w2Fits && shieldFits && special <= (t == kArcher ? 5 : 4);
}

// ---- the star thrower's and the archer's missiles -----------------------------------------

bool MaleDarkElf::enterOwnState(int s) {
  switch (s) {
    case kMaleDarkElfThrowTwo:
    case kMaleDarkElfThrowOne:
      creatureBlendRow(this, kMdeAsasIdle, 0.1f, 3);
      // The 8 inside 0x808 is the bit runOwnState tests to tell whether the throw is still
      // playing.
      creatureOneShotRow(this, s == kMaleDarkElfThrowTwo ? kMdeAsasThrow2 : kMdeAsasThrow1, 0.1f, 0.1f, 0x808);
      // A draw of 0 to 11, counted down once the animation's flag has cleared. A draw of 5 then
      // keeps the elf standing for five runs before it pursues again.
      stateTimer = eRand() % 12;
      return true;
    case kMaleDarkElfShoot:
      creatureBlendRow(this, kMdeBowIdle, 0.1f, 3);
      creatureOneShotRow(this, kMdeBowAtak1, 0.1f, 0.1f, 0x808);
      stateTimer = eRand() % 12;
      return true;
    default:
      return true;
  }
}

// Runs the throw and shoot states; every other state returns at once. Events are handled before
// the animation's flag is looked at, so a release that falls on the last step still happens.
void MaleDarkElf::runOwnState(int events, GameObject* e) {
  if (state != kMaleDarkElfThrowTwo && state != kMaleDarkElfThrowOne && state != kMaleDarkElfShoot) return;
  if (!e) {
    setState(kStateIdle);
    return;
  }
  // Starts the aim 300 ahead of the elf, so it holds a sensible point before findEnemyLeadPosition
  // is given the chance to change it.
  Point3 aim = {pos.x + 300.0f * icos(yaw), pos.y + 300.0f * isin(yaw), pos.z};
  findEnemyLeadPosition(400.0f, &aim);
  // The archer meets this event before the release and the star thrower after it, so here it
  // readies an arrow and there it replaces the stars just thrown.
  if (events & 1) {
    if (type == kArcher) {
      weapon2 = kMdeArrow;
    } else if (type == kStar) {
      weapon1 = kMdeStar1;
      weapon2 = kMdeStar2;
    }
  }
  if (events & 6) release(events, aim);
  // While the animation plays the elf keeps turning to the aim and returns here, which keeps the
  // countdown and the archer's retreat below for afterwards.
  if (anim.flags & 8) {
    turnToFace(0, aim);
    if (stateTimer <= 0) setState(kStatePursue);
    return;
  }
  if (type == kArcher && alternateEnemyInZone(0.0f, 80.0f, 0, 32767)) {
    setState(kMaleDarkElfRetreat);
    return;
  }
  if (--stateTimer <= 0) setState(kStatePursue);
}

// Launches one missile. The point and direction are worked out first, then the type decides
// between a spinning star and an arrow.
void MaleDarkElf::release(int events, Point3 aim) {
  // The launch point 60 above the feet is what an archer uses, and what a star thrower falls back
  // on when its model is missing.
  Point3 launch = {pos.x, pos.y, pos.z + 60.0f};
  if (type == kStar) {
    Point3 dir{};
    if (_modelHeader* body = getModel())
      modelGetCharAttachmentPos(body, pos, static_cast<short>(yaw - 16384), &anim, (events & 2) ? 1 : 0, &launch, &dir,
                                1.0f);
  }
  // The cast to 16 bits takes the short way round: a difference of -64900 becomes 636 instead of
  // almost a full turn.
  int off = static_cast<int16_t>(iatan2(aim.y - launch.y, aim.x - launch.x) - yaw);
  // Limits the correction to 1000 either way, about 5.5 degrees, so a missile cannot leave far
  // from where the elf faces. An offset of 2500 is cut to 1000 before the spread is applied.
  off = off < -1000 ? -1000 : off > 1000 ? 1000 : off;
  const short spread = soldierSpreadYaw(this, static_cast<short>(yaw + off));
  const Point3 velocity = soldierArrowVelocity(this, spread);
  soldierSwish(this);
  if (type == kStar) {
    // The thrown star disappears from the hand until event 1 sets weapon1 again.
    if (events & 2) weapon1 = 0;
    if (events & 1) weapon2 = 0;
    auto* m = creatureNew<MissileWeapon>(0, static_cast<_modelHeader*>(resource(kMdeStar1)),
                                         static_cast<_texture*>(resource(kMdeStar1 + 1)), launch, velocity,
                                         static_cast<short>(spread - 16384), this, nullptr, nullptr, minDamage,
                                         maxDamage / 2, 0, 0, attackRating, 4, nullptr);
    // The missile may not have been made, so its spin is set only when there is one.
    if (m) {
      m->spinAxis = 2;
      m->spinSpeed = 3000;
    }
    return;
  }
  if (type != kArcher) return;
  // The arrow leaves the hand as it is loosed; the next shot's event 1 puts a new one there.
  weapon2 = 0;
  // Special kinds 1 to 5 are the bow's cold, exploding, fire, poison arrows and the fan.
  soldierLooseArrow(this, specialKind >= 1 && specialKind <= 5 ? specialKind : kArrowPlain, launch,
                    soldierElementStart(this), spread, velocity, minDamage, maxDamage / 2);
}

GameObject* makeMaleDarkElf(Point3 pos, short yaw, char** tags, char* name) {
  return soldierMake<MaleDarkElf>(pos, yaw, tags, name);
}
