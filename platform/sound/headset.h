// The USB headset as the console's audio library offers it: devices found by
// index with the sound formats they record and play, opened to a handle,
// then streamed both ways with asynchronous transfers that the caller starts
// and polls; and the library's codec layer, whose "GSM" codec turns a block
// of 640 samples into four GSM 06.10 full-rate frames and back (libgsm).
//
// The headset's sound comes from the world outside: tests plug devices with
// the formats they like, feed the microphone with samples and collect what
// the headset played; nothing moves on wall time. A transfer ends on the
// first poll that finds what it needs: a read when captured samples are
// waiting (it takes what there is, up to what it asked for), a write at once
// (up to the write chunk a test may set).
#pragma once

#include <cstdint>
#include <vector>

enum : int {
  kHostAudNoDevice = -401,  // nothing at that index
  kHostAudNotReady = -402,  // the library is not started, or the handle is not open
  kHostAudBusy = -403,      // a transfer is already under way
  kHostAudFailed = -404,    // the device failed (only when a test says so)
};

constexpr int kHostAudMaxFormats = 16;

struct HostAudFormat {
  uint8_t channels = 0;
  uint8_t bits = 0;
  uint16_t minRate = 0;
  uint16_t maxRate = 0;
};

struct HostAudDeviceInfo {
  int recordCount = 0;
  HostAudFormat record[kHostAudMaxFormats];
  int playCount = 0;
  HostAudFormat play[kHostAudMaxFormats];
};

// One direction of an opened stream: the format and the device's buffering.
struct HostAudStream {
  uint8_t channels = 0;
  uint8_t bits = 0;
  uint16_t rate = 0;
  uint16_t bufferMs = 0;
};
struct HostAudOpenParams {
  int mode = 0;  // 3: record and play
  HostAudStream record;
  HostAudStream play;
};

int hostAudInit();
void hostAudTerm();
// 0 with *hint 1 when devices came or went since the last enumeration.
int hostAudEnumHint(int* hint);
int hostAudEnumerate(int index, HostAudDeviceInfo* out);
int hostAudOpen(int index, const HostAudOpenParams& params, int* handle);
int hostAudSetRecordVolume(int handle, int channel, int volume);
int hostAudStartRecording(int handle);
int hostAudStartPlayback(int handle);
// Start a transfer: *bytes holds the bytes wanted and, once the transfer has
// ended, the bytes moved. 0 when started.
int hostAudReadAsync(int handle, void* buffer, int* bytes);
int hostAudWriteAsync(int handle, const void* buffer, int* bytes);
// Polls the transfer: 1 while it runs; 0 when it ended (or none runs), with
// *result 0 for success or a failure.
int hostAudSync(int* result);
int hostAudClose(int handle);

// ---- the codec layer ------------------------------------------------------------
constexpr int kHostGsmBlockSamples = 640;  // four frames of 160
constexpr int kHostGsmBlockBytes = 132;    // four frames of 33

int hostCodecInit();
// The name of codec `index` into name (16 bytes): 0, or kHostAudNoDevice past the last.
int hostCodecEnumerate(int index, char* name, int size);
int hostCodecOpen(int index, int* codec);
int hostCodecClose(int codec);
// 1,280 bytes of samples to 132 bytes (*outSize in: room, out: bytes); 0 or a failure.
int hostCodecEncode(int codec, const void* samples, void* out, int* outSize);
// 132 bytes to 640 samples (*outSize in: room in bytes, out: bytes).
int hostCodecDecode(int codec, const void* frames, void* out, int* outSize);

// ---- the world outside ------------------------------------------------------------
// No devices, library stopped, codecs closed, nothing captured or played.
void hostAudReset();
// Plugs a device in at the next index, or pulls device `index` out.
void hostAudPlug(const HostAudDeviceInfo& info);
void hostAudUnplug(int index);
// A headset that records and plays 8 kHz to 48 kHz, 16-bit mono.
HostAudDeviceInfo hostAudHeadset();
// Samples the microphone has captured, for reads to take.
void hostAudCapture(const int16_t* samples, int count);
// What the open device has played so far (taken out).
std::vector<int16_t> hostAudTakePlayed();
// A write moves at most this many bytes per transfer (0: all).
void hostAudSetWriteChunk(int bytes);
// The transfer under way (else the next one started), or the next open, fails.
void hostAudFailNextTransfer();
void hostAudFailNextOpen();
int hostAudRecordVolume();
int hostAudOpenCount();
bool hostAudIsOpen();
