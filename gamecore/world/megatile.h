// What the rest of the world reads of a generated level's placed pieces.
#pragma once

#include "gamecore/kernel/emath.h"

// The centre of the placed piece holding p, and the same piece's centre where
// it was authored; p itself when no piece is placed there.
Point2 getMegatileCenter(Point2 p);
Point2 getMegatileOriginalCenter(Point2 p);
