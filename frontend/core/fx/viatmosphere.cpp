// The atmosphere's life, its sky (sun, corona, moon, stars and the two sky
// planes) and the transition engine that fades between sky types and
// weather kinds.
#include "frontend/core/fx/viatmosphere.h"
#include "frontend/core/fx/viatmospherebits.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

#include "frontend/core/scene/vicamera.h"
#include "frontend/core/scene/vidictionary.h"
#include "frontend/core/base/vihash.h"
#include "frontend/core/render/vimaterial.h"
#include "frontend/core/render/viraster.h"
#include "frontend/core/scene/viscene.h"
#include "frontend/core/sprites/visimplesprite.h"
#include "frontend/core/sound/visounddevice.h"

namespace {

using viatmosphere::centred;
using viatmosphere::drawBillboards;
using viatmosphere::kPi;
using viatmosphere::putBillboard;
using viatmosphere::randomByte;
using viatmosphere::unit;

// Fixed uniform bytes (a xorshift run from a fixed seed) behind the rows the
// tables must begin with.
template <size_t N>
constexpr std::array<uint8_t, N> distTable(uint32_t seed, uint8_t a0, uint8_t a1, uint8_t a2, uint8_t b0, uint8_t b1,
                                           uint8_t b2) {
  // The seed must not be zero: a xorshift step maps zero to zero, so the whole run would be zero
  // bytes.
  std::array<uint8_t, N> t{};
  uint32_t x = seed;
  for (size_t i = 0; i < N; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    // The top byte of each 32-bit state becomes the table byte.
    t[i] = static_cast<uint8_t>(x >> 24);
  }
  // These six bytes replace the first two rows after the run is done, so they do not alter the
  // bytes that follow.
  t[0] = a0;
  t[1] = a1;
  t[2] = a2;
  t[3] = b0;
  t[4] = b1;
  t[5] = b2;
  return t;
}

constexpr auto kRainDist = distTable<600>(0x2545F491u, 71, 235, 174, 21, 165, 164);
constexpr auto kStarDist = distTable<384>(0x9E3779B9u, 249, 246, 163, 72, 199, 219);

// A rotation keeps length, so the result lies at distance up from the origin whatever the angles;
// Init relies on this to put every star 100 units away.
VIVect3 rotateUp(float heading, float pitch, float roll, float up) {
  VIMatrix44 m;
  m.RotateHPR(VIVect3(heading, pitch, roll));
  VIVect3 out;
  m.Mul(VIVect3(0.0f, up, 0.0f), out);
  return out;
}

// A simple sprite's material palette, -1 for anything else.
int spritePalette(VIScene &scene, int sprite) {
  // The cast below holds only for a simple sprite, so the type is tested first. Callers take -1 as
  // "no materials to change".
  if (sprite < 0 || !scene.IsSprite(sprite) || scene.GetSpriteType(sprite) != VISpriteSimple) return -1;
  return static_cast<VISimpleSprite *>(scene.Sprite(sprite))->GetMaterialPal();
}

// The name is looked up by hash without a type, since several resource types count as sprites;
// anything that is not a sprite, or whose index is not live in the scene, gives -1.
int findSprite(VIScene &scene, const char *name) {
  VIResourceType type;
  int index;
  if (!scene.GetDictionary()->Find(VIHashResourceID(name), type, index) || !VIIsSpriteResource(type)) return -1;
  return scene.IsSprite(index) ? index : -1;
}

// The index is left uninitialised and may be read only after the lookup succeeds.
int findTyped(VIScene &scene, const char *name, VIResourceType type) {
  int index;
  return scene.GetDictionary()->FindTyped(VIHashResourceID(name), type, index) ? index : -1;
}

}  // namespace

const std::array<uint8_t, 600> VIAtmosphere::sRainParticleDist = kRainDist;
const std::array<uint8_t, 384> VIAtmosphere::mStarParticleDist = kStarDist;

int WeatherFilter::FilterActor(VIScene &, int) { return 0; }

VIAtmosphere::VIAtmosphere() = default;

// Only the emitters are torn down here. Releasing the materials takes the scene's dictionary, so
// Clear has to be called while the scene still exists.
VIAtmosphere::~VIAtmosphere() {
  for (Fireball &f : fireballs) {
    f.head.Destroy();
    f.impact.Destroy();
  }
}

