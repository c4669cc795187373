// Stand-in for the player, items and inventory: what others still read of it.
#include "standins/player.h"

uint8_t netReplicateQuestItems = 0;
int32_t activePlayer = -1;
