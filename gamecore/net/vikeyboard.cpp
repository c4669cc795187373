// The USB keyboard reader and the game core's adapter: see vikeyboard.h.
#include "gamecore/net/vikeyboard.h"

#include <cstring>

#include "gamecore/kernel/engine.h"
#include "platform/log.h"

namespace {

// Turns USB key events into the character codes the game's text input takes. VIKeyboard::Read is
// polled: a call either tries to open a keyboard or reads one batch of events, runs them through
// the key map and the dead-key logic into a small queue, and then hands out the oldest entry. On
// top of it, keyboardGetNextKey adds the repeat of held keys and the game's own character codes,
// and keyboardGetNextTranslatedKey adds two-key Escape sequences. The queue, the held key and the
// Escape state outlive a call, so callers ask again until they get -1.
constexpr uint8_t kLetter = 0x80;
constexpr uint8_t kKeypad = 0x40;

constexpr uint8_t kShift = kHostKbdLeftShift | kHostKbdRightShift;

// Keypad usages, and the navigation codes they give with Num Lock off.
constexpr int kKeypadFirst = 0x53;
constexpr int kKeypadLast = 0x67;
constexpr int kKeypadEnter = 0x58;
constexpr int kKeypadFive = 0x5D;
constexpr int kEnterUsage = 0x28;

// Library read errors after which the keyboard is closed and reopened.
bool closesDevice(int code) {
  return code == kHostKbdGone || code == kHostKbdBadHandle || code == kHostKbdNotOpen;
}

// With Num Lock off: the navigation code of a keypad key, 0 for a character
// key, -1 for keypad 5, which gives nothing.
int keypadNavigation(int usage) {
  switch (usage) {
    case 0x59: return kVIKeyEnd;
    case 0x5A: return kVIKeyDown;
    case 0x5B: return kVIKeyPageDown;
    case 0x5C: return kVIKeyLeft;
    case 0x5E: return kVIKeyRight;
    case 0x5F: return kVIKeyHome;
    case 0x60: return kVIKeyUp;
    case 0x61: return kVIKeyPageUp;
    case kKeypadFive: return -1;
    default: return 0;
  }
}

// The fixed code of a key of 0x28-0x52 that is not a character key, else 0.
int fixedCode(int usage) {
  switch (usage) {
    case 0x49: return kVIKeyInsert;
    case 0x4A: return kVIKeyHome;
    case 0x4B: return kVIKeyPageUp;
    case 0x4C: return kVIKeyDelete;
    case 0x4D: return kVIKeyEnd;
    case 0x4E: return kVIKeyPageDown;
    case 0x4F: return kVIKeyRight;
    case 0x50: return kVIKeyLeft;
    case 0x51: return kVIKeyDown;
    case 0x52: return kVIKeyUp;
    default: return 0;
  }
}

VIConsoleKey sQueue[kVIKeyQueueSize];

struct Combination {
  uint8_t dead, base, result;
};
constexpr Combination kCombinations[] = {
    {0x7E, 'A', 0xC3}, {0x7E, 'N', 0xD1}, {0x7E, 'O', 0xD5}, {0x7E, 'a', 0xE3}, {0x7E, 'n', 0xF1},
    {0x7E, 'o', 0xF5},
    {0x5E, 'A', 0xC2}, {0x5E, 'E', 0xCA}, {0x5E, 'I', 0xCE}, {0x5E, 'O', 0xD4}, {0x5E, 'U', 0xDB},
    {0x5E, 'a', 0xE2}, {0x5E, 'e', 0xEA}, {0x5E, 'i', 0xEE}, {0x5E, 'o', 0xF4}, {0x5E, 'u', 0xFB},
    {0x60, 'A', 0xC0}, {0x60, 'E', 0xC8}, {0x60, 'I', 0xCC}, {0x60, 'O', 0xD2}, {0x60, 'U', 0xD9},
    {0x60, 'a', 0xE0}, {0x60, 'e', 0xE8}, {0x60, 'i', 0xEC}, {0x60, 'o', 0xF2}, {0x60, 'u', 0xF9},
    {0xA8, 'A', 0xC4}, {0xA8, 'E', 0xCB}, {0xA8, 'I', 0xCF}, {0xA8, 'O', 0xD6}, {0xA8, 'U', 0xDC},
    {0xA8, 'Y', 0xDF}, {0xA8, 'a', 0xE4}, {0xA8, 'e', 0xEB}, {0xA8, 'i', 0xEF}, {0xA8, 'o', 0xF6},
    {0xA8, 'u', 0xFC}, {0xA8, 'y', 0xFF},
    {0xB4, 'A', 0xC1}, {0xB4, 'E', 0xC9}, {0xB4, 'I', 0xCD}, {0xB4, 'O', 0xD3}, {0xB4, 'U', 0xDA},
    {0xB4, 'Y', 0xDD}, {0xB4, 'a', 0xE1}, {0xB4, 'e', 0xE9}, {0xB4, 'i', 0xED}, {0xB4, 'o', 0xF3},
    {0xB4, 'u', 0xFA}, {0xB4, 'y', 0xFD},
};

}  // namespace

