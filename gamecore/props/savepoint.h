// The save crystal: a checkpoint that saves the game when the players come
// back to it after leaving it, raises a dead player in group play, sparkles
// once used and glows after a save made through its save browser. Every
// console finds its own crystal from the save-point HUD message by the
// crystal's index among the level's crystals.
#pragma once

#include <cstdint>

#include "gamecore/graphics/anim.h"
#include "gamecore/graphics/light.h"
#include "gamecore/graphics/particle.h"
#include "gamecore/objects/gameobj.h"

extern GameObject::resourceMap savepointResourceMap[];
extern ParticleDef saveParticle;
extern ParticleDef saveParticle2;

class Savepoint : public GameObject {
 public:
  static constexpr int kSaveBytes = 6;
  static constexpr int kMaxCrystals = 32;
  Savepoint(Point3 position, short yaw, char** tags);
  ~Savepoint() override;
  void msg_run() override;
  void msg_draw() override;
  int msg_load(void* data, int size) override;
  int msg_save(void* buffer) override;
  int msg_getPokeName(uint16_t* text, int player) override;
  void msg_poke(int player) override;
  GameObject* clone() override;
  void updatePlayersReady();
  void saveActivate();

  // The level's crystals in the order the level made them: the reference
  // the save-point message carries is an index into it.
  static int indexOf(const Savepoint* crystal);
  static Savepoint* byIndex(uint32_t index);
  static void forgetAll();

  AnimationState anim;
  uint64_t activeChunks = 0;
  int32_t glowFrames = 0;
  int32_t saving = 0;
  Light light;
  uint8_t active = 0;
  uint8_t used = 0;
  uint8_t armed = 0;
  int8_t ready = 0;
  uint8_t nearCount = 0;
  uint8_t localNear = 0;
  int32_t burst = 0;

 private:
  void runBurst();
  void raiseDead();
};

GameObject* makeSavepoint(Point3 pos, short yaw, char** tags);
