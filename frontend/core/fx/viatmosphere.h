// The scene's sky and weather: a sky dome with sun, corona, moon, stars and
// shooting stars that follow the hour, a transition engine that cross-fades
// sky types and weather kinds over 30 seconds, rain and snow drops in a box
// before the camera with splashes, a stereo rain loop, thunder with
// lightning flashes and cloud patches, and the lava storm's fireballs.
#pragma once

#include <array>
#include <cstdint>

#include "frontend/core/math/vicolor.h"
#include "frontend/core/base/villist.h"
#include "frontend/core/math/vimatrix44.h"
#include "frontend/core/fx/viparticlesystem.h"
#include "frontend/core/sprites/visprite.h"
#include "frontend/core/math/vivect.h"

class VICamera;
class VIDictionary;
struct VIMaterial;
class VIRaster;
class VIScene;

// Rays of the weather meet every actor of the scene.
class WeatherFilter : public VISceneFilter {
 public:
  int FilterActor(VIScene &scene, int actor) override;
};

class VIAtmosphere {
 public:
  // 0 sunny, 1 the sky sprite's own texture, 2 dark clouds (overcast).
  enum SKYTYPE : int32_t { SKY_SUNNY = 0, SKY_DEFAULT = 1, SKY_DARKCLOUDS = 2 };
  // 0 none, 1 to 3 rain, 4 to 6 snow, each light, medium, heavy.
  enum WXTYPE : int32_t {
    WX_NONE = 0,
    WX_RAIN_LIGHT = 1,
    WX_RAIN = 2,
    WX_RAIN_HEAVY = 3,
    WX_SNOW_LIGHT = 4,
    WX_SNOW = 5,
    WX_SNOW_HEAVY = 6,
  };

  static constexpr int kParticles = 200;
  static constexpr int kSplashes = 200;
  static constexpr int kFireballs = 32;
  static constexpr int kStars = 128;
  static constexpr int kPatches = 32;
  static constexpr int kPatchesUsed = 14;
  // Three bytes a drop and a star; fixed uniform bytes.
  static const std::array<uint8_t, 600> sRainParticleDist;
  static const std::array<uint8_t, 384> mStarParticleDist;
  // Our names of the lava storm's two effect files.
  static constexpr const char *kLavaHeadName = "lavastorm_head.esf";
  static constexpr const char *kLavaImpactName = "lavastorm_impact.esf";

  struct Particle {
    VIVect3 offset;  // from the box centre
    VIColor32F colour;
    float groundHeight = -1.0e9f;
    int32_t onWater = 0;
  };
  struct Splash : public VILNode {
    VIVect3 position;
    float brightness = 0.0f;
    int32_t age = 0;
  };
  struct Fireball : public VILNode {
    VIVect3 start, target;
    float progress = 0.0f;
    float speed = 0.0f;
    int32_t impacted = 0;
    VIParticleEmitter head, impact;
  };
  struct Star {
    VIVect3 position;
    float size = 0.0f;
  };

  VIAtmosphere();
  ~VIAtmosphere();
  VIAtmosphere(const VIAtmosphere &) = delete;
  VIAtmosphere &operator=(const VIAtmosphere &) = delete;

  // Materials, drops, stars and tables; -1 when a material cannot be made.
  // The capacity is not used.
  int Init(long time, VIRaster &raster, int capacity);
  // -1 when a required resource is missing: the atmosphere stays unset.
  int SetResources(VIScene &scene);
  int Clear(VIScene &scene);
  int Update(VIScene &scene, VICamera &camera, long time, float hour, float outdoors);
  int RenderSky(VIScene &scene, VICamera &camera);
  int RenderWeather(VIScene &scene, VICamera &camera);

  int SetDefaultSky(SKYTYPE type, bool immediately);
  int SetWeather(WXTYPE type, bool immediately);
  int SetPlaneOfSky(int plane);
  int SetSkyColor(VIScene &scene, const VIColor32 &colour);
  float GetOvercastInterp() const;
  // 1 with the flash's brightness while a flash shows, else 0.
  int GetLightning(float &brightness);

  void SetIntensity(float v);
  float Intensity() const { return intensity; }
  void SetEffectMix(float v) { effectMix = v; }
  float EffectMix() const { return effectMix; }
  void SetLavastormIntensity(float v);
  float LavastormIntensity() const;
  void SetParticleScale(float v) { particleScale = v; }
  float ParticleScale() const { return particleScale; }
  void AddSplash(const VIVect3 &position);
  void ClearAllSplashes();
  void ClearAllFireballs();
  void ResetLightning();
  void RecomputeLightningPatches();

