#include "gamecore/creatures2/maledarkelf.h"

#include <cstdio>
#include <initializer_list>

#include "gamecore/creatures1/kinds.h"
#include "gamecore/graphics/anim.h"
#include "gamecore/graphics/model.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/objects/game.h"
#include "gamecore/objects/missile.h"
#include "gamecore/objects/object.h"
#include "gamecore/skills/arrows.h"
#include "gamecore/skills/registry.h"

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

// The variants in the order a class name is tested against them.
const DarkElfVariant kMaleVariants[] = {
    {"maledarkelfarcher", MaleDarkElf::kArcher, 0, 4, 27, kMdeBow, 0, 0, 0, 5},
    {"maledarkelfspear", MaleDarkElf::kSpear, 4, 6, -1, kMdeSpear, 0, 0, 0, 4},
    {"maledarkelfsoldier", MaleDarkElf::kSoldier, 16, 5, -1, kMdeSwordRight, 0, 0, kMdeShield1, 4},
    {"maledarkelfknight", MaleDarkElf::kKnight, 10, 6, -1, kMdeSword2Hand, 0, 0, 0, 4},
    {"maledarkelfstar", MaleDarkElf::kStar, 21, 6, -1, kMdeStar1, 0, kMdeStar2, 0, 0},
    {"maledarkelfassassin", MaleDarkElf::kAssassin, 21, 6, -1, kMdeSwordRight, 0, kMdeSwordDual, 0, 3},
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
    mDarkElfResourceMap, kMaleVariants, 6, kMaleAnims, kMdeKnockdown1, kMdeRun, kMaleDarkElfGuard, 30.0f, 16,
    {0, 1, 2},           true,          false, 5,
};

int rank() { return static_cast<int>(worldDifficulty); }

}  // namespace

MaleDarkElf::MaleDarkElf(Point3 position, short y, char** tagList, char* className)
    : DarkElfCommon(position, y, kMaleClass, tagList) {
  cullRadius = 20;
  radius = 15.0f;
  turnSpeed = 1.2f;
  creatureType = 9;
  speed = 0.0f;
  damageTaken = 0.0f;
  active = 0;
  bornFrame = frameNm;
  pickVariant(className, eRand() % 6);
  drawEquipment();
  initType(false);
  setActiveChunks();
  animInitState(&anim);
  setState(kStateIdle);
  objectAddToSlowRunList(this);
  for (int row : std::initializer_list<int>{kMdeOhwAtak1, kMdeOhwAtak1 + 1, kMdeOhwAtak1 + 2, kMdeDhwAtak1, kMdeDhwAtak1 + 1, kMdeDhwAtak1 + 2,
                  kMdeSpearAtak1, kMdeSpearAtak2, kMdeAsasAtak2})
    setAnimEventFlags(row, 1, 0.1f, 0, 0, 0, 0, 0, 0);
  setAnimEventFlags(kMdeAsasAtak1, 1, 0.1f, 1, 0.2f, 1, 0.4f, 0, 0);
  setAnimEventFlags(kMdeBowAtak1, 1, 0.2f, 2, 1.1f, 0, 0, 0, 0);
  setAnimEventFlags(kMdeAsasThrow1, 2, 0.5f, 4, 0.6f, 1, 1.0f, 0, 0);
  setAnimEventFlags(kMdeAsasThrow2, 2, 0.2f, 1, 0.6f, 0, 0, 0, 0);
  for (int k = 0; k < 4; ++k) setAnimEventFlags(kMdeKnockdown1 + 2 * k, 16, 1.0f, 0, 0, 0, 0, 0, 0);
  finishConstruction();
}

GameObject* MaleDarkElf::clone() { return objectCopyOf(*this); }

int MaleDarkElf::initMiniboss() {
  minibossIndex = static_cast<int8_t>((eRand() & 15) + 1);
  return 1;
}

const char* MaleDarkElf::getMinibossName() {
  static char name[24];
  std::snprintf(name, sizeof name, "MBDarkElf%d", minibossIndex);
  return name;
}

