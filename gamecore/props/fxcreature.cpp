/*
 * Turns a posed model into particles, lightning, halos and pieces of ice. Each effect works from
 * the model's shadow points, which have a position and a radius, and most shift the result by an
 * offset along the yaw. Fire, shock, glow, shimmer and fire burst first ask pointsIfShown and so
 * do nothing far from the camera. Shock and fire burst write to the caller's FxCreatureState, and
 * glow keeps its colours in the creature itself. The ice, dust and disintegration effects skip the
 * camera test.
 */
#include "gamecore/props/fxcreature.h"

#include <cstdio>

#include "gamecore/creatures1/creature.h"
#include "gamecore/graphics/model.h"
#include "gamecore/graphics/trail.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/objects/gametasks.h"
#include "gamecore/objects/object.h"
#include "gamecore/objects/objmove.h"
#include "gamecore/props/fxkit.h"
#include "gamecore/props/gore.h"
#include "gamecore/sound/sound.h"

namespace {
Point3 offsetVector(short yaw, float offset) { return {icos(yaw) * offset, isin(yaw) * offset, 0.0f}; }

// Gives the place of shadow point i in the current pose. The radius is optional: callers that need
// only the place pass null for r.
Point3 point(_modelHeader* m, AnimationState* anim, Point3 pos, short yaw, float scale, int i, float* r) {
  Point3 p;
  float rr = 0.0f;
  modelGetShadowPos(m, anim, pos, yaw, i, &p, &rr, nullptr, scale);
  if (r) *r = rr;
  return p;
}

// The per-frame effects' common gate: near the camera, a model, shadow points.
int pointsIfShown(_modelHeader* m, Point3 pos) {
  // The model is tested first, so a null one is never asked for its points. Hidden and pointless
  // models both give 0, and the callers' single test of n also guards their modulo by n.
  if (!m || !gameCloseToCamera(&pos)) return 0;
  return modelGetNmShadowPoints(m);
}

void emit(ParticleDef* def, Point3 at, Point3 v, float headStart) { P_AddParticle(def, &at, &v, headStart); }

// Scatters within a box, not a ball: s is the full side, so 10 moves each axis by up to 5 either
// way.
Point3 spread(FxRand& r, Point3 p, float s) {
  const float x = (fxU(r) - 0.5f) * s;
  const float y = (fxU(r) - 0.5f) * s;
  const float z = (fxU(r) - 0.5f) * s;
  return {p.x + x, p.y + y, p.z + z};
}

void bodyToParticles(_modelHeader* m, AnimationState* anim, Point3 pos, short yaw, float scale, float offset,
                     ParticleDef* def, float vz, bool randomHeadStart) {
  FxRand r = fxRand(eRandState);
  const Point3 off = offsetVector(yaw, offset);
  const int n = modelGetNmShadowPoints(m);
  float volume = 0.0f;
  for (int i = 0; i < n; ++i) {
    float rad;
    const Point3 p = point(m, anim, pos, yaw, scale, i, &rad);
    volume += rad * rad * rad;
    // One particle for each 8.09e10 of cubed radius. The remainder, below zero, carries over to
    // the next point, so the total follows the whole body. With points of radius 5000, each adding
    // 1.25e11, the first gives two particles and leaves -3.68e10, the second gives two and the
    // third gives one.
    while (volume > 0.0f) {
      volume -= 8.09e10f;
      // The box grows with the point: a radius of 5000 gives a side of about 1.77.
      Point3 at = spread(r, p, rad * 1e-5f * 35.35f);
      const float vx = (fxU(r) - 0.5f) * 3.14f;
      const float vy = (fxU(r) - 0.5f) * 3.14f;
      const float vzz = (fxU(r) - 0.5f) * vz;
      if (offset != 0.0f) at = pointAdd(at, off);
      emit(def, at, {vx, vy, vzz}, randomHeadStart ? fxU(r) * 0.4f : 0.0f);
    }
  }
}
}  // namespace