// Puts all state back to its start values and builds the materials and tables. It must run before
// SetResources, which puts textures only on materials that exist, and again after Clear, which
// gives the materials back.
int VIAtmosphere::Init(long time, VIRaster &r, int) {
  raster = &r;
  boxSize = 10.0f;
  particleCount = kParticles;
  particleScale = 1.0f;
  boxCentre = VIVect3(0.0f, 0.0f, 0.0f);
  intensity = lavaIntensity = effectMix = swayPhase = 0.0f;
  resourcesSet = 0;
  currentSkySprite = -1;
  skySprites[0] = skySprites[1] = -1;
  sun = corona = moon = -1;
  sunMatrix.Zero();
  coronaMatrix.Zero();
  moonMatrix.Zero();
  sunScale = 1.0f;
  sunShown = 1;
  currentOvercast = targetOvercast = 0;
  currentSkyTexture = targetSkyTexture = -1;
  currentWeather = targetWeather = pendingWeather = WX_NONE;
  transition = 0.0f;
  currentSky = targetSky = pendingSky = SKY_DEFAULT;
  planeOfSky = 0;
  starBrightness = 1.0f;
  starTexture = patchTexture = -1;
  twinklePhase = shootingTimer = shootingProgress = patchBrightness = 0.0f;
  lavaHead = lavaImpact = -1;
  rainSound = thunderSound = -1;
  rainLoops[0] = rainLoops[1] = -1;
  thunderCountdown = flashTrigger = flashTime = flashDuration = stormDistance = 0.0f;

  struct Setup {
    VIAlphaBlendMode blend;
    bool lod;
    bool zTest;
  };
  // The rows follow the material enum: rain, snow, splash, star, patch. Stars and cloud patches
  // skip the depth test and take a texture LOD bias of one.
  const Setup setups[kMaterials] = {{VIAlphaBlendAlpha, false, true},
                                    {VIAlphaBlendAlpha, false, true},
                                    {VIAlphaBlendAdditive, false, true},
                                    {VIAlphaBlendAdditive, true, false},
                                    {VIAlphaBlendAdditive, true, false}};
  for (int i = 0; i < kMaterials; ++i) {
    // A handle kept from an earlier Init is used again, so a second call without Clear makes no
    // further materials.
    if (materials[i] == -1) materials[i] = r.CreateMaterial(0);
    if (materials[i] < 0) {
      // The slot goes back to exactly -1, the value the test above looks for, so a later Init
      // tries this material again. Those already made are kept.
      materials[i] = -1;
      return -1;
    }
    VIMaterial &m = *r.Material(materials[i]);
    m.Init(1);
    m.SetLayerFillType(0, VIMaterialFilled);
    m.SetLayerModulate(0, 1);
    m.SetLayerBlendMode(0, setups[i].blend);
    if (setups[i].lod) m.SetLayerTextureLODBias(0, 1.0f);
    m.SetZWrite(0);
    m.SetZTest(setups[i].zTest ? 1 : 0);
    m.SetDither(0);
  }

  for (int i = 0; i < kParticles; ++i) {
    Particle &p = particles[i];
    // Maps a byte from 0..255 to -5..5, which fills the ten-unit box about its centre. The first
    // drop's bytes 71, 235, 174 give about -2.22, 4.22, 1.82.
    p.offset = VIVect3(static_cast<float>(kRainDist[3 * i]) / 255.0f * 10.0f - 5.0f,
                       static_cast<float>(kRainDist[3 * i + 1]) / 255.0f * 10.0f - 5.0f,
                       static_cast<float>(kRainDist[3 * i + 2]) / 255.0f * 10.0f - 5.0f);
    p.colour = VIColor32F(1.0f, 1.0f, 1.0f, 0.1f + centred() * 0.08f);
    p.groundHeight = -1.0e9f;
    p.onWater = 0;
  }
  for (int i = 0; i < kStars; ++i) {
    // A byte of 128 means no turn. Pitch and roll reach at most 0.49 pi, just short of a right
    // angle, so neither tilt alone brings a star down to the horizon: a byte of 64 gives 0.245 pi,
    // about 44 degrees.
    float h = static_cast<float>(128 - kStarDist[3 * i]) * 2.3f * kPi / 128.0f;
    float pt = static_cast<float>(128 - kStarDist[3 * i + 1]) * 0.49f * kPi / 128.0f;
    float rl = static_cast<float>(128 - kStarDist[3 * i + 2]) * 0.49f * kPi / 128.0f;
    stars[i].position = rotateUp(h, pt, rl, 100.0f);
    stars[i].size = 0.3f + unit() * 0.5f;
    // A start index into the 32-step twinkle table, so that the stars do not pulse together.
    starPhases[i] = static_cast<uint8_t>(hostRand() & 31);
  }
  for (int i = 0; i < 64; ++i) {
    // A full turn takes 32 steps, so the 64 entries hold two whole turns and the table wraps
    // without a jump.
    float a = static_cast<float>(i) * kPi / 16.0f;
    swayTable[i] = VIVect3(std::sin(a), std::cos(a), std::cos(a));
    fallFactors[i] = 1.0f + unit();
  }
  for (int i = 0; i < 32; ++i)
    twinkle[i] = (std::sin(static_cast<float>(i) * kPi / 16.0f) * 0.5f + 0.5f) * 0.4f + 0.5f;

  // Splashes live in a fixed array and the lists only link them, so nothing is allocated. After
  // this loop every splash is on the free list.
  splashActive.Init();
  splashFree.Init();
  for (Splash &s : splashes) {
    s.Remove();
    splashFree.AddTail(&s);
  }
  splashCount = kSplashes;
  fireballActive.Init();
  fireballFree.Init();
  for (Fireball &f : fireballs) {
    // Emitters may be left from an earlier run, so they are destroyed before the fireball goes
    // back to the free list.
    f.head.Destroy();
    f.impact.Destroy();
    f.Remove();
    fireballFree.AddTail(&f);
  }
  fireballCount = kFireballs;

  kinds[0] = {VIVect3(0.0025f, 0.008f, 0.0025f), VIVect3(0.0f, -0.21042f, 0.0f), 0.095f, 0.0f, 0.8f};
  kinds[1] = {VIVect3(0.0106f, 0.01723f, 0.0106f), VIVect3(0.0f, -0.02199f, 0.0f), 0.05f, 0.0f, 0.0f};
  previousTime = time;
  lastTime = 0;
  return 0;
}

