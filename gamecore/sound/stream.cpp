// The three disc streams: entries of the dialogue tables queued per stream,
// read from the disc a sector run at a time into rings in I/O-processor
// memory that the stream server plays, with fading, holding and chaining,
// and music ducked while speech plays.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "gamecore/kernel/cd.h"
#include "gamecore/sound/sound.h"
#include "gamecore/sound/streamserver.h"
#include "platform/log.h"
#include "gamecore/kernel/core.h"
#include "gamecore/kernel/gameloop.h"

// Audio moves in three steps: soundStartStream validates a request and appends it to a stream's
// queue, runStreamQueing turns the queue head into the current entry, and runScreaming reads its
// bytes into the ring and announces them to the server. The start functions touch no disc data
// themselves, so nothing is heard until runScreaming has been called several times. One disc load
// is shared by all streams through loadDone, loadInProgress and the load* values. Bytes read ahead
// for a queued entry are counted in preloaded and stay unannounced until that entry starts or is
// released.
streamRecord stream[kSoundStreams];
int streamBufferSize[kSoundStreams] = {307200, 4096, 122880};
float streamVolume[kSoundStreams] = {1.0f, 1.0f, 1.0f};
float musicDuckAmount = 1.0f;
// The target that musicDuckAmount moves towards: 1 is full music, 0 is silence.
float desiredMusicDuckAmount = 0.0f;
// Starts at 1 so that the first runScreaming call isn't held up waiting for a load that was never
// issued.
uint8_t loadDone = 1;
// These describe the one outstanding load. loadAmount counts bytes for the current entry and
// preloadAmount bytes for the queue head; each load sets one of them and zeroes the other.
int loadInProgress, loadVoice, loadAmount, preloadAmount, loadSampleRate, loadStereo;
char vatname[96];
ResourceMap globalDialogDir("mouth.lmp", "dialog.bin");

