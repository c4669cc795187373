// The scripted item effects.
#include "gamecore/skills/itemeffects.h"

#include <cmath>
#include <limits>

#include "gamecore/creatures1/creature.h"
#include "gamecore/graphics/model.h"
#include "gamecore/graphics/particle.h"
#include "gamecore/kernel/core.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/player/player.h"
#include "gamecore/player/playerobj.h"
#include "gamecore/world/world.h"

namespace itemfx {
ParticleDef planarsteeleffectParticle1(150, 150, 150, 150, 105, 105, 253, 0, 7.0f, 0.0f, 0.0f, 3, 0, 8, nullptr);
ParticleDef planarsteeleffectParticle2(0, 0, 255, 190, 150, 150, 255, 0, 30.0f, 0.0f, -4.5f, 2, 1, 8, nullptr);
ParticleDef planarsteeleffectParticle3(0, 0, 255, 190, 150, 150, 255, 0, 160.0f, 100.0f, -4.5f, 2, 1, 8, nullptr);
// The drops that fall around the cast point; the two sparks use the first two definitions.
ParticleDef planarsteeleffectParticle5(0, 0, 255, 190, 150, 150, 255, 0, 30.0f, 0.0f, -4.5f, 2, 2, 8, nullptr);
ParticleDef hornomenParticle1(225, 20, 0, 255, 115, 10, 0, 255, 20.0f, 0.0f, 1.0f, 0, 2, 15, nullptr);
}  // namespace itemfx

namespace {
using namespace itemfx;

constexpr int kPlanarSteelFrames = 240;
constexpr int kHornOmenFrames = 600;
// The fade-in is the first part of the 600 frames, not added to them.
constexpr int kHornOmenFadeFrames = 140;

// The points are taken by value so that callers can pass temporaries, while P_AddParticle gets
// addresses.
void emit(ParticleDef* def, Point3 at, Point3 v) { P_AddParticle(def, &at, &v, 0.0f); }
Point3 scaled(Point3 p, float k) { return {p.x * k, p.y * k, p.z * k}; }
Point3 plus(Point3 a, Point3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }

// Attaches an effect to every player object of the party (nothing when the
// pools are full).
template <class Effect>
void attachToPlayers(bool healFirst) {
  // The count is held to 4 even if nmPlayers is larger.
  for (int n = 0; n < nmPlayers && n < 4; ++n) {
    // Health of 0 is left alone, so the dead are not revived. The healing does not depend on the
    // player having an object in the world.
    if (healFirst && player[n].health > 0.0f) player[n].health = player[n].maxHealth;
    if (Player* p = playerGetObject(n))
      if (Spell* s = new Effect(1, p, skills[kSkillDiseaseEffect])) p->addSpell(s);
  }
}
}  // namespace

SpellPlanarSteelEffect::SpellPlanarSteelEffect(int r, Creature* c, Skill* s) : Spell(r, c, s) {
  const int colour[4] = {75, 75, 200, 255};
  // The light is started even without a caster, which lets the destructor deactivate it without a
  // test. Its radius is 0 until the first run.
  skillLightStart(light, colour, 0.0f, std::numeric_limits<float>::infinity(), 0.65f, c ? c->pos : Point3{0, 0, 0});
  endFrame = frameAfter(kPlanarSteelFrames);
  if (c) {
    // The sparks start three heights up and sink by one per run: height 20 gives 60, and the 61st
    // run goes below 0 and fires the ring.
    sparkHeight = static_cast<int16_t>(3.0f * c->height);
    skillPlayFxAt("spel_gatescroll.anm", c->pos);
  }
}

SpellPlanarSteelEffect::~SpellPlanarSteelEffect() { lightDeactivate(&light); }

