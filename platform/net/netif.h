// The console's network interfaces as its network library reports them: a
// list of interface ids and each one's state (3 when up). A client of the
// library is started once with a buffer and a thread of its own.
//
// The host stands in with a list that tests set; by default there is one
// interface (id 1) and it is up, since the host's own network is.
//
// Beside it, the network control service that the set-up screens drive:
// a combination of the stored configurations (platform/net/netcnf.h) is
// selected, interface 1 is taken down and brought up with it, and its
// status (a 272-byte record: the state word at byte 12, a text at byte 16)
// moves through the phases of a script on the virtual clock: states 1
// bringing up, 2 retrying, 3 up, 5 failed (0 while down). A configuration
// comes up only when its driver modules are loaded (the Ethernet driver for
// a device whose name begins with "SCE", the PPP and PPPoE drivers for
// type 2); without them its bring-up fails. Tests may script the phases and
// raise an adaptor detached or a provider lost.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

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

// ---- the network control service -------------------------------------------------------
enum : int {
  kHostNetStateDown = 0,
  kHostNetStateStarting = 1,
  kHostNetStateRetrying = 2,
  kHostNetStateUp = 3,
  kHostNetStateFailed = 5,
};
constexpr int kHostNetStatusBytes = 272;
constexpr int kHostNetStatusState = 12;
constexpr int kHostNetStatusText = 16;
constexpr int kHostNetStatusTextBytes = 256;
static_assert(kHostNetStatusText + kHostNetStatusTextBytes == kHostNetStatusBytes);
// The selection's result while the memory card cannot be read.
constexpr int kHostNetCardNotReady = -8;
constexpr int kHostNetNoSuchCombination = -1;

// One phase: `afterFields` vertical blanks after the previous one (or after
// the bring-up), the status becomes `state` with `text`.
struct HostNetPhase {
  int afterFields = 0;
  int state = kHostNetStateStarting;
  std::string text;
};

// Selects the device's combination of that name for the next bring-up; 0,
// or a failure (kHostNetNoSuchCombination; what a test injected).
int hostNetCtlSelect(const char* device, const char* combination);
// Interface 1 down (status 0) or up with the selected combination: its
// phases start now. 0, or -1 when nothing is selected (up) .
int hostNetCtlDown();
int hostNetCtlUp();
// The status record as of now; 0.
int hostNetCtlStatus(uint8_t (&out)[kHostNetStatusBytes]);
// The state word alone.
int hostNetCtlState();
// What the bring-up of a configuration of that type and device goes
// through when its drivers are loaded (a test's script when set).
std::vector<HostNetPhase> hostNetCtlPhasesFor(int type, const std::string& deviceName);

enum class HostNetEvent { AdaptorDetached, ProviderLost };
using HostNetEventHandler = void (*)(HostNetEvent event, void* arg);
// Told of each event raised; one handler at a time (null: none).
void hostNetCtlSetEventHandler(HostNetEventHandler handler, void* arg);

// ---- test controls ----
// The phases of every bring-up (empty: each type's own).
void hostNetCtlSetPhases(const std::vector<HostNetPhase>& phases);
// The next selections answer `result` (0: normally again).
void hostNetCtlFailSelect(int result);
// The interface fails (state 5, "PHASE Failed") and the handler is told.
void hostNetCtlRaise(HostNetEvent event);
// How often the interface was brought up and taken down since the reset.
int hostNetCtlUpCount();
int hostNetCtlDownCount();
// Nothing selected, the interface down, default phases, no handler.
void hostNetCtlReset();
// What an interactive run starts with: one Ethernet combination on "mc0:"
// (the console's own adaptor, the default), the interface down.
void hostNetCtlInteractiveDefaults();