namespace {

constexpr int kSector = kCdSectorBytes;
constexpr int kPreloadEnough = 51200;
constexpr int kNameChars = 64;

struct ServerStatus {
  uint32_t write, play, level, played;
};
// The last reply of the server, valid only as of the latest readStatus call.
ServerStatus status[kSoundStreams];

// Assembles a little-endian word bytewise; the top byte is widened to unsigned first because
// shifting it into an int's sign bit would be wrong.
uint32_t replyWord(int i) {
  const uint8_t* p = sbuff + 4 * i;
  return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// Makes a synchronous server call and unpacks four words per stream, so stream 2 takes words 8 to
// 11. The buffer is zeroed first so that words the reply doesn't fill read as 0 instead of as an
// earlier answer.
void readStatus() {
  std::memset(sbuff, 0, sizeof sbuff);
  soundServerCall(kStreamSrvStatus, nullptr, 0);
  for (int s = 0; s < kSoundStreams; ++s)
    status[s] = {replyWord(4 * s), replyWord(4 * s + 1), replyWord(4 * s + 2), replyWord(4 * s + 3)};
}

bool validStream(int s) { return s >= 0 && s < kSoundStreams; }

// A table of entries ended by one with an empty name, inside size bytes;
// null when it has no such end.
dialogEntry* checkedTable(void* data, int size) {
  // Whole entries only are examined: 250 bytes hold three entries of 80, and the empty name must
  // be in one of those three.
  if (!data || size < kDialogEntryBytes) return nullptr;
  if (reinterpret_cast<uintptr_t>(data) % alignof(dialogEntry)) {
    hostPrint("dialog.bin not on a word boundary: refused\n");
    return nullptr;
  }
  auto* e = static_cast<dialogEntry*>(data);
  for (int i = 0; i < size / kDialogEntryBytes; ++i)
    if (e[i].name[0] == 0) return e;
  hostPrint("dialog.bin has no end entry: refused\n");
  return nullptr;
}

// Has no bound of its own, so it needs a table that has passed checkedTable. A null table counts
// as 0.
int tableCount(const dialogEntry* t) {
  int n = 0;
  if (t)
    while (t[n].name[0]) ++n;
  return n;
}

// An entry's size: the next entry's start minus its own; a next start below
// its own makes no stretch of audio, so the entry counts as empty. The starts
// are the file's: the difference is taken wide and kept within an int.
int entrySize(const dialogEntry* e) {
  // Reading e[1] is in bounds even for the last named entry, because the end entry follows it;
  // that entry's start therefore has to mark the end of the audio. Starts of 1000 and 5000 give
  // 4000 bytes.
  const int64_t size = int64_t{e[1].start} - e[0].start;
  return static_cast<int>(std::clamp<int64_t>(size, 0, INT32_MAX));
}

// A name of 64 characters or more never matches, so a table name that fills its field without a
// terminator can't be found by a longer string sharing its first 64 characters.
bool nameIs(const dialogEntry& e, const char* name) { return std::strncmp(e.name, name, kNameChars) == 0 && std::strlen(name) < kNameChars; }

// Prefers an entry in the current language and falls back to one with language 0. The scan doesn't
// stop at a hit, so among duplicates the last one wins.
dialogEntry* findByName(dialogEntry* t, const char* name) {
  if (!t || !name) return nullptr;
  dialogEntry* local = nullptr;
  dialogEntry* any = nullptr;
  for (int i = 0, n = tableCount(t); i < n; ++i) {
    if (!nameIs(t[i], name)) continue;
    if (t[i].language == language) local = &t[i];
    if (t[i].language == 0) any = &t[i];
  }
  return local ? local : any;
}

dialogEntry* findByIndex(dialogEntry* t, int index) {
  if (!t || index < 0 || index >= tableCount(t)) return nullptr;
  return &t[index];
}

// Lets callers pass a failed lookup straight through: a null or empty entry queues nothing.
void queueEntry(int s, const char* file, const dialogEntry* e, int flags) {
  if (!e) return;
  int size = entrySize(e);
  if (size == 0) return;
  soundStartStream(s, file, flags, e->start, size, e->sampleRate, e->stereo, e->loopStart);
}

// Picks evenly by position in two passes: the first counts the matches, the second walks to the
// chosen one. With three matches and k = 1, the first match lowers k to 0 and the second is
// queued. Unlike findByName there is no fallback to language 0, and an empty prefix matches every
// entry of the current language.
void startDlgRandom(dialogEntry* t, const char* file, int s, const char* prefix, int flags) {
  if (!t || !prefix) return;
  const size_t len = std::strlen(prefix);
  auto matches = [&](const dialogEntry& e) {
    return e.language == language && std::strncmp(e.name, prefix, std::min<size_t>(len, kNameChars)) == 0;
  };
  int n = 0, count = tableCount(t);
  for (int i = 0; i < count; ++i) n += matches(t[i]);
  // Also keeps the modulo below from dividing by zero.
  if (n == 0) return;
  int k = randNext(&eRandState) % n;
  for (int i = 0; i < count; ++i) {
    if (!matches(t[i])) continue;
    if (k-- == 0) {
      queueEntry(s, file, &t[i], flags);
      return;
    }
  }
}

// Tells the server that bytes already in the ring may be played. The last word packs the stereo
// value in its low 16 bits and the start-of-entry mark in bit 16.
void announce(int s, int bytes, int rate, int stereo, bool first) {
  uint32_t w[4] = {static_cast<uint32_t>(s), static_cast<uint32_t>(bytes), static_cast<uint32_t>(rate),
                   (static_cast<uint32_t>(stereo) & 0xFFFF) | (first ? 1u << 16 : 0u)};
  soundServerCall(kStreamSrvData, w, 4);
}

void setServerVolume(int s, int volume) {
  uint32_t w[2] = {static_cast<uint32_t>(s), static_cast<uint32_t>(volume)};
  soundServerCall(kStreamSrvVolume, w, 2);
}

void serverReset(int s) {
  uint32_t w[1] = {static_cast<uint32_t>(s)};
  soundServerCall(kStreamSrvReset, w, 1);
}

// Needs at least one queued entry; on an empty queue the count would go negative.
void removeFirstQueued(streamRecord& st) {
  for (int i = 1; i < st.queued; ++i) st.queue[i - 1] = st.queue[i];
  --st.queued;
}

void copyName(char (&out)[16], const char* name) {
  std::strncpy(out, name, sizeof out - 1);
  // strncpy leaves no terminator when the source fills the space, so the last byte is set by hand;
  // 15 characters are kept.
  out[sizeof out - 1] = 0;
}

}  // namespace

// ---- tables ---------------------------------------------------------------------------------

dialogEntry* soundGetDialogDir() {
  char lump[96];
  std::snprintf(lump, sizeof lump, "%s.lmp", levelName.current);
  void* image = lumpQuery(lump);
  if (!image) return nullptr;
  lumpEntry e = lumpFind(image, "dialog.bin");
  return e ? checkedTable(e.data, e.size) : nullptr;
}

dialogEntry* soundGetGlobalDialogDir() {
  void* data = globalDialogDir.get();
  if (!data) return nullptr;
  // The lookup is repeated because checkedTable needs the resource's size as well as its address.
  // The table is used only if both lookups agree on the address.
  lumpEntry e = lumpFind(lumpQuery(globalDialogDir.lumpName), globalDialogDir.resourceName);
  return e.data == data ? checkedTable(e.data, e.size) : nullptr;
}

// Returns the shared vatname buffer, which the next call rewrites.
char* soundGetDialogFilename() {
  std::snprintf(vatname, sizeof vatname, "%s.vat", levelName.current);
  return vatname;
}

const char* soundGetGlobalDialogFilename() { return "mouth.vat"; }

dialogEntry* soundFindDialog(const char* name) { return findByName(soundGetDialogDir(), name); }
dialogEntry* soundFindGlobalDialog(const char* name) { return findByName(soundGetGlobalDialogDir(), name); }
dialogEntry* soundFindDialog(int index) { return findByIndex(soundGetDialogDir(), index); }
dialogEntry* soundFindGlobalDialog(int index) { return findByIndex(soundGetGlobalDialogDir(), index); }

int soundGetDialogSize(int index) {
  const dialogEntry* e = soundFindDialog(index);
  return e ? entrySize(e) : 0;
}

int soundGetDialogSize(const char* name) {
  const dialogEntry* e = soundFindDialog(name);
  return e ? entrySize(e) : 0;
}

void soundStartDialogStream(int s, const char* name, int flags) {
  queueEntry(s, soundGetDialogFilename(), soundFindDialog(name), flags);
}

void soundStartDialogStream(int s, int index, int flags) {
  queueEntry(s, soundGetDialogFilename(), soundFindDialog(index), flags);
}

void soundStartGlobalDialogStream(int s, const char* name, int flags) {
  queueEntry(s, soundGetGlobalDialogFilename(), soundFindGlobalDialog(name), flags);
}

void soundStartDialogStreamRandom(int s, const char* prefix, int flags) {
  startDlgRandom(soundGetDialogDir(), soundGetDialogFilename(), s, prefix, flags);
}

void soundStartGlobalDialogStreamRandom(int s, const char* prefix, int flags) {
  startDlgRandom(soundGetGlobalDialogDir(), soundGetGlobalDialogFilename(), s, prefix, flags);
}

void soundStartMusic(const char* name, int flags) {
  // Below this setting the request is dropped, not queued silently, so raising the volume later
  // doesn't bring the piece in.
  if (soundMusicVolume < 0.05f) return;
  // The level is set before queueing so the piece starts at the ducked volume. With both factors
  // at 1 this is 0.46875, which soundUpdateAdjustments sends as 120 of 256.
  soundSetStreamVolume(0, musicDuckAmount * soundMusicVolume * 0.46875f);
  // The speech flag on stream 0 is what soundUpdateMusicVolume and runMusicDucking test before
  // they change its volume; the interrupt flag makes the old piece fade out first.
  soundStartDialogStream(0, name, flags | kStreamSpeech | kStreamInterrupt);
}

void soundStartMusic(int index, int flags) {
  if (soundMusicVolume < 0.05f) return;
  soundSetStreamVolume(0, musicDuckAmount * soundMusicVolume * 0.46875f);
  soundStartDialogStream(0, index, flags | kStreamSpeech | kStreamInterrupt);
}

void soundStartGlobalMusic(const char* name, int flags) {
  if (soundMusicVolume < 0.05f) return;
  soundSetStreamVolume(0, musicDuckAmount * soundMusicVolume * 0.46875f);
  soundStartGlobalDialogStream(0, name, flags | kStreamSpeech | kStreamInterrupt);
}

// ---- queue ------------------------------------------------------------------------------------

void soundStartStream(int s, const char* file, int flags, int start, int size, int rate, int stereo,
                      int loop) {
  if (!validStream(s) || !file) return;
  streamRecord& st = stream[s];
  // A full queue drops the request without notice; callers can check soundGetNmQueued beforehand.
  if (st.queued >= kStreamQueue) return;
  int sector = 0, fileSize = 0;
  if (!cdDirectoryLookup(file, &sector, &fileSize, 0)) return;
  // A negative size means the whole file, rounded up to 16 bytes: 5000 becomes 5008.
  if (size < 0) size = (fileSize + 15) & ~15;
  // A stretch outside the file would read some other file's sectors.
  int64_t fileEnd = (static_cast<int64_t>(fileSize) + kSector - 1) / kSector * kSector;
  if (start < 0 || static_cast<int64_t>(start) + size > fileEnd) {
    hostPrintf("stream %s: %d bytes at %d lie outside the file\n", file, size, start);
    return;
  }
  // The slot is taken only after every check has passed, so a refused request leaves the queue as
  // it was.
  streamQueueEntry& q = st.queue[st.queued++];
  copyName(q.name, file);
  q.pos = q.start = start;
  q.left = q.size = size;
  q.sampleRate = rate;
  q.stereo = stereo;
  q.loopStart = loop;
  q.flags = flags;
}

void soundFadeStream(int s) {
  if (!validStream(s)) return;
  streamRecord& st = stream[s];
  // Every clear of the lumps fades every stream: a fade right behind another
  // has nothing to fade and would only take a queue slot.
  if (st.queued > 0 && !st.queue[st.queued - 1].name[0] && st.queue[st.queued - 1].flags == kStreamInterrupt) return;
  if (st.queued >= kStreamQueue) return;
  // An entry with no name and only the interrupt flag: runStreamQueing lowers the volume, waits
  // for level 0, resets the server and then makes this empty entry current, which leaves nothing
  // to read.
  st.queue[st.queued++] = streamQueueEntry{};
  st.queue[st.queued - 1].flags = kStreamInterrupt;
}

// Cuts the stream off at once, without the wait for silence that soundFadeStream goes through, and
// discards its queue.
void soundResetStream(int s) {
  if (!validStream(s)) return;
  streamRecord& st = stream[s];
  st.name[0] = 0;
  st.left = st.size = st.flags = st.preloaded = 0;
  st.queued = 0;
  serverReset(s);
}

// The current entry plays on. The preloaded count must go too, since those bytes belong to the
// queue head and would otherwise be announced for whichever entry is queued next.
void soundClearStreamQue(int s) {
  if (!validStream(s)) return;
  stream[s].queued = 0;
  stream[s].preloaded = 0;
}

namespace {
int firstHeld(const streamRecord& st) {
  for (int i = 0; i < st.queued; ++i)
    if (st.queue[i].flags & kStreamHold) return i;
  return -1;
}
}  // namespace

// Only the first held entry is released, so several holds need as many calls. The entry starts
// when runStreamQueing next reaches it.
void soundContinueStream(int s) {
  if (!validStream(s)) return;
  int i = firstHeld(stream[s]);
  if (i >= 0) stream[s].queue[i].flags &= ~kStreamHold;
}

void soundContinueStreamRightNow(int s) {
  if (!validStream(s)) return;
  streamRecord& st = stream[s];
  int i = firstHeld(st);
  if (i < 0) return;
  st.queue[i].flags &= ~kStreamHold;
  // Only the queue head is ever preloaded, so the bytes can be announced here only if the held
  // entry is the head. Zeroing the count stops runStreamQueing from announcing them a second time.
  if (i == 0 && st.preloaded) {
    announce(s, st.preloaded, st.queue[0].sampleRate, st.queue[0].stereo, true);
    st.preloaded = 0;
  }
}

// ---- queries ------------------------------------------------------------------------------------

int soundGetStreamPlayStatus(int s) {
  if (!validStream(s)) return 0;
  readStatus();
  const streamRecord& st = stream[s];
  if (status[s].write != status[s].play || st.left > 0) return st.flags | 1;
  if (st.queued && !(st.queue[0].flags & kStreamHold)) return st.queue[0].flags | 1;
  return 0;
}

bool soundGetStreamPreloadDone(int s) {
  if (!validStream(s)) return true;
  const streamRecord& st = stream[s];
  int i = firstHeld(st);
  if (i < 0) return true;
  // Either enough bytes are waiting or, for a short entry, everything has been read. With nothing
  // held there is nothing to wait for, so the answer is true.
  if (st.preloaded > kPreloadEnough) return true;
  return st.queue[i].left == 0;
}

int soundGetStreamAmountPlayed(int s) {
  if (!validStream(s) || !stream[s].name[0]) return 0;
  readStatus();
  return static_cast<int>(status[s].played);
}

// Leaves out the current entry's flags once its last byte has been read, even if the ring is still
// playing; soundReallyAllFlags keeps them.
int soundAllFlags(int s) {
  if (!validStream(s)) return 0;
  const streamRecord& st = stream[s];
  int f = st.left > 0 ? st.flags : 0;
  for (int i = 0; i < st.queued; ++i) f |= st.queue[i].flags;
  return f;
}

int soundReallyAllFlags(int s) {
  if (!validStream(s)) return 0;
  const streamRecord& st = stream[s];
  int f = st.flags;
  for (int i = 0; i < st.queued; ++i) f |= st.queue[i].flags;
  return f;
}

int soundGetNmQueued(int s) { return validStream(s) ? stream[s].queued : 0; }

void soundPrintStream(int) {}

// ---- volumes -------------------------------------------------------------------------------------

void soundSetStreamVolume(int s, float volume) {
  if (!validStream(s)) return;
  volume = std::clamp(volume, 0.0f, 1.0f);
  // An unchanged volume returns early and saves the server calls.
  if (volume == streamVolume[s]) return;
  streamVolume[s] = volume;
  soundUpdateAdjustments();
}

// Sends all three volumes as fractions of 256. Stream 2 follows its own volume only while it
// carries ambience; otherwise it stays at full level, so speech there isn't turned down.
void soundUpdateAdjustments() {
  uint32_t w[4] = {static_cast<uint32_t>(soundStereoEnable), static_cast<uint32_t>(streamVolume[0] * 256.0f),
                   static_cast<uint32_t>(streamVolume[1] * 256.0f), 256};
  if (soundGetStreamPlayStatus(2) & kStreamAmbience) w[3] = static_cast<uint32_t>(streamVolume[2] * 256.0f);
  soundServerCall(kStreamSrvMix, w, 4);
}

void soundUpdateMusicVolume() {
  if (soundGetStreamPlayStatus(0) & kStreamSpeech)
    soundSetStreamVolume(0, soundMusicVolume * musicDuckAmount * 0.46875f);
}

void soundSetMusicDuckAmount(float amount) { desiredMusicDuckAmount = 1.0f - amount; }

void runMusicDucking() {
  // While speech plays the target is reset each call and becomes 0.22 after the next line. From
  // 1.0 the music gets there in 78 steps of 0.01, and climbs back at the same pace once the speech
  // ends.
  if (soundGetStreamPlayStatus(2) & kStreamSpeech) desiredMusicDuckAmount = 0.2f;
  desiredMusicDuckAmount = std::min(1.0f, desiredMusicDuckAmount + 0.02f);
  const float before = musicDuckAmount;
  if (desiredMusicDuckAmount < musicDuckAmount)
    musicDuckAmount = std::max(desiredMusicDuckAmount, musicDuckAmount - 0.01f);
  else if (musicDuckAmount < desiredMusicDuckAmount)
    musicDuckAmount = std::min(desiredMusicDuckAmount, musicDuckAmount + 0.01f);
  if (language != 0 && std::strcmp(levelName.current, "actintro") == 0) musicDuckAmount = 0.0f;
  // The comparison with the value from before the step keeps a settled level from causing server
  // traffic on every call.
  if (musicDuckAmount != before && (soundGetStreamPlayStatus(0) & kStreamSpeech))
    soundSetStreamVolume(0, musicDuckAmount * soundMusicVolume * 0.46875f);
}

// ---- starter and feeder --------------------------------------------------------------------------

bool runStreamQueing() {
  readStatus();
  bool started = false;
  for (int s = 0; s < kSoundStreams; ++s) {
    streamRecord& st = stream[s];
    if (!st.queued) continue;
    // A copy, because removeFirstQueued shifts the next entry into this slot before the fields are
    // used.
    const streamQueueEntry e = st.queue[0];
    // A chained entry waits until the current one is fully read, not until it is fully played, so
    // its data follows on in the ring.
    if ((e.flags & kStreamChain) && st.left > 0) continue;
    if (e.flags & kStreamHold) continue;
    if (e.flags & kStreamInterrupt) {
      // The entry stays queued and is tried again on later calls until the server reports silence;
      // only then is the stream reset.
      if (status[s].level != 0) {
        setServerVolume(s, 0);
        continue;
      }
      serverReset(s);
    }
    removeFirstQueued(st);
    std::memcpy(st.name, e.name, sizeof st.name);
    // For a preloaded entry pos and left have already moved on, so reading resumes where the
    // preload stopped.
    st.pos = e.pos;
    st.left = e.left;
    st.start = e.start;
    st.size = e.size;
    st.flags = e.flags;
    st.sampleRate = e.sampleRate;
    st.stereo = e.stereo;
    st.loopStart = e.loopStart;
    // A fade leaves the stream silent: raising the level for it would make
    // the next fade or interrupting entry wait another 200 ms for nothing.
    if (e.name[0]) setServerVolume(s, 0x3FFF);
    if (st.preloaded) {
      announce(s, st.preloaded, st.sampleRate, st.stereo, true);
      st.preloaded = 0;
    }
    started = true;
  }
  return started;
}

// Each call books the finished load, then lets entries start, then issues at most one new load.
// Booking comes first so that runStreamQueing sees up-to-date left and preloaded values.
void runScreaming() {
  if (cdIsBusy() || !loadDone) return;
  if (loadInProgress) {
    streamRecord& st = stream[loadVoice];
    // Taken before pos advances, since only the entry's first bytes carry the start mark.
    bool first = st.pos == st.start;
    st.pos += loadAmount;
    st.left -= loadAmount;
    // If the stream was reset during the load, no entry is left to own these bytes and they aren't
    // counted.
    if (preloadAmount > 0 && (st.name[0] || (st.queued && st.queue[0].name[0]))) {
      st.preloaded += preloadAmount;
      preloadAmount = 0;
    }
    if (st.name[0]) {
      if (loadAmount > 0) announce(loadVoice, loadAmount, loadSampleRate, loadStereo, first);
      if (st.left == 0 && (st.flags & kStreamLoop)) {
        // The loop field comes from the table: it is doubled wide.
        int64_t offset = (int64_t{st.loopStart} * 2) & ~int64_t{kSector - 1};
        if (offset < 0 || offset >= st.size) offset = 0;
        st.pos = st.start + static_cast<int32_t>(offset);
        st.left = st.size - static_cast<int32_t>(offset);
      }
    }
    loadInProgress = 0;
  }
  readStatus();
  // Starting an entry may have reset or fed the server, which makes the status read above stale,
  // so loading waits for the next call.
  if (runStreamQueing()) return;
  for (int s = 0; s < kSoundStreams; ++s) {
    streamRecord& st = stream[s];
    if (!st.ringAddress || st.ringSize <= 0) continue;
    const int ring = st.ringSize;
    // The server's write position doesn't include unannounced bytes, so they are added here. In a
    // ring of 122880 with write 100000, preloaded 30000 and play 90000, the next write is at 7120
    // and 40000 bytes are in use.
    int write = static_cast<int>((status[s].write + static_cast<uint32_t>(st.preloaded)) % static_cast<uint32_t>(ring));
    int used = (write - static_cast<int>(status[s].play % static_cast<uint32_t>(ring)) + ring) % ring;
    // One sector is always left free: a full ring would have write equal to play, which reads as
    // empty.
    int freeBytes = ring - used - kSector;
    // Waits until at least half the ring is free, which keeps the reads few and large.
    if (freeBytes < ring / 2) continue;
    // Stopping at the ring's end keeps a read from running past it; the remainder goes to the
    // ring's start in a later load.
    int amount = std::min(freeBytes, ring - write) / kSector * kSector;
    if (amount <= 0) continue;
    if (st.name[0] && st.left > 0 && cdCheckForFileInCurrentLayer(st.name)) {
      amount = std::min(amount, st.left);
      // Cleared before the load is issued, as clearing it afterwards could wipe out the completion
      // mark.
      loadDone = 0;
      // Reads whole sectors, though only amount bytes are announced later, so the tail of an
      // entry's last sector is never played.
      cdLoadAsyncIOP(st.name, static_cast<uint32_t>(st.ringAddress + write), &loadDone,
                     (amount + kSector - 1) / kSector * kSector, st.pos);
      loadInProgress = 1;
      loadVoice = s;
      loadAmount = amount;
      loadSampleRate = st.sampleRate;
      loadStereo = st.stereo;
      preloadAmount = 0;
      return;
    }
    // A looping entry has left refilled at its end, so bytes read ahead for the next entry would
    // land in the middle of its data.
    if (st.flags & kStreamLoop && st.name[0]) continue;
    if (st.queued && st.queue[0].name[0] && st.queue[0].left > 0 && cdCheckForFileInCurrentLayer(st.queue[0].name)) {
      streamQueueEntry& q = st.queue[0];
      int n = std::min(amount, q.left);
      loadDone = 0;
      cdLoadAsyncIOP(q.name, static_cast<uint32_t>(st.ringAddress + write), &loadDone,
                     (n + kSector - 1) / kSector * kSector, q.pos);
      // Unlike the current entry, whose pos moves on completion, the queued entry is advanced as
      // soon as the read is issued.
      q.pos += n;
      q.left -= n;
      preloadAmount = n;
      loadAmount = 0;
      loadInProgress = 1;
      loadVoice = s;
      return;
    }
  }
}
