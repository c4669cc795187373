#include "frontend/core/sprites/visprite.h"

#include <cmath>
#include <new>

#include "frontend/core/render/vicolorbuffer.h"
#include "frontend/core/sprites/vicsprite.h"
#include "frontend/core/sprites/vieffectvolume.h"
#include "frontend/core/sprites/vigroupsprite.h"
#include "frontend/core/sprites/vihsprite.h"
#include "frontend/core/sprites/vinamesprite.h"
#include "frontend/core/fx/viparticlesystem.h"
#include "frontend/core/sprites/vipointlight.h"
#include "frontend/core/render/viraster.h"
#include "frontend/core/scene/viscene.h"
#include "frontend/core/sprites/visimplesprite.h"
#include "frontend/core/sprites/visoundsprite.h"

int VISprite::GetInstType(const VIScene &) const { return 0; }
int VISprite::Raster(VICamera &, VIScene &, VIRaster &, unsigned int) { return 0; }
int VISprite::Collide(VICollSphere &, VISceneFilter &, VIScene &, VICollide &) { return 0; }
int VISprite::Collide(VICollRay &, VISceneFilter &, VIScene &, VICollide &) { return 0; }
int VISprite::Pick(VIPickSegment &, VISceneFilter &, VIScene &, VIRaster &) { return 0; }
int VISprite::QueryIntersection(const VIBBox &, VIQueryTriList &, const VIMatrix44 &, VIScene &) { return 0; }
int VISprite::Copy(VIScene &, VIRaster *, VISoundDevice *, VICollide &, int) { return -1; }
int VISprite::Release(VIScene &, VIDictionary &, VIRaster *, VISoundDevice *, VICollide &) { return -1; }

void VISprite::CopyBase(const VISprite &from) {
  box = from.box;
  sphere = from.sphere;
  range = from.range;
}

int VISprite::QueryEmitters(VIScene &, const VIMatrix44 &objectToCamera, VIEmitterQuery &query) {
  if (query.type != type) return 0;
  const VIVect4 &t = objectToCamera[3];
  VIVect3 position(t.x, t.y, t.z);
  const VIVect4 &r0 = objectToCamera[0];
  float scale = VIVect3(r0.x, r0.y, r0.z).Magnitude();
  // The apparent size of the bounding sphere: the query keeps the emitters
  // that look largest from the camera.
  return query.Add(sphere.radius * scale / position.Magnitude(), objectToCamera);
}

VISprite *VISprite::NewCopy(VIScene &scene, int permanent, int &h) const {
  h = scene.CreateSprite(type, permanent);
  if (h < 0) return nullptr;
  VISprite *copy = scene.Sprite(h);
  copy->CopyBase(*this);
  copy->type = type;
  return copy;
}

int VISprite::AbandonCopy(VIScene &scene, int handle) {
  scene.ReleaseSprite(handle);
  return -1;
}

int VIActor::CalcObjectToWorld() {
  objectToWorld.Transform(orientation, scale, location);
  return 0;
}

int VISceneFilter::FilterActor(VIScene &, int actor) { return actor == excludedActor; }

int VISceneFilter::Init() { return Init(-1); }

int VISceneFilter::Init(int actor) {
  excludedActor = actor;
  hitActor = -1;
  hitSprite = -1;
  hitExtra = -1;
  return 0;
}

int VIActorFilter::FilterActor(VIScene &, int actor) { return actor == excludedActor; }

int VIEmitterQuery::Init(int n, VISpriteType t) {
  type = t;
  maximum = n;
  actor = -1;
  sprite = -1;
  // One node beyond the maximum: the insertion that overflows comes before
  // the erasure that trims it.
  return entries.Init(n + 1) < 0 ? -1 : 0;
}

int VIEmitterQuery::Clear() {
  while (entries.Size() > 0) entries.Erase(entries.Begin());
  actor = -1;
  sprite = -1;
  return 0;
}

int VIEmitterQuery::Add(float key, const VIMatrix44 &objectToCamera) {
  VIEmitterEntry entry;
  entry.actor = actor;
  entry.sprite = sprite;
  entry.objectToCamera = objectToCamera;
  if (entries.Insert(key, entry) < 0) return -1;
  if (entries.Size() > maximum) entries.Erase(entries.Begin());
  return 0;
}

int VIStaticLighting::Init(int n) {
  if (colorBuffers.Init(n) < 0) return -1;
  for (int i = 0; i < n; ++i) colorBuffers[i] = -1;
  return 0;
}

int VIStaticLighting::ShareResources(VIRaster &raster) {
  for (int i = 0; i < colorBuffers.Size(); ++i) raster.ShareColorBuffer(colorBuffers[i]);
  return 0;
}

int VIStaticLighting::ReleaseResources(VIRaster &raster, VIDictionary &dictionary) {
  for (int i = 0; i < colorBuffers.Size(); ++i) raster.ReleaseColorBuffer(colorBuffers[i], dictionary);
  return 0;
}

// --- markers ---

void VIMarkerSprite::ClampScale(VIMatrix44 &m) {
  for (int r = 0; r < 3; ++r) {
    VIVect4 &row = m[r];
    float s = 1.0f / std::sqrt(row.x * row.x + row.y * row.y + row.z * row.z);
    if (s < 0.25f) {
      float k = s * 4.0f;
      row.x *= k;
      row.y *= k;
      row.z *= k;
    }
  }
}

int VIMarkerSprite::RasterMarker(VICamera &camera, VIScene &scene, VIRaster &raster, unsigned int pass, int marker) {
  if (marker == -1) return 0;
  VIMatrix44 m = raster.GetModelView();
  ClampScale(m);
  raster.SetModelView(m);
  scene.RasterUISprite(camera, marker, pass);
  return 0;
}

int VIMarkerSprite::PickMarker(VIPickSegment &segment, VISceneFilter &filter, VIScene &scene, VIRaster &raster,
                               int marker) {
  if (marker == -1) return 0;
  VIMatrix44 m = raster.GetModelView();
  ClampScale(m);
  raster.SetModelView(m);
  return scene.PickSprite(segment, filter, marker);
}

// --- the classes by type ---

VISprite *VINewSprite(VISpriteType type) {
  switch (type) {
    case VISpriteSimple: return new (std::nothrow) VISimpleSprite;
    case VISpritePoint: return new (std::nothrow) VIPointSprite;
    case VISpriteSkin: return new (std::nothrow) VISkinSprite;
    case VISpriteName: return new (std::nothrow) VINameSprite;
    case VISpriteLOD: return new (std::nothrow) VILODSprite;
    case VISpritePointLight: return new (std::nothrow) VIPointLight;
    case VISpriteSound: return new (std::nothrow) VISoundSprite;
    case VISpriteGroup: return new (std::nothrow) VIGroupSprite;
    case VISpriteStreamAudio: return new (std::nothrow) VIStreamAudioSprite;
    case VISpriteParticle: return new (std::nothrow) VIParticleSprite;
    case VISpriteFlora: return new (std::nothrow) VIFloraSprite;
    case VISpriteHier: return new (std::nothrow) VIHSprite;
    case VISpriteCharacter: return new (std::nothrow) VICSprite;
    case VISpriteEffectVolume: return new (std::nothrow) VIEffectVolumeSprite;
    default: return nullptr;
  }
}
