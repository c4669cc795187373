// The clock of every lobby deadline: the front end's whole seconds since its
// timer started (its millisecond count divided by 1,000, truncated to a
// signed 32-bit value). Calendar time plays no part.
#pragma once

#include <cstdint>

#include "frontend/core/base/vitimer.h"

namespace Base {

inline std::int32_t lobbyTime() { return static_cast<std::int32_t>(VITimer::GetTime() / 1000); }

}  // namespace Base
