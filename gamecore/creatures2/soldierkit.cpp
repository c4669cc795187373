/*
 * Holds the shared steps of armed creatures: picking a variant, enchanting a weapon, loosing
 * arrows, squad tests, raising the dead, dropping gear, saving words and drawing held weapons.
 * These are free functions that keep no state between calls; they work on the creature, item or
 * record passed in, and read globals such as the world difficulty and the level name. A weapon
 * item is prepared first and enchanted after. An archer's shot takes a yaw, derives a velocity
 * from it and hands both to the arrow maker. Random draws advance the creature's own sequence, so
 * adding, dropping or reordering one changes later results.
 */
#include "gamecore/creatures2/soldierkit.h"

#include <cstdio>
#include <cstring>

#include "gamecore/creatures1/kinds.h"
#include "gamecore/graphics/floor.h"
#include "gamecore/graphics/light.h"
#include "gamecore/graphics/model.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/objects/game.h"
#include "gamecore/objects/missile.h"
#include "gamecore/objects/object.h"
#include "gamecore/objects/objfind.h"
#include "gamecore/objects/phprop.h"
#include "gamecore/player/item.h"
#include "gamecore/skills/ranger/arrows.h"
#include "gamecore/skills/registry.h"
#include "gamecore/skills/skill.h"
#include "gamecore/skills/wizard/enchant.h"
#include "gamecore/sound/sound.h"
#include "gamecore/ui/hud.h"
#include "platform/log.h"

// ---- variants -----------------------------------------------------------------------------

int soldierVariantOf(const char* name, const ClassPrefix* rows, int count, int fallback) {
  if (!name) return fallback;
  // Rows are tried in table order and the first match wins; a row with a null prefix is skipped.
  for (int i = 0; i < count; ++i)
    if (rows[i].prefix && strticmp(name, rows[i].prefix) == 0) return rows[i].value;
  return fallback;
}

// ---- the weapon item and its enchantment --------------------------------------------------

void soldierClearProperties(item::description* weapon) {
  for (item::description::Attribute& a : weapon->attributes) a = {};
}

// Call this before soldierEnchant, since clearing the attributes afterwards would wipe the
// property just applied.
void soldierPrepareWeaponItem(item::description* weapon) {
  weapon->kind = 0;
  weapon->quantity = 0;
  weapon->bits = 0;
  weapon->prefix = 255;
  weapon->suffix = 255;
  soldierClearProperties(weapon);
}

const WeaponEnchant kSoldierEnchants[5] = {
    {0, 0, 0, 0},
    {kSkillLightningWeapons, 24, 1, 3},
    {kSkillColdWeapons, 22, 3, 2},
    {kSkillFireWeapons, 21, 2, 2},
    {kSkillPoisonWeapons, 23, 4, 4},
};

// Enchantment 0 or one past the table leaves the creature's old glow in place rather than clearing
// it. With kSoldierEnchants, e = 2 gives a fighter property 22 and glow 3, but an archer glow 2
// and no property.
void soldierEnchant(Creature* c, item::description* weapon, const WeaponEnchant* rows, int count, int e, bool archer) {
  if (e <= 0 || e >= count) return;
  const WeaponEnchant& row = rows[e];
  if (archer) {
    c->glowType = row.archerGlow;
    return;
  }
  // The skill id is checked before it indexes the skill table. A row that fails here draws no
  // random number but still sets its glow below.
  if (row.property && row.skill > 0 && row.skill < kSkillCount)
    applyCreatureEnchant(weapon, row.property, skills[row.skill], static_cast<int>(worldDifficulty),
                         static_cast<int>(c->eRand()));
  c->glowType = row.glow;
}

// ---- archers ------------------------------------------------------------------------------

short soldierSpreadYaw(Creature* c, short yaw) {
  // The offset runs from -900 to 899. The sum is made in int and narrowed to short, which wraps it
  // round the circle: 32700 + 899 = 33599 becomes -31937.
  return static_cast<short>(yaw + static_cast<int>(c->eRand() % 1800) - 900);
}

// The vertical part runs from -30 to 29, so a shot may also start slightly downward.
Point3 soldierArrowVelocity(Creature* c, short yaw) {
  return {icos(yaw) * 400.0f, isin(yaw) * 400.0f, static_cast<float>(static_cast<int>(c->eRand() % 60) - 30)};
}

void soldierSwish(Creature* c) {
  char name[32];
  std::snprintf(name, sizeof name, "swsh_arrow%d.anm", 1 + static_cast<int>(c->eRand() & 3));
  creaturePlayFx(c, name, 1.0f);
}

