// Local prediction: in lockstep play the real simulation runs some frames
// behind the local controller, since it may execute a frame only once every
// console's input for it has arrived. So that the local character answers the
// controller at once, each console runs a copy of its own player object ahead
// of the real simulation over the local frames recorded but not yet executed,
// and shows that copy instead of the real object. The copy is thrown away and
// cloned anew whenever the real simulation has advanced; nothing it does
// reaches the synchronised game state. Remote players are never predicted.
#pragma once

#include <cstdint>

#include "gamecore/kernel/pad.h"

// The held-button history of the copy's input (taken from the local
// partner's at each re-clone).
extern padStateData localPlayerPadState;
// 1 while a catch-up frame is predicted: its weapon effects are not drawn and
// the camera does not follow it.
extern uint8_t netPredictionFastForward;
// (`netPrediction`, 1 while the copy is stepped or rebuilt, lives beside the
// Player, whose destructor reads it.)

// After a batch of real steps: throws the old copy away and clones the real
// local player object anew. Without a local player or its object, or when no
// pool block is free for the clone, there is no copy and the real object is
// shown.
void netRecloneLocalPlayer();

// Each network step, after the real steps: steps the copy over the local
// frames not yet predicted, up to the newest one; without a copy only the
// camera follows. The argument is not used.
void runPrediction(int);

// A real step just ran: the hit flash (object flag 0x100) of the real local
// player moves to the copy, which is what the player sees.
void netMoveHitFlashToCopy();