  // --- state, for the scene and tests ---
  int ResourcesSet() const { return resourcesSet; }
  float Transition() const { return transition; }
  SKYTYPE CurrentSkyType() const { return currentSky; }
  SKYTYPE TargetSkyType() const { return targetSky; }
  SKYTYPE PendingSkyType() const { return pendingSky; }
  WXTYPE CurrentWeather() const { return currentWeather; }
  WXTYPE TargetWeather() const { return targetWeather; }
  WXTYPE PendingWeather() const { return pendingWeather; }
  int CurrentOvercast() const { return currentOvercast; }
  int TargetOvercast() const { return targetOvercast; }
  float StarBrightness() const { return starBrightness; }
  float SunScale() const { return sunScale; }
  int SunShown() const { return sunShown; }
  int PlaneOfSky() const { return planeOfSky; }
  int CurrentSkySprite() const { return currentSkySprite; }
  int SkySprite(int plane) const { return skySprites[plane]; }
  int SunSprite() const { return sun; }
  int CoronaSprite() const { return corona; }
  int MoonSprite() const { return moon; }
  int SkyTexture(int type) const { return skyTextures[type]; }
  const VIMatrix44 &SunMatrix() const { return sunMatrix; }
  const VIMatrix44 &MoonMatrix() const { return moonMatrix; }
  float FrameStep() const { return frameStep; }
  const Particle &Drop(int i) const { return particles[i]; }
  Particle &Drop(int i) { return particles[i]; }
  const VIVect3 &BoxCentre() const { return boxCentre; }
  const Star &StarAt(int i) const { return stars[i]; }
  int ActiveSplashes() const { return splashActive.Length(); }
  int ActiveFireballs() const { return fireballActive.Length(); }
  const VILList &FireballList() const { return fireballActive; }
  int RainLoop(int i) const { return rainLoops[i]; }
  float ThunderCountdown() const { return thunderCountdown; }
  float FlashTrigger() const { return flashTrigger; }
  float FlashTime() const { return flashTime; }
  float FlashDuration() const { return flashDuration; }
  float StormDistance() const { return stormDistance; }
  float PatchBrightness() const { return patchBrightness; }
  int Material(int which) const { return materials[which]; }
  // Which of the five materials: rain, snow, splash, star, patch.
  enum { kRainMaterial = 0, kSnowMaterial, kSplashMaterial, kStarMaterial, kPatchMaterial, kMaterials };
  // Where a fireball whose offset falls close to the camera is moved.
  static void PushFireballOffset(float &x, float &z);
  // A drop's billboard size on the camera's tilt t (0 looking ahead).
  void DropSize(int kind, float tilt, float &width, float &height) const;
  static float Tilt(const VICamera &camera);

 private:
  struct DropKind {
    VIVect3 sway;
    VIVect3 fall;
    float width = 0.0f;
    float widthShrink = 0.0f;
    float heightShrink = 0.0f;
  };

  void ProcessWeather(VIScene &scene, VICamera &camera);
  void ProcessTransitions(VIScene &scene, float hour, float outdoors);
  void processThunder(VIScene &scene, float outdoors);
  void ProcessLavastorm(VIScene &scene, VICamera &camera);
  void groundScan(VIScene &scene, int i);
  // The ground under a point: 0 without a geometry hit.
  static int castDown(VIScene &scene, const VIVect3 &at, float &height, int &water);
  void steadyStars(float hour);
  void setSunAlpha(VIScene &scene, int s);
  void crossFade(VIScene &scene, float p);
  void weatherTransition(VIScene &scene, float p, float outdoors);
  void startSkyTransition(SKYTYPE type, float progress);
  void startWeatherTransition(WXTYPE type, float progress);
  void stopRainLoops(VIScene &scene);
  void RenderStars(VIScene &scene, VICamera &camera);
  void RenderSplashes(VIScene &scene);
  void releaseMaterials(VIScene &scene);
  int forEachLayer(VIScene &scene, int sprite, int (*fn)(VIMaterial &, int, void *), void *data);

  VIParticleSystem *particleSystem = nullptr;
  VIRaster *raster = nullptr;
  float boxSize = 10.0f;
  int32_t particleCount = kParticles;
  Particle particles[kParticles];
  float particleScale = 1.0f;
  VILList splashActive, splashFree;
  int32_t splashCount = 0;
  Splash splashes[kSplashes];
  int32_t splashTexture = -1;
  VIVect3 boxCentre;
  float intensity = 0.0f;
  float lavaIntensity = 0.0f;
  DropKind kinds[2];  // rain, snow
  float effectMix = 0.0f;
  float swayPhase = 0.0f;
  int32_t materials[kMaterials] = {-1, -1, -1, -1, -1};
  VIVect3 swayTable[64];
  float fallFactors[64] = {};
  float frameStep = 0.0f;
  int32_t resourcesSet = 0;
  int32_t skyTextures[3] = {-1, -1, -1};
  int32_t currentSkySprite = -1;
  int32_t skySprites[2] = {-1, -1};
  int32_t sun = -1, corona = -1, moon = -1;
  VIMatrix44 sunMatrix, coronaMatrix, moonMatrix;
  float sunScale = 1.0f;
  int32_t sunShown = 1;
  long lastTime = 0, previousTime = 0;
  int32_t currentOvercast = 0, targetOvercast = 0;
  int32_t currentSkyTexture = -1, targetSkyTexture = -1;
  WXTYPE currentWeather = WX_NONE, targetWeather = WX_NONE, pendingWeather = WX_NONE;
  float transition = 0.0f;
  SKYTYPE currentSky = SKY_DEFAULT, targetSky = SKY_DEFAULT, pendingSky = SKY_DEFAULT;
  int32_t planeOfSky = 0;
  float starBrightness = 1.0f;
  Star stars[kStars];
  uint8_t starPhases[kStars] = {};
  float twinkle[32] = {};
  int32_t starTexture = -1;
  float twinklePhase = 0.0f;
  float shootingTimer = 0.0f, shootingProgress = 0.0f;
  VIVect3 shootingStart, shootingEnd;
  float patchBrightness = 0.0f;
  int32_t patchTexture = -1;
  Star patches[kPatches];
  VILList fireballActive, fireballFree;
  int32_t fireballCount = 0;
  Fireball fireballs[kFireballs];
  int32_t lavaHead = -1, lavaImpact = -1;
  int32_t rainSound = -1, thunderSound = -1;
  int32_t rainLoops[2] = {-1, -1};
  float thunderCountdown = 0.0f, flashTrigger = 0.0f, flashTime = 0.0f, flashDuration = 0.0f, stormDistance = 0.0f;
  VIScene *owner = nullptr;
};