// Elemental arrows and the fan ignore start, velocity and the damage range; those serve the plain
// missile alone.
GameObject* soldierLooseArrow(Creature* c, int kind, Point3 start, Point3 elementStart, short yaw, Point3 velocity,
                              int minDamage, int maxDamage) {
  const int rank = static_cast<int>(worldDifficulty);
  switch (kind) {
    case kArrowCold:
      return creatureNew<ColdArrowProjectile>(elementStart, yaw, c, rank, &skillColdArrow);
    case kArrowExplode:
      return creatureNew<ExplodeArrowProjectile>(elementStart, yaw, c, rank, &skillExplodeArrow);
    case kArrowFire:
      return creatureNew<FireArrowProjectile>(elementStart, yaw, c, rank, &skillFireArrow);
    case kArrowPoison:
      return creatureNew<PoisonArrowProjectile>(elementStart, yaw, c, rank, &skillPoisonArrow);
    case kArrowFan: {
      const int n = skillMultiFire.evaluateCreatureRampAtRank(2, rank);
      GameObject* first = nullptr;
      const int from = yaw - static_cast<int>(static_cast<float>(n) * 0.5f * 500.0f);
      for (int i = 0; i < n; ++i) {
        GameObject* a = creatureNew<MultiFireProjectile>(elementStart, static_cast<short>(from + 1000 * i), c, rank,
                                                         &skillMultiFire);
        // The fan goes on when one arrow can't be made, so the result is the first that was, and
        // null means none were.
        if (!first) first = a;
      }
      return first;
    }
    // Unknown kinds land here too and loose a plain arrow.
    default: {
      const item::proxyMesh& arrow = item::globalItem[0];
      // Only the missile's yaw is turned back a quarter (16384); the velocity keeps the direction
      // of flight.
      return creatureNew<MissileWeapon>(0, arrow.resolvedModel, arrow.resolvedTexture, start, velocity, yaw - 16384, c,
                                        nullptr, nullptr, minDamage, maxDamage, 0, 0, static_cast<int>(c->attackRating),
                                        4, nullptr);
    }
  }
}

// ---- squads -------------------------------------------------------------------------------

bool soldierEnemyFacesAway(const Creature* c, const GameObject* enemy) {
  const short towards = iatan2(enemy->pos.y - c->pos.y, enemy->pos.x - c->pos.x);
  // Narrowing to short gives the shorter way round: a direction of 30000 against a yaw of -30000
  // differs by 60000, which wraps to -5536 and counts as facing away.
  const short off = static_cast<short>(towards - enemy->yaw);
  return off >= -16383 && off <= 16383;
}

int soldierCrowdRound(const GameObject* enemy, float factor) {
  return creature::numInRegion(enemy->pos, factor * enemy->radius);
}

bool soldierRushTest(Creature* c, GameObject* enemy) {
  // Drawn before the other tests, so a missing enemy or a crowd can't change how many random
  // numbers a call uses.
  const bool roll = c->eRand() % 30 == 0;
  return roll && enemy && soldierCrowdRound(enemy, 1.75f) < 3 && soldierEnemyFacesAway(c, enemy);
}

bool soldierWayCrowded(Creature* c, GameObject* enemy, float zone) {
  return enemy && c->objectIsCrowded(enemy, zone, 3.0f * c->radius, 0);
}

bool soldierHoldBackOver(Creature* c, GameObject* enemy, float zone) {
  // stateTimer is a moment on the creature's clock, not a duration, so it must be set when the
  // hold begins. Once it passes, the hold ends even if the way is still crowded; a missing enemy
  // ends it as well.
  if (c->clock > c->stateTimer) return true;
  return !enemy || !c->objectIsCrowded(enemy, zone, 3.0f * c->radius, 1);
}

// ---- the fallen ---------------------------------------------------------------------------

namespace {
void raiseGlow(Creature* c) {
  static const int16_t kHalo[4] = {0, 128, 255, 50};
  static const int16_t kAmbient[4] = {0, 128, 255, 150};
  // The copies are sized by the source arrays, so both colour fields must hold at least four
  // 16-bit values.
  std::memcpy(c->glowColour, kHalo, sizeof kHalo);
  std::memcpy(c->flashColour, kAmbient, sizeof kAmbient);
}
}  // namespace

// The shaman glows even when there is no body to raise.
void soldierRaise(Creature* shaman, Creature* fallen, int reviveState) {
  raiseGlow(shaman);
  if (!fallen) return;
  fallen->setState(reviveState);
  creaturePlayFx(fallen, "spel_he_heal.anm", 1.0f);
}

void soldierRevive(Creature* c) {
  // Clearing kObjNeverTarget also takes the body out of soldierBodiesNear's count.
  c->flags &= ~(kObjPassable | kObjNeverTarget);
  objectAddToRunList(c);
  c->creatureFlags |= kCreatureSpawnedDead;
  raiseGlow(c);
}

int soldierBodiesNear(Creature* c, float half) {
  // One slot more than the search limit of 128 leaves room for the null that ends the loop below.
  GameObject* found[129];
  const Point3 p = c->pos;
  objectFindInBox({p.x - half, p.y - half, p.z - half}, {p.x + half, p.y + half, p.z + half}, found, 128);
  int n = 0;
  for (int i = 0; found[i]; ++i)
    if ((found[i]->flags & (kObjNeverTarget | kObjCreature | kObjPlayer)) == (kObjNeverTarget | kObjCreature)) ++n;
  return n;
}

