// The cleric's light against crowds and the undead: a burst of blinding
// light over the first enemy ahead that confuses and wounds those it
// catches, a homing skull of holy light that seeks the nearest undead and
// frees a soul from what it kills, and a ring of souls whose blast only the
// undead feel.
#pragma once

#include "gamecore/kernel/list.h"
#include "gamecore/objects/gameobj.h"
#include "gamecore/props/abilityfx.h"
#include "gamecore/skills/skill.h"

struct ParticleDef;
namespace holylightfx {
extern ParticleDef skullHitParticle;
extern ParticleDef skullHitParticleLong;
}  // namespace holylightfx

class SkillBlindingLight final : public Skill {
 public:
  SkillBlindingLight();
  int canCast(Creature* caster) override;
  Spell* cast(int rank, Creature* caster, Point3 castPoint, short yaw) override;
  void getRankDescription(unsigned short* buf, int rank) override;
  int getSkillPointCost(int rank) override;
  int getLevelRequirement(int rank) override;
  float getEnergyCost(int rank) override;
  _texture* getIcon() override;
  void initRamps() override;
};

class SkillDismissUndead final : public Skill {
 public:
  SkillDismissUndead();
  Spell* cast(int rank, Creature* caster, Point3 castPoint, short yaw) override;
  void getRankDescription(unsigned short* buf, int rank) override;
  int getSkillPointCost(int rank) override;
  int getLevelRequirement(int rank) override;
  float getEnergyCost(int rank) override;
  _texture* getIcon() override;
  void initRamps() override;
};

class SkillRepulseUndead final : public Skill {
 public:
  SkillRepulseUndead();
  Spell* cast(int rank, Creature* caster, Point3 castPoint, short yaw) override;
  void getRankDescription(unsigned short* buf, int rank) override;
  int getSkillPointCost(int rank) override;
  int getLevelRequirement(int rank) override;
  float getEnergyCost(int rank) override;
  _texture* getIcon() override;
  void initRamps() override;
};

// The burst: its catch is made when it is built; afterwards it only
// sparkles for a second.
class BlindingLightEffect : public GameObject {
 public:
  BlindingLightEffect(Point3 position, int rank, Creature* caster, Skill* skill);
  void msg_run() override;
  int32_t endFrame = 0;
  int32_t burstRadius = 0;
};

// Hangs on a blinded creature and wounds it twice a second while it lasts.
class SpellBlindingLight : public Spell {
 public:
  SpellBlindingLight(int rank, Creature* attacker, Creature* victim, Skill* skill);
  ~SpellBlindingLight() override;
  void run(Point3 castPoint, short yaw) override;
  Creature* attacker() const;
  int32_t endFrame = 0;
  // The caster, held by a one-way link: a caster that goes leaves the wounds
  // with no one to credit rather than a dangling attacker.
  ListHead attackerLink;
};

class HolyBolt : public LitMissile {
 public:
  static constexpr int kTurn = 1310;  // angle units a frame
  HolyBolt(Point3 position, int yaw, int rank, Creature* caster, Skill* skill);
  ~HolyBolt() override;
  void msg_run() override;
  void msg_draw() override;
  void msg_collision(GameObject* other) override;
  GameObject* clone() override;

  // The creature sought, or null: held by a one-way link, so a target that
  // is destroyed first simply leaves the bolt without one.
  GameObject* target() const;
  // The nearest undead creature in front of the caster, else the nearest
  // behind, within 360 units of start.
  static Creature* choose(Point3 start, Creature* caster, GameObject* self);

  ListHead targetLink;
  Point3 goal = {0, 0, 0};
  int32_t soundHandle = -1;
  int32_t trail = 0;
  Skill* skill = nullptr;
  int32_t rank = 0;

 private:
  void bounce();
};
