// The world programs of vector unit 1, written in C++ and run by the host's
// vector unit: "vu1world" draws world geometry, "vu1refworld" the transparent
// variant, each lit or unlit, clipped or not; the water program draws a
// water patch's heights as a surface.
//
// A world object's packet unpacks a set-up at the buffer top and calls its
// program's entry:
//   rows 0-3  the object's local-to-screen matrix (row-vector convention,
//             the same depth scale as the character view)
//   rows 4-6  the local-to-lighting matrix as three columns {m0, m1, m2, t}:
//             the frame the world light block's positions are in, x 0.25
//   ITOP      bit 0 clip against the near plane and the guard band, bit 1 lit
// then the geometry's batches follow (tools/writers/level/world_writer.h), each
// ended by MSCNT:
//   +0 {n}, then n positions {x, y, z, 0} (V4-32), n colours {r, g, b, a}
//   (V4-8 unsigned), n texture coordinates {s, t} in 1/4096 (V4-16).
// Lit vertices take colour x (world ambient + the lights of the world light
// block) / 128; unlit ones colour x world ambient / 128; the transparent
// variant keeps the data's colour and alpha.
//
// A water packet unpacks rows 0-3 (matrix from {row, column, height} to the
// screen) and row 4 {r, g, b, a} at the buffer top, ITOP its clip bit, calls
// the water entry, then sends the patch's height rows as they lie: each row's
// codes unpack the next row's 32 heights to quadwords 8k.. of the input area
// and the last row's codes continue the program, which draws the 32 x 32
// grid.
#pragma once

#include <cstdint>

namespace vu1 {

enum : int {
  kEntryWorld = 1100,
  kEntryRefWorld = 1102,
  kEntryWater = 1104,
};
// Quadwords of the water heights (32 rows of 8) and the world set-up kept.
constexpr uint32_t kWaterHeights = 0x000;
constexpr uint32_t kWorldState = 0x3C0;  // 4 matrix rows, 3 lighting rows, flags
constexpr uint32_t kWaterState = 0x3C8;  // 4 matrix rows, colour

// ITOP bits of the world entries.
enum : uint32_t { kWorldClip = 1, kWorldLit = 2 };

// Binds the world and water entries.
void vu1WorldStart();

// The world batch works its vertices out four at a time where the compiler
// offers four-lane vectors, else one at a time, with the same results. Sets
// the width to the widest there is of at most `lanes` and returns the one
// before: tests compare the forms.
int vu1SetWorldLanes(int lanes);

}  // namespace vu1
