// Shock: the wizard's chain lightning. The cast throws a crackling orb that
// flies straight ahead; at the first enemy it touches it stops, picks a chain
// of enemies by nearest-neighbour jumps, strikes them all in that frame and
// shows bolts running between them for half a second before it fades.
#pragma once

#include <cstdint>

#include "gamecore/graphics/light.h"
#include "gamecore/kernel/list.h"
#include "gamecore/objects/gameobj.h"
#include "gamecore/skills/skill.h"

struct ParticleDef;
namespace shockfx {
// The orb's sparks (its smoke is the effect kit's ballSmokeParticle).
extern ParticleDef ballParticle;
}  // namespace shockfx

class SkillShock : public Skill {
 public:
  SkillShock();
  Spell* cast(int rank, Creature* caster, Point3 castPoint, short yaw) override;
  void getRankDescription(unsigned short* buf, int rank) override;
  float getEnergyCost(int rank) override;
  _texture* getIcon() override;
  void initRamps() override;
};

// The most enemies one chain holds: there is one bolt handle per neighbouring
// pair, and eight handles.
constexpr int kShockBolts = 8;
constexpr int kShockMaxChain = 8;

class ShockProjectile : public GameObject {
 public:
  enum : int8_t { kFlying = 0, kChained = 1, kGrounded = 2 };
  ShockProjectile(Point3 position, short yaw, GameObject* caster, Skill* skill, int rank);
  ~ShockProjectile() override;
  void msg_run() override;
  void msg_draw() override;
  // Never copied for the network's prediction.
  GameObject* clone() override;

  // Links the nearest unchained candidate within reach of `from` and
  // searches on from it, then from `from` again, until the chain is full.
  void buildShockChainList(Point3* from);
  bool alreadyChained(GameObject* object);
  // Links every hostile object about the first target as a candidate and
  // builds the chain from it (the candidates stay linked).
  void chainFrom(GameObject* first);
  // Whether the orb may strike the object: an enemy of the caster, or,
  // without one, any targetable creature but the orb.
  bool hostile(GameObject* object);
  GameObject* casterObject() const;
  // Frames left of the orb's life at this frame.
  int remaining() const;

  Skill* skill = nullptr;
  ListHead candidates;
  ListHead chain;
  int32_t lifeStart = 0;
  Point3 velocity = {0, 0, 0};
  int32_t boltHandles[kShockBolts] = {};
  Light light;
  int8_t rank = 0;
  int8_t state = kFlying;
  int8_t maxTargets = 0;
  int8_t chainedCount = 0;
  float chainRangeSquared = 44521.0f;
  float speed = 341.0f;
  ListHead owner;

 private:
  // The contact test and, on a touch, the chain and its strike.
  bool contact();
  void strikeChain();
  void runBolts();
  void sparks();
};
static_assert(sizeof(ShockProjectile) <= kBlockSize0, "a shock orb fits the small pool");