// ---- remains ------------------------------------------------------------------------------

void soldierDeathDecal(Creature* c, float behind, int base, int spread) {
  if (c->flags & kObjNoGridDraw) return;
  // A negative `behind` would put the pool in front; at yaw 0, 20 places it 20 units down the x
  // axis.
  creatureGroundDecal(c, {c->pos.x - behind * icos(c->yaw), c->pos.y - behind * isin(c->yaw), c->pos.z}, base, spread, 0);
}

PhProp* soldierDropGear(Creature* c, const GameObject::resourceMap* map, int row, int textureOffset, int point,
                        int propFlags, float scale) {
  if (!map || row <= 0) return nullptr;
  // Without a body model the gear falls from the creature's own position.
  Point3 at = c->pos, dir{};
  if (_modelHeader* body = c->getModel())
    modelGetCharAttachmentPos(body, c->pos, static_cast<short>(c->yaw - 16384), &c->anim, point, &at, &dir, 1.0f);
  // With the skeleton's map, row 91 (a shield) and a texture offset of 1 take the texture name
  // from row 92.
  return creatureNew<PhProp>(at, map[0].name, map[row].name, map[row + textureOffset].name, 1L, propFlags, nullptr,
                             scale);
}

// ---- the save record ----------------------------------------------------------------------

int soldierSaveWords(void* record, int at, const int32_t* words, int count) {
  // Nothing checks the record's room here, so the caller must provide 4 * count bytes from `at`.
  // Three words at 100 fill 100 to 111 and return 112.
  for (int i = 0; i < count; ++i) creaturePutWord(record, at + 4 * i, words[i]);
  return at + 4 * count;
}

int soldierLoadWords(const void* record, int size, int at, const SaveWordRule* rules, int count, int32_t* out,
                     const char* className) {
  // The full length is checked before any word is read. A negative `at`, such as the -1 of an
  // earlier failed load, is refused too, while extra bytes after the words are accepted.
  if (at < 0 || at + 4 * count > size) {
    hostPrintf("%s: save record of %d bytes ends before its %d words: refused\n", className, size, count);
    return -1;
  }
  for (int i = 0; i < count; ++i) {
    // Each word is stored before its rule is tested, so copy `out` into the object only after a
    // result other than -1. Rules must stand in the order the words were saved.
    out[i] = creatureGetWord(record, size, at + 4 * i, 0);
    if (!rules[i].accepts(out[i])) {
      hostPrintf("%s: save record holds %s %d: refused\n", className, rules[i].what, static_cast<int>(out[i]));
      return -1;
    }
  }
  return at + 4 * count;
}

// ---- bosses -------------------------------------------------------------------------------

void soldierBossMeter(Creature* boss, const char* name, const char* quietLevel) {
  // The level name must match exactly, letter case included.
  if (quietLevel && std::strcmp(levelName.current, quietLevel) == 0) return;
  kindShowBossHealth(boss, name);
}

void soldierBossMusic(Creature* boss, const char* name, const char* pattern) {
  char music[64];
  // `pattern` is used as the format itself, so it must contain exactly one integer field; names
  // over 63 characters are cut.
  std::snprintf(music, sizeof music, pattern, 1 + static_cast<int>(boss->eRand() & 3));
  kindStartBossFight(boss, name, music);
}

// ---- shadow points ------------------------------------------------------------------------

void soldierDrawHeldWeapon(Creature* holder, _modelHeader* weapon, _texture* texture, _modelHeader* body,
                           _drawRecord* record, item::description* weaponItem) {
  if (!weapon || !body || !record) return;
  // Both options must be set before the draw that uses them. weaponItem must not be null, as its
  // glow is read without a test.
  modelSetRelightAttachment(holder->pos);
  lightSetAmbientOffset(weaponItem->haloColor2);
  modelDrawAttachment(weapon, texture, 0, body, record, static_cast<unsigned long>(-1), -1, 0);
  lightResetOptionalParams();
  modelResetOptionalParams();
}

bool soldierShadowPoint(Creature* random, _modelHeader* model, AnimationState* anim, Point3 pos, short yaw,
                        float scale, Point3* out) {
  if (!model) return false;
  const int count = modelGetNmShadowPoints(model);
  // Leaving here avoids a modulo by zero below, draws no random number and leaves `out` untouched.
  if (count <= 0) return false;
  const int i = static_cast<int>(random->eRand() % static_cast<uint32_t>(count));
  float r = 0.0f;
  // The call also fills `r`, which is not passed on to the caller.
  modelGetShadowPos(model, anim, pos, yaw, i, out, &r, nullptr, scale);
  return true;
}
