// The effect models and animations of the sample disc: gore chunks, blood
// drops and splats, the glowing cylinder, ice chunks and shards, the
// breakable ice sheet and its chunks, and the watching eye. Every piece is
// built of boxes on one bone; the game shapes them further with its own
// matrices, colours and particles.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "tools/writers/bytes.h"
#include "tools/writers/graphics/anim_writer.h"
#include "tools/writers/graphics/model_writer.h"

namespace toolwriters {

// The eight corners of a box, whole units, as a chunk's contact points: the
// pieces that fall as props touch the ground with them.
std::array<uint8_t, 24> boxContacts(const std::array<float, 3>& centre, const std::array<float, 3>& half);
// A chunk of a box with its contact points.
void boxChunk(ModelWriter& w, int chunk, const std::array<float, 3>& centre, const std::array<float, 3>& half);

// Six lumps of gore in a ring, one chunk each (a chunk falls as one part).
ModelWriter gutChunksModel();
// The ice shard: a long splinter and three chips, one chunk each.
ModelWriter iceShardModel();
// The ice sheet: a slab 160 wide, 12 thick and 120 high, its foot at 0.
ModelWriter iceSheetModel();
// The same slab cut into a grid of three across and two up, one chunk each.
ModelWriter iceSheetChunksModel();
// An eye: the ball, or the lens in front of it, or the lid over it (a ball of
// radius 12 about a centre 12 up).
ModelWriter eyeModel(int part);
// An eye's or a lid's idle: a slow roll about the bone over 60 frames.
AnimWriter eyeIdle(double radians);

// The holy and disease bolts' skull: a cranium and a jaw below its front, one chunk
// each, facing +x.
ModelWriter skullModel();

// A piece by name: "gutchunks", "blood", "bloodsplat1", "bloodsplat2",
// "bloodpool", "cylinder", "icechunk", "iceshard", "boulder", "skull", "icesheet",
// "icesheetchunks", "bigeye", "biglens", "biglid", "bigeyeidle" or
// "biglididle"; nothing for another name.
std::optional<Bytes> fxPieceResource(const std::string& piece);

}  // namespace toolwriters
