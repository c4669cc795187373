// The front end's sound device: sound slots, playbacks on 46 voices of the
// sound processor with priorities and two sound classes, mono or stereo
// output, sample uploads and background-music streams. It never touches the
// sound hardware: every action is a command of one 512-byte batch that one
// remote call hands to the front end's sound server on the I/O processor
// (frontend/core/sound/visoundserver.h), and sample data reaches the I/O processor
// by DMA in pieces of at most 64 KB.
#pragma once

#include <cstdint>

#include "frontend/core/base/villist.h"
#include "frontend/core/sound/visound.h"
#include "platform/iop/iop_rpc.h"

class VIDictionary;

enum VISOUNDCLASS : int { VISOUNDCLASS_EFFECT = 0, VISOUNDCLASS_MUSIC = 1, VISOUNDCLASS_COUNT = 2 };

struct VIPlayback {
  VILNode link;
  uint64_t voices = 0;
  int32_t priority = 0;
  int32_t sound = -1;
  int32_t handle = -1;
  int32_t pitch = 4096;
  float volume = 0.0f;
  float pan = 0.0f;
  VISOUNDCLASS soundClass = VISOUNDCLASS_EFFECT;
};

// The command batch shared by every device: 128 little-endian words, word 0
// the command count, then {code, argument count, arguments} back to back.
constexpr int kVISoundBatchWords = 128;
constexpr int kVISoundRpcFunction = 0x80F0;
extern uint32_t sSend[kVISoundBatchWords];
extern uint32_t sRecv[kVISoundBatchWords];
extern int sFunctionIndex;
extern uint32_t sIopFunctionData[128];
extern HostRpcClient sSifClient;

// Queues a command whose argument words are in sIopFunctionData; a command
// that does not fit is dropped.
void SetIopFunction(int code, int argCount);
// The first argument word of the first queued command with that code, null
// when none is queued.
uint32_t* FindIopFunction(int code);
// Sends the batch: -1 while the previous call runs, -2 for an empty batch,
// else the word index the batch reached.
int FlushIopCommand(bool noWait);
// Batch words read back (tests and the server's replies).
uint32_t VISoundBatchWord(const uint32_t* batch, int word);
// A host value as the batch holds it (little-endian), and back.
uint32_t VISoundLeWord(uint32_t value);

class VISoundDevice {
 public:
  static constexpr int kVoices = 46;
  static constexpr int kSlots = 128;
  static constexpr int kMemNodes = 128;
  static constexpr int kNameChars = 256;
  static constexpr uint32_t kSpuMemBase = 0x5040;
  static constexpr uint32_t kSpuMemSize = 0x1F9FC0;

  struct MemNode {
    VILNode link;
    uint32_t address = 0;
    uint32_t size = 0;
  };
  // A first-fit manager of one memory: free blocks in ascending address
  // order, spare nodes, and the node array behind both.
  struct MemManager {
    VILList freeList;
    VILList spareList;
    MemNode* nodes = nullptr;
  };

  VISoundDevice();
  ~VISoundDevice();
  VISoundDevice(const VISoundDevice&) = delete;
  VISoundDevice& operator=(const VISoundDevice&) = delete;

  int Init();
  int Close();
  int Reset();
  // The frame's step: once connected, runs the music stream and sends the
  // frame's batch; before that, nothing.
  int Process();
  int CreateDevice() { return 0; }
  int ReleaseDevice() { return 0; }

  // Start-up with the sound server: binds the remote call (one try), learns
  // the staging address and the music memory from the server's reply, sets
  // up both memory managers and reserves the stream buffer. 0, or -1 when no
  // server answers.
  int Connect();
  bool IsConnected() const { return connected != 0; }

  int CreateSound(VISound::TYPE type, int share);
  VISound* Sound(int slot) const;
  int ShareSound(int slot);
  int ReleaseSound(int slot, VIDictionary& dictionary);

  int Play(int slot, int priority, VISOUNDCLASS soundClass);
  void Stop(int handle);
  void SetPitch(int handle, int pitch);
  void SetVolume(int handle, float volume);
  void SetPan(int handle, float pan);
  bool IsPlaying(int handle) const;
  int Pitch(int handle) const;
  float Volume(int handle) const;
  float Pan(int handle) const;
  void SetSoundClassVolume(VISOUNDCLASS soundClass, float volume);
  float SoundClassVolume(VISOUNDCLASS soundClass) const { return classVolume[soundClass & 1]; }
  void SetOutputMode(int mode);
  int OutputMode() const { return outputMode; }

