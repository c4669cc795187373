// The host's sound processor: two cores of 24 voices each over 2 MB of sound
// memory, playing 4-bit ADPCM samples with pitch, volume and an
// attack/decay/sustain/release envelope, mixed per core with dry and effect
// routing, and a reverb that works inside a work area at the top of sound
// memory. Output is 48 kHz 16-bit stereo.
//
// Time: the processor renders lazily. Every register write, key change and
// read first renders up to the host clock's present (hostClockNanos, 48 output
// frames per millisecond, 960 per field), so a change takes effect at the
// sample where the game made it, and the output in virtual time is the same on
// every run. Rendered frames go to the output (a test sink, a WAV file or SDL2
// audio). A service hook (the I/O processor's stream server) runs every
// kHostSpuTickFrames output frames, before the frame at that boundary.
//
// Routing. Core 0's output enters core 1 as its external input; core 1's
// output is the final output. Each core's mix switch word chooses what reaches
// its dry output and its effect input:
//   bit 11/10 voices dry left/right       bit 9/8 voices to the effect left/right
//   bit  7/6  data input dry left/right   bit 5/4 data input to the effect
//   bit  3/2  external input dry l/r      bit 1/0 external input to the effect
// and each voice is added to the voice sums only where its bits in the voice
// mix switches (dry left, effect left, dry right, effect right) are set. The
// data input has no source on the host and is silent.
//
// Volumes: voice and master volumes are 15-bit signed values where 0x4000 is
// unity (bit 15, the hardware's sweep mode, is not produced and is ignored);
// effect return and input volumes are 16-bit signed values where 0x8000 is
// unity.
//
// Pitch modulation and noise switches are stored and read back; the game keeps
// them at 0 and the host produces neither.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>

constexpr int kHostSpuCores = 2;
constexpr int kHostSpuVoices = 24;
constexpr uint32_t kHostSpuMemoryBytes = 2u * 1024 * 1024;
constexpr int kHostSpuRate = 48000;
constexpr int kHostSpuFieldFrames = kHostSpuRate / 50;  // 960
constexpr int kHostSpuTickFrames = 240;                 // 5 ms
constexpr int kHostSpuPitchUnity = 4096;                // one source sample per output frame
constexpr int kHostSpuPitchMax = 0x3FFF;
constexpr uint32_t kHostSpuVoiceMask = (1u << kHostSpuVoices) - 1;

// ---- ADPCM --------------------------------------------------------------------------
// A block is 16 bytes: byte 0 holds the shift (low nibble) and the filter (high
// nibble), byte 1 the flags, bytes 2-15 28 samples of 4 bits, low nibble first.
constexpr int kAdpcmBlockBytes = 16;
constexpr int kAdpcmBlockSamples = 28;
constexpr int kAdpcmFilters = 5;
constexpr uint8_t kAdpcmFlagEnd = 1;        // after this block, go to the loop address
constexpr uint8_t kAdpcmFlagRepeat = 2;     // with End: keep playing there (else the voice ends)
constexpr uint8_t kAdpcmFlagLoopStart = 4;  // this block becomes the loop address

// The prediction coefficients (in 1/64) of the five filters.
extern const int kAdpcmFilterCoef[kAdpcmFilters][2];

// Decodes one sample: the 4-bit value (0-15) under the block's shift and
// filter, given the two previous output samples, which move on by one.
inline int32_t hostAdpcmStep(int nibble, int shift, int filter, int32_t* hist1, int32_t* hist2) {
  int32_t v = static_cast<int32_t>(static_cast<int16_t>(nibble << 12)) >> shift;
  v += (*hist1 * kAdpcmFilterCoef[filter][0] + *hist2 * kAdpcmFilterCoef[filter][1] + 32) >> 6;
  v = v < -32768 ? -32768 : (v > 32767 ? 32767 : v);
  *hist2 = *hist1;
  *hist1 = v;
  return v;
}

// Decodes one block into 28 samples; hist1 and hist2 carry the two previous
// output samples in and out. A filter above 4 is taken as 0, a shift above 12
// as 9.
void hostAdpcmDecodeBlock(const uint8_t* block, int16_t out[kAdpcmBlockSamples], int32_t* hist1,
                          int32_t* hist2);

// ---- registers --------------------------------------------------------------------------
enum class HostSpuVoiceParam {
  VolumeLeft,
  VolumeRight,
  Pitch,
  Envelope1,      // attack mode, shift, step; decay shift; sustain level
  Envelope2,      // sustain mode, direction, shift, step; release mode and shift
  EnvelopeLevel,  // the envelope's present level (read only)
};

enum class HostSpuCoreParam {
  Mix,  // the core's mix switch word (above)
  MasterLeft,
  MasterRight,
  EffectReturnLeft,
  EffectReturnRight,
  ExternalInLeft,
  ExternalInRight,
  DataInLeft,
  DataInRight,
};

enum class HostSpuSwitch {
  PitchModulation,
  Noise,
  KeyOn,     // write: keys the voices of the mask on
  KeyOff,    // write: sends the voices of the mask into release
  EndFlags,  // set at reset, cleared by key-on, set when a voice passes an end block
  DryLeft,
  EffectLeft,
  DryRight,
  EffectRight,
};

enum class HostSpuVoiceAddress {
  Start,  // where a key-on starts
  Loop,   // where an end block sends the voice
  Next,   // the block the voice reads next (read only)
};

