// The short-lived objects that carry the visible part of abilities and
// creature powers: the burning shock-fire missile, the frost missile, the
// spirit wisp, the vines that hold a creature, the life and energy orbs a
// life-tapping player draws in, the halo rings of an unholy aura, and a
// weaving source that leaves burning segments behind it.
//
// Code makes them, never level records; none is saved. Each runs from its
// creation until it destroys itself in its own run, and every draw it takes
// comes from its own random state, so networked consoles run the same
// objects.
#pragma once

#include <cstdint>

#include "gamecore/graphics/light.h"
#include "gamecore/graphics/particle.h"
#include "gamecore/kernel/list.h"
#include "gamecore/objects/projectile.h"

class Creature;
struct _vagHeader;

// A missile with an expiry frame, a velocity and a light that shines from
// where it flies: the common part of the sparks, the frost missile and the
// spirit wisp.
class LitMissile : public Projectile {
 public:
  LitMissile(Point3 pos, Point3 velocity, GameObject* owner, int frames, int r, int g, int b, int fourth);
  bool expired() const;
  // Moves the light to the missile.
  void followLight();
  // n particles of a description at a point, each flying at speed in a
  // random direction.
  void burst(ParticleDef* def, int n, Point3 at, float speed);
  // The white flash of an impact: a light blending from the colour to black
  // and from radius 180 to 120 over a second.
  void flash(float r, float g, float b);
  // The pulsing camera-facing sprite of a missile in flight.
  void drawGlow(float size, int r, int g, int b);

  int32_t expiry = 0;
  Point3 velocity = {0, 0, 0};
  Light light;
};

class Sparks : public LitMissile {
 public:
  Sparks(Point3 pos, Point3 velocity, Creature* owner, _vagHeader* flightSound, _vagHeader* hitSound, int burstMin,
         int burstMax, int blastDamage, int blastRadius);
  void msg_run() override;
  void msg_draw() override;
  void msg_collision(GameObject* other) override;
  GameObject* clone() override;

  int32_t burstMax = 0;
  int32_t burstMin = 0;
  int32_t blastDamage = 0;
  int32_t blastRadius = 0;
};

class IceBall : public LitMissile {
 public:
  IceBall(Point3 pos, Point3 velocity, Creature* owner, _vagHeader* flightSound, _vagHeader* hitSound, int blastDamage);
  void msg_run() override;
  void msg_draw() override;
  GameObject* clone() override;
  // The least a blast deals: a player's frost missile passes 64.
  int blastFloor() const;

  int32_t blastDamage = 0;
};

class LostSoul : public LitMissile {
 public:
  enum : int32_t { kEscaping = 0, kRepulsion = 1 };
  LostSoul(Point3 pos, Point3 velocity, int yaw, _vagHeader* sound, int kind, int lightFlag);
  void msg_run() override;
  void msg_draw() override {}
  GameObject* clone() override;

  int32_t kind = kEscaping;
  int32_t lightFlag = 0;
  int32_t trail = 0;
};

class Root : public Projectile {
 public:
  // The int (the caster's yaw) is not used. Without a creature to hold the
  // root goes at once.
  Root(Point3 pos, int yaw, Creature* caster, float seconds, _vagHeader* sound);
  Root(const Root& source);
  ~Root() override;
  void msg_run() override;
  void msg_draw() override {}
  GameObject* clone() override;
  // The held creature, or null once it is gone (a one-way link: the root
  // then ends).
  Creature* held() const;
  // The creature the root would hold, or null: the nearest fit one in front
  // of the caster, else the nearest behind.
  static Creature* choose(Point3 start, Creature* caster, GameObject* self);

  int32_t startFrame = 0;
  int32_t endFrame = 0;
  ListHead heldLink;
  int32_t trail = 0;
  int32_t verticalDirection = 1;
};

