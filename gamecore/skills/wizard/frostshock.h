// Shock of frost and shock of fire: two bolts that fly straight from the
// wizard's hands. The frost bolt strikes the first enemy or breakable thing
// it meets with cold and, wherever it ends, bursts into tumbling ice and a
// fan of splinters that fly on and burst in turn; monsters build the bolt
// and its splinters directly. The fire bolt is the effect kit's sparks.
#pragma once

#include <cstdint>

#include "gamecore/graphics/light.h"
#include "gamecore/kernel/list.h"
#include "gamecore/objects/projectile.h"
#include "gamecore/skills/skill.h"

struct ParticleDef;
namespace frostfx {
// The frost about the bolt and its splinters, and the white swirl of the bolt.
extern ParticleDef shockoffrostParticle1, shockoffrostParticle2, shockoffrostParticle3;
}  // namespace frostfx

class SkillShockOfFrost : public Skill {
 public:
  SkillShockOfFrost();
  int canCast(Creature* caster) override;
  Spell* cast(int rank, Creature* caster, Point3 castPoint, short yaw) override;
  void getRankDescription(unsigned short* buf, int rank) override;
  int getSkillPointCost(int rank) override;
  int getLevelRequirement(int rank) override;
  float getEnergyCost(int rank) override;
  _texture* getIcon() override;
  void initRamps() override;
};

class SkillShockOfFire : public Skill {
 public:
  SkillShockOfFire();
  Spell* cast(int rank, Creature* caster, Point3 castPoint, short yaw) override;
  void getRankDescription(unsigned short* buf, int rank) override;
  int getLevelRequirement(int rank) override;
  float getEnergyCost(int rank) override;
  _texture* getIcon() override;
  void initRamps() override;
};

// The tumbling ice a frost missile leaves where it bursts: up to three chunks
// of the shard model, thrown along the burster's velocity (units a second).
// The count and every draw come from the burster's own random state.
void frostIceDebris(GameObject* burster, Point3 velocity);

// What the frost bolt and its splinters share: a second link to the caster
// (the splinters' owner and the ramps' choice), the flight with its spin,
// the frost about it, the test of what a touch may strike and the cold blow.
class FrostMissile : public Projectile {
 public:
  FrostMissile(Point3 position, short yaw, int rank, GameObject* caster, Skill* skill, int life);
  ~FrostMissile() override;
  GameObject* casterObject() const;
  // The frost particles about a point (30 and 20 of the first two kinds).
  void frost(Point3 centre);
  // One flight step; true once the missile is due to burst.
  bool fly();
  // Steps 2 and 3 of a touch: whether the object may be struck, and by whom
  // (*attacker is the owner for an enemy creature, none otherwise).
  bool mayStrike(GameObject* object, GameObject** attacker);
  // The cold blow of a ramp at the missile's rank.
  void strike(GameObject* object, GameObject* attacker, int ramp);
  // The spinning shard at a scale.
  void drawShard(float scale);

  ListHead caster;
  int16_t rank = 0;
  int32_t spin = 0;
  Point3 velocity = {0, 0, 0};
  int32_t burstFrame = 0;
  int32_t stopped = 0;
  Skill* skill = nullptr;
};

class ShockOfFrost : public FrostMissile {
 public:
  ShockOfFrost(Point3 position, short yaw, int rank, GameObject* caster, Skill* skill);
  ~ShockOfFrost() override;
  void msg_run() override;
  void msg_draw() override;
  void msg_collision(GameObject* object) override;
  // The burst: sound, ice, splinters; the bolt is then destroyed.
  void burst();
  // A splinter's direction: a random clear one of ten, else within a quarter
  // turn of the flight.
  short splinterYaw();

  Light light;
  Point3 swirlA = {0, 0, 0}, swirlB = {0, 0, 0};
  // Compared only, never followed: the splinters pass it by.
  GameObject* lastHit = nullptr;
};

class FrostShard : public FrostMissile {
 public:
  FrostShard(Point3 position, short yaw, int rank, GameObject* caster, Skill* skill, GameObject* ignore);
  void msg_run() override;
  void msg_draw() override;
  void msg_collision(GameObject* object) override;

  // Compared only, never followed.
  GameObject* ignore = nullptr;
};
static_assert(sizeof(ShockOfFrost) <= kBlockSize0 && sizeof(FrostShard) <= kBlockSize0,
              "frost missiles fit the small pool");
