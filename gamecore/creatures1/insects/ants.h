// The ants of the ant levels: the plain ant, the drone that spits poison from
// afar, the blocker that holds its ground and the larger tough ant, in red
// and black; about one plain ant in seven glows and bites with fire or poison.
#pragma once

#include <cstdint>

#include "gamecore/creatures1/creature.h"

enum : int {
  kAntBite = 6,
  kAntSpit = 13,
};
enum : int { kAntPlain = 0, kAntDrone = 1, kAntBlocker = 2 };
enum : int { kAntRed = 0, kAntBlack = 1 };
enum : int { kAntOrdinary = 0, kAntFireBite = 1, kAntPoisonBite = 2 };

// Rows of both ant maps.
enum : int {
  kAntModel = 1,
  kAntRedTexture = 2,
  kAntBlackTexture = 3,
  kAntAttack1 = 4,
  kAntAttack2 = 5,
  kAntDeath1 = 6,
  kAntHit = 9,
  kAntIdleA = 10,
  kAntIdleC = 12,
  kAntWalk = 13,
  kAntSpitRow = 14,
  kAntGlobModel = 15,
  kAntGlobTexture = 16,
  kAntGlobAnimation = 17,
  kAntSpitSound = 18,
  kAntGlobImpact = 19,
};

class Ant : public Creature {
 public:
  Ant(Point3 position, short yaw, char** tags, char* className, char tough);
  Ant(const Ant&) = default;
  ~Ant() override;
  void msg_run() override;
  void msg_draw() override;
  int msg_load(void* record, int size) override;
  int msg_save(void* record) override;
  GameObject* clone() override;
  void setState(int s) override;
  // Hides body part 0-7 and throws it off as gore.
  void loseBodyPart(int part);

  int8_t colour = kAntRed;
  int32_t hitDelivered = 0;
  int8_t type = kAntPlain;
  float sinkDepth = 0.0f;
  int32_t sinking = 0;
  int32_t nextSpitTime = 0;
  int32_t specialKind = kAntOrdinary;
  int8_t tough = 0;

 private:
  void runFrame();
  void runDeath(int events);
  void bite();
  void spit();
};

// A special kind's glow: fire bites glow 2, poison bites 4, others none.
int antGlowOf(int specialKind);

extern GameObject::resourceMap antResourceMap[];
extern GameObject::resourceMap santResourceMap[];

GameObject* makeAnt(Point3 pos, short yaw, char** tags, char* name, char tough);
