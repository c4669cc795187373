// Stand-in for the parts of the graphics subsystem not built yet: 2D drawing
// draws nothing and the vector unit 0 lights have nothing to wait for.
#include "standins/graphics.h"

void textureDrawColor(_texture*, int, int, int, unsigned int) {}
void textureDrawSuperColor(_texture*, int, int, int, unsigned int, int, int, int, int, char, char) {}
void _textureDrawFloat(_texture*, float, float, int, unsigned int, float, float) {}
