// The effect volume's own machinery: shared card geometry, materials,
// particle storage, the clock step, the two visibility factors and the
// billboard transform; and the scene sprite that places a volume.
#include "frontend/core/sprites/vieffectvolume.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "frontend/core/scene/vicamera.h"
#include "frontend/core/scene/vidictionary.h"
#include "frontend/core/render/vimaterial.h"
#include "frontend/core/render/viraster.h"
#include "frontend/core/scene/viscene.h"
#include "frontend/core/base/vitimer.h"

// Runs the parts that all effect volumes share and places a volume in the scene as a sprite.
// Setters such as SetDensity and OnResize only raise mRealloc; the next Process or Render then
// builds a fresh particle block. Raster calls Process and then Render, so Process works with the
// mDistFade and mTimeFade left by the frame before. The card tables and mScene are static, so
// GlobalInit has to run before a surface is attached or a volume drawn. SetType must come before
// AttachSurface, because it detaches both surfaces and the material's blend follows the type.
VIScene *VIEffectVolume::mScene = nullptr;
VIVect3 VIEffectVolume::sFogCard[8][4];
VIVect3 VIEffectVolume::sDustCard[60][4];
VIVect3 VIEffectVolume::sFallEffect[2][30][4];

namespace {

constexpr float kPi = 3.1415925f;

VIVect3 times(const VIVect3 &p, const VIMatrix44 &m) {
  VIVect3 out;
  m.Mul(p, out);
  return out;
}

// Transposed rotation, translation -t x R^T.
VIMatrix44 rigidInverse(const VIMatrix44 &m) {
  // A transpose inverts only a pure rotation, so m must carry no scale.
  VIMatrix44 r;
  r.Identity();
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) r[i][j] = m[j][i];
  for (int j = 0; j < 3; ++j) r[3][j] = -(m[3][0] * r[0][j] + m[3][1] * r[1][j] + m[3][2] * r[2][j]);
  return r;
}

}  // namespace

int VIEffectVolume::GlobalInit(VIScene *scene) {
  mScene = scene;
  const VIVect3 quad[4] = {VIVect3(-0.5f, 0.5f, 0.0f), VIVect3(0.5f, 0.5f, 0.0f), VIVect3(0.5f, -0.5f, 0.0f),
                           VIVect3(-0.5f, -0.5f, 0.0f)};
  VIMatrix44 m;
  for (int i = 0; i < 8; ++i) {
    // Eight cards, 45 degrees apart.
    m.RotateZ(static_cast<float>(i) * 2.0f * kPi / 8.0f);
    for (int c = 0; c < 4; ++c) sFogCard[i][c] = times(quad[c], m);
  }
  for (int i = 0; i < 60; ++i) {
    // Sixty cards, 6 degrees apart and turning the other way. Card 60 would equal card 0, which is
    // why ProcessDustStorm can wrap its index at 60.
    m.RotateZ(-static_cast<float>(i) * 2.0f * kPi / 60.0f);
    for (int c = 0; c < 4; ++c) sDustCard[i][c] = times(quad[c], m);
  }
  for (int i = 0; i < 30; ++i) {
    float a = static_cast<float>(i) * 2.0f * kPi / 30.0f;
    VIMatrix44 ry, rx, rz;
    ry.RotateY(a);
    rx.RotateX(0.4f * std::sin(a));
    rz.RotateZ(-0.4f * std::cos(a));
    const VIVect3 leaf0[4] = {VIVect3(-0.1f, -0.5f, -0.1f), VIVect3(0.1f, -0.5f, -0.1f), VIVect3(0.1f, -0.5f, 0.1f),
                              VIVect3(-0.1f, -0.5f, 0.1f)};
    for (int c = 0; c < 4; ++c) {
      // The leaf sits half a unit below the origin and swings about it like a pendulum. Adding 0.5
      // afterwards brings the lowest point of the swing back to y = 0, so a record's y is the
      // leaf's height there.
      VIVect3 p = times(times(times(leaf0[c], ry), rx), rz);
      p.y += 0.5f;
      sFallEffect[0][i][c] = p;
    }
    VIMatrix44 rx1, ry1;
    rx1.RotateX(0.4f * std::sin(a));
    ry1.RotateY(0.23f * std::sin(a));
    for (int c = 0; c < 4; ++c) {
      // The second kind swings on a shorter arm and only wavers about the y axis, by up to 0.23
      // radians, where the first kind turns full circle.
      VIVect3 q(leaf0[c].x, -0.4f, leaf0[c].z);
      VIVect3 p = times(times(q, rx1), ry1);
      p.y += 0.4f;
      sFallEffect[1][i][c] = p;
    }
  }
  return 0;
}

