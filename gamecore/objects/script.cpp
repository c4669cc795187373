/*
 * Holds one abstract machine and runs its public functions by name. scriptSetScript replaces the
 * program, and curScriptPtr is set only once the machine has accepted it, which scriptStart relies
 * on. Deferred names sit in two banks chosen by the parity of scriptFrame, so one is run while the
 * other fills. Game-state variables are packed end to end in gameStateData, and the functions that
 * get, set, clear or list them walk it from the start.
 */
#include "gamecore/objects/script.h"

#include <cstring>

#include "gamecore/kernel/task.h"
#include "gamecore/objects/scriptnatives.h"
#include "platform/log.h"

void* curScriptPtr = nullptr;
AMX scriptAmx;
uint8_t gameStateData[kGameStateBytes];
char deferedCall[2][kMaxDeferedCalls][kDeferedCallChars];
int32_t scriptFrame = 0;
int32_t nmDeferedCalls = 0;
int32_t nextNmDeferedCalls = 0;
char postAction[kPostActionChars];
uint8_t scriptInPostAction = 0;

// size must be at least 1, or size - 1 wraps round. src must not be null or overlap dest. With
// size 8, "abcdefghij" becomes "abcdefg".
void scriptCopyName(char* dest, const char* src, size_t size) {
  const size_t n = strnlen(src, size - 1);
  std::memcpy(dest, src, n);
  dest[n] = 0;
}

namespace {

// Lower-cases A-Z only, as the names are stored.
void lowerKey(char* key, const char* name) {
  scriptCopyName(key, name, kGameStateNameChars);
  for (char* p = key; *p; ++p) {
    if (*p >= 'A' && *p <= 'Z') *p = static_cast<char>(*p - 'A' + 'a');
  }
}

// The value byte of the variable, appending it with `initial` when absent;
// null when the name is empty or the store has no room for it.
int8_t* findOrAdd(const char* name, int8_t initial) {
  if (!name) return nullptr;
  char key[kGameStateNameChars];
  lowerKey(key, name);
  const size_t keyLen = std::strlen(key);
  if (keyLen == 0) return nullptr;
  size_t pos = 0;
  while (pos < kGameStateBytes && gameStateData[pos] != 0) {
    const char* entry = reinterpret_cast<const char*>(gameStateData + pos);
    const size_t len = strnlen(entry, kGameStateBytes - pos);
    if (pos + len + 1 >= kGameStateBytes) return nullptr;  // a broken last entry: nothing past it
    if (len == keyLen && std::memcmp(entry, key, len) == 0) {
      return reinterpret_cast<int8_t*>(gameStateData + pos + len + 1);
    }
    // An entry is the name, its NUL and the value byte, so "door" takes 6 bytes.
    pos += len + 2;
  }
  // The new entry and the empty name that ends the store must both fit.
  if (pos + keyLen + 2 + 1 > kGameStateBytes) {
    hostPrintf("game state full: '%s' not stored\n", key);
    return nullptr;
  }
  std::memcpy(gameStateData + pos, key, keyLen + 1);
  gameStateData[pos + keyLen + 1] = static_cast<uint8_t>(initial);
  gameStateData[pos + keyLen + 2] = 0;
  return reinterpret_cast<int8_t*>(gameStateData + pos + keyLen + 1);
}

// In frame 4 bank 0 runs while scriptAddDeferedCall fills bank 1, which runs in frame 5. The frame
// number rises only after the loop, so a function that defers itself runs again in the next pass,
// not in this one.
void runPass() {
  const int bank = scriptFrame & 1;
  for (int i = 0; i < nmDeferedCalls; ++i) scriptStart(deferedCall[bank][i]);
  nmDeferedCalls = nextNmDeferedCalls;
  nextNmDeferedCalls = 0;
  ++scriptFrame;
}

}  // namespace

void scriptInit() {
  engineAddTask(scriptTask, 125, "Script", 0);
  curScriptPtr = nullptr;
  amx_Cleanup(&scriptAmx);
}

