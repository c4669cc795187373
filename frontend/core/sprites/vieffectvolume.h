// Effect volumes: boxes of the scene filled with a cheap, self-running
// ambient effect (falling leaves, light shafts, ground fog, a dust storm)
// that follows the hour and fades with the camera's distance, and the
// scene sprite (kind 14) that places one.
#pragma once

#include <cstdint>

#include "frontend/core/math/vibvolume.h"
#include "frontend/core/math/vimatrix44.h"
#include "frontend/core/sprites/visprite.h"
#include "frontend/core/math/vivect.h"

class VICamera;
class VIScene;

enum VIEffectVolumeType : int32_t {
  VIEffectVolumeNone = 0,
  VIEffectVolumeFallingLeaves = 1,
  VIEffectVolumeLightShafts = 2,
  VIEffectVolumeGroundFog = 3,
  VIEffectVolumeDustStorm = 4,
};

struct VIFallingLeaf {
  int32_t state;  // 0 free, 1 falling, 2 landed
  int32_t kind;
  float frame;
  float x, y, z;
  float floor;
  float fallSpeed;
  float life;
};

struct VILightShaft {
  int32_t state;
  float x, y, z;
  float halfWidth;
  float length;
  float age;
  float lifetime;
};

struct VIFogPuff {
  int32_t state;
  float x, y, z;
  int32_t card;
  float widthScale, heightScale;
  float age;
  float lifetime;
};

struct VIDustPuff {
  int32_t state;
  float startX, startY, startZ;
  int32_t card;
  int32_t startCard;
  float widthScale, heightScale;
  float age;
  float turns;
  float lifetime;
  float recipLifetime;
  float endX, endY, endZ;
};

class VIEffectVolume {
 public:
  // The largest record count a volume takes: a box or density that asks for
  // more (or for a count that is not a number) is refused.
  static constexpr float kMaxParticles = 65536.0f;
  // The largest box edge a volume fills.
  static constexpr float kMaxEdge = 100000.0f;

  uint64_t mLastTime = 0;
  VIBBox mBounds;
  int32_t mFirstFill = 1;
  VIEffectVolumeType mType = VIEffectVolumeNone;
  float mIntensity = 1.0f;
  float mDensity = 1.0f;
  float mFadeRange = 20.0f;
  float mStartHour = 0.0f, mEndHour = 0.0f;
  uint32_t mFlags = 0;
  int32_t mSurface[2] = {-1, -1};
  int32_t mRealloc = 1;
  int32_t mMaterial[2] = {-1, -1};
  int32_t mNumParticles = 0;
  void *mParticles = nullptr;
  float mTimeFade = 1.0f;
  float mDistFade = 1.0f;

  static VIScene *mScene;
  static VIVect3 sFogCard[8][4];
  static VIVect3 sDustCard[60][4];
  static VIVect3 sFallEffect[2][30][4];

  static int GlobalInit(VIScene *scene);
  static void GlobalFree();

  VIEffectVolume() = default;
  // The particle block goes with the volume even when its owner never
  // called Free (a scene cleared without releasing its sprites).
  ~VIEffectVolume() { FreeParticles(); }
  VIEffectVolume(const VIEffectVolume &) = delete;
  VIEffectVolume &operator=(const VIEffectVolume &) = delete;

  int Init(const VIBBox &box);
  void Free();
  void SetType(VIEffectVolumeType type, float density);
  VIEffectVolumeType Type() const { return mType; }
  float Density() const { return mDensity; }
  unsigned int Flags() const { return mFlags; }
  int Surface(int i) const { return mSurface[i]; }
  void SetDensity(float d) {
    mDensity = d;
    mRealloc = 1;
  }
  void SetFlags(unsigned int f) { mFlags = f; }
  void OnResize(const VIBBox &box);
  int AttachSurface(int index, int surface);
  int DetachSurface(int index);
  int DetachAllResources();
  // -1 when the storage cannot be had, or when the box or density asks for
  // no sensible count (not finite, or beyond kMaxParticles).
  int AllocParticles();
  void FreeParticles();
  int Process(float nominal);
  int Render(VICamera &camera, VIMatrix44 &inverseWorld);
  VIMatrix44 PrepareBillboardTransform(const VIMatrix44 &rotation, const VIMatrix44 &inverseWorld, VIMatrix44 *out);

  // The two visibility factors by themselves.
  static float CalcTimeFade(float start, float end, float t);
  static float CalcDistFade(float d, float range);
  // What the density leaves of the opacity of shafts, fog and dust: 1 at
  // density 0, a half at density 1.
  float densityOpacity() const { return 0.5f + 0.5f * (1.0f - mDensity); }

  int ProcessFallingLeaves(float dt);
  int ProcessLightShafts(float dt);
  int ProcessGroundFog(float dt);
  int ProcessDustStorm(float dt);
  int RenderFallingLeaves(VICamera &camera, VIMatrix44 &inverseWorld);
  int RenderLightShafts(VICamera &camera, VIMatrix44 &inverseWorld);
  int RenderGroundFog(VICamera &camera, VIMatrix44 &inverseWorld);
  int RenderDustStorm(VICamera &camera, VIMatrix44 &inverseWorld);

 private:
  template <class T>
  T *records() const {
    return static_cast<T *>(mParticles);
  }
  void beginDraw();
  VIMatrix44 facingCamera(VICamera &camera, VIMatrix44 &inverseWorld);
  void drawCard(VIMatrix44 &m, const VIVect3 card[4], float width, float height, const VIVect3 &centre, float alpha);
  void drawQuad(const VIVect3 c[4], float alpha);
  // The record count the box and density ask for; -1 when refused.
  int wantedCount() const;
};

class VIEffectVolumeSprite : public VISprite {
 public:
  VIBBox mVolumeBox;
  VIEffectVolume mEffectVolume;

  VIEffectVolumeSprite() { type = VISpriteEffectVolume; }
  int Init(const VIBBox &box);
  VIEffectVolume *EffectVolume() { return &mEffectVolume; }

  int GetInstType(const VIScene &scene) const override;
  int Raster(VICamera &camera, VIScene &scene, VIRaster &raster, unsigned int pass) override;
  int Collide(VICollSphere &sphere, VISceneFilter &filter, VIScene &scene, VICollide &collide) override;
  int Collide(VICollRay &ray, VISceneFilter &filter, VIScene &scene, VICollide &collide) override;
  int Pick(VIPickSegment &segment, VISceneFilter &filter, VIScene &scene, VIRaster &raster) override;
  int Copy(VIScene &scene, VIRaster *raster, VISoundDevice *sound, VICollide &collide, int permanent) override;
  int Release(VIScene &scene, VIDictionary &dictionary, VIRaster *raster, VISoundDevice *sound,
              VICollide &collide) override;
};
