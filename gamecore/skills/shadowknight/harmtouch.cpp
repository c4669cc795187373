// Harm touch.
#include "gamecore/skills/shadowknight/harmtouch.h"

#include <algorithm>
#include <cmath>

#include "gamecore/creatures1/creature.h"
#include "gamecore/graphics/model.h"
#include "gamecore/graphics/particle.h"
#include "gamecore/props/fxobjects.h"

namespace {
ParticleDef harm1(136, 198, 107, 98, 54, 118, 33, 34, 50.0f, 0.099999994f, 0.049999997f, 1, 1, 8, nullptr);
ParticleDef harm2(163, 127, 92, 135, 59, 7, 3, 58, 10.0f, 2.0f, 5.0f, 2, 1, 6, nullptr);
}  // namespace

SkillHarmTouch::SkillHarmTouch() : Skill("harmtouch", 0, kSkillKindTouch, 250) {}

void SkillHarmTouch::initRamps() {
  // Ramp 0 is the damage, ramp 1 a number that only the rank text shows, and ramp 4 the energy
  // cost. Creatures read the second set, so at rank 1 a player's touch starts from 420 and a
  // creature's from 5.
  setRamp(0, 1, 420, 11.999881f);
  setRamp(1, 1, 5, 0.33299997f);
  setRamp(4, 1, 210, 7.9998007f);
  setCreatureRamp(0, 1, 5, 5.0000057f);
  setCreatureRamp(1, 1, 4, 0.0f);
}

Spell* SkillHarmTouch::cast(int rank, Creature* caster, Point3, short) { return new SpellHarmTouch(rank, caster, this); }

void SkillHarmTouch::getRankDescription(unsigned short* buf, int rank) {
  int lo = 0, hi = 0;
  // With randomise at 0 no random number is drawn, so showing the text leaves the shared state
  // alone. Rank 1 gives 420 - 84 = 336 and 420 + 84 = 504.
  getRampDamage(0, rank, 0.19999999f, 0, &lo, &hi);
  describe(buf, "harmtouch_rankdesc", static_cast<float>(lo), static_cast<float>(hi),
           static_cast<float>(evaluateRampAtRank(1, rank)));
}

float SkillHarmTouch::getEnergyCost(int rank) { return energyCostRamp4(rank, 18); }
_texture* SkillHarmTouch::getIcon() { return icon("icharmtouch.tex"); }

SpellHarmTouch::SpellHarmTouch(int r, Creature* c, Skill* s) : Spell(r, c, s) { skillPlayFx("spel_de_harm.anm", c); }

void SpellHarmTouch::glow() {
  if (!caster) return;
  // The cap keeps the green at 128 or below. The starting charge of 0.661 gives 84, and the glow
  // dims as the charge runs down.
  const int g = static_cast<int>(std::min(charge, 1.0f) * 128.0f);
  caster->glowColour[1] = static_cast<int16_t>(g);
  caster->glowColour[3] = 113;
  caster->flashColour[1] = static_cast<int16_t>(g);
}

void SpellHarmTouch::run(Point3, short) {
  // From 0.661, 33 runs leave about 0.001 and the 34th drops below zero, which ends an unused
  // touch.
  charge -= 0.02f;
  if (charge < 0.0f) {
    delete this;
    // The object is gone here, so glow(), which reads charge and caster, must not be reached.
    return;
  }
  glow();
}

void SpellHarmTouch::attack(GameObject* target, int* minimum, int* maximum) {
  glow();
  if (!target || !(target->flags & kObjCreature)) return;
  auto* victim = static_cast<Creature*>(target);
  _modelHeader* m = victim->getModel();
  // Without a caster the sparks fly outward from the victim's own position instead of away from
  // the attacker.
  const Point3 from = caster ? caster->pos : victim->pos;
  sprayShadowPoints(
      m, 101, [this] { return eRand(); }, [&](int i) { return skillShadowPoint(victim, m, i); },
      [&](Point3 p) {
        float dx = p.x - from.x, dy = p.y - from.y;
        const float len = std::sqrt(dx * dx + dy * dy);
        // A point directly above or below the origin has length 0. Skipping the division leaves
        // both velocities at zero.
        if (len > 0.0f) dx /= len, dy /= len;
        Point3 v1 = {dx * 53.435116f, dy * 53.435116f, 0.0f};
        Point3 v2 = {dx * 7.3206105f, dy * 7.3206105f, 0.0f};
        P_AddParticle(&harm1, &p, &v1, 0.0f);
        P_AddParticle(&harm2, &p, &v2, 0.0f);
      });
  // The block is requested first and the light built only if one was given, so a failed allocation
  // costs the light and not the damage.
  if (void* block = GameObject::operator new(sizeof(LightEffect)))
    new (block) LightEffect({victim->pos.x, victim->pos.y, victim->pos.z + 73.0f}, 83.0f, 218.0f, 73.0f, 0.0f, 0.0f,
                            0.0f, 0.0f, 0.0f, 216.0f, 60.0f, 0.5f, 0.36599499f, nullptr, 0);
  // The overload with an object picks the player or the creature ramp by the caster's flags.
  const int v = skill ? skill->evaluateRampAtRank(0, rank, static_cast<GameObject*>(caster)) : 0;
  // u is below 1, so the maximum stays under v plus a fifth. With v = 420 and u = 0.51 the bonus
  // is 42.8, cut to 42, and the range is 420 to 462.
  const float u = eRandf();
  *minimum = v;
  *maximum = v + static_cast<int>(static_cast<float>(v) * 0.19999999f * u);
  // The spell is used up, so a caller must not touch it after a hit on a creature. Both results
  // are written before this point.
  delete this;
}
