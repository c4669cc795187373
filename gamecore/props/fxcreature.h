// Creature effects: status effects drawn on a creature's shadow points while
// they last (flames, bolts, a halo, a shimmer, a fire burst, an ice crust)
// and the death effects that turn a body into particles, ice or dust.
#pragma once

#include <cstdint>

#include "gamecore/kernel/emath.h"

class GameObject;
struct _modelHeader;
struct AnimationState;

// What lives between calls: the three bolts of the shock effect and the fire
// burst's scratch.
struct FxCreatureState {
  int32_t burstPoint = 0;
  float burstVolume = 0.0f;
  struct Bolt {
    int16_t pointA = 0, pointB = 0;
    uint32_t lightning = 0;
  } bolt[3];
};
static_assert(sizeof(FxCreatureState) == 32, "two words and three bolts of 8 bytes");

void fxRunCreatureFire(_modelHeader* model, AnimationState* anim, Point3 pos, short yaw, FxCreatureState* fx,
                       float level, float scale, float offset, float unused);
void fxRunCreatureShock(_modelHeader* model, AnimationState* anim, Point3 pos, short yaw, FxCreatureState* fx,
                        float level, float scale, float offset, uint32_t colour);
// Mode 0 ramps the creature's glow colours in over seconds, 2 fades them out,
// others hold them; seconds at or below 0 change nothing.
void fxRunCreatureGlow(GameObject* o, _modelHeader* model, AnimationState* anim, Point3 pos, short yaw,
                       FxCreatureState* fx, float unused, float scale, float offset, const int16_t tint[4],
                       const int16_t halo[4], int mode, float seconds, int sizeAdjust);
void fxRunCreatureShimmer(_modelHeader* model, AnimationState* anim, Point3 pos, short yaw, FxCreatureState* fx,
                          float scale, float offset);
void fxRunCreatureFireBurst(_modelHeader* model, AnimationState* anim, Point3 pos, short yaw, FxCreatureState* fx,
                            float level, float scale, float offset);
void fxRunCreatureIce(_modelHeader* model, AnimationState* anim, Point3 pos, short yaw, FxCreatureState* fx,
                      float unused, float scale, float offset);
void disintegrationEffect(GameObject* body, _modelHeader* model, AnimationState* anim, Point3 pos, short yaw,
                          float scale, float offset, int blue);
void crispyCritterEffect(GameObject* body, _modelHeader* model, AnimationState* anim, Point3 pos, short yaw,
                         float scale, float offset);
void fxCreatureToIce(_modelHeader* model, AnimationState* anim, Point3 pos, short yaw, FxCreatureState* fx,
                     float count, float scale, float offset);
void fxCreatureToDust(_modelHeader* model, AnimationState* anim, Point3 pos, short yaw, float scale, float offset);
