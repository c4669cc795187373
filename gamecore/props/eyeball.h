// Small decorative objects: the watching eye in the wall, the teleporter pad's
// glow, the level's weather and a point sound source.
#pragma once

#include <cstdint>

#include "gamecore/creatures1/creature.h"
#include "gamecore/graphics/particle.h"

struct AnimationHeader;
struct _vagHeader;

// An eye fixed in the level that turns towards its enemy within 6000 angle
// units of where it rests.
class CdEyeball : public Creature {
 public:
  CdEyeball(Point3 pos, short yaw, char** tags);
  void msg_run() override;
  void msg_draw() override;
  GameObject* clone() override;
  int16_t pitch = 0;
  int16_t restYaw = 0;
};

// A column of glowing particles; it moves no one.
class Teleporter : public Creature {
 public:
  Teleporter(Point3 pos, short yaw, char** tags);
  ~Teleporter() override;
  void msg_run() override;
  void msg_draw() override {}
  void setState(int) override {}
  void setActiveChunks() override {}
  GameObject* clone() override;
};

struct TeleporterParticles {
  ParticleDef teleportParticle1, teleportParticle2;
};
TeleporterParticles& teleporterParticles();

// The level's weather kind; it does nothing else.
class Weather : public GameObject {
 public:
  explicit Weather(int kind);
  ~Weather() override;
  void msg_run() override {}
  GameObject* clone() override;
  int32_t kind = 0;
};

// Plays a sequence or a sample while players are near.
class PointSourceSound : public GameObject {
 public:
  PointSourceSound(Point3 pos, AnimationHeader* sequence, _vagHeader* sample, int extra, int range, float volume);
  ~PointSourceSound() override;
  void msg_run() override;
  GameObject* clone() override;
  AnimationHeader* sequence = nullptr;
  _vagHeader* sample = nullptr;
  int32_t extra = 0;
  int32_t range = 0;
  float volume = 1.0f;
  int32_t handle = -1;
  int8_t active = 0;
 private:
  void stop();
};

// The weather object of the level now loaded, or null.
Weather* weatherOfLevel();

GameObject* makeCdEyeball(Point3 pos, short yaw, char** tags);
GameObject* makeTeleporter(Point3 pos, short yaw, char** tags);
