// The loot furniture and doors of the sample disc: a barrel, a powder keg, a
// crate and a stone jar, each whole and broken into chunks (the whole ones
// carry their fuse at attachment point 0); a strongbox whose chunk groups
// show its gold piles or a bomb, with its opening lid; a gate that sinks
// into its door opening; and the save crystal with its rise and float
// animations. Built of boxes like the other pieces.
#pragma once

#include <optional>
#include <string>

#include "tools/writers/bytes.h"
#include "tools/writers/graphics/anim_writer.h"
#include "tools/writers/graphics/model_writer.h"

namespace toolwriters {

constexpr int kStrongboxOpenFrames = 60;

// A round container of the radius and height, whole (one chunk, fuse point
// on top) or in the given number of staves.
ModelWriter containerModel(float radius, float height);
ModelWriter containerBrokenModel(float radius, float height, int chunks);
// Chunks: 0 the box, 1 to 3 the gold piles, 4 the bomb; groups 0 to 3 show
// a little, more, much gold and the bomb.
ModelWriter strongboxModel();
AnimWriter strongboxOpen();
ModelWriter gateModel();
AnimWriter gateAnim();
// The weapon rack's wooden frame: two posts and the bar the weapon leans on.
ModelWriter weaponRackModel();
// Chunk 0 the base, chunk 1 the crystal (group 1 adds a bright core,
// chunk 2); its last shadow point is the tip.
ModelWriter crystalModel();
AnimWriter crystalAnim(int frames);

// A piece by name: "barrel", "barrel_explode", "powderkeg",
// "powderkeg_explode", "cratea", "cratea_explode", "stonejar",
// "stonejar_explode", "pota", "potb", "potc", "pot_explode", "strongbox", "strongbox_open", "gate", "gate_open",
// "savepoint", "rise", "float", "weaprack"; nothing for another name.
std::optional<Bytes> propPieceResource(const std::string& piece);

}  // namespace toolwriters
