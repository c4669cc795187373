// Stand-in for the object system: pausing is the pause flag alone; objects draw
// and blood shows until someone says otherwise.
#include "standins/objects.h"

int gamePause;

int gameIsPaused() { return gamePause; }

int objectDrawEnable = 1;
int g_BloodLevel = 1;
