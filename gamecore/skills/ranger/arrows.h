// The ranger's arrow abilities and the elemental arrows that archer monsters
// shoot. Every arrow flies one shared life (straight, 501 moves at most, ends
// on the ground or on a hit); what differs per element is its look in flight,
// the blow it strikes and what it leaves behind, each a hook of
// ElementalArrow. The skills are one row each: their ramps, icon and energy
// hint, and which arrow they nock.
#pragma once

#include <cstdint>

#include "gamecore/graphics/light.h"
#include "gamecore/objects/projectile.h"
#include "gamecore/skills/skill.h"

namespace item {
struct description;
}

// What one arrow hands to the combat resolver.
struct ArrowBlow {
  float min = 0, max = 0;
  uint32_t kind = 0;
  int16_t burst = -1;  // attribute written into the blow's item, -1: no item
  int16_t burstValue[3] = {0, 0, 0};
  bool none = false;  // no blow at all (a share of nothing)
};

class ElementalArrow : public Projectile {
 public:
  ElementalArrow(Point3 pos, short yaw, GameObject* shooter, int rank, Skill* skill);
  ~ElementalArrow() override;
  void msg_run() override;
  void msg_collision(GameObject* other) override;
  void msg_draw() override;
  // Ends the arrow once: 0 lifetime over, 1 struck the ground, 2 struck an
  // object. Later calls do nothing.
  void terminate(int reason);

  // Ramp i of the arrow's skill at its rank for the shooter (player ramp for
  // a player, creature ramp otherwise; 0 without a skill).
  int ramp(int i) const;
  // The shooter, or null once it is gone.
  GameObject* shooter() const { return owner(); }

  Point3 velocity = {0, 0, 0};
  int32_t terminated = 0;
  int32_t age = 0;
  int32_t rank = 0;
  Skill* skill = nullptr;
  Light light;
  bool lit = false;

 protected:
  // Sets the speed, the light (radius 0: none), joins the run list and plays
  // the launch sound (null: none). Each kind's constructor calls it last.
  void launch(float speed, const int colour[4], float lightRadius, const char* sound);
  // A point of the unit sphere from the arrow's own random state.
  Point3 scatter() { return eRandv(); }
  // The level's impact: ice or stone sound, snow or dust.
  void impact();

  // One frame's flight look, after the move.
  virtual void flightEffect() = 0;
  // The blow a player's arrow strikes with its weapon range, and a
  // monster's with its ramp 0 damage d.
  virtual ArrowBlow playerBlow(int weaponMin, int weaponMax) = 0;
  virtual ArrowBlow creatureBlow(int d);
  // Before and after the blow on a struck target.
  virtual void beforeBlow(GameObject* target) {}
  virtual void afterBlow(GameObject* target) {}
  // What the end leaves, its sounds included; reason 0 leaves nothing but
  // for the poison arrow's cloud.
  virtual void ending(int reason) = 0;
  // The arrow model, with the ambient offset (0, 0, 128) when asked.
  void drawArrowModel(bool tinted);

 private:
  // Whether a target is struck at all, by the shooter's side.
  bool strikes(GameObject* target, GameObject* from) const;
};

class FireArrowProjectile final : public ElementalArrow {
 public:
  FireArrowProjectile(Point3 pos, short yaw, GameObject* shooter, int rank, Skill* skill);
  void msg_draw() override;

 protected:
  void flightEffect() override;
  ArrowBlow playerBlow(int lo, int hi) override;
  ArrowBlow creatureBlow(int d) override;
  void afterBlow(GameObject* target) override;
  void ending(int reason) override;
};

class ColdArrowProjectile final : public ElementalArrow {
 public:
  ColdArrowProjectile(Point3 pos, short yaw, GameObject* shooter, int rank, Skill* skill);
  void msg_draw() override { drawArrowModel(true); }

 protected:
  void flightEffect() override;
  ArrowBlow playerBlow(int lo, int hi) override;
  void beforeBlow(GameObject* target) override;
  void afterBlow(GameObject* target) override;
  void ending(int reason) override;
  // A unit-sphere point turned back when it leans along the flight.
  Point3 awayFromFlight();
};

