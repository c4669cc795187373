// Radial flora: the small vegetation the scene strews over the ground near
// the viewer instead of storing it. The ground is cut into square swatches
// 40 units on a side; the system keeps the 3 x 3 swatches around the camera,
// fills each new one with instances placed from the swatch's own coordinates
// (so a place always regrows the same plants) on the upward-facing
// triangles of the rooms' static geometry, and draws those within 40 units
// of the eye back to front, fading them out from 10 units on.
//
// What grows where is each zone's data: flora models (flora sprites) and
// flora sets, each a weighted list of distribution entries. Every triangle
// of packed collision geometry names a set (its flora type, -1 for none); a
// set's total weight is its density in instances per unit of area.
#pragma once

#include <cstdint>

#include "frontend/core/base/viarray.h"
#include "frontend/core/math/vibvolume.h"
#include "frontend/core/math/viclip.h"
#include "frontend/core/math/vimatrix44.h"
#include "frontend/core/math/viquerytrilist.h"
#include "frontend/core/sprites/visprite.h"
#include "frontend/core/math/vivect.h"

class VICamera;
class VICollide;
class VIRaster;
class VIScene;

struct VIRadialFloraModel {
  int32_t sprite = -1;  // a flora sprite of the scene
  int32_t primBuffer = -1;
  int32_t materialPal = -1;
  VISphere bounds;
};

struct VIRadialFloraDist {
  uint32_t flags = 0;  // bit 0: align the instance with the ground's normal
  float low = 0.0f, high = 0.0f;  // the entry's share of the set's unit interval
  int32_t model = 0;
  float weight = 0.0f;
  float scale = 1.0f;
  float scaleVariance = 0.0f;  // scales range over scale x (1 +- variance)
};

struct VIRadialFloraSet {
  int32_t first = 0;
  int32_t count = 0;
  float totalWeight = 0.0f;
};

class VIZoneRadialFlora {
 public:
  VIArray<VIRadialFloraModel> models;
  VIArray<VIRadialFloraDist> dists;
  VIArray<VIRadialFloraSet> sets;

  int Init();
  int Clear();
  // Prepares loaded data: a reference on every model's sprite, the models'
  // buffers and bounds, and each set's cumulative distribution. -1 when a
  // model is not a flora sprite, an entry names no model or a set's entries
  // leave the table.
  int Precalc(VIScene &scene);
};

// Where a swatch lies: the zone at the centre of its grid cell (-1 outside
// the grid), the grid cell, and the swatch inside it counted from the
// cell's centre.
struct VIRadialFloraLoc {
  int32_t zone = -1;
  int32_t gridRow = 0;
  int32_t gridColumn = 0;
  int32_t swatchRow = 0;
  int32_t swatchColumn = 0;

  bool operator==(const VIRadialFloraLoc &o) const {
    return zone == o.zone && gridRow == o.gridRow && gridColumn == o.gridColumn && swatchRow == o.swatchRow &&
           swatchColumn == o.swatchColumn;
  }
};

struct VIRadialFloraInst {
  VIMatrix44 transform;  // object to world
  VISphere bounds;       // world space
  int32_t primBuffer = -1;
  int32_t materialPal = -1;
};

struct VIRadialFloraSwatch {
  VIBBox bounds;
  VIRadialFloraLoc loc;
  VIArray<VIRadialFloraInst> instances;
};

struct VIRadialFloraDrawElem {
  float distance = 0.0f;
  int32_t slot = 0;
  int32_t instance = 0;
};

// Takes no actor geometry: flora grows on rooms' static sprites only.
class VIRadialFloraFilter : public VIActorFilter {
 public:
  int FilterActor(VIScene &scene, int actor) override;
};

class VIRadialFloraSystem {
 public:
  static constexpr int kWindow = 9;
  static constexpr int kMaxDraw = 700;
  static constexpr int kMaxInstances = 500;
  static constexpr int kMaxTriangles = 100;
  static constexpr float kSwatchSize = 40.0f;

  VIRadialFloraSystem() = default;
  ~VIRadialFloraSystem();
  VIRadialFloraSystem(const VIRadialFloraSystem &) = delete;
  VIRadialFloraSystem &operator=(const VIRadialFloraSystem &) = delete;

  int Init(VIScene *scene);
  int Clear();
  // Moves the window with the eye and fills the swatches that entered it.
  int Update(const VIVect3 &eye);
  // Draws the instances within reach, far to near. 0.
  int Render(VICamera &camera);

  int CalcRadialLoc(VIVect3 position, VIRadialFloraLoc &loc);
  int CalcZoneIndex(VIRadialFloraLoc &loc);
  int CreateSwatch(int slot, VIRadialFloraLoc &loc);
  int CreateFloraInsts(int slot);
  int ReleaseSwatch(int slot);
  int DrawSwatch(int slot, VICamera &camera);
  static int QSortCompare(const void *a, const void *b);

  const VIRadialFloraLoc &CurrentLoc() const { return current; }
  const VIRadialFloraSwatch *Swatch(int slot) const { return window[slot]; }
  int DrawCount() const { return drawCount; }
  const VIRadialFloraDrawElem &DrawElem(int i) const { return drawList[i]; }

 private:
  VIScene *scene = nullptr;
  VIRaster *raster = nullptr;
  VICollide *collide = nullptr;
  VIRadialFloraLoc current;
  VIRadialFloraSwatch *window[kWindow] = {};
  int32_t drawCount = 0;
  VIRadialFloraDrawElem drawList[kMaxDraw];
  // Placement scratch, taken at the first placement and kept.
  VIArray<VIRadialFloraInst> scratch;
  VIQueryTriList triangles;
  bool trianglesReady = false;
  VIMatrix44 modelView;
};
