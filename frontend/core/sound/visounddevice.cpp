/*
 * Turns playbacks, streamed music and uploads into commands for the sound server, and manages the
 * server's memory from this side. Calls such as Play and SetVolume fill one shared batch through
 * setArg and SetIopFunction; Process adds the stream's commands and sends the batch in one remote
 * call, whose reply lands in sRecv. Connect has to succeed first, because it learns the memory
 * addresses and sets up both memory managers. Flush uploads sound data by running IdleTransfer in
 * a loop, and a sound can be played once its uploaded flags are set. The batch is static, so all
 * devices would share it.
 */
#include "frontend/core/sound/visounddevice.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "frontend/core/scene/vidictionary.h"
#include "frontend/core/sound/visoundserver.h"
#include "platform/iop/sifdma.h"
#include "platform/log.h"

// Word 0 counts the commands. Each command follows as its code, its argument count and its
// arguments, all little-endian.
uint32_t sSend[kVISoundBatchWords];
uint32_t sRecv[kVISoundBatchWords];
// Words used after the count word. A command with 2 arguments in an empty batch fills words 1 to 4
// and moves this to 4, so the next code goes to word 5.
int sFunctionIndex = 0;
// Arguments for the next command in native byte order. SetIopFunction copies them, so no other
// command may be built between a setArg and its SetIopFunction.
uint32_t sIopFunctionData[128];
HostRpcClient sSifClient;
static_assert(sizeof sSend == 512 && sizeof sRecv == 512 && sizeof sIopFunctionData == 512);

namespace {

int sBgmVersion = 0;
constexpr uint32_t kNone = 0xFFFFFFFFu;
constexpr int32_t kPieceBytes = 65536;
constexpr float kBgmFadeStep = 0.05f;
// Rounds of a failing DMA set-up after which one Flush gives its upload up.
constexpr int kMaxFailedRounds = 64;

// A voice mask travels as two words: voices 0 to 23 in the low one, and voice 24 onwards from bit
// 0 of the high one.
uint32_t maskLow(uint64_t mask) { return static_cast<uint32_t>(mask & 0xFFFFFFu); }
uint32_t maskHigh(uint64_t mask) { return static_cast<uint32_t>((mask >> 24) & 0x3FFFFFu); }

// Truncation of a volume or pan to a word without undefined conversions.
uint32_t truncU(float v) {
  // Values outside the range, and NaN, become 0 because converting them would be undefined. The
  // step through int64_t lets a negative value wrap instead.
  if (std::isnan(v) || v <= -2147483648.0f || v >= 4294967296.0f) return 0;
  return static_cast<uint32_t>(static_cast<int64_t>(v));
}
// Keeps the sign as two's complement: a pan of -1 scaled to -16383 is sent as 0xFFFFC001.
uint32_t truncS(float v) {
  if (std::isnan(v) || v <= -2147483648.0f || v >= 2147483648.0f) return 0;
  return static_cast<uint32_t>(static_cast<int32_t>(v));
}

void setArg(int i, uint32_t v) { sIopFunctionData[i] = v; }

// Converts a sample rate to the pitch scale on which 4096 means 48000 Hz: 24000 Hz gives 2048 and
// 22050 Hz gives 1881. The product is formed in 64 bits because a rate from 524288 up would
// overflow 32.
int32_t wavePitchBase(const VIWave& w) {
  return static_cast<int32_t>((static_cast<int64_t>(w.SampleRate()) * 4096) / 48000);
}

// Rounds up to a multiple of 64: 100 becomes 128 and 64 stays 64. Allocating and freeing both use
// it, so a block goes back with the size it was taken with.
uint32_t roundUp64(int32_t size) { return (static_cast<uint32_t>(size) + 63u) & ~63u; }

}  // namespace

// Swapping is its own inverse, so the same function converts to and from the batch's byte order.
uint32_t VISoundLeWord(uint32_t value) {
  if constexpr (std::endian::native == std::endian::little) return value;
  return (value >> 24) | ((value >> 8) & 0xFF00u) | ((value << 8) & 0xFF0000u) | (value << 24);
}

uint32_t VISoundBatchWord(const uint32_t* batch, int word) { return VISoundLeWord(batch[word]); }

void SetIopFunction(int code, int argCount) {
  // A command that does not fit is dropped whole, without a result to the caller, and the batch so
  // far stays valid.
  if (argCount < 0 || sFunctionIndex + argCount + 3 >= kVISoundBatchWords) return;
  sSend[sFunctionIndex + 1] = VISoundLeWord(static_cast<uint32_t>(code));
  sSend[sFunctionIndex + 2] = VISoundLeWord(static_cast<uint32_t>(argCount));
  for (int i = 0; i < argCount; ++i) sSend[sFunctionIndex + 3 + i] = VISoundLeWord(sIopFunctionData[i]);
  sFunctionIndex += argCount + 2;
  sSend[0] = VISoundLeWord(VISoundLeWord(sSend[0]) + 1);
}

// Walks the batch from command to command and returns the arguments of the first one with this
// code, or null. The words are in batch byte order, and the pointer is of use only until the next
// flush empties the batch.
uint32_t* FindIopFunction(int code) {
  const uint32_t count = VISoundLeWord(sSend[0]);
  int at = 0;
  for (uint32_t c = 0; c < count && at + 2 < kVISoundBatchWords; ++c) {
    const uint32_t n = VISoundLeWord(sSend[at + 2]);
    if (VISoundLeWord(sSend[at + 1]) == static_cast<uint32_t>(code)) return &sSend[at + 3];
    at += static_cast<int>(n) + 2;
  }
  return nullptr;
}

