#include "tools/writers/frontend/collterrain.h"

namespace toolwriters {

namespace {

constexpr int kPacking = 2;  // a quarter unit per packed step
constexpr int kSteps = 1 << kPacking;

int heightSteps(int x, int z) { return (x * 7 + z * 13) % 5; }

}  // namespace

float collTerrainHeight(int x, int z) { return float(heightSteps(x, z)) / float(kSteps); }

int writeCollTerrain(VICollBuffer &buf, VICollBufferType type, int cellsX, int cellsZ,
                     int rowsPerGroup, int cellsPerStrip) {
  if (cellsX < 1 || cellsZ < 1 || rowsPerGroup < 1 || cellsPerStrip < 0) return -1;
  if (cellsPerStrip == 0 || cellsPerStrip > cellsX) cellsPerStrip = cellsX;
  const int stripsPerRow = (cellsX + cellsPerStrip - 1) / cellsPerStrip;
  if (type != VICOLLBUFFER_V && ((cellsX + 1) * kSteps > 32767 || (cellsZ + 1) * kSteps > 32767))
    return -1;
  const int groups = (cellsZ + rowsPerGroup - 1) / rowsPerGroup;
  const int strips = cellsZ * stripsPerRow;
  const int vertices = cellsZ * 2 * (cellsX + stripsPerRow);
  if (buf.Init(type, groups, strips, vertices) < 0) return -1;
  if (buf.Lock() < 0 || buf.SetPacking(kPacking) < 0) return -1;
  int ok = 0;
  for (int row = 0; row < cellsZ; ++row) {
    const int group = row / rowsPerGroup;
    if (row % rowsPerGroup == 0) {
      if (row > 0) ok |= buf.EndPrimGroup();
      ok |= buf.BeginPrimGroup();
      if (type != VICOLLBUFFER_V && type != VICOLLBUFFER_PACKV)
        ok |= buf.VertexGroup(static_cast<signed char>(group % 32));
    }
    for (int x0 = 0; x0 < cellsX; x0 += cellsPerStrip) {
      const int x1 = x0 + cellsPerStrip < cellsX ? x0 + cellsPerStrip : cellsX;
      ok |= buf.Begin(row & 0x7fff);
      if (type != VICOLLBUFFER_V && type != VICOLLBUFFER_PACKV)
        ok |= buf.FloraType(static_cast<signed char>(row % 7));
      // Vertices (x, row + 1) and (x, row) in turn: every triangle faces +Y.
      for (int x = x0; x <= x1; ++x) {
        for (int z = row + 1; z >= row; --z) {
          if (type == VICOLLBUFFER_V) {
            VIVect3 v(float(x), collTerrainHeight(x, z), float(z));
            ok |= buf.Vertex(v);
          } else {
            VIVect3S16 v(static_cast<int16_t>(x * kSteps),
                         static_cast<int16_t>(heightSteps(x, z)),
                         static_cast<int16_t>(z * kSteps));
            ok |= buf.Vertex(v);
          }
        }
      }
      ok |= buf.End();
    }
  }
  ok |= buf.EndPrimGroup();
  ok |= buf.CalcBVolumes(0, nullptr);
  ok |= buf.Unlock();
  return ok < 0 ? -1 : 0;
}

}  // namespace toolwriters
