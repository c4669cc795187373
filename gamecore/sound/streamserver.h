// The game's sound-stream server, a module of the I/O processor ("hello.irx"):
// it plays the three disc streams out of ring buffers in I/O-processor memory
// that the game core fills, and answers the core's remote procedure calls.
//
// Playback: each stream owns voices 19-23 of sound-processor core 1 (stream 0
// voices 19 and 20, stream 1 voice 21, stream 2 voices 22 and 23), which loop
// over 2,048-byte buffers in sound memory between the silent block and the
// first sample. Every 5 ms of output the server notes which buffer blocks its
// voices have played, counts their bytes as played, and refills the blocks
// ahead of the voices from the rings: ADPCM blocks, mono, or stereo as a left
// block followed by a right block. Announced data that has run out leaves
// silence.
//
// Status, per stream: the write position (ring offset after the last announced
// byte), the play position (ring offset after the last byte heard), the level
// (0 to 0x3FFF; up at once on a volume request, down to 0 over 200 ms) and the
// amount played (bytes of ring data heard since the first piece of the
// current entry).
#pragma once

#include <cstdint>

constexpr uint32_t kStreamServerId = 0x163A5;
constexpr const char* kStreamServerModule = "hello.irx";
constexpr int kStreamServerStreams = 3;

enum StreamServerFunction : int {
  kStreamSrvReady = 0x20,
  kStreamSrvSetRing = 0x30,  // {stream, ring address, ring size}
  kStreamSrvData = 0x40,     // {stream, bytes, rate, u16 stereo, u16 first}
  kStreamSrvStatus = 0x50,   // reply: per stream {write, play, level, amount played}
  kStreamSrvReset = 0x60,    // {stream}
  kStreamSrvVolume = 0x70,   // {stream, volume}
  kStreamSrvMix = 0x80,      // {stereo enable, volume 0, 1, 2 in 1/256}
  kStreamSrvSleep = 0xA0,
  kStreamSrvPause = 0xB0,
  kStreamSrvResume = 0xC0,
};

// Sound memory the server's voices loop over.
constexpr uint32_t kStreamServerBufferBase = 0x5010;
constexpr uint32_t kStreamServerBufferBytes = 2048;
constexpr int kStreamServerVoiceCount = 5;
constexpr int kStreamServerFirstVoice = 19;
constexpr int kStreamServerCore = 1;

// The module's entry: registers the server. The module registers itself with
// the host's module table under kStreamServerModule.
void streamServerStart();