int FlushIopCommand(bool noWait) {
  (void)noWait;  // remote calls run to their end inside the call on the host
  // An empty batch is not sent. -2 tells this apart from a sent batch, which returns the number of
  // words it used.
  if (VISoundLeWord(sSend[0]) == 0) return -2;
  hostRpcCall(&sSifClient, kVISoundRpcFunction, sSend, sizeof sSend, sRecv, sizeof sRecv);
  const int index = sFunctionIndex;
  sSend[0] = 0;
  sFunctionIndex = 0;
  return index;
}

// ---- life ----------------------------------------------------------------------------

VISoundDevice::VISoundDevice() { Build(); }

VISoundDevice::~VISoundDevice() {
  // The sounds must go before the memory managers close, since their destructors hand their blocks
  // back to them.
  Reset();
  CloseSpuMem();
  CloseXmMem();
}

// Puts all playback records on the free list and clears the tables. It forgets the sounds without
// deleting them, so Init belongs to a device that holds none.
void VISoundDevice::Build() {
  activeList.Init();
  freeList.Init();
  for (VIPlayback& p : playbacks) {
    p = VIPlayback();
    freeList.AddTail(&p.link);
  }
  for (VISound*& s : sounds) s = nullptr;
  for (VIPlayback*& h : handleTable) h = nullptr;
  idle = 1;
  serial = 90210;
  voicesInUse = 0;
  bgmBuffer = 0;
  bgmStream[0] = 0;
}

void VISoundDevice::ResetState() {
  outputMode = 1;
  classVolume[0] = classVolume[1] = 1.0f;
  bgmVolume = 1.0f;
  bgmFade = 0;
  bgmFadeLevel = 0.0f;
  bgmRequest[0][0] = bgmRequest[1][0] = bgmStream[0] = bgmWanted[0] = 0;
  // Drops the upload's buffer pointer without freeing it, so Reset deletes the buffer beforehand.
  ResetUpload();
}

int VISoundDevice::Init() {
  Build();
  ResetState();
  return 0;
}

int VISoundDevice::Close() { return Reset(); }

int VISoundDevice::Reset() {
  hostPrint("qaw!\n");
  // During a sample upload the device is the owner of the buffer, and the sound no longer points
  // to it. During a module upload this is null and the module's own destructor frees the data.
  delete[] bufferToFree;
  bufferToFree = nullptr;
  hostPrint("qaw!1\n");
  // Music is stopped while the sounds still exist, because Stop looks up the sound's type to
  // choose its commands. The next record is fetched first since Stop moves the current one to the
  // free list.
  for (VIPlayback* p = FirstPlayback(); p != nullptr;) {
    VIPlayback* next = NextPlayback(p);
    VISound* s = Sound(p->sound);
    if (s != nullptr && s->Type() == VISound::XM) Stop(p->handle);
    p = next;
  }
  hostPrint("qaw!2\n");
  StopAllBgm();
  hostPrint("qaw!3\n");
  for (VISound*& s : sounds) {
    delete s;
    s = nullptr;
  }
  hostPrint("qaw!4\n");
  // The size is worked out again from the version, so the version must not change between Connect
  // and Reset.
  if (bgmBuffer != 0) FreeSpuMem(bgmBuffer, 2 * BgmBufferSize());
  hostPrint("qaw!5\n");
  activeList.Init();
  freeList.Init();
  hostPrint("qaw!6\n");
  for (VIPlayback& p : playbacks) {
    p = VIPlayback();
    freeList.AddTail(&p.link);
  }
  hostPrint("qaw!7\n");
  for (VIPlayback*& h : handleTable) h = nullptr;
  voicesInUse = 0;
  bgmBuffer = 0;
  hostPrint("qaw!8\n");
  ResetState();
  hostPrint("qaw!9\n");
  return 0;
}

int VISoundDevice::Process() {
  if (!connected) return 0;
  // Runs before the flush so that the stream's commands leave in the same batch as those queued
  // since the last call.
  StreamBgm();
  FlushIopCommand(false);
  return 0;
}

int VISoundDevice::Connect() {
  if (!sSifClient.bound && !hostRpcBind(&sSifClient, kVISoundServerId)) return -1;
  // Asks for a reply alone. Its word 2 is the staging address for uploads, and words 3 and 4 are
  // the base and size of the module memory.
  SetIopFunction(kVISndReply, 0);
  if (FlushIopCommand(false) < 0) return -1;
  stagingAddress = VISoundBatchWord(sRecv, 2);
  InitSpuMem();
  InitXmMem(VISoundBatchWord(sRecv, 3), VISoundBatchWord(sRecv, 4));
  // Needs InitSpuMem to have run. The stream's buffer is twice BgmBufferSize: 65536 bytes, or
  // 262144 with version 1.
  if (bgmBuffer == 0) bgmBuffer = AllocSpuMem(2 * BgmBufferSize());
  connected = 1;
  return 0;
}

// ---- slots ----------------------------------------------------------------------------

