/*
 * Spawns the game's particle effects and holds the particle descriptions and small helpers they
 * share. addEffect turns an effect id into a burst: it picks a centre near the given point, draws
 * random offsets and speeds, and passes each particle through emit to P_AddParticle. Those draws
 * step eRandState, while effect 5 takes its draws from syncRandState and creates Fire objects that
 * live on the run list until they delete themselves. Explosions and splashes are emitted whole
 * within one call, so their callers have nothing to keep or free. The halo and drawn-rule helpers
 * work on state that the caller passes in.
 */
#include "gamecore/props/fxkit.h"

#include <cmath>
#include <cstdio>

#include "gamecore/graphics/model.h"
#include "gamecore/kernel/core.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/kernel/lump.h"
#include "gamecore/objects/gameconfig.h"
#include "gamecore/objects/gametasks.h"
#include "gamecore/objects/object.h"
#include "gamecore/objects/objmove.h"
#include "gamecore/sound/sound.h"

// ---- the shared descriptions, built before main --------------------------------------------
ParticleDef fxDust(92, 90, 64, 34, 92, 85, 64, 0, 20.68f, 9.55f, -5.03f, 2, 0, 2, nullptr);
// The first eight numbers are two colours with alpha, r g b a and then r g b a, in the order
// fxUpdateDust passes them on. As these are globals with constructors, a static initialiser in
// another source file must not use them: C++ sets no order between files, so they may not be built
// yet.
ParticleDef particleBloodDrop(48, 6, 9, 204, 30, 6, 6, 0, 10.5f, 1.2f, -4.65f, 3, 0, 6, nullptr);
ParticleDef particleEctoDrop(80, 70, 5, 204, 60, 40, 5, 0, 10.5f, 1.2f, -4.65f, 3, 0, 6, nullptr);
ParticleDef particleSlimeDrop(39, 108, 40, 53, 40, 87, 19, 0, 10.5f, 1.2f, -4.65f, 3, 0, 6, nullptr);
ParticleDef snowParticle2(100, 210, 238, 90, 4, 63, 105, 0, 5.62f, 5.75f, -2.0f, 1, 1, 4, nullptr);
// This and hitParticleBigBlood differ only in the twelfth number, 1 against 3. That is the whole
// difference between effects 0 and 1, which run the same code.
ParticleDef hitParticleBlood(48, 6, 9, 204, 30, 6, 6, 0, 4.5f, 1.2f, -2.65f, 1, 0, 6, nullptr);
ParticleDef hitParticleBigBlood(48, 6, 9, 204, 30, 6, 6, 0, 4.5f, 1.2f, -2.65f, 3, 0, 6, nullptr);
ParticleDef BurningHandsParticle1(213, 211, 49, 90, 438, 63, 4, 0, 11.624f, 93.42f, 0.0f, 1, 1, 4, nullptr);
ParticleDef LineParticle1(225, 169, 125, 118, 163, 131, 102, 19, 3.953f, 76.334f, 0.0f, 1, 2, 5, nullptr);
ParticleDef coneOfColdParticle1(100, 210, 238, 90, 4, 63, 105, 0, 11.62f, 51.75f, 0.0f, 1, 1, 4, nullptr);
ParticleDef snowParticle1(100, 210, 238, 90, 4, 63, 105, 0, 5.62f, 5.75f, -2.0f, 3, 1, 4, nullptr);
ParticleDef fireParticle(238, 210, 100, 180, 105, 63, 4, 0, 30.0f, 5.0f, 0.95f, 2, 1, 0, nullptr);
// Colour values here may pass 255 (290) or, as in trailParticle, drop below 0 (-21), so they must
// not be narrowed to a byte.
ParticleDef ballParticle(261, 290, 64, 257, 267, 20, 25, 0, 66.0f, 140.0f, 0.0f, 1, 1, 2, nullptr);
ParticleDef trailParticle(248, 283, -21, 128, 251, 144, 11, 32, 58.0f, 37.0f, 0.0f, 1, 1, 6, nullptr);
ParticleDef disintoParticle(261, 290, 64, 257, 267, 20, 25, 0, 9.6f, 8.6f, 0.0f, 2, 1, 8, nullptr);
// Has the alphas and the last seven values of disintoParticle, with only the colour channels
// rearranged. A change to the motion of one has to be repeated in the other to keep them alike.
ParticleDef blueDisintoParticle(64, 261, 290, 257, 25, 20, 267, 0, 9.6f, 8.6f, 0.0f, 2, 1, 8, nullptr);
ParticleDef crispyCritterParticle(20, 20, 20, 100, 15, 15, 15, 0, 8.0f, 5.6f, 0.0f, 2, 0, 9, nullptr);
ParticleDef cFireParticle(201, 191, 103, 70, 129, 20, 74, 0, 24.0f, 10.0f, 5.45f, 1, 1, 8, nullptr);
ParticleDef cSmokeParticle(64, 39, 15, 82, 0, 0, 0, 0, 15.0f, 63.0f, 1.5f, 3, 0, 6, nullptr);
ParticleDef shimmerElementalParticle(2, 83, 74, 224, 31, 43, 31, 214, 23.17f, 23.714f, 0.0f, 3, 3, 2, nullptr);
ParticleDef fireElementalBurstParticle(220, 62, 30, 41, 250, 79, 15, 0, 30.5f, 24.75f, 0.0f, 1, 1, 4, nullptr);
ParticleDef ballSparkParticle(333, 358, 287, 128, 122, 106, 349, 0, 5.94f, 8.57f, -9.32f, 1, 2, 0, nullptr);
ParticleDef ballSmokeParticle(111, 112, 154, 80, 33, 30, 28, 0, 8.0f, 75.0f, 0.1f, 2, 0, 6, nullptr);
ParticleDef lightningSwordParticle(111, 112, 154, 60, 33, 30, 28, -30, 15.0f, 30.0f, 0.1f, 0, 0, 6, nullptr);
ParticleDef newFlameSwordParticle1(295, 195, 111, 413, 226, 11, 14, -11, 4.0f, 3.0f, -6.0f, 1, 1, 0, nullptr);
ParticleDef newFlameSwordParticle2(130, 116, 76, 87, 194, 120, 74, 0, 20.0f, 0.0f, 1.4f, 0, 1, 6, nullptr);
ParticleDef newFlameSwordParticle3(0, 0, 0, 64, 34, 30, 21, -32, 15.0f, 30.0f, 3.0f, 1, 0, 6, nullptr);
ParticleDef iceSwordParticle(100, 210, 238, 80, 4, 63, 105, -50, 12.0f, -12.0f, -7.0f, 0, 1, 8, nullptr);
ParticleDef newIceSwordParticle1(100, 210, 235, 140, 198, 199, 244, 140, 4.0f, 0.0f, -2.0f, 2, 1, 5, nullptr);
ParticleDef newIceSwordParticle2(100, 139, 255, 255, 198, 199, 244, 255, 7.0f, 0.0f, -8.3f, 2, 0, 5, nullptr);
ParticleDef particleWeaponBlood(48, 6, 9, 204, 30, 6, 6, 0, 10.5f, 1.2f, -4.65f, 1, 0, 6, nullptr);
ParticleDef particleWeaponEcto(80, 70, 5, 204, 60, 40, 5, 0, 10.5f, 1.2f, -4.65f, 1, 0, 6, nullptr);
ParticleDef particleWeaponSlime(39, 108, 40, 53, 40, 87, 19, 0, 10.5f, 1.2f, -4.65f, 1, 0, 6, nullptr);
ParticleDef flyingIcePuffParticle(68, 136, 144, 40, 137, 160, 158, 0, 20.0f, 250.0f, 2.0f, 2, 0, 6, nullptr);
ParticleDef iceHitParticle(111, 151, 154, 40, 60, 120, 127, 40, 10.0f, 10.0f, -5.0f, 2, 0, 6, nullptr);
ParticleDef vaporParticle(68, 136, 144, 40, 137, 160, 158, 0, 150.0f, 300.0f, 4.5f, 2, 0, 6, nullptr);
ParticleDef splashParticle(121, 127, 126, 145, 66, 87, 68, 0, 5.5f, 5.26f, -25.54f, 2, 0, 2, nullptr);
ParticleDef sparkParticle(295, 195, 111, 149, 226, 11, 14, 24, 4.0f, 6.0f, -3.3f, 2, 1, 0, nullptr);
ParticleDef flameParticle(130, 116, 76, 87, 194, 120, 74, 0, 4.0f, 44.0f, 2.7f, 0, 1, 2, nullptr);
ParticleDef smokeParticle(0, 0, 0, 64, 34, 30, 22, 0, 14.0f, 77.0f, 1.0f, 3, 0, 6, nullptr);
ParticleDef smokeParticleSmall(0, 0, 0, 64, 34, 30, 22, 0, 30.0f, 50.0f, 1.0f, 2, 0, 6, nullptr);
ParticleDef gasParticle(36, 89, 49, 56, 65, 144, 85, 0, 25.7f, 80.0f, 0.0f, 2, 1, 6, nullptr);
ParticleDef hitParticleDust2(92, 89, 64, 20, 92, 85, 64, 0, 60.68f, 120.55f, -3.03f, 2, 0, 2, nullptr);
ParticleDef froststormParticle1(100, 210, 235, 140, 198, 199, 244, 140, 4.0f, 0.0f, -7.0f, 3, 1, 5, nullptr);
ParticleDef froststormParticle2(100, 139, 255, 255, 198, 199, 244, 0, 8.0f, 6.0f, -8.3f, 3, 0, 5, nullptr);
ParticleDef froststormParticle3(144, 148, 173, 298, 120, 117, 114, 4, 8.3f, 8.2f, -1.3f, 2, 1, 8, nullptr);
ParticleDef froststormParticle4(117, 137, 215, 121, 148, 147, 223, 5, 6.0f, 20.0f, 0.0f, 3, 1, 6, nullptr);
ParticleDef rainoffireCloud(15, 10, 10, 14, 0, 0, 0, 0, 70.4f, 50.3f, 0.0f, 1, 0, 6, nullptr);
ParticleDef rainoffireDrops(237, 50, 10, 40, 217, 50, 10, 125, 26.5f, 5.0f, -20.0f, 1, 2, 5, nullptr);