// With mScene null, Render returns early and AttachSurface fails.
void VIEffectVolume::GlobalFree() { mScene = nullptr; }

int VIEffectVolume::Init(const VIBBox &box) {
  mBounds = box;
  mFirstFill = 1;
  // Drops any materials and particles the volume already holds, so Init may run twice, as it does
  // in Copy. The negative density means "keep the current one".
  SetType(VIEffectVolumeNone, -1.0f);
  mRealloc = 1;
  mDensity = 1.0f;
  mFadeRange = 20.0f;
  mLastTime = 0;
  mIntensity = 1.0f;
  mStartHour = mEndHour = 0.0f;
  mFlags = 0;
  return 0;
}

void VIEffectVolume::Free() {
  DetachAllResources();
  FreeParticles();
}

void VIEffectVolume::SetType(VIEffectVolumeType type, float density) {
  DetachAllResources();
  FreeParticles();
  mType = type;
  if (density >= 0.0f) mDensity = density;
  mRealloc = 1;
}

void VIEffectVolume::OnResize(const VIBBox &box) {
  mBounds = box;
  // The particle count follows the box size, so the old block cannot be kept.
  mRealloc = 1;
  mFirstFill = 1;
}

// A bad index or a surface of -1 is refused before the slot is touched. Without a raster or a free
// material the call fails with the slot left empty.
int VIEffectVolume::AttachSurface(int index, int surface) {
  if (surface == -1 || index < 0 || index > 1) return -1;
  if (mSurface[index] != -1) DetachSurface(index);
  VIRaster *raster = mScene ? mScene->GetRaster() : nullptr;
  mSurface[index] = surface;
  int h = raster ? raster->CreateMaterial(0) : -1;
  if (h < 0) {
    mSurface[index] = -1;
    return -1;
  }
  mMaterial[index] = h;
  VIMaterial &m = *raster->Material(h);
  m.Init(1);
  m.SetLayerFillType(0, VIMaterialFilled);
  m.SetLayerModulate(0, 1);
  VIAlphaBlendMode blend = VIAlphaBlendOpaque;
  if (mType == VIEffectVolumeFallingLeaves || mType == VIEffectVolumeGroundFog || mType == VIEffectVolumeDustStorm)
    blend = VIAlphaBlendAlpha;
  else if (mType == VIEffectVolumeLightShafts)
    blend = VIAlphaBlendAdditive;
  m.SetLayerBlendMode(0, blend);
  // The quads overlap and are drawn unsorted, so a depth write would let a near one cut out a
  // farther one drawn later. The depth test stays on so that solid scenery still hides them.
  m.SetZWrite(0);
  m.SetZTest(1);
  m.SetDither(0);
  m.SetLayerTexture(0, surface, *raster, *mScene->GetDictionary());
  return 0;
}

int VIEffectVolume::DetachSurface(int index) {
  if (index < 0 || index > 1) return -1;
  if (mMaterial[index] != -1) {
    VIRaster *raster = mScene ? mScene->GetRaster() : nullptr;
    if (raster) {
      raster->Material(mMaterial[index])->SetLayerTexture(0, -1, *raster, *mScene->GetDictionary());
      raster->ReleaseMaterial(mMaterial[index], *mScene->GetDictionary());
    }
    mMaterial[index] = -1;
  }
  mSurface[index] = -1;
  return 0;
}

int VIEffectVolume::DetachAllResources() {
  DetachSurface(0);
  DetachSurface(1);
  return 0;
}

