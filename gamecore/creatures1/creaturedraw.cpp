// Drawing a creature (placement, flash and darkening, glow sprites, tints,
// effect halos and countdown, spells, shadow, own lights, the model), the
// animation advance with its root motion in world axes, and the animation
// event and chunk helpers.
#include <cstdio>
#include <initializer_list>

#include "gamecore/creatures1/creature.h"
#include "gamecore/graphics/light.h"
#include "gamecore/graphics/model.h"
#include "gamecore/graphics/particle.h"
#include "gamecore/kernel/core.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/objects/gametasks.h"
#include "gamecore/objects/object.h"
#include "gamecore/skills/registry.h"

namespace {
// Least brightness per channel for each glowType. Row 0 is all zero, so types outside 1 to 8,
// which fall back to it, add no light.
constexpr int16_t kStandardGlow[9][4] = {{0, 0, 0, 0},     {30, 30, 30, 50}, {30, 15, 15, 50},
                                         {15, 15, 30, 50}, {10, 20, 10, 50}, {20, 20, 10, 50},
                                         {20, 0, 30, 50},  {20, 20, 15, 50}, {20, 0, 30, 50}};
// The two colours and the scale go to fxRunCreatureGlow; draw also turns the scale into the length
// of the opening and closing phases, scale * 50 frames: 50 for 1.0 and 10 for 0.2.
struct Halo {
  int16_t first[4], second[4];
  float scale;
};
// By effect kind; a zero scale marks a kind without a halo.
constexpr Halo kHalos[16] = {
    {{0, 0, 0, 0}, {0, 0, 0, 0}, 0.0f},
    {{0, 0, 128, 64}, {86, 126, 250, 35}, 1.0f},
    {{128, 0, 128, 64}, {250, 126, 86, 35}, 1.0f},
    {{0, 0, 0, 0}, {0, 0, 0, 0}, 0.0f},
    {{0, 0, 0, 0}, {0, 0, 0, 0}, 0.0f},
    {{0, 0, 79, 40}, {53, 78, 154, 22}, 1.0f},
    {{125, 100, 50, 64}, {187, 150, 75, 22}, 0.2f},
    {{0, 128, 0, 64}, {53, 154, 53, 22}, 1.0f},
    {{125, 50, 50, 64}, {250, 75, 75, 22}, 0.2f},
    {{50, 125, 50, 64}, {75, 250, 75, 22}, 0.2f},
    {{50, 50, 125, 64}, {75, 75, 250, 22}, 0.2f},
    {{125, 50, 125, 64}, {250, 75, 250, 22}, 0.2f},
    {{0, 0, 0, 0}, {0, 0, 0, 0}, 0.0f},
    {{83, 33, 83, 48}, {187, 56, 187, 22}, 0.2f},
    {{0, 0, 0, 0}, {0, 0, 0, 0}, 0.0f},
    {{0, 0, 0, 0}, {0, 0, 0, 0}, 0.0f},
};
}  // namespace

// The halo kind a creature shows: the slowing effect first, then the highest
// marked of the others; -1 for none.
int creatureHaloKind(const Creature* c) {
  if (c->effectMarks[7] != 0) return 7;
  // The kinds left out (0, 3, 4, 12, 14, 15) are those with a zero scale in kHalos; a halo added
  // there needs its number here too.
  for (int k : {13, 11, 10, 9, 8, 6, 5, 2, 1})
    if (c->effectMarks[k] != 0) return k;
  return -1;
}

// A life orb's red and blue tints (and the glowing feats that borrow them)
// hold full strength until their last frames and then fade out; like the
// effect marks they count down only in drawn, unpaused frames.
void Creature::applyOrbTints() {
  if (glowTimer[0] <= 0 && glowTimer[1] <= 0) return;
  // Red and blue together: an offset replaces the last one, so both go in one.
  const int red = creatureOrbTintLevel(glowTimer[0]), blue = creatureOrbTintLevel(glowTimer[1]);
  // Each colour lifts its own channel and pulls the others down by half: red 100 alone gives {100,
  // -50, -50, 50}, red and blue both at 100 give {50, -100, 50, 100}.
  short tint[4] = {static_cast<short>(red - blue / 2), static_cast<short>(-(red / 2) - blue / 2),
                   static_cast<short>(blue - red / 2), static_cast<short>(red / 2 + blue / 2)};
  lightSetAmbientOffset(tint);
  if (!gameIsPaused())
    for (int16_t& t : glowTimer)
      if (t > 0) --t;
}

