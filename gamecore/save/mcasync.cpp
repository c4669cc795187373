/*
 * Runs memory card operations one at a time from a ring of commands. MCA_Cmd only queues; each
 * MCA_Process call polls the card library, passes a finished result to serviceResult and then
 * starts the next command, and MCA_Sync repeats that until the queue is done or fails. An error
 * empties the ring, so commands queued behind a failed one do not run. Commands carry addresses,
 * not copies, so names and buffers must live until the command has finished. MCA_Port and MCA_Slot
 * are read when a command starts, not when it is queued.
 */
#include "gamecore/save/mcasync.h"

#include <cstring>

#include "platform/input/pad.h"
#include "platform/log.h"
#include "platform/storage/memcard.h"

int MCA_Port = 0, MCA_Slot = 0;
int MCA_Result = 0;
int MCA_FileOpen = 0;
mcDirEntry MCA_DirContents[kMcaDirEntries];
int MCA_LastDirCount = 0;
int MCA_Present[2][4];
int MCA_Formatted[2][4];
int cardType = 0;
int MCA_CardReplaced = 0;

namespace {

queueCmd commandQueue[kMcaRingSize];
int queueStart = 0, queueEnd = 0;
queueCmd running;
// Set while a started command still has a result to be passed to serviceResult.
bool checkResults = false;
int file = 0;
// Bytes a zero-filled write still has to cover; -1 when none is under way.
int clearBytes = -1;
uint8_t nullBuff[kMcaZeroPiece];
// Filled by the card library at completion; turned into MCA_DirContents then.
HostMcDirEntry hostDir[kMcaDirEntries];
int queryFormatted = 0;
int lastCmdError = 0;

void emptyRing() { queueStart = queueEnd; }

mcDirTime dirTime(const HostMcTime& t) {
  return mcDirTime{0, t.second, t.minute, t.hour, t.day, t.month, t.year};
}

// The library fills hostDir while a request runs, and copying at completion keeps the earlier
// listing readable until then. The last byte of each name is forced to zero.
void takeListing(int count) {
  for (int i = 0; i < count && i < kMcaDirEntries; ++i) {
    mcDirEntry& e = MCA_DirContents[i];
    e = mcDirEntry{};
    e.created = dirTime(hostDir[i].created);
    e.modified = dirTime(hostDir[i].modified);
    e.size = hostDir[i].size;
    e.attributes = static_cast<uint16_t>(kMcAttrExists | (hostDir[i].folder ? kMcAttrFolder : kMcAttrFile));
    std::memcpy(e.name, hostDir[i].name, sizeof e.name);
    e.name[sizeof e.name - 1] = 0;
  }
}

// Starts the command on the card library; false when the library refused it
// (no such port or slot, or a request still running).
bool startCommand(queueCmd& cmd) {
  const char* name = reinterpret_cast<const char*>(cmd.a);
  switch (cmd.op) {
    case kMcaOpen:
      // Marked before the answer is known; serviceResult takes the mark back if the open fails.
      MCA_FileOpen = 1;
      return hostMcOpen(MCA_Port, MCA_Slot, name, static_cast<int>(cmd.b));
    case kMcaClose:
      MCA_FileOpen = 0;
      return hostMcClose(file);
    case kMcaSeek:
      return hostMcSeek(file, static_cast<int>(cmd.a), static_cast<int>(cmd.b));
    case kMcaRead:
    case kMcaReadUnchecked:
      return hostMcRead(file, reinterpret_cast<void*>(cmd.a), static_cast<int>(cmd.b));
    case kMcaWrite:
      // A null address asks for zeros, and MCA_Process has already cut such a write down to what
      // nullBuff holds.
      return hostMcWrite(file, cmd.a ? reinterpret_cast<const void*>(cmd.a) : nullBuff, static_cast<int>(cmd.b));
    case kMcaGetDir:
      return hostMcGetDir(MCA_Port, MCA_Slot, name, kMcaDirEntries, hostDir);
    case kMcaDelete:
      return hostMcDelete(MCA_Port, MCA_Slot, name);
    case kMcaGetInfo:
      return hostMcGetInfo(static_cast<int>(cmd.a), static_cast<int>(cmd.b), &cardType, reinterpret_cast<int*>(cmd.c),
                           &queryFormatted);
    case kMcaFormat:
      return hostMcFormat(static_cast<int>(cmd.a), static_cast<int>(cmd.b));
    case kMcaChdir:
      return hostMcChdir(MCA_Port, MCA_Slot, name);
    case kMcaMkdir:
      return hostMcMkdir(MCA_Port, MCA_Slot, name);
    case kMcaRename:
      return hostMcRename(MCA_Port, MCA_Slot, name, reinterpret_cast<const char*>(cmd.b));
    default:
      return true;  // an abort starts nothing
  }
}

void raise(int* error, int code) {
  *error = code;
  emptyRing();
}

// close, seek, delete and unchecked reads: only a broken card stops the queue.
bool hardFailure(int r) { return r < -9 || r == -3; }

}  // namespace

