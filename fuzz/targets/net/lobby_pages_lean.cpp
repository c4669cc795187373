// Lean twin of lobby_pages: the same replies delivered to one lobby window
// and its interface, made once (the window's word table and the
// interface's connection manager and lists are the cost of making them)
// and brought back per input to what a new one knows: the interface
// forgets everything, the window gets the chosen page alone, a fresh
// dialog and application, no counts.
//
// Input: lobby_pages's (a byte choosing the page, then replies: a byte
// choosing the reply class, a 16-bit length and the payload).
#include "fuzz/fuzz_target.h"
#include "fuzz/harness.h"
#include "fuzz/lobby_pages.h"
#include "tests/frontend/game/lobby_doubles.h"

namespace {

void lobbyPagesLeanStart() { fuzzLobbyWindowOnce(); }

}  // namespace

FUZZ_AT_START(lobbyPagesLeanStart)

FUZZ_TARGET(lobby_pages_lean) {
  FuzzInput in(data, size);
  const char* page = fuzzLobbyPage(in.u8());
  FakeWindow& w = fuzzLobbyWindowOnce();
  fuzzMustNotStop([&] {
    fuzzFreshLobbyWindow(w, page);
    fuzzDeliverLobbyReplies(in, w);
  });
  // What the input left is let go here, so that an input frees what it
  // takes (libFuzzer looks for leaks after any input that does not).
  fuzzMustNotStop([&] { fuzzFreshLobbyWindow(w, nullptr); });
  return 0;
}

FUZZ_SEEDS(lobby_pages_lean) { return {}; }