// ---- key map and dead keys ------------------------------------------------------------

#define LETTER(u, c) {kLetter, u, c, static_cast<uint16_t>((c) - 'a' + 'A'), 0, 0}
#define KEY(u, p, s) {0, u, p, s, 0, 0}
#define PAD(u, c) {kKeypad, u, c, c, 0, 0}

// TranslateEvent takes the first row with the usage; a key that reaches it without having a row
// gives 0 and produces no event.
const VIKbdMapRow USEnglishKbdMapTable[kVIKbdMapRows] = {
    LETTER(0x04, 'a'), LETTER(0x05, 'b'), LETTER(0x06, 'c'), LETTER(0x07, 'd'), LETTER(0x08, 'e'),
    LETTER(0x09, 'f'), LETTER(0x0A, 'g'), LETTER(0x0B, 'h'), LETTER(0x0C, 'i'), LETTER(0x0D, 'j'),
    LETTER(0x0E, 'k'), LETTER(0x0F, 'l'), LETTER(0x10, 'm'), LETTER(0x11, 'n'), LETTER(0x12, 'o'),
    LETTER(0x13, 'p'), LETTER(0x14, 'q'), LETTER(0x15, 'r'), LETTER(0x16, 's'), LETTER(0x17, 't'),
    LETTER(0x18, 'u'), LETTER(0x19, 'v'), LETTER(0x1A, 'w'), LETTER(0x1B, 'x'), LETTER(0x1C, 'y'),
    LETTER(0x1D, 'z'),
    KEY(0x1E, '1', '!'), KEY(0x1F, '2', '@'), KEY(0x20, '3', '#'), KEY(0x21, '4', '$'), KEY(0x22, '5', '%'),
    KEY(0x23, '6', '^'), KEY(0x24, '7', '&'), KEY(0x25, '8', '*'), KEY(0x26, '9', '('), KEY(0x27, '0', ')'),
    KEY(0x35, '`', '~'), KEY(0x2D, '-', '_'), KEY(0x2E, '=', '+'), KEY(0x2F, '[', '{'), KEY(0x30, ']', '}'),
    KEY(0x31, '\\', '|'), KEY(0x33, ';', ':'), KEY(0x34, '\'', '"'), KEY(0x32, '#', '~'), KEY(0x36, ',', '<'),
    KEY(0x37, '.', '>'), KEY(0x38, '/', '?'),
    KEY(0x2A, 8, 8), KEY(0x2B, 9, 9), KEY(0x2C, 32, 32), KEY(0x29, 27, 27), KEY(0x28, 10, 10),
    PAD(0x54, '/'), PAD(0x55, '*'), PAD(0x56, '-'), PAD(0x57, '+'), PAD(0x58, 10),
    PAD(0x59, '1'), PAD(0x5A, '2'), PAD(0x5B, '3'), PAD(0x5C, '4'), PAD(0x5D, '5'),
    PAD(0x5E, '6'), PAD(0x5F, '7'), PAD(0x60, '8'), PAD(0x61, '9'), PAD(0x62, '0'), PAD(0x63, '.'),
    KEY(0x87, 0, 0), KEY(0x88, 0, 0), KEY(0x89, 0, 0), KEY(0x8A, 0, 0), KEY(0x8B, 0, 0),
};

