// The atmosphere's weather: drops that fall, sway and wrap in a box before
// the camera, splashes where rain lands, the rain loops, thunder with its
// flashes and cloud patches, and the lava storm's fireballs.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "frontend/core/scene/vicamera.h"
#include "frontend/core/render/viraster.h"
#include "frontend/core/scene/viscene.h"
#include "frontend/core/fx/viatmosphere.h"
#include "frontend/core/fx/viatmospherebits.h"
#include "frontend/core/sound/visounddevice.h"

namespace {

using viatmosphere::centred;
using viatmosphere::drawBillboards;
using viatmosphere::kPi;
using viatmosphere::putBillboard;
using viatmosphere::randomByte;
using viatmosphere::unit;

// Folds the weather types into what weatherTransition mixes: types 1 to 3 give 1, which ends up as
// rain (effectMix 0), types 4 to 6 give 2, snow (effectMix 1), and other values give 0, no
// precipitation.
int weatherKind(VIAtmosphere::WXTYPE t) {
  if (t >= 1 && t <= 3) return 1;
  if (t >= 4 && t <= 6) return 2;
  return 0;
}

// Rain and snow share the same three strengths, so types 2 and 5 both give 0.5. The range test
// keeps an unknown type from indexing outside the table.
float weatherIntensity(VIAtmosphere::WXTYPE t) {
  static const float k[7] = {0.0f, 0.15f, 0.5f, 1.0f, 0.15f, 0.5f, 1.0f};
  return t >= 0 && t <= 6 ? k[t] : 0.0f;
}

// Wraps once into -5..5 (the half box); 1 when it wrapped.
int wrapHalf(float &v) {
  // One shift of 10 is enough only for a value less than a box width outside: 5.5 becomes -4.5,
  // but 17 becomes 7 and is still out. Exactly -5 or 5 stays put.
  if (v < -5.0f) {
    v += 10.0f;
    return 1;
  }
  if (v > 5.0f) {
    v -= 10.0f;
    return 1;
  }
  return 0;
}

// A count from a float: nothing for NaN or below 0, at most the limit.
int countOf(float v, int limit) {
  // The negated comparison also catches NaN, and the limit is tested before the cast because
  // converting a float too large for int is undefined.
  if (!(v > 0.0f)) return 0;
  if (v >= static_cast<float>(limit)) return limit;
  return static_cast<int>(v);
}

}  // namespace

// Splashes age only while they are drawn, and RenderWeather draws nothing at intensity 0. Those
// left from an earlier shower are therefore cleared when the intensity rises from 0, or they would
// show up again.
void VIAtmosphere::SetIntensity(float v) {
  if (intensity == 0.0f && v > 0.0f) ClearAllSplashes();
  intensity = v;
}

// Fireballs likewise stand still while the intensity is 0, so a new storm starts with empty lists.
// Without both particle definitions the call changes nothing.
void VIAtmosphere::SetLavastormIntensity(float v) {
  if (lavaHead < 0 || lavaImpact < 0) return;
  if (lavaIntensity == 0.0f && v > 0.0f) ClearAllFireballs();
  lavaIntensity = v;
}

float VIAtmosphere::LavastormIntensity() const { return lavaHead < 0 || lavaImpact < 0 ? 0.0f : lavaIntensity; }

// Finds the surface under a point with a vertical ray from 5000 above to 5000 below. On a miss it
// returns 0 and leaves height and water unset, so callers must test the result first. With ground
// at 12, an environment hit at 15 gives height 15 and water 1; one at 10 leaves 12 and 0.
int VIAtmosphere::castDown(VIScene &scene, const VIVect3 &at, float &height, int &water) {
  VICollRay ray;
  ray.Init(VIVect3(at.x, at.y + 5000.0f, at.z), VIVect3(at.x, at.y - 5000.0f, at.z));
  WeatherFilter filter;
  if (!scene.Collide(ray, filter)) return 0;
  height = ray.GetHitPoint().y;
  water = 0;
  VIEnvRay env;
  env.Init(VIVect3(at.x, at.y + 5000.0f, at.z), VIVect3(at.x, at.y - 5000.0f, at.z), 15);
  if (scene.Collide(env) && env.GetHitTime() < 1.0f) {
    float y = env.GetHitPoint().y;
    if (y > height) {
      height = y;
      water = 1;
    }
  }
  return 1;
}

