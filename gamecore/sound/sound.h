// The sound manager: samples in sound memory, one-shot and positional sounds
// on 43 voice channels, sound sequences played from animations, the three disc
// streams for music, dialogue and ambience, ambient groups and the reverb.
// Every register write of a frame is collected and sent in one batch at the
// end of the frame (soundFrame).
#pragma once

#include <cstdint>

#include "gamecore/kernel/emath.h"
#include "gamecore/kernel/lump.h"
#include "gamecore/kernel/list.h"
#include "platform/iop/iop_rpc.h"
#include "platform/sound/soundlib.h"
#include "gamecore/graphics/anim.h"

class GameObject;

// ---- samples ------------------------------------------------------------------------
// A ".vag" resource, used in place in its lump. The file's fields are
// big-endian; bytes 32-47 are overwritten at load with the run-time fields.
struct _vagHeader {
  uint8_t magic[12];
  uint32_t dataSizeBE;  // bytes of ADPCM data after the header
  uint32_t rateBE;      // sample rate in Hz
  uint8_t unused[12];
  int32_t pitch;    // sound-processor pitch (4,096 = 48 kHz)
  int32_t address;  // sound-memory address
  uint16_t loop;    // 1 when a block before the last starts a loop
  uint16_t pad;
  int32_t size;  // data size in native order
};
static_assert(sizeof(_vagHeader) == 48, "a sample's header is 48 bytes");
constexpr int kVagKeptBytes = 64;  // what stays in main memory once uploaded

constexpr int kSoundMaxSounds = 768;
constexpr uint32_t kSoundMemoryBytes = 2 * 1024 * 1024;
constexpr int kSoundFirstAddress = 0x8010;

struct soundListEntry {
  char* name;  // the entry name in its lump
  _vagHeader* sample;
  int32_t end;  // sound-memory address just past the sample
  int8_t lockLevel;
};
extern soundListEntry soundList[kSoundMaxSounds];
extern int nmSounds;

// ---- voice channels ---------------------------------------------------------------
constexpr int kSoundChannels = 43;
enum : uint16_t {
  kChannelKept = 1,
  kChannelPaused = 2,
  kChannelPlaying = 4,
  kChannelNotPausedWithGame = 8,
  kChannelLooping = 16,
};

struct channelInfoEntry {
  _vagHeader* sample;
  uint16_t flags;
  uint16_t sequenceSlot;
  uint16_t sequenceCounter;
  uint32_t pitch;
  float volume;
};
extern channelInfoEntry channelInfo[kSoundChannels];

struct channelVoice {
  int core;
  int voice;
};
extern const channelVoice channelVoiceInfo[kSoundChannels];
extern int nextChannel;

constexpr int kSoundDelaySlots = 32;
struct delaySound {
  _vagHeader* sample;
  Point3 position;
  float pitch;
  float volume;  // already multiplied by the sequence volume
  int32_t dueFrame;  // 0: free
  int32_t sequenceSlot;
  uint8_t hasPosition;
};
extern delaySound delaySoundList[kSoundDelaySlots];

constexpr int kSoundBatchRecords = 512;
extern HostSoundBatchRecord batchBuffer[kSoundBatchRecords];
extern int nmBatchCommands;
extern uint32_t kons[2];
extern uint32_t koffs[2];

extern float soundSfxVolume;
extern float soundMusicVolume;
extern int soundStereoEnable;
extern float masterVolume;
extern int soundFrameNm;
extern int disableSoundPlaying;
extern int paused;
extern int sequenceInProgress;
extern float sequenceVolume;
extern uint32_t batchIopBuffer;
// The I/O-processor blocks holding the stream rings (one, two or three).
extern uint32_t streamAllocation[3];
extern int nmAllocations;
extern uint32_t IOPbuffer;

// The stream server's client and its buffers.
extern HostRpcClient gCd;
extern uint8_t sbuffin[16];
extern uint8_t sbuff[64];

void soundInit(float masterVolume);
void soundInitHardware();
void soundFrame();
void soundAddSound(char* name, _vagHeader* sample, bool noNew);
void transferVAG(_vagHeader* sample, int address);
_vagHeader* soundMapSound(const char* name, int unused);
int soundPlaySound(_vagHeader* sample, Point3* position, float pitchFactor, float volume,
                   float delaySeconds);
void soundChangeVolume(int channel, float left, float right);
void pan(Point3 position, float nearDist, float farDist, float* left, float* right);
void soundPan2D(int channel, Point3* position, float scale);
void soundChangePitch(int channel, float factor);
void soundStopSound(int id);
void soundStopAllSounds();
void soundMakePersistant(int id);
int findChannel();
int getStockPitch(_vagHeader* sample);
int convertEnd(int value);
void soundClear(int level);
void soundLock(int level);
int soundGetFreeRam();
void soundDisable(float seconds);
void soundQuiet();
void soundSleep();
void soundRestore(bool reinit);
void soundIOPDisable();
void soundIOPEnable();
void soundError(const char* text);
void soundPrintChannelInfo();
void soundFlushCommandBuffer();
void pauseProcess();

// The sequence half of soundStopSound and soundMakePersistant.
void soundStopSequence(int id);
void soundMakeSequencePersistant(int id);
// Key off and free one channel (its sample and sequence slot stay recorded).
void soundStopChannel(int channel);
// Queues one batch record; a full batch drops it.
void soundQueueCommand(uint16_t kind, uint16_t entry, uint32_t value);
// One synchronous call of the stream server with up to four words sent.
int soundServerCall(int function, const uint32_t* words, int count);

// ---- sound sequences -------------------------------------------------------------------
constexpr int kSoundSequences = 32;
constexpr int kSoundGroups = 300;

