// The scene's day: 24 hour keys blended by the hour, the overcast sky and
// the ground's terrain profiles light the scene, colour the fog and the sky,
// and the outdoors level read from the ground under the camera brightens the
// lightning outdoors.
#include <algorithm>
#include <cmath>

#include "frontend/core/scene/vicamera.h"
#include "frontend/core/base/vihash.h"
#include "frontend/core/sprites/vipointlight.h"
#include "frontend/core/render/viraster.h"
#include "frontend/core/scene/viscene.h"

// Shared by all scenes. SetSky skips SetDefaultSky while the dominant profile keeps this type, so
// the starting 1 means that a first unforced SetSky over a type 1 profile leaves the atmosphere's
// sky as it is.
int32_t VIScene::PrevSkyType = 1;

namespace {

// Just below 1/255, so that 255 becomes 0.99999994.
constexpr float kByte = 0.0039215684f;

struct HourBytes {
  uint8_t ambient[3];
  uint8_t sun[3];
};

// Indexed by the hour. The sun colours mirror around noon (7 equals 17), but the ambient ones do
// not: hour 6 is a grey 85 where hour 18 is 75, 75, 100.
constexpr HourBytes kHours[24] = {
    {{75, 75, 100}, {70, 0, 190}},    {{75, 75, 100}, {80, 0, 220}},    {{75, 75, 100}, {85, 0, 240}},
    {{75, 75, 100}, {90, 0, 255}},    {{75, 75, 100}, {120, 55, 240}},  {{75, 75, 100}, {170, 55, 240}},
    {{85, 85, 85}, {255, 175, 55}},   {{85, 85, 85}, {255, 210, 100}},  {{95, 95, 95}, {255, 248, 160}},
    {{100, 100, 100}, {255, 250, 200}}, {{100, 100, 100}, {255, 250, 210}}, {{102, 102, 102}, {255, 250, 230}},
    {{102, 102, 102}, {255, 250, 240}}, {{100, 100, 100}, {255, 250, 230}}, {{100, 100, 100}, {255, 250, 210}},
    {{100, 100, 100}, {255, 250, 200}}, {{95, 95, 95}, {255, 248, 160}},  {{75, 75, 100}, {255, 210, 100}},
    {{75, 75, 100}, {255, 175, 55}},  {{75, 75, 100}, {170, 55, 240}},  {{75, 75, 100}, {120, 55, 240}},
    {{75, 75, 100}, {90, 0, 255}},    {{75, 75, 100}, {85, 0, 240}},    {{75, 75, 100}, {80, 0, 220}},
};

// Alpha is 0 in each key made here, so it also stays 0 in the blended sun colour and in the hour
// tint.
VIColor32F bytes(const uint8_t c[3]) {
  return VIColor32F(static_cast<float>(c[0]) * kByte, static_cast<float>(c[1]) * kByte,
                    static_cast<float>(c[2]) * kByte, 0.0f);
}

// f is not clamped: a value outside 0..1 extrapolates past a or b.
VIColor32F lerp(const VIColor32F &a, const VIColor32F &b, float f) {
  return VIColor32F(a.r + (b.r - a.r) * f, a.g + (b.g - a.g) * f, a.b + (b.b - a.b) * f, a.a + (b.a - a.a) * f);
}

VIColor32F mul(const VIColor32F &a, const VIColor32F &b) {
  return VIColor32F(a.r * b.r, a.g * b.g, a.b * b.b, a.a * b.a);
}

// The two keys around the hour and how far the hour is between them.
struct HourBlend {
  const VISceneHourKey *a;
  const VISceneHourKey *b;
  float f;
};

// An hour of 17.25 gives keys 17 and 18 with f = 0.25, and 23.5 gives keys 23 and 0 with f = 0.5,
// so midnight has no seam. Only the index is clamped, not f, so callers must keep the hour within
// 0..24.
HourBlend hourBlend(const VISceneHourKey keys[24], float timeOfDay) {
  int h = static_cast<int>(timeOfDay);
  h = std::clamp(h, 0, 23);
  int h2 = h == 23 ? 0 : h + 1;
  return {&keys[h], &keys[h2], timeOfDay - static_cast<float>(h)};
}

// P: the profiles' sky colours by their weights.
VIColor32F profileSky(const VIWorld &world, const VITerrainProfileBlend &blend) {
  VIColor32F p;
  for (int i = 0; i < 4; ++i) {
    const VIColor32F &c = world.GetProfile(blend.profiles[i]).skyColour;
    float w = blend.weights[i];
    p.r += w * c.r;
    p.g += w * c.g;
    p.b += w * c.b;
    p.a += w * c.a;
  }
  return p;
}

// Blends by the hour first and by the overcast second. At noon the red is 1.0 clear and 0.7 dull,
// so an overcast of 0.5 gives 0.85. The overcast is used as it comes here, without the profiles'
// overcastScale that the lights apply.
VIColor32F hourTint(const HourBlend &hb, float overcast) {
  VIColor32F clear = lerp(hb.a->tintClear, hb.b->tintClear, hb.f);
  VIColor32F dull = lerp(hb.a->tintOvercast, hb.b->tintOvercast, hb.f);
  return lerp(clear, dull, overcast);
}

}  // namespace