// Caches the ground under one drop, so that ProcessWeather needs no ray per drop and frame. If
// nothing is below, the drop keeps its former height and position.
void VIAtmosphere::groundScan(VIScene &scene, int i) {
  Particle &p = particles[i];
  VIVect3 at(p.offset.x + boxCentre.x, p.offset.y + boxCentre.y, p.offset.z + boxCentre.z);
  float h;
  int water;
  if (!castDown(scene, at, h, water)) return;
  p.groundHeight = h;
  p.onWater = water;
  // Spreads the drop at random between the box top (offset 5) and the ground. With the box centre
  // at 10 and ground at 8, the offset lies between 5 and -2.
  p.offset.y = 5.0f + (h - boxCentre.y - 5.0f) * unit();
}

void VIAtmosphere::ProcessWeather(VIScene &scene, VICamera &camera) {
  if (lavaIntensity > 0.0f) ProcessLavastorm(scene, camera);
  if (intensity == 0.0f) return;
  VIVect3 centre(camera.eye.x + 5.0f * camera.forward.x, camera.eye.y + 5.0f * camera.forward.y,
                 camera.eye.z + 5.0f * camera.forward.z);
  // Drops are split by index: snow comes first, then rain, then idle ones. Intensity 0.5 with
  // effectMix 0.25 makes 0 to 24 snow and 25 to 99 rain, if kParticles allows 100. RenderWeather
  // repeats this sum and must stay in step with it.
  int active = countOf(intensity * 200.0f, kParticles);
  int snow = countOf(static_cast<float>(active) * effectMix, active);
  VIVect3 move(centre.x - boxCentre.x, centre.y - boxCentre.y, centre.z - boxCentre.z);
  boxCentre = centre;
  // A jump of the camera (or a first frame) scans every drop's ground anew.
  if (!(std::fabs(move.x) <= boxSize && std::fabs(move.y) <= boxSize && std::fabs(move.z) <= boxSize)) {
    for (int i = 0; i < kParticles; ++i) groundScan(scene, i);
    // Offsets are relative to the box, so a zero move carries the drops along with the jump.
    // Subtracting the real move would throw them further out than one wrap can bring back.
    move = VIVect3(0.0f, 0.0f, 0.0f);
  }
  int k0 = static_cast<int>(swayPhase);
  swayPhase += 10.0f * frameStep;
  // Written as a negated range so that NaN enters too. A phase of 65.5 becomes 1.5, and a negative
  // or NaN remainder restarts at 0, which keeps the cast to int above valid.
  if (!(swayPhase >= 0.0f && swayPhase < 64.0f)) {
    swayPhase = std::fmod(swayPhase, 64.0f);
    if (!(swayPhase >= 0.0f)) swayPhase = 0.0f;
  }
  // Sway and fall are amounts per sixtieth of a second: f is 1 when frameStep is 1/60.
  float f = frameStep * 60.0f;
  if (!std::isfinite(f)) f = 0.0f;
  for (int i = 0; i < kParticles; ++i) {
    Particle &p = particles[i];
    const DropKind &kind = kinds[i < snow ? 1 : 0];
    // Neighbouring drops read the sway table 30 entries apart, so they don't swing together. With
    // k0 at 40, drop 1 reads entry 70 & 63 = 6.
    const VIVect3 &s = swayTable[(k0 + 30 * i) & 63];
    float fall = fallFactors[i & 63];
    // Taking the box's own movement off keeps the drop in place in the world while the box follows
    // the camera.
    p.offset.x += (s.x * kind.sway.x + kind.fall.x) * f - move.x;
    p.offset.y += (s.y * kind.sway.y + kind.fall.y * fall) * f - move.y;
    p.offset.z += (s.z * kind.sway.z + kind.fall.z) * f - move.z;
    wrapHalf(p.offset.y);
    // The bitwise or makes both calls run; with || a wrap in x would skip the one in z. A wrap in
    // y needs no new scan, because the drop stays over the same ground.
    int wrapped = wrapHalf(p.offset.x) | wrapHalf(p.offset.z);
    if (wrapped) groundScan(scene, i);
    if (p.offset.y + boxCentre.y < p.groundHeight) {
      if (i >= snow && i < active)
        AddSplash(VIVect3(p.offset.x + boxCentre.x, p.groundHeight + 0.08f, p.offset.z + boxCentre.z));
      if (p.onWater) {
        p.offset.x = unit() * 10.0f - 5.0f;
        p.offset.z = unit() * 10.0f - 5.0f;
      }
      // A landed drop starts again at the box top, or at ground level where the ground is higher
      // than that.
      p.offset.y = std::max(5.0f, p.groundHeight - boxCentre.y);
    }
  }
}