// Leaves scale with width times height, the other effects with width alone. At density 1 a box 10
// wide and 5 high gets 20 leaves, 5 shafts or 200 puffs. A tiny box or a density of 0 still gets
// one record.
int VIEffectVolume::wantedCount() const {
  VIVect3 s = mBounds.Size();
  for (float v : {s.x, s.y, s.z})
    if (!std::isfinite(v) || std::fabs(v) > kMaxEdge) return -1;
  if (!std::isfinite(mDensity) || mDensity < 0.0f) return -1;
  float n;
  switch (mType) {
    case VIEffectVolumeFallingLeaves: n = s.x * s.y * 0.4f * mDensity; break;
    case VIEffectVolumeLightShafts: n = s.x * 0.5f * mDensity; break;
    case VIEffectVolumeGroundFog:
    case VIEffectVolumeDustStorm: n = s.x * 20.0f * mDensity; break;
    default: return 0;
  }
  // Has to come before the cast, since converting a float beyond the range of int is undefined.
  if (!std::isfinite(n) || n > kMaxParticles) return -1;
  int count = static_cast<int>(n);
  return count < 1 ? 1 : count;
}

// Zeroed memory means state 0, a free record, so the first step spawns them all. On failure
// mParticles stays null, and as the callers clear mRealloc regardless, nothing is tried again
// until a setter raises it.
int VIEffectVolume::AllocParticles() {
  FreeParticles();
  if (mType == VIEffectVolumeNone) return 0;
  size_t size;
  switch (mType) {
    case VIEffectVolumeFallingLeaves: size = sizeof(VIFallingLeaf); break;
    case VIEffectVolumeLightShafts: size = sizeof(VILightShaft); break;
    case VIEffectVolumeGroundFog: size = sizeof(VIFogPuff); break;
    case VIEffectVolumeDustStorm: size = sizeof(VIDustPuff); break;
    default: mFirstFill = 1; return 0;
  }
  int count = wantedCount();
  if (count < 0) return -1;
  mNumParticles = count;
  mParticles = std::calloc(static_cast<size_t>(count), size);
  if (!mParticles) return -1;
  mFirstFill = 1;
  return 0;
}

void VIEffectVolume::FreeParticles() {
  std::free(mParticles);
  // mNumParticles keeps its old value, so code that walks the records must test mParticles first.
  mParticles = nullptr;
}

int VIEffectVolume::Process(float) {
  uint64_t now = VITimer::GetTime();
  float step = static_cast<float>(static_cast<int32_t>(now - mLastTime)) * 0.001f;
  if (mRealloc) {
    AllocParticles();
    mRealloc = 0;
  }
  // mLastTime is left alone here, so short frames add up instead of being lost: with calls 7 ms
  // apart, the third one steps by 0.021 s.
  if (!(step >= 1.0f / 60.0f)) return 0;
  mLastTime = now;
  // After a long pause the effect moves on by a tenth of a second at most rather than jumping.
  if (step > 0.1f) step = 0.1f;
  switch (mType) {
    case VIEffectVolumeFallingLeaves: ProcessFallingLeaves(step); break;
    case VIEffectVolumeLightShafts: ProcessLightShafts(step); break;
    case VIEffectVolumeGroundFog: ProcessGroundFog(step); break;
    case VIEffectVolumeDustStorm: ProcessDustStorm(step); break;
    default: break;
  }
  return 0;
}

// Full strength up to three quarters of the range, then a straight ramp to 0. With range 20, a
// distance of 15 gives 1, 17.5 gives 0.5 and 20 gives 0. A distance that is not a number also
// gives 0.
float VIEffectVolume::CalcDistFade(float d, float range) {
  // A fade range of 0 or less (or not a number) shows nothing.
  if (!(range > 0.0f) || !std::isfinite(range) || !(d <= range)) return 0.0f;
  if (d < 0.75f * range) return 1.0f;
  float f = 1.0f - (d - 0.75f * range) / (0.25f * range);
  return f < 0.0f ? 0.0f : (f > 1.0f ? 1.0f : f);
}