int16_t creatureOrbTintLevel(int timer) {
  if (timer <= 0) return 0;
  return static_cast<int16_t>((timer < kOrbTintFade ? timer : kOrbTintFade) * 100 / kOrbTintFade);
}

// Raises each channel to at least the table's value and lowers none, so a stronger glow set
// elsewhere survives: {50, 0, 0, 0} with glowType 2 becomes {50, 15, 15, 50}.
void Creature::runStandardGlow() {
  const int16_t* g = kStandardGlow[glowType >= 1 && glowType <= 8 ? glowType : 0];
  for (int i = 0; i < 4; ++i)
    if (glowColour[i] < g[i]) glowColour[i] = g[i];
}

// Light settings made here stay in force until lightResetOptionalParams near the end, so the model
// has to be drawn before that call. Drawing also changes state: effect and orb counters run down,
// and the hit flash is cleared after one draw. Returns null without a model.
_drawRecord* Creature::draw(_modelHeader* model, _texture* texture, _modelHeader* shadowModel) {
  Point3 p = {pos.x, pos.y, smoothZ};
  if (modelOffset != 0.0f) {
    p.x += icos(yaw) * modelOffset;
    p.y += isin(yaw) * modelOffset;
  }
  Matrix34 m;
  matMakeTransYawScale(&m, p, static_cast<short>(yaw + 16384), scale);
  const Point3 centre = {p.x, p.y, p.z + height * 0.5f};
  if (flags & kObjHitFlash) {
    short flash[4] = {255, 255, 255, 0};
    lightSetAmbientColor(flash);
  }
  if (flags & 0x2000000) lightSetColorScale(0.6f, 0.6f, 0.6f);
  runStandardGlow();
  if (model && (glowColour[0] | glowColour[1] | glowColour[2] | glowColour[3])) {
    const int n = modelGetNmShadowPoints(model);
    for (int i = 0; i < n; ++i) {
      Point3 sp;
      float r = 0.0f;
      modelGetShadowPos(model, &anim, pos, yaw, i, &sp, &r, nullptr, scale);
      P_FaceSprite(sp, -12.856f, r + 250.0f * isin(frameAngle(1024)), glowColour[0], glowColour[1], glowColour[2],
                   glowColour[3], haloTexture2, frameAngle(64), 3);
    }
  }
  // Each ambient offset replaces the one before, so the order from here down is a ranking: flash,
  // cold, poison, orb tints, then effect marks, and the last one set wins.
  if (flashColour[0] | flashColour[1] | flashColour[2] | flashColour[3]) lightSetAmbientOffset(flashColour);
  if (coldLevel > 0.0f) {
    const int16_t v = static_cast<int16_t>((coldLevel < 1.0f ? coldLevel : 1.0f) * 100.0f);
    short tint[4] = {static_cast<short>(-v), static_cast<short>(-v), v, static_cast<short>(v / 2)};
    lightSetAmbientOffset(tint);
  }
  if (poisonLevel > 0.0f) {
    const int16_t v = static_cast<int16_t>((poisonLevel < 1.0f ? poisonLevel : 1.0f) * 100.0f);
    short tint[4] = {static_cast<short>(-v), static_cast<short>(v / 2), static_cast<short>(-v),
                     static_cast<short>(v / 2)};
    lightSetAmbientOffset(tint);
  }
  applyOrbTints();
  if (secondDotLevel > 0.0f) {
    // Truncation makes steps: a level below a third draws no sprite, 0.5 one, 0.7 two, and 1 or
    // more three, all stacked at the same point.
    const int n = static_cast<int>((secondDotLevel < 1.0f ? secondDotLevel : 1.0f) * 3.0f);
    const Point3 top = {pos.x, pos.y, pos.z + height};
    for (int i = 0; i < n; ++i)
      P_FaceSprite(top, 10.0f, 12000.0f + 250.0f * isin(frameAngle(1024)), 0, 200, 0, 70, haloTexture1, 0, 0);
  }
  if (const int kind = creatureHaloKind(this); kind >= 0) {
    const Halo& h = kHalos[kind];
    const int n = static_cast<int>(h.scale * 50.0f);
    const int t = frameNm - effectStartFrame;
    // Phase 0 covers the first n frames, 2 the last n and 1 the time between; the start wins when
    // both hold. With n = 10, t = 30 and 8 frames left give 2.
    const int phase = t <= n ? 0 : effectMarks[kind] <= n ? 2 : 1;
    fxRunCreatureGlow(this, model, &anim, pos, yaw, &fx, 0, 1.0f, 0, h.first, h.second, phase, h.scale,
                      kind == 7 ? -2200 : 0);
  }
  // Only the lowest marked kind is handled before the break, so with 2 and 7 both marked, 7 keeps
  // its count until 2 has run out. Kind 12 is not counted down here.
  for (int k = 0; k < 16; ++k)
    if (effectMarks[k] != 0) {
      if (!gameIsPaused() && k != 12) --effectMarks[k];
      short amb[4] = {static_cast<short>(effectAmbient[0]), static_cast<short>(effectAmbient[1]),
                      static_cast<short>(effectAmbient[2]), static_cast<short>(effectAmbient[3])};
      lightSetAmbientOffset(amb);
      break;
    }
  for (ListSafeIterator it(&spells, 0); it.current(); it.next()) static_cast<Spell*>(it.currentObject())->draw();
  _drawRecord* shadow = nullptr;
  if (!(creatureFlags & kCreatureNoShadow) && (shadowModel || model))
    shadow = modelDrawShadow(shadowModel ? shadowModel : model, 1, &m, &anim, 0);
  if (creatureFlags & kCreatureOwnLights) {
    // light1 sets the secondary light and light2 the primary one, by the test on key[5]. A missing
    // tag leaves that light as it is.
    for (const char* key : {"light1", "light2"}) {
      const char* value = findTagString(key, 0);
      if (!value) continue;
      int a = 0, b = 0, c = 0, d = 0, e = 0;
      float f = 0.0f;
      std::sscanf(value, "%d,%d,%d,%d,%d,%f", &a, &b, &c, &d, &e, &f);
      // The tag's first two numbers are in 256ths of a turn: 64 becomes 16384, a quarter turn. The
      // yaw counts from homeYaw, so the lights do not swing round as the creature turns; b passes
      // through int8_t, so 192 means -64.
      setDirLight(static_cast<short>(homeYaw + a * 256), static_cast<short>(static_cast<int8_t>(b) * 256),
                  static_cast<short>(c), static_cast<short>(d), static_cast<short>(e), f, key[5] == '1');
    }
  }
  _drawRecord* r = model ? modelDraw(model, texture, 1, centre, &m, &anim, activeChunks, shadow, 0) : nullptr;
  lightResetOptionalParams();
  flags &= ~kObjHitFlash;
  return r;
}