void MCA_ClearInfo() {
  for (int p = 0; p < 2; ++p)
    for (int s = 0; s < 4; ++s) {
      MCA_Present[p][s] = 0;
      // -1 means not yet known, which makes the next info query take the card's answer even if the
      // card is unchanged.
      MCA_Formatted[p][s] = -1;
    }
}

void MCA_Init() {
  queueStart = queueEnd = 0;
  checkResults = false;
  clearBytes = -1;
  MCA_Port = MCA_Slot = 0;
  MCA_FileOpen = 0;
  file = 0;
  lastCmdError = 0;
  MCA_CardReplaced = 0;
  MCA_LastDirCount = 0;
  MCA_ClearInfo();
  std::memset(nullBuff, 0, sizeof nullBuff);
}

// Forgets the queued commands and the awaited result, but closes nothing and leaves MCA_FileOpen
// as it is. A request already started in the library is not stopped.
void MCA_Reset() {
  queueStart = queueEnd = 0;
  checkResults = false;
  clearBytes = -1;
}

bool commandQueueEmpty() { return queueStart == queueEnd; }
// Adding the ring size keeps the difference positive after a wrap: with the start at kMcaRingSize
// - 1 and the end at 1, two commands are pending.
int MCA_Pending() { return (queueEnd - queueStart + kMcaRingSize) % kMcaRingSize; }
// Keeps the last refusal, since a later successful MCA_Cmd does not clear it; MCA_Init does.
int MCA_LastCmdError() { return lastCmdError; }

int MCA_Cmd(int op, intptr_t a, intptr_t b, intptr_t c) {
  if (MCA_Pending() == kMcaRingSize - 1) {
    // One more would make the ring look empty and lose every command in it.
    hostPrintf("MCA_Cmd: the command ring is full, command %d refused\n", op);
    lastCmdError = kMcaRingFull;
    return kMcaRingFull;
  }
  commandQueue[queueEnd] = queueCmd{op, a, b, c};
  queueEnd = (queueEnd + 1) % kMcaRingSize;
  return 0;
}

void serviceResult(queueCmd* cmd, int* error) {
  const int r = MCA_Result;
  switch (cmd->op) {
    case kMcaOpen:
      if (r == 0) {
        file = 0;
      } else {
        MCA_FileOpen = 0;
        // A descriptor other than 0 means another file is still open: one at a time.
        if (r != -4 && r != -5) {
          if (r > 0) hostPrintf("MCA: open answered descriptor %d while one file may be open\n", r);
          raise(error, r);
        }
      }
      break;
    case kMcaClose:
    case kMcaSeek:
    case kMcaDelete:
    case kMcaReadUnchecked:
      if (hardFailure(r)) raise(error, r);
      break;
    case kMcaRead:
    case kMcaWrite:
      // The open-file mark stays, so that the recovery close still runs.
      if (r != cmd->b) raise(error, r != 0 ? r : -1);
      break;
    case kMcaGetDir:
      // A failure that is not hard leaves the previous listing and its count in place.
      if (r >= 0) {
        MCA_LastDirCount = r < kMcaDirEntries ? r : kMcaDirEntries;
        takeListing(MCA_LastDirCount);
      } else if (hardFailure(r)) {
        raise(error, r);
      }
      break;
    case kMcaGetInfo: {
      const int p = static_cast<int>(cmd->a), s = static_cast<int>(cmd->b);
      if (p < 0 || p > 1 || s < 0 || s > 3) break;
      MCA_Present[p][s] = 0;
      int q = r;
      if (cardType != 2) q = -10;
      // Slot s needs at least s + 1 slots on the port, so s = 2 takes three. The forced -10 makes
      // the slot count as empty below.
      if (hostPadSlotCount(p) < s + 1) q = -10;
      // An unchanged card keeps what was known of it; one not yet known
      // takes the answer's formatting too.
      if (q == -1 || q == -2 || (q == 0 && MCA_Formatted[p][s] < 0)) MCA_Formatted[p][s] = queryFormatted ? 1 : 0;
      if (q == -1 && p == MCA_Port && s == MCA_Slot) MCA_CardReplaced = 1;
      if (q >= -9)
        MCA_Present[p][s] = 1;
      else
        MCA_Formatted[p][s] = 0;
      // Stores the adjusted answer, so callers reading MCA_Result see the forced -10 too.
      MCA_Result = q;
      break;
    }
    case kMcaRename:
      if (r < 0) raise(error, r);
      break;
    case kMcaFormat:
      if (r == 0 && cmd->a >= 0 && cmd->a < 2 && cmd->b >= 0 && cmd->b < 4) MCA_Formatted[cmd->a][cmd->b] = 1;
      break;
    // An abort waits its turn like other commands, then drops whatever was queued behind it. It
    // closes an open file and waits for that, and its argument becomes both the result and the
    // error.
    case kMcaAbort: {
      emptyRing();
      if (MCA_FileOpen) {
        int closed = 0;
        if (hostMcClose(file)) hostMcSync(0, &closed);
        MCA_FileOpen = 0;
      }
      MCA_Result = static_cast<int>(cmd->a);
      *error = static_cast<int>(cmd->a);
      break;
    }
    default:
      break;
  }
}

