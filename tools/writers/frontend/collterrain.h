// Writes a terrain of unit cells into a collision buffer through the
// buffer's writer operations, in any of the three vertex layouts: triangle
// strips along x (a whole row each, or pieces of cellsPerStrip cells), rows
// grouped into primitive groups. Heights are multiples of 0.25, so the packed layouts (packing 2,
// a quarter unit per step) hold exactly the same positions as the float one.
#pragma once

#include "frontend/core/math/vicollbuffer.h"

namespace toolwriters {

// Height of the terrain at the grid point (x, z).
float collTerrainHeight(int x, int z);

// cellsX by cellsZ cells (two triangles each, facing +Y), rowsPerGroup rows
// per group; the strips of row z carry material z. The packed-with-group
// layout stores vertex group (group index % 32) and flora type (row % 7). 0, or -1 when the buffer
// refuses a step (or the terrain does not fit 16-bit packed coordinates).
int writeCollTerrain(VICollBuffer &buf, VICollBufferType type, int cellsX, int cellsZ,
                     int rowsPerGroup, int cellsPerStrip = 0);

}  // namespace toolwriters
