/*
 * Builds and runs the mummy, one class whose type number picks a row of kMummyVariants for weapon,
 * looks, parameters and enchantment odds. The constructor settles type and enchantment first, then
 * setWeapon and initType derive the rest from them; loading and raising go through initType again.
 * msg_run advances the animation, refreshes the enemy and hands control to the handler of the
 * present state, which acts on the animation's event bits. Handlers change state through setState,
 * which starts the matching animation and timers. While a cone of fire is held, frozen keeps the
 * animation still.
 */
#include "gamecore/creatures2/mummy.h"

#include <cstdio>
#include <strings.h>

#include "gamecore/creatures1/kinds.h"
#include "gamecore/creatures2/soldierkit.h"
#include "gamecore/creatures2/whirlwind.h"
#include "gamecore/graphics/model.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/objects/game.h"
#include "gamecore/objects/object.h"
#include "gamecore/props/fxcreature.h"
#include "gamecore/skills/registry.h"
#include "gamecore/skills/shadowknight/diseasebolt.h"
#include "gamecore/skills/shadowknight/diseaseshield.h"
#include "gamecore/skills/shadowknight/poisonrain.h"
#include "gamecore/skills/wizard/cones.h"
#include "gamecore/skills/wizard/enchant.h"
#include "gamecore/sound/sound.h"
#include "platform/log.h"

// The kMummy row constants index this array, so its order is fixed. A weapon's texture must follow
// its model (row 44 is falchion.vif, row 45 falchion.tex), and rows drawn at random, such as the
// two deaths of a look, must stay side by side.
GameObject::resourceMap mummyResourceMap[] = {
    {"mummy.lmp"},         {"mummy.vif"},          {"mummy.tex"},           {"dhw_attack1.anm"},
    {"dhw_attack2.anm"},   {"dhw_block.anm"},      {"dhw_blockhit.anm"},    {"dhw_death1.anm"},
    {"dhw_death2.anm"},    {"dhw_hit.anm"},        {"dhw_idle1.anm"},       {"dhw_run.anm"},
    {"dhw_sneak.anm"},     {"dhw_walk.anm"},       {"ohw_attack1.anm"},     {"ohw_attack2.anm"},
    {"ohw_combo1.anm"},    {"ohw_attack1b.anm"},   {"ohw_attack2b.anm"},    {"ohw_combo1b.anm"},
    {"ohw_block.anm"},     {"ohw_blockhit.anm"},   {"ohw_death1.anm"},      {"ohw_death2.anm"},
    {"ohw_hit.anm"},       {"ohw_idle1.anm"},      {"ohw_idle2.anm"},       {"ohw_idle3.anm"},
    {"ohw_idle4.anm"},     {"ohw_run.anm"},        {"ohw_sneak.anm"},       {"ohw_walk.anm"},
    {"s_attack1.anm"},     {"s_attack2.anm"},      {"s_attack3.anm"},       {"s_block.anm"},
    {"s_blockhit.anm"},    {"s_death1.anm"},       {"s_death2.anm"},        {"s_hit.anm"},
    {"s_idle1.anm"},       {"s_run.anm"},          {"s_walk.anm"},          {"s_teleport.anm"},
    {"falchion.vif"},      {"falchion.tex"},       {"scimitar.vif"},        {"scimitar.tex"},
    {"shaman_staff1.vif"}, {"shaman_staff1.tex"},  {"shaman_staff2.vif"},   {"shaman_staff2.tex"},
    {"spel_mummy_fire.anm"}, {"spel_mummy_shoot.anm"}, {"spel_mummy_shoot_hit.anm"}, {"spel_mummy_teleport.anm"},
    {"spel_poisonrain.anm"}, {nullptr}};

