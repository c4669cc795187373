// Small procedural models and animations of the sample disc beside the
// sample character (character.h): the sky dome around a level's camera, a
// waving flag on a pole, and a hair piece that sits on the character's head.
#pragma once

#include <string>

#include "tools/writers/bytes.h"
#include "tools/writers/graphics/anim_writer.h"
#include "tools/writers/graphics/model_writer.h"

namespace toolwriters {

// The sky dome: a sphere 3,000 units around the origin from 30 degrees below
// the horizon to the top, in small pieces, one chunk.
ModelWriter domeModel();
// A flag: a pole (bone 0, 80 units high along +z) and a cloth 40 by 24 units
// on bone 1, hinged at the top of the pole.
ModelWriter flagModel();
// The flag's cloth swinging about the pole and back over 60 frames.
AnimWriter flagWave();
// A cap of hair over the sample character's head, on its head bone.
ModelWriter hairModel();

// A metal crate: a cube of the half size about its centre (the crate's body
// is drawn from its centre).
ModelWriter crateModel(float halfSize);


// A pile of coins: a mound and fifteen coins, chunk n shown from an amount
// of n (the coin model of "fx.lmp").
ModelWriter goldPileModel();
// The pile falling 12 units and settling over 20 frames.
AnimWriter goldPileFall();

// The ship the players travel in: a hull with its prow, a mast and a sail,
// some 100 units long, its keel at 0.
ModelWriter shipModel();

// The inventory doll's stand: a stepped plinth 29 units across, its top at 0.
ModelWriter standModel();

// A piece by name: "dome", "flag", "flagwave", "hair", "crate_small",
// "crate_large", "goldpile", "goldpilefall", "ship", "stand" or an effect piece
// (fxPieceResource, fx_pieces.h). Throws WriterError for another
// name.
Bytes samplePieceResource(const std::string& piece);

}  // namespace toolwriters
