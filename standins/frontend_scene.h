// Stand-in declarations of the front-end scene's later pieces:
// hierarchical-sprite animations, effect volumes, and the sprite classes not
// built yet (see README.md). The scene core builds and runs on them until the
// real ones replace them.
#pragma once

#include <cstdint>

#include "frontend/core/viresource.h"

class VIScene;
class VISprite;
enum VISpriteType : int32_t;

// A hierarchical sprite's animation: only its resource header so far.
class VIHSpriteAnim : public VIResource {};

class VIEffectVolume {
 public:
  static int GlobalInit(VIScene *scene);
  static int GlobalFree();
};

// A plain sprite of a kind whose class is not built yet (hierarchical,
// character, effect volume): it copies its bounds and only
// leaves the dictionary when released. Recorded ("VINewSprite 5").
VISprite *VIStandinNewSprite(VISpriteType type);
