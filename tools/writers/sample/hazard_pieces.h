// The hazard models and animations of the sample disc: the fire bomb (four
// quarters, one chunk each, so that a burst bomb keeps one), the catapult
// with its working arm and the bucket a bomb rides in (attachment point 0),
// its broken pieces, and the lever. Built of boxes like the other pieces.
#pragma once

#include <optional>
#include <string>

#include "tools/writers/bytes.h"
#include "tools/writers/graphics/anim_writer.h"
#include "tools/writers/graphics/model_writer.h"

namespace toolwriters {

// Frames of the catapult arm's loop; it lets go shortly before frame 159.
constexpr int kCatapultSwingFrames = 200;

ModelWriter fireBombModel();
ModelWriter catapultModel();
ModelWriter catapultBrokenModel();
AnimWriter catapultSwing();
ModelWriter leverModel();

// A piece by name: "firebomb", "catapult", "catapult_broken",
// "catapultswing" or "lever"; nothing for another name.
std::optional<Bytes> hazardPieceResource(const std::string& piece);

}  // namespace toolwriters
