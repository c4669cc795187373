/*
 * Supplies the tables and hooks that turn the shared dark elf body into a soldier who swings, or a
 * necromancer who casts from a distance and retreats when approached. The type chosen in the
 * constructor decides both pursuit and parameters, while the base class runs the frame and calls
 * back here for hits, pursuit and the casting state. A cast can bring back a fallen elf:
 * soldierRaise is given the raised state, whose entry re-arms her and returns her to idle.
 */
#include "gamecore/creatures2/femaledarkelf.h"

#include "gamecore/creatures1/kinds.h"
#include "gamecore/graphics/anim.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/objects/game.h"
#include "gamecore/objects/object.h"
#include "gamecore/skills/registry.h"
#include "gamecore/skills/shadowknight/diseasebolt.h"
#include "gamecore/skills/shadowknight/poisonrain.h"

// Code finds resources by position, so the order must match the row enum, and the texture of a
// held model must directly follow it.
GameObject::resourceMap femDarkElfResourceMap[] = {
    {"dark_fem.lmp"},       {"darkfem.vif"},        {"darkfem.tex"},         {"evade.anm"},       {"knkdown_1a.anm"},
    {"knkdown_1b.anm"},     {"knkdown_2a.anm"},     {"knkdown_2b.anm"},      {"knkdown_3a.anm"},  {"knkdown_3b.anm"},
    {"knkdown_4a.anm"},     {"knkdown_4b.anm"},     {"nec_blitz.anm"},       {"nec_cast1.anm"},   {"nec_cast2.anm"},
    {"nec_hitreaction.anm"}, {"nec_idlea.anm"},     {"nec_run.anm"},         {"sld_atak1.anm"},   {"sld_atak2.anm"},
    {"sld_atak3.anm"},      {"sld_atak4.anm"},      {"sld_block.anm"},       {"sld_blockhit.anm"}, {"sld_fake.anm"},
    {"sld_hitreaction.anm"}, {"sld_idlea.anm"},     {"sld_run.anm"},         {"walk.anm"},        {"sword1.vif"},
    {"sword1.tex"},         {"sword2.vif"},         {"sword2.tex"},          {"shield1.vif"},     {"shield1.tex"},
    {"shield2.vif"},        {"shield2.tex"},        {"shield3.vif"},         {"shield3.tex"},     {"spel_poisonrain.anm"},
    {nullptr}};

namespace {

const ClassPrefix kFemaleNames[] = {
    {"femaledarkelfsoldier", FemaleDarkElf::kSoldier},
    {"femaledarkelfnecro", FemaleDarkElf::kNecromancer},
};

// chunk base and span, extra chunk, held models, shield, special-kind span.
const DarkElfVariant kFemaleVariants[] = {
    {FemaleDarkElf::kSoldier, 4, 14, -1, kFdeSword1, kFdeSword2, 0, kFdeShield1, 3},
    {FemaleDarkElf::kNecromancer, 0, 4, -1, 0, 0, 0, 0, 0},
};

// Rows follow the word order msg_save writes. Sword and shield list exact rows because a range
// alone would admit texture rows such as 30.
const SaveWordRule kFemaleSaveRules[] = {
    {"type", 0, 1, 0},
    {"sword", 0, kFdeSword2, saveValues(0, kFdeSword1, kFdeSword2)},
    {"shield", 0, kFdeShield3, saveValues(0, kFdeShield1, kFdeShield2, kFdeShield3)},
    {"special kind", 0, 3, 0},
};

// A soldier's special kinds: poison, cold and disease weapons.
const WeaponEnchant kFemaleEnchants[4] = {
    {0, 0, 0, 0}, {kSkillPoisonWeapons, 23, 4, 4}, {kSkillColdWeapons, 22, 3, 3}, {kSkillDiseaseWeapons, 38, 7, 7},
};

// idle, wander, pursue, guard, hit, guarded hit, first swing, swings.
const DarkElfAnims kFemaleAnims[] = {
    {kFdeSldIdle, kFdeWalk, kFdeSldRun, kFdeSldBlock, kFdeSldHitReaction, kFdeSldBlockHit, kFdeSldAtak1, 4},
    {kFdeSldIdle, kFdeWalk, kFdeWalk, kFdeSldBlock, kFdeNecHitReaction, kFdeSldBlockHit, kFdeSldAtak1, 4},
};

const DarkElfClass kFemaleClass = {
    femDarkElfResourceMap, kFemaleNames, kFemaleVariants, 2,          kFemaleSaveRules, kFemaleAnims, kFdeKnockdown1a,
    kFdeNecRun,            kFemaleDarkElfGuard, 20.0f,    50,         {0, 1, 1},        false,        true,
};

constexpr uint32_t kKnockDownKinds = 0x80000 | 0x100000 | 0x200000;

int rank() { return static_cast<int>(worldDifficulty); }

void tint(Creature* c, int r, int g, int b, int haloAlpha, int ambientAlpha) {
  c->glowColour[0] = static_cast<int16_t>(r), c->glowColour[1] = static_cast<int16_t>(g);
  c->glowColour[2] = static_cast<int16_t>(b), c->glowColour[3] = static_cast<int16_t>(haloAlpha);
  c->flashColour[0] = static_cast<int16_t>(r), c->flashColour[1] = static_cast<int16_t>(g);
  c->flashColour[2] = static_cast<int16_t>(b), c->flashColour[3] = static_cast<int16_t>(ambientAlpha);
}

}  // namespace