#undef LETTER
#undef KEY
#undef PAD

// An array needs at least one element; the count of 0 beside it is what says there are no dead
// keys.
const int32_t sUsDeadkey[1] = {0};
const int sUsDeadkeyCount = 0;
const int32_t sUkDeadkey[1] = {0};
const int sUkDeadkeyCount = 0;
const int32_t sFrDeadkey[] = {0x5E, 0x60, 0x7E, 0xA8};
const int sFrDeadkeyCount = 4;
const int32_t sDeDeadkey[] = {0x5E, 0xB4, 0x60};
const int sDeDeadkeyCount = 3;

// Still 0 in the Read that opens the keyboard and 1 from the next one on; a Read that closes it
// leaves 1 until the following call.
int32_t gKeyboardAttached = 0;

// ---- the driver -------------------------------------------------------------------------

int VIStartKeyboardDriver() { return hostKbdStart() == 0 ? 0 : -1; }

void VIStopKeyboardDriver() { hostKbdStop(); }

// ---- the reader --------------------------------------------------------------------------

VIKeyboard::VIKeyboard() : deadKeys_(sUsDeadkey), deadKeyCount_(sUsDeadkeyCount) {}

int VIKeyboard::Init() {
  hostPrint("======= INIT KEYBOARD =======\n");
  gKeyboardAttached = 0;
  handle = -1;
  queue = sQueue;
  deadKey = 0;
  count = 0;
  state = 0;
  return 0;
}

void VIKeyboard::Free() {
  hostPrint("======= FREE KEYBOARD =======\n");
  if (handle != -1) {
    hostKbdClose(handle);
    handle = -1;
  }
}

void VIKeyboard::SetDeadKeys(const int32_t* list, int n) {
  // The list itself is not copied, so it has to stay alive as long as the reader uses it.
  deadKeys_ = list;
  deadKeyCount_ = n;
}

bool VIKeyboard::IsDeadKey(int c) const {
  for (int i = 0; i < deadKeyCount_; ++i)
    if (deadKeys_[i] == c) return true;
  return false;
}

void VIKeyboard::Close() {
  hostKbdClose(handle);
  handle = -1;
  // State 0 makes the next Read enumerate and open again. Events already queued can still be
  // fetched until then, as a successful opening clears the queue.
  state = 0;
}

int VIKeyboard::Read(VIConsoleKey& key) {
  if (!queue) queue = sQueue;
  if (state == 0) {
    gKeyboardAttached = 0;
    deadKey = 0;
    if (hostKbdEnumerate(0) == 0) {
      if (hostKbdOpen(0, &handle) != 0) {
        handle = -1;
      } else {
        hostKbdSetRepeat(0, 0);
        // Characters remembered from an earlier connection would otherwise be sent out with
        // releases that belong to the new one.
        std::memset(keys, 0, sizeof keys);
        count = 0;
        state = 1;
      }
    }
  } else {
    gKeyboardAttached = 1;
    int hint = 0;
    if (hostKbdEnumHint(&hint) != 0 || hint == 1) {
      Close();
    } else {
      HostKbdEvent events[kHostKbdEventsPerRead];
      int n = 0;
      const int result = hostKbdRead(handle, events, &n);
      if (result == kHostKbdOverflow) {
        hostPrint("Keyboard Buffer Overflow? Resetting...\n");
        Close();
      } else if (closesDevice(result)) {
        Close();
      } else if (result == 0) {
        if (n > kHostKbdEventsPerRead) n = kHostKbdEventsPerRead;
        for (int i = 0; i < n; ++i) HandleEvent(events[i]);
      }
    }
  }
  // One entry per call, whatever happened above: a batch of five events is delivered over five
  // calls, each of which polls the device too.
  return DequeueKeyEvent(&key);
}