int VISoundDevice::CreateSound(VISound::TYPE type, int share) {
  VISound* s = nullptr;
  if (type == VISound::WAVE)
    s = new VIWave;
  else if (type == VISound::XM)
    s = new VIXm;
  else
    return -1;
  // An unshared sound starts at 0 references. ReleaseSound then counts down to -1 and deletes it
  // just as it does for a sound with one reference.
  s->refCount = share != 0 ? 1 : 0;
  for (int i = 0; i < kSlots; ++i) {
    if (sounds[i] == nullptr) {
      sounds[i] = s;
      return i;
    }
  }
  delete s;
  return -1;
}

VISound* VISoundDevice::Sound(int slot) const {
  if (slot < 0 || slot >= kSlots) return nullptr;
  return sounds[slot];
}

int VISoundDevice::ShareSound(int slot) {
  VISound* s = Sound(slot);
  if (s == nullptr) return -1;
  ++s->refCount;
  return 0;
}

int VISoundDevice::ReleaseSound(int slot, VIDictionary& dictionary) {
  VISound* s = Sound(slot);
  if (s == nullptr) return -1;
  if (--s->refCount > 0) return 0;
  s->refCount = 0;
  // A sound with an id must leave the dictionary before it is deleted. If that fails the sound
  // stays in its slot with 0 references, and a later release tries again.
  if (s->id != 0 && dictionary.Remove(*s) < 0) return -1;
  // Playbacks of the slot end before the delete, as Stop still needs the sound to tell music from
  // a wave.
  for (VIPlayback* p = FirstPlayback(); p != nullptr;) {
    VIPlayback* next = NextPlayback(p);
    if (p->sound == slot) Stop(p->handle);
    p = next;
  }
  delete s;
  sounds[slot] = nullptr;
  return 0;
}

// ---- playbacks ----------------------------------------------------------------------------

int VISoundDevice::Play(int slot, int priority, VISOUNDCLASS soundClass) {
  if (soundClass < 0 || soundClass >= VISOUNDCLASS_COUNT) return -1;
  VISound* s = Sound(slot);
  if (s == nullptr) return -1;
  if (!s->IsCached()) return -2;
  VIWave* wave = s->AsWave();
  VIXm* xm = s->AsXm();
  const int count = wave != nullptr ? wave->ChannelCount() : xm->ChannelCount();
  const uint64_t mask = AllocateChannels(count, priority);
  if (mask == 0) return -1;
  int entry = -1;
  for (int i = 0; i < kVoices && entry < 0; ++i)
    if (handleTable[i] == nullptr) entry = i;
  VIPlayback* p = entry >= 0 ? NewPlayback() : nullptr;
  if (p == nullptr) {
    // Gives the voices back, or they would stay marked as used with no record to free them.
    DeallocateChannels(mask);
    return -1;
  }
  // The low 8 bits are the table entry and the bits above it the serial, with the sign bit kept
  // clear so that a handle is never negative. Serial 90210 (0x16062) and entry 3 give 0x01606203.
  // The serial lets Playback refuse an old handle whose entry is in use again.
  const int handle = entry | static_cast<int>((static_cast<uint32_t>(serial) << 8) & 0x7FFFFF00u);
  ++serial;
  handleTable[entry] = p;
  p->soundClass = soundClass;
  p->sound = slot;
  p->handle = handle;
  p->voices = mask;
  p->priority = priority;
  p->pitch = 4096;
  p->volume = 1.0f;
  p->pan = s->Pan();
  if (wave != nullptr) {
    const int first = FirstChannel(mask);
    const int second = NextChannel(mask, first);
    setArg(0, static_cast<uint32_t>(first));
    setArg(1, wave->SoundAddress());
    setArg(2, static_cast<uint32_t>(second));
    // A stereo wave keeps its second channel in the second half of its data. For a mono wave the
    // second voice is -1 and its address 0.
    setArg(3, second >= 0 ? wave->SoundAddress() + static_cast<uint32_t>(wave->GetDataSize() / 2) : 0);
    setArg(4, static_cast<uint32_t>(wavePitchBase(*wave)));
    setArg(5, truncU(1.0f * 16383.0f * classVolume[soundClass] * wave->Volume()));
    setArg(6, outputMode != 0 ? truncS(p->pan * 16383.0f) : 0);
    SetIopFunction(kVISndPlayWave, 7);
  } else {
    setArg(0, maskLow(mask));
    setArg(1, maskHigh(mask));
    setArg(2, xm->ModuleAddress());
    setArg(3, static_cast<uint32_t>(xm->Repeat()));
    setArg(4, 4096);
    setArg(5, truncU(1.0f * 255.0f * classVolume[soundClass] * xm->Volume()));
    // Music takes pan as 0 to 255, so -1 gives 0, the centre 127 and 1 gives 255. Waves take it
    // signed, from -16383 to 16383.
    setArg(6, outputMode != 0 ? truncS((p->pan * 0.5f + 0.5f) * 255.0f) : 0);
    SetIopFunction(kVISndPlayMusic, 7);
  }
  return handle;
}

// Ends a playback and frees its voices, table entry and record. A handle that is no longer current
// is ignored.
void VISoundDevice::Stop(int handle) {
  VIPlayback* p = Playback(handle);
  if (p == nullptr) return;
  VISound* s = Sound(p->sound);
  // Music needs its own stop command in addition to the key-off that silences the voices.
  if (s != nullptr && s->Type() == VISound::XM) {
    setArg(0, maskLow(p->voices));
    setArg(1, maskHigh(p->voices));
    SetIopFunction(kVISndStopMusic, 2);
  }
  StopChannels(p->voices);
  DeallocateChannels(p->voices);
  // The entry is found from the handle, so this comes before DeletePlayback sets the handle to -1.
  handleTable[(p->handle & 255) % kVoices] = nullptr;
  DeletePlayback(p);
}