// Core mix bits (see the routing above).
constexpr uint16_t kHostSpuMixVoicesDryL = 1u << 11;
constexpr uint16_t kHostSpuMixVoicesDryR = 1u << 10;
constexpr uint16_t kHostSpuMixVoicesEffL = 1u << 9;
constexpr uint16_t kHostSpuMixVoicesEffR = 1u << 8;
constexpr uint16_t kHostSpuMixDataDryL = 1u << 7;
constexpr uint16_t kHostSpuMixDataDryR = 1u << 6;
constexpr uint16_t kHostSpuMixDataEffL = 1u << 5;
constexpr uint16_t kHostSpuMixDataEffR = 1u << 4;
constexpr uint16_t kHostSpuMixExtDryL = 1u << 3;
constexpr uint16_t kHostSpuMixExtDryR = 1u << 2;
constexpr uint16_t kHostSpuMixExtEffL = 1u << 1;
constexpr uint16_t kHostSpuMixExtEffR = 1u << 0;

// Power-on state: registers 0 (and memory too unless kept), every voice
// silent, every end flag set, effects off with each core's work area ending at
// the top of memory. What was due is rendered first under the old state; the
// output and the service hook stay.
void hostSpuReset(bool clearMemory = true);

void hostSpuSetVoiceParam(int core, int voice, HostSpuVoiceParam reg, uint16_t value);
uint16_t hostSpuVoiceParam(int core, int voice, HostSpuVoiceParam reg);
void hostSpuSetCoreParam(int core, HostSpuCoreParam reg, uint16_t value);
uint16_t hostSpuCoreParam(int core, HostSpuCoreParam reg);
void hostSpuSetSwitch(int core, HostSpuSwitch reg, uint32_t mask);
uint32_t hostSpuSwitch(int core, HostSpuSwitch reg);
// Byte addresses; a voice address is taken down to its 16-byte block.
void hostSpuSetVoiceAddress(int core, int voice, HostSpuVoiceAddress reg, uint32_t address);
uint32_t hostSpuVoiceAddress(int core, int voice, HostSpuVoiceAddress reg);

// ---- effect ------------------------------------------------------------------------------
// The ten effect modes and the bytes of work area each uses below the core's
// effect end address.
constexpr int kHostSpuEffectModes = 10;
inline constexpr uint32_t kHostSpuEffectAreaBytes[kHostSpuEffectModes] = {
    128, 9920, 8000, 18496, 28640, 44512, 63168, 98368, 98368, 15360};

// Last byte of the core's work area (the area is [end + 1 - size, end]).
void hostSpuSetEffectEnd(int core, uint32_t lastByte);
uint32_t hostSpuEffectEnd(int core);
// Mode 0-9 (others are clamped); delay and feedback 0-127 steer the echo and
// delay modes. Changing the mode restarts the effect's position in the area.
void hostSpuSetEffect(int core, int mode, int delay, int feedback);
int hostSpuEffectMode(int core);
void hostSpuEffectDelayFeedback(int core, int* delay, int* feedback);
// While off, the core's effect neither writes its area nor returns anything.
void hostSpuSetEffectEnable(int core, bool on);
bool hostSpuEffectEnabled(int core);
// Zeroes the work area of the mode below the core's effect end address.
void hostSpuClearEffectArea(int core, int mode);

// ---- memory -------------------------------------------------------------------------------
// Both render up to the present first. False (nothing copied) when the range
// leaves sound memory.
bool hostSpuWrite(uint32_t address, const void* data, size_t size);
bool hostSpuRead(uint32_t address, void* data, size_t size);
// Direct view for tests and the service hook (which runs inside rendering).
uint8_t* hostSpuMemory();

// ---- time and output ----------------------------------------------------------------------
// Renders every frame from the last rendered one up to the clock's present.
void hostSpuRenderToNow();
// Renders the next count frames regardless of the clock (benchmarks).
void hostSpuRenderFrames(int count);
// Frames rendered since the last reset.
uint64_t hostSpuFramesRendered();
// Whether voices are rendered in runs of frames (the default) or one frame at
// a time, the form the runs must match to the bit (tests); returns the last
// choice.
bool hostSpuSetVoiceRuns(bool on);

// Receives rendered frames: count interleaved left/right 16-bit pairs.
using HostSpuOutput = std::function<void(const int16_t* frames, int count)>;
// Replaces the output; an empty one drops the frames. Returns the previous one.
HostSpuOutput hostSpuSetOutput(HostSpuOutput out);
// Runs at every tick boundary inside rendering; an empty hook removes it.
void hostSpuSetServiceHook(std::function<void()> hook);

// A WAV file of 48 kHz 16-bit stereo frames. Frames go to it in the order
// they come; the header's sizes are written when it closes.
class HostWavFile {
 public:
  HostWavFile() = default;
  ~HostWavFile();
  HostWavFile(const HostWavFile&) = delete;
  HostWavFile& operator=(const HostWavFile&) = delete;
  bool open(const char* path);
  void write(const int16_t* frames, int count);
  bool close();
  bool isOpen() const { return file_ != nullptr; }
  uint64_t frames() const { return frames_; }

 private:
  std::FILE* file_ = nullptr;
  uint64_t frames_ = 0;
};

// Sends the output to a WAV file from now on (false when it cannot be made);
// hostSpuStopWav finishes the file.
bool hostSpuStartWav(const char* path);
void hostSpuStopWav();
// Sends the output to the default SDL2 audio device (interactive runs); false
// when there is none.
bool hostSpuStartSdlAudio();
void hostSpuStopSdlAudio();