// The quotient equals h, so the result is 1 minus the horizontal length of the plane's normal:
// (0.6, 0.8, 0) gives 0.4. A vertical normal returns 0 before the division by h.
float VIAtmosphere::Tilt(const VICamera &camera) {
  const VIVect3 &n = camera.frustum.Plane(0).normal;
  float h = std::sqrt(n.x * n.x + n.z * n.z);
  if (!(h > 0.0f)) return 0.0f;
  return 1.0f - (n.x * n.x + n.z * n.z) / h;
}

// Both sides start from the kind's width, so a drop is square at tilt 0 and changes shape only
// through the two shrink factors.
void VIAtmosphere::DropSize(int kind, float tilt, float &width, float &height) const {
  const DropKind &k = kinds[kind];
  width = k.width * particleScale * (1.0f - k.widthShrink * tilt);
  height = k.width * particleScale * (1.0f - k.heightShrink * tilt);
}

int VIAtmosphere::RenderWeather(VIScene &scene, VICamera &camera) {
  if (!resourcesSet || !raster || intensity == 0.0f) return 0;
  raster->SetModelView(camera.view);
  int active = countOf(intensity * 200.0f, kParticles);
  int snow = countOf(static_cast<float>(active) * effectMix, active);
  float t = Tilt(camera);
  const VIPlane &plane = camera.frustum.Plane(0);
  for (int kind : {1, 0}) {
    int first = kind == 1 ? 0 : snow, last = kind == 1 ? snow : active;
    if (last <= first) continue;
    float w, h;
    DropSize(kind, t, w, h);
    if (!std::isfinite(w) || !std::isfinite(h)) w = h = 0.0f;
    raster->SetMaterial(materials[kind == 1 ? kSnowMaterial : kRainMaterial]);
    drawBillboards(*raster, last - first, [&](int j, VIBillboard *b) {
      const Particle &p = particles[first + j];
      VIVect3 at(p.offset.x + boxCentre.x, p.offset.y + boxCentre.y, p.offset.z + boxCentre.z);
      // drawBillboards expects a record for every index it asks for, so a hidden drop is written
      // with zero size instead of being left out.
      bool hidden = plane.Distance(at) > -1.5f;
      putBillboard(b, at, hidden ? 0.0f : w, hidden ? 0.0f : h, p.colour, 0);
    });
  }
  RenderSplashes(scene);
  return 0;
}

// Splashes come from a fixed pool. When the free list is empty the new splash is simply dropped.
void VIAtmosphere::AddSplash(const VIVect3 &position) {
  Splash *s = static_cast<Splash *>(splashFree.RemHead());
  if (!s) return;
  s->position = position;
  s->brightness = 0.282f + unit() * 0.2f;
  s->age = 0;
  splashActive.AddTail(s);
}