void VIKeyboard::HandleEvent(const HostKbdEvent& event) {
  const int u = event.usage;
  const uint8_t down = event.pressed == 1 ? 1 : 0;
  const bool shift = (event.modifiers & kShift) != 0;
  int code = 0;
  bool fixed = false;
  if (u >= kKeypadFirst && u <= kKeypadLast) {
    if (u == kKeypadEnter) {
      code = shift ? kVIKeyShiftEnter : kVIKeyEnter;
      fixed = true;
    } else if (!(event.leds & kHostKbdNumLock)) {
      const int nav = keypadNavigation(u);
      if (nav < 0) return;  // keypad 5 gives nothing
      if (nav > 0) {
        code = nav;
        fixed = true;
      }
    }
  } else if (u == kEnterUsage) {
    code = shift ? kVIKeyShiftEnter : kVIKeyEnter;
    fixed = true;
  } else if (const int f = fixedCode(u)) {
    code = f;
    fixed = true;
  }
  if (!fixed) {
    if (down) {
      code = TranslateEvent(&event);
      // The release must carry the same code as the press, even if Shift has changed in between:
      // Shift+a stores 'A', and letting go of Shift first still releases 'A'. A release of 'a'
      // would not match lastkey, and the 'A' would go on repeating.
      keys[u].character = static_cast<uint8_t>(code);
    } else {
      code = keys[u].character;
      keys[u].character = 0;
    }
    keys[u].down = down;
    if (code == 0) return;
  }
  VIConsoleKey key{static_cast<uint8_t>(code), down};
  PrepareQueueKeyEvent(&key);
}

int VIKeyboard::TranslateEvent(const HostKbdEvent* event) {
  const VIKbdMapRow* row = nullptr;
  for (const VIKbdMapRow& r : USEnglishKbdMapTable) {
    if (r.usage == event->usage) {
      row = &r;
      break;
    }
  }
  if (!row) return 0;
  int c;
  // Shift wins over Right Alt. Caps Lock only raises a to z afterwards, so with Shift held a
  // letter stays a capital, and digits are unaffected.
  if (event->modifiers & kShift)
    c = row->shifted & 0xFF;
  else if (event->modifiers & kHostKbdRightAlt)
    c = row->third & 0xFF;
  else
    c = row->plain & 0xFF;
  if ((event->leds & kHostKbdCapsLock) && c >= 'a' && c <= 'z') c = c - 'a' + 'A';
  return c;
}

// A dead key's press is held back in deadKey until the next press decides. After 0x5E, 'e'
// combines to 0xEA, queued as press and release at once; 'x' has no combination, so 0x5E and 'x'
// are queued, each with its release. The real release of the second key comes later and is dropped
// through swallowKey, or the reader would see it released twice.
void VIKeyboard::PrepareQueueKeyEvent(VIConsoleKey* key) {
  const int c = key->code;
  if (key->down) {
    if (deadKey != 0) {
      swallowKey = c;
      const int combined = CombineDeadkey(static_cast<unsigned char>(c));
      if (combined) {
        VIConsoleKey press{static_cast<uint8_t>(combined), 1}, release{static_cast<uint8_t>(combined), 0};
        QueueKeyEvent(&press);
        QueueKeyEvent(&release);
      } else {
        VIConsoleKey deadPress{static_cast<uint8_t>(deadKey), 1}, deadRelease{static_cast<uint8_t>(deadKey), 0};
        VIConsoleKey press{static_cast<uint8_t>(c), 1}, release{static_cast<uint8_t>(c), 0};
        QueueKeyEvent(&deadPress);
        QueueKeyEvent(&deadRelease);
        QueueKeyEvent(&press);
        QueueKeyEvent(&release);
      }
      deadKey = 0;
    } else if (IsDeadKey(c)) {
      deadKey = c;
    } else {
      QueueKeyEvent(key);
    }
    return;
  }
  // A dead key's own release is not queued: if its press goes out at all, it does so paired with a
  // release.
  if (IsDeadKey(c)) {
    if (c == swallowKey) swallowKey = 0;
  } else if (c == swallowKey) {
    swallowKey = 0;
  } else {
    QueueKeyEvent(key);
  }
}

int VIDeadKeyCombination(int accent, int letter) {
  for (const Combination& m : kCombinations)
    if (m.dead == accent && m.base == letter) return m.result;
  return 0;
}

