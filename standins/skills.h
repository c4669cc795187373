// Stand-in declarations of the skills and spells that the object system uses
// before that subsystem is built (see README.md). The real subsystem replaces
// this header and skills.cpp.
#pragma once

#include <cstddef>

#include "gamecore/kernel/emath.h"
#include "gamecore/kernel/list.h"
#include "gamecore/objects/gameobj.h"

class Creature;
class GameObject;
class Player;

constexpr int kSkillCount = 63;
constexpr int kSkillDodge = 2;
constexpr int kSkillRiposte = 9;
constexpr int kSkillDiseaseEffect = 29;
constexpr int kSkillRangerCriticalHit = 33;
constexpr int kSkillCriticalHit = 53;
constexpr int kSkillHateBeam = 27;
constexpr int kSkillBallOfHate = 28;
constexpr int kSkillHateEffect = 30;

// One ability of the registry.
class Skill {
 public:
  virtual ~Skill() = default;
  // A creature value of the skill at a rank. The stand-in answers
  // creatureRamp for every ramp and rank.
  virtual float evaluateCreatureRampAtRank(int ramp, int rank);
  // The same for a caster (the stand-in answers skillEvaluateRampAtRank).
  virtual float evaluateRampAtRank(int ramp, int rank, GameObject* caster);
  // Casts the skill; the stand-in records the call.
  void cast(int rank, Creature* caster, Point3 from, short yaw);
  // Prepares the skill's ramps; the stand-in counts the calls in rampsReady.
  virtual void initRamps();
  // The energy a cast costs at a rank; the stand-in answers energyCost.
  virtual float getEnergyCost(int rank);
  float energyCost = 0.0f;
  float creatureRamp = 0.0f;
  int rampsReady = 0;
  // The registry's kind: 3 passive (never in the spell book), 1 beams and
  // effects, 7 the harm touch, 8 the arrows, 0 the rest.
  int kind = 0;
};

// The dodge skill.
class SkillDodge : public Skill {
 public:
  // A player's missile-deflection chance (0 to 1) at a dodge rank. The
  // stand-in answers chancePerRank times the rank.
  float getDeflectionChance(int rank);
  float chancePerRank = 0.0f;
};

// The critical-hit skills: a player's extra critical chance at a rank. The
// stand-ins answer chancePerRank times the rank.
class SkillCriticalHit : public Skill {
 public:
  float getCriticalChance(Player* player, int rank);
  float chancePerRank = 0.0f;
};
class SkillRangerCriticalHit : public Skill {
 public:
  float getCriticalChance(Player* player, int rank);
  float chancePerRank = 0.0f;
};

// The riposte: a counter-blow of the victim at the attacker (recorded).
class SkillRiposte : public Skill {
 public:
  void handleCounter(Creature* victim, Creature* attacker, int rank);
};

// The registry by id: the dodge (2), riposte (9), disease effect (29), ranger
// critical hit (33) and critical hit (53) skills; a plain skill elsewhere up
// to 61.
extern Skill* skills[kSkillCount];
// The final boss's skills by name: its beam (27), its projectiles (28) and
// the hate effect both bind (30).
extern Skill* skillHateBeam;
extern Skill* skillBallOfHate;
extern Skill* skillHateEffect;

// A running spell attached to a creature; it lives in a block of the pools.
class Spell {
 public:
  virtual ~Spell();
  static void* operator new(std::size_t size) noexcept;
  static void operator delete(void* p);
  // One frame of the spell around a centre, and its drawing (recorded).
  virtual void run(Point3 centre, short yaw);
  virtual void draw();
  // What every spell keeps: its rank, its creature, one-way links to its
  // caster (when one is given) and to its creature, and its own random state
  // seeded from one step of syncRandState.
  void spellSetUp(int rank, Creature* target, GameObject* caster);
  // 0 to 65,535 from the spell's own state.
  int eRand();
  // The creature while it lives (its link holds it), else null.
  Creature* targetCreature() const;
  ListHead creatureLink;  // back-link of the creature's spell list
  uint8_t rank = 0;
  Creature* target = nullptr;
  ListHead casterLink;
  ListHead targetLink;
  uint32_t spellRandState = 0;
};

// The charge of a charging player: what it ran into (a creature, or null
// for an obstacle), recorded.
class SpellCharge : public Spell {
 public:
  void hitSomething(GameObject* other);
  // How fast the charging player turns toward the stick (0.4).
  float getYawScale();
};

// The life-tap skill: the chance, at a rank, that a kill releases a life orb
// (answers lifeTapChance times the rank, 0 unless a test sets it).
class SkillLifeTap {
 public:
  static float getChance(int rank);
};
extern float lifeTapChance;
constexpr int kSkillLifeTap = 59;