namespace {

// ---- the variants, as data ----------------------------------------------------------

// The class names tested, letters in any case, for the start of an
// entity's class name, in this order; the first that fits decides, and a
// name that fits none is a desert soldier.
constexpr ClassPrefix kMummyNames[] = {
    {"mummytemplesoldier", 2}, {"mummytso", 2}, {"mummydesertshaman", 1}, {"mummydsh", 1},
    {"mummytempleshaman", 3},  {"mummytsh", 3}, {"mummyelitesoldier", 4}, {"mummyeso", 4},
    {"mummyeliteshaman", 5},   {"mummyesh", 5},
};

// A negative shockResist marks a variant whose resistances[4] is left alone; initType tests for >=
// 0.
struct MummyVariant {
  int weapon;          // model row
  int chunkShift;      // chunk bits: 1 << (shift + draw % choices); 0 choices: fixed
  int chunkChoices;
  int fixedChunks;
  int enchantChoices;  // soldiers: 1 in 10 get 1 + draw % choices; 0: never
  float params[5];     // hit points, defence, damage, attack, experience
  float shockResist;   // shamans only; soldiers keep theirs
  int glow;
};
// Indexed by type: even rows are soldiers, odd rows shamans. The chunk bits do not overlap: row 0
// draws 0x1, 0x2 or 0x4, row 2 draws one of 0x10 to 0x80, row 4 draws 0x200 or 0x400, and the
// shamans have 0x8, 0x100 and 0x800.
constexpr MummyVariant kMummyVariants[6] = {
    {kMummyFalchion, 0, 3, 0, 2, {1.0f, 1.0f, 1.0f, 1.0f, 1.0f}, -1.0f, 0},
    {kMummyStaff1, 0, 0, 0x8, 0, {1.0f, 1.0f, 1.0f, 1.0f, 1.0f}, 0.2f, 6},
    {kMummyFalchion, 4, 4, 0, 2, {1.2f, 1.2f, 1.2f, 1.2f, 1.2f}, -1.0f, 0},
    {kMummyStaff1, 0, 0, 0x100, 0, {0.8f, 1.0f, 1.0f, 1.0f, 1.0f}, 0.2f, 6},
    {kMummyScimitar, 9, 2, 0, 4, {1.5f, 1.3f, 1.4f, 1.2f, 1.3f}, -1.0f, 0},
    {kMummyStaff2, 0, 0, 0x800, 0, {1.3f, 1.0f, 1.0f, 1.2f, 1.2f}, 0.2f, 6},
};

// A struck mummy puffs dust rather than bleeding; its blows sound of cloth.
constexpr int kUndead = 16;

const int16_t kFireHalo[8] = {255, 128, 0, 50, 255, 128, 0, 100};
// Same colour as the thrown fire; only the fourth number differs, 100 instead of 50.
const int16_t kHeldFireHalo[8] = {255, 128, 0, 100, 255, 128, 0, 100};
const int16_t kDiseaseHalo[8] = {255, 255, 0, 50, 255, 255, 0, 100};
const int16_t kPoisonHalo[8] = {0, 255, 0, 50, 0, 255, 0, 100};
const int16_t kFrostHalo[8] = {0, 128, 255, 50, 0, 128, 255, 150};

// Enchantments 1 to 4: disease, fire, and two that only glow (3 lets an
// elite soldier's blow slam, 4 lets the mummy riposte); the temple
// soldier's second is cold rather than fire.
constexpr WeaponEnchant kMummyEnchants[5] = {
    {0, 0, 0, 0}, {kSkillDiseaseWeapons, 38, 7, 7}, {kSkillFireWeapons, 21, 2, 2}, {0, 0, 8, 8}, {0, 0, 8, 8}};
constexpr WeaponEnchant kTempleEnchants[5] = {
    {0, 0, 0, 0}, {kSkillDiseaseWeapons, 38, 7, 7}, {kSkillColdWeapons, 22, 3, 3}, {0, 0, 8, 8}, {0, 0, 8, 8}};

// The save tail: type, weapon row and enchantment.
constexpr SaveWordRule kMummySave[3] = {
    {"type", 0, 5, 0},
    {"weapon", 0, kMummyStaff2, saveValues(0, kMummyFalchion, kMummyScimitar, kMummyStaff1, kMummyStaff2)},
    {"enchantment", 0, 4, 0},
};

}  // namespace

int mummyTypeOf(const char* className) { return soldierVariantOf(className, kMummyNames, 0); }

// ---- construction, equipment and saving ------------------------------------------------

