// Stand-in for the class of game objects that is not built yet: the wave
// maker is recorded and builds nothing.
#include "standins/objects.h"

#include <string>

#include "standins/calls.h"

GameObject* makeWaveMaker(Point3, short yaw, char**) {
  standinRecord(std::string("make WaveMaker") + " " + std::to_string(static_cast<int>(yaw)));
  return nullptr;
}
