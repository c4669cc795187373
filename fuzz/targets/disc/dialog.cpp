// Dialogue tables ("dialog.bin": 80-byte entries {name, start, rate, stereo,
// language, loop start} ended by an entry with an empty name).
//
// Input: one byte of options (the language from bits 0-2, the stream flags
// from bits 3-7), then the table. It becomes the level's table (in
// "fuzz.lmp", streaming from "fuzz.vat") and the global one (in "mouth.lmp",
// streaming from "mouth.vat"); every entry is looked up by index and by name,
// streams are started from both tables, by name, index and random prefix,
// and the stream server plays some fields of them.
#include <cstring>
#include <vector>

#include "fuzz/fuzz_target.h"
#include "fuzz/dialog_tables.h"
#include "fuzz/harness.h"
#include "gamecore/kernel/core.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/sound/sound.h"
#include "tools/writers/lump_writer.h"

FUZZ_TARGET(dialog) {
  FuzzInput in(data, size);
  const uint8_t options = in.u8();
  std::vector<uint8_t> table = in.rest();
  if (table.empty()) return 0;  // a lump holds no empty resource
  const std::vector<uint8_t> image = fuzzDialogLump(table);
  fuzzRefusable([&] {
    fuzzSoundRun([&] {
      fuzzAddDialogTables(image, options);
      const int flags = options >> 3;
      fuzzLookUpDialogs();
      soundStartDialogStream(0, "hello", flags);
      soundStartDialogStream(0, 1, flags);
      soundStartGlobalDialogStream(1, "wind.vag", flags);
      soundStartDialogStreamRandom(2, "b", flags);
      soundStartGlobalDialogStreamRandom(2, "", flags);
      soundStartMusic(2, flags);
      fuzzSoundFrames(12);
      for (int s = 0; s < 3; ++s) soundResetStream(s);
      fuzzSoundFrames(1);
    });
  });
  return 0;
}

FUZZ_SEEDS(dialog) {
  FuzzInputWriter english, loud;
  english.u8(0).bytes(fuzzSoundStream().table);
  loud.u8(0x21).bytes(fuzzSoundStream().table);
  return {{"table.bin", english.out}, {"table-flags.bin", loud.out}};
}
