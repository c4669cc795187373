// Writes a generated level's megatile root: the catalogue of pieces of a
// source world, grouped into banks, with the rules and weights of the layout
// search. The root is laid out as one block inside the world resource's kept
// bytes (WorldWriter::setLayout), every offset counted from the resource's
// start:
//   the root (912 bytes: counts and offsets of the banks and pieces, edging
//     kind and set, weighting mode and numbers, the main bank's name or the
//     weighting names with their 24 x 24 table, the special replacement, 8
//     start and exit rules of 16 bytes ended by kind 0)
//   the pieces (204 bytes each: object and part index lists, solidity, the
//     origin in the source world in 4-unit steps, edge codes, size, exits,
//     source cell, automap block indices, doors)
//   the edging set when there is one (544 bytes: blocks, pages, 33 object
//     and 33 part lists as offset and count, the glyph piece), its lists
//   the banks (12 bytes each: name, placements, count), the placements (12
//     bytes: name, piece, rotation), the index lists, the doors (28 bytes,
//     first object and part relative to the piece's own lists), the names.
// A megatile cell is 720 world units (180 steps of 4); the piece's texture
// pages in a generated level are 20,200 + 4 s + r for source segment s =
// column + 100 x row of each solid cell and each rotation r used.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/writers/bytes.h"

namespace toolwriters {

struct MegatileExitPlan {
  int x = 0, y = 0, z = 0;  // the cell just outside the piece
  int direction = 0;        // 0 -x, 1 -y, 2 +x, 3 +y
  bool shifted = false;
};

struct MegatileDoorPlan {
  int firstObject = 0;  // in the piece's object list
  int objectCount = 1;
  std::array<int32_t, 3> pivot{0, 0, 0};
  int16_t restCosine = 32767, restSine = 0;
  int part = 0;  // in the piece's part list
};

struct MegatilePiecePlan {
  std::vector<int> objects;  // world-object indices of the source world
  std::vector<int> parts;    // collision-part indices
  int width = 1, height = 1;
  std::array<uint8_t, 16> solidity{};  // [x * 4 + y]; empty: every cell of the size solid
  int sourceX = 0, sourceY = 0;        // first cell in the source world
  // Edge codes: [0][x][y] the low-x side of cell (x, y), [1][x][y] the low-y side.
  uint8_t edges[2][5][5] = {};
  std::vector<MegatileExitPlan> exits;
  std::array<int16_t, 16> automap{};  // [y * 4 + x]: the cell's block index
  std::vector<MegatileDoorPlan> doors;
};

struct MegatilePlacementPlan {
  std::string name;
  int piece = 0;
  int rotation = 0;
};

struct MegatileBankPlan {
  std::string name;
  std::vector<MegatilePlacementPlan> placements;
};

struct MegatileRulePlan {
  int kind = 2;         // 1 sub-level name, 2 always, 3 numeric test
  std::string subLevel;  // kind 1
  int modulus = 0, remainder = 0;  // kind 3
  std::string start, exit;
};

// The edging set: the template block and big-corner block (megatile cells of
// the source), the always-loaded pages, and per variant (0-32) the world
// objects and collision parts of its template; the glyph piece's automap
// entry [0][0] holds the edging's automap glyphs.
struct MegatileEdgingPlan {
  int x = 0, y = 0;
  int page = 0;
  int cornerX = 0, cornerY = 0;
  int page2 = 0;
  std::array<std::vector<int>, 33> objects;
  std::array<std::vector<int>, 33> parts;
  int glyphPiece = -1;
};

struct MegatileRootPlan {
  std::vector<MegatilePiecePlan> pieces;
  std::vector<MegatileBankPlan> banks;
  int edgingKind = 0;
  int outline = 0;
  bool hasEdging = false;  // the set below is written
  MegatileEdgingPlan edging;
  int weightingMode = 1;
  float branching = 0.0f, curviness = 0.0f, depthPower = 1.0f;
  float targetLength = -1.0f, fadeWidth = 0.0f;
  int maxDepth = 4;
  std::string mainBank;                      // mode 1
  std::vector<std::string> tableNames;       // mode 2, at most 24
  std::vector<std::vector<uint8_t>> table;   // mode 2, [piece name][bank name]
  bool special = false;
  std::vector<std::string> specialNames;     // at most 4
  std::vector<MegatileRulePlan> rules;       // at most 8
};

// The block to place at byte `at` of the resource (a multiple of 16); the
// root is its first record. Throws WriterError for counts beyond the format.
Bytes megatileRootBlock(const MegatileRootPlan& plan, uint32_t at);

// A piece every cell of whose size is solid.
void fillSolidity(MegatilePiecePlan& piece);

}  // namespace toolwriters