int VISceneOutdoorsFilter::FilterActor(VIScene &scene, int actor) { return scene.IsActorStatic(actor) ? 0 : 1; }

// Fills the keys that the lights, the fog and the sky read, so it has to run before any of them.
int VIScene::InitTimeOfDay() {
  for (int h = 0; h < 24; ++h) {
    VISceneHourKey &k = hourKeys[h];
    k.ambientClear = bytes(kHours[h].ambient);
    float r = k.ambientClear.r, a = k.ambientClear.a;
    // The grey is taken from red alone, which drops the blue cast of the night keys: 75, 75, 100
    // becomes about 0.265 in all three channels.
    k.ambientOvercast = VIColor32F(0.9f * r, 0.9f * r, 0.9f * r, 0.9f * a);
    k.sunClear = bytes(kHours[h].sun);
    // A black sun: at full shade only the ambient is left, unless lightning strikes.
    k.sunOvercast = VIColor32F(0.0f, 0.0f, 0.0f, 0.0f);
    k.tintClear = k.sunClear;
    // A tent over the day: 0.7 at noon, 0.35 at 6 and 18, and held at 0.2 from 21 through 3 so
    // that an overcast night does not go black.
    float t = std::max(0.7f * static_cast<float>(1.0 - std::fabs(static_cast<double>(h) - 12.0) / 12.0), 0.2f);
    k.tintOvercast = VIColor32F(t, t, t, 0.0f);
    // 15 degrees an hour, in radians. The light points straight down at hour 12 (0, -1, 0), along
    // -x at 6, along +x at 18 and straight up at 0.
    float theta = static_cast<float>(h) * 14.999999f * 0.017453292f;
    k.sunDirection = VIVect3(-std::sin(theta), std::cos(theta), 0.0f);
  }
  timeOfDay = 10.0f;
  return 0;
}

// The lights go first because the fog colours chosen by envFlags are built from the
// currentSunColour they store. A failure in the lights does not stop the fog and the sky.
int VIScene::SetupTimeOfDay(VICamera &camera, const VITerrainProfileBlend &blend, int envFlags) {
  SetupTimeOfDayLights(camera, blend);
  SetupTimeOfDayFog(blend, envFlags);
  SetupTimeOfDaySky(blend);
  return 0;
}

