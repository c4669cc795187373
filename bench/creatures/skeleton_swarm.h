// Skeletons for the undead benchmarks: a crowd filler that any swarm (see
// creature_frames.h) calls beside its other kinds, so that skeletons and
// mummies can share one crypt.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bench/bench_world.h"
#include "gamecore/creatures2/skeleton.h"
#include "gamecore/kernel/emath.h"

// Adds the skeletons' lumps (the plain look, the red and blue looks and the
// shared moves, with small written bodies when asked) and n skeletons at
// random spots of the 800-square about the origin: red, blue and plain ones
// of every fighting type in turn, every fifth an archer with an enchanted
// bow, each handed to `place`.
template <class Place>
void benchAddSkeletons(int n, bool bodies, uint32_t* seed, Place&& place) {
  for (int look : {0, 2, 3}) benchAddKindLump(skeletonResourceMap + kSkeletonLookStride * look, bodies);
  benchAddKindLump(skeletonResMap, bodies);
  static const char* const kNames[6] = {"skeletonswordohwred", "skeletonaxeblue", "skeletonspear",
                                        "skeletonsworddhwblue", "skeletonbowred", "Skeleton"};
  for (int i = 0; i < n; ++i) {
    std::string name = kNames[i % 6];
    const Point3 p = {static_cast<float>(randNext(seed) % 800) - 400.0f,
                      static_cast<float>(randNext(seed) % 800) - 400.0f, 0.0f};
    const int look = name.find("red") != std::string::npos ? 2 : name.find("blue") != std::string::npos ? 3 : 0;
    auto* s = soldierMake<Skeleton>(p, static_cast<short>(randNext(seed)), nullptr, name.data(), look);
    if (!s) continue;
    if (s->m_type == kSkeletonBow) s->kindData[0] = 1 + i % 4, s->initType(true);
    place(s);
  }
}