Mummy::Mummy(Point3 position, short y, char** tagList, char* className)
    : Creature(position, y, mummyResourceMap, 10.0f, tagList) {
  cullRadius = 30;
  turnSpeed = 1.2f;
  radius = 15.0f;
  creatureType = kUndead;
  creatureFlags |= kCreatureDustHits | kCreatureSoundCloth;
  speed = 0.0f;
  active = 0;
  state = 0;
  frozen = frozenUntil = nextTeleport = 0;
  soldierPrepareWeaponItem(&weaponItem);

  // The type has to be known first, because setWeapon and initType below index kMummyVariants with
  // it.
  type = mummyTypeOf(className);
  const MummyVariant& v = kMummyVariants[type];
  // With choices, a single bit is drawn: type 4 has shift 9 and 2 choices, so it gets 1 << 9 or 1
  // << 10. Zero choices takes the fixed bits, which also keeps the modulo from dividing by zero.
  chunkSelection = v.chunkChoices ? 1 << (v.chunkShift + eRand() % v.chunkChoices) : v.fixedChunks;
  // Must come before initType, which puts the enchantment on the weapon. Shamans have 0 choices
  // and stop at the first test; an elite soldier that passes the chance gets 1 to 4, other
  // soldiers 1 or 2.
  if (v.enchantChoices && soldierChance(this, 0.1f)) enchantment = 1 + eRand() % v.enchantChoices;
  setActiveChunks();
  setWeapon();
  initType(false);

  // The animation state is set up before setState, which blends the idle row into it.
  animInitState(&anim);
  setState(kStateIdle);
  objectAddToSlowRunList(this);
  // After the row come pairs of event bit and time. Bit 1 comes back through msg_run's events and
  // lands the blow in strike, or releases the spell in runCast.
  setAnimEventFlags(kMummyDhwAttack1, 1, 0.1f, 0, 0, 0, 0, 0, 0);
  setAnimEventFlags(kMummyDhwAttack2, 1, 0.15f, 0, 0, 0, 0, 0, 0);
  for (int row : {kMummyOhwAttack1, kMummyOhwAttack2, kMummyOhwAttack1b, kMummyOhwAttack2b})
    setAnimEventFlags(row, 1, 0.1f, 0, 0, 0, 0, 0, 0);
  // The combos carry bit 1 twice, so one combo strikes two times.
  for (int row : {kMummyOhwCombo1, kMummyOhwCombo1b}) setAnimEventFlags(row, 1, 0.1f, 1, 0.5f, 0, 0, 0, 0);
  setAnimEventFlags(kMummySAttack1, 1, 0.2f, 0, 0, 0, 0, 0, 0);
  setAnimEventFlags(kMummySAttack3, 1, 0.2f, 0, 0, 0, 0, 0, 0);
  setAnimEventFlags(kMummySAttack2, 1, 1.5f, 0, 0, 0, 0, 0, 0);
  // Two different bits: 1 raises the whirlwind and 2, later on, makes the mummy vanish in it.
  setAnimEventFlags(kMummySTeleport, 1, 0.2f, 2, 0.8f, 0, 0, 0, 0);
  finishConstruction();
}

// Also gives a rising mummy its weapon back after dropWeapon has cleared it.
void Mummy::setWeapon() { weapon = kMummyVariants[type].weapon; }

// Needs type and enchantment already set. It runs at construction, on loading and when a fallen
// mummy rises, so whatever it sets must bear being set again.
void Mummy::initType(bool loading) {
  glowType = 0;
  const MummyVariant& v = kMummyVariants[type];
  setParameters(v.params[0], v.params[1], v.params[2], v.params[3], v.params[4], loading ? 0 : 1);
  resistances[0] = -0.2f;
  resistances[2] = 0.3f;
  resistances[3] = 0.5f;
  if (v.shockResist >= 0.0f) resistances[4] = v.shockResist;
  glowType = static_cast<int8_t>(v.glow);
  // The old properties go first, so that a repeated call does not pile one enchantment on another.
  soldierClearProperties(&weaponItem);
  soldierEnchant(this, &weaponItem, type == 2 ? kTempleEnchants : kMummyEnchants, 5, enchantment, false);
  if (enchantment == 4) riposte = 1;
}

