// The two spectacles level scripts start when a story item is used: a blue
// light with two sparks spiralling down around each player and a flash ring
// at the ground, and a red glow with red particles over each player. Neither
// changes a game value; the planar-steel native heals the living first.
#pragma once

#include "gamecore/graphics/light.h"
#include "gamecore/skills/skill.h"
#include "platform/amx.h"

struct ParticleDef;
namespace itemfx {
// The ground ring of the planar steel and the horn omen's particles.
extern ParticleDef planarsteeleffectParticle3, hornomenParticle1;
}  // namespace itemfx

class SpellPlanarSteelEffect : public Spell {
 public:
  SpellPlanarSteelEffect(int rank, Creature* caster, Skill* skill);
  ~SpellPlanarSteelEffect() override;
  void run(Point3 castPoint, short yaw) override;

  uint16_t sparkAngles[2] = {0, 32767};
  int16_t sparkHeight = 0;
  int32_t ringShown = 0;
  int32_t endFrame = 0;
  Light light;
};

class SpellHornOmenEffect : public Spell {
 public:
  SpellHornOmenEffect(int rank, Creature* caster, Skill* skill);
  ~SpellHornOmenEffect() override;
  void run(Point3 castPoint, short yaw) override;
  // The fade-in's factor and the most particles of a frame, e frames after
  // the start.
  static float fade(int e);
  static int particlesAt(int e);

  int32_t endFrame = 0;
  int32_t particleSystem = 0;
};

// The natives "planarSteel" and "hornOmen".
cell amxPlanarSteel(AMX* amx, cell* params);
cell amxHornOmen(AMX* amx, cell* params);