int VIScene::SetupTimeOfDayLights(VICamera &camera, const VITerrainProfileBlend &blend) {
  if (!raster) return 0;
  HourBlend hb = hourBlend(hourKeys, timeOfDay);
  float o = atmosphere.GetOvercastInterp();
  float scale = 0.0f;
  // The ground decides how much the overcast darkens the lights: an overcast of 0.8 over two
  // equally weighted profiles with scales 1 and 0 gives a shade of 0.4.
  for (int i = 0; i < 4; ++i) scale += blend.weights[i] * world.GetProfile(blend.profiles[i]).overcastScale;
  float shade = o * scale;

  VIColor32F ambientClear = lerp(hb.a->ambientClear, hb.b->ambientClear, hb.f);
  VIColor32F ambientDull = lerp(hb.a->ambientOvercast, hb.b->ambientOvercast, hb.f);
  raster->SetAmbient(lerp(ambientClear, ambientDull, shade));
  raster->EnableAmbient(1);

  VIColor32F sunClear = lerp(hb.a->sunClear, hb.b->sunClear, hb.f);
  VIColor32F sunDull = lerp(hb.a->sunOvercast, hb.b->sunOvercast, hb.f);
  VIRasterDirLight sun;
  sun.color = lerp(sunClear, sunDull, shade);
  VIVect3 d(hb.a->sunDirection.x + (hb.b->sunDirection.x - hb.a->sunDirection.x) * hb.f,
            hb.a->sunDirection.y + (hb.b->sunDirection.y - hb.a->sunDirection.y) * hb.f,
            hb.a->sunDirection.z + (hb.b->sunDirection.z - hb.a->sunDirection.z) * hb.f);
  // A straight blend of two unit vectors is shorter than 1 (about 0.991 halfway between keys 15
  // degrees apart), so it is brought back to length 1. The test avoids a division by zero.
  float len = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
  sun.direction = len > 0.0f ? VIVect3(d.x / len, d.y / len, d.z / len) : d;

  float flash;
  // The flash moves the sun colour towards white by the outdoors level. Red and green stop at 0.9
  // of the way, which leaves it bluish: at full flash outdoors a red of 0.2 becomes 0.92 while
  // blue reaches 1.
  if (atmosphere.GetLightning(flash)) {
    float u = soundTrack.outdoors;
    sun.color.r += (1.0f - sun.color.r) * u * 0.9f * flash;
    sun.color.g += (1.0f - sun.color.g) * u * 0.9f * flash;
    sun.color.b += (1.0f - sun.color.b) * u * flash;
    // At night the sun's own direction points upwards, so the flash borrows the one of hour 10,
    // which comes down at a slant.
    sun.direction = hourKeys[10].sunDirection;
  }
  raster->SetSunLight(camera.view, sun);
  raster->EnableSunLight(1);
  currentSunColour = sun.color;

  raster->EnableAllDirLights(0);
  int lights = raster->MaxPointLights();
  if (lights <= 0) return 0;
  // Slots lit by the last call would otherwise stay on. Slot 0 is kept for the personal light and
  // the emitters take the slots from 1 up.
  for (int i = 0; i < lights; ++i) raster->EnablePointLight(i, 0);
  raster->EnableTessellation(0);

  if (personalLightMode == VIPersonalLightAuto || personalLightMode == VIPersonalLightOn) {
    // 0.002 per millisecond is 2 units a second, so a maximum of 10 takes 5 seconds to reach. The
    // step is 0 when time has not moved on.
    float step = time > personalLightTime ? static_cast<float>(time - personalLightTime) * 0.002f : 0.0f;
    // In auto mode the light is wanted before 6, after 16, or outdoors under precipitation-like
    // intensity with an overcast above 0.5; otherwise it fades out at the same rate.
    bool on = personalLightMode == VIPersonalLightOn || timeOfDay < 6.0f || timeOfDay > 16.0f ||
              (atmosphere.Intensity() > 0.0f && soundTrack.outdoors > 0.05f && o > 0.5f);
    personalLightIntensity += on ? step : -step;
    personalLightIntensity = std::clamp(personalLightIntensity, 0.0f, personalLightMaximum);
    if (personalLightIntensity > 0.0f) {
      VIRasterPointLight light;
      light.position = personalLightLocation;
      // The intensity serves as the range, so the light grows and shrinks in reach while its
      // colour stays the same.
      light.range = personalLightIntensity;
      light.color = personalLightColour;
      raster->SetPointLight(0, camera.view, light);
      raster->EnablePointLight(0, 1);
      raster->EnableTessellation(1);
    }
    personalLightTime = time;
  }

  if (lights >= 2) {
    lightQuery.Clear();
    // One less than the slots, since slot 0 stays reserved even when the personal light is off.
    lightQuery.maximum = lights - 1;
    VISceneEmitterQueryVars v;
    v.scene = this;
    v.camera = &camera;
    v.sphere = VISphere(camera.eye, 500.0f);
    v.query = &lightQuery;
    if (world.QueryEmitters(v) < 0) return -1;
    int k = 1;
    for (int e = lightQuery.entries.Begin(); e != lightQuery.entries.End() && k < lights;
         e = lightQuery.entries.Next(e), ++k) {
      const VIEmitterEntry &entry = lightQuery.entries.Value(e);
      VIRasterPointLight light;
      light.range = sprites[entry.sprite]->sphere.radius;
      // The cast is unchecked: it relies on the query collecting nothing but VIPointLight sprites.
      light.color = static_cast<const VIPointLight *>(sprites[entry.sprite])->colour;
      raster->SetPointLight(k, entry.objectToCamera, light);
      raster->EnablePointLight(k, 1);
    }
  }
  ++mark;
  return 0;
}