void VIAtmosphere::RenderSplashes(VIScene &) {
  // The length is taken before drawing, because the callback moves finished splashes to the free
  // list. A splash is drawn four times, with control words 4, 8, 12 and 16, and then released, so
  // its life is counted in draws and not in time.
  int n = splashActive.Length();
  if (n == 0) return;
  raster->SetMaterial(materials[kSplashMaterial]);
  Splash *s = static_cast<Splash *>(splashActive.First());
  drawBillboards(*raster, n, [&](int, VIBillboard *b) {
    Splash *next = static_cast<Splash *>(s->Next());
    float v = s->brightness;
    putBillboard(b, s->position, 0.08f, 0.08f, VIColor32F(v, v, v, v), static_cast<uint32_t>((s->age + 1) * 4));
    if (++s->age >= 4) {
      s->Remove();
      splashFree.AddTail(s);
    }
    s = next;
  });
}

// Resets both list heads and relinks the whole array, so it doesn't matter which list a record was
// on.
void VIAtmosphere::ClearAllSplashes() {
  if (!resourcesSet || splashCount == 0) return;
  splashActive.Init();
  splashFree.Init();
  for (Splash &s : splashes) {
    s.succ = s.pred = nullptr;
    splashFree.AddTail(&s);
  }
}

void VIAtmosphere::ClearAllFireballs() {
  if (!resourcesSet || fireballCount == 0) return;
  // Only active fireballs hold live emitters; ProcessLavastorm destroys them before it frees a
  // record. They must go before the lists are reset, while they can still be found.
  for (VILNode *n = fireballActive.First(); n; n = n->Next()) {
    Fireball *f = static_cast<Fireball *>(n);
    f->head.Destroy();
    f->impact.Destroy();
  }
  fireballActive.Init();
  fireballFree.Init();
  for (Fireball &f : fireballs) {
    f.succ = f.pred = nullptr;
    fireballFree.AddTail(&f);
  }
}

// p runs from 0 at the current weather to 1 at the target. effectMix is the share of snow: rain to
// snow at p 0.25 gives 0.25, and a change between clear and one kind keeps that kind throughout.
void VIAtmosphere::weatherTransition(VIScene &scene, float p, float outdoors) {
  int c = weatherKind(currentWeather), t = weatherKind(targetWeather);
  if (c == 0 && t == 0) {
    intensity = 0.0f;
    stopRainLoops(scene);
    return;
  }
  if (c == 1 && t == 2)
    effectMix = p;
  else if (c == 2 && t == 1)
    effectMix = 1.0f - p;
  else if (c != 2 && t != 2)
    effectMix = 0.0f;
  else
    effectMix = 1.0f;
  float i0 = weatherIntensity(currentWeather);
  // Going from type 2 to type 3 at p 0.5 gives 0.75. SetIntensity is used so that a start from 0
  // clears old splashes.
  SetIntensity(i0 + (weatherIntensity(targetWeather) - i0) * p);
  VISoundDevice *device = scene.GetSoundDevice();
  if (!device) return;
  if (rainLoops[0] < 0 || !device->IsPlaying(rainLoops[0])) {
    rainLoops[0] = device->Play(rainSound, 127, VISOUNDCLASS_EFFECT);
    ResetLightning();
  }
  if (rainLoops[1] < 0 || !device->IsPlaying(rainLoops[1])) {
    if (rainLoops[0] >= 0) device->SetPan(rainLoops[0], -1.0f);
    rainLoops[1] = device->Play(rainSound, 127, VISOUNDCLASS_EFFECT);
    if (rainLoops[1] >= 0) {
      device->SetPan(rainLoops[1], 1.0f);
      device->SetPitch(rainLoops[1], 4176);
    }
  }
  // The rain loops peak at 0.5 outdoors at full intensity and fall silent as the mix reaches all
  // snow. processThunder repeats this formula.
  float volume = intensity * outdoors * (1.0f - effectMix) * 0.5f;
  for (int loop : rainLoops)
    if (loop >= 0) device->SetVolume(loop, volume);
}

