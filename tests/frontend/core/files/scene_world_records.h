// The scene writers' sample world (see scene_samples.h).
#pragma once

#include "tests/frontend/core/files/scene_records_fixture.h"
