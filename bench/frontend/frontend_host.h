// The host the front end's benchmarks draw on: the core's heap serving the
// front end (laid out once, as the renderer's statics keep blocks from one
// run to the next), fresh host hardware, and a kernel whose main thread runs
// the body; and a scene there over a 640 x 512 renderer.
#pragma once

#include <functional>

class VICollide;
class VIRaster;
class VIScene;

void benchWithFrontEndHost(const std::function<void()> &body);
void benchWithFrontEndScene(const std::function<void(VIScene &, VIRaster &, VICollide &)> &body);
