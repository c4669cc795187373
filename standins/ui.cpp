// Stand-in for the game user interface: no cut scene plays.
#include "standins/ui.h"

int cutMode = 0;
