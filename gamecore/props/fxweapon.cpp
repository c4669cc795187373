/*
 * Turns a weapon's movement between two frames into trails, blood, halo and elemental particles.
 * fxRunWeapon is the per-frame entry: it works out the weapon's pose, compares it with the pose
 * kept in the caller's fxWeaponState, emits the effects, and stores the new pose last. The state
 * also holds the trail and lightning handles, so each weapon needs its own. The motion query reads
 * the same stored pose, while the sparkle and dust bursts need only the current one.
 */
#include "gamecore/props/fxweapon.h"

#include <algorithm>
#include <cmath>

#include "gamecore/graphics/model.h"
#include "gamecore/graphics/trail.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/objects/game.h"
#include "gamecore/objects/gameconfig.h"
#include "gamecore/objects/objmove.h"
#include "gamecore/props/fxkit.h"

namespace {
constexpr uint32_t kNoFightLevel = 0x10000000;
constexpr uint32_t kUnderwaterLevel = 0x100;
constexpr uint32_t kNeutralBolt = 128u | 128u << 8 | 128u << 16 | 94u << 24;

// The first attribute with the id decides; a later duplicate is not looked at.
bool hasDamage(const item::description* d, int id) {
  for (const auto& a : d->attributes)
    if (a.id == id) return a.value[0] != 0;
  return false;
}

Point3 sub(Point3 a, Point3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
float len(Point3 a) { return std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z); }
Point3 row(const Matrix34& m, int r) { return {m.m[r][0], m.m[r][1], m.m[r][2]}; }

// The result applies the attachment point first and then the holder's place in the world, with the
// yaw advanced by 16384 and wrapped to 16 bits. Without a holder the weapon simply stands at pos.
void holderMatrix(Matrix34* M, _modelHeader* weapon, _modelHeader* holder, AnimationState* anim, Point3 pos,
                  short yaw, int attachment, float scale) {
  Matrix34 attach, place;
  matMakeTransYaw(&place, pos, static_cast<short>(yaw + 16384));
  if (!holder) {
    *M = place;
    return;
  }
  modelGetAttachmentMatrix(holder, anim, weapon->attachPoint + attachment, &attach, scale);
  matMul(M, &attach, &place);
}

// A shadow point of the weapon under a matrix, moved by its radius's spread.
Point3 streamPoint(FxRand& r, _modelHeader* weapon, int n, Matrix34* I) {
  Point3 p;
  float rad;
  // n must be above zero, which the callers check, since it is the divisor of the random pick.
  modelGetShadowPos(weapon, I, r.next() % n, &p, &rad);
  const float s = rad * 1e-5f * 35.35f;
  const float x = (fxU(r) - 0.5f) * s, y = (fxU(r) - 0.5f) * s, z = (fxU(r) - 0.5f) * s;
  return {p.x + x, p.y + y, p.z + z};
}

// Emits count particles spread from the last pose towards the current one in
// steps of 1/c; with c of 0 the steps are 0 and every particle sits at the
// last pose, so no value comes from a division by zero.
template <class Emit>
void stream(FxRand& r, _modelHeader* weapon, int n, const Matrix34& last, const Matrix34& M, float dist, int c,
            int count, Emit&& emitOne) {
  Matrix34 I = last, dI;
  const float inv = c > 0 ? 1.0f / static_cast<float>(c) : 0.0f;
  // The matrices are blended element by element, which is enough for placing particles although a
  // blend is not an exact rotation.
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 3; ++j) dI.m[i][j] = (M.m[i][j] - last.m[i][j]) * inv;
  float h = dist * 0.00291f;
  const float dh = c > 0 ? 1.0f / (24.0f * static_cast<float>(c)) : 0.0f;
  for (int k = 0; k < count; ++k) {
    emitOne(k, streamPoint(r, weapon, n, &I), h);
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 3; ++j) I.m[i][j] += dI.m[i][j];
    h += dh;
  }
}

void emit(ParticleDef* def, Point3 at, Point3 v, float headStart) { P_AddParticle(def, &at, &v, headStart); }
}  // namespace

// Zero means no handle, so the next fxRunWeapon starts its own trail and bolt.
void fxWeaponStateTakeIn(fxWeaponState* state) {
  state->lightning = 0;
  state->trail = 0;
}