// Calls fn for each layer of each material in the sprite's palette. A failing layer does not stop
// the walk; it only turns the result into -1. A sprite that is missing or not a simple one counts
// as success with nothing done. What fn needs travels through data, because a plain function
// pointer cannot capture.
int VIAtmosphere::forEachLayer(VIScene &scene, int sprite, int (*fn)(VIMaterial &, int, void *), void *data) {
  int pal = spritePalette(scene, sprite);
  if (pal < 0 || !raster) return 0;
  int result = 0;
  for (int i = 0; i < raster->GetMaterialPalSize(pal); ++i) {
    int h = raster->GetMaterialPalEntry(pal, i);
    if (h < 0) continue;
    VIMaterial &m = *raster->Material(h);
    for (int l = 0; l < m.GetNumLayers(); ++l)
      if (fn(m, l, data) < 0) result = -1;
  }
  return result;
}

// Looks everything up first and stores most handles only when all required ones are found.
// resourcesSet stays 0 until the last step, and Update, RenderSky and the sky and weather setters
// do nothing while it is 0.
int VIAtmosphere::SetResources(VIScene &scene) {
  owner = &scene;
  if (!raster) raster = scene.GetRaster();
  if (!raster || !scene.GetDictionary()) return -1;
  resourcesSet = 0;
  int rain = findTyped(scene, "rain.tga", VIResourceSurface);
  int snow = findTyped(scene, "snow.tga", VIResourceSurface);
  splashTexture = findTyped(scene, "splash.tga", VIResourceSurface);
  int s = findSprite(scene, "Sun"), c = findSprite(scene, "Corona"), m = findSprite(scene, "Moon");
  int sky0 = findSprite(scene, "sky");
  int sky1 = findSprite(scene, "KZTW_Skydome_360");
  int sunny = findTyped(scene, "PS2FHSky_Sunny.tga", VIResourceSurface);
  int dark = findTyped(scene, "PS2FHSky_DarkClouds.tga", VIResourceSurface);
  int star = findTyped(scene, "star.tga", VIResourceSurface);
  int patch = findTyped(scene, "lightning_patch.tga", VIResourceSurface);
  int rainS = findTyped(scene, "rain_lt", VIResourceSound);
  int thunderS = findTyped(scene, "lightning_far02", VIResourceSound);
  // The second sky plane (sky1) is not in this test and so is optional; the two lava effects,
  // looked up further down, are optional too.
  if (rain < 0 || snow < 0 || splashTexture < 0 || s < 0 || c < 0 || m < 0 || sky0 < 0 || sunny < 0 || dark < 0 ||
      star < 0 || patch < 0 || rainS < 0 || thunderS < 0)
    return -1;
  sun = s;
  corona = c;
  moon = m;
  skySprites[0] = sky0;
  skySprites[1] = sky1;
  skyTextures[0] = sunny;
  skyTextures[2] = dark;
  starTexture = star;
  patchTexture = patch;
  rainSound = rainS;
  thunderSound = thunderS;
  lavaHead = findTyped(scene, kLavaHeadName, VIResourceParticleDefinition);
  lavaImpact = findTyped(scene, kLavaImpactName, VIResourceParticleDefinition);
  particleSystem = &scene.GetParticleSystem();

  for (int sprite : {sun, corona, moon}) {
    int pal = spritePalette(scene, sprite);
    if (pal >= 0) static_cast<VISimpleSprite *>(scene.Sprite(sprite))->SetMaterialPalDither(0, *raster);
    forEachLayer(scene, sprite, [](VIMaterial &mat, int l, void *) { return mat.SetLayerTextureLODBias(l, 1.0f); },
                 nullptr);
  }
  // Plane 0 comes last on purpose: both planes write skyTextures[1], and the default sky must end
  // up with the texture of the main sky sprite.
  for (int plane : {1, 0}) {
    int sprite = skySprites[plane];
    if (sprite < 0) continue;
    int pal = spritePalette(scene, sprite);
    for (int i = 0; pal >= 0 && i < raster->GetMaterialPalSize(pal); ++i) {
      int h = raster->GetMaterialPalEntry(pal, i);
      if (h < 0) continue;
      VIMaterial &mat = *raster->Material(h);
      // The dome neither tests nor writes depth, so what is drawn after it covers it whatever the
      // distance. A failure here leaves the atmosphere unset.
      if (mat.SetZTest(0) < 0 || mat.SetZWrite(0) < 0) return -1;
      for (int l = 0; l < mat.GetNumLayers(); ++l) mat.SetLayerTextureLODBias(l, 1.0f);
      skyTextures[1] = mat.GetLayerTexture(0);
    }
  }
  currentSkySprite = skySprites[0];
  planeOfSky = 0;
  if (lavaHead >= 0) {
    VIParticleDefinition *d = particleSystem->ParticleDefinition(lavaHead);
    d->SetDeltaSpawn(7.5f);
    d->SetLifespan(d->Lifespan() * 0.6f);
  }
  // Must stay in the order of the material enum, as the loop pairs the two by index.
  const int textures[kMaterials] = {rain, snow, splashTexture, starTexture, patchTexture};
  for (int i = 0; i < kMaterials; ++i)
    if (materials[i] >= 0) raster->Material(materials[i])->SetLayerTexture(0, textures[i], *raster, *scene.GetDictionary());
  currentSkyTexture = skyTextures[currentSky];
  resourcesSet = 1;
  return 0;
}

