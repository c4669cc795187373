// Weapon effects: the swoosh of a swing, blood smeared along the blade, a
// weapon's halo and the elemental streams of fire, frost and shock damage,
// spread along the path the weapon travelled since the previous frame.
#pragma once

#include <cstdint>

#include "gamecore/kernel/emath.h"
#include "gamecore/kernel/list.h"
#include "gamecore/player/item.h"

class GameObject;
struct _modelHeader;
struct AnimationState;

// One per weapon slot of its owner (64 bytes: the player record holds two).
struct fxWeaponState {
  Matrix34 lastMatrix = {};
  uint32_t lastSwingFrame = 0;
  uint32_t lightning = 0;
  uint32_t trail = 0;
  int8_t swingFrames = 0;
  int8_t bloodKind = 0;  // 0 none, 1 red blood, 2 ecto, 3 slime
  int8_t bloodDrips = 0;
  int8_t unused = 0;
};
static_assert(sizeof(fxWeaponState) == 64, "a weapon effect state is 64 bytes");

// Bolt and trail handles of a state that came from outside (a card, a peer)
// mean nothing here and could name live effects of this console: clear them.
void fxWeaponStateTakeIn(fxWeaponState* state);


void fxRunWeapon(item::description* item, _modelHeader* weapon, fxWeaponState* state, Point3 pos, short yaw,
                 _modelHeader* holder, AnimationState* anim, float level, int swinging, int attachment, float scale,
                 Matrix34* matrix);
short fxGetWeaponMotion(_modelHeader* weapon, fxWeaponState* state, Point3 pos, short yaw, _modelHeader* holder,
                        AnimationState* anim, int attachment);
void fxWeaponToDust(_modelHeader* holder, _modelHeader* weapon, AnimationState* anim, Point3 pos, short yaw,
                    float scale, float unused, int attachment);
void fxWeaponToSparkles(_modelHeader* holder, _modelHeader* weapon, AnimationState* anim, Point3 pos, short yaw,
                        float scale, float unused, int attachment);

// One entry of the ball-lightning effect's state.
struct fxBallLightningState {
  int32_t words[2] = {};
  ListHead link;
  int32_t more[3] = {};
};
// A placeholder that shows nothing.
void fxRunBallLightning(fxBallLightningState* state, GameObject* source, GameObject* owner, Point3 pos, float, int,
                        int);