// The entry with the null name closes the table, so new names go before it.
GameObject::resourceMap fxResourceMap[] = {
    {"fx.lmp"},           {"blood.vif"},         {"blood.tex"},      {"blood_yellow.vif"},
    {"blood_yellow.tex"}, {"bloodpool.anm"},     {"bloodsplat1.vif"}, {"bloodsplat1.tex"},
    {"bloodsplat2.vif"},  {"bloodsplat2.tex"},   {"gutchunks.vif"},  {"gutchunks.tex"},
    {"gutchunks_yellow.tex"}, {nullptr}};

HitParticles& fxHitParticles() {
  // The initialisers are matched to the fields of HitParticles by position alone. Adding or moving
  // one without the same change in the struct compiles quietly and gives effects the wrong
  // particles. Being a function-local static, the set is built once, on the first call, and the
  // returned reference stays valid until the program shuts down.
  static HitParticles p{
      ParticleDef(100, 90, 15, 204, 80, 70, 5, 0, 4.5f, 1.2f, -2.65f, 1, 0, 6, nullptr),
      ParticleDef(39, 108, 40, 53, 40, 87, 19, 0, 3.98f, 16.48f, -5.49f, 3, 0, 2, nullptr),
      ParticleDef(39, 40, 108, 53, 160, 160, 220, 0, 3.98f, 16.48f, -5.49f, 3, 0, 2, nullptr),
      ParticleDef(22, 21, 6, 235, 20, 19, 6, 0, 42.928f, 56.333f, -1.2094f, 2, 0, 4, nullptr),
      ParticleDef(108, 115, 130, 34, 108, 115, 130, 0, 20.68f, 9.55f, -5.03f, 2, 0, 2, nullptr),
      ParticleDef(100, 210, 238, 90, 4, 63, 105, 0, 20.68f, 30.55f, 2.03f, 2, 0, 2, nullptr),
      ParticleDef(100, 210, 238, 90, 4, 63, 105, 0, 5.62f, 5.75f, -5.0f, 3, 1, 4, nullptr),
      ParticleDef(23, 23, 23, 90, 4, 13, 8, 0, 20.68f, 30.55f, 2.03f, 2, 0, 2, nullptr),
      ParticleDef(10, 10, 10, 90, 10, 10, 10, 0, 5.62f, 5.75f, -5.0f, 1, 0, 4, nullptr),
      ParticleDef(255, 255, 255, 255, 0, 0, 0, 0, 26.0f, 10.0f, -15.0f, 2, 1, 0, nullptr),
      ParticleDef(80, 80, 250, 155, 50, 50, 250, 0, 1.0f, 30.0f, 0.0f, 2, 0, 9, nullptr),
      ParticleDef(50, 250, 50, 105, 50, 250, 50, 0, 1.0f, 30.0f, 0.0f, 2, 0, 9, nullptr),
      ParticleDef(250, 20, 40, 185, 250, 20, 40, 0, 1.0f, 20.0f, 0.0f, 2, 0, 9, nullptr),
      ParticleDef(255, 255, 255, 255, 0, 0, 0, 0, 1.0f, 20.0f, 0.0f, 1, 0, 9, nullptr),
      ParticleDef(128, 128, 0, 255, 0, 0, 0, 0, 1.0f, 40.0f, 2.0f, 2, 0, 9, nullptr),
      ParticleDef(180, 180, 180, 190, 120, 120, 120, 15, 0.5f, 24.0f, 5.0f, 2, 1, 16, nullptr)};
  return p;
}

