// The small effect objects of the mummy family: the spinning dust column
// that marks a teleport's start and end, the whirlwind that raises a
// summoned mummy and keeps it bound to its summoner, and the homing poison
// snake the mummy king sends after each player. The teleport itself (hide,
// jump home or nearby, dust where it lands, show again) is shared by the
// mummies and their king.
#pragma once

#include <cstdint>

#include "gamecore/creatures1/creature.h"
#include "gamecore/graphics/particle.h"
#include "gamecore/kernel/list.h"
#include "gamecore/kernel/mem.h"
#include "gamecore/objects/gameobj.h"

struct AnimationHeader;

class DustDevil : public GameObject {
 public:
  // Frames a column emits, and frames it stays once it stops so that its
  // last particles fade before its particle system goes.
  static constexpr int kEmitFrames = 50;
  static constexpr int kFadeFrames = 75;
  static constexpr float kTopHeight = 96.0f;

  explicit DustDevil(Point3 at);
  ~DustDevil() override;
  // Emits while young, then leaves once its dust has faded.
  void msg_run() override;
  // The column's frame of emission; nothing once `end` has passed, and
  // nothing is shown when no particle system was free for it.
  void emit();

  float growth = 0.0f;
  int32_t end = 0;
  int32_t particleSystem = 0;
};

class SpawnMummy : public DustDevil {
 public:
  SpawnMummy(Point3 at, const char* className, GameObject* owner);
  ~SpawnMummy() override;
  // Raises its mummy once the dust has risen; kills it when the summoner
  // dies; leaves when its mummy is gone.
  void msg_run() override;
  GameObject* mummyObject() const;
  GameObject* ownerObject() const;

  const char* className = nullptr;  // a string constant of the caller
  int32_t spawned = 0;
  ListHead mummy;
  ListHead owner;
};

class MummySnake : public GameObject {
 public:
  static constexpr int kLifeFrames = 300;
  static constexpr float kRetargetRange = 1000.0f;

  MummySnake(Point3 at, short yaw, GameObject* owner, GameObject* target, AnimationHeader* hitSound);
  ~MummySnake() override;
  void msg_run() override;
  GameObject* ownerObject() const;
  GameObject* targetObject() const;
  // Where the wiggling body is drawn this frame.
  Point3 wigglePoint() const;

  ListHead owner;
  ListHead target;
  int16_t heading = 0;
  int32_t end = 0;
  int16_t phase = 0;
  AnimationHeader* hitSound = nullptr;
};

static_assert(sizeof(DustDevil) <= static_cast<size_t>(kBlockSize1), "a dust devil fits the middle pool");
static_assert(sizeof(SpawnMummy) <= static_cast<size_t>(kBlockSize1), "a summoning whirlwind fits the middle pool");
static_assert(sizeof(MummySnake) <= static_cast<size_t>(kBlockSize1), "a mummy snake fits the middle pool");

// The snake's body particle.
extern ParticleDef SnakeParticle;

// A dust column at a point, from the object pools; null when none is free.
DustDevil* dustDevilAt(Point3 at);

// The hidden middle of a teleport: the body can neither be seen, hit nor
// targeted, the sound plays, and it is put back home when it has strayed
// beyond its home range, or else jumps up to 400 units (facing its enemy);
// a dust column rises where it lands.
void dustTeleportVanish(Creature* c, AnimationHeader* sound);
// The end of a teleport: the body shows and can be hit again.
void dustTeleportShow(Creature* c);
