// The lobby's little stage in its pre-game scene file: the sample world of
// two zones (rooms, a window portal, terrain, flora) moved behind the lobby
// camera (which looks down -z from z = 1), a character standing in its
// outdoor room, and an effect volume, a smoke emitter and a bell placed
// around it. The world is the last record the stage writes, as a scene
// file's world must be its last top-level record.
#pragma once

#include "frontend/core/math/vivect.h"
#include "tools/writers/frontend/feobj_writer.h"

namespace toolwriters {

// Where the stage's world stands, and its character.
extern const VIVect3 kLobbyStageAt;
extern const VIVect3 kLobbyStageCharacterAt;

void writeLobbyStage(ObjFileWriter &w);

}  // namespace toolwriters
