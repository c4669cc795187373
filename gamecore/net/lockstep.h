// The lockstep step: every console records its local player's controller
// input as numbered frames, sends them to the other consoles in bit-coded
// control packets, and runs the game simulation one frame at a time once it
// holds every connected player's input for that frame ("real" steps). All
// consoles thus execute the same frames with the same input and the same
// synchronised random state; a check word of a few state values travels
// along so that a console that has drifted is noticed.
#pragma once

#include <cstdint>

#include "gamecore/kernel/pad.h"
#include "gamecore/net/compress.h"
#include "gamecore/net/net.h"

// Datagram kinds: the first little-endian word of every datagram on the game
// socket.
constexpr uint32_t kNetKindTestAnnounce = 0xBD3D;
constexpr uint32_t kNetKindTestStart = 0xBD3E;
constexpr uint32_t kNetKindControl = 0xBD3F;
constexpr uint32_t kNetKindCheckMarker = 0xBD40;
constexpr uint32_t kNetKindDropList = 0xBD41;
constexpr uint32_t kNetKindDroppedFrames = 0xBD42;
constexpr uint32_t kNetKindDroppedNotice = 0xBD43;
constexpr uint32_t kNetNoCheckMarker = 0xFFFFFFFF;

constexpr int kNetControlHeaderBytes = 12;
// The highest frame number a control packet may name (some 248 days of play
// at 50 frames a second); a packet beyond it is broken and is dropped.
constexpr int32_t kNetMaxFrame = 1 << 30;
constexpr int kNetUncodedRecordBytes = 12;

// Non-zero while a real (synchronised) step runs.
extern int netTrueStep;
// Called after every real step with the real frame that follows it (null:
// nothing). Test harnesses look at the synchronised state here.
extern void (*netAfterRealStep)(int frame);

extern int packetSendCycleLength;
extern int packetSendCycleTime;
extern int minStepsToTake;
extern int netStepTimer;       // steps since the last look at minStepsToTake
extern int netLargeLeadSteps;  // consecutive steps with a lead well above the slowest partner's

// One network step per displayed frame (see the game loop): receive, record,
// send, execute the complete frames, then run the local prediction. `hold`
// suppresses the real steps and the drop notices; `noNewFrames` stops
// recording local frames.
void netGameStep(bool hold, bool noNewFrames);

// Before a level change: steps (holding) until every remote partner has
// confirmed this console's frames up to the real frame, at most 101 times.
void netWaitForPeersToCatchUp();

// Builds and sends one control packet of frames first..last of partner
// `source` to partner `destination` (kind 0xBD3F coded with a copy of the
// coder, or 0xBD42 with the 12-byte records as they are).
void sendControlPacket(int destination, int first, int last, uint32_t kind, int source, const CCompress& coder,
                       bool uncoded);

// Empties the game socket.
void receivePackets();

// Takes in one control packet of `length` bytes.
void receiveControlPacket(const uint8_t* datagram, int length, bool uncoded);

// Executes that many real steps.
void advanceRealState(int steps);

// Compares two check records of the same real frame; a mismatch marks the
// partner out of sync.
void compareStatePackets(const statePacket* mine, const statePacket* theirs, int partner);

// The check word of the current state: syncRandState plus every player
// object's position, each coordinate truncated toward zero (wrapping sum).
int32_t netStateCheckWord();

// Partner n's controller record of frame f; an idle controller when its
// frame table no longer (or not yet) holds f.
netControllerRecord netFrameControl(int n, int f);
// A controller record as the pad reader's raw data.
padUnprocessedData netRawFromRecord(const netControllerRecord& r);

// Resets the counters of this module (a new game).
void netLockstepReset();
