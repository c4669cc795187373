// One creature turning into another in front of the player: a stream of
// glowing particles flows from the first creature's body to the second's,
// both glow, the second comes into view, the first vanishes and the new
// one's glow fades. An invisible object that lives 150 frames; a level
// script starts it with "particleMorph".
#pragma once

#include <cstdint>

#include "gamecore/graphics/particle.h"
#include "gamecore/kernel/list.h"
#include "gamecore/objects/gameobj.h"

class Creature;

constexpr int kMorphFrames = 150;
constexpr int kMorphShowFrame = 50;   // the target comes into view
constexpr int kMorphSwapFrame = 100;  // the source is gone, the target's glow fades

class ParticleMorphEffect : public GameObject {
 public:
  // The caller allocates it from the block pools (a full pool gives null).
  ParticleMorphEffect(Creature* source, Creature* target);
  ~ParticleMorphEffect() override;

  void msg_run() override;

  // The two creatures; null once one has been destroyed, which ends the
  // effect at its next run.
  Creature* source() const;
  Creature* target() const;

  int32_t endFrame = 0;
  int32_t startFrame = 0;
  // One-way links, so that a creature deleted meanwhile leaves no stale
  // pointer behind.
  ListHead sourceLink;
  ListHead targetLink;
};
static_assert(sizeof(ParticleMorphEffect) <= kBlockSize0, "a morph fits the smallest pool");

extern ParticleDef morpheffectParticle1, morpheffectParticle2;

// Glow of strength k (0 to 1): both glow colour sets (220k, 20k, 0, 250k),
// each truncated toward zero.
void morphGlow(Creature* c, float k);