float VIEffectVolume::CalcTimeFade(float a, float b, float t) {
  float diff = std::fabs(a - b);
  // Hours this close mean either no window or the whole day. Equal hours, which Init sets, give 1
  // all day; 6.0 to 6.2 gives 0.
  if (diff <= 0.25f) return a < b ? 0.0f : 1.0f;
  if (diff >= 23.75f) return a < b ? 1.0f : 0.0f;
  // A window over midnight is unrolled past 24. For 22 to 4, an hour of 2 becomes 26 and is tested
  // against 22 to 28.
  if (b < a) {
    if (t < b) t += 24.0f;
    b += 24.0f;
  }
  float f;
  if (a <= t && t <= b) {
    f = 1.0f;
  } else {
    // A five-minute ramp lies outside each end of the window, scaled by 12 to run from 0 to 1.
    // Moving t by a day first lets a ramp cross midnight: for 0 to 6, an hour of 23.95 becomes
    // -0.05 and gives 0.4.
    const float m = 1.0f / 12.0f;
    if (t > b + m)
      t -= 24.0f;
    else if (t < a - m)
      t += 24.0f;
    if (a - m < t && t <= a)
      f = (t - a + m) * 12.0f;
    else if (b <= t && t < b + m)
      f = (b + m - t) * 12.0f;
    else
      f = 0.0f;
  }
  return f < 0.0f ? 0.0f : (f > 1.0f ? 1.0f : f);
}

int VIEffectVolume::Render(VICamera &camera, VIMatrix44 &inverseWorld) {
  if (mRealloc) {
    AllocParticles();
    mRealloc = 0;
  }
  if (!mScene || !mScene->GetRaster()) return 0;
  VIRaster &raster = *mScene->GetRaster();
  VIMatrix44 world;
  // Taking the view back out of the model-view matrix leaves the sprite's own placement, whose
  // last row is its position.
  world.Mul(raster.GetModelView(), rigidInverse(camera.view));
  VIVect3 at(world[3].x, world[3].y, world[3].z);
  VIVect3 d(at.x - camera.eye.x, at.y - camera.eye.y, at.z - camera.eye.z);
  float dist = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
  mDistFade = CalcDistFade(dist, mFadeRange);
  // The stored 0 also makes the next Process hold the particles where they are.
  if (mDistFade == 0.0f) return 0;
  mTimeFade = CalcTimeFade(mStartHour, mEndHour, mScene->GetTimeOfDay());
  switch (mType) {
    case VIEffectVolumeFallingLeaves: RenderFallingLeaves(camera, inverseWorld); break;
    case VIEffectVolumeLightShafts: RenderLightShafts(camera, inverseWorld); break;
    case VIEffectVolumeGroundFog: RenderGroundFog(camera, inverseWorld); break;
    case VIEffectVolumeDustStorm: RenderDustStorm(camera, inverseWorld); break;
    default: break;
  }
  return 0;
}

// Carries a world-space rotation into the sprite's local space, so that the model-view matrix
// turns it back when the quad is drawn. Normalising the rows removes scale; a zero row stays zero
// instead of dividing by zero. The returned matrix takes plain world directions into local space.
VIMatrix44 VIEffectVolume::PrepareBillboardTransform(const VIMatrix44 &rotation, const VIMatrix44 &inverseWorld,
                                                     VIMatrix44 *out) {
  VIMatrix44 copy = inverseWorld;
  for (int r = 0; r < 3; ++r) {
    float len2 = copy[r].x * copy[r].x + copy[r].y * copy[r].y + copy[r].z * copy[r].z;
    float k = len2 > 0.0f ? 1.0f / std::sqrt(len2) : 0.0f;
    copy[r].x *= k;
    copy[r].y *= k;
    copy[r].z *= k;
  }
  if (out) out->Mul(rotation, copy);
  return copy;
}

void VIEffectVolume::beginDraw() {
  VIRaster &raster = *mScene->GetRaster();
  if (mMaterial[0] == -1)
    raster.SetSolidFillUIAVGMaterial();
  else
    raster.SetMaterial(mMaterial[0]);
}

void VIEffectVolume::drawQuad(const VIVect3 c[4], float alpha) {
  VIRaster &raster = *mScene->GetRaster();
  // The fan pivots on corner 0 and yields triangles 012, 023, 032 and 021: the quad once in each
  // winding, so it shows from both sides.
  static const int order[6] = {0, 1, 2, 3, 2, 1};
  static const VIVect2 uv[6] = {VIVect2(0, 0), VIVect2(1, 0), VIVect2(1, 1), VIVect2(0, 1), VIVect2(1, 1), VIVect2(1, 0)};
  raster.BeginTriFan();
  raster.Color(VIColor32F(1.0f, 1.0f, 1.0f, alpha));
  for (int i = 0; i < 6; ++i) {
    raster.UV(uv[i]);
    raster.Vertex(c[order[i]]);
  }
  raster.EndTriFan();
}

