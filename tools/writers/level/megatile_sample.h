// "cavern": the sample generated level's source world, sixteen megatile cells
// of 720 units (a start room for odd and one for even sub-levels, straight and
// bent corridors, a T and a cross junction, rooms for branches, dead ends, an
// exit room, a special room and a room with two water tiles), each cell a 3 x
// 3 grid of 240-unit floor and wall tiles with one collision field, and the
// megatile root that makes levels of them. The level is closed by rock
// edging (kind 2: big corners, small edging, three filler rings) whose
// templates lie in the source's row 4, and its outline becomes barriers.
// Also the level's texture file:
// pages 20,200 + 4 s + r, the four rotations of a segment sharing one page's
// bytes, the directory ended by -2.
#pragma once

#include <string>

#include "tools/writers/bytes.h"
#include "tools/writers/level/megatile_writer.h"

namespace toolwriters {

struct CavernBuild {
  Bytes world;
  Bytes textureFile;
  MegatileRootPlan root;
};
// The source world; withTextures adds the pages (the file is empty without).
CavernBuild buildCavern(bool withTextures = true);
// The generated level's texture file for the given source segments: for each
// segment s one page of `page` bytes under the numbers 20,200 + 4 s + r.
Bytes generatedTextureFile(const std::vector<std::pair<int, Bytes>>& segments);

}  // namespace toolwriters