// Each handle is set to -1 once released, so a second call does nothing and Init knows to make new
// ones.
void VIAtmosphere::releaseMaterials(VIScene &scene) {
  if (!raster || !scene.GetDictionary()) return;
  for (int32_t &h : materials)
    if (h >= 0) {
      raster->ReleaseMaterial(h, *scene.GetDictionary());
      h = -1;
    }
}

// The rain loops are stopped first, while resourcesSet still tells that they may be playing.
int VIAtmosphere::Clear(VIScene &scene) {
  if (resourcesSet) stopRainLoops(scene);
  releaseMaterials(scene);
  ClearAllFireballs();
  for (Fireball &f : fireballs) {
    f.head.Destroy();
    f.impact.Destroy();
  }
  ClearAllSplashes();
  resourcesSet = 0;
  intensity = lavaIntensity = 0.0f;
  return 0;
}

void VIAtmosphere::stopRainLoops(VIScene &scene) {
  VISoundDevice *device = scene.GetSoundDevice();
  for (int32_t &loop : rainLoops) {
    // The handle is dropped even when there is no sound device, so a stale loop is not stopped
    // later.
    if (loop >= 0 && device) device->Stop(loop);
    loop = -1;
  }
}

// Sets frameStep, in seconds from millisecond times, for all the steps below and for RenderStars,
// so it has to run before RenderSky in a frame.
int VIAtmosphere::Update(VIScene &scene, VICamera &camera, long time, float hour, float outdoors) {
  if (!resourcesSet) return 0;
  previousTime = lastTime;
  lastTime = time;
  frameStep = static_cast<float>(time - previousTime) * 0.001f;

  // A day is one full turn. At hour 0 the sun is at (0, -35), straight below; at 6 at (35, 0); at
  // 12 at (0, 35), overhead. The moon has the opposite signs and half a turn more.
  float a = hour * kPi / 12.0f;
  VIMatrix44 roll;
  roll.RotateZ(a);
  sunMatrix = roll;
  sunMatrix[3] = VIVect4(35.0f * std::sin(a), -35.0f * std::cos(a), 0.0f, 1.0f);
  VIMatrix44 scale;
  scale.Identity();
  scale.Scale(sunScale);
  // The scale is applied before the sun's placement, so the corona shrinks about its own centre
  // and stays on the sun. It uses the sunScale left by the previous update, as the steps below set
  // the new one.
  coronaMatrix.Mul(scale, sunMatrix);
  moonMatrix.RotateZ(a + kPi);
  moonMatrix[3] = VIVect4(-35.0f * std::sin(a), 35.0f * std::cos(a), 0.0f, 1.0f);

  ProcessWeather(scene, camera);
  // Zero means that no fade is running, which is why fades start at 0.00001 and not at 0.
  if (transition != 0.0f)
    ProcessTransitions(scene, hour, outdoors);
  else
    steadyStars(hour);
  processThunder(scene, outdoors);
  return 0;
}

