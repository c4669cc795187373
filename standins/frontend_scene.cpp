// Stand-in for the front-end scene's later pieces (see frontend_scene.h):
// recorded calls for the character's looks.
#include "standins/frontend_scene.h"

#include <string>

#include "frontend/core/vicsprite.h"
#include "frontend/core/vidictionary.h"
#include "frontend/core/viscene.h"
#include "standins/calls.h"

// The character's looks: recorded, nothing changes.
int VICSprite::InitTextSlots(VIRaster &) {
  standinRecord("VICSprite::InitTextSlots");
  return 0;
}

int VICSprite::SetHair(int style, int countA, int countB, VIScene &) {
  standinRecord("VICSprite::SetHair " + std::to_string(style) + " " + std::to_string(countA) + " " +
                std::to_string(countB));
  return 0;
}
