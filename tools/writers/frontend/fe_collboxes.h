// Solid boxes in a front-end collision buffer, each face two triangles
// facing out (one strip of four vertices per face, wound as the flat ground
// of fe_character_art.h): floors, steps, walls and ceilings for the walking
// tests, the walk picture and the benchmarks.
#pragma once

#include <cmath>
#include <vector>

#include "frontend/core/math/vibvolume.h"
#include "frontend/core/math/vicollbuffer.h"
#include "frontend/core/math/vicollide.h"
#include "frontend/core/scene/viscene.h"
#include "frontend/core/sprites/visimplesprite.h"

namespace toolwriters {

// 0, or -1 when the buffer refuses a step.
inline int writeFrontEndCollBoxes(VICollBuffer &buf, const std::vector<VIBBox> &boxes) {
  const int faces = 6 * static_cast<int>(boxes.size());
  if (buf.Init(VICOLLBUFFER_V, 1, faces, 4 * faces) < 0 || buf.Lock() < 0) return -1;
  int ok = buf.BeginPrimGroup();
  for (const VIBBox &b : boxes) {
    const VIVect3 c = (b.min + b.max) * 0.5f;
    const VIVect3 half = (b.max - b.min) * 0.5f;
    for (int axis = 0; axis < 3; ++axis)
      for (float sign : {1.0f, -1.0f}) {
        VIVect3 n, u;
        n[axis] = sign;
        u[axis == 0 ? 1 : 0] = 1.0f;
        const VIVect3 v = Cross(u, n);
        const float hu = std::fabs(Dot(u, half));
        const float hv = std::fabs(Dot(v, half));
        const VIVect3 centre = c + n * std::fabs(half[axis]);
        ok |= buf.Begin(0);
        static const float kCorners[4][2] = {{-1, 1}, {-1, -1}, {1, 1}, {1, -1}};
        for (const auto &s : kCorners) {
          VIVect3 p = centre + u * (s[0] * hu) + v * (s[1] * hv);
          ok |= buf.Vertex(p);
        }
        ok |= buf.End();
      }
  }
  ok |= buf.EndPrimGroup();
  ok |= buf.CalcBVolumes(0, nullptr);
  ok |= buf.Unlock();
  return ok < 0 ? -1 : 0;
}

// The boxes as one collision-only simple sprite (nothing to draw) placed
// as an actor at the origin; the actor, or -1.
inline int placeFrontEndCollBoxes(VIScene &scene, VICollide &collide, const std::vector<VIBBox> &boxes) {
  int buffer = collide.CreateCollBuffer(1);
  if (buffer < 0 || writeFrontEndCollBoxes(collide.CollBuffer(buffer), boxes) < 0) return -1;
  int h = scene.CreateSprite(VISpriteSimple, 1);
  if (h < 0) return -1;
  auto &sprite = *static_cast<VISimpleSprite *>(scene.Sprite(h));
  sprite.mCollBuffer = buffer;
  VIBBox all = boxes.empty() ? VIBBox() : boxes[0];
  for (const VIBBox &b : boxes) {
    all.min = VIVect3(std::fmin(all.min.x, b.min.x), std::fmin(all.min.y, b.min.y), std::fmin(all.min.z, b.min.z));
    all.max = VIVect3(std::fmax(all.max.x, b.max.x), std::fmax(all.max.y, b.max.y), std::fmax(all.max.z, b.max.z));
  }
  sprite.box = all;
  sprite.sphere.Init(all);
  return scene.CreateActor(VIVect3(), VIVect3(), 1.0f, h);
}

}  // namespace toolwriters