// Used between fades. The stars are full at midnight, gone from 6 to 18, and linear in between:
// hours 3 and 21 both give 0.5. An overcast sky hides them and shrinks the corona to nothing.
void VIAtmosphere::steadyStars(float hour) {
  if (currentOvercast) {
    sunScale = 0.0f;
    starBrightness = 0.0f;
    return;
  }
  sunScale = 1.0f;
  if (hour < 6.0f)
    starBrightness = 1.0f - hour / 6.0f;
  else if (hour > 18.0f)
    starBrightness = (hour - 18.0f) / 6.0f;
  else
    starBrightness = 0.0f;
}

int VIAtmosphere::RenderSky(VIScene &scene, VICamera &camera) {
  if (!resourcesSet || !raster) return 0;
  VIMatrix44 view = camera.view;
  // Dropping the camera's translation keeps the sky centred on the viewer, so it turns with the
  // camera but does not come nearer.
  view[3] = VIVect4(0.0f, 0.0f, 0.0f, 1.0f);
  if (currentSkySprite >= 0 && scene.IsSprite(currentSkySprite)) {
    raster->SetModelView(view);
    // The dome is drawn first; as it ignores depth, it would paint over the sun, moon and stars if
    // it came later.
    scene.RasterSprite(camera, currentSkySprite, 3);
  }
  // Sun, corona, moon and stars belong to the main plane only.
  if (planeOfSky != 0) return 0;
  if (sunShown) {
    const std::pair<int, const VIMatrix44 *> parts[3] = {{sun, &sunMatrix}, {corona, &coronaMatrix}, {moon, &moonMatrix}};
    for (const auto &part : parts) {
      if (part.first < 0 || !scene.IsSprite(part.first)) continue;
      VIMatrix44 m;
      m.Mul(*part.second, view);
      raster->SetModelView(m);
      scene.RasterSprite(camera, part.first, 3);
    }
  }
  raster->SetModelView(view);
  RenderStars(scene, camera);
  return 0;
}

