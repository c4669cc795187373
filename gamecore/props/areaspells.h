// Magic weather and clouds over a patch of ground: the frost storm and the
// rain of fire (one storm with its kind as a parameter), the ice shards the
// frost storm drops, and the poison and dust clouds (one cloud likewise).
// They fill their area with particles and strike what stands in a box
// around them; all their draws come from the object's own random state, so
// networked consoles run the same effect.
#pragma once

#include <cstdint>

#include "gamecore/graphics/light.h"
#include "gamecore/kernel/list.h"
#include "gamecore/objects/gameobj.h"

struct AnimationHeader;

enum class StormKind : uint8_t { Frost, Fire };

class StormSpell : public GameObject {
 public:
  // A monster's storm waits this long under its warning light.
  static constexpr float kMonsterDelay = 33.75f;
  static constexpr float kWarningSeconds = 67.0f / 50.0f;

  StormSpell(StormKind kind, Point3 centre, int duration, float radius, int damage, GameObject* caster,
             Point3 velocity, AnimationHeader* sound);
  StormSpell(const StormSpell& source);
  ~StormSpell() override;
  void msg_run() override;

  // The caster, or null once it is gone (a one-way link).
  GameObject* owner() const;
  int strikePeriod() const { return kind == StormKind::Frost ? 30 : 60; }
  // What one strike deals.
  float strikeDamage() const { return kind == StormKind::Frost ? static_cast<float>(damage) * 0.5f : static_cast<float>(damage); }

  int32_t endFrame = 0;
  int32_t startFrame = 0;
  float areaRadius = 0;  // the storm's half-size; the object's own radius stays 0
  float shrink = 1.0f;
  int32_t damage = 0;
  Point3 drift = {0, 0, 0};
  ListHead ownerLink;
  Light light;
  int32_t soundHandle = -1;
  StormKind kind = StormKind::Frost;

 private:
  void spawnFrost();
  void spawnFire();
  void strike();
};

class FrostStormSpell : public StormSpell {
 public:
  FrostStormSpell(Point3 centre, int duration, float radius, int damage, GameObject* caster, Point3 velocity)
      : StormSpell(StormKind::Frost, centre, duration, radius, damage, caster, velocity, nullptr) {}
  GameObject* clone() override;
};

class RainOfFireSpell : public StormSpell {
 public:
  RainOfFireSpell(Point3 centre, int duration, float radius, int damage, GameObject* caster, Point3 velocity,
                  AnimationHeader* sound)
      : StormSpell(StormKind::Fire, centre, duration, radius, damage, caster, velocity, sound) {}
};

class FrostStormIceShard : public GameObject {
 public:
  FrostStormIceShard(Point3 position, Point3 velocity, float scale);
  void msg_run() override;
  void msg_draw() override;
  int32_t landed = 0;
  float scale = 1.0f;
  Point3 velocity = {0, 0, 0};
  int32_t expireFrame = 0;
};

enum class CloudKind : uint8_t { Poison, Dust };

class CloudSpell : public GameObject {
 public:
  CloudSpell(CloudKind kind, Point3 centre, int duration, int radius, GameObject* owner, int poisonDamage, int hitAll,
             int damage);
  CloudSpell(const CloudSpell& source);
  ~CloudSpell() override;
  void msg_run() override;
  GameObject* clone() override;
  GameObject* owner() const;
  int strikePeriod() const { return kind == CloudKind::Poison ? 25 : 50; }

  ListHead ownerLink;
  int32_t expireFrame = 0;
  int32_t maxRadius = 10;
  float areaRadius = 10.0f;
  int32_t poisonDamage = 0;
  int32_t hitAll = 0;
  int32_t damage = 0;
  CloudKind kind = CloudKind::Poison;

 private:
  void strike();
};

// The flag argument is accepted and has no effect.
class poisonGasSpell : public CloudSpell {
 public:
  poisonGasSpell(Point3 centre, int duration, int radius, int flag, GameObject* owner, int poisonDamage)
      : CloudSpell(CloudKind::Poison, centre, duration, radius, owner, poisonDamage, 0, 0) {}
};

// Spares every Cyclops unless hitAll is set.
class dustCloud : public CloudSpell {
 public:
  dustCloud(Point3 centre, int duration, int radius, int hitAll, int damage)
      : CloudSpell(CloudKind::Dust, centre, duration, radius, nullptr, 0, hitAll, damage) {}
};

static_assert(sizeof(FrostStormSpell) <= kBlockSize0 && sizeof(RainOfFireSpell) <= kBlockSize0 &&
                  sizeof(FrostStormIceShard) <= kBlockSize0 && sizeof(poisonGasSpell) <= kBlockSize0 &&
                  sizeof(dustCloud) <= kBlockSize0,
              "the area spells fit the smallest pool");