void fxRunWeapon(item::description* item, _modelHeader* weapon, fxWeaponState* st, Point3 pos, short yaw,
                 _modelHeader* holder, AnimationState* anim, float level, int swinging, int attachment, float scale,
                 Matrix34* given) {
  if ((levelFlags & kNoFightLevel) || !weapon || !st || !item) return;
  // Counts swinging frames in a row; the cap of 100 keeps the count inside an int8_t.
  st->swingFrames = swinging ? static_cast<int8_t>(std::min(st->swingFrames + 1, 100)) : 0;
  int16_t* halo = item->haloColor;
  const bool haloOn = halo[0] | halo[1] | halo[2] | halo[3];
  const bool shock = hasDamage(item, 24), cold = hasDamage(item, 22), fire = hasDamage(item, 21);
  Matrix34 M;
  // A given matrix wins. An idle weapon without halo or elements gets the identity, which spares
  // the attachment lookup, and that identity is then stored as its last pose.
  if (given)
    M = *given;
  else if (!swinging && !shock && !cold && !fire && !haloOn)
    matIdent(&M);
  else
    holderMatrix(&M, weapon, holder, anim, pos, yaw, attachment, scale);
  // Row 3 is the position and row 1 the blade's axis. The old pose must be read here, before the
  // end of the function overwrites it.
  const Point3 T = row(M, 3), Y = row(M, 1), T0 = row(st->lastMatrix, 3), Y0 = row(st->lastMatrix, 1);
  Point3 a, b;
  // Only the y values are used, as distances along the blade; models without trail points fall
  // back to 4.5 and 38.
  if (!modelGetWeaponTrailPos(weapon, &a, &b)) a.y = 4.5f, b.y = 38.0f;
  const Point3 base = pointAdd(T, pointScale(Y, a.y)), tip = pointAdd(T, pointScale(Y, b.y));
  FxRand r = fxRand(eRandState);

  if (levelFlags & kUnderwaterLevel) {
    if (swinging) {
      // k runs from 0 to 5 with the turn of the blade, so the divisor stays between 1 and 6. An
      // axis change of 0.25 gives k 2, on average one effect in four frames.
      const int k = fxTrunc(5.0f * std::min(1.0f, std::max(0.0f, 2.0f * len(sub(Y, Y0)))));
      if (r.next() % (6 - k) == 0) addEffect(17, tip);
    } else {
      st->trail = 0, st->bloodKind = 0, st->bloodDrips = 0;
    }
  } else if (!swinging || given) {
    // Dropping the handle makes the next swing start a new trail, and blood still waiting to drip
    // is forgotten.
    st->trail = 0, st->bloodKind = 0, st->bloodDrips = 0;
  } else {
    // Opacity follows how fast the blade turns, up to 0.3. The second limit eases a swing in: 0.05
    // on its first frame, reaching 0.3 on the sixth.
    const float alpha =
        std::min(0.3f * std::min(1.0f, std::max(0.0f, 0.68f * len(sub(Y, Y0)))), 0.05f * st->swingFrames);
    // A trail is continued only if the weapon also swung on the previous frame; otherwise the
    // handle belongs to an older swing.
    if (st->trail != 0 && st->lastSwingFrame == static_cast<uint32_t>(frameNm - 1)) {
      const Point3 mid = pointScale(pointAdd(T, T0), 0.5f);
      // An extra segment halfway between the poses rounds the arc. Averaging two unit axes
      // shortens them, 0.707 at a right angle, so the result is brought back to length 1 unless it
      // is zero.
      Point3 axis = pointScale(pointAdd(Y, Y0), 0.5f);
      const float l = len(axis);
      if (l > 0.0f) axis = pointScale(axis, 1.0f / l);
      P_ExtendSwoosh(static_cast<int>(st->trail), pointAdd(mid, pointScale(axis, b.y)),
                     pointAdd(mid, pointScale(axis, a.y)), alpha);
    } else {
      st->trail = static_cast<uint32_t>(P_StartTrail(3, 1000, 0.2f, 2, 128, 128, 128, 0));
    }
    P_ExtendSwoosh(static_cast<int>(st->trail), tip, base, alpha);
    const int N = st->bloodDrips;
    if (N > 0) {
      const Point3 D = sub(tip, base);
      const float dl = len(D);
      ParticleDef* def = st->bloodKind == 1   ? &particleWeaponBlood
                         : st->bloodKind == 2 ? &particleWeaponEcto
                         : st->bloodKind == 3 ? &particleWeaponSlime
                                              : nullptr;
      // A blade of no length has no direction to smear along.
      if (g_BloodLevel > 0 && def && dl > 0.0f) {
        const Point3 dir2 = pointScale(D, 2.0f / dl);
        const Point3 P0 = pointAdd(T0, pointScale(Y0, b.y));
        // Rows start near 30% of the blade's length and step 2 units towards the base, each strung
        // along the tip's path back to its old place. N of 4 emits 2 + 4 + 6 = 12 particles, and N
        // of 1 emits none, so the smear thins as the count falls.
        for (int j = 1; j < N; ++j) {
          const Point3 S = sub(sub(tip, pointScale(D, 0.7f)), pointScale(dir2, static_cast<float>(N - j)));
          const Point3 step = pointScale(sub(P0, tip), 1.0f / static_cast<float>(2 * j));
          for (int k = 0; k < 2 * j; ++k) emit(def, pointAdd(S, pointScale(step, static_cast<float>(k))),
                                               pointScale(dir2, 9.0f), 0.0f);
        }
      }
      --st->bloodDrips;
    }
  }

  if (haloOn) fxHaloAtShadowPoints(weapon, &M, halo, 0);
  int16_t* halo2 = item->haloColor2;
  // Both colour sets move 2 towards zero on each call, 5, 3, 1, 0. This writes to the item itself,
  // so a second call in one frame fades it twice as fast.
  for (int16_t* set : {halo2, halo})
    for (int i = 0; i < 4; ++i) set[i] = static_cast<int16_t>(set[i] > 2 ? set[i] - 2 : set[i] < -2 ? set[i] + 2 : 0);

  const int n = modelGetNmShadowPoints(weapon);
  // Carrying a point 36 units out through both poses makes dist respond to turning as well as
  // travel. The cap of 30 limits moved to 393 when the old pose is far away.
  Point3 up = {0, 0, 36}, A, A0;
  matTransform(&A, &M, &up);
  matTransform(&A0, &st->lastMatrix, &up);
  const float dist = std::min(len(sub(A, A0)), 30.0f);
  const int moved = fxTrunc(dist * 13.13f);

  if (shock && level > 0.0f) {
    if (n > 0) {
      const int c = fxTrunc(static_cast<float>(moved + 1) * level);
      // At least 8 sparks appear even at rest, where moved is 0 and c is 1 at level 1.
      stream(r, weapon, n, st->lastMatrix, M, dist, c, std::max(c / 4, 8), [&](int, Point3 p, float h) {
        emit(&lightningSwordParticle, p, pointAdd({0, 0, 19.74f}, pointScale(fxBall(r), 3.0f)), h);
      });
      Point3 pA, pB;
      float rad;
      modelGetShadowPos(weapon, &M, r.next() % n, &pA, &rad);
      modelGetShadowPos(weapon, &M, r.next() % n, &pB, &rad);
      // The bolt may have ended while its handle was still kept, so it is checked before being
      // moved between two newly picked points.
      if (st->lightning != 0 && P_LightningIsLive(static_cast<int>(st->lightning)))
        P_MoveLightning(static_cast<int>(st->lightning), pA, pB, fxTrunc(level * 94.0f), -1);
      else
        st->lightning = static_cast<uint32_t>(P_StartLightning(pA, pB, 107, 4, 7.78f, 2.47f, kNeutralBolt));
    }
  } else {
    st->lightning = 0;
  }

  if (cold && n > 0) {
    // The added 26 keeps frost falling from a still weapon: 26 particles a frame at level 1.
    const int c = fxTrunc(static_cast<float>(moved + 26) * level);
    stream(r, weapon, n, st->lastMatrix, M, dist, c, c,
           [&](int, Point3 p, float h) { emit(&iceSwordParticle, p, {0, 0, 0}, h); });
    if (swinging) {
      const float dist2 = std::min(len(sub(pointAdd(T, pointScale(Y, 36.0f)), pointAdd(T0, pointScale(Y0, 36.0f)))),
                                   30.0f);
      const int k = fxTrunc(dist2 * 0.229f);
      const float w = dist2 * 0.97f;
      if (k > 0) {
        // These steps run backwards, from the current pose towards the old one. At the full
        // distance of 30, k is 6, giving 12 particles of the first kind and 6 of the second,
        // placed 6 to 36 units along the blade.
        const Point3 dT = pointScale(sub(T0, T), 1.0f / k), dY = pointScale(sub(Y0, Y), 1.0f / k);
        for (int run = 0; run < 2; ++run) {
          Point3 Tp = T, Yp = Y;
          ParticleDef* def = run == 0 ? &newIceSwordParticle1 : &newIceSwordParticle2;
          const int count = run == 0 ? 2 * k : k;
          for (int i = 0; i < count; ++i) {
            const float u = fxU(r), u2 = fxU(r);
            emit(def, pointAdd(Tp, pointScale(Yp, 6.0f + 30.0f * u)),
                 pointAdd(pointScale(Yp, w * u2), pointScale(fxBall(r), 2.83f)), 0.0f);
            Tp = pointAdd(Tp, dT);
            Yp = pointAdd(Yp, dY);
          }
        }
      }
    }
  }

  if (fire && n > 0) {
    const int c = fxTrunc(static_cast<float>(moved + 16) * level);
    stream(r, weapon, n, st->lastMatrix, M, dist, c, c, [&](int k, Point3 p, float h) {
      const Point3 v = pointAdd({0, 0, 19.74f}, pointScale(fxBall(r), 6.589f));
      emit(&newFlameSwordParticle2, p, v, h);
      // Every 16th particle brings two more, so a still weapon at level 1 emits 16 + 2 = 18.
      if (k % 16 == 0) {
        emit(&newFlameSwordParticle1, p, v, h);
        emit(&newFlameSwordParticle3, {p.x, p.y, p.z + 6.0f}, pointAdd(v, pointScale(fxBall(r), 3.5f)), h);
      }
    });
  }

  // Both stores come last because the steps above compare against the previous frame.
  if (swinging) st->lastSwingFrame = static_cast<uint32_t>(frameNm);
  st->lastMatrix = M;
}