// ---- helpers --------------------------------------------------------------------------------
int fxFrameAngle(int k) {
  // At frame 40 with k = 1024 the product 40960 comes back as -24576, the same angle in signed 16
  // bits. With that k the result repeats every 64 frames.
  return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(frameNm) * static_cast<uint32_t>(k)));
}

item::description fxItemWithAttribute(int id, int v0, int v1, int v2) {
  item::description d;
  // Only the prefix, the suffix and slot 0 are set here; the rest relies on the defaults of
  // item::description. The int arguments are cut to 16 bits, so values outside -32768 to 32767 do
  // not survive.
  d.prefix = d.suffix = 255;
  d.attributes[0].id = static_cast<int16_t>(id);
  d.attributes[0].value[0] = static_cast<int16_t>(v0);
  d.attributes[0].value[1] = static_cast<int16_t>(v1);
  d.attributes[0].value[2] = static_cast<int16_t>(v2);
  return d;
}

void fxDrawnRuleOnDraw(GameObject* o, int8_t* onRunList, int8_t* sinceDrawn) {
  *sinceDrawn = 0;
  // The flag mirrors membership of the run list, so an object drawn many times between runs is
  // added just once. Code that takes the object off the list by another route must clear the flag
  // too, or drawing will not bring it back.
  if (!*onRunList) {
    objectAddToRunList(o);
    *onRunList = 1;
  }
}

