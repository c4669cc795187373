/*
 * Holds the gear, combat and body code that soldier kinds build on, with the kind's own state
 * machine calling in from its states. The variant, weapon, shield and enchantment fields drive
 * nearly everything here: the row numbers pick models and textures, the variant picks the number
 * row, and the enchantment marks the weapon item and chooses the arrow. Those fields must
 * therefore be set before applyVariant runs, whether they were drawn at random or read from a
 * save.
 */
#include "gamecore/creatures2/footsoldier.h"

#include <cstdio>

#include "gamecore/creatures1/kinds.h"
#include "gamecore/graphics/anim.h"
#include "gamecore/graphics/light.h"
#include "gamecore/graphics/model.h"
#include "gamecore/objects/game.h"
#include "gamecore/objects/object.h"

FootSoldier::FootSoldier(Point3 position, short y, GameObject::resourceMap* bodyMap,
                         GameObject::resourceMap* weaponMap, int textureOffset, char** tagList)
    : Creature(position, y, bodyMap, 4.0f, tagList) {
  health = maxHealth = static_cast<float>(4 + eRand() % 14);
  soldierPrepareWeaponItem(&m_weaponItem);
  m_weaponMap = weaponMap;
  m_textureOffset = textureOffset;
  if (weaponMap) objectResolveResourceMap(weaponMap);
}

// Row 0 stands for empty hands and answers null, which drawGear relies on to skip a held item.
_modelHeader* FootSoldier::gearModel(int row) const {
  return m_weaponMap && row > 0 ? static_cast<_modelHeader*>(m_weaponMap[row].resource) : nullptr;
}
_texture* FootSoldier::gearTexture(int row) const {
  return m_weaponMap && row > 0 ? static_cast<_texture*>(m_weaponMap[row + m_textureOffset].resource) : nullptr;
}

int FootSoldier::saveGear(void* record, int at) {
  const int32_t words[4] = {m_type, m_weapon, m_shield, m_enchant};
  return soldierSaveWords(record, at, words, 4);
}

// The words are read into a local array first, so a refused record leaves the four gear fields as
// they were. Their order must match saveGear and the rules.
int FootSoldier::loadGear(const void* record, int size, int at, const SaveWordRule rules[4], const char* className) {
  int32_t w[4];
  const int n = soldierLoadWords(record, size, at, rules, 4, w, className);
  if (n < 0) return -1;
  m_type = w[0];
  m_weapon = w[1];
  m_shield = w[2];
  m_enchant = w[3];
  return n;
}

void FootSoldier::drawGear(std::initializer_list<Held> held) {
  _modelHeader* body = getModel();
  if (_modelHeader* weapon = gearModel(m_weapon))
    fxRunWeapon(&m_weaponItem, weapon, &m_weaponFx, pos, yaw, body, &anim, 0.5f, state == 6, 0, scale, nullptr);
  // The attachments hang on the record that drawing the body returns, so the body must be drawn
  // before them and nothing follows without it.
  _drawRecord* record = draw(body, static_cast<_texture*>(resource(2)), nullptr);
  if (!body || !record) return;
  for (const Held& h : held)
    if (_modelHeader* m = gearModel(h.row))
      modelDrawAttachment(m, gearTexture(h.row), 0, body, record, ~0UL, h.point, 0);
}

Point3 FootSoldier::aimPoint() {
  Point3 aim = {pos.x + 300.0f * icos(yaw), pos.y + 300.0f * isin(yaw), pos.z};
  findEnemyLeadPosition(400.0f, &aim);
  return aim;
}

void FootSoldier::meleeBlow() {
  GameObject* e = enemyObject();
  const int kinds = e && (e->flags & kObjPlayer) ? 8 : 0x40008;
  produceMeleeDamage(36.0f, minDamage, maxDamage, attackRating, kinds, &m_weaponItem);
}

