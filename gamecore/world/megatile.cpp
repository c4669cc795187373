// A generated level's placed pieces as the rest of the world reads them. The
// layout generator publishes no placed pieces yet, so every point lies in no
// piece and answers itself.
#include "gamecore/world/megatile.h"

Point2 getMegatileCenter(Point2 p) { return p; }
Point2 getMegatileOriginalCenter(Point2 p) { return p; }
