/*
 * Implements sprites that are little more than bounds at a position. Drawing and picking go to the
 * marker helpers of the base class, with the scene's UI sprite for the kind. Init sets the bounds
 * that describe the reach, and Copy starts from NewCopy and adds the fields that the kind carries
 * over. None of them holds a renderer or sound reference, so Release only has to leave the
 * dictionary. The stream zone also answers emitter queries, scoring itself by priority and
 * distance.
 */
#include "frontend/core/sprites/vipointlight.h"

#include <bit>
#include <cstring>

#include "frontend/core/scene/vidictionary.h"
#include "frontend/core/scene/viscene.h"

namespace {

// Leaves the dictionary when registered; the kinds here hold nothing else.
int releaseBare(VISprite &sprite, VIDictionary &dictionary) {
  // An id of 0 means the sprite was never registered; there is nothing to remove and the release
  // succeeds.
  if (sprite.id != 0 && dictionary.Remove(sprite) < 0) return -1;
  return 0;
}

}  // namespace

// --- VIPointLight ---

int VIPointLight::Init(float range, const VIColor32F &c) {
  sphere.radius = range;
  // The centre is read, not set, so it has to be in place before Init. With the centre at x = 5
  // and a range of 2, the box runs from 3 to 7 in x.
  const VIVect3 &o = sphere.centre;
  box = VIBBox(VIVect3(o.x - range, o.y - range, o.z - range), VIVect3(o.x + range, o.y + range, o.z + range));
  colour = c;
  return 0;
}

int VIPointLight::Raster(VICamera &camera, VIScene &scene, VIRaster &raster, unsigned int pass) {
  return RasterMarker(camera, scene, raster, pass, scene.GetLightUISprite());
}

int VIPointLight::Pick(VIPickSegment &segment, VISceneFilter &filter, VIScene &scene, VIRaster &raster) {
  return PickMarker(segment, filter, scene, raster, scene.GetLightUISprite());
}

int VIPointLight::Copy(VIScene &scene, VIRaster *, VISoundDevice *, VICollide &, int permanent) {
  int h;
  // The cast is valid only because NewCopy is expected to make a sprite of this same class; the
  // other Copy methods rely on this too.
  auto *made = static_cast<VIPointLight *>(NewCopy(scene, permanent, h));
  if (!made) return -1;
  VIPointLight &copy = *made;
  copy.colour = colour;
  return h;
}

int VIPointLight::Release(VIScene &, VIDictionary &dictionary, VIRaster *, VISoundDevice *, VICollide &) {
  return releaseBare(*this, dictionary);
}

// --- VIPointSprite ---

const float VIPointSprite::kRadius = std::bit_cast<float>(0x3DCCCCCCu);

int VIPointSprite::Init(VIPointType t) {
  // Unlike the light's Init, this moves the centre back to the origin.
  sphere = VISphere(VIVect3(0.0f, 0.0f, 0.0f), kRadius);
  box = VIBBox(VIVect3(-kRadius, -kRadius, -kRadius), VIVect3(kRadius, kRadius, kRadius));
  pointType = t;
  return 0;
}

int VIPointSprite::Raster(VICamera &camera, VIScene &scene, VIRaster &raster, unsigned int pass) {
  return RasterMarker(camera, scene, raster, pass, scene.GetPointUISprite());
}

int VIPointSprite::Pick(VIPickSegment &segment, VISceneFilter &filter, VIScene &scene, VIRaster &raster) {
  return PickMarker(segment, filter, scene, raster, scene.GetPointUISprite());
}

int VIPointSprite::Copy(VIScene &scene, VIRaster *, VISoundDevice *, VICollide &, int permanent) {
  // Bounds, range and type only: the point type is the reader's to give.
  int h;
  // The condition is evaluated first, so h is read only when NewCopy has returned a sprite.
  return NewCopy(scene, permanent, h) ? h : -1;
}

int VIPointSprite::Release(VIScene &, VIDictionary &dictionary, VIRaster *, VISoundDevice *, VICollide &) {
  return releaseBare(*this, dictionary);
}

// --- VIStreamAudioSprite ---

int VIStreamAudioSprite::Init(const VIBBox &zone) {
  box = zone;
  sphere.Init(zone);
  return 0;
}

void VIStreamAudioSprite::SetRelativePathname(const char *path) {
  // A path of 127 or more characters gets no terminator from strncpy, hence the explicit zero
  // after it. Null is stored as an empty path.
  std::strncpy(relativePathname, path ? path : "", kPathChars - 1);
  relativePathname[kPathChars - 1] = 0;
}

int VIStreamAudioSprite::GetInstType(const VIScene &) const { return 1; }

int VIStreamAudioSprite::Raster(VICamera &camera, VIScene &scene, VIRaster &raster, unsigned int pass) {
  return RasterMarker(camera, scene, raster, pass, scene.GetStreamAudioUISprite());
}

int VIStreamAudioSprite::Pick(VIPickSegment &segment, VISceneFilter &filter, VIScene &scene, VIRaster &raster) {
  return PickMarker(segment, filter, scene, raster, scene.GetStreamAudioUISprite());
}

int VIStreamAudioSprite::QueryEmitters(VIScene &, const VIMatrix44 &objectToCamera, VIEmitterQuery &query) {
  if (query.type != VISpriteStreamAudio) return 0;
  VIMatrix44 inverse;
  // The inverse carries the camera's origin into the zone's own space, and its row 3 is that
  // position. If the matrix only moves by (0, 0, 10), the listener is at (0, 0, -10). The box can
  // then be tested as stored, however the zone is turned. InvertAffine needs a matrix without
  // projection.
  inverse.InvertAffine(objectToCamera);
  const VIVect3 listener(inverse[3].x, inverse[3].y, inverse[3].z);
  if (!box.Contains(listener)) return 0;
  float weight;
  // A bad priority is reported only when the listener is inside the box; outside it the query has
  // already returned 0.
  switch (priority) {
    case 0: weight = 1.0f; break;
    case 1: weight = 2.0f; break;
    case 2: weight = 3.0f; break;
    default: return -1;
  }
  // A priority step outweighs any nearness: a zone would have to be 10,000
  // units across to bridge one.
  VIVect3 centre((box.min.x + box.max.x) * 0.5f, (box.min.y + box.max.y) * 0.5f, (box.min.z + box.max.z) * 0.5f);
  VIVect3 d(listener.x - centre.x, listener.y - centre.y, listener.z - centre.z);
  // Priority 1 at 50 units from the centre gives 2 - 0.005 = 1.995, still above the 1.0 that
  // priority 0 reaches at its very centre.
  weight -= d.Magnitude() * 0.0001f;
  return query.Add(weight, objectToCamera);
}

int VIStreamAudioSprite::Copy(VIScene &scene, VIRaster *, VISoundDevice *, VICollide &, int permanent) {
  int h;
  auto *made = static_cast<VIStreamAudioSprite *>(NewCopy(scene, permanent, h));
  if (!made) return -1;
  VIStreamAudioSprite &copy = *made;
  copy.looping = looping;
  copy.priority = priority;
  // The characters are copied into the new sprite's own array, so later changes to either path
  // leave the other alone.
  copy.SetRelativePathname(relativePathname);
  return h;
}

int VIStreamAudioSprite::Release(VIScene &, VIDictionary &dictionary, VIRaster *, VISoundDevice *, VICollide &) {
  return releaseBare(*this, dictionary);
}
