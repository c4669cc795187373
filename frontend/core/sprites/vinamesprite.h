// A character's name floating above it. Labels are not drawn while the scene
// is rastered: each visible name sprite records one in a table of at most 24
// a frame, and after the world is drawn the scene has them drawn at once,
// nearest first, leaving out every label whose screen rectangle meets a
// nearer one.
#pragma once

#include <cstdint>

#include "frontend/core/math/vibvolume.h"
#include "frontend/core/math/vicolor.h"
#include "frontend/core/math/vimatrix44.h"
#include "frontend/core/sprites/visprite.h"

// One recorded label: everything drawing it needs, so that it needs nothing
// from its sprite.
struct VINameDefer {
  float depth = 0.0f;  // view-space z of the label point: larger is farther
  int32_t font = -1;
  char name[32] = {};
  VIColor32F colour{0.0f, 0.0f, 0.0f, 0.0f};
  VIRect rect;  // what the text covers on screen
  VIMatrix44 modelView;
};

class VINameSprite : public VISprite {
 public:
  static constexpr int kNameChars = 32;  // with the terminator
  static constexpr int kMaxDefers = 24;
  static constexpr float kRange = 22.0f;
  // A little above the sprite's origin, y pointing up (just below 0.6).
  static const VIVect3 kLabelPoint;

  int32_t font = -1;  // a renderer font; one reference held when given a renderer
  char name[kNameChars] = {};
  VIColor32F colour{1.0f, 1.0f, 1.0f, 1.0f};

  // The labels of the frame being drawn, shared by every scene: one scene is
  // drawn at a time and each frame's labels are drawn and dropped before the
  // next.
  static VINameDefer NameDefers[kMaxDefers];
  static int32_t NumNameDefers;

  VINameSprite() { Clear(); }
  ~VINameSprite() override { Clear(); }

  // Empty name, range 22, white, no font; the font is not released.
  int Clear();
  // At most 31 characters of the name; with a renderer the font is shared
  // (-1 when it cannot be).
  int Init(const char *text, int fontHandle, const VIColor32F &c, VIRaster *raster);
  int SetName(const char *text);
  int SetColor(const VIColor32F &c);

  // Records a label in the first pass when the point is in range and the
  // table has room; always 0.
  int Raster(VICamera &camera, VIScene &scene, VIRaster &raster, unsigned int pass) override;
  int Copy(VIScene &scene, VIRaster *raster, VISoundDevice *sound, VICollide &collide, int permanent) override;
  int Release(VIScene &scene, VIDictionary &dictionary, VIRaster *raster, VISoundDevice *sound,
              VICollide &collide) override;

  // Sorts the table nearest first, drops every label that meets a nearer
  // kept one, draws the rest and empties the table. 0.
  static int RasterDeferred(VIRaster &raster);
};

// The sort order of the label table: ascending depth.
int VINameDeferSort(const void *a, const void *b);