void VISoundDevice::SetPitch(int handle, int pitch) {
  VIPlayback* p = Playback(handle);
  if (p == nullptr) return;
  p->pitch = pitch;
  VISound* s = Sound(p->sound);
  if (s == nullptr) return;
  if (VIWave* w = s->AsWave()) {
    const int first = FirstChannel(p->voices);
    setArg(0, static_cast<uint32_t>(first));
    setArg(1, static_cast<uint32_t>(NextChannel(p->voices, first)));
    // The wave's base pitch is scaled by pitch / 4096, so 4096 leaves it as it is. For a 24000 Hz
    // wave, 8192 gives 8192 * 2048 / 4096 = 4096. The product is unsigned so that a large pitch
    // wraps without undefined behaviour.
    const uint32_t scaled = static_cast<uint32_t>(pitch) * static_cast<uint32_t>(wavePitchBase(*w));
    setArg(2, static_cast<uint32_t>(static_cast<int32_t>(scaled) / 4096));
    SetIopFunction(kVISndWavePitch, 3);
  } else {
    setArg(0, maskLow(p->voices));
    setArg(1, maskHigh(p->voices));
    setArg(2, static_cast<uint32_t>(pitch));
    SetIopFunction(kVISndMusicPitch, 3);
  }
}

void VISoundDevice::SendVolumePan(VIPlayback& p) {
  VISound* s = Sound(p.sound);
  if (s == nullptr) return;
  // The sound's, the playback's and the class volume multiply. Volumes 0.5, 0.5 and 1 give 0.25,
  // sent as 4095 for a wave and 63 for music.
  const float volume = s->Volume() * p.volume * classVolume[p.soundClass];
  if (s->Type() == VISound::WAVE) {
    const int first = FirstChannel(p.voices);
    setArg(0, static_cast<uint32_t>(first));
    setArg(1, static_cast<uint32_t>(NextChannel(p.voices, first)));
    setArg(2, truncU(volume * 16383.0f));
    setArg(3, outputMode != 0 ? truncS(p.pan * 16383.0f) : 0);
    SetIopFunction(kVISndWaveVolume, 4);
  } else {
    setArg(0, maskLow(p.voices));
    setArg(1, maskHigh(p.voices));
    setArg(2, truncU(volume * 255.0f));
    setArg(3, outputMode != 0 ? truncS((p.pan * 0.5f + 0.5f) * 255.0f) : 0);
    SetIopFunction(kVISndMusicVolume, 4);
  }
}

void VISoundDevice::SetVolume(int handle, float volume) {
  VIPlayback* p = Playback(handle);
  if (p == nullptr) return;
  // Limited to 0..1 before it is stored, so Volume returns the limited value.
  p->volume = volume < 0.0f ? 0.0f : (volume > 1.0f ? 1.0f : volume);
  SendVolumePan(*p);
}

void VISoundDevice::SetPan(int handle, float pan) {
  VIPlayback* p = Playback(handle);
  if (p == nullptr) return;
  p->pan = pan < -1.0f ? -1.0f : (pan > 1.0f ? 1.0f : pan);
  SendVolumePan(*p);
}

bool VISoundDevice::IsPlaying(int handle) const { return Playback(handle) != nullptr; }

int VISoundDevice::Pitch(int handle) const {
  const VIPlayback* p = Playback(handle);
  return p != nullptr ? p->pitch : 4096;
}

float VISoundDevice::Volume(int handle) const {
  const VIPlayback* p = Playback(handle);
  return p != nullptr ? p->volume : 0.0f;
}

float VISoundDevice::Pan(int handle) const {
  const VIPlayback* p = Playback(handle);
  return p != nullptr ? p->pan : 0.0f;
}

void VISoundDevice::SetSoundClassVolume(VISOUNDCLASS soundClass, float volume) {
  if (soundClass < 0 || soundClass >= VISOUNDCLASS_COUNT) return;
  classVolume[soundClass] = volume;
  // Setting each playback's own volume again sends the new product and leaves the stored volume
  // unchanged. A stream takes up the class volume in StreamBgm.
  for (VIPlayback* p = FirstPlayback(); p != nullptr; p = NextPlayback(p))
    if (p->soundClass == soundClass) SetVolume(p->handle, p->volume);
}

void VISoundDevice::SetOutputMode(int mode) {
  outputMode = mode;
  // Pan is sent again because the mode decides whether the pan value or 0 goes out.
  for (VIPlayback* p = FirstPlayback(); p != nullptr; p = NextPlayback(p)) SetPan(p->handle, p->pan);
}

// ---- voices and records ------------------------------------------------------------------