// Moves the shooting star and the twinkle on by frameStep as it draws, so a second call in the
// same frame would run them at double speed. While the stars are dark both stand still.
void VIAtmosphere::RenderStars(VIScene &, VICamera &) {
  raster->SetFog(0, 0.0f, 0.0f, VIColor32F());
  if (starBrightness > 0.0f) {
    // The shooting star.
    bool drawShooting = false;
    VIVect3 shootingAt;
    float shootingColour = 0.0f;
    if (shootingTimer > 0.0f) {
      shootingTimer -= frameStep;
    } else {
      // Progress 0 means no shooting star is under way. The tiny start value marks it as chosen;
      // it is first drawn on the next call.
      if (shootingProgress == 0.0f) {
        float a1 = static_cast<float>(randomByte()) * 3.9f * 0.012319969f;
        float a2 = static_cast<float>(randomByte()) * 3.9f * 0.012319969f;
        shootingStart = VIVect3(100.0f * std::sin(a1), 100.0f, 100.0f * std::cos(a1));
        shootingEnd = VIVect3(100.0f * std::sin(a2), 0.0f, 100.0f * std::cos(a2));
        shootingProgress = 0.00001f;
      } else {
        // Crossing takes five seconds, then a pause of 10 to 25 seconds follows.
        shootingProgress += 0.2f * frameStep;
        if (shootingProgress >= 1.0f) {
          shootingProgress = 0.0f;
          shootingTimer = 10.0f + static_cast<float>(hostRand() % 16);
        } else {
          float p = shootingProgress;
          shootingAt = VIVect3(shootingStart.x + (shootingEnd.x - shootingStart.x) * p,
                               shootingStart.y + (shootingEnd.y - shootingStart.y) * p,
                               shootingStart.z + (shootingEnd.z - shootingStart.z) * p);
          float c = 0.7f + centred() * 0.3f;
          // Brightens over the first fifth of the path and fades over the rest: factor 0.5 at p =
          // 0.1, 1 at 0.2, 0.5 at 0.6, 0 at 1. Both pieces meet at 1, so there is no jump.
          c *= p < 0.2f ? p * 5.0f : 1.0f - (p - 0.2f) * 1.25f;
          shootingColour = std::clamp(c, 0.0f, 1.0f);
          drawShooting = true;
        }
      }
    }
    int k = static_cast<int>(twinklePhase);
    twinklePhase += 15.0f * frameStep;
    // Keeps the phase in 0 up to 32, the table's length, after a long or negative step.
    if (!(twinklePhase < 32.0f) || twinklePhase < 0.0f) twinklePhase = std::fmod(std::fabs(twinklePhase), 32.0f);
    raster->SetMaterial(materials[kStarMaterial]);
    drawBillboards(*raster, kStars + (drawShooting ? 1 : 0), [&](int i, VIBillboard *rec) {
      // The index just past the last star is the shooting star, asked for only when drawShooting
      // added one record.
      if (i == kStars) {
        const float c = shootingColour;
        putBillboard(rec, shootingAt, 0.5f, 0.5f, VIColor32F(c, c, c, 1.0f));
        return;
      }
      float b = twinkle[(k + starPhases[i]) & 31] * starBrightness;
      putBillboard(rec, stars[i].position, stars[i].size, stars[i].size, VIColor32F(b, b, b, 1.0f));
    });
  }
  if (patchBrightness > 0.0f) {
    // The cap is reached once patchBrightness passes one third.
    float v = std::min(patchBrightness * 0.45f, 0.15f);
    raster->SetMaterial(materials[kPatchMaterial]);
    drawBillboards(*raster, kPatchesUsed, [&](int i, VIBillboard *rec) {
      putBillboard(rec, patches[i].position, patches[i].size, patches[i].size, VIColor32F(v, v, v, 1.0f));
    });
  }
}

// --- transitions ---

void VIAtmosphere::startSkyTransition(SKYTYPE type, float progress) {
  transition = progress;
  pendingSky = targetSky = type;
  if (currentWeather != WX_NONE) {
    // Under weather the sky stays overcast: only its type changes.
    currentSky = type;
    transition = 0.0f;
    return;
  }
  targetSkyTexture = skyTextures[type >= 0 && type <= 2 ? type : 1];
  targetOvercast = type == SKY_DARKCLOUDS ? 1 : 0;
}

