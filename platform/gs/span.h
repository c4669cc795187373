// The span rasteriser: sprites and triangles drawn a row at a time, with the
// drawing state decoded once per primitive into a shader of its own. Its
// pixels are the reference rasteriser's (raster.cpp), bit for bit; what it
// cannot prove it draws the same way (points and lines, a texture or Z buffer
// that shares memory with the frame being drawn, frame formats other than
// the colour ones, unbounded perspective) it leaves to the reference.
//
// With more than one thread, primitives queue up and band workers draw them,
// each a set of 64-row bands of every primitive; anything that reads or
// writes local memory by other means waits for them first (spanSync).
#pragma once

#include "platform/gs/pipe.h"

namespace gs {

// Draws the queued sprite (two vertices) or triangle (three); false leaves
// the primitive to the reference rasteriser.
bool spanDraw(const Pipe& p, const Attr& at, const Vertex* q);

// Every queued primitive is drawn when this returns.
void spanSync();
bool spanPending();

// Band workers for the span rasteriser (1: primitives are drawn at once, by
// the caller).
void spanSetThreads(int threads);

}  // namespace gs