void FootSoldier::looseArrow(Point3 start, short shotYaw) {
  const Point3 v = soldierArrowVelocity(this, shotYaw);
  soldierSwish(this);
  // Enchantments 1 to 3 double as arrow kinds; 0 and 4 both loose the plain arrow.
  const int kind = m_enchant >= 1 && m_enchant <= 3 ? m_enchant : kArrowPlain;
  soldierLooseArrow(this, kind, start, soldierElementStart(this), shotYaw, v, minDamage, maxDamage);
}

bool FootSoldier::attackCountdown() { return creatureSwingOver(this); }

void FootSoldier::applyEnchantment() {
  soldierClearProperties(&m_weaponItem);
  soldierEnchant(this, &m_weaponItem, kSoldierEnchants, 5, m_enchant, m_type == kArcher);
}

void FootSoldier::dropGear(int32_t* field, int point, int propFlags) {
  // Clearing the field afterwards also stops drawGear showing the item and makes a second drop do
  // nothing.
  if (*field) soldierDropGear(this, m_weaponMap, *field, m_textureOffset, point, propFlags);
  *field = 0;
}

void FootSoldier::finishAttack() {
  if (m_type == kShaman) {
    m_nextCast = clock + 150 + eRand() % 150;
    setState(kSoldierHoldBack);
  } else {
    setState(kStatePursue);
  }
}

void FootSoldier::runRush(GameObject* e, float reach, bool turnWhenClose, float still) {
  if (enemyInZone(reach, 6000)) {
    setState(kSoldierAttack);
  } else {
    if (turnWhenClose && enemyInZone(reach, 32767)) turnToFaceEnemy();
    // Only ground movement counts, compared as squares. With still = 1.2 the limit is 1.44, so a
    // step of (0.9, 0.7), 1.30 squared, passes as standing still. The caller must have checked
    // that the enemy exists.
    const float dx = e->pos.x - m_lastEnemyPos.x, dy = e->pos.y - m_lastEnemyPos.y;
    if (eRand() % 30 == 0 && dx * dx + dy * dy < still * still) setState(kStatePursue);
    else steerAndRouteToEnemy();
  }
  m_lastEnemyPos = e->pos;
}

void FootSoldier::runBody(int events, float behind, int decalSize, bool keepRunning) {
  if ((anim.flags & kAnimHeldEnd) && !keepRunning) objectRemoveFromRunList(this);
  if ((events & 1) && !(flags & kObjNoGridDraw)) soldierDeathDecal(this, behind, decalSize, 10);
  if ((events & 2) && !(flags & kObjNoGridDraw)) flags |= kObjPassable;
}

void FootSoldier::shamanHoldBack() {
  // Closeness is tested first, so a shaman whose cast is due still backs off from an enemy within
  // 90.
  if (enemyInZone(90.0f, 32767)) setState(kSoldierRetreat);
  else if (clock > m_nextCast) setState(kStatePursue);
}

int FootSoldier::numberMiniboss(int count) {
  minibossIndex = static_cast<int8_t>(1 + eRand() % count);
  return 1;
}

const char* FootSoldier::minibossKey(const char* format) const {
  static char key[32];
  // Text beyond 31 characters is cut, and the next call overwrites it, so copy it to keep it.
  std::snprintf(key, sizeof key, format, minibossIndex);
  return key;
}

void FootSoldier::applyVariant(const VariantNumbers (&rows)[6], uint64_t materials, bool loading) {
  glowType = 0;
  // The mask has to name each material the kind's rows use, or a changed variant would keep its
  // old bit beside the new one.
  creatureFlags &= ~materials;
  const VariantNumbers& v = rows[m_type >= 0 && m_type < 6 ? m_type : 0];
  setParameters(v.hitPoints, v.defence, v.damage, v.attack, v.experience, loading ? 0 : 1);
  creatureFlags |= v.material;
  if (v.radius > 0.0f) radius = v.radius;
  if (v.scale > 0.0f) scale = v.scale;
  glowType = v.glow;
  if (v.diseaseResistance != 0.0f) resistances[3] = v.diseaseResistance;
  if (v.shockResistance != 0.0f) resistances[4] = v.shockResistance;
  // Last, because the enchantment may set a glow that the row's value would otherwise overwrite.
  applyEnchantment();
}
