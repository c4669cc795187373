// Text tables ("uni" resources: records of an 8-bit key, its NUL, padding
// to an even offset, a 16-bit text and its 0; an empty key ends the table)
// and usprintf over the texts they hold.
//
// Input: one byte of options (the output's capacity from bits 0-5, numbers
// instead of strings as arguments with bit 6), then the table. A table that
// passes its check is entered into the text hash; every key of it is looked
// up, and each text is formatted with usprintf as a format (with the other
// texts, keys and numbers as arguments) and as an argument; then the table
// is taken out of the hash again.
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "fuzz/fuzz_target.h"
#include "fuzz/harness.h"
#include "gamecore/kernel/text.h"
#include "tools/writers/level/uni_writer.h"

namespace {

// The keys of a checked table, in order.
std::vector<const char*> keysOf(const uint8_t* table) {
  std::vector<const char*> keys;
  size_t at = 0;
  while (table[at]) {
    const char* key = reinterpret_cast<const char*>(table + at);
    keys.push_back(key);
    at += std::strlen(key) + 1;
    at += at & 1;
    while (table[at] || table[at + 1]) at += 2;
    at += 2;
  }
  return keys;
}

}  // namespace

FUZZ_TARGET(text) {
  FuzzInput in(data, size);
  const uint8_t options = in.u8();
  std::vector<uint8_t> bytes = in.rest();
  fuzzSetUp();
  fuzzResetHeap();
  textReset();
  void* table = fuzzHeapCopy(bytes, "text table");
  if (!textCheckTable(table, static_cast<int>(bytes.size()))) return 0;
  textAddText(table);
  const int capacity = (options & 63) + 1;
  const bool numbers = options & 64;
  std::vector<unsigned short> out(static_cast<size_t>(capacity));
  std::vector<const char*> keys = keysOf(static_cast<const uint8_t*>(table));
  const float edge[] = {0.0f, -1.5f, 3.0e9f, -3.0e38f, std::numeric_limits<float>::quiet_NaN(), 65601.0f};
  for (size_t i = 0; i < keys.size(); ++i) {
    unsigned short* text = textGetString(keys[i]);
    textGetStringNoNotFound(keys[i]);
    const unsigned short* other = textGetString(keys[(i + 1) % keys.size()]);
    const char* key = keys[(i + 2) % keys.size()];
    const float n = edge[i % 6];
    if (numbers) {
      usprintf(out.data(), capacity, text, n, edge[(i + 1) % 6], n, n, n, n, n, n);
    } else {
      usprintf(out.data(), capacity, text, key, other, n, key, other, n, text, key);
    }
    usprintf(out.data(), capacity, "%u|%s|%d|%c|%f|%%|%q", text, key, n, n, n);
    usprintf(out.data(), capacity, key, text, key, n);
  }
  textGetString("no such key in any table");
  textRemoveText(table);
  return 0;
}

FUZZ_SEEDS(text) {
  using namespace toolwriters;
  auto seed = [](const char* name, uint8_t options, const std::vector<TextRecord>& records) {
    FuzzInputWriter w;
    w.u8(options).bytes(buildTextTable(records));
    return FuzzSeed{name, w.out};
  };
  return {seed("menu.uni", 40,
               {{"MENU_START", u"Start %s now"}, {"MENU_GOLD", u"Gold: %d (%f%%)"}, {"MENU_QUIT", u"%u and %c"}}),
          seed("wide.uni", 0x48, {{"GREETING", utf8ToUtf16("Grüße, %s! — %d")}, {"K", u"%%%"}})};
}