void fxDrawnRuleOnRun(GameObject* o, int8_t* onRunList, int8_t* sinceDrawn) {
  // After a draw sets the counter to 0, the next 31 runs find 0 to 30 and leave the object alone;
  // the 32nd finds 31 and removes it.
  if (*sinceDrawn >= 31) {
    objectRemoveFromRunList(o);
    *onRunList = 0;
  }
  // Stopping at 127 keeps the int8_t from wrapping to a negative value, which would make a long
  // unseen object look recently drawn.
  if (*sinceDrawn < 127) ++*sinceDrawn;
}

namespace {
void haloSprite(Point3 p, const int16_t colour[4], int sizeAdjust) {
  // The size swings 250 either side of 7987 plus sizeAdjust, once every 64 frames. The phase comes
  // from frameNm and not from the object, so all halos drawn in a frame pulse together.
  const float size = 10000.0f + 250.0f * isin(fxFrameAngle(1024)) - 2013.0f + static_cast<float>(sizeAdjust);
  P_FaceSprite(p, -12.856f, size, colour[0], colour[1], colour[2], colour[3], haloTexture2,
               static_cast<short>(fxFrameAngle(64)), 3);
}
}  // namespace

void fxHaloAtShadowPoints(_modelHeader* model, Matrix34* matrix, const int16_t colour[4], int sizeAdjust) {
  // A null model counts as having no points, so the call draws nothing.
  const int n = model ? modelGetNmShadowPoints(model) : 0;
  for (int i = 0; i < n; ++i) {
    Point3 p;
    float r;
    // The radius has to be received but plays no part: each halo has the same size whatever its
    // shadow point's radius.
    modelGetShadowPos(model, matrix, i, &p, &r);
    haloSprite(p, colour, sizeAdjust);
  }
}

void fxHaloAtShadowPoints(_modelHeader* model, AnimationState* anim, Point3 pos, short yaw, float scale,
                          const int16_t colour[4], int sizeAdjust) {
  const int n = model ? modelGetNmShadowPoints(model) : 0;
  for (int i = 0; i < n; ++i) {
    Point3 p;
    float r;
    modelGetShadowPos(model, anim, pos, yaw, i, &p, &r, nullptr, scale);
    haloSprite(p, colour, sizeAdjust);
  }
}