// Gives the heading of the weapon's travel since the stored pose, or yaw when it moved more up or
// down than sideways: a move of (3, 4, -6) covers 5 sideways against 6 and returns yaw. Call it
// before fxRunWeapon stores this frame's pose, or there is no movement left to measure.
short fxGetWeaponMotion(_modelHeader* weapon, fxWeaponState* st, Point3 pos, short yaw, _modelHeader* holder,
                        AnimationState* anim, int attachment) {
  if (!weapon) return yaw;
  Matrix34 M;
  holderMatrix(&M, weapon, holder, anim, pos, yaw, attachment, 1.0f);
  const Point3 d = sub(row(M, 3), row(st->lastMatrix, 3));
  if (std::sqrt(d.x * d.x + d.y * d.y) < std::abs(fxTrunc(d.z))) return yaw;
  return iatan2(d.y, d.x);
}

// One effect per shadow point. Holder comes before weapon here, the reverse of fxRunWeapon, and
// the compiler cannot catch a swap because both have the same type.
void fxWeaponToSparkles(_modelHeader* holder, _modelHeader* weapon, AnimationState* anim, Point3 pos, short yaw,
                        float scale, float, int attachment) {
  if (!weapon) return;
  Matrix34 M;
  holderMatrix(&M, weapon, holder, anim, pos, yaw, attachment, scale);
  const int n = modelGetNmShadowPoints(weapon);
  for (int i = 0; i < n; ++i) {
    Point3 p;
    float rad;
    modelGetShadowPos(weapon, &M, i, &p, &rad);
    addEffect(14, p);
  }
}