uint64_t VISoundDevice::AllocateChannels(int count, int priority) {
  // 0 doubles as the failure result, since a successful request has at least one bit set.
  if (count <= 0 || count > kVoices) return 0;
  const int freeVoices = kVoices - ChannelCount(voicesInUse);
  if (freeVoices < count) {
    int need = count - freeVoices;
    // This pass only counts the voices that could be won, so a request that cannot be met stops
    // nothing. With 1 voice free and 3 wanted, need is 2, and two mono playbacks of equal or lower
    // priority cover it.
    for (VIPlayback* p = FirstPlayback(); p != nullptr && need > 0; p = NextPlayback(p))
      if (p->priority <= priority) need -= ChannelCount(p->voices);
    if (need > 0) return 0;
    need = count - freeVoices;
    // New records join the list's tail, so the oldest suitable playbacks are stopped first, and no
    // more of them than needed.
    for (VIPlayback* p = FirstPlayback(); p != nullptr && need > 0;) {
      VIPlayback* next = NextPlayback(p);
      if (p->priority <= priority) {
        need -= ChannelCount(p->voices);
        Stop(p->handle);
      }
      p = next;
    }
  }
  // Takes the lowest free voices, which need not be neighbours. Callers therefore walk the mask
  // with FirstChannel and NextChannel.
  uint64_t mask = 0;
  for (int v = 0, taken = 0; v < kVoices && taken < count; ++v) {
    if ((voicesInUse >> v & 1) == 0) {
      mask |= uint64_t{1} << v;
      ++taken;
    }
  }
  voicesInUse |= mask;
  return mask;
}

void VISoundDevice::DeallocateChannels(uint64_t mask) { voicesInUse &= ~mask; }

int VISoundDevice::ChannelCount(uint64_t mask) {
  // Bits above the last voice are not counted.
  return std::popcount(mask & ((uint64_t{1} << kVoices) - 1));
}

void VISoundDevice::StopChannels(uint64_t mask) {
  // Voices stopped in the same batch share one key-off command, which saves space in the
  // fixed-size batch. The masks are converted because the words found are already in batch order.
  if (uint32_t* words = FindIopFunction(kVISndKeyOff)) {
    words[0] |= VISoundLeWord(maskLow(mask));
    words[1] |= VISoundLeWord(maskHigh(mask));
    return;
  }
  setArg(0, maskLow(mask));
  setArg(1, maskHigh(mask));
  SetIopFunction(kVISndKeyOff, 2);
}

int VISoundDevice::FirstChannel(uint64_t mask) { return NextChannel(mask, -1); }

// Returns the lowest voice above after, or -1 when there is none. Passing -1 begins at voice 0.
int VISoundDevice::NextChannel(uint64_t mask, int after) {
  for (int v = after < -1 ? 0 : after + 1; v < kVoices; ++v)
    if (mask >> v & 1) return v;
  return -1;
}

VIPlayback* VISoundDevice::NewPlayback() {
  VILNode* n = freeList.RemHead();
  if (n == nullptr) return nullptr;
  activeList.AddTail(n);
  // The cast relies on link being the record's first member.
  return reinterpret_cast<VIPlayback*>(n);
}

void VISoundDevice::DeletePlayback(VIPlayback* playback) {
  // Takes the record off the active list before it joins the free one, as a node can be on one
  // list at a time.
  playback->link.Remove();
  playback->handle = -1;
  playback->voices = 0;
  freeList.AddTail(&playback->link);
}

VIPlayback* VISoundDevice::Playback(int handle) const {
  if (handle < 0) return nullptr;
  // The remainder keeps the index inside the table for whatever number is passed in. Comparing the
  // whole handle then rejects one whose entry now belongs to a later playback.
  VIPlayback* p = handleTable[(handle & 255) % kVoices];
  return p != nullptr && p->handle == handle ? p : nullptr;
}

VIPlayback* VISoundDevice::FirstPlayback() const {
  return reinterpret_cast<VIPlayback*>(activeList.First());
}

VIPlayback* VISoundDevice::NextPlayback(VIPlayback* playback) const {
  return reinterpret_cast<VIPlayback*>(playback->link.Next());
}

// ---- BGM -------------------------------------------------------------------------------------

void VISoundDevice::SetBgmVersion(int version) { sBgmVersion = version; }
int VISoundDevice::BgmVersion() { return sBgmVersion; }
int VISoundDevice::BgmBufferSize() { return sBgmVersion == 1 ? 131072 : 32768; }

// Records the wish only. StreamBgm compares it with the running stream at the next Process, so
// calling this repeatedly with the same name does not restart the music.
void VISoundDevice::PlayBgm(int channel, const char* name) {
  if (channel < 0 || channel > 1 || name == nullptr) return;
  std::strncpy(bgmRequest[channel], name, kNameChars - 1);
  bgmRequest[channel][kNameChars - 1] = 0;
}

void VISoundDevice::StopBgm(int channel) {
  if (channel < 0 || channel > 1) return;
  // The fade begins only if this channel's piece is the one streaming; a request that was waiting
  // behind another is just withdrawn.
  if (bgmRequest[channel][0] != 0 && std::strcmp(bgmRequest[channel], bgmStream) == 0) bgmFade = -1;
  bgmRequest[channel][0] = 0;
}

// Stops at once, without the fade that StopBgm gives.
void VISoundDevice::StopAllBgm() {
  bgmRequest[0][0] = bgmRequest[1][0] = 0;
  if (bgmStream[0] != 0) {
    setArg(0, 0);
    SetIopFunction(kVISndStreamStop, 1);
    bgmStream[0] = 0;
  }
}

bool VISoundDevice::IsBgmPlaying(int) const { return bgmStream[0] != 0; }

void VISoundDevice::SetBgmVolume(int, float volume) { bgmVolume = volume; }