FemaleDarkElf::FemaleDarkElf(Point3 position, short y, char** tagList, char* className)
    : DarkElfCommon(position, y, kFemaleClass, tagList) {
  cullRadius = 25;
  state = kStateIdle;
  // The variant must be known before equipment is drawn, and initType must follow because it turns
  // the special kind just rolled into a weapon property.
  pickVariant(className, eRand() & 1);
  drawEquipment();
  setActiveChunks();
  creatureFlags |= kCreatureSoundLeather;
  initType(false);
  animInitState(&anim);
  if (AnimationHeader* idle = animationRow(kFdeSldIdle)) animAdd(&anim, idle, kAnimLoop);
  objectAddToSlowRunList(this);
  // Bits 1 and 16 are the ones msg_run tests: the strike is set at 0.3 on swing rows 18 to 21, and
  // the decal at 1.0 on the falls in rows 4, 6, 8 and 10.
  for (int k = 0; k < 4; ++k) {
    setAnimEventFlags(kFdeSldAtak1 + k, 1, 0.3f, 0, 0, 0, 0, 0, 0);
    setAnimEventFlags(kFdeKnockdown1a + 2 * k, 16, 1.0f, 0, 0, 0, 0, 0, 0);
  }
  setAnimEventFlags(kFdeNecCast1, 1, 0.2f, 0, 0, 0, 0, 0, 0);
  setAnimEventFlags(kFdeNecCast2, 1, 0.2f, 0, 0, 0, 0, 0, 0);
  finishConstruction();
}

GameObject* FemaleDarkElf::clone() { return soldierCopy(*this); }

void FemaleDarkElf::initType(bool fromSave) {
  glowType = 0;
  const int reroll = fromSave ? 0 : 1;
  if (type == kNecromancer) {
    setParameters(1.0f, 1.2f, 1.0f, 1.0f, 1.0f, reroll);
    glowType = 6;
  } else {
    setParameters(1.4f, 1.2f, 1.0f, 1.0f, 1.0f, reroll);
  }
  // Cleared first because this runs again after a load or a revival, and the earlier enchantment
  // must not remain.
  soldierClearProperties(&weaponItem);
  soldierEnchant(this, &weaponItem, kFemaleEnchants, 4, specialKind, false);
}

void FemaleDarkElf::runPursue(GameObject* e) {
  if (type == kNecromancer) {
    // Retreat is tested before casting, so an enemy within 100 drives her back even when she has a
    // clear shot.
    if (enemyInZone(100.0f, 32767)) setState(kFemaleDarkElfRetreat);
    else if (enemyInShotRange()) setState(kFemaleDarkElfCast);
    else steerAndRouteToEnemy();
    return;
  }
  if (enemyInZone(reach(), 6000)) {
    setState(6);
  } else if (enemyInZone(reach(), 32767)) {
    turnToFace(0, e->pos);
  } else if (objectIsCrowded(e, 400.0f, 3.0f * radius, 0)) {
    stateTimer = clock + 200 + eRand() % 200;
    setState(kStatePursueIdle);
  } else {
    steerAndRouteToEnemy();
  }
}

bool FemaleDarkElf::enterHit(bool wasGuarded) {
  if (state == kStateStunned) return false;
  if (hurtKinds & kKnockDownKinds) {
    // A draw of 2 plays row 8, then its get-up in row 9, then idle. The fall carries flag 0x10 and
    // the get-up 0x20, which hitOver reads to tell them apart.
    const int k = eRand() & 3;
    creatureBlendRow(this, kFdeKnockdown1a + 2 * k, 0.1f, 0x14);
    if (AnimationHeader* getUp = animationRow(kFdeKnockdown1a + 2 * k + 1)) animAddToEnd(&anim, getUp, 0x24);
    if (AnimationHeader* idle = animationRow(kFdeSldIdle)) animAddToEnd(&anim, idle, 2);
    return true;
  }
  creatureOneShotRow(this, wasGuarded ? static_cast<int>(kFdeSldBlockHit) : anims().hit, 0.1f, 0.1f, 0x10);
  return true;
}