void VIAtmosphere::processThunder(VIScene &scene, float outdoors) {
  if (intensity == 0.0f) {
    thunderCountdown = flashTrigger = flashTime = 0.0f;
    return;
  }
  if (!(effectMix < 1.0f)) return;
  // ResetLightning sets the countdown to 8 and the trigger to 6 times the distance. At distance
  // 0.5 the flash starts with 3 left on the countdown and the thunder follows at 0. Zeroing the
  // trigger stops a second flash, and the tiny flashTime is needed because 0 means no flash.
  if (thunderCountdown < flashTrigger) {
    flashTrigger = 0.0f;
    flashTime = 0.00001f;
  }
  thunderCountdown -= frameStep;
  VISoundDevice *device = scene.GetSoundDevice();
  if (thunderCountdown <= 0.0f) {
    if (device && thunderSound >= 0) {
      float volume = (1.0f - stormDistance) * outdoors * (1.0f - effectMix) * intensity * 0.9f;
      int a = device->Play(thunderSound, 127, VISOUNDCLASS_EFFECT);
      if (a >= 0) {
        device->SetVolume(a, volume);
        device->SetPan(a, -1.0f);
      }
      int b = device->Play(thunderSound, 127, VISOUNDCLASS_EFFECT);
      if (b >= 0) {
        device->SetVolume(b, volume);
        device->SetPan(b, 1.0f);
        device->SetPitch(b, 2496);
      }
    }
    ResetLightning();
  }
  if (device) {
    float volume = intensity * outdoors * (1.0f - effectMix) * 0.5f;
    for (int loop : rainLoops)
      if (loop >= 0 && device->IsPlaying(loop)) device->SetVolume(loop, volume);
  }
}

// Draws the next strike. The distance sets both the delay from flash to thunder (0.6 to 4.8) and,
// through 1 - stormDistance, how loud and bright it is. The flash lasts from 0.6 to just under
// 1.2.
void VIAtmosphere::ResetLightning() {
  thunderCountdown = 8.0f;
  stormDistance = std::clamp(static_cast<float>(randomByte()) / 256.0f, 0.1f, 0.8f);
  flashTrigger = 6.0f * stormDistance;
  flashDuration = 0.6f + static_cast<float>(randomByte()) / 256.0f * 0.6f;
  RecomputeLightningPatches();
}

void VIAtmosphere::RecomputeLightningPatches() {
  for (int i = 0; i < kPatchesUsed; ++i) {
    // The byte gives 128 down to -127, so heading reaches about 81 degrees and pitch and roll
    // about 58. Turning a vector of length 100 keeps the patches at that distance from the origin.
    float h = static_cast<float>(128 - randomByte()) * 0.45f * kPi / 128.0f;
    float pt = static_cast<float>(128 - randomByte()) * 0.32f * kPi / 128.0f;
    float rl = static_cast<float>(128 - randomByte()) * 0.32f * kPi / 128.0f;
    VIMatrix44 m;
    m.RotateHPR(VIVect3(h, pt, rl));
    m.Mul(VIVect3(0.0f, 100.0f, 0.0f), patches[i].position);
    patches[i].size = 70.0f + unit() * 20.0f;
  }
}