// Advances the stream by one step: moves the fade, compares the wanted name with the running one,
// and sends the volume. To change pieces it first fades the old one out, and a later call finds no
// stream and starts the new one.
int VISoundDevice::StreamBgm() {
  if (bgmStream[0] != 0) {
    if (bgmFade == -1) {
      // From full level the fade-out takes about 20 calls at 0.05 each.
      bgmFadeLevel -= kBgmFadeStep;
      if (bgmFadeLevel <= 0.0f) {
        bgmFade = 0;
        bgmFadeLevel = 0.0f;
        setArg(0, 0);
        SetIopFunction(kVISndStreamStop, 1);
        bgmStream[0] = 0;
        return 0;
      }
    } else if (bgmFade == 1) {
      bgmFadeLevel += kBgmFadeStep;
      if (bgmFadeLevel >= 1.0f) {
        bgmFadeLevel = 1.0f;
        bgmFade = 0;
      }
    }
  }
  // Channel 0 goes before channel 1, whose piece is heard when channel 0 asks for nothing.
  const char* wanted = bgmRequest[0][0] != 0 ? bgmRequest[0] : bgmRequest[1];
  std::strcpy(bgmWanted, wanted);
  if (std::strcmp(bgmWanted, bgmStream) != 0) {
    if (bgmStream[0] == 0) {
      std::strcpy(bgmStream, bgmWanted);
      char name[32] = {};
      // At most 31 characters are copied, so the zeroed 32-byte field stays terminated.
      std::memcpy(name, bgmStream, std::min<size_t>(std::strlen(bgmStream), 31));
      for (int i = 0; i < 8; ++i) {
        const auto* b = reinterpret_cast<const uint8_t*>(name + 4 * i);
        // Packs four characters into a word, first one lowest, whatever the host's byte order:
        // "bgm\" becomes 0x5C6D6762.
        setArg(i, b[0] | b[1] << 8 | b[2] << 16 | static_cast<uint32_t>(b[3]) << 24);
      }
      setArg(8, bgmBuffer);
      SetIopFunction(kVISndStream, 9);
      // Sends the start together with what was queued before it. The volume below opens the next
      // batch.
      FlushIopCommand(false);
      bgmFade = 0;
      bgmFadeLevel = 1.0f;
    } else {
      bgmFade = -1;
    }
  }
  setArg(0, truncU(bgmVolume * 16383.0f * classVolume[VISOUNDCLASS_MUSIC] * bgmFadeLevel));
  SetIopFunction(kVISndStreamVolume, 1);
  return 0;
}

// ---- upload ------------------------------------------------------------------------------------

int VISoundDevice::Flush() {
  // Uploads all waiting sound data before it returns: 0 when nothing is left to start, -1 without
  // a connection or after too many failed rounds.
  if (!sSifClient.bound) return -1;
  int failedRounds = 0;
  for (;;) {
    if (idle != 0) {
      bool started = false;
      for (int i = 0; i < kSlots && !started; ++i) {
        VISound* s = sounds[i];
        if (s == nullptr) continue;
        // A module's samples go up before the module itself, whose final command names the address
        // of those samples.
        if (VIWave* w = s->AsWave()) {
          if (w->uploaded == 0 && w->data != nullptr)
            started = BeginAdpcmTransfer(&w->data, w->soundAddress, w->dataSize, &w->uploaded) == 0;
        } else if (VIXm* x = s->AsXm()) {
          if (x->samplesUploaded == 0 && x->samples != nullptr)
            started = BeginAdpcmTransfer(&x->samples, x->sampleAddress, x->samplesSize, &x->samplesUploaded) == 0;
          else if (x->samplesUploaded != 0 && x->moduleUploaded == 0 && x->module != nullptr)
            started = BeginXmTransfer(&x->module, x->moduleAddress, x->sampleAddress, x->moduleSize,
                                      &x->moduleUploaded) == 0;
        }
      }
      if (!started) return 0;
      failedRounds = 0;
    }
    if (IdleTransfer() < 0) {
      // Counts failures in a row; a round that does not fail sets it back to 0.
      if (++failedRounds >= kMaxFailedRounds) {
        hostPrint("Sample data transfer abandoned\n");
        // Sample data is lost here, as its sound gave the buffer away. A module's buffer remains
        // with its sound.
        delete[] bufferToFree;
        ResetUpload();
        return -1;
      }
    } else {
      failedRounds = 0;
    }
    // Carries the commands IdleTransfer has just queued and fetches a fresh reply, whose word 1
    // the next round checks.
    SetIopFunction(kVISndReply, 0);
    FlushIopCommand(false);
  }
}

void VISoundDevice::ResetUpload() {
  transferSource = nullptr;
  transferRemaining = 0;
  transferSoundAddress = transferModuleAddress = kNone;
  pieceSize = 0;
  dmaId = 0;
  idle = 1;
  doneFlag = nullptr;
  bufferToFree = nullptr;
}

int VISoundDevice::BeginAdpcmTransfer(uint8_t** data, uint32_t soundAddress, int32_t size, int32_t* done) {
  if (idle == 0 || data == nullptr || *data == nullptr || size < 0) return -1;
  transferSource = *data;
  // The buffer passes from the sound to the device, and clearing the sound's pointer keeps it from
  // being freed twice. It is deleted when the upload ends.
  bufferToFree = *data;
  *data = nullptr;
  transferRemaining = size;
  transferSoundAddress = soundAddress;
  transferModuleAddress = kNone;
  doneFlag = done;
  dmaId = 0;
  idle = 0;
  return 0;
}

