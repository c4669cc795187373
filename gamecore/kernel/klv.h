// The hand-over to the online front end: the core puts its engine to sleep,
// keeps the front end's image range out of its heap's hands, routes the front
// end's allocations into its heap under mark 0, calls the front end's entry,
// and on return frees everything the front end took, wakes its engine and, when
// the front end asks for a network game, fills the network launch record.
#pragma once

#include <cstdint>

struct NetGameLaunchInfo;

extern uint8_t coreBeenInKLV;  // set on every hand-over

// The front end's entry as launchKLV calls it: klv_main, or a test's double.
using KlvEntry = int (*)(const char* description, int* mode, int* count, char** addresses, int* ports,
                         int* myIndex, char** localAddresses, int* localPorts, bool noInterface,
                         const char* playerName, const char* className, int difficulty, int language);
extern KlvEntry klvEntry;

constexpr int kKlvStartNetworkGame = 100;
constexpr int kKlvAddressChars = 32;

void launchKLV();
// The language code the front end takes: 2 French, 3 German, 7 Spanish, else 0.
int klvLanguageCode(int gameLanguage);

// What the front end hands back for a network game, as it wrote it.
struct KlvLaunchReply {
  int count;
  int myIndex;
  char addresses[4][kKlvAddressChars];
  int ports[4];
  char localAddresses[4][kKlvAddressChars];
  int localPorts[4];
};
// Checks the reply and, when it holds 1 to 4 peers, this console's index
// among them, dotted quads of octets 0 to 255 and ports 1 to 65535, writes it
// into the record: true. A peer whose local address is no dotted quad is
// reached at its public address and port. Anything else changes nothing in
// the record: false.
bool klvStoreLaunchReply(const KlvLaunchReply& reply, NetGameLaunchInfo* record);

// Never called: names library routines only the front end uses, so that the
// program image the front end is linked against holds them.
void extraKLVLinkIncluder();