void fxRunCreatureFire(_modelHeader* model, AnimationState* anim, Point3 pos, short yaw, FxCreatureState*, float,
                       float scale, float offset, float) {
  const int n = pointsIfShown(model, pos);
  if (n <= 0) return;
  FxRand r = fxRand(eRandState);
  const Point3 off = offsetVector(yaw, offset);
  // Flames first, then smoke. The number of points picked grows with scale: a scale of 2 asks for
  // about 33 and 8.
  for (int pass = 0; pass < 2; ++pass) {
    ParticleDef* def = pass == 0 ? &cFireParticle : &cSmokeParticle;
    const int count = fxNearest(scale * (pass == 0 ? 16.593588f : 3.760938f));
    const float speed = pass == 0 ? 10.0f : 9.0f;
    for (int k = 0; k < count; ++k) {
      float rad;
      Point3 p = pointAdd(point(model, anim, pos, yaw, scale, r.next() % n, &rad), off);
      float volume = rad * rad;
      // Here the squared radius sets the number, one particle for each started 1.145114e8: a
      // radius of 20000 gives 4e8 and so four. A point of radius 0 gives none.
      while (volume > 0.0f) {
        // Writes back to p, so each particle starts from the one before it and the group wanders
        // away from the point.
        p = spread(r, p, rad * 1.0059699f * 0.0001f);
        const Point3 v = pointScale(fxBall(r), speed);
        emit(def, p, v, fxU(r) * 0.3f);
        volume -= 1.145114e8f;
      }
    }
  }
}

void fxRunCreatureShock(_modelHeader* model, AnimationState* anim, Point3 pos, short yaw, FxCreatureState* fx,
                        float level, float scale, float offset, uint32_t colour) {
  const int n = pointsIfShown(model, pos);
  if (n <= 0 || !fx) return;
  if (level > 1.0f) level = 1.0f;
  FxRand r = fxRand(eRandState);
  const Point3 off = offsetVector(yaw, offset);
  for (FxCreatureState::Bolt& b : fx->bolt) {
    // A bolt that is running usually needs a draw of 20000 or more to stay; a lower one restarts
    // it between two new points. An empty slot takes no draw, as the test stops at its 0.
    const bool keep = b.lightning != 0 && r.next() >= 20000;
    if (!keep) {
      b.lightning = 0;
      b.pointA = static_cast<int16_t>(r.next() % n);
      b.pointB = static_cast<int16_t>(r.next() % n);
      const Point3 a = pointAdd(point(model, anim, pos, yaw, scale, b.pointA, nullptr), off);
      const Point3 c = pointAdd(point(model, anim, pos, yaw, scale, b.pointB, nullptr), off);
      // If the start gives 0, the slot still counts as empty and is tried again on the next call.
      // A new bolt gets its sparks only from then on.
      b.lightning = static_cast<uint32_t>(P_StartLightning(a, c, 207, 4, 7.78f, 4.47f, colour));
      continue;
    }
    // The points were chosen on an earlier call, and the model passed now may have fewer, so a
    // number out of range falls back to 0.
    if (b.pointA >= n) b.pointA = 0;
    if (b.pointB >= n) b.pointB = 0;
    const Point3 ends[2] = {pointAdd(point(model, anim, pos, yaw, scale, b.pointA, nullptr), off),
                            pointAdd(point(model, anim, pos, yaw, scale, b.pointB, nullptr), off)};
    // The ends are placed anew on each call, so the bolt follows the moving body. A level of 0.5
    // passes 47.
    P_MoveLightning(static_cast<int>(b.lightning), ends[0], ends[1], fxTrunc(level * 94.0f), -1);
    for (const Point3& e : ends) {
      const Point3 v0 = fxBall(r);
      const Point3 v = {21.6f * v0.x, 21.6f * v0.y, 21.6f * v0.z + 1.633f};
      emit(&ballSparkParticle, e, v, 0.0f);
      // About one spark in ten also brings smoke, at a quarter of the spark's velocity.
      if (r.next() % 10 == 0) emit(&ballSmokeParticle, e, pointScale(v, 0.25f), 0.0f);
    }
  }
}

