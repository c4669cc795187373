// Stand-in declarations of the graphics subsystem's names used before graphics
// is built (see README.md). The real subsystem replaces this header and
// graphics.cpp.
#pragma once

#include <cstdint>

#include "gamecore/graphics/draw.h"
#include "gamecore/graphics/texture.h"

void textureDrawColor(_texture* texture, int x, int y, int list, unsigned int colour);
void textureDrawSuperColor(_texture* texture, int x, int y, int list, unsigned int colour, int sx0,
                           int sy0, int sx1, int sy1, char flipU, char flipV);
void _textureDrawFloat(_texture* texture, float x, float y, int list, unsigned int colour,
                       float scaleX, float scaleY);
