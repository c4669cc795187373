#include "frontend/lobby/lobbyclock.h"

namespace Base {

namespace {
LobbyClockSource clockSource = nullptr;
}

std::uint64_t lobbyClockMs() { return clockSource ? clockSource() : 0; }

std::int32_t lobbyClockSeconds() { return static_cast<std::int32_t>(lobbyClockMs() / 1000); }

LobbyClockSource lobbySetClockSource(LobbyClockSource source) {
  LobbyClockSource old = clockSource;
  clockSource = source;
  return old;
}

}  // namespace Base