// Any weather fades to the dark cloud texture and an overcast sky. WX_NONE fades back to what
// currentSky asks for, so a dark cloud sky stays overcast after the rain.
void VIAtmosphere::startWeatherTransition(WXTYPE type, float progress) {
  transition = progress;
  pendingWeather = targetWeather = type;
  if (type != WX_NONE) {
    targetOvercast = 1;
    targetSkyTexture = skyTextures[2];
  } else {
    targetSkyTexture = skyTextures[currentSky >= 0 && currentSky <= 2 ? currentSky : 1];
    targetOvercast = currentSky == SKY_DARKCLOUDS ? 1 : 0;
  }
}

int VIAtmosphere::SetDefaultSky(SKYTYPE type, bool immediately) {
  if (!resourcesSet) return -1;
  // While a fade runs the request is only noted: a later one replaces it, and immediately has no
  // effect. ProcessTransitions takes it up when the fade ends.
  if (transition != 0.0f) {
    pendingSky = type;
    return 0;
  }
  // A progress of 1 makes the next Update finish the change in one step; the change does not
  // happen inside this call.
  if (type != currentSky) startSkyTransition(type, immediately ? 1.0f : 0.00001f);
  return 0;
}

int VIAtmosphere::SetWeather(WXTYPE type, bool immediately) {
  if (!resourcesSet) return -1;
  if (transition != 0.0f) {
    pendingWeather = type;
    return 0;
  }
  if (type != currentWeather) startWeatherTransition(type, immediately ? 1.0f : 0.00001f);
  return 0;
}

// How overcast the sky is, from 0 to 1. A quarter of the way into a fade this gives 0.25 when
// clouds come, 0.75 when they go, and 1 throughout a fade between two overcast states.
float VIAtmosphere::GetOvercastInterp() const {
  if (!currentOvercast && !targetOvercast) return 0.0f;
  if (!currentOvercast && targetOvercast) return transition;
  if (currentOvercast && !targetOvercast) return 1.0f - transition;
  return 1.0f;
}

// Takes s from 0 (hidden) to 255 (full). Only alpha changes, so the layers keep their colours.
void VIAtmosphere::setSunAlpha(VIScene &scene, int s) {
  sunShown = s != 0 ? 1 : 0;
  struct Alpha {
    uint8_t a;
  };
  auto set = [](VIMaterial &m, int l, void *d) {
    VIColor32 c = m.GetLayerColor(l);
    c.a = static_cast<Alpha *>(d)->a;
    return m.SetLayerColor(l, c);
  };
  Alpha sunAlpha{static_cast<uint8_t>(s)};
  forEachLayer(scene, sun, set, &sunAlpha);
  forEachLayer(scene, moon, set, &sunAlpha);
  // The corona loses alpha twice as fast as the sun: s = 200 gives 145, and from 127 down it is 0.
  Alpha coronaAlpha{static_cast<uint8_t>(std::max(255 - 2 * (255 - s), 0))};
  forEachLayer(scene, corona, set, &coronaAlpha);
  sunScale = static_cast<float>(s) / 255.0f;
}