// Advances the flash by one frame per call, so a second call in a frame would shorten it. When it
// returns 0, brightness is left as it was.
int VIAtmosphere::GetLightning(float &brightness) {
  if (!(currentOvercast && targetOvercast)) {
    flashTime = 0.0f;
    return 0;
  }
  if (flashTime == 0.0f) {
    patchBrightness = 0.0f;
    return 0;
  }
  float f = flashTime, f2 = flashTime + frameStep;
  flashTime = f2;
  float v;
  if (f2 < 0.2f) {
    // The first 0.2 climbs to full brightness with some noise: 0.1 gives 0.5, give or take 0.2.
    // After that a second ramp runs over the rest of the flash, with a 2 in 16 chance per call of
    // a jump to 0.8 or more.
    v = 5.0f * f2 + centred() * 0.2f;
  } else {
    float span = flashDuration - 0.2f;
    v = (span > 0.0f ? (f2 - 0.2f) / span : 1.0f) + centred() * 0.3f;
    if ((hostRand() & 15) < 2) v = 0.8f + static_cast<float>(randomByte()) / 255.0f * 0.2f;
  }
  if (f2 >= flashDuration) flashTime = 0.0f;
  // Only the call that crosses the middle of the flash gets here, and in 6 of 16 cases it moves
  // the patches.
  if (f <= flashDuration * 0.5f && f2 > flashDuration * 0.5f && (hostRand() & 15) < 6) RecomputeLightningPatches();
  if (!std::isfinite(v)) v = 0.0f;
  v = std::clamp(v, 0.0f, 1.0f) * (1.0f - stormDistance) * 0.8f;
  patchBrightness = v;
  brightness = v;
  return 1;
}

// Keeps impacts away from the camera: (-4, 3) becomes (-34, 33), while (12, 3) stays because one
// axis is already far enough.
void VIAtmosphere::PushFireballOffset(float &x, float &z) {
  if (std::fabs(x) < 10.0f && std::fabs(z) < 10.0f) {
    x += x < 0.0f ? -30.0f : 30.0f;
    z += z < 0.0f ? -30.0f : 30.0f;
  }
}

void VIAtmosphere::ProcessLavastorm(VIScene &scene, VICamera &camera) {
  if (!particleSystem || lavaHead < 0 || lavaImpact < 0) return;
  int wanted = countOf(lavaIntensity * 32.0f, kFireballs);
  // At most one fireball is added per call, so a storm builds up over several frames. The ground
  // is found before a record is taken, so a miss costs nothing.
  if (fireballActive.Length() < wanted && !fireballFree.IsEmpty()) {
    float x = centred() * 50.0f, z = centred() * 50.0f;
    PushFireballOffset(x, z);
    float h;
    int water;
    VIVect3 at(camera.eye.x + x, camera.eye.y, camera.eye.z + z);
    if (castDown(scene, at, h, water)) {
      Fireball *f = static_cast<Fireball *>(fireballFree.RemHead());
      f->target = VIVect3(at.x, h, at.z);
      f->start = VIVect3(at.x, h + 40.0f, at.z);
      f->progress = 0.0f;
      // The speed lies between 1.75 and 3.25; with the factor 0.15 below, a fall takes about 2 to
      // 3.8 units of the particle system's time.
      f->speed = (0.7f + unit() * 0.6f) * 2.5f;
      f->impacted = 0;
      fireballActive.AddTail(f);
      f->head.Create(particleSystem, particleSystem->ParticleDefinition(lavaHead));
      f->head.SetLocation(f->start);
      f->impact.Create(particleSystem, particleSystem->ParticleDefinition(lavaImpact));
      f->impact.SetLocation(f->target);
    }
  }
  float dt = particleSystem->DeltaTime();
  if (!std::isfinite(dt)) dt = 0.0f;
  for (VILNode *n = fireballActive.First(); n;) {
    Fireball *f = static_cast<Fireball *>(n);
    // The next node is read first, since a finished fireball is relinked into the free list below.
    // After the fall the impact is updated once, and the record is freed on a later call, when no
    // impact particles remain.
    n = n->Next();
    f->progress += dt * 0.15f * f->speed;
    if (f->progress < 1.0f) {
      float p = f->progress;
      f->head.SetLocation(VIVect3(f->start.x + (f->target.x - f->start.x) * p,
                                  f->start.y + (f->target.y - f->start.y) * p,
                                  f->start.z + (f->target.z - f->start.z) * p));
      f->head.Update();
    } else if (!f->impacted) {
      f->impact.Update();
      f->impacted = 1;
    } else if (f->impact.ParticleCount() == 0) {
      f->head.Destroy();
      f->impact.Destroy();
      f->Remove();
      fireballFree.AddTail(f);
    }
  }
}
