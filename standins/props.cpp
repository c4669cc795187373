// Stand-in for the level props, effects and vehicles: effects are recorded
// with their number and place, nothing is shown.
#include "standins/props.h"

#include <cstdio>

#include "standins/calls.h"

void addEffect(int id, Point3 pos) {
  char line[96];
  std::snprintf(line, sizeof line, "addEffect %d %g %g %g", id, pos.x, pos.y, pos.z);
  standinRecord(line);
}
