// The scene writers' sample records, for the parser's tests and the scene
// fuzz target's seeds (no test framework needed).
#pragma once

#include "tools/writers/frontend/scene_samples.h"

namespace scenerecords {
using namespace toolwriters::samples;
using toolwriters::ObjFileWriter;
using toolwriters::sceneResourceId;
}  // namespace scenerecords
