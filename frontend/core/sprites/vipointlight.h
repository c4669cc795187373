// Three sprites with no geometry of their own that exist to be found by
// position: a point light (a colour and a range, found by the scene's light
// set-up through an emitter query), a named point of a given kind (the scene
// keeps one as its null sprite), and a stream zone (a box with a streamed
// piece of music, a looping flag and a priority, found by the scene's sound
// update when the listener stands in it). Each shows the scene's marker of
// its kind where one is set.
#pragma once

#include <cstdint>

#include "frontend/core/math/vicolor.h"
#include "frontend/core/sprites/visprite.h"

class VIPointLight : public VIMarkerSprite {
 public:
  VIColor32F colour{0.0f, 0.0f, 0.0f, 0.0f};

  VIPointLight() { type = VISpritePointLight; }

  // Sphere radius and box half-size = range around the sphere's centre.
  int Init(float range, const VIColor32F &c);
  int Raster(VICamera &camera, VIScene &scene, VIRaster &raster, unsigned int pass) override;
  int Pick(VIPickSegment &segment, VISceneFilter &filter, VIScene &scene, VIRaster &raster) override;
  int Copy(VIScene &scene, VIRaster *raster, VISoundDevice *sound, VICollide &collide, int permanent) override;
  int Release(VIScene &scene, VIDictionary &dictionary, VIRaster *raster, VISoundDevice *sound,
              VICollide &collide) override;
};

// What a named point stands for; carried for the users of points.
enum VIPointType : int32_t { VIPointTypeNone = 0 };

class VIPointSprite : public VIMarkerSprite {
 public:
  // One float step below 0.1.
  static const float kRadius;

  VIPointType pointType = VIPointTypeNone;

  VIPointSprite() { type = VISpritePoint; }

  // A tiny sphere and box at the origin.
  int Init(VIPointType t);
  int Raster(VICamera &camera, VIScene &scene, VIRaster &raster, unsigned int pass) override;
  int Pick(VIPickSegment &segment, VISceneFilter &filter, VIScene &scene, VIRaster &raster) override;
  int Copy(VIScene &scene, VIRaster *raster, VISoundDevice *sound, VICollide &collide, int permanent) override;
  int Release(VIScene &scene, VIDictionary &dictionary, VIRaster *raster, VISoundDevice *sound,
              VICollide &collide) override;
};

class VIStreamAudioSprite : public VIMarkerSprite {
 public:
  static constexpr int kPathChars = 128;  // with the terminator

  int32_t looping = 1;
  int32_t priority = 0;  // 0, 1 or 2
  char relativePathname[kPathChars] = {};

  VIStreamAudioSprite() { type = VISpriteStreamAudio; }

  // The zone's box, and the sphere around it.
  int Init(const VIBBox &zone);
  int IsLooping() const { return looping; }
  int GetPriority() const { return priority; }
  const char *GetRelativePathname() const { return relativePathname; }
  void SetLooping(int on) { looping = on; }
  void SetPriority(int p) { priority = p; }
  // At most 127 characters are kept.
  void SetRelativePathname(const char *path);

  // Each placement is its own instance.
  int GetInstType(const VIScene &scene) const override;
  int Raster(VICamera &camera, VIScene &scene, VIRaster &raster, unsigned int pass) override;
  int Pick(VIPickSegment &segment, VISceneFilter &filter, VIScene &scene, VIRaster &raster) override;
  // Enters the zone when the listener (the point the matrix carries to the
  // origin) is inside its box, weighted by priority first and nearness to the
  // zone's centre second; -1 for a priority outside 0 to 2.
  int QueryEmitters(VIScene &scene, const VIMatrix44 &objectToCamera, VIEmitterQuery &query) override;
  int Copy(VIScene &scene, VIRaster *raster, VISoundDevice *sound, VICollide &collide, int permanent) override;
  int Release(VIScene &scene, VIDictionary &dictionary, VIRaster *raster, VISoundDevice *sound,
              VICollide &collide) override;
};
