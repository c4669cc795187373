#include "frontend/core/visprite.h"

#include <cmath>

#include "frontend/core/vicolorbuffer.h"
#include "frontend/core/viraster.h"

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
  float key = sphere.radius * scale / position.Magnitude();
  VIEmitterEntry entry;
  entry.actor = query.actor;
  entry.sprite = query.sprite;
  entry.objectToCamera = objectToCamera;
  if (query.entries.Insert(key, entry) < 0) return -1;
  if (query.entries.Size() > query.maximum) query.entries.Erase(query.entries.Begin());
  return 0;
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
  entries.Clear();
  actor = -1;
  sprite = -1;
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
