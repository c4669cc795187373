// The console's network interfaces as its network library reports them: a
// list of interface ids and each one's state (3 when up). A client of the
// library is started once with a buffer and a thread of its own.
//
// The host stands in with a list that tests set; by default there is one
// interface (id 1) and it is up, since the host's own network is.
#pragma once

constexpr int kHostNetIfUp = 3;

// Starts the library's client; 0, or non-zero when it cannot start.
int hostNetIfClientStart(int bufferBytes, int stackBytes, int priority);
void hostNetIfClientStop();
bool hostNetIfClientRunning();

// Up to max interface ids; the count, or negative when the client is not
// running.
int hostNetIfList(int* ids, int max);
// The state of an interface into *state; 0, or negative for an unknown id.
int hostNetIfState(int id, int* state);

// Takes an interface down (state 1) or brings it up: it reports up after
// the bring-up delay's number of state queries. 0, or -1 for an unknown id.
int hostNetIfDown(int id);
int hostNetIfUp(int id);

// ---- test controls ----------------------------------------------------------------
// State queries an interface takes to come up after hostNetIfUp.
void hostNetIfSetUpDelay(int queries);
// The interfaces: ids[i] in states[i]. count 0 leaves none.
void hostNetIfSetInterfaces(const int* ids, const int* states, int count);
// The next client start fails.
void hostNetIfFailClientStart(bool fail);
// One interface, up; the client stopped; no injected failure; no delay.
void hostNetIfReset();