void MaleDarkElf::initType(bool fromSave) {
  setParameters(1.4f, 1.2f, 1.0f, 1.0f, 1.0f, fromSave ? 0 : 1);
  glowType = 0;
  if (type == kAssassin) resistances[2] = 0.2f;
  for (auto& a : weaponItem.attributes) a = {};
  const int k = specialKind;
  if (type == kArcher) {
    static const int8_t kGlow[6] = {0, 3, 2, 2, 4, 8};
    if (k >= 1 && k <= 5) glowType = kGlow[k];
  } else if (k == 1) {
    addWeaponAttribute(23, skills[kSkillPoisonWeapons]);
    glowType = 4;
  } else if (k == 2) {
    glowType = 8;
  } else if (k == 3) {
    riposte = 1;
    glowType = 8;
  } else if (k == 4) {
    if (type == kSpear) addWeaponAttribute(22, skills[kSkillColdWeapons]), glowType = 3;
    else if (type == kSoldier) addWeaponAttribute(24, skills[kSkillLightningWeapons]), glowType = 1;
    else if (type == kKnight) addWeaponAttribute(21, skills[kSkillFireWeapons]), glowType = 2;
  }
  // The armour the body's chunk shows picks the family of hit sounds.
  constexpr uint64_t kFlesh = uint64_t{1} << 33, kCloth = uint64_t{1} << 34, kChain = uint64_t{1} << 36,
                     kPlate = uint64_t{1} << 37;
  creatureFlags &= ~(kFlesh | kCloth | kChain | kPlate);
  const uint32_t mask = static_cast<uint32_t>(chunkSelection);
  creatureFlags |= (mask & 0x4112E6B) ? kChain : (mask & 0xD100) ? kPlate : (mask & 0x1A00014) ? kCloth : kFlesh;
}

void MaleDarkElf::runPursue(GameObject* e) {
  const float r = reach();
  if (type == kArcher) {
    if (alternateEnemyInZone(0.0f, 80.0f, 0, 32767)) setState(kMaleDarkElfRetreat);
    else if (enemyInShotRange()) setState(kMaleDarkElfShoot);
    else steerAndRouteToEnemy();
  } else if (type == kStar) {
    if (enemyInZone(r, 6000)) setState(6);
    else if (enemyInZone(r, 32767)) turnToFace(0, e->pos);
    else if (enemyInShotRange()) setState((eRand() & 1) ? kMaleDarkElfThrowTwo : kMaleDarkElfThrowOne);
    else steerAndRouteToEnemy();
  } else if (enemyInZone(r, 6000)) {
    setState(6);
  } else if (objectIsCrowded(e, 400.0f, 3.0f * radius, 0)) {
    stateTimer = clock + 200 + eRand() % 200;
    setState(kStatePursueIdle);
  } else if (enemyInZone(r, 32767)) {
    turnToFace(0, e->pos);
  } else {
    steerAndRouteToEnemy();
  }
}

bool MaleDarkElf::pursueIdleAttack(GameObject*) {
  if (meleeType() && enemyInZone(reach(), 6000)) {
    setState(6);
    return true;
  }
  if (type == kArcher && enemyInShotRange()) {
    setState(kMaleDarkElfShoot);
    return true;
  }
  return false;
}

void MaleDarkElf::strikeRange(Creature* enemy, int* low, int* high) {
  if (specialKind != 2 || eRand() / 65536.0f >= 0.5f) return;
  *low *= 2;
  *high *= 2;
  creatureSlamEffect(enemy, 1);
}

bool MaleDarkElf::enterHit(bool wasGuarded) {
  if (state == kStateStunned || (state == 6 && (anim.flags & 8))) return false;
  creatureOneShotRow(this, wasGuarded ? anims().guardHit : anims().hit, 0.1f, 0.1f, 0x10);
  return true;
}

int MaleDarkElf::dropFlags(int slot, int row) const {
  return slot == 0 && (row == kMdeSpear || row == kMdeBow) ? 0x2001 : 0x4001;
}

bool MaleDarkElf::tailFits(int t, const int32_t* slots, int special) const {
  const DarkElfVariant& v = kMaleVariants[t];
  const int32_t w1 = slots[0], w2 = slots[1], s = slots[2];
  const bool w2Fits = w2 == 0 || w2 == v.held2 || (t == kArcher && w2 == kMdeArrow);
  const bool shieldFits = s == 0 || (v.shieldFirst && (s == kMdeShield1 || s == kMdeShield2 || s == kMdeShield3));
  return (w1 == 0 || w1 == v.held1) && w2Fits && shieldFits && special <= (t == kArcher ? 5 : 4);
}

// ---- the star thrower's and the archer's missiles -----------------------------------------