AnimationHeader* fxSequence(const char* name) {
  // The lump is queried first, so a search by name happens only when fx.lmp is there. Callers must
  // check for null before playing the result.
  return lumpQuery("fx.lmp") ? static_cast<AnimationHeader*>(lumpFindResource("fx.lmp", name)) : nullptr;
}

// ---- hit effects ----------------------------------------------------------------------------
namespace {
// P_AddParticle wants addresses, so the points are taken by value here and callers can pass
// temporaries.
void emit(ParticleDef* def, Point3 at, Point3 v, float headStart = 0.0f) { P_AddParticle(def, &at, &v, headStart); }

Point3 jittered(FxRand& r, Point3 p, int n, float dz = 0.0f) {
  // Each draw has its own statement, which fixes the order x, y, z. With n = 12 an axis moves by
  // -6 to 5.
  const float x = static_cast<float>(fxJitter(r, n));
  const float y = static_cast<float>(fxJitter(r, n));
  const float z = static_cast<float>(fxJitter(r, n));
  return {p.x + x, p.y + y, p.z + z + dz};
}

void blood(ParticleDef* def, Point3 point) {
  FxRand r = fxRand(eRandState);
  const Point3 c = jittered(r, point, 12);
  Point3 d = fxBall(r);
  const float len = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
  // Gives the spurt a fixed length of 34 whatever the draw, then tips it upward by 4. A draw of
  // (0.3, 0, 0.4) has length 0.5 and is scaled by 68 to (20.4, 0, 27.2), and z ends at 31.2. The
  // test avoids dividing by zero.
  d = len > 0.0f ? pointScale(d, 34.0f / len) : Point3{0, 0, 0};
  d.z += 4.0f;
  char name[32];
  std::snprintf(name, sizeof name, "dism_blood_goosh%d.anm", (r.next() & 3) + 1);
  if (AnimationHeader* s = fxSequence(name)) soundPlaySequence(s, point, 1.0f);
  for (int i = 0; i < 300; ++i) {
    const Point3 b = fxBall(r);
    // One u scales all three axes, so the drops string out along the spurt from standing still to
    // nearly its full speed, each with a random spread of up to 7.86.
    const float u = fxU(r);
    emit(def, c, {7.86f * b.x + u * d.x, 7.86f * b.y + u * d.y, 7.86f * b.z + u * d.z});
  }
}

void magic(ParticleDef* def, Point3 point) {
  FxRand r = fxRand(eRandState);
  const float u = fxU(r);
  const short a = fxAngle(r);
  const float u2 = fxU(r);
  // Emits a single motionless particle within 15 units sideways and 7.5 up or down; a lasting glow
  // needs repeated calls. Because the distance is u itself, without a square root, the particles
  // gather towards the centre.
  emit(def, {point.x + 15.0f * u * icos(a), point.y + 15.0f * u * isin(a), point.z + 15.0f * (u2 - 0.5f)}, {0, 0, 0});
}

void ice(ParticleDef* first, int firstCount, float firstSpeed, ParticleDef* second, int secondCount,
         float secondSpeed, Point3 point, Point3* c2out) {
  FxRand r = fxRand(eRandState);
  const Point3 c1 = jittered(r, point, 10);
  for (int i = 0; i < firstCount; ++i) {
    // The position is drawn before the call because C++ leaves the evaluation order of arguments
    // open, and two draws inside one call could change places.
    const Point3 at = jittered(r, c1, 24);
    emit(first, at, pointScale(fxBall(r), firstSpeed));
  }
  const Point3 c2 = jittered(r, point, 12, 18.0f);
  for (int i = 0; i < secondCount; ++i) {
    const Point3 at = jittered(r, c2, 24);
    emit(second, at, pointScale(fxBall(r), secondSpeed));
  }
  // Hands back the centre of the second burst, which is random, so that a caller can add particles
  // at the same spot.
  if (c2out) *c2out = c2;
}
}  // namespace