void Mummy::dropWeapon() {
  // The row is still needed here, so weapon is cleared only afterwards; from then on msg_draw
  // finds 0 and shows no weapon.
  soldierDropGear(this, mummyResourceMap, weapon, 1, 0, 0x4101);
  weapon = 0;
}

// The centre passed in is ignored: spells run from attachment point 0 of the body, or from the
// mummy's own position when it has no body model.
void Mummy::runSpells(Point3) {
  Point3 hand = pos, dir{};
  if (_modelHeader* body = getModel()) modelGetCharAttachmentPos(body, pos, yaw, &anim, 0, &hand, &dir, 1.0f);
  Creature::runSpells(hand);
}

void Mummy::msg_draw() {
  _modelHeader* body = getModel();
  auto* held = weapon ? static_cast<_modelHeader*>(resource(weapon)) : nullptr;
  if (held)
    fxRunWeapon(&weaponItem, held, &weaponFx, pos, yaw, body, &anim, 0.5f, state == kMummyAttack ? 1 : 0, 0, 1.0f,
                nullptr);
  _drawRecord* record = draw(body, static_cast<_texture*>(resource(kMummyTexture)), nullptr);
  // The held weapon takes the body's draw record, so the body has to be drawn before it.
  if (held) soldierDrawHeldWeapon(this, held, static_cast<_texture*>(resource(weapon + 1)), body, record, &weaponItem);
}

int Mummy::msg_save(void* record) {
  // The order must match kMummySave and the reads in msg_load, since the words carry no names of
  // their own.
  const int32_t words[3] = {type, weapon, enchantment};
  return soldierSaveWords(record, Creature::msg_save(record), words, 3);
}

// The three words select table rows: a record that is short or out of the
// mummy's ranges refuses the mummy with a line in the log (the level's
// loader then leaves it out and goes on with the rest).
int Mummy::msg_load(void* record, int size) {
  int32_t words[3];
  const int n = soldierLoadWords(record, size, Creature::msg_load(record, size), kMummySave, 3, words, "Mummy");
  // Leaving here keeps a bad type from ever being used as an index into kMummyVariants.
  if (n < 0) return n;
  type = words[0];
  weapon = words[1];
  enchantment = words[2];
  // Must follow the three assignments: it replaces what the constructor worked out from the class
  // name and its own random draw.
  initType(true);
  // A body has already dropped its weapon in die, so it comes back with empty hands.
  if (state == kStateDead) weapon = 0;
  return n;
}

int Mummy::initMiniboss() {
  // eRand() % 18 gives 0 to 17, so the names run from MBMummy1 to MBMummy18.
  minibossIndex = static_cast<int8_t>(1 + eRand() % 18);
  return 1;
}

const char* Mummy::getMinibossName() {
  // One buffer serves all mummies and the next call overwrites it, so a caller that keeps the name
  // must copy it.
  static char name[16];
  std::snprintf(name, sizeof name, "MBMummy%d", minibossIndex);
  return name;
}

GameObject* makeMummy(Point3 pos, short yaw, char** tags, char* name) { return soldierMake<Mummy>(pos, yaw, tags, name); }

// ---- behaviour -----------------------------------------------------------------------

int Mummy::lookRow(int desert, int elite, int shaman) const {
  // The shaman test comes first. Of the soldiers only type 4 has its own rows, so the temple
  // soldier, type 2, shares the desert ones.
  if (isShaman()) return shaman;
  return isElite() ? elite : desert;
}