void scriptSetScript(void* image, int size) {
  // The old script goes first, so a refusal further down leaves none.
  amx_Cleanup(&scriptAmx);
  curScriptPtr = nullptr;
  if (!image) return;
  // Tested before the subtraction below, which for a shorter image would turn negative and become
  // a huge size_t.
  if (size < kScriptControlBlockSize) {
    hostPrintf("level script refused: %d bytes\n", size);
    return;
  }
  uint8_t* program = static_cast<uint8_t*>(image) + kScriptControlBlockSize;
  const int err = amx_InitSized(&scriptAmx, program, static_cast<size_t>(size - kScriptControlBlockSize));
  if (err != AMX_ERR_NONE) {
    hostPrintf("level script refused: error %d\n", err);
    amx_Cleanup(&scriptAmx);
    return;
  }
  curScriptPtr = image;
  amxRegisterNatives(&scriptAmx);
}

// A function may return -1 itself, and callers cannot tell that from a failure.
int scriptStart(const char* name) {
  if (!name || !curScriptPtr) return -1;
  int index = 0;
  if (amx_FindPublic(&scriptAmx, name, &index) != AMX_ERR_NONE) return -1;
  cell result = -1;
  const int err = amx_Exec(&scriptAmx, &result, index, 0);
  if (err != AMX_ERR_NONE) {
    hostPrintf("script '%s' stopped: error %d\n", name, err);
    return -1;
  }
  return result;
}

void scriptAddDeferedCall(const char* name) {
  if (!name || nextNmDeferedCalls >= kMaxDeferedCalls) return;
  scriptCopyName(deferedCall[1 - (scriptFrame & 1)][nextNmDeferedCalls++], name, kDeferedCallChars);
}

void scriptTask() { runPass(); }
void scriptRun() { runPass(); }

void scriptSetPostAction(const char* name) {
  if (!name) name = "";
  scriptCopyName(postAction, name, kPostActionChars);
}

void scriptActivatePostAction() {
  if (!postAction[0]) return;
  char name[kPostActionChars];
  scriptCopyName(name, postAction, sizeof name);
  // Cleared before the run, so the function can set a new post action that lasts until the next
  // activation.
  postAction[0] = 0;
  scriptInPostAction = 1;
  scriptStart(name);
  scriptInPostAction = 0;
}

void scriptClear() {
  nmDeferedCalls = 0;
  nextNmDeferedCalls = 0;
  scriptFrame = 0;
}

void scriptSuperClear() {
  scriptClear();
  postAction[0] = 0;
}

// Asking for an unknown name stores it with 0, and scriptGameStateEntry then lists it.
int scriptGetGameState(const char* name) {
  const int8_t* v = findOrAdd(name, 0);
  return v ? *v : 0;
}

void scriptSetGameState(const char* name, int value) {
  // 300 is stored as 127. findOrAdd writes the value of a new name; the assignment below serves
  // one already stored.
  const int clamped = value < -128 ? -128 : value > 127 ? 127 : value;
  int8_t* v = findOrAdd(name, static_cast<int8_t>(clamped));
  if (v) *v = static_cast<int8_t>(clamped);
}

// Zeroes the values but keeps the names, so the indexes of scriptGameStateEntry stay the same.
void scriptClearAllGameState() {
  size_t pos = 0;
  while (pos < kGameStateBytes && gameStateData[pos] != 0) {
    const size_t len = strnlen(reinterpret_cast<const char*>(gameStateData + pos), kGameStateBytes - pos);
    if (pos + len + 1 >= kGameStateBytes) return;
    gameStateData[pos + len + 1] = 0;
    pos += len + 2;
  }
}

char* scriptGameStateEntry(int index, int* value) {
  size_t pos = 0;
  for (int i = 0; pos < kGameStateBytes && gameStateData[pos] != 0; ++i) {
    char* entry = reinterpret_cast<char*>(gameStateData + pos);
    const size_t len = strnlen(entry, kGameStateBytes - pos);
    if (pos + len + 1 >= kGameStateBytes) return nullptr;
    if (i == index) {
      // The cast brings back the sign: byte 255 reads as -1. When null is returned, value is left
      // untouched.
      if (value) *value = static_cast<int8_t>(gameStateData[pos + len + 1]);
      return entry;
    }
    pos += len + 2;
  }
  return nullptr;
}