// A weighted mean of the profiles: weights 0.75 and 0.25 with fogFar 200 and 400 give a farZ of
// 250.
int VIScene::CalcTimeOfDayClipPlanes(const VITerrainProfileBlend &blend, float &nearZ, float &farZ) const {
  nearZ = farZ = 0.0f;
  for (int i = 0; i < 4; ++i) {
    const VITerrainProfile &p = world.GetProfile(blend.profiles[i]);
    nearZ += blend.weights[i] * p.fogNear;
    farZ += blend.weights[i] * p.fogFar;
  }
  return 0;
}

// Takes the profiles' distance alone. The shorter limits that SetupTimeOfDayFog sets for envFlags
// and the load radius do not apply here.
float VIScene::CalcFarPlane(const VIVect3 &position) const {
  float nearZ, farZ;
  CalcTimeOfDayClipPlanes(world.CalcProfileBlend(position), nearZ, farZ);
  return farZ;
}

int VIScene::SetFarPlane(VICamera &camera) {
  if (raster) camera(*raster, CalcFarPlane(camera.eye));
  return 0;
}

int VIScene::SetupTimeOfDayFog(const VITerrainProfileBlend &blend, int envFlags) {
  if (!raster) return 0;
  float nearZ, farZ;
  CalcTimeOfDayClipPlanes(blend, nearZ, farZ);
  const VIColor32F &s = currentSunColour;
  // Keeps the fog visible when the sun has no light in a channel: at hour 0 the sun's green is 0,
  // so flag 1 gives a green of 0.5 * 0.4 = 0.2.
  auto m = [](float x) { return std::max(x, 0.4f); };
  unsigned int env = envFlags < 0 ? 0u : static_cast<unsigned int>(envFlags);
  VIColor32F colour;
  // When several flags are set the first match wins, in the order 1, 4, 2, 8. A negative envFlags
  // counts as no flags.
  if (env & 1u) {
    colour = VIColor32F(0.0f, 0.5f * m(s.g), m(s.b), m(s.a));
    nearZ = 0.0f;
    farZ = std::min(farZ, 20.0f);
  } else if (env & 4u) {
    colour = VIColor32F(1.0f, 0.0f, 0.0f, 1.0f);
    nearZ = 0.0f;
    farZ = std::min(farZ, 20.0f);
  } else if (env & 2u) {
    colour = VIColor32F(0.18f * m(s.r), 0.56f * m(s.g), 0.313f * m(s.b), m(s.a));
    nearZ = 0.0f;
    farZ = std::min(farZ, 20.0f);
  } else if (env & 8u) {
    colour = VIColor32F(70.0f * kByte * m(s.r), 65.0f * kByte * m(s.g), 50.0f * kByte * m(s.b),
                        255.0f * kByte * m(s.a));
    nearZ = 0.0f;
    farZ = std::min(farZ, 5.0f);
  } else {
    // The same product as in SetupTimeOfDaySky, so distant ground fades into the colour of the
    // sky.
    colour = mul(profileSky(world, blend), hourTint(hourBlend(hourKeys, timeOfDay), atmosphere.GetOvercastInterp()));
  }
  // The fog never ends beyond the load radius, however far the profiles would let it reach.
  farZ = std::min(farZ, streamRadii[kLoadRadius]);
  raster->SetFog(1, nearZ, farZ, colour);
  return 0;
}

