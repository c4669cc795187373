// Steerable sprites for the scene's container and marker tests: a probe
// records every call it gets, in one log shared by the probes of a test, with
// the matrix it was called under, and answers what the test set. It stands
// for the scene's user-interface marker sprite, and, with instance type 1,
// for a character sprite that needs its own copy per placement.
#pragma once

#include <string>
#include <vector>

#include "frontend/core/vicollide.h"
#include "frontend/core/viraster.h"
#include "frontend/core/viscene.h"

struct ProbeCall {
  std::string what;  // "raster", "collide", "ray", "pick", "emitters", "intersect", "copy", "release"
  std::string probe;
  unsigned pass = 0;
  VIMatrix44 matrix;  // the model view, the collision world or the matrix given
};

class ProbeSprite : public VISprite {
 public:
  ProbeSprite(std::vector<ProbeCall> &calls, std::string name, int instType = 0)
      : log(calls), probe(std::move(name)), inst(instType) {
    type = VISpriteSimple;
    box = VIBBox(VIVect3(-1, -1, -1), VIVect3(1, 1, 1));
    sphere = VISphere(VIVect3(0, 0, 0), 1.8f);
  }

  int GetInstType(const VIScene &) const override { return inst; }
  int Raster(VICamera &, VIScene &scene, VIRaster &raster, unsigned pass) override {
    if (takesColour) colourSeen = scene.GetNextColorBuffer();
    return note("raster", raster.GetModelView(), pass), rasterResult;
  }
  int Collide(VICollSphere &, VISceneFilter &, VIScene &, VICollide &collide) override {
    return note("collide", collide.GetWorld()), collideResult;
  }
  int Collide(VICollRay &, VISceneFilter &, VIScene &, VICollide &collide) override {
    return note("ray", collide.GetWorld()), collideResult;
  }
  int Pick(VIPickSegment &, VISceneFilter &, VIScene &, VIRaster &raster) override {
    return note("pick", raster.GetModelView()), pickResult;
  }
  int QueryEmitters(VIScene &, const VIMatrix44 &m, VIEmitterQuery &) override {
    return note("emitters", m), queryResult;
  }
  int QueryIntersection(const VIBBox &, VIQueryTriList &, const VIMatrix44 &m, VIScene &) override {
    return note("intersect", m), queryResult;
  }
  int Copy(VIScene &scene, VIRaster *, VISoundDevice *, VICollide &, int permanent) override {
    note("copy", VIMatrix44());
    if (copyFails) return -1;
    auto *copy = new ProbeSprite(log, probe + "'", inst);
    copy->CopyBase(*this);
    return scene.AddSprite(copy, permanent);
  }
  int Release(VIScene &, VIDictionary &, VIRaster *, VISoundDevice *, VICollide &) override {
    note("release", VIMatrix44());
    return 0;
  }

  std::vector<ProbeCall> &log;
  std::string probe;
  int inst;
  int rasterResult = 0;
  int collideResult = 0;
  int pickResult = 0;
  int queryResult = 0;
  bool copyFails = false;
  bool takesColour = false;  // takes a baked colour buffer when drawn, as a simple sprite does
  int colourSeen = -2;

 private:
  void note(const char *what, const VIMatrix44 &m, unsigned pass = 0) { log.push_back({what, probe, pass, m}); }
};

// The calls of one kind, as "probe" names in order.
inline std::vector<std::string> probesCalled(const std::vector<ProbeCall> &calls, const std::string &what) {
  std::vector<std::string> out;
  for (const ProbeCall &c : calls)
    if (c.what == what) out.push_back(c.probe);
  return out;
}

inline bool sameRows(const VIMatrix44 &a, const VIMatrix44 &b, float eps = 1e-5f) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c)
      if (!(std::abs(a[r][c] - b[r][c]) <= eps)) return false;
  return true;
}
