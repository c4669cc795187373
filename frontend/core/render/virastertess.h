// The renderer's tessellator: cuts one triangle into convex pieces along a
// fixed set of axis-aligned planes (y = 0; x = -7, 0, 7; z = -7, 0, 7) and
// hands the pieces back as triangle strips. The point-light draw sends these
// strips in place of a triangle that lies near the light, so that the light
// is evaluated on a finer grid. No allocation: every buffer is a member.
#pragma once

#include <cstdint>

#include "frontend/core/math/vibvolume.h"
#include "frontend/core/math/vicolor.h"
#include "frontend/core/math/vivect.h"

struct VITessVertex {
  VIVect3 position;
  VIVect3 normal;
  VIColor32F color;
  VIVect2 uv;
};

class VIRasterTess {
 public:
  static constexpr int kNodes = 16;
  static constexpr int kLevels = 7;
  static constexpr int kWorkVertices = 49;
  static constexpr int kPieceVertices = 8;  // a triangle cut by five planes
  static constexpr int kMaxStrips = 64;
  static constexpr int kMaxOutVertices = 272;

  struct Node {
    VIPlane plane;
    int32_t front = -1;
    int32_t back = -1;
  };
  struct Level {
    int32_t backCount = 0;
    int32_t backStart = 0;
  };
  struct Strip {
    int32_t count = 0;
    int32_t first = 0;
  };

  int Init();
  int InitTree();
  // Tessellates one polygon from the root; the output holds until the next call.
  int Tessellate(int count, VITessVertex *polygon);
  int Tessellate(int node, int count, VITessVertex *polygon);
  int Split(int count, VITessVertex *polygon, VIPlane &plane, int &frontCount, VITessVertex *front, int &backCount,
            VITessVertex *back);
  int StoreResult(int count, VITessVertex *polygon);

  int StripCount() const { return stripCount; }
  const Strip &StripAt(int i) const { return strips[i]; }
  const VITessVertex &OutVertex(int i) const { return out[i]; }
  const Node &TreeNode(int i) const { return tree[i]; }

 private:
  Node tree[kNodes];
  int32_t depth = -1;
  Level stack[kLevels];
  VITessVertex work[kWorkVertices];
  VITessVertex polyBuffers[2][kPieceVertices];
  int32_t stripCount = 0;
  Strip strips[kMaxStrips];
  VITessVertex out[kMaxOutVertices];
  int32_t outVertexCount = 0;
};