class OniBall : public Projectile {
 public:
  enum : uint8_t { kRed = 0, kBlue = 1 };
  // The source is the hurt creature; the int (its yaw) is not used.
  OniBall(Point3 pos, int yaw, GameObject* source, _vagHeader* sound);
  void msg_run() override;
  void msg_draw() override {}
  void msg_collision(GameObject* other) override;
  GameObject* clone() override;
  // The player number of the nearest living life-tapper, or -1.
  int nearestTapper() const;
  // Whether player n is alive, taps life and holds the block button.
  static bool drawsIn(int n);

  int32_t expiry = 0;
  Point3 velocity = {0, 0, 0};
  Point3 destination = {0, 0, 0};
  uint8_t colour = kRed;
};

class UnholyAura : public GameObject {
 public:
  enum : int32_t { kRunning = -1, kFading = 1 };
  // The seconds play no part: the aura lasts until its owner's flag is
  // cleared and its rings have shrunk away.
  UnholyAura(Point3 pos, GameObject* owner, float seconds, _vagHeader* sound);
  UnholyAura(const UnholyAura& source);
  ~UnholyAura() override;
  void msg_run() override;
  void msg_draw() override {}
  GameObject* clone() override;
  GameObject* owner() const;
  // The halo rings about the owner for this frame.
  void drawRings(GameObject* around);

  int32_t startFrame = 0;
  int32_t state = kRunning;
  float ringRadius = 0.0f;
  ListHead ownerLink;
};

class FireTrail;

class FireTrailMaker : public GameObject {
 public:
  // Rates in turns per second.
  FireTrailMaker(Point3 pos, short yaw, GameObject* target, GameObject* creator, float lifeSeconds, float turnRate,
                 float weaveRate, short weaveAmplitude, short weavePhase, float segmentSeconds);
  FireTrailMaker(const FireTrailMaker& source);
  ~FireTrailMaker() override;
  void msg_run() override;
  void msg_draw() override {}
  GameObject* clone() override;
  GameObject* target() const;
  GameObject* creator() const;
  FireTrail* segment() const;
  // Starts a new burning segment here.
  void laySegment();

  int32_t segmentCounter = 0;
  int32_t endFrame = 0;
  int32_t counter = 0;
  ListHead targetLink;
  ListHead creatorLink;
  int16_t weaveFrequency = 0;
  int16_t weaveAmplitude = 0;
  int16_t turnRate = 0;
  int16_t weavePhase = 0;
  float segmentSeconds = 0.0f;
  ListHead segmentLink;
};

class FireTrail : public GameObject {
 public:
  FireTrail(Point3 pos, Point3 farEnd, int tracking, GameObject* owner, float seconds);
  FireTrail(const FireTrail& source);
  ~FireTrail() override;
  void msg_run() override;
  void msg_draw() override {}
  void msg_collision(GameObject* other) override;
  GameObject* clone() override;
  GameObject* owner() const;
  // A player's trail burns for 1 and spares players; any other for 3.
  bool ownedByPlayer() const;

  Point3 farEnd = {0, 0, 0};
  int32_t endFrame = 0;
  uint8_t tracking = 0;
  ListHead ownerLink;
};

static_assert(sizeof(Sparks) <= kBlockSize0 && sizeof(IceBall) <= kBlockSize0 && sizeof(LostSoul) <= kBlockSize0 &&
                  sizeof(Root) <= kBlockSize0 && sizeof(OniBall) <= kBlockSize0 &&
                  sizeof(UnholyAura) <= kBlockSize0 && sizeof(FireTrailMaker) <= kBlockSize0 &&
                  sizeof(FireTrail) <= kBlockSize0,
              "the ability objects fit the smallest pool");

// This module's own particle descriptions (other modules have their own,
// some under the same names); published for tests that count what an object
// spawned.
namespace abilityfx {
extern ParticleDef trailParticle, fireSmokeParticle, fireSmoke, fireHitParticle, iceBallParticle1, rootParticle,
    oniRedParticle, oniBlueParticle, unholyAuraParticle, fireTrailParticle, trackfireTrailParticle;
}  // namespace abilityfx
