// Drawing a world read from fuzzed bytes: one frame from an eye looking along
// +y and down at 45 degrees, so that the visibility tree, water patches and
// lights of whatever the reader accepted all reach the renderer.
#pragma once

#include "fuzz/harness.h"
#include "gamecore/world/world.h"

inline void fuzzDrawWorldFrom(_worldHeader* w, Point3 eye) {
  const float k = 0.70710678f;
  Matrix34 rotation = {{{1, 0, 0}, {0, -k, k}, {0, -k, -k}, {0, 0, 0}}};
  fuzzDrawFrame([&] {
    worldSetViewMatricies(&eye, &rotation);
    worldDrawWorld(w);
  });
}
