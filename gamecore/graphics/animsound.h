// Animation sound events: what an ".anm" resource's timeline plays, beyond the
// two entries the animation code calls (animMapAnimationSounds when the lump
// loads, animPlaySoundEvents as the top component advances; anim.h).
#pragma once

#include "gamecore/kernel/emath.h"

struct AnimationHeader;
struct animSound;

// Plays the events first ... end - 1 of the resource, which share one frame:
// of each random group 1-6 exactly one member, chosen with equal chance.
void playSoundGroup(AnimationHeader* anim, int first, int end, Point3* position);
// Plays one event's sample with its pitch, volume and delay and their random
// variations, scaled by the sound group's volume factor.
void animPlaySound(void* sample, Point3* position, animSound* event, int group);
// A sound group's volume factor with a random lowering of up to twice the
// variation in half-semitone steps, clamped to 0..1.
float animGetVolumeScale(int group, int variation);
// Installs the handler of the special sound codes (-2 and below).
void animSetSpecialSoundHandler(void (*handler)(int code, Point3 position));