int MCA_Process(int* error) {
  int result = 0;
  const int state = hostMcSync(1, &result);
  const bool busy = state == 0;
  if (state == 1) MCA_Result = result;
  // The finished command is judged before the next one starts, so an error can empty the ring in
  // time.
  if (!busy && checkResults) {
    checkResults = false;
    serviceResult(&running, error);
  }
  bool started = false;
  if (!busy && !commandQueueEmpty()) {
    queueCmd& slot = commandQueue[queueStart];
    bool again = false;
    if (slot.op == kMcaWrite && slot.a == 0) {
      // A long zero write stays at the front of the ring and goes out in pieces: two and a half
      // pieces make three writes. Its length is overwritten with each piece's size, so
      // serviceResult compares the count with that piece.
      if (clearBytes < 0) clearBytes = static_cast<int>(slot.b);
      const int piece = clearBytes < kMcaZeroPiece ? clearBytes : kMcaZeroPiece;
      slot.b = piece;
      clearBytes -= piece;
      if (clearBytes > 0)
        again = true;
      else
        clearBytes = -1;
    }
    running = slot;
    checkResults = true;
    started = true;
    // A refusal takes the normal path: checkResults is already set, so the next call hands this
    // result to serviceResult.
    if (!startCommand(running)) {
      // Nothing answers: the result is that of an empty slot.
      MCA_Result = kHostMcNoCard;
    }
    if (!again) queueStart = (queueStart + 1) % kMcaRingSize;
  }
  // A command just started counts as work even when the ring is now empty, so that another call
  // comes to collect its result.
  return (!commandQueueEmpty() || started || busy) ? 1 : 0;
}

// Set the error to 0 before calling, because it is written only when something goes wrong and an
// old value would end the wait.
int MCA_Sync(int* error) {
  while (MCA_Process(error)) {
    if (*error) return 1;
  }
  // The last result is judged in the very call that returns 0, so the error has to be tested once
  // more after the loop.
  return *error ? 1 : 0;
}

int MCA_Busy() {
  // The library is polled only when no result is awaited, so the answer dropped below is not one
  // MCA_Process needs.
  if (checkResults || !commandQueueEmpty()) return 1;
  int result = 0;
  return hostMcSync(1, &result) == 0 ? 1 : 0;
}

// Leaves the outputs untouched when no entry has the name, so give them a value first. Any of the
// three pointers may be null.
void MCA_GetLastDirDate(const char* name, int* year, int* month, int* day) {
  for (int i = 0; i < MCA_LastDirCount; ++i) {
    if (std::strncmp(MCA_DirContents[i].name, name, sizeof MCA_DirContents[i].name) != 0) continue;
    if (year) *year = MCA_DirContents[i].modified.year;
    if (month) *month = MCA_DirContents[i].modified.month;
    if (day) *day = MCA_DirContents[i].modified.day;
  }
}
