// The front end's engine for targets that read into it: the renderer, the
// sound device connected to the disc's sound server, the dictionary, the
// scene with the UI scene files, the UI service and the window manager, as
// the front end's programs start them on the sample disc. Started once for
// the program's life (starting it reads the disc's scene files).
#pragma once

#include <functional>

namespace toolwriters {
class FrontEndStage;
}

// The started stage; a stage that does not start is a finding.
toolwriters::FrontEndStage& fuzzFrontEndStage();

// Runs body on the front end's main thread. The front end's storage serves
// allocations only where asked (`consoleStorage`: blocks whose main-memory
// addresses the renderer's and sound device's transfers name); otherwise
// the host's allocator does, whose red zones the sanitizers watch. Blocks
// of the front end's storage that body leaves taken are a finding (the
// sanitizers cannot see that heap's leaks): the storage held after an
// input may exceed the least held after an earlier one by a few kilobytes
// only. A fatal stop comes out of here.
void fuzzFrontEndRun(const std::function<void()>& body, bool consoleStorage);