void setDirLight(short y, short pitch, short red, short green, short blue, float flicker, bool secondary) {
  const float k = 1.0f - flicker * ef1Noise(frameTimes(16, 8322625));
  short colour[4] = {static_cast<short>(red * k), static_cast<short>(green * k), static_cast<short>(blue * k), 0};
  const Point3 dir = {icos(y) * icos(pitch), isin(y) * icos(pitch), isin(pitch)};
  if (secondary) lightSetSecondaryDirectional(dir, colour);
  else lightSetPrimaryDirectional(dir, colour);
}

int Creature::creatureAdvanceAnimation(float step) {
  int result = 0;
  // The advance writes this frame's root motion; not advanced, the last one
  // is scaled and turned again.
  const bool slowed = slowAmount >= 1 && slowAmount <= 50;
  // A slowAmount of 25 halves the pace and 50 stops it; values outside 1 to 50 do not slow.
  const float k = slowed ? static_cast<float>(50 - slowAmount) * 0.02f : 1.0f;
  if (active)
    result = animAdvanceAnimationTime(&anim, step * k, (creatureFlags & kCreatureNoRootMove) ? nullptr : &pos,
                                      &rootMotion, &rootYaw);
  rootMotion.x *= scale;
  rootMotion.y *= scale;
  const float c = icos(yaw - 16384), s = isin(yaw - 16384);
  const Point2 r = rootMotion;
  // Turns the motion from the animation's axes, where -y is forward, to the world's: at yaw 0, c =
  // 0 and s = -1, so {0, -1} becomes {1, 0}. move2 adds it to a world velocity and needs it in
  // this form.
  rootMotion = {-r.x * c + r.y * s, -r.x * s - r.y * c};
  if (slowed) {
    rootMotion.x *= k;
    rootMotion.y *= k;
    rootYaw = static_cast<int16_t>(rootYaw * k);
  }
  return result;
}