int VIScene::SetupTimeOfDaySky(const VITerrainProfileBlend &blend) {
  VIColor32F c =
      mul(profileSky(world, blend), hourTint(hourBlend(hourKeys, timeOfDay), atmosphere.GetOvercastInterp()));
  // A colour outside 0..1 would not fit its byte: the sky takes the nearest.
  auto byte = [](float x) {
    float v = x * 255.0f + 0.5f;
    // Written as a negated test so that NaN also gives 0; converting NaN to an integer is
    // undefined. A value of 0.5 becomes 128.
    if (!(v >= 0.0f)) return static_cast<uint8_t>(0);
    return v >= 255.0f ? static_cast<uint8_t>(255) : static_cast<uint8_t>(static_cast<unsigned int>(v));
  };
  atmosphere.SetSkyColor(*this, VIColor32(byte(c.r), byte(c.g), byte(c.b), byte(c.a)));
  float lava = 0.0f;
  for (int i = 0; i < 4; ++i) lava += blend.weights[i] * world.GetProfile(blend.profiles[i]).lavaStorm;
  atmosphere.SetLavastormIntensity(lava);
  return 0;
}

// The alpha of the surface hit within 15 units below the eye is the outdoors level. A miss changes
// neither the level nor its time, so the next hit may move it by the whole time since the last
// one.
int VIScene::CalcOutdoorsIntensity(VICamera &camera) {
  VIPickSegment segment;
  segment.Init(camera.eye, VIVect3(camera.eye.x, camera.eye.y - 15.0f, camera.eye.z));
  VISceneOutdoorsFilter filter;
  if (!Pick(segment, filter)) return 0;
  float target = segment.GetHitColor().a;
  // A time of 0 means no reading yet, so the first level is taken at once instead of being faded
  // in.
  if (soundTrack.outdoorsTime == 0) {
    soundTrack.outdoors = target;
  } else {
    // At most 0.2 a second: 250 ms allow a change of 0.05, and going from 0 to 1 takes 5 seconds.
    // std::clamp needs a limit that is not negative, so time must not run backwards.
    float limit = static_cast<float>(static_cast<int32_t>(time - soundTrack.outdoorsTime)) * 0.001f * 0.2f;
    soundTrack.outdoors += std::clamp(target - soundTrack.outdoors, -limit, limit);
  }
  soundTrack.outdoorsTime = time;
  return 0;
}

// Stores the settings for SetupTimeOfDayLights. A higher maximum is approached at the fade rate,
// while a lower one cuts the light down at its next update.
int VIScene::SetPersonalLight(const VIVect3 &location, float maximum, const VIColor32F &colour) {
  personalLightLocation = location;
  personalLightMaximum = maximum;
  personalLightColour = colour;
  return 0;
}

int VIScene::SetPersonalLight(int actor, float maximum, const VIColor32F &colour) {
  const VIActor &a = actors[actor];
  const VIVect4 &up = a.objectToWorld[1];
  // Three units along the actor's own up axis, so the light tilts with the actor. The actor index
  // must be valid.
  VIVect3 at(a.location.x + 3.0f * up.x, a.location.y + 3.0f * up.y, a.location.z + 3.0f * up.z);
  return SetPersonalLight(at, maximum, colour);
}

int VIScene::SetSky(VICamera &camera, int force) {
  VITerrainProfileBlend blend = world.CalcProfileBlend(camera.eye);
  int dominant = 0;
  // The sky type is not blended: the heaviest profile decides it, and on a tie the earlier entry
  // wins.
  for (int i = 1; i < 4; ++i)
    if (blend.weights[i] > blend.weights[dominant]) dominant = i;
  int profile = blend.profiles[dominant];
  int type = static_cast<int>(world.GetProfile(profile).skyType);
  if (type != PrevSkyType || force != 0)
    atmosphere.SetDefaultSky(static_cast<VIAtmosphere::SKYTYPE>(type), force != 0);
  atmosphere.SetPlaneOfSky(profile == 20 ? 1 : 0);
  PrevSkyType = type;
  return 0;
}

int VIScene::SetSky() {
  if (!raster) return -1;
  atmosphere.SetResources(*this);
  SetShadowResources();
  int sound;
  // -1 marks the sound as absent when the dictionary has none of that name.
  soundTrack.extraSound = dictionary->FindTyped(VIHashResourceID("amb_underwater"), VIResourceSound, sound)
                              ? sound
                              : -1;
  return 0;
}