// A settled sky has a base layer at alpha 255 and the same texture over it at 64. The first half
// of the fade brings the new base in while the old overlay goes out; the second half brings in the
// new overlay. Only the first material of the sprite's palette is faded.
void VIAtmosphere::crossFade(VIScene &scene, float p) {
  int pal = spritePalette(scene, currentSkySprite);
  if (pal < 0 || raster->GetMaterialPalSize(pal) == 0) return;
  int h = raster->GetMaterialPalEntry(pal, 0);
  if (h < 0) return;
  VIMaterial &m = *raster->Material(h);
  VIDictionary &dict = *scene.GetDictionary();
  auto alpha = [&](int layer, int a) {
    VIColor32 c = m.GetLayerColor(layer);
    c.a = static_cast<uint8_t>(std::clamp(a, 0, 255));
    m.SetLayerColor(layer, c);
  };
  if (p < 0.5f) {
    m.SetLayerBlendMode(0, VIAlphaBlendAlpha);
    if (m.GetNumLayers() != 3) {
      if (m.GetNumLayers() < 2) m.SetNumLayers(2, *raster, dict);
      m.SetNumLayers(3, *raster, dict);
      // Opens a gap in the middle: the old overlay goes to layer 2 before the base is copied over
      // layer 1. The other order would lose the overlay.
      m.CopyLayer(1, 2, *raster, dict);
      m.CopyLayer(0, 1, *raster, dict);
    }
    m.SetLayerTexture(1, targetSkyTexture, *raster, dict);
    // At p = 0.25 the new texture has alpha 127 and the old overlay 32; at p = 0.5 they would
    // reach 255 and 0.
    alpha(1, static_cast<int>(2.0f * p * 255.0f));
    alpha(2, static_cast<int>(2.0f * (0.5f - p) * 64.0f));
  } else if (p < 1.0f) {
    if (m.GetNumLayers() != 2) {
      if (m.GetNumLayers() >= 3) {
        // The new texture drops to the base and the faded overlay to layer 1, in this order so
        // that neither is overwritten before it is copied. The spare top layer is then cut.
        m.CopyLayer(1, 0, *raster, dict);
        m.CopyLayer(2, 1, *raster, dict);
      }
      m.SetNumLayers(2, *raster, dict);
    }
    m.SetLayerTexture(1, targetSkyTexture, *raster, dict);
    // Rises from 0 to 64 over the second half, 32 at p = 0.75.
    alpha(1, static_cast<int>(2.0f * (p - 0.5f) * 64.0f));
  } else {
    // The end state is set outright, so it is right even when the fade jumped here without the
    // earlier halves.
    if (m.GetNumLayers() < 2) m.SetNumLayers(2, *raster, dict);
    m.SetLayerTexture(0, targetSkyTexture, *raster, dict);
    m.SetLayerTexture(1, targetSkyTexture, *raster, dict);
    alpha(0, 255);
    alpha(1, 64);
  }
}

void VIAtmosphere::ProcessTransitions(VIScene &scene, float hour, float outdoors) {
  bool wasOvercast = currentOvercast != 0;
  starBrightness = hour < 6.0f ? 1.0f - hour / 6.0f : (hour > 18.0f ? (hour - 18.0f) / 6.0f : 0.0f);
  // A full fade takes 30 seconds of frame time.
  float p = transition + frameStep / 30.0f;
  if (!(p < 1.0f)) p = 1.0f;
  transition = p;

  int s;
  bool willBeOvercast = targetOvercast != 0;
  if (!wasOvercast && willBeOvercast) {
    // At p = 0.25 the sun's alpha is 255 - 63 = 192, which gives the corona 129.
    s = 255 - static_cast<int>(std::floor(255.0f * p));
    starBrightness *= 1.0f - p;
  } else if (wasOvercast && !willBeOvercast) {
    s = static_cast<int>(std::floor(255.0f * p));
    starBrightness *= p;
  } else if (wasOvercast && willBeOvercast) {
    s = 0;
    starBrightness = 0.0f;
  } else {
    s = 255;
  }
  setSunAlpha(scene, s);
  weatherTransition(scene, p, outdoors);
  crossFade(scene, p);

  // This follows the calls above because they need p = 1 with the old state and targets still in
  // place. Zeroing transition must come before the next fade is started, which sets it again. When
  // both sky and weather are waiting, the sky is started first.
  if (p >= 1.0f) {
    currentOvercast = targetOvercast;
    currentSkyTexture = targetSkyTexture;
    currentWeather = targetWeather;
    currentSky = targetSky;
    transition = 0.0f;
    if (pendingSky != currentSky)
      startSkyTransition(pendingSky, 0.00001f);
    else if (pendingWeather != currentWeather)
      startWeatherTransition(pendingWeather, 0.00001f);
  }
}

int VIAtmosphere::SetPlaneOfSky(int plane) {
  // Without a second plane the call changes nothing and still returns 0.
  if (skySprites[1] < 0) return 0;
  planeOfSky = plane ? 1 : 0;
  currentSkySprite = skySprites[planeOfSky];
  return 0;
}

int VIAtmosphere::SetSkyColor(VIScene &scene, const VIColor32 &colour) {
  if (!resourcesSet) return -1;
  VIColor32 c = colour;
  return forEachLayer(
      scene, currentSkySprite,
      [](VIMaterial &m, int l, void *d) {
        const VIColor32 &in = *static_cast<VIColor32 *>(d);
        // The layer's own alpha is kept, since crossFade uses it to blend the layers.
        VIColor32 k = m.GetLayerColor(l);
        k.r = in.r;
        k.g = in.g;
        k.b = in.b;
        return m.SetLayerColor(l, k);
      },
      &c);
}
