// Message and packet channels: how the other subsystems of the game core talk
// to the other consoles without touching the network.
//
// A message is delivered on every console, the sender's own included, at the
// same simulated frame and in the same order: it travels attached to a frame
// of the sender's controller input and is handed to its handler when the
// lockstep simulation executes that frame, so handlers may change synchronised
// game state. In single play a message is handled at once, inside the send.
//
// A packet is delivered whenever it arrives, on the receiving consoles only,
// and may be lost; packet handlers must not change synchronised state.
#pragma once

#include <cstdint>

using netHandler = void (*)(unsigned char* data, int length);

constexpr int kNetMessageChannels = 16;
constexpr int kNetPacketChannels = 4;
constexpr int kNetMaxMessageBytes = 255;  // a message's length is one byte
constexpr int kNetMaxFrameMessageBytes = 255;  // a frame's message count is one byte
constexpr uint32_t kNetPacketKindBase = 0xBD44;  // packet channel c travels as kind 0xBD44 + c
constexpr int kNetMaxDatagramBytes = 1984;       // the receive buffer of the game socket

extern netHandler msgHandler[kNetMessageChannels];
extern netHandler pktHandler[kNetPacketChannels];
extern int32_t msgBufferSent;

// The channel the handler occupies (a second registration returns the same
// one), else the first empty slot. A seventeenth message handler (or a fifth
// packet handler) is a programming error and stops the game.
int netRegisterMessageHandler(netHandler handler);
int netRegisterPacketHandler(netHandler handler);

// Sends len bytes (0..255) on a message channel.
void netSendMessage(int channel, unsigned char* data, int len);
// Sends a packet to every partner whose bit is set in mask (bit n = partner n).
void netSendPacket(int channel, int mask, unsigned char* data, int len);

// ---- the lockstep step's side of the channels ---------------------------------------------

// Attaches the local messages queued since the last call to a frame not yet
// sent or executed (once per network step, after the new local frames were
// recorded).
void netAttachMessages();

// Writes the message trailer of frames first..last of partner `source`'s
// frame table into out (room bytes): per frame with messages, oldest first,
// {last - f, count, the count bytes}. The bytes written, or -1 when they do
// not fit.
int netWriteMessageTrailer(int source, int first, int last, uint8_t* out, int room);

// Takes in a received trailer for partner `source` whose packet's last frame
// is `last`. Entries of frames that already have messages, are not held or
// were executed are skipped; an entry that runs past the end, or that would
// write over messages not yet delivered, ends the trailer. The entries taken
// in.
int netReadMessageTrailer(int source, int last, const uint8_t* data, int length);

// The partner whose message a handler is being given (its player number),
// or -1 when the message is handled inside the send (single play). Handlers
// use it to refuse a message about another console's player.
int netMessageSender();

// Hands the messages of frame f of every connected partner, in partner
// order, to their handlers.
void netDeliverMessages(int frame);
// The same for one partner (the real step hands each partner its input and
// then its messages before it turns to the next partner).
void netDeliverPartnerMessages(int partner, int frame);

// Bytes partner n's ring can still take without writing over a message some
// frame needs: the local ring keeps what is queued and what is attached to
// frames not yet executed here or confirmed and executed by every partner; a
// remote ring keeps the messages of frames not yet delivered.
int netMessageRingRoom(int n);

// The message bytes a received trailer would add to partner `source`'s ring
// when its packet's new frames are firstNew..last.
int netTrailerBytesWanted(int source, int last, int firstNew, const uint8_t* data, int length);

// A datagram from the game socket of a packet-channel kind goes to its
// handler. True when the datagram was of such a kind.
bool netDispatchPacket(const uint8_t* datagram, int length);

// Forgets every registration (start-up registers them once; tests start over).
void netResetHandlers();
