// Mummies for the undead benchmarks: a crowd filler that any swarm (see
// creature_frames.h) calls beside its other kinds, so that mummies and
// skeletons can share one crypt.
#pragma once

#include <cstdint>
#include <string>

#include "bench/bench_world.h"
#include "gamecore/creatures2/mummy.h"
#include "gamecore/kernel/emath.h"

// Adds the mummies' lump (with small written bodies when asked, so that the
// shamans' casts fire on their animation events) and n mummies at random
// spots of the 800-square about the origin, the six variants in turn (every
// second one a shaman), each handed to `place`.
template <class Place>
void benchAddMummies(int n, bool bodies, uint32_t* seed, Place&& place) {
  benchAddKindLump(mummyResourceMap, bodies);
  static const char* const kNames[6] = {"mummydso", "mummydsh", "mummytso", "mummytsh", "mummyeso", "mummyesh"};
  for (int i = 0; i < n; ++i) {
    std::string name = kNames[i % 6];
    const Point3 p = {static_cast<float>(randNext(seed) % 800) - 400.0f,
                      static_cast<float>(randNext(seed) % 800) - 400.0f, 0.0f};
    if (GameObject* m = makeMummy(p, static_cast<short>(randNext(seed)), nullptr, name.data()))
      place(static_cast<Creature*>(m));
  }
}
