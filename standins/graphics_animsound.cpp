// Stand-in for the animation sound events (the event player): names stay
// unresolved and no event plays.
#include "gamecore/graphics/anim.h"

void animMapAnimationSounds(AnimationHeader*) {}
void animPlaySoundEvents(animComponent*, float, float, Point3*) {}