void SpellPlanarSteelEffect::run(Point3 castPoint, short) {
  // A null caster ends the effect on its first run, before anything below reads its position.
  if (!caster || frameReached(endFrame)) {
    delete this;
    return;
  }
  const float s = isin(frameAngle(1000));
  // At rank 1 the radius swings between 57 and 77.
  const float R = static_cast<float>(rank + 66) + 10.0f * s;
  light.position = caster->pos;
  skillLightRadius(light, R);
  lightUpdatePosition(&light);
  setGlow(caster, static_cast<int>(75.0f + 49.0f * s), static_cast<int>(75.0f + 49.0f * s),
          static_cast<int>(200.0f + 49.0f * s), static_cast<int>(15.0f + 5.0f * s));

  sparkHeight = static_cast<int16_t>(sparkHeight - 1);
  // sparkHeight stays below 0 from here on, so ringShown is what keeps the ring and its sound to a
  // single time.
  if (sparkHeight < 0 && !ringShown) {
    const Point3 at = {caster->pos.x, caster->pos.y, caster->pos.z + 18.0f};
    for (int k = 0; k < 60; ++k) {
      // A full turn is 65536, and 60 steps of 1092 make 65520, so the ring closes almost evenly.
      const int a = 1092 * k;
      emit(&planarsteeleffectParticle3, at, {icos(a) * 100.0f, isin(a) * 100.0f, eRandf() * 20.0f});
    }
    skillPlayFxAt("spel_fire_hit.anm", caster->pos);
    ringShown = 1;
  }
  for (uint16_t& angle : sparkAngles) {
    // The cast wraps the angle within 16 bits: 0 becomes 64036. Both sparks turn by the same step
    // and so stay on opposite sides of the caster, taking about 44 runs for a turn.
    angle = static_cast<uint16_t>(angle - 1500);
    const Point3 at = {caster->pos.x + icos(angle) * 40.0f, caster->pos.y + isin(angle) * 40.0f,
                       caster->pos.z + static_cast<float>(sparkHeight)};
    // The swing of at most 40 stays below the base of 50, so no colour value goes negative.
    const int c = static_cast<int>(40.0f * s);
    P_FaceSprite(at, 0.0f, 4000.0f, 50 + c, 50 + c, 100 + c, 50 + c, haloTexture5, 0, 2);
    for (int i = 0; i < 6; ++i) {
      const Point3 off = scaled(eRandSphere(), 2.0f);
      emit(&planarsteeleffectParticle1, plus(at, off), scaled(eRandSphere(), 0.4f));
    }
    for (int i = 0; i < 4; ++i) {
      const Point3 off = scaled(eRandSphere(), 2.0f);
      emit(&planarsteeleffectParticle2, plus(at, off), scaled(eRandSphere(), 6.0f));
    }
  }
  for (int i = 0; i < 10; ++i) {
    const int a = eRand();
    // r scales the distance directly, so the drops gather towards the middle of the circle of 40.
    const float r = eRandf();
    // Starts the drops 100 to 299 above the cast point.
    const float z = 200.0f + static_cast<float>(eRand() % 200) - 100.0f;
    emit(&planarsteeleffectParticle5, {castPoint.x + icos(a) * r * 40.0f, castPoint.y + isin(a) * r * 40.0f, castPoint.z + z},
         {0.0f, 0.0f, -80.0f});
  }
  for (int i = 0; i < 10; ++i) {
    const int a = eRand();
    const float r = eRandf();
    Point3 at = {castPoint.x + icos(a) * r * 40.0f, castPoint.y + isin(a) * r * 40.0f, castPoint.z};
    // Without a world to ask for the ground's height, the caster's own height stands in; either is
    // raised by 5.
    at.z = (world ? worldFindPointHeight(world, at) : caster->pos.z) + 5.0f;
    const float vx = static_cast<float>((eRand() & 1) - 1), vy = static_cast<float>((eRand() & 1) - 1);
    emit(&planarsteeleffectParticle1, at, {vx, vy, 0.0f});
  }
}

SpellHornOmenEffect::SpellHornOmenEffect(int r, Creature* c, Skill* s) : Spell(r, c, s) {
  particleSystem = P_CreateParticleSystem();
  endFrame = frameAfter(kHornOmenFrames);
}

SpellHornOmenEffect::~SpellHornOmenEffect() { P_DeleteParticleSystem(particleSystem); }

// Rises from 0 at the start to 1 at frame 140 and then stays there: 35 gives 0.25.
float SpellHornOmenEffect::fade(int e) {
  // e / 140 exactly: the product with the rounded reciprocal falls just short
  // of a half at e = 70 and would truncate the half-way glow a step lower.
  return e < kHornOmenFadeFrames ? static_cast<float>(e) / static_cast<float>(kHornOmenFadeFrames) : 1.0f;
}

// Rounds up to the next whole number: e = 0 gives 0, e = 1 gives 2 (from about 1.07), e = 70 gives
// 75, and from 140 on it is 150.
int SpellHornOmenEffect::particlesAt(int e) {
  const float most = 150.0f * fade(e);
  int n = 0;
  while (static_cast<float>(n) < most) ++n;
  return n;
}

void SpellHornOmenEffect::run(Point3, short) {
  if (!caster || frameReached(endFrame)) {
    delete this;
    return;
  }
  // Frames since the start, recovered from the end frame. Started at 1000, the effect ends at
  // 1600, so frame 1070 gives e = 70, a fade of 0.5 and a red glow of 112.
  const int e = frameNm - endFrame + kHornOmenFrames;
  const float k = fade(e);
  setGlow(caster, static_cast<int>(225.0f * k), static_cast<int>(20.0f * k), 0, static_cast<int>(100.0f * k));
  Matrix34 m;
  matMakeTransYaw(&m, caster->pos, caster->yaw);
  // The matrix carries the caster's place and yaw, which is why the shadow points below are taken
  // at the origin with yaw 0.
  P_SetParticleSystemMatrix(particleSystem, &m);
  P_OpenParticleSystem(particleSystem);
  _modelHeader* model = caster->getModel();
  sprayShadowPoints(
      model, particlesAt(e), [this] { return eRand(); },
      [&](int i) {
        Point3 at = {0, 0, 0};
        float radius = 0.0f;
        modelGetShadowPos(model, &caster->anim, Point3{0, 0, 0}, 0, i, &at, &radius, nullptr, 1.0f);
        return at;
      },
      [&](Point3 at) {
        // Two named draws fix their order; as arguments of one call, C++ would leave open which is
        // drawn first.
        const Point3 offset = eRandSphere();
        const Point3 velocity = eRandSphere();
        emit(&hornomenParticle1, plus(at, scaled(offset, 3.000787f)), scaled(velocity, 30.000292f));
      });
  P_CloseParticleSystem(particleSystem);
}

cell amxPlanarSteel(AMX*, cell*) {
  // Passes true, so each living player is healed to full before the effect is attached.
  attachToPlayers<SpellPlanarSteelEffect>(true);
  return 0;
}

cell amxHornOmen(AMX*, cell*) {
  // Passes false: this one is show only.
  attachToPlayers<SpellHornOmenEffect>(false);
  return 0;
}