struct sequenceRecord {
  AnimationState state;  // component count 0: a free slot
  ListHead link;         // one-way link to the followed object
  Point3 position;
  uint16_t counter;
  uint8_t followsListener;
  uint8_t notPausedWithGame;
  uint8_t persistent;
  float volume;
  float nearDist, farDist;
};
extern sequenceRecord sequence[kSoundSequences];
extern int seqIdSpinner;
extern int8_t soundGroupLimit[kSoundGroups];

int soundPlaySequence(AnimationHeader* anim, GameObject* object, float volume);
int soundPlaySequence(AnimationHeader* anim, Point3 position, float volume);
void soundMakeSequenceUnpausable(int id);
void soundSetSequenceAttenuation(int id, float nearDist, float farDist);
void soundChangeSequenceVolume(int id, float volume);
float soundComputeSequenceLength(AnimationHeader* anim);
void runSequences();

// ---- streams ---------------------------------------------------------------------------
constexpr int kSoundStreams = 3;
constexpr int kStreamQueue = 8;
constexpr int kDialogEntryBytes = 80;

// Entry flags.
enum : int {
  kStreamLoop = 1,
  kStreamInterrupt = 2,
  kStreamChain = 4,
  kStreamHold = 8,
  kStreamSpeech = 32,
  kStreamAmbience = 128,
};

// One entry of "dialog.bin" as the file holds it (little-endian).
struct dialogEntry {
  char name[64];
  int32_t start;
  int32_t sampleRate;
  int16_t stereo;
  int16_t language;
  int32_t loopStart;
};
static_assert(sizeof(dialogEntry) == kDialogEntryBytes, "dialogue entries are 80 bytes");

struct streamQueueEntry {
  char name[16];
  int32_t pos, left, start, size;
  int32_t sampleRate, stereo, loopStart;
  int32_t flags;
};

struct streamRecord {
  char name[16];  // empty: no current entry
  int32_t pos, left, start, size, flags, preloaded;
  int32_t ringAddress, ringSize;
  int32_t sampleRate, stereo, loopStart;
  streamQueueEntry queue[kStreamQueue];
  int32_t queued;
};
extern streamRecord stream[kSoundStreams];
extern int streamBufferSize[kSoundStreams];
extern float streamVolume[kSoundStreams];
extern float musicDuckAmount;
extern float desiredMusicDuckAmount;
extern uint8_t loadDone;
extern int loadInProgress, loadVoice, loadAmount, preloadAmount, loadSampleRate, loadStereo;
extern char vatname[96];
extern ResourceMap globalDialogDir;

// The tables: null when not loaded, missing, or without a terminating entry
// inside the resource (a table that fails that check is refused whole).
dialogEntry* soundGetDialogDir();
dialogEntry* soundGetGlobalDialogDir();
char* soundGetDialogFilename();
const char* soundGetGlobalDialogFilename();
dialogEntry* soundFindDialog(const char* name);
dialogEntry* soundFindGlobalDialog(const char* name);
dialogEntry* soundFindDialog(int index);
dialogEntry* soundFindGlobalDialog(int index);
int soundGetDialogSize(int index);
int soundGetDialogSize(const char* name);
void soundStartDialogStream(int stream, const char* name, int flags);
void soundStartDialogStream(int stream, int index, int flags);
void soundStartGlobalDialogStream(int stream, const char* name, int flags);
void soundStartDialogStreamRandom(int stream, const char* prefix, int flags);
void soundStartGlobalDialogStreamRandom(int stream, const char* prefix, int flags);
void soundStartMusic(const char* name, int flags);
void soundStartMusic(int index, int flags);
void soundStartGlobalMusic(const char* name, int flags);
void soundStartStream(int stream, const char* file, int flags, int start, int size, int rate,
                      int stereo, int loop);
void soundFadeStream(int stream);
void soundResetStream(int stream);
void soundClearStreamQue(int stream);
void soundContinueStream(int stream);
void soundContinueStreamRightNow(int stream);
int soundGetStreamPlayStatus(int stream);
bool soundGetStreamPreloadDone(int stream);
int soundGetStreamAmountPlayed(int stream);
int soundAllFlags(int stream);
int soundReallyAllFlags(int stream);
int soundGetNmQueued(int stream);
void soundSetStreamVolume(int stream, float volume);
void soundUpdateAdjustments();
void soundUpdateMusicVolume();
void soundSetMusicDuckAmount(float amount);
void runScreaming();
bool runStreamQueing();
void runMusicDucking();
void soundPrintStream(int stream);

// ---- ambience and effects -------------------------------------------------------------
constexpr int kAmbientGroups = 16;
constexpr int kAmbientMembers = 16;
constexpr int kAmbientNameChars = 40;
// What "ambient.bin" may say: pauses of up to an hour, volume numbers (group,
// variation) of at most this size either way; a line beyond is refused.
constexpr int kAmbientMaxSeconds = 3600;
constexpr int kAmbientMaxVolumeNumber = 1000;

struct ambientMember {
  char name[kAmbientNameChars];
  uint8_t played;
};
struct ambientGroupRecord {
  int32_t minSeconds, maxSeconds;
  int32_t count;
  int32_t countdown;
  int32_t volumeGroup, volumeVariation;
  ambientMember members[kAmbientMembers];
};
extern ambientGroupRecord ambientGroup[kAmbientGroups];
extern int nmAmbientGroups;
extern const int effectModeSize[10];
extern int effectsBufferSize;

void soundSetAmbientData(char* text);
void runAmbient();
void soundSetAudioEffect(int mode, int depthLeft, int depthRight, int delay, int feedback);
void soundGetAudioEffect();
void clearEffectMemory(int start, int end);
void soundLoadKLV(char*);