void fxRunCreatureGlow(GameObject* o, _modelHeader* model, AnimationState* anim, Point3 pos, short yaw,
                       FxCreatureState*, float, float scale, float offset, const int16_t tint[4],
                       const int16_t halo[4], int mode, float seconds, int sizeAdjust) {
  if (pointsIfShown(model, pos) <= 0) return;
  // Shifts the whole model position once, where the other effects add the offset to each point.
  pos = pointAdd(pos, offsetVector(yaw, offset));
  if (!o || !(o->flags & kObjCreature)) return;
  // A ramp over no time has no step: the colours stay as they are.
  if (!(seconds > 0.0f)) return;
  auto* c = static_cast<Creature*>(o);
  const float rate = seconds * 50.0f;
  for (int i = 0; i < 4; ++i) {
    // The step for one call at 50 a second: a tint of 100 over 2 seconds moves by 1 a call and
    // arrives after 100 calls.
    const float ts = tint[i] / rate, hs = halo[i] / rate;
    // Mode 0 climbs to the given colours and stops there, mode 2 sinks to 0. Any other mode leaves
    // the colours alone and still draws the halo.
    if (mode == 0) {
      c->glowTint[i] += ts;
      if (c->glowTint[i] > tint[i]) c->glowTint[i] = tint[i];
      c->glowColor[i] += hs;
      if (c->glowColor[i] > halo[i]) c->glowColor[i] = halo[i];
    } else if (mode == 2) {
      c->glowTint[i] -= ts;
      if (c->glowTint[i] < 0.0f) c->glowTint[i] = 0.0f;
      c->glowColor[i] -= hs;
      if (c->glowColor[i] < 0.0f) c->glowColor[i] = 0.0f;
    }
  }
  // The creature keeps fractions so that steps below 1 add up; they are cut off only for drawing.
  const int16_t colour[4] = {static_cast<int16_t>(c->glowColor[0]), static_cast<int16_t>(c->glowColor[1]),
                             static_cast<int16_t>(c->glowColor[2]), static_cast<int16_t>(c->glowColor[3])};
  fxHaloAtShadowPoints(model, anim, pos, yaw, scale, colour, sizeAdjust);
}

void fxRunCreatureShimmer(_modelHeader* model, AnimationState* anim, Point3 pos, short yaw, FxCreatureState*,
                          float scale, float offset) {
  const int n = pointsIfShown(model, pos);
  const Point3 off = offsetVector(yaw, offset);
  // Takes every sixth point from the end and never point 0: with 20 points these are 19, 13, 7 and
  // 1. When n is 0 the loop starts at -1 and does not run, so no early return is needed.
  for (int i = n - 1; i > 0; i -= 6)
    emit(&shimmerElementalParticle, pointAdd(point(model, anim, pos, yaw, scale, i, nullptr), off), {0, 0, 0}, 0.0f);
}

void fxRunCreatureFireBurst(_modelHeader* model, AnimationState* anim, Point3 pos, short yaw, FxCreatureState* fx,
                            float level, float scale, float offset) {
  const int n = pointsIfShown(model, pos);
  if (n <= 0 || !fx) return;
  if (level > 1.0f) level = 1.0f;
  // The budget for the whole call: a full level gives 113 particles, however many points the model
  // has.
  int count = fxTrunc(level * 113.0f);
  pos = pointAdd(pos, offsetVector(yaw, offset));
  if (count <= 0) return;
  FxRand r = fxRand(eRandState);
  while (count > 0) {
    // A new random point is drawn until the budget is spent, so one point may be used more than
    // once.
    fx->burstPoint = r.next() % n;
    float rad;
    const Point3 p = point(model, anim, pos, yaw, scale, fx->burstPoint, &rad);
    fx->burstVolume = rad * rad;
    // A point without volume still takes one particle: a model whose points
    // all have radius 0 would otherwise never use up the count.
    do {
      // A radius of 10000 gives 1e8 and so four particles, unless the budget runs out first.
      fx->burstVolume -= 2.8315e7f;
      --count;
      const Point3 at = spread(r, p, rad * 1e-5f * 35.35f);
      const float vx = (fxU(r) - 0.5f) * 40.6f, vy = (fxU(r) - 0.5f) * 40.6f, vz = (fxU(r) - 0.5f) * 40.6f;
      emit(&fireElementalBurstParticle, at, {vx, vy, vz}, fxU(r) * 0.4f);
    } while (fx->burstVolume > 0.0f && count > 0);
  }
}