void addEffect(int id, Point3 point) {
  if (id < 0 || id > 18) return;
  // Effect 5 skips the camera test because it creates objects from the synchronised state. The
  // camera can differ between consoles, and leaving the effect out on one of them would put their
  // draws out of step.
  if (id != 5 && !gameCloseToCamera(&point)) return;
  HitParticles& hp = fxHitParticles();
  // This wraps a pointer to eRandState, as do the sources inside blood, magic and ice, so they all
  // continue one sequence.
  FxRand r = fxRand(eRandState);
  switch (id) {
    case 0:
      if (g_BloodLevel != 0) blood(&hitParticleBlood, point);
      break;
    case 1:
      if (g_BloodLevel != 0) blood(&hitParticleBigBlood, point);
      break;
    case 9:
      // Not tied to g_BloodLevel, so this shows even at level 0, where effects 0 and 1 draw
      // nothing.
      blood(&hp.hitParticleEcto, point);
      break;
    case 2:
    case 8: {
      // Draws inside braces run left to right, so the order is fixed here as well. The centre
      // varies more in height, -18 to 17, than sideways, -12 to 11.
      const Point3 c = {point.x + fxJitter(r, 24), point.y + fxJitter(r, 24), point.z + fxJitter(r, 36)};
      const bool dust = id == 2;
      for (int i = 0; i < (dust ? 150 : 300); ++i) {
        const Point3 at = jittered(r, c, dust ? 12 : 24);
        emit(dust ? &fxDust : &hp.hitParticleSnowHit, at, pointScale(fxBall(r), 10.45f));
      }
      break;
    }
    case 3:
    case 6: {
      const Point3 c = jittered(r, point, 12, 18.0f);
      for (int i = 0; i < 150; ++i) emit(&hp.hitParticleSlime, c, pointScale(fxBall(r), id == 3 ? 10.16f : 16.0f));
      break;
    }
    case 4: {
      const Point3 c = jittered(r, point, 12, 18.0f);
      for (int i = 0; i < 150; ++i) {
        const Point3 at = jittered(r, c, 24);
        emit(&hp.hitParticleJelly, at, pointScale(fxBall(r), 16.0f));
      }
      break;
    }
    case 5: {
      // Synchronised draws, in this order: the count, then x, y, z per fire.
      FxRand s = fxRand(syncRandState);
      // Gives 3 or 4 fires. The number of draws depends on this count, so adding, dropping or
      // reordering a draw shifts every later user of syncRandState.
      const int n = 3 + (s.next() & 1);
      for (int i = 0; i < n; ++i) {
        const float x = point.x + fxJitter(s, 12);
        const float y = point.y + fxJitter(s, 12);
        const float z = point.z + static_cast<float>(s.next() % 18);
        // The pointer is not kept: the constructor puts the fire on the run list and msg_run
        // deletes it.
        new Fire(Point3{x, y, z});
      }
      break;
    }
    case 7:
      for (int i = 0; i < 3; ++i) {
        const Point3 b = fxBall(r), c = fxBall(r);
        // The upward speed is 6.05 give or take 3.66, so the dirt always starts by rising.
        emit(&hp.dirtParticle1, {point.x + 15.75f * b.x, point.y + 15.75f * b.y, point.z + 15.75f * 0.75f * b.z + 0.07f},
             {4.75f * c.x, 4.75f * c.y, 4.75f * 0.77f * c.z + 6.05f});
      }
      break;
    case 10:
      ice(&hp.hitParticleIceHit, 25, 5.45f, &hp.hitParticleIce1, 80, 20.0f, point, nullptr);
      break;
    case 11:
    case 12: {
      Point3 c2;
      ice(&hp.onyxHitParticle1, 15, 5.45f, &hp.onyxHitParticle2, 20, 40.0f, point, &c2);
      // Effects 11 and 12 share the stone burst; only 11 adds the five sparks, thrown from the
      // second burst's centre.
      if (id == 11)
        for (int i = 0; i < 5; ++i) {
          const Point3 at = pointAdd(c2, pointScale(fxBall(r), 5.0f));
          Point3 v = pointScale(fxBall(r), 21.6f);
          v.z += 1.633f;
          emit(&hp.onyxSparkParticle, at, v);
        }
      break;
    }
    case 13: magic(&hp.magicBlueParticle, point); break;
    case 14: magic(&hp.magicGreenParticle, point); break;
    case 15: magic(&hp.magicRedParticle, point); break;
    case 16: magic(&hp.stunParticle, point); break;
    case 17: emit(&hp.bubbleParticle, point, {0, 0, 0}); break;
    case 18: magic(&hp.confuseParticle, point); break;
    default: break;
  }
}