// Damage handling and everyFrame come before the activation check, so they still run for a mummy
// that fails it; animation, enemy search and the state's handler do not.
void Mummy::msg_run() {
  _modelHeader* body = getModel();
  newDamageHandler(body);
  if (everyFrame(body)) return;
  if (!objectActivationCheck(600)) return;
  // A frozen mummy gets no events and no animation progress, which holds the casting pose and also
  // keeps runCast from firing a second spell.
  const int events = frozen ? 0 : creatureAdvanceAnimation(1.0f);
  slideBack(0.5f);
  updateEnemy();
  GameObject* e = enemyObject();
  switch (state) {
    case kStateIdle:
      // Shamans have a second way to notice an enemy, a zone of 500, so they may start even when
      // enemySighted fails.
      if (enemySighted(16000) || (isShaman() && enemyInZone2(0.0f, 500.0f, yaw, 16000, 0.0f, 1)))
        setState(kStatePursue);
      else if (clock > stateTimer) setState(kStateWander);
      break;
    case kStateWander:
      // Idle is a stepping stone: its own sighting test makes the move to pursuit on a later run.
      if (enemySighted(16000)) setState(kStateIdle);
      else smartWander();
      break;
    case kStatePursue:
      if (!e) setState(kStateIdle);
      else pursue(e, events);
      break;
    case kStatePursueIdle:
      holdBack(e);
      break;
    case kMummyAttack:
    case kMummyAttack2:
      move2({0, 0, 0});
      if (e) {
        if (events & 1) strike(e);
        turnToFaceEnemy();
      }
      // Flag 8 is part of the 0x808 given to the attack's one-shot animation, so once it is gone
      // the swing is over.
      if (!(anim.flags & 8)) setState(kStatePursue);
      break;
    case kStateHit:
      move2({0, 0, 0});
      [[fallthrough]];
    case kStateStunned:
      kindRunHurtOrStun(this, kStatePursue);
      break;
    case kStateDead:
      move2({0, 0, 0});
      // A body whose death animation has reached its held end needs no more runs.
      if (anim.flags & kAnimHeldEnd) objectRemoveFromRunList(this);
      break;
    case kMummyCast:
      runCast(e, events);
      break;
    case kMummyTeleport:
      runTeleport(events);
      break;
    case kMummyRush:
      rush(e);
      break;
    default:
      break;
  }
}

void Mummy::pursue(GameObject* e, int) {
  // With the radius of 15 the reach is 55. The tests below run from the most to the least urgent
  // and the first that fits decides.
  const float reach = radius + 40.0f;
  if (isShaman()) {
    // Escape comes before casting: an enemy within 72 sets off the teleport once nextTeleport has
    // passed. Otherwise one within 400 is cast at, and failing that the shaman walks closer.
    if (clock > nextTeleport && enemyInZone(72.0f, 32767)) setState(kMummyTeleport);
    else if (enemyInZone2(0.0f, 400.0f, yaw, 6000, 0.0f, 1)) setState(kMummyCast);
    else steerAndRouteToEnemy();
    return;
  }
  if (enemyInZone(reach, 6000)) {
    setState(kMummyAttack);
  } else if (isElite() && enemyInZone(100.0f, 4000)) {
    setState(kMummyAttack2);
  } else if (soldierWayCrowded(this, e, 500.0f)) {
    // Crowding is tested ahead of turning and rushing, so a soldier waits while others fill the
    // way.
    setState(kStatePursueIdle);
  } else if (enemyInZone(reach, 32767)) {
    // The enemy is in reach but outside the angle of the first test, so the soldier turns on the
    // spot until that test succeeds.
    turnToFaceEnemy();
  } else if (soldierRushTest(this, e)) {
    setState(kMummyRush);
  } else {
    steerAndRouteToEnemy();
  }
}

void Mummy::holdBack(GameObject* e) {
  // An enemy in range ends the wait at once, before bExitStatePersueIdle is even asked. After that
  // a shaman waits for stateTimer and a soldier for soldierHoldBackOver.
  if (isShaman() ? enemyInZone2(0.0f, 400.0f, yaw, 6000, 0.0f, 1) != 0 : enemyInZone(radius + 40.0f, 6000) != 0) {
    setState(isShaman() ? kMummyCast : kMummyAttack);
    return;
  }
  if (!bExitStatePersueIdle()) return;
  if (isShaman()) {
    if (clock > stateTimer) setState(kStatePursue);
    else turnToFaceEnemy();
  } else if (soldierHoldBackOver(this, e, 500.0f)) {
    setState(kStatePursue);
  }
}