// An ordinary reaction ends when its 0x10 flag is gone. A knockdown holds on through the fall and
// releases her during the get-up row once 0x80 is set too.
bool FemaleDarkElf::hitOver() const {
  const int f = anim.flags;
  if (!(f & 0x10) && !(f & 0x20)) return true;
  return (f & 0x80) && (f & 0x20) && !(f & 0x10);
}

bool FemaleDarkElf::tailFits(int t, const int32_t* slots, int special) const {
  const int32_t sword = slots[0], s = slots[1];
  // A necromancer carries no gear, so a nonzero word is refused. A soldier's special kind needs no
  // test here, as the save rules already limit it to 0 to 3.
  if (t == kNecromancer) return sword == 0 && s == 0 && special == 0;
  return (sword == 0 || sword == kFdeSword1 || sword == kFdeSword2) &&
         (s == 0 || s == kFdeShield1 || s == kFdeShield2 || s == kFdeShield3);
}

// ---- casting and raising ------------------------------------------------------------------

bool FemaleDarkElf::enterOwnState(int s) {
  if (s == kFemaleDarkElfCast) {
    creatureBlendRow(this, kFdeNecIdle, 0.1f, 3);
    creatureOneShotRow(this, kFdeNecCast1 + (eRand() & 1), 0.1f, 0.1f, 0x808);
    // A count from 100 to 149 that runOwnState lowers by one per call, not a clock time; the
    // countdown starts only after the cast row has ended.
    stateTimer = eRand() % 50 + 100;
    return true;
  }
  if (s == kFemaleDarkElfRaised) {
    rise();
    return false;  // rise() leaves her in idle without its entry
  }
  return true;
}

// Raised, she keeps the pose she died in until her next change of state.
void FemaleDarkElf::rise() {
  soldierRevive(this);
  // Dying empties the held slots, so a soldier rolls a new sword and shield; a necromancer has
  // none. initType then re-rolls the hit points and restores the weapon property.
  if (type == kSoldier) drawHeld();
  initType(false);
  state = kStateIdle;
}

void FemaleDarkElf::runOwnState(int events, GameObject* e) {
  if (state != kFemaleDarkElfCast) return;
  if (e) {
    Point3 aim = {pos.x + 300.0f * icos(yaw), pos.y + 300.0f * isin(yaw), pos.z};
    findEnemyLeadPosition(400.0f, &aim);
    turnToFace(0, e->pos);
    if (events & 1) cast(e, aim);
  }
  if (anim.flags & 8) return;
  if (e && enemyInZone(100.0f, 32767)) {
    setState(kFemaleDarkElfRetreat);
    return;
  }
  if (--stateTimer <= 0) setState(kStatePursue);
}

void FemaleDarkElf::cast(GameObject* e, Point3 aim) {
  // A body in sight overrides the random choice. The last branch is reached only with choice 3, so
  // fallen is not null there, and the cast requires ISeeDeadPeople to return a female dark elf.
  int choice = eRand() & 1;
  GameObject* fallen = nullptr;
  if (strticmp(levelName.current, "islcaves") != 0) {
    fallen = ISeeDeadPeople(300.0f);
    if (fallen) choice = 3;
  }
  if (choice == 0) {
    tint(this, 255, 255, 0, 50, 100);
    const short at = creatureFindLeadYaw(e, 350.0f);
    creatureNew<DiseaseBolt>(at, rank(), Point3{pos.x, pos.y, pos.z + height * 0.5f}, this, skills[kSkillDiseaseBolt]);
  } else if (choice == 1) {
    tint(this, 0, 255, 0, 50, 100);
    creatureNew<PoisonRain>(rank(), this, aim, skills[kSkillPoisonRain], animationRow(kFdePoisonRain));
  } else {
    soldierRaise(this, static_cast<FemaleDarkElf*>(fallen), kFemaleDarkElfRaised);
  }
}

GameObject* makeFemaleDarkElf(Point3 pos, short yaw, char** tags, char* name) {
  return soldierMake<FemaleDarkElf>(pos, yaw, tags, name);
}
