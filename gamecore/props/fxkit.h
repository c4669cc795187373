// The effect kit: the hit effects every blow, spell and prop shows (blood,
// dust, slime, ice, stone, magic), explosions, water splashes, the shared
// particle descriptions of the effect code, and the small helpers the
// effect, creature and prop code shares (random draws from a named state,
// rounding, frame angles, one-attribute items, the runs-while-drawn rule and
// the halo at a model's shadow points).
#pragma once

#include <cstdint>

#include "gamecore/graphics/light.h"
#include "gamecore/graphics/particle.h"
#include "gamecore/kernel/emath.h"
#include "gamecore/objects/gameobj.h"
#include "gamecore/player/item.h"

struct _modelHeader;
struct AnimationState;
struct AnimationHeader;
struct _texture;

// ---- random draws -------------------------------------------------------------------------
// A draw source: one of the generator states (the cosmetic eRandState, the
// synchronised syncRandState, an object's or a spell's own state). Every call
// site names its source, so that only the draws meant to be in step between
// consoles step the synchronised state.
struct FxRand {
  uint32_t* state;
  int next() { return randNext(state); }
};
inline FxRand fxRand(uint32_t& state) { return FxRand{&state}; }
inline FxRand fxRand(GameObject* o) { return FxRand{&o->randState}; }

// u: a number in [0, 1).
template <class R>
inline float fxU(R&& r) {
  return static_cast<float>(r.next()) * (1.0f / 65536.0f);
}
// jitter(n): an integer in [-n/2, n/2 - 1].
template <class R>
inline int fxJitter(R&& r, int n) {
  return r.next() % n - n / 2;
}
// A point inside the unit sphere by rejection (three draws a try).
template <class R>
inline Point3 fxBall(R&& r) {
  float x, y, z;
  do {
    x = fxU(r) * 2.0f - 1.0f;
    y = fxU(r) * 2.0f - 1.0f;
    z = fxU(r) * 2.0f - 1.0f;
  } while (x * x + y * y + z * z > 1.0f);
  return {x, y, z};
}
// A random angle: the state's upper half as a signed value.
template <class R>
inline short fxAngle(R&& r) {
  return static_cast<short>(r.next());
}

// ---- rounding and angles -------------------------------------------------------------------
inline int fxTrunc(float v) { return static_cast<int>(v); }
// Half away from zero.
inline int fxNearest(float v) { return static_cast<int>(v < 0.0f ? v - 0.5f : v + 0.5f); }
// frameNm x k formed in unsigned 32 bits and taken as a 16-bit angle, so that
// large frame numbers wrap instead of overflowing.
int fxFrameAngle(int k);

// ---- items and props ------------------------------------------------------------------------
// A transient item whose only attribute is {id, v0, v1, v2}; everything else
// empty (reserved words 0, prefix and suffix 255, the other slots free).
item::description fxItemWithAttribute(int id, int v0, int v1, int v2);

// The rule of props that run only while seen: a draw clears the counter and
// puts the object back on the run list; the run that finds the counter at 31
// or more takes it off. The counter is then stepped.
void fxDrawnRuleOnDraw(GameObject* o, int8_t* onRunList, int8_t* sinceDrawn);
void fxDrawnRuleOnRun(GameObject* o, int8_t* onRunList, int8_t* sinceDrawn);

// One face sprite at every shadow point of a model under a matrix (or posed
// by an animation), pulsing with the frame: the halo of glowing creatures and
// weapons. A model without shadow points gets none.
void fxHaloAtShadowPoints(_modelHeader* model, Matrix34* matrix, const int16_t colour[4], int sizeAdjust);
void fxHaloAtShadowPoints(_modelHeader* model, AnimationState* anim, Point3 pos, short yaw, float scale,
                          const int16_t colour[4], int sizeAdjust);

// A sound sequence of "fx.lmp", null when the lump or the name is missing.
AnimationHeader* fxSequence(const char* name);

// ---- the kit ----------------------------------------------------------------------------------
void addEffect(int id, Point3 point);
// Sizes above 7.5 are held to the 120 debris points there is room for.
void makeExplosion(Point3 point, float size);
void fxWaterSplash(Point3 point, float unused);
void fxUpdateDust(int r0, int g0, int b0, int a0, int r1, int g1, int b1, int a1);
void fxClear();

constexpr int kExplosionPoints = 120;

// The fire of hit effect 5: 100 frames of a halo and flames.
class Fire : public GameObject {
 public:
  explicit Fire(Point3 position);
  ~Fire() override;
  void msg_run() override;
  GameObject* clone() override;
  // The sprite's alpha at a life.
  static int alphaAt(int life);
  int16_t life = 100;
};
static_assert(sizeof(Fire) <= kBlockSize0, "a fire fits the smallest pool");

// The effect lump's resource table.
extern GameObject::resourceMap fxResourceMap[];

// ---- the shared particle descriptions ---------------------------------------------------------
extern ParticleDef fxDust, particleBloodDrop, particleEctoDrop, particleSlimeDrop, snowParticle2, hitParticleBlood,
    hitParticleBigBlood, BurningHandsParticle1, LineParticle1, coneOfColdParticle1, snowParticle1, fireParticle,
    ballParticle, trailParticle, disintoParticle, blueDisintoParticle, crispyCritterParticle, cFireParticle,
    cSmokeParticle, shimmerElementalParticle, fireElementalBurstParticle, ballSparkParticle, ballSmokeParticle,
    lightningSwordParticle, newFlameSwordParticle1, newFlameSwordParticle2, newFlameSwordParticle3,
    iceSwordParticle, newIceSwordParticle1, newIceSwordParticle2, particleWeaponBlood, particleWeaponEcto,
    particleWeaponSlime, flyingIcePuffParticle, iceHitParticle, vaporParticle, splashParticle, sparkParticle,
    flameParticle, smokeParticle, smokeParticleSmall, gasParticle, hitParticleDust2, froststormParticle1,
    froststormParticle2, froststormParticle3, froststormParticle4, rainoffireCloud, rainoffireDrops;

// addEffect's own descriptions (built on the first effect that passes the
// camera test); published for tests that count what an effect spawned.
struct HitParticles {
  ParticleDef hitParticleEcto, hitParticleSlime, hitParticleJelly, dirtParticle1, hitParticleSnowHit,
      hitParticleIceHit, hitParticleIce1, onyxHitParticle1, onyxHitParticle2, onyxSparkParticle, magicBlueParticle,
      magicGreenParticle, magicRedParticle, stunParticle, confuseParticle, bubbleParticle;
};
HitParticles& fxHitParticles();