// --- the sprite ---

int VIEffectVolumeSprite::Init(const VIBBox &b) {
  box = b;
  sphere.Init(b);
  // Equal boxes keep the first Raster from seeing a resize.
  mVolumeBox = b;
  return mEffectVolume.Init(b);
}

int VIEffectVolumeSprite::GetInstType(const VIScene &) const { return 1; }

int VIEffectVolumeSprite::Raster(VICamera &camera, VIScene &scene, VIRaster &raster, unsigned int pass) {
  VIVect3 a = box.Size(), b = mVolumeBox.Size();
  VIVect3 d(a.x - b.x, a.y - b.y, a.z - b.z);
  // Compares sizes, not positions, with the box last filled. Moving the sprite or nudging an edge
  // does not restart the effect, but small changes add up until one axis differs by more than 1.
  if (d.x > 1.0f || d.x < -1.0f || d.y > 1.0f || d.y < -1.0f || d.z > 1.0f || d.z < -1.0f) {
    mVolumeBox = box;
    mEffectVolume.OnResize(mVolumeBox);
  }
  int marker = scene.GetStreamAudioUISprite();
  if (marker != -1) {
    VIMatrix44 mv = raster.GetModelView();
    raster.SetModelView(mv);
    scene.RasterUISprite(camera, marker, pass);
  }
  if (pass & 2u) {
    VIMatrix44 world;
    world.Mul(raster.GetModelView(), rigidInverse(camera.view));
    VIMatrix44 inverse = rigidInverse(world);
    // The argument is ignored; the step comes from the clock, so drawing twice in one frame does
    // not double the speed.
    mEffectVolume.Process(1.0f / 30.0f);
    mEffectVolume.Render(camera, inverse);
  }
  return 1;
}

int VIEffectVolumeSprite::Collide(VICollSphere &, VISceneFilter &, VIScene &, VICollide &) { return 0; }
int VIEffectVolumeSprite::Collide(VICollRay &, VISceneFilter &, VIScene &, VICollide &) { return 0; }

// Only the marker sprite can be picked; without one the volume cannot be selected here.
int VIEffectVolumeSprite::Pick(VIPickSegment &segment, VISceneFilter &filter, VIScene &scene, VIRaster &raster) {
  int marker = scene.GetStreamAudioUISprite();
  if (marker == -1) return 0;
  VIMatrix44 mv = raster.GetModelView();
  raster.SetModelView(mv);
  return scene.PickSprite(segment, filter, marker);
}

// Copies the settings, not the particles: mRealloc is left raised, so the copy fills itself on
// first use.
int VIEffectVolumeSprite::Copy(VIScene &scene, VIRaster *, VISoundDevice *, VICollide &, int permanent) {
  int h = scene.CreateSprite(type, permanent);
  if (h < 0) return -1;
  auto *copy = static_cast<VIEffectVolumeSprite *>(scene.Sprite(h));
  copy->Init(box);
  copy->type = type;
  copy->range = range;
  VIEffectVolume &v = copy->mEffectVolume;
  v.Init(box);
  // Follows Init, which would reset these values, and precedes AttachSurface, which needs the
  // type.
  v.SetType(mEffectVolume.mType, mEffectVolume.mDensity);
  v.mStartHour = mEffectVolume.mStartHour;
  v.mEndHour = mEffectVolume.mEndHour;
  v.SetFlags(mEffectVolume.mFlags);
  v.mFadeRange = mEffectVolume.mFadeRange;
  v.mIntensity = mEffectVolume.mIntensity;
  v.AttachSurface(0, mEffectVolume.mSurface[0]);
  v.AttachSurface(1, mEffectVolume.mSurface[1]);
  return h;
}

int VIEffectVolumeSprite::Release(VIScene &, VIDictionary &dictionary, VIRaster *, VISoundDevice *, VICollide &) {
  mEffectVolume.Free();
  // The volume's resources are already gone by now, even when the removal fails.
  if (id != 0 && dictionary.Remove(*this) < 0) return -1;
  return 0;
}