bool MaleDarkElf::enterOwnState(int s) {
  switch (s) {
    case kMaleDarkElfThrowTwo:
    case kMaleDarkElfThrowOne:
      creatureBlendRow(this, kMdeAsasIdle, 0.1f, 3);
      creatureOneShotRow(this, s == kMaleDarkElfThrowTwo ? kMdeAsasThrow2 : kMdeAsasThrow1, 0.1f, 0.1f, 0x808);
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

void MaleDarkElf::runOwnState(int events, GameObject* e) {
  if (state != kMaleDarkElfThrowTwo && state != kMaleDarkElfThrowOne && state != kMaleDarkElfShoot) return;
  if (!e) {
    setState(kStateIdle);
    return;
  }
  Point3 aim = {pos.x + 300.0f * icos(yaw), pos.y + 300.0f * isin(yaw), pos.z};
  findEnemyLeadPosition(400.0f, &aim);
  if (events & 1) {
    if (type == kArcher) {
      weapon2 = kMdeArrow;
    } else if (type == kStar) {
      weapon1 = kMdeStar1;
      weapon2 = kMdeStar2;
    }
  }
  if (events & 6) release(events, aim);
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

void MaleDarkElf::release(int events, Point3 aim) {
  Point3 launch = {pos.x, pos.y, pos.z + 60.0f};
  if (type == kStar) {
    Point3 dir{};
    if (_modelHeader* body = getModel())
      modelGetCharAttachmentPos(body, pos, static_cast<short>(yaw - 16384), &anim, (events & 2) ? 1 : 0, &launch, &dir,
                                1.0f);
  }
  int off = static_cast<int16_t>(iatan2(aim.y - launch.y, aim.x - launch.x) - yaw);
  off = off < -1000 ? -1000 : off > 1000 ? 1000 : off;
  const short aimed = static_cast<short>(yaw + off);
  const short spread = static_cast<short>(aimed + static_cast<int>(eRand() % 1800) - 900);
  const Point3 velocity = {400.0f * icos(spread), 400.0f * isin(spread), static_cast<float>(static_cast<int>(eRand() % 60) - 30)};
  char sound[24];
  std::snprintf(sound, sizeof sound, "swsh_arrow%d.anm", (eRand() & 3) + 1);
  creaturePlayFx(this, sound, 1.0f);
  if (type == kStar) {
    if (events & 2) weapon1 = 0;
    if (events & 1) weapon2 = 0;
    auto* m = creatureNew<MissileWeapon>(0, static_cast<_modelHeader*>(resource(kMdeStar1)),
                                         static_cast<_texture*>(resource(kMdeStar1 + 1)), launch, velocity,
                                         static_cast<short>(spread - 16384), this, nullptr, nullptr, minDamage,
                                         maxDamage / 2, 0, 0, attackRating, 4, nullptr);
    if (m) {
      m->spinAxis = 2;
      m->spinSpeed = 3000;
    }
    return;
  }
  if (type != kArcher) return;
  weapon2 = 0;
  const Point3 from = {pos.x, pos.y, pos.z + height * 0.5f + 12.0f};
  switch (specialKind) {
    case 1:
      creatureNew<ColdArrowProjectile>(from, spread, this, rank(), skills[kSkillColdArrow]);
      break;
    case 2:
      creatureNew<ExplodeArrowProjectile>(from, spread, this, rank(), skills[kSkillExplodeArrow]);
      break;
    case 3:
      creatureNew<FireArrowProjectile>(from, spread, this, rank(), skills[kSkillFireArrow]);
      break;
    case 4:
      creatureNew<PoisonArrowProjectile>(from, spread, this, rank(), skills[kSkillPoisonArrow]);
      break;
    case 5: {
      const int n = static_cast<int>(skills[kSkillMultiFire]->evaluateCreatureRampAtRank(2, rank()));
      for (int i = 0; i < n; ++i)
        creatureNew<MultiFireProjectile>(from, static_cast<short>(fanYaw(spread, n, i)), this, rank(),
                                         skills[kSkillMultiFire]);
      break;
    }
    default:
      creatureNew<MissileWeapon>(0, item::globalItem[0].resolvedModel, item::globalItem[0].resolvedTexture, launch,
                                 velocity, static_cast<short>(spread - 16384), this, nullptr, nullptr, minDamage,
                                 maxDamage / 2, 0, 0, attackRating, 4, nullptr);
      break;
  }
}

GameObject* makeMaleDarkElf(Point3 pos, short yaw, char** tags, char* name) {
  return creatureNew<MaleDarkElf>(pos, yaw, tags, name);
}
