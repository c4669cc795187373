// The local-network test start: consoles on one local network find each
// other by broadcast, without any lobby, and start a network game with preset
// characters and a fixed level when one of them gives the start signal.
#pragma once

#include "platform/net/hostsock.h"

// Where announcements and the start signal go: the local network's broadcast
// address (a setting; 192.168.1.255 by default).
extern HostInetAddress netTestBroadcastAddress;
// The address the game socket binds to for it (a setting): any address by
// default, since a socket bound to one address hears no broadcasts.
extern HostInetAddress netTestBindAddress;

// The preparation (netStartNetworkGameInit with netBroadCastStart set): the
// game socket, and this console as partner 0.
void netStartBroadcastTest();
// Once per displayed frame: 1 when the game is to start, else 0.
int netStartNetworkGameFrame();