void makeExplosion(Point3 point, float size) {
  FxRand r = fxRand(eRandState);
  int n = fxTrunc(16.0f * size + 0.5f);
  // The two arrays below hold kExplosionPoints entries, so this limit protects them. Size 2 gives
  // 32 points and size 7.5 gives 120; beyond that the count stays put while speeds and distances
  // go on growing with size. A negative size ends at 0 points.
  if (n > kExplosionPoints) n = kExplosionPoints;
  if (n < 0) n = 0;
  for (int i = 0; i < 44; ++i) {
    const Point3 b = fxBall(r);
    const float len = std::sqrt(b.x * b.x + b.y * b.y + b.z * b.z);
    const Point3 v = len > 0.0f ? pointScale(b, 2.06f * size / len) : Point3{0, 0, 0};
    // The offset and the velocity share the direction b, so the ball opens outward from its
    // centre.
    emit(&ballParticle, pointAdd(point, pointScale(b, 9.8f * size)), v, 0.19f * fxU(r));
  }
  Point3 at[kExplosionPoints], vel[kExplosionPoints];
  for (int i = 0; i < n; ++i) {
    at[i] = point;
    vel[i] = pointScale(fxBall(r), 1.89f * size);
  }
  // Flies the debris through 40 steps at once, leaving a particle at each, with a head start that
  // rises from 0 to 0.975 along the path. Size 2 therefore emits 32 x 40 = 1280 trail particles in
  // this call, and the limit of 120 points makes 4800.
  for (int k = 0; k < 40; ++k)
    for (int i = 0; i < n; ++i) {
      at[i] = pointAdd(at[i], vel[i]);
      vel[i].z -= 0.02f;
      emit(&trailParticle, at[i], pointScale(fxBall(r), 1.54f * size), 0.025f * static_cast<float>(k));
    }
}

void fxWaterSplash(Point3 point, float) {
  FxRand r = fxRand(eRandState);
  for (int i = 0; i < 407; ++i) {
    const Point3 a = fxBall(r), b = fxBall(r);
    const Point3 v = {40.4f * b.x, 40.4f * b.y, 14.4f * (b.z + 1.2f)};
    // The upward speed lies between 2.88 and 31.68, so the head start runs from about 0.91 for
    // slow drops to 0.04 for fast ones. Raising the speed factors much would push it below zero.
    emit(&splashParticle, {point.x + 19.11f * a.x, point.y + 19.11f * a.y, point.z}, v, 1.0f - 0.0303f * v.z);
  }
}

// Changes the one shared fxDust, so effect 2 and any other user take the new colours until the
// next call. fxClear puts back the colours it was built with.
void fxUpdateDust(int r0, int g0, int b0, int a0, int r1, int g1, int b1, int a1) {
  P_UpdateParticleType(&fxDust, r0, g0, b0, a0, r1, g1, b1, a1, 20.6f, 9.5f, -5.0f, 2, 0, 2, nullptr);
}

void fxClear() { fxUpdateDust(92, 90, 64, 34, 92, 85, 64, 0); }

// ---- Fire -----------------------------------------------------------------------------------
Fire::Fire(Point3 position) : GameObject(position, nullptr, nullptr) {
  flags |= kObjNeverSaved | kObjPassable;
  cullRadius = 240;
  objectAddToRunList(this);
  life = 100;
}

Fire::~Fire() = default;

GameObject* Fire::clone() { return objectCopyOf(*this); }

// Life counts down, so the high branch is the fade-in: 100 gives 0 and 81 gives 57. From 80 to 20
// the alpha holds at 60, then falls by 3 a frame to 3 at life 1.
int Fire::alphaAt(int t) {
  if (t >= 81) return 3 * (100 - t);
  if (t < 20) return 60 - 3 * (20 - t);
  return 60;
}

void Fire::msg_run() {
  P_FaceSprite(pos, 5.0f, 8000.0f + 250.0f * isin(fxFrameAngle(1024)), 255, 150, 0, alphaAt(life), haloTexture2, 0,
               0);
  // Uses the fire's own state, so a burning fire steps neither eRandState nor syncRandState.
  FxRand r = fxRand(this);
  const Point3 b = fxBall(r), c = fxBall(r);
  // The absolute value keeps flames from starting below the fire's position.
  const Point3 at = {pos.x + 2.0f * c.x, pos.y + 2.0f * c.y, pos.z + std::fabs(2.0f * c.z)};
  emit(&fireParticle, at, {2.0f * b.x, 2.0f * b.y, 2.0f * b.z + 4.8f});
  // The object is gone after this, so it must stay the last statement and nothing may touch a
  // member afterwards.
  if (--life <= 0) delete this;
}