int VISoundDevice::BeginXmTransfer(uint8_t** data, uint32_t moduleIopAddress, uint32_t samplesAddress,
                                   int32_t size, int32_t* done) {
  if (idle == 0 || data == nullptr || *data == nullptr || size < 0) return -1;
  transferSource = *data;
  // The module's buffer stays with its sound, because ChannelCount reads it whenever the music is
  // played.
  bufferToFree = nullptr;
  transferRemaining = size;
  transferSoundAddress = kNone;
  transferModuleAddress = moduleIopAddress;
  // Kept apart because transferModuleAddress moves on with each piece and is cleared before the
  // final command needs the start.
  moduleAddress = moduleIopAddress;
  moduleSamples = samplesAddress;
  doneFlag = done;
  dmaId = 0;
  idle = 0;
  return 0;
}

// Does one step of the upload and returns without waiting: check a running DMA, finish the upload,
// or start the next piece. It returns -1 only when a DMA could not be started.
int VISoundDevice::IdleTransfer() {
  if (idle != 0) return 0;
  if (dmaId != 0) {
    if (hostSifDmaRunning(dmaId)) return 0;
    dmaId = 0;
    // Samples arrive in the staging buffer, and this command names the piece's size and its place
    // in sound memory.
    if (transferSoundAddress != kNone) {
      setArg(0, static_cast<uint32_t>(pieceSize));
      setArg(1, transferSoundAddress);
      SetIopFunction(kVISndPiece, 2);
      transferSoundAddress += static_cast<uint32_t>(pieceSize);
    }
    // Returns so that Flush sends the command above before the next piece overwrites the staging
    // buffer.
    if (transferRemaining > 0) return 0;
  }
  if (transferRemaining <= 0) {
    // The upload ends.
    const bool module = transferModuleAddress != kNone;
    // Saved first, since ResetUpload clears doneFlag.
    int32_t* done = doneFlag;
    delete[] bufferToFree;
    ResetUpload();
    if (module) {
      setArg(0, moduleAddress);
      setArg(1, moduleSamples);
      SetIopFunction(kVISndModule, 2);
    }
    // Set last, after the module command is queued, so a later Play lands behind it.
    if (done != nullptr) *done = 1;
    return 0;
  }
  // While the last reply holds 1 here no new piece is started; Flush fetches another reply and
  // comes back.
  if (VISoundBatchWord(sRecv, 1) == 1) return 0;
  // 100000 bytes go as 65536 and then 34464 rounded up to 34496. Only the 34464 are read from the
  // source, so the rounding does not run past the buffer.
  const int32_t piece = transferRemaining >= kPieceBytes ? kPieceBytes : static_cast<int32_t>(roundUp64(transferRemaining));
  const bool wave = transferSoundAddress != kNone;
  const uint32_t dest = wave ? stagingAddress : transferModuleAddress;
  const uint32_t readable = static_cast<uint32_t>(piece < transferRemaining ? piece : transferRemaining);
  const uint32_t id = hostSifDmaStart(transferSource, readable, dest, static_cast<uint32_t>(piece));
  // Nothing has moved on yet, so the next round tries the same piece again.
  if (id == 0) {
    hostPrint("Sample data transfer failed..\n");
    return -1;
  }
  dmaId = id;
  pieceSize = piece;
  transferSource += readable;
  // Wave pieces go to the same staging address each time, while module pieces are written straight
  // to their place and so must advance.
  if (!wave) transferModuleAddress += static_cast<uint32_t>(piece);
  transferRemaining -= piece;
  if (transferRemaining < 0) transferRemaining = 0;
  return 0;
}

// ---- memory ------------------------------------------------------------------------------------

void VISoundDevice::MemInit(MemManager& m, uint32_t base, uint32_t size) {
  // Drops the nodes of an earlier set-up, which allows a second call. With size 0 the free list
  // stays empty and allocations fail.
  MemClose(m);
  m.nodes = new MemNode[kMemNodes];
  for (int i = 0; i < kMemNodes; ++i) m.spareList.AddTail(&m.nodes[i].link);
  if (size == 0) return;
  auto* n = reinterpret_cast<MemNode*>(m.spareList.RemHead());
  n->address = base;
  n->size = size;
  m.freeList.AddTail(&n->link);
}

void VISoundDevice::MemClose(MemManager& m) {
  m.freeList.Init();
  m.spareList.Init();
  delete[] m.nodes;
  m.nodes = nullptr;
}

// Takes the first free block that is large enough and cuts from its front: 64 bytes from a block
// at 1000 of size 256 return 1000 and leave 1064 with 192. Used blocks are not recorded, so the
// caller must remember the size. 0 means failure.
uint32_t VISoundDevice::MemAlloc(MemManager& m, uint32_t rounded) {
  for (VILNode* l = m.freeList.First(); l != nullptr; l = l->Next()) {
    auto* n = reinterpret_cast<MemNode*>(l);
    if (n->size < rounded) continue;
    const uint32_t address = n->address;
    n->address += rounded;
    n->size -= rounded;
    if (n->size == 0) {
      n->link.Remove();
      m.spareList.AddTail(&n->link);
    }
    return address;
  }
  return 0;
}