void setAnimEventFlagsResMap(GameObject::resourceMap* map, int row, int f1, float t1, int f2, float t2, int f3,
                             float t3, int f4, float t4) {
  // A row that did not resolve has nothing to write into.
  if (!map || row < 1) return;
  // The header is changed in place, so anything else that plays this resource gets the new markers
  // too. The row must lie within the map.
  auto* a = static_cast<AnimationHeader*>(map[row].resource);
  if (!a) return;
  const int f[4] = {f1, f2, f3, f4};
  const float t[4] = {t1, t2, t3, t4};
  for (int j = 0; j < 4; ++j) {
    a->markers[j].time = t[j];
    a->markers[j].flags = static_cast<uint8_t>(f[j]);
  }
}

void Creature::setAnimEventFlags(int row, int f1, float t1, int f2, float t2, int f3, float t3, int f4, float t4) {
  setAnimEventFlagsResMap(resMap, row, f1, t1, f2, t2, f3, t3, f4, t4);
}

void Creature::setActiveChunks() {
  // draw uses the stored activeChunks, so this has to run again after chunkSelection changes.
  // Without a model the old value stays.
  if (_modelHeader* m = getModel()) activeChunks = modelGetActiveChunks(m, chunkSelection);
}

void Creature::blendToRow(int row, float time, int animFlags) {
  if (AnimationHeader* a = animationRow(row)) animAddTransitionTo(&anim, a, time, animFlags);
}

void Creature::oneShotRow(int row, float blendIn, float blendOut, int animFlags) {
  if (AnimationHeader* a = animationRow(row)) animAddOneShot(&anim, a, blendIn, blendOut, animFlags);
}

void Creature::startBeast(int idleRow) {
  setActiveChunks();
  animInitState(&anim);
  if (AnimationHeader* idle = animationRow(idleRow)) animAdd(&anim, idle, kAnimLoop);
  objectAddToSlowRunList(this);
}

void Creature::leaveRunListWhenDeathEnds() {
  if (anim.flags & kAnimHeldEnd) objectRemoveFromRunList(this);
}

// Returns 1 when the state was idle or wander and has been handled, and 0 for other states, which
// are left to the caller.
int Creature::runIdleOrWander(short frontArc) {
  if (state == kStateIdle) {
    if (enemySighted(frontArc)) setState(kStatePursue);
    else if (clock > stateTimer) setState(kStateWander);
    return 1;
  }
  if (state == kStateWander) {
    // A sighted enemy leads to idle, not straight to pursuit; the idle branch starts the pursuit
    // on a later call if the enemy is still in sight.
    if (enemySighted(frontArc)) setState(kStateIdle);
    else smartWander();
    return 1;
  }
  return 0;
}

void Creature::startWander(int r, int row, float blendTime) {
  // Dropping the old route first keeps smartWander from following points plotted for the former
  // destination.
  resetRouting();
  destination = getSmartRandomDestination(r);
  blendToRow(row, blendTime, 0x803);
}
