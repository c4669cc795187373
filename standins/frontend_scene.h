// Stand-in declarations of the front-end scene's later pieces: effect
// volumes, the character sprite's sounds, emitters, weapon trails and
// looks, and the sprite classes not built yet (see README.md). The scene
// core builds and runs on them until the real ones replace them.
#pragma once

#include <cstdint>

class VIScene;
class VISprite;
enum VISpriteType : int32_t;

class VIEffectVolume {
 public:
  static int GlobalInit(VIScene *scene);
  static int GlobalFree();
};

// A plain sprite of a kind whose class is not built yet (effect volume):
// it copies its bounds and only leaves the dictionary when released.
// Recorded ("VINewSprite 14").
VISprite *VIStandinNewSprite(VISpriteType type);