void fxWeaponToDust(_modelHeader* holder, _modelHeader* weapon, AnimationState* anim, Point3 pos, short yaw,
                    float scale, float, int attachment) {
  if (!weapon) return;
  Matrix34 M;
  holderMatrix(&M, weapon, holder, anim, pos, yaw, attachment, scale);
  FxRand r = fxRand(eRandState);
  const int n = modelGetNmShadowPoints(weapon);
  for (int i = 0; i < n; ++i) {
    Point3 p;
    float rad;
    modelGetShadowPos(weapon, &M, i, &p, &rad);
    // Three grains per shadow point, scattered around it; the -4 on the vertical speed pulls the
    // cloud downwards.
    for (int k = 0; k < 3; ++k) {
      const Point3 v = fxBall(r);
      const float x = static_cast<float>(r.next() % 6 - 3), y = static_cast<float>(r.next() % 6 - 3),
                  z = static_cast<float>(r.next() % 6 - 3);
      emit(&fxDust, {p.x + x, p.y + y, p.z + z}, {3.45f * v.x, 3.45f * v.y, 3.45f * v.z - 4.0f}, 0.0f);
    }
  }
}

// No argument is read, so the state comes back unchanged.
void fxRunBallLightning(fxBallLightningState*, GameObject*, GameObject*, Point3, float, int, int) {}
