// Our own art for the front-end characters' customisation tables: a small
// surface under every armour, robe, hair and face id, and a helm (a simple
// sprite: a square with a one-layer palette) under every helm id, made
// through the renderer's own builders and registered in the dictionary.
// Each surface is one flat colour that names it, so that a test or a
// picture can tell which one a layer shows:
//   armour set s slot k: (200 + 6 s, 200 + 6 k, 200, 255), near white so a
//     tint shows as itself;
//   robe r: (40, 40, 120 + 40 r, 255); hair style s: (120 + 15 s, 70, 20, 255);
//   the empty hair: (0, 0, 0, 0); face f of race r and sex x:
//     (230, 180 + 10 f, 150 + 5 r + 2 x, 255).
// Helms are 0.25-unit squares of colour (255, 255, 255, 255).
#pragma once

#include <cstdint>

#include "frontend/core/math/vicolor.h"

class VIRaster;
class VIDictionary;
class VIScene;

namespace toolwriters {

VIColor32 looksArmorColour(int set, int slot);
VIColor32 looksRobeColour(int robe);
VIColor32 looksHairColour(int style);
VIColor32 looksFaceColour(int race, int face, int sex);

// Registers everything (each surface and helm held once by the caller's
// side: released with the renderer and scene). 0, or -1 when the renderer or
// the dictionary refuses a step.
int writeFrontEndLooks(VIRaster &raster, VIDictionary &dictionary, VIScene &scene);

// The surface registered under an id, or -1.
int looksSurface(VIDictionary &dictionary, uint32_t id);

}  // namespace toolwriters
