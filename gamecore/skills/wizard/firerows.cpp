// The shared fire descriptions, built once by this file's static initialiser.
#include "gamecore/skills/wizard/firerows.h"

namespace {
// Start colour, end colour, start size, end size, gravity, life class, mode,
// texture cell: the arguments of a ParticleDef in that order.
ParticleDef fireRows[kFireParticleRows] = {
    ParticleDef(295, 195, 111, 413, 226, 11, 14, -11, 4.0f, 6.0f, 0.0f, 2, 1, 0, nullptr),
    ParticleDef(130, 116, 76, 87, 194, 120, 74, 0, 32.0f, 5.0f, 0.0f, 1, 1, 2, nullptr),
    ParticleDef(0, 0, 0, 64, 34, 30, 21, 0, 30.0f, 50.0f, 3.0f, 1, 0, 6, nullptr),
    ParticleDef(130, 116, 76, 87, 194, 120, 74, 0, 25.0f, 85.0f, 0.0f, 1, 1, 6, nullptr),
    ParticleDef(0, 0, 0, 64, 34, 30, 21, 0, 0.0f, 80.0f, 0.0f, 2, 0, 6, nullptr),
};
}  // namespace

ParticleDef& fireRow(FireParticleRow row) { return fireRows[row]; }
