// Stand-in for the streaming of level texture pages: no level has pages yet,
// so nothing streams.
#include "standins/graphics.h"

void texProcessLoad(int) {}
