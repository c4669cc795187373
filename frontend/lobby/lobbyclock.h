// The clock the lobby client measures with: the front end's millisecond
// count since its clock started, and the whole seconds of it that every
// lobby deadline is kept in.
#pragma once

#include <cstdint>

namespace Base {

std::uint64_t lobbyClockMs();
// Whole seconds of lobbyClockMs, truncated to a signed 32-bit value.
std::int32_t lobbyClockSeconds();

// Interim source of the clock until the front end's timer is linked in:
// tests install a virtual millisecond count; null restores a zero clock.
using LobbyClockSource = std::uint64_t (*)();
LobbyClockSource lobbySetClockSource(LobbyClockSource source);

}  // namespace Base
