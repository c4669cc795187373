// The front end's sound server, a module of the I/O processor
// ("visounddriver", file "VISND.IRX"): it runs the sound device's command
// batches (frontend/core/sound/visounddevice.h) on the host's sound processor.
//
// Voices: device voice v is voice v % 24 of core v / 24. Waves key on at the
// sample's address with a fast attack and full sustain; a stereo wave's first
// voice sounds left and its second right. Volumes and pans of waves come on a
// scale of 16383, of music on a scale of 255; a pan p of a wave gives the left
// side volume × min(1, 1 − p) and the right volume × min(1, 1 + p).
//
// Memory: the module's own I/O-processor memory holds the staging buffer that
// receives wave pieces (its first 64 KB) and, behind it, the music memory; a
// module image with less than 64 KB starts no server. A stopped module's
// server answers nothing.
//
// Reply (words of 32 bits, little-endian): 0 commands run, 1 busy (0: the
// server takes every piece within the call), 2 the staging address, 3 and 4
// base and size of the music memory.
//
// Tracker modules and disc streams: the server keeps what commands 7 to 11
// and 13 to 15 ask for (ServerMusic, ServerStream) but plays neither.
#pragma once

#include <cstdint>
#include <string>

constexpr uint32_t kVISoundServerId = 0x0F5E5D;
constexpr const char* kVISoundServerModule = "VISND.IRX";
constexpr uint32_t kVISoundStagingBytes = 65536;

enum VISoundServerCommand : int {
  kVISndPiece = 1,
  kVISndPlayWave = 2,
  kVISndReply = 3,
  kVISndKeyOff = 4,
  kVISndWavePitch = 5,
  kVISndWaveVolume = 6,
  kVISndModule = 7,
  kVISndPlayMusic = 8,
  kVISndStopMusic = 9,
  kVISndMusicVolume = 10,
  kVISndMusicPitch = 11,
  kVISndStream = 13,
  kVISndStreamStop = 14,
  kVISndStreamVolume = 15,
};

// The module's entry: sets the sound processor's mix and registers the server.
void visoundServerStart();

// What the server was last told about music and streams (tests).
struct VISoundServerMusic {
  uint64_t voices = 0;
  uint32_t moduleAddress = 0;
  uint32_t samplesAddress = 0;  // from the module's command 7, 0 when unknown
  int32_t repeat = 0;
  int32_t pitch = 0;
  uint32_t volume = 0;
  int32_t pan = 0;
  bool playing = false;
};
VISoundServerMusic visoundServerMusic();
struct VISoundServerStream {
  std::string name;
  uint32_t buffer = 0;
  uint32_t volume = 0;
  bool running = false;
};
VISoundServerStream visoundServerStream();
// Commands the server could not run (bad voices, addresses outside memory).
int visoundServerRejected();
