// What the water part asks of world drawing: the codes that end each height
// row of a patch, and the patch's draw packet.
#pragma once

#include "gamecore/world/world.h"

// Writes each height row's VIF codes: rows 0-31 unpack the next row's
// heights, row 32 continues the water program.
void waterWriteRowCodes(WaterPatch* patch);
// Queues the draw of a surface's patch (nothing without a water texture).
void worldQueueWater(PolysetHeader* object, WaterPatch* patch, int clip);
