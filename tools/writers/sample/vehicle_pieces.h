// The vehicles of the sample disc: the tractor's body, its front and rear
// wheels (their height gives the rolling radius), its turret, and the boat's
// hull. Built of boxes like the other pieces.
#pragma once

#include <optional>
#include <string>

#include "tools/writers/bytes.h"
#include "tools/writers/graphics/model_writer.h"

namespace toolwriters {

// A wheel whose box is 2 x radius high (world units).
ModelWriter wheelModel(float radius);
ModelWriter tractorModel();
ModelWriter turretModel();
ModelWriter boatModel();

// A piece by name: "tractor", "wheelfrnt" (radius 24), "wheelbk" (radius
// 30), "turret" or "boat"; nothing for another name.
std::optional<Bytes> vehiclePieceResource(const std::string& piece);

}  // namespace toolwriters