void fxRunCreatureIce(_modelHeader* model, AnimationState* anim, Point3 pos, short yaw, FxCreatureState*, float,
                      float scale, float offset) {
  if (!model) return;
  int n = modelGetNmShadowPoints(model);
  // No shadow points: nothing to crust (and no modulo of zero).
  if (n <= 0) return;
  // Spaces the 20 chunks over the model: with 50 points the step is 2, and they sit on points 2, 4
  // and so on up to 40.
  const int step = n / 20;
  const Point3 off = offsetVector(yaw, offset);
  int index = 0;
  for (int k = 0; k < 20; ++k) {
    // The count is read again before each modulo, so index always fits the present model and the
    // divisor is never 0.
    n = modelGetNmShadowPoints(model);
    if (n <= 0) return;
    index = (index + step) % n;
    new IceChunk(pointAdd(point(model, anim, pos, yaw, scale, index, nullptr), off), 0);
  }
}

void disintegrationEffect(GameObject* body, _modelHeader* model, AnimationState* anim, Point3 pos, short yaw,
                          float scale, float offset, int blue) {
  if (!model) return;
  if (body) objectAlwaysDraw(body);
  // The sound is optional: without the sequence the particles still come.
  if (AnimationHeader* s = fxSequence("spel_dsrptn_afteraffct.anm")) soundPlaySequence(s, pos, 1.0f);
  bodyToParticles(model, anim, pos, yaw, scale, offset, blue ? &blueDisintoParticle : &disintoParticle, 3.14f, true);
}

void crispyCritterEffect(GameObject*, _modelHeader* model, AnimationState* anim, Point3 pos, short yaw, float scale,
                         float offset) {
  if (!model) return;
  // Uses the same volume count as the disintegration, but with a smaller vertical spread and no
  // head start, so all particles begin at age 0.
  bodyToParticles(model, anim, pos, yaw, scale, offset, &crispyCritterParticle, 1.14f, false);
}

void fxCreatureToIce(_modelHeader* model, AnimationState* anim, Point3 pos, short yaw, FxCreatureState*, float count,
                     float scale, float offset) {
  // Ice chunks are physical: every console must make the same ones.
  FxRand r = fxRand(syncRandState);
  const int c = fxTrunc(count);
  char name[32];
  // Picks one of three sounds. The draw and the sound come before the tests below, so the sound
  // plays even when no chunks can be made.
  std::snprintf(name, sizeof name, "expl_ice%d.anm", r.next() % 3 + 1);
  if (AnimationHeader* s = fxSequence(name)) soundPlaySequence(s, pos, 1.0f);
  if (c <= 0 || !model) return;
  int n = modelGetNmShadowPoints(model);
  if (n <= 0) return;
  const int step = n / c;
  // More chunks than points gives a step of 0 and no ice: 10 points for 20 chunks stops here. With
  // 50 points and 12 chunks the step is 4, and the last chunk sits on point 48.
  if (step == 0) return;
  const Point3 off = offsetVector(yaw, offset);
  int index = 0;
  for (int k = 0; k < c; ++k) {
    n = modelGetNmShadowPoints(model);
    if (n <= 0) return;
    index = (index + step) % n;
    const Point3 p = point(model, anim, pos, yaw, scale, index, nullptr);
    const int v = r.next() % 10;
    // Of the ten values of v, one gives 2, two give 3 and seven give 4.
    const int mask = v == 0 ? 2 : v <= 2 ? 3 : 4;
    new LooseIceChunk(pointAdd(p, off), mask);
  }
}

// Puts one effect on each shadow point and does not use the offset. A null model counts as having
// no points.
void fxCreatureToDust(_modelHeader* model, AnimationState* anim, Point3 pos, short yaw, float scale, float) {
  const int n = model ? modelGetNmShadowPoints(model) : 0;
  for (int i = 0; i < n; ++i) addEffect(2, point(model, anim, pos, yaw, scale, i, nullptr));
}