// A disease effect of a strength on a target (recorded when made).
class SpellDiseaseEffect : public Spell {
 public:
  SpellDiseaseEffect(int strength, int, Creature* target, GameObject* source, Skill* skill);
};

// The undead shields of a player answering a hit (recorded).
class SpellUndeadShield : public Spell {
 public:
  void handleShieldHit(Player* player, Creature* attacker, int damage);
};
class SpellSecondaryUndeadShield : public Spell {
 public:
  void handleShieldHit(Player* player, Creature* attacker, int damage);
};

// A skill's creature ramp at a rank for a caster (the stand-in answers
// rampValue[ramp] of the skill, 1 unless a test sets it).
float skillEvaluateRampAtRank(Skill* skill, int ramp, int rank, GameObject* caster);
extern float standinRampValue[4];

// The spells' objects a creature makes: pool objects that record themselves
// when made and go after `life` frames, so that the pools' exhaustion stays
// testable.
class StandinSpellObject : public GameObject {
 public:
  explicit StandinSpellObject(Point3 pos);
  void msg_run() override;
  int life = 30;
};
// The frost-shock projectile of a caster at a rank, flying along yaw
// (recorded "ShockOfFrost <yaw> <rank>").
class ShockOfFrost : public StandinSpellObject {
 public:
  ShockOfFrost(Point3 pos, short yaw, int rank, GameObject* caster, Skill* skill);
};
// A frost storm at a point: its size, duration and damage, the caster and its
// drift per frame (recorded "FrostStormSpell <size> <duration> <damage>").
class FrostStormSpell : public StandinSpellObject {
 public:
  FrostStormSpell(Point3 pos, int size, float duration, float damage, GameObject* caster, Point3 drift);
  Point3 drift;
};
constexpr int kSkillFrostShock = 23;
constexpr int kSkillFrostStorm = 58;

// The elemental skill arrows a creature shoots: pool objects recorded when
// made ("<class> <yaw> <rank>").
class SkillArrowProjectile : public StandinSpellObject {
 public:
  SkillArrowProjectile(const char* kind, Point3 pos, short yaw, GameObject* caster, int rank, Skill* skill);
};
class PoisonArrowProjectile : public SkillArrowProjectile {
 public:
  PoisonArrowProjectile(Point3 p, short yaw, GameObject* caster, int rank, Skill* skill)
      : SkillArrowProjectile("PoisonArrowProjectile", p, yaw, caster, rank, skill) {}
};
class ColdArrowProjectile : public SkillArrowProjectile {
 public:
  ColdArrowProjectile(Point3 p, short yaw, GameObject* caster, int rank, Skill* skill)
      : SkillArrowProjectile("ColdArrowProjectile", p, yaw, caster, rank, skill) {}
};
class ExplodeArrowProjectile : public SkillArrowProjectile {
 public:
  ExplodeArrowProjectile(Point3 p, short yaw, GameObject* caster, int rank, Skill* skill)
      : SkillArrowProjectile("ExplodeArrowProjectile", p, yaw, caster, rank, skill) {}
};
class FireArrowProjectile : public SkillArrowProjectile {
 public:
  FireArrowProjectile(Point3 p, short yaw, GameObject* caster, int rank, Skill* skill)
      : SkillArrowProjectile("FireArrowProjectile", p, yaw, caster, rank, skill) {}
};
constexpr int kSkillColdWeapons = 14;
constexpr int kSkillPoisonWeapons = 26;
constexpr int kSkillFireArrow = 43;
constexpr int kSkillColdArrow = 44;
constexpr int kSkillPoisonArrow = 45;
constexpr int kSkillExplodeArrow = 47;

// The harm-touch spell a demon's blows carry: a running spell (recorded when
// made, "SpellHarmTouch <rank>"); attack() adds standinHarmTouchBonus to both
// ends of the blow's damage range and is recorded.
class SpellHarmTouch : public Spell {
 public:
  SpellHarmTouch(int rank, Creature* caster, Skill* skill);
  void attack(GameObject* enemy, int* low, int* high);
};
extern int standinHarmTouchBonus;
// A fire storm at a point (recorded "FireStorm <rank>").
class FireStorm : public StandinSpellObject {
 public:
  FireStorm(int rank, GameObject* caster, Point3 at, Skill* skill);
};
constexpr int kSkillFireStormSpell = 7;
constexpr int kSkillFireWeapons = 13;
constexpr int kSkillHarmTouch = 42;
constexpr int kSkillShockOfFire = 57;
