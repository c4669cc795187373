// The lobby's small readers, alone: the input of "lobby_files" with one
// lobby window kept from input to input (its list readers keep nothing). The
// host override file (reader 1), read off a disc written for it, is left to
// the whole target: here it is passed over.
#include <vector>

#include "fuzz/fuzz_target.h"
#include "fuzz/harness.h"
#include "fuzz/lobby_readers.h"
#include "tests/frontend/game/lobby_doubles.h"

FUZZ_TARGET(lobby_files_lean) {
  FuzzInput in(data, size);
  const int reader = in.u8() % 5;
  fuzzMustNotStop([&] {
    static FakeWindow window;
    switch (reader) {
      case 0:
        fuzzReadOptions(in.rest());
        break;
      case 1:
        break;
      case 2:
      case 3:
        fuzzReadList(window, in.rest(), reader == 2);
        break;
      default:
        fuzzReadLobbyTexts(in);
        break;
    }
  });
  return 0;
}

FUZZ_SEEDS(lobby_files_lean) { return {}; }
