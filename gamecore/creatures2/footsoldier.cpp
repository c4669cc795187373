#include "gamecore/creatures2/footsoldier.h"

#include "gamecore/creatures1/kinds.h"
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
  const int kind = m_enchant >= 1 && m_enchant <= 3 ? m_enchant : kArrowPlain;
  soldierLooseArrow(this, kind, start, soldierElementStart(this), shotYaw, v, minDamage, maxDamage);
}

bool FootSoldier::attackCountdown() {
  if (anim.flags & 8) return false;
  --stateTimer;
  return stateTimer <= 0;
}

void FootSoldier::applyEnchantment() {
  soldierClearProperties(&m_weaponItem);
  soldierEnchant(this, &m_weaponItem, kSoldierEnchants, 5, m_enchant, m_type == kArcher);
}

void FootSoldier::dropGear(int32_t* field, int point, int propFlags) {
  if (*field) soldierDropGear(this, m_weaponMap, *field, m_textureOffset, point, propFlags);
  *field = 0;
}
