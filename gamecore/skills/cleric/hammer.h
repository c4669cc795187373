// Hammer of wrath: the cleric summons a floating war hammer that hovers by
// the caster, flies at enemies near it and strikes them with a real frost
// weapon, or spins and slams the creatures around it; its spell on the
// caster keeps a second one from being summoned while it exists.
#pragma once

#include "gamecore/objects/gameobj.h"
#include "gamecore/player/item.h"
#include "gamecore/skills/skill.h"

struct ParticleDef;
namespace hammerfx {
// The hammer's dissolving motes.
extern ParticleDef hammerofwrathParticle1;
}  // namespace hammerfx

class SkillHammerOfWrath : public Skill {
 public:
  SkillHammerOfWrath();
  int canCast(Creature* caster) override;
  Spell* cast(int rank, Creature* caster, Point3 castPoint, short yaw) override;
  void getRankDescription(unsigned short* buf, int rank) override;
  int getSkillPointCost(int rank) override;
  int getLevelRequirement(int rank) override;
  float getEnergyCost(int rank) override;
  _texture* getIcon() override;
  void initRamps() override;
  // The hammer's weapon by the cast rank.
  static const char* weaponSpec(int rank);
};

class HammerOfWrath : public GameObject {
 public:
  enum : int32_t { kHover = 0, kStrike = 3, kSpin = 4 };
  HammerOfWrath(Point3 position, short yaw, GameObject* caster, int rank, Skill* skill);
  ~HammerOfWrath() override;
  void msg_run() override;
  void msg_draw() override;

  GameObject* casterObject() const;
  GameObject* target() const;
  // The state steps; each sets the facing and gains of the frame.
  struct Gains {
    float facing, yawGain = 0.0003f, yawDamping = 0.01f, pull = 0.003f, damping = 0.05f;
    float pitchTarget = -10000.0f, rollTarget = 16384.0f;
  };
  void hover(Gains& g, bool search);
  void strikeTarget(Gains& g);
  void spin(Gains& g);
  void move(const Gains& g);
  // The blow of the weapon on a victim at an accuracy.
  void blow(GameObject* victim, int accuracy);
  // The dissolving motes of a frame over the shadow points of the model
  // posed by the matrix (none without shadow points).
  int dissolve(_modelHeader* model, Matrix34* matrix);

  ListHead casterLink;
  ListHead targetLink;
  item::description weapon;
  int32_t tick = 0;
  int32_t rank = 0;
  int32_t life = 0;
  float pose[3] = {0, 0, 0};   // yaw, pitch, roll in 16-bit angle units
  float spinRate[3] = {0, 0, 0};
  Skill* skill = nullptr;
  int32_t state = kHover;
  Point3 velocity = {0, 0, 0};
  Point3 anchor = {0, 0, 0};
};

class SpellHammerOfWrath : public Spell {
 public:
  SpellHammerOfWrath(int rank, Creature* caster, Skill* skill, HammerOfWrath* hammer);
  void run(Point3 castPoint, short yaw) override;
  ListHead hammer;
};
