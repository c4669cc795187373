// Small helpers the spell event kinds share.
#pragma once

#include <cstdint>

#include "frontend/core/math/vimatrix44.h"
#include "frontend/core/scene/viscene.h"

namespace vispellfx {

// Scene times differ by a signed 32-bit count of milliseconds.
inline int32_t since(int64_t now, int64_t start) { return static_cast<int32_t>(static_cast<uint32_t>(now - start)); }

// The actor's sprite; null for -1, a released actor or an actor without one.
inline VISprite *spriteOf(VIScene &scene, int actor) {
  if (actor < 0 || !scene.IsActor(actor) || scene.GetActorSprite(actor) < 0) return nullptr;
  return scene.GetActorSpritePtr(actor);
}

inline VIVect3 translation(const VIMatrix44 &m) { return VIVect3(m[3].x, m[3].y, m[3].z); }

}  // namespace vispellfx