  void PlayBgm(int channel, const char* name);
  void StopBgm(int channel);
  void StopAllBgm();
  bool IsBgmPlaying(int channel) const;
  void SetBgmVolume(int channel, float volume);
  void EnableBgmFading(int) {}
  int StreamBgm();
  static void SetBgmVersion(int version);
  static int BgmVersion();
  static int BgmBufferSize();
  const char* BgmStream() const { return bgmStream; }
  int BgmFade() const { return bgmFade; }
  float BgmFadeLevel() const { return bgmFadeLevel; }
  uint32_t BgmBuffer() const { return bgmBuffer; }

  int Flush();
  int IdleTransfer();
  int BeginAdpcmTransfer(uint8_t** data, uint32_t soundAddress, int32_t size, int32_t* done);
  int BeginXmTransfer(uint8_t** data, uint32_t moduleAddress, uint32_t samplesAddress, int32_t size,
                      int32_t* done);
  bool TransferIdle() const { return idle != 0; }
  void SetStagingAddress(uint32_t address) { stagingAddress = address; }

  void InitSpuMem();
  void CloseSpuMem();
  uint32_t AllocSpuMem(int32_t size);
  void FreeSpuMem(uint32_t address, int32_t size);
  void MergeFreeSpuMem();
  void InitXmMem(uint32_t base, uint32_t size);
  void CloseXmMem();
  uint32_t AllocXmMem(int32_t size);
  void FreeXmMem(uint32_t address, int32_t size);
  void MergeFreeXmMem();
  // Bytes free in each memory, and the free blocks (tests).
  uint32_t SpuMemFree() const { return FreeBytes(spuMem); }
  uint32_t XmMemFree() const { return FreeBytes(xmMem); }
  int SpuMemBlocks() const { return spuMem.freeList.Length(); }
  int XmMemBlocks() const { return xmMem.freeList.Length(); }

  uint64_t AllocateChannels(int count, int priority);
  void DeallocateChannels(uint64_t mask);
  static int ChannelCount(uint64_t mask);
  void StopChannels(uint64_t mask);
  static int FirstChannel(uint64_t mask);
  static int NextChannel(uint64_t mask, int after);
  uint64_t VoicesInUse() const { return voicesInUse; }
  VIPlayback* NewPlayback();
  void DeletePlayback(VIPlayback* playback);
  VIPlayback* Playback(int handle) const;
  VIPlayback* FirstPlayback() const;
  VIPlayback* NextPlayback(VIPlayback* playback) const;

  void DebugResources() const;

 private:
  void Build();
  void ResetState();
  void ResetUpload();
  void SendVolumePan(VIPlayback& p);
  static void MemInit(MemManager& m, uint32_t base, uint32_t size);
  static void MemClose(MemManager& m);
  static uint32_t MemAlloc(MemManager& m, uint32_t rounded);
  static void MemFree(MemManager& m, uint32_t address, uint32_t rounded);
  static void MemMerge(MemManager& m);
  static uint32_t FreeBytes(const MemManager& m);

  uint64_t voicesInUse = 0;
  VIPlayback playbacks[kVoices];
  VISound* sounds[kSlots] = {};
  VIPlayback* handleTable[kVoices] = {};
  VILList activeList;
  VILList freeList;
  int32_t serial = 90210;
  MemManager spuMem;
  MemManager xmMem;
  uint32_t stagingAddress = 0;
  uint8_t* transferSource = nullptr;
  int32_t transferRemaining = 0;
  uint32_t transferSoundAddress = 0xFFFFFFFFu;
  uint32_t transferModuleAddress = 0xFFFFFFFFu;
  uint32_t moduleAddress = 0;
  uint32_t moduleSamples = 0;
  int32_t pieceSize = 0;
  uint32_t dmaId = 0;
  int32_t idle = 1;
  int32_t* doneFlag = nullptr;
  uint8_t* bufferToFree = nullptr;
  float classVolume[VISOUNDCLASS_COUNT] = {1.0f, 1.0f};
  int32_t outputMode = 1;
  char bgmRequest[2][kNameChars] = {};
  char bgmStream[kNameChars] = {};
  char bgmWanted[kNameChars] = {};
  int32_t bgmFade = 0;
  float bgmFadeLevel = 0.0f;
  float bgmVolume = 1.0f;
  uint32_t bgmBuffer = 0;
  int32_t connected = 0;
};
