// Dialogue tables, the reader alone: the input of "dialog" (a byte of
// options, then the table) becomes the level's and the global table, and
// every entry is looked up by index and by name; no stream starts.
#include <cstring>
#include <vector>

#include "fuzz/fuzz_target.h"
#include "fuzz/harness.h"
#include "gamecore/kernel/core.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/sound/sound.h"
#include "tools/writers/lump_writer.h"

FUZZ_TARGET(dialog_lean) {
  FuzzInput in(data, size);
  const uint8_t options = in.u8();
  std::vector<uint8_t> table = in.rest();
  if (table.empty()) return 0;  // a lump holds no empty resource
  toolwriters::LumpWriter lump;
  lump.add("dialog.bin", table);
  const std::vector<uint8_t> image = lump.build();
  fuzzRefusable([&] {
    fuzzResetHeap();
    fuzzResetLumps();
    std::strcpy(levelName.current, "fuzz");
    language = options & 7;
    fuzzAddLump("fuzz.lmp", image);
    fuzzAddLump("mouth.lmp", image);
    for (const char* name : {"hello", "birds1.vag", "wind.vag", ""}) {
      soundFindDialog(name);
      soundFindGlobalDialog(name);
      soundGetDialogSize(name);
    }
    for (int i = -1; i < 40; ++i) {
      soundFindDialog(i);
      soundFindGlobalDialog(i);
      soundGetDialogSize(i);
    }
  });
  fuzzResetLumps();
  return 0;
}

FUZZ_SEEDS(dialog_lean) { return {}; }
