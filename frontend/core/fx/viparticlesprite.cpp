// The particle sprite: the scene's placement of one emitter.
#include <cmath>

#include "frontend/core/scene/vicamera.h"
#include "frontend/core/scene/vidictionary.h"
#include "frontend/core/fx/viparticlesystem.h"
#include "frontend/core/render/viraster.h"
#include "frontend/core/scene/viscene.h"

namespace {

constexpr float kMarkerAxis = 4.0f;

// The inverse of a view (a rotation and a translation): the transposed
// rotation, and the translation -t R^T.
VIMatrix44 inverseView(const VIMatrix44 &v) {
  VIMatrix44 m;
  for (int r = 0; r < 3; ++r) m[r] = VIVect4(v[0][r], v[1][r], v[2][r], 0.0f);
  const VIVect4 &t = v[3];
  m[3] = VIVect4(-(t.x * m[0].x + t.y * m[1].x + t.z * m[2].x), -(t.x * m[0].y + t.y * m[1].y + t.z * m[2].y),
                 -(t.x * m[0].z + t.y * m[1].z + t.z * m[2].z), 1.0f);
  return m;
}

}  // namespace

VIParticleSprite::VIParticleSprite() { type = VISpriteParticle; }

VIParticleSprite::~VIParticleSprite() { emitter.Destroy(); }

int VIParticleSprite::GetInstType(const VIScene &) const { return 1; }

int VIParticleSprite::Collide(VICollSphere &, VISceneFilter &, VIScene &, VICollide &) { return 0; }

int VIParticleSprite::Collide(VICollRay &, VISceneFilter &, VIScene &, VICollide &) { return 0; }

int VIParticleSprite::Create(int handle, VIScene &scene) {
  VIParticleSystem &system = scene.GetParticleSystem();
  if (handle < 0 || emitter.Create(&system, system.ParticleDefinition(handle)) < 0) return -1;
  box = emitter.StaticBounds();
  sphere.Init(box);
  definitionHandle = handle;
  system.ShareParticleDefinition(handle);
  return 0;
}

void VIParticleSprite::markerModelView(VIRaster &raster) const {
  VIMatrix44 m = raster.GetModelView();
  for (int r = 0; r < 3; ++r) {
    VIVect3 axis(m[r].x, m[r].y, m[r].z);
    float length = axis.Magnitude();
    if (length > kMarkerAxis) {
      float k = kMarkerAxis / length;
      m[r] = VIVect4(m[r].x * k, m[r].y * k, m[r].z * k, m[r].w);
    }
  }
  raster.SetModelView(m);
}

int VIParticleSprite::Raster(VICamera &camera, VIScene &scene, VIRaster &raster, unsigned int flags) {
  // Where the sprite stands in the world: the model view undone by the view.
  VIMatrix44 world;
  world.Mul(raster.GetModelView(), inverseView(camera.view));
  VIVect3 position(world[3].x, world[3].y, world[3].z);
  if (localSpace) {
    emitter.SetLocation(VIVect3(0.0f, 0.0f, 0.0f));
    emitter.SetDirection(VIVect3(0.0f, 0.0f, 1.0f));
    emitter.SetSpace(world);
  } else {
    emitter.SetLocation(position);
    VIMatrix33 axes;
    for (int r = 0; r < 3; ++r) axes[r] = VIVect3(world[r].x, world[r].y, world[r].z);
    emitter.SetDirection(axes);
  }
  if (camera.eye.Distance(position) > kEmitRange) {
    emitter.Purge();
  } else {
    emitter.Update();
  }
  int marker = scene.GetParticleUISprite();
  if (marker != -1) {
    markerModelView(raster);
    scene.RasterUISprite(camera, marker, flags);
  }
  return 0;
}

int VIParticleSprite::Pick(VIPickSegment &segment, VISceneFilter &filter, VIScene &scene, VIRaster &raster) {
  int marker = scene.GetParticleUISprite();
  if (marker == -1) return 0;
  markerModelView(raster);
  return scene.PickSprite(segment, filter, marker);
}

int VIParticleSprite::Copy(VIScene &scene, VIRaster *, VISoundDevice *, VICollide &, int permanent) {
  int h = scene.CreateSprite(type, permanent);
  if (h < 0) return -1;
  auto *copy = static_cast<VIParticleSprite *>(scene.Sprite(h));
  copy->CopyBase(*this);
  copy->localSpace = localSpace;
  if (definitionHandle != -1) {
    copy->definitionHandle = definitionHandle;
    copy->emitter.Create(emitter.System(), emitter.Definition());
    // Placed twice, so the copy starts without a streak. An emitter that was
    // never placed (a sprite just read, copied for its actor) leaves the copy
    // unplaced too: its first place then starts it, not a line from the
    // origin.
    if (emitter.LocationSet()) {
      copy->emitter.SetLocation(emitter.Location());
      copy->emitter.SetLocation(emitter.Location());
    }
    copy->emitter.SetDirection(emitter.Direction());
    copy->emitter.SetSpace(emitter.Space());
    scene.GetParticleSystem().ShareParticleDefinition(definitionHandle);
  }
  return h;
}

int VIParticleSprite::Release(VIScene &scene, VIDictionary &dictionary, VIRaster *, VISoundDevice *, VICollide &) {
  if (id != 0 && dictionary.Remove(*this) < 0) return -1;
  // The particles go back before the definition can.
  emitter.Destroy();
  if (definitionHandle != -1) {
    scene.GetParticleSystem().ReleaseParticleDefinition(definitionHandle, dictionary);
    definitionHandle = -1;
  }
  return 0;
}
