// What the orc and the goblin share: one plan of six variants (recruit,
// soldier, leader, big leader, archer, shaman), a held weapon that is also an
// item carrying an elemental enchantment, a shield, an archer's visible
// arrow, a shaman's cast clock, their four-word save tail, their drawing and
// their attacks. Each kind's file keeps to its own tables and states.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "gamecore/creatures1/creature.h"
#include "gamecore/creatures2/soldierkit.h"
#include "gamecore/player/item.h"
#include "gamecore/props/fxweapon.h"

// The states the two kinds number alike beyond the shared ones.
enum : int {
  kSoldierAnswerAlert = 2,
  kSoldierRush = 4,
  kSoldierAttack = 6,
  kSoldierHoldBack = 13,
  kSoldierRetreat = 14,
};

class FootSoldier : public Creature {
 public:
  enum Variant : int32_t { kRecruit = 0, kSoldier = 1, kLeader = 2, kBigLeader = 3, kArcher = 4, kShaman = 5 };

  // The body of `bodyMap` with a provisional 4 + (random mod 14) hit points;
  // the weapon item prepared and the weapon map (texture row = model row +
  // textureOffset) resolved when its stamp is old.
  FootSoldier(Point3 position, short yaw, GameObject::resourceMap* bodyMap, GameObject::resourceMap* weaponMap,
              int textureOffset, char** tags);
  FootSoldier(const FootSoldier&) = default;

  bool leaderLike() const { return m_type == kLeader || m_type == kBigLeader || m_type == kShaman; }
  bool leader() const { return m_type == kLeader || m_type == kBigLeader; }
  bool ranged() const { return m_type == kArcher || m_type == kShaman; }

  _modelHeader* gearModel(int row) const;
  _texture* gearTexture(int row) const;

  // The save tail: m_type, m_weapon, m_shield, the enchantment.
  int saveGear(void* record, int at);
  // Reads the tail checked against the kind's rules; -1 (logged) refuses it.
  int loadGear(const void* record, int size, int at, const SaveWordRule rules[4], const char* className);

  // What is drawn held: a weapon-map row (0 none) at an attachment point.
  struct Held {
    int row;
    int point;
  };
  // The weapon effect, the body, then each held row as an attachment at its
  // point.
  void drawGear(std::initializer_list<Held> held);

  // The aim of a shot or cast: 300 ahead along the yaw, replaced by the
  // enemy's lead position for a speed of 400.
  Point3 aimPoint();
  // A melee blow with the weapon item (reach 36; flags 0x40008, or 8 against
  // a player).
  void meleeBlow();
  // The bow's release from `start` along `shotYaw` (spread already added):
  // the arrow of the enchantment (1 cold, 2 exploding, 3 fire, else plain).
  void looseArrow(Point3 start, short shotYaw);
  // The attack's countdown: it stands while the one-shot plays (flag 8),
  // then drops by one each frame; true once it is 0 or below.
  bool attackCountdown();
  // A variant's numbers: the five base numbers of setParameters, the
  // hit-sound material of the creature flag word, and the extras some
  // variants have (0 where a variant keeps the default).
  struct VariantNumbers {
    float hitPoints, defence, damage, attack, experience;
    uint64_t material;
    float radius, scale;  // 0: unchanged
    int8_t glow;
    float diseaseResistance, shockResistance;  // 0: unchanged
  };
  // Clears the glow and the material bits `materials`, then applies the row
  // of this variant (hit points drawn afresh unless loading) and the
  // enchantment.
  void applyVariant(const VariantNumbers (&rows)[6], uint64_t materials, bool loading);
  // After the attack's countdown: a shaman holds back until its next cast
  // (150 to 299 frames on), every other soldier resumes the pursuit.
  void finishAttack();
  // The rush: into the attack once in reach; else, with chance 1 in 30 and
  // the enemy all but still since the last frame (less than `still` units),
  // back to the pursuit; else on at the enemy. `turnWhenClose`: within
  // `close` the soldier also turns to face it.
  void runRush(GameObject* enemy, float reach, bool turnWhenClose, float still);
  // A body's frame: its blood pool (`behind` units back, base size
  // `decalSize`) and its passability at the death animation's events; off
  // the run list once the animation ends, unless `keepRunning`.
  void runBody(int events, float behind, int decalSize, bool keepRunning);
  // A shaman holding back: retreats from an enemy within 90, returns to the
  // pursuit once its next cast is due.
  void shamanHoldBack();
  // The miniboss number 1 to `count`, and the text key of `format` (a "%d")
  // filled with it, in one buffer shared by every call.
  int numberMiniboss(int count);
  const char* minibossKey(const char* format) const;
  // The enchantment's property and glow onto the weapon item (property
  // slots emptied first).
  void applyEnchantment();
  // Throws a held item (weapon or shield row) from an attachment point and
  // clears the field; nothing for row 0.
  void dropGear(int32_t* field, int point, int propFlags);

  Point3 m_lastEnemyPos = {0, 0, 0};
  int32_t m_weapon = 0;
  fxWeaponState m_weaponFx{};
  item::description m_weaponItem;
  int32_t m_shield = 0;
  int32_t m_type = 0;
  int32_t m_nextCast = 0;
  int32_t m_arrowShown = 0;
  int32_t m_enchant = 0;
  GameObject::resourceMap* m_weaponMap = nullptr;
  int32_t m_textureOffset = 0;
};
