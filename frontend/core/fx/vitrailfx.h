// Trail ribbons: the glowing bands a swung weapon leaves behind. An owner
// adds one segment (the two ends of the blade's edge) per frame; the ribbon
// joins them into a strip whose alpha falls from 1 at the newest segment to
// 0 where segments have lived for the fade time. Sixteen ribbons and one
// additive material serve the whole front end.
#pragma once

#include <cstdint>

#include "frontend/core/math/vicolor.h"
#include "frontend/core/base/villist.h"
#include "frontend/core/math/vivect.h"

class VICamera;
class VIDictionary;
class VIRaster;

class VITrailFx : public VILNode {
 public:
  static constexpr int kMaxStripVertices = 24;

  struct SEGMENT : public VILNode {
    VIVect3 a, b;  // world space
    VIColor32F colorA, colorB;
    float age = 0.0f;  // seconds
  };

  VITrailFx() = default;
  ~VITrailFx() { Clear(); }
  VITrailFx(const VITrailFx &) = delete;
  VITrailFx &operator=(const VITrailFx &) = delete;

  // count segments, all free.
  int Init(long time, int count, float fadeTime);
  int Clear();
  // The oldest segment makes way when none is free. -1 on a ribbon of no
  // segments.
  int AddSegment(const VIVect3 &a, const VIVect3 &b, const VIColor32F &colorA, const VIColor32F &colorB);
  int AddSegment(const VIVect3 &a, const VIVect3 &b, const VIColor32F &color) { return AddSegment(a, b, color, color); }
  // Ages the segments and drops the faded ones; 1 while segments remain.
  int Update(long time);
  // Both windings, so that the ribbon shows from either side.
  int Render(VIRaster &raster, VICamera &camera);

  const VILList &Segments() const { return segments; }
  int SegmentCount() const { return segments.Length(); }
  float FadeTime() const { return fadeTime; }

 private:
  void emitPass(VIRaster &raster, bool reversed);
  static void emitPair(VIRaster &raster, const SEGMENT &s, bool reversed);

  long time = 0;
  float fadeTime = 0.0f;
  VILList segments;      // newest first
  VILList freeSegments;
  SEGMENT *array = nullptr;
  int32_t arraySize = 0;
};

constexpr int kVITrailFxCount = 16;

// Makes the ribbons' material and puts the sixteen ribbons on the free list;
// -1 when the renderer has no material to give.
int VITrailFxInit(VIRaster &raster, VIDictionary &dictionary);
int VITrailFxClear(VIRaster &raster, VIDictionary &dictionary);
// A started ribbon, or null when all sixteen are in use.
VITrailFx *VITrailFxBegin(long time, int segments, float fadeTime);
// The ribbon fades out and goes back to the free list; its owner lets go.
void VITrailFxEnd(VITrailFx *trail);
int VITrailFxRender(long time, VIRaster &raster, VICamera &camera);
// The ribbons' material (-1 when none).
int VITrailFxMaterial();