class PoisonArrowProjectile final : public ElementalArrow {
 public:
  PoisonArrowProjectile(Point3 pos, short yaw, GameObject* shooter, int rank, Skill* skill);
  void msg_draw() override { drawArrowModel(true); }

 protected:
  void flightEffect() override;
  ArrowBlow playerBlow(int lo, int hi) override;
  ArrowBlow creatureBlow(int d) override;
  void afterBlow(GameObject* target) override;
  void ending(int reason) override;
};

class ExplodeArrowProjectile final : public ElementalArrow {
 public:
  ExplodeArrowProjectile(Point3 pos, short yaw, GameObject* shooter, int rank, Skill* skill);
  // The blast: only a monster's enemies set it off, and it strikes every
  // enemy in the box about the arrow, once per object that set it off.
  void msg_collision(GameObject* other) override;
  void msg_draw() override { drawArrowModel(false); }

 protected:
  void flightEffect() override;
  ArrowBlow playerBlow(int, int) override { return {}; }
  void ending(int reason) override;
};

class MultiFireProjectile final : public ElementalArrow {
 public:
  MultiFireProjectile(Point3 pos, short yaw, GameObject* shooter, int rank, Skill* skill);
  void msg_draw() override { drawArrowModel(false); }
  int32_t trail = 0;

 protected:
  void flightEffect() override;
  ArrowBlow playerBlow(int lo, int hi) override;
  ArrowBlow creatureBlow(int d) override;
  void ending(int reason) override;
};

static_assert(sizeof(FireArrowProjectile) <= kBlockSize1 && sizeof(MultiFireProjectile) <= kBlockSize1,
              "an arrow fits the middle pool");

// Fires the monster fan of multi-shot arrows: n = creature ramp 2 at the
// rank, 1,000 units apart, centred by trunc(n x 250). Returns how many flew.
int fireMonsterFan(Point3 from, short yaw, GameObject* shooter, int rank);

// ---- the arrow skills ----------------------------------------------------------------------
// One row per arrow skill: its ramps ({start, base, step}; start 0: unset),
// icon and the hint of its energy cost and rank tweak.
struct ArrowSkillRow {
  const char* name;
  float ramps[5][3];
  float creatureRamps[3][3];
  const char* icon;
  int hint;
};

class SkillArrow : public Skill {
 public:
  explicit SkillArrow(const ArrowSkillRow& row);
  Spell* cast(int rank, Creature* caster, Point3 castPoint, short yaw) override;
  float getEnergyCost(int rank) override;
  _texture* getIcon() override;
  void initRamps() override;
  // Makes the kind's projectile; null when no block is free.
  virtual ElementalArrow* nock(Point3 at, short yaw, Creature* caster, int rank) = 0;
  const ArrowSkillRow& row;
};

// A single-arrow skill nocks its own projectile.
template <class P>
class SkillArrowOf : public SkillArrow {
 public:
  using SkillArrow::SkillArrow;
  ElementalArrow* nock(Point3 at, short yaw, Creature* caster, int rank) override;
};

class SkillFireArrow final : public SkillArrowOf<FireArrowProjectile> {
 public:
  SkillFireArrow();
  void getRankDescription(unsigned short* buf, int rank) override;
};
class SkillColdArrow final : public SkillArrowOf<ColdArrowProjectile> {
 public:
  SkillColdArrow();
  void getRankDescription(unsigned short* buf, int rank) override;
};
class SkillPoisonArrow final : public SkillArrowOf<PoisonArrowProjectile> {
 public:
  SkillPoisonArrow();
  void getRankDescription(unsigned short* buf, int rank) override;
};
class SkillExplodeArrow final : public SkillArrowOf<ExplodeArrowProjectile> {
 public:
  SkillExplodeArrow();
  void getRankDescription(unsigned short* buf, int rank) override;
};
// The fan of weapon missiles, sharing the weapon's damage among them.
class SkillMultiFire final : public SkillArrow {
 public:
  SkillMultiFire();
  Spell* cast(int rank, Creature* caster, Point3 castPoint, short yaw) override;
  void getRankDescription(unsigned short* buf, int rank) override;
  ElementalArrow* nock(Point3, short, Creature*, int) override { return nullptr; }
  // The first arrow's yaw offset and the count at a rank for a caster.
  int arrows(int rank, GameObject* caster);
};
