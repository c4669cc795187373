// Stand-in for the player, items and inventory: what others still read of it.
#include "standins/player.h"

int32_t activePlayer = -1;
