// Lightning: an arc between two points drawn as a main bolt and up to three
// branches, each a chain of 17 points displaced by three octaves of smoothly
// wandering noise, drawn as crossed textured ribbons together with fainter
// copies of the two previous 30-millisecond snapshots. The owner recharges
// the arc every frame while it lasts; once the charge has decayed it deletes
// the object.
#pragma once

#include <cstdint>

#include "frontend/core/math/vicolor.h"
#include "frontend/core/math/vimatrix44.h"
#include "frontend/core/math/vivect.h"

class VIDictionary;
class VIRaster;

constexpr int kVIBoltPoints = 17;

// One octave of displacement: it eases from sample set A to set B and then
// draws a new B.
class VIBoltHarmonic {
 public:
  // Stores the amplitude and speed, phase 0, two fresh sets.
  int Create(int, float amplitude, float speed);
  // Set 0 (A) or 1 (B): 17 random displacements (x, y, 0).
  void GenerateSamples(int which);
  VIVect3 Sample(int i) const;
  void Update(int ms);

  VIVect3 a[kVIBoltPoints];
  VIVect3 b[kVIBoltPoints];
  float phase = 0.0f;
  float speed = 0.0f;
  float amplitude = 0.0f;
};

class VIBolt {
 public:
  VIBolt() { Reset(); }
  // A new random shape.
  void Reset();
  // The 17 points from start to end, displaced by the octaves in the frame.
  void Update(int ms, const VIVect3 &start, const VIVect3 &end, const VIMatrix44 &frame);

  VIBoltHarmonic harmonics[3];
  VIVect3 points[kVIBoltPoints];
};

class VILightning {
 public:
  static constexpr int kMaxBolts = 4;
  static constexpr int kSnapshots = 3;
  static constexpr int kSnapshotMs = 30;

  struct Snapshot {
    int32_t boltCount = 0;
    VIVect3 points[kMaxBolts][kVIBoltPoints];
  };

  // Rebuilds the arc's frame from the two ends.
  void SetLocation(const VIVect3 &start, const VIVect3 &end);
  void SetColor(const VIColor32F &c) { color = c; }
  void SetCharge(float c) { charge = c; }
  float Charge() const { return charge; }
  // 0 to 3.
  void SetMaxBranchCount(int n);
  int MaxBranchCount() const { return maxBranches; }
  void Update(int ms);
  int Render(VIRaster &raster);

  VIVect3 start, end;
  VIMatrix44 frame;
  int32_t strikeTimer = 0;
  int32_t boltCount = 0;
  VIBolt bolts[kMaxBolts];
  VIColor32F color{1.0f, 1.0f, 1.0f, 1.0f};
  int32_t maxBranches = 0;
  float shownCharge = 0.0f;
  int32_t snapshotTimer = 0;
  int32_t snapshotIndex = -1;
  int32_t snapshotCount = 0;
  Snapshot snapshots[kSnapshots];

 private:
  void RenderBoltVertices(VIRaster &raster, const VIVect3 *points, int level);

  float charge = 0.0f;
};

// The lightning material with "lightning.tga" from the dictionary; -1 when
// the texture is not there or the renderer has no material to give.
int VILightningFxInit(VIRaster &raster, VIDictionary &dictionary);
int VILightningFxClear(VIRaster &raster, VIDictionary &dictionary);
// The lightning material (-1 when none).
int VILightningFxMaterial();
