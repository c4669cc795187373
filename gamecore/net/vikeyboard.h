// The USB keyboard reader shared by the game core's text chat and the online
// front end's window manager: key events of the keyboard library become a
// queue of console keys (a character, or a code for Enter and the navigation
// keys, pressed or released). The reader opens the keyboard itself when one is
// plugged in, reopens it after errors and survives unplugging.
//
// The game core keeps one reader of its own and reads it through a small
// adapter that adds key repeat and maps a few characters to the game font's
// special glyphs.
#pragma once

#include <cstdint>

#include "platform/input/keyboard.h"

struct VIConsoleKey {
  uint8_t code;  // character, or one of the key codes below
  uint8_t down;  // 1 pressed, 0 released
};
static_assert(sizeof(VIConsoleKey) == 2, "a console key is two bytes");

// Console key codes besides characters.
enum : uint8_t {
  kVIKeyShiftEnter = 4,
  kVIKeyEnter = 13,
  kVIKeyLeft = 17,
  kVIKeyRight = 18,
  kVIKeyUp = 19,
  kVIKeyDown = 20,
  kVIKeyPageUp = 21,
  kVIKeyPageDown = 22,
  kVIKeyEnd = 23,
  kVIKeyHome = 24,
  kVIKeyInsert = 25,
  kVIKeyDelete = 26,
};

// One row of a key map (10 bytes): the key's usage id and its characters.
struct VIKbdMapRow {
  uint8_t kind;  // 0x80 letter, 0x40 keypad, 0 other
  uint8_t usage;
  uint16_t plain;
  uint16_t shifted;
  uint16_t third;   // with right Alt
  uint16_t fourth;
};
static_assert(sizeof(VIKbdMapRow) == 10, "a key map row is 10 bytes");

constexpr int kVIKbdMapRows = 74;
extern const VIKbdMapRow USEnglishKbdMapTable[kVIKbdMapRows];

// Dead-key lists and their counts.
extern const int32_t sUsDeadkey[];
extern const int sUsDeadkeyCount;
extern const int32_t sUkDeadkey[];
extern const int sUkDeadkeyCount;
extern const int32_t sFrDeadkey[];
extern const int sFrDeadkeyCount;
extern const int32_t sDeDeadkey[];
extern const int sDeDeadkeyCount;

// The Latin-1 letter that an accent (tilde, circumflex, grave, diaeresis or
// acute) and a letter typed after it combine into; 0 when they do not.
int VIDeadKeyCombination(int accent, int letter);

// 1 while a reader has its keyboard open.
extern int32_t gKeyboardAttached;

constexpr int kVIKeyQueueSize = 128;

int VIStartKeyboardDriver();
void VIStopKeyboardDriver();

class VIKeyboard {
 public:
  VIKeyboard();
  ~VIKeyboard() = default;
  VIKeyboard(const VIKeyboard&) = delete;
  VIKeyboard& operator=(const VIKeyboard&) = delete;

  int Init();
  void Free();
  // Services the keyboard, then takes the oldest queued key: 1, or 0 when
  // the queue is empty.
  int Read(VIConsoleKey& key);

  // The character of one key event, 0 for none.
  int TranslateEvent(const HostKbdEvent* event);
  // Dead-key handling in front of the queue.
  void PrepareQueueKeyEvent(VIConsoleKey* key);
  // The combination of the pending dead key and c, or 0.
  int CombineDeadkey(unsigned char c);
  void QueueKeyEvent(VIConsoleKey* key);
  // 1 with the oldest key taken, 0 when the queue is empty.
  int DequeueKeyEvent(VIConsoleKey* key);

  // The dead-key list in force (the US list, which has none, unless changed).
  void SetDeadKeys(const int32_t* list, int count);

  struct KeyState {
    uint8_t character;  // reported when the key went down
    uint8_t down;
  };

  int32_t state = 0;   // 0 closed, 1 open
  int32_t handle = -1;
  VIConsoleKey* queue = nullptr;
  int32_t count = 0;
  KeyState keys[256] = {};
  int32_t deadKey = 0;
  int32_t swallowKey = 0;

 private:
  void Close();
  void HandleEvent(const HostKbdEvent& event);
  bool IsDeadKey(int c) const;

  const int32_t* deadKeys_;
  int deadKeyCount_;
};

// ---- the game core's keyboard -------------------------------------------------------------
// Starts the driver and the core's reader, at boot.
void textSystemInit();
// Lets go of the keyboard while the online front end runs, and takes it back.
void keyboardFree();
void keyboardRestart();
// The next key press for the game, -1 when there is none; a held key repeats.
int keyboardGetNextKey();
// As keyboardGetNextKey, with Escape sequences turned into special glyphs.
int keyboardGetNextTranslatedKey();
// The character mapping of keyboardGetNextKey.
int translate(int code);
// The core's reader (tests look at it).
VIKeyboard& coreKeyboard();

// The adapter's state.
extern int32_t lastkey;
extern int32_t lasttime;
extern int32_t framedone;
extern int32_t inesc;