void Mummy::rush(GameObject* e) {
  if (!e) {
    setState(kStateIdle);
    return;
  }
  if (enemyInZone(radius + 40.0f, 6000)) {
    setState(kMummyAttack);
  } else if (isElite() && enemyInZone(100.0f, 4000)) {
    setState(kMummyAttack2);
  } else if (eRand() % 30 == 0 && std::fabs(e->pos.x - enemyMark.x) < 1.6f && std::fabs(e->pos.y - enemyMark.y) < 1.6f) {
    // The rush is dropped, at one chance in 30 per run, when the enemy moved less than 1.6 on both
    // axes since the last run: a step of 1.0 by 1.5 counts as standing, 1.0 by 2.0 does not.
    setState(kStatePursue);
  } else {
    steerAndRouteToEnemy();
  }
  // Stored after the test, so the next run measures one run's movement.
  enemyMark = e->pos;
}

void Mummy::strike(GameObject* e) {
  // Copies, so the slam's doubling lasts for this blow only: 10 to 20 becomes 20 to 40 while
  // minDamage and maxDamage stay as they are.
  int low = minDamage, high = maxDamage;
  if (isElite() && enchantment == 3 && soldierChance(this, 0.5f)) {
    creatureSlamEffect(dynamic_cast<Creature*>(e), 1);
    low *= 2;
    high *= 2;
  }
  produceMeleeDamage(36.0f, low, high, attackRating, 8, &weaponItem);
}

// In this state stateTimer is a count of runs, not a clock time. It stands still while the casting
// animation plays, then drops by one per run: from 250 the shaman waits 250 runs before it pursues
// again, unless it teleports first.
void Mummy::runCast(GameObject* e, int events) {
  move2({0, 0, 0});
  if (e) {
    if ((events & 1) || frozen) kindSetHalo(&weaponItem, kHeldFireHalo);
    // A point 300 straight ahead is the starting aim, handed to findEnemyLeadPosition to adjust to
    // the enemy's movement.
    Point3 aim = {pos.x + icos(yaw) * 300.0f, pos.y + isin(yaw) * 300.0f, pos.z};
    findEnemyLeadPosition(400.0f, &aim);
    if (events & 1) {
      // With a fallen one within 300 there is an even chance of raising it instead of casting;
      // with none, castSpell is always called.
      GameObject* fallen = ISeeDeadPeople(300.0f);
      if (fallen && soldierChance(this, 0.5f)) {
        soldierRaise(this, static_cast<Creature*>(fallen), kMummyRise);
      } else {
        castSpell(e, aim);
      }
    }
    turnToFace(0, aim);
  }
  // castSpell sets frozenUntil 100 ticks ahead. Clearing frozen here lets msg_run advance the
  // animation again.
  if (clock >= frozenUntil) {
    frozen = 0;
    terminateSpell(typeid(SpellConeOfFire));
  }
  if (stateTimer < 1) {
    frozen = 0;
    terminateSpell(typeid(SpellConeOfFire));
    setState(kStatePursue);
    return;
  }
  if (anim.flags & 8) return;
  --stateTimer;
  // A shaman waiting out its count still escapes from an enemy that comes within 72.
  if (clock > nextTeleport && enemyInZone(72.0f, 32767)) {
    frozen = 0;
    terminateSpell(typeid(SpellConeOfFire));
    setState(kMummyTeleport);
  }
}