void VISoundDevice::MemFree(MemManager& m, uint32_t address, uint32_t rounded) {
  if (address == 0 || rounded == 0) return;
  VILNode* spare = m.spareList.RemHead();
  // Without a spare node the block cannot be recorded, and its space is lost until the manager is
  // set up again.
  if (spare == nullptr) {
    hostPrintf("FreeMem( %u ) lost: no free node\n", rounded);
    return;
  }
  auto* n = reinterpret_cast<MemNode*>(spare);
  n->address = address;
  n->size = rounded;
  // Starts with the end of the list, or the list head when it is empty. That is right for an
  // address above all others; the loop finds an earlier place otherwise. The address order is what
  // lets MemMerge compare neighbours only.
  VILLink* after = m.freeList.Last() != nullptr ? static_cast<VILLink*>(m.freeList.Last()) : &m.freeList;
  for (VILNode* l = m.freeList.First(); l != nullptr; l = l->Next()) {
    if (reinterpret_cast<MemNode*>(l)->address > address) {
      after = l->pred;
      break;
    }
  }
  n->link.InsertAfter(after);
  MemMerge(m);
}

void VISoundDevice::MemMerge(MemManager& m) {
  for (VILNode* l = m.freeList.First(); l != nullptr;) {
    VILNode* next = l->Next();
    auto* n = reinterpret_cast<MemNode*>(l);
    if (next != nullptr) {
      auto* s = reinterpret_cast<MemNode*>(next);
      if (n->address + n->size == s->address) {
        // The later node absorbs the earlier one, so the walk goes on from the grown block and one
        // pass joins a whole run: 64 bytes each at 1000, 1064 and 1128 end as 1000 with 192.
        s->address = n->address;
        s->size += n->size;
        n->link.Remove();
        m.spareList.AddTail(&n->link);
      }
    }
    l = next;
  }
}

uint32_t VISoundDevice::FreeBytes(const MemManager& m) {
  uint32_t total = 0;
  for (VILNode* l = m.freeList.First(); l != nullptr; l = l->Next()) total += reinterpret_cast<MemNode*>(l)->size;
  return total;
}

void VISoundDevice::InitSpuMem() { MemInit(spuMem, kSpuMemBase, kSpuMemSize); }
void VISoundDevice::CloseSpuMem() { MemClose(spuMem); }

// Returns a 64-byte-rounded block, or 0 when the size is not positive or no block is large enough.
uint32_t VISoundDevice::AllocSpuMem(int32_t size) {
  const uint32_t rounded = size > 0 ? roundUp64(size) : 0;
  const uint32_t address = rounded > 0 ? MemAlloc(spuMem, rounded) : 0;
  if (address == 0) hostPrintf("AllocSpuMem( %d ) request failed.\n", size);
  return address;
}

void VISoundDevice::FreeSpuMem(uint32_t address, int32_t size) {
  if (size > 0) MemFree(spuMem, address, roundUp64(size));
}

void VISoundDevice::MergeFreeSpuMem() { MemMerge(spuMem); }

void VISoundDevice::InitXmMem(uint32_t base, uint32_t size) {
  const uint32_t start = (base + 63u) & ~63u;
  // Taking off 65 covers the up to 63 bytes lost by aligning the base, so the range ends inside
  // the memory given. A size of 1000 leaves 935, which is 14 blocks or 896 bytes.
  const uint32_t usable = size > 65 ? (size - 65) / 64 * 64 : 0;
  MemInit(xmMem, start, usable);
}

void VISoundDevice::CloseXmMem() { MemClose(xmMem); }

uint32_t VISoundDevice::AllocXmMem(int32_t size) {
  hostPrintf("Allocating %d bytes for XM\n", size);
  int32_t wanted = size;
  // Version 1 reserves at least 49152 bytes a module. FreeXmMem applies the same minimum, so the
  // version must not change while a module is held.
  if (sBgmVersion == 1 && wanted < 49152) wanted = 49152;
  const uint32_t address = wanted > 0 ? MemAlloc(xmMem, roundUp64(wanted)) : 0;
  if (address == 0) {
    hostPrint("AllocXmMem() FAILED\n");
    return 0;
  }
  hostPrintf("Total remaining: %u\n", FreeBytes(xmMem));
  return address;
}

void VISoundDevice::FreeXmMem(uint32_t address, int32_t size) {
  int32_t wanted = size;
  if (sBgmVersion == 1 && wanted < 49152) wanted = 49152;
  if (wanted > 0) MemFree(xmMem, address, roundUp64(wanted));
}

void VISoundDevice::MergeFreeXmMem() { MemMerge(xmMem); }

// ---- debug ---------------------------------------------------------------------------------------

void VISoundDevice::DebugResources() const {
  int waves = 0, xms = 0;
  int64_t total = 0;
  for (const VISound* s : sounds) {
    if (s == nullptr) continue;
    if (s->Type() == VISound::WAVE) {
      const auto* w = static_cast<const VIWave*>(s);
      ++waves;
      // Data counts while its buffer is still in main memory; after a wave's upload just the fixed
      // part remains.
      total += 92 + (w->data != nullptr ? w->dataSize : 0);
    } else {
      const auto* x = static_cast<const VIXm*>(s);
      ++xms;
      total += 64 + (x->module != nullptr ? x->moduleSize : 0) + (x->samples != nullptr ? x->samplesSize : 0);
    }
  }
  const char* dashes = "---------------------------------------------\n";
  hostPrint("Sound Device Memory Usage\n");
  hostPrint(dashes);
  hostPrintf("Waves             : %d\n", waves);
  hostPrintf("XMs               : %d\n", xms);
  hostPrintf("Total Mem         : %d Bytes\n", static_cast<int>(total));
  hostPrintf("Sound Device Ovhd : %d Bytes\n", 6016);
  hostPrint(dashes);
}