int VIKeyboard::CombineDeadkey(unsigned char c) { return VIDeadKeyCombination(deadKey, c); }

void VIKeyboard::QueueKeyEvent(VIConsoleKey* key) {
  if (!queue) queue = sQueue;
  // When the queue is full the new event is dropped and the older ones stay.
  if (count < kVIKeyQueueSize) queue[count++] = *key;
}

int VIKeyboard::DequeueKeyEvent(VIConsoleKey* key) {
  if (count <= 0 || !queue) return 0;
  *key = queue[0];
  --count;
  std::memmove(queue, queue + 1, sizeof(VIConsoleKey) * static_cast<size_t>(count));
  return 1;
}

// ---- the game core's adapter ----------------------------------------------------------------

int32_t lastkey = 0;
// Counts calls of keyboardGetNextKey since the press, not time, so the delay depends on how often
// callers poll.
int32_t lasttime = 0;
int32_t framedone = 0;
int32_t inesc = 0;

namespace {

// A held key repeats once this many calls have passed since its press.
constexpr int kRepeatAfterCalls = 31;
constexpr int kEscape = 27;

}  // namespace

VIKeyboard& coreKeyboard() {
  static VIKeyboard keyboard;
  return keyboard;
}

void textSystemInit() {
  VIStartKeyboardDriver();
  coreKeyboard().Init();
}

void keyboardFree() { coreKeyboard().Free(); }

void keyboardRestart() { coreKeyboard().Init(); }

// Codes from kVIKeyUp to kVIKeyInsert become -1, the value callers take for no key. Presses and
// releases both pass through here, so a release still matches lastkey: '{' is remembered and
// released as '['.
int translate(int code) {
  if (code >= kVIKeyUp && code <= kVIKeyInsert) return -1;
  switch (code) {
    case '[': return 0x8A;
    case ']': return 0x8B;
    case '`': return '\'';
    case '{': return '[';
    case '|': return 0x8C;
    case '}': return ']';
    case '~': return '`';
    default: return code;
  }
}

int keyboardGetNextKey() {
  if (lastkey != 0) ++lasttime;
  VIConsoleKey key;
  while (coreKeyboard().Read(key)) {
    const int code = translate(key.code);
    if (key.down) {
      lasttime = 0;
      lastkey = code;
      return code;
    }
    // With a held, then b, lastkey is b: letting go of a changes nothing and b goes on repeating.
    if (code == lastkey) lastkey = 0;
  }
  // framedone allows one repeat per drawn frame. Without it a caller that reads until -1 would not
  // leave its loop while a key is held. lasttime is not reset, so after the first repeat one
  // follows in each further frame in which this is called.
  if (lasttime >= kRepeatAfterCalls && lastkey != 0 && drawFrameNm != framedone) {
    framedone = drawFrameNm;
    return lastkey;
  }
  return -1;
}

int keyboardGetNextTranslatedKey() {
  if (!inesc) {
    const int k = keyboardGetNextKey();
    if (k != kEscape) return k;
    // Kept across calls: if no key follows yet, -1 is returned and the next call goes on waiting
    // for the second key of the sequence.
    inesc = 1;
  }
  int k;
  // Further Escapes, including the repeats of a held one, are skipped rather than taken as the
  // second key.
  do {
    k = keyboardGetNextKey();
    if (k == -1) return -1;
  } while (k == kEscape);
  inesc = 0;
  // Escape then '1' gives 0x83; a key without an entry comes out unchanged and the Escape is lost.
  switch (k) {
    case '0': return 0x85;
    case '1': return 0x83;
    case '2': return 0x84;
    case '9': return 0x86;
    case 'A': case 'a': return 0x7F;
    case 'B': case 'b': return 0x87;
    case 'C': case 'c': return 0x88;
    case 'I': case 'i': return 0x7C;
    case 'J': case 'j': return 0x7D;
    case 'K': case 'k': return 0x7B;
    case 'M': case 'm': return 0x7E;
    case 'S': case 's': return 0x80;
    case 'W': case 'w': return 0x81;
    case 'Z': case 'z': return 0x82;
    default: return k;
  }
}