void Mummy::castSpell(GameObject* e, Point3 aim) {
  const int rank = static_cast<int>(worldDifficulty);
  auto fireBolt = [&] {
    kindSetHalo(&weaponItem, kFireHalo);
    // The shot is heard only when the bolt was really cast.
    if (kindCastFireBolt(this, e, rank))
      if (AnimationHeader* shot = animationRow(kMummyShootSound)) soundPlaySequence(shot, this, 1.0f);
  };
  auto fireStorm = [&] {
    kindSetHalo(&weaponItem, kFireHalo);
    kindCastFireStorm(this, aim, rank);
  };
  switch (type) {
    case 1: {
      // Choice 2, the cone, is open only between 48 and 144. At a distance of 100 the draw is % 3;
      // at 30 or 200 it is & 1, which yields just the bolt or the storm.
      const int choice = enemyInZone(144.0f, 32767) && !enemyInZone(48.0f, 32767) ? eRand() % 3 : eRand() & 1;
      if (choice == 0) {
        fireBolt();
      } else if (choice == 1) {
        fireStorm();
      } else {
        kindSetHalo(&weaponItem, kHeldFireHalo);
        if (Spell* cone = new SpellConeOfFire(rank, this, skills[kSkillConeOfFire])) {
          addSpell(cone);
          // Set only once the cone exists and has been added, so that the terminateSpell calls,
          // which look it up by type, can end it.
          frozen = 1;
          frozenUntil = clock + 100;
        }
      }
      break;
    }
    case 3: {
      // The shield joins the draw only when the enemy is inside its reach, 12 times the skill's
      // ramp value: a ramp of 10 gives 120.
      const float shieldReach = 12.0f * skills[kSkillDiseaseShield]->evaluateRampAtRank(1, rank, this);
      const int choice = enemyInZone(shieldReach, 32767) ? eRand() % 3 : eRand() & 1;
      if (choice == 0) {
        kindSetHalo(&weaponItem, kDiseaseHalo);
        // The bolt starts at half the mummy's height, on a yaw that leads the enemy for a speed of
        // 350.
        creatureNew<DiseaseBolt>(creatureFindLeadYaw(e, 350.0f), rank,
                                 Point3{pos.x, pos.y, pos.z + 0.5f * height}, this, skills[kSkillDiseaseBolt]);
      } else if (choice == 1) {
        kindSetHalo(&weaponItem, kPoisonHalo);
        creatureNew<PoisonRain>(rank, this, aim, skills[kSkillPoisonRain], animationRow(kMummyPoisonRainSound));
      } else {
        kindSetHalo(&weaponItem, kDiseaseHalo);
        if (Spell* shield = new SpellDiseaseShield(rank, this, skills[kSkillDiseaseShield])) addSpell(shield);
      }
      break;
    }
    case 5:
      // Four equal draws, two of frost and two of fire, with no regard to distance.
      switch (eRand() & 3) {
        case 0:
          kindSetHalo(&weaponItem, kFrostHalo);
          kindCastFrostShock(this, e, rank);
          break;
        case 1:
          kindSetHalo(&weaponItem, kFrostHalo);
          kindCastFrostStorm(this, aim, rank);
          break;
        case 2:
          fireBolt();
          break;
        default:
          fireStorm();
          break;
      }
      break;
    default:
      break;
  }
}

void Mummy::runTeleport(int events) {
  if (events & 1) dustDevilAt(pos);
  if (events & 2) dustTeleportVanish(this, animationRow(kMummyTeleportSound));
  // The mummy reappears only when the animation has ended, after both events have had their turn.
  if (!(anim.flags & 8)) {
    dustTeleportShow(this);
    setState(kStatePursue);
  }
}

void Mummy::setState(int s) {
  // Takes the address of s, so the state entered below may differ from the one asked for; a true
  // result ends the change here.
  if (setStateProcessing(&s)) return;
  // Any change that gets this far ends a held cone, so neither the cone nor the stopped animation
  // outlasts the casting state.
  frozen = 0;
  terminateSpell(typeid(SpellConeOfFire));
  // state keeps its old value until the end of the switch. A case that returns early must store
  // the new state itself, or the change is refused.
  const int previous = state;
  switch (s) {
    case kStateIdle:
      creatureBlendRow(this, lookRow(kMummyDhwIdle1, kMummyOhwIdle1, kMummySIdle1), 0.1f, 3);
      stateTimer = clock + eRand() % 100;
      break;
    case kStateWander:
      resetRouting();
      destination = getSmartRandomDestination(200);
      creatureBlendRow(this, lookRow(kMummyDhwWalk, kMummyOhwWalk, kMummySWalk), 0.1f, 0x803);
      animGlobalSync(&anim);
      break;
    case kStatePursue:
      resetRouting();
      // After an attack the present animation goes on, without a fresh blend into the sneak.
      if (previous == kMummyAttack || previous == kMummyAttack2) break;
      creatureBlendRow(this, lookRow(kMummyDhwSneak, kMummyOhwSneak, kMummySWalk), 0.1f, 0x803);
      animGlobalSync(&anim);
      break;
    case kStatePursueIdle:
      creatureBlendRow(this, lookRow(kMummyDhwIdle1, kMummyOhwBlock, kMummySIdle1), 0.1f, 3);
      animGlobalSync(&anim);
      stateTimer = clock + 50 + eRand() % 100;
      break;
    case kMummyAttack:
      if (type == 0 || type == 2) creatureOneShotRow(this, kMummyDhwAttack1 + (eRand() & 1), 0.1f, 0.1f, 0x808);
      else creatureOneShotRow(this, kMummyOhwAttack1 + eRand() % 3, 0.1f, 0.1f, 0x808);
      break;
    case kStateHit:
      // A hit does not interrupt an attack still in its swing, nor a stun: returning here leaves
      // the state as it was.
      if (((previous == kMummyAttack || previous == kMummyAttack2) && (anim.flags & 8)) ||
          previous == kStateStunned)
        return;
      creatureOneShotRow(this, lookRow(kMummyDhwHit, kMummyOhwHit, kMummySHit), 0.1f, 0.1f, 0x10);
      break;
    case kStateStunned:
      creatureBlendRow(this, kMummyDhwIdle1, 0.3f, 3);
      break;
    case kStateDead:
      // Stored before die, so that what it calls already finds the mummy dead; the return skips
      // the store at the end.
      state = static_cast<int16_t>(s);
      die();
      return;
    case kMummyCast:
      creatureBlendRow(this, kMummyDhwIdle1, 0.1f, 3);
      creatureOneShotRow(this, kMummySAttack1 + eRand() % 3, 0.1f, 0.1f, 0x808);
      stateTimer = 200 + static_cast<int>(100.0f * (eRand() / 65536.0f));
      break;
    case kMummyAttack2: {
      static const int kSecondSet[3] = {kMummyOhwAttack1b, kMummyOhwAttack2b, kMummyOhwCombo1b};
      creatureOneShotRow(this, kSecondSet[eRand() % 3], 0.1f, 0.1f, 0x808);
      break;
    }
    case kMummyTeleport:
      // Counted from the start of the teleport, so the next one is at least 500 ticks away.
      nextTeleport = clock + 500;
      creatureBlendRow(this, kMummyDhwIdle1, 0.1f, 3);
      creatureOneShotRow(this, kMummySTeleport, 0.1f, 0.1f, 0x808);
      break;
    case kMummyRise:
      setWeapon();
      initType(false);
      soldierRevive(this);
      // Set by hand first, so the nested call starts from idle rather than from dead.
      state = kStateIdle;
      setState(kStateIdle);
      return;
    case kMummyRush:
      resetRouting();
      creatureBlendRow(this, lookRow(kMummyDhwRun, kMummyOhwRun, kMummySRun), 0.1f, 0x803);
      animGlobalSync(&anim);
      break;
    default:
      break;
  }
  state = static_cast<int16_t>(s);
}

void Mummy::die() {
  // A generated mummy turns to dust and leaves no body and no treasure; any other keeps its body,
  // and drops treasure unless it was placed dead.
  if (creatureFlags & kCreatureGenerated) {
    fxCreatureToDust(getModel(), &anim, pos, yaw, scale, modelOffset);
    flags |= 0x4002;
    creatureFlags |= kCreatureGone;
    // Only queued for deletion, because dropWeapon and death below still work on this object.
    objectAddToDeleteList(this);
  } else {
    if (!(creatureFlags & kCreatureSpawnedDead))
      dropTreasure(pos, yaw, 36, 2, 1.6f, 0.6f, 1.4f, 0.25f, "mummytongue");
    // Each look has two death rows next to each other; the random bit picks the first or the
    // second.
    const int first = lookRow(kMummyDhwDeath1, kMummyOhwDeath1, kMummySDeath1);
    creatureBlendRow(this, first + (eRand() & 1), 0.3f, 0x806);
  }
  dropWeapon();
  death();
}
