// Dialogue tables, the reader alone: the input of "dialog" (a byte of
// options, then the table) becomes the level's and the global table in a
// fresh heap, and every entry is looked up by index and by name; no stream
// starts.
#include <vector>

#include "fuzz/dialog_tables.h"
#include "fuzz/fuzz_target.h"
#include "fuzz/harness.h"

FUZZ_TARGET(dialog_lean) {
  FuzzInput in(data, size);
  const uint8_t options = in.u8();
  std::vector<uint8_t> table = in.rest();
  if (table.empty()) return 0;  // a lump holds no empty resource
  const std::vector<uint8_t> image = fuzzDialogLump(table);
  fuzzRefusable([&] {
    fuzzResetHeap();
    fuzzResetLumps();
    fuzzAddDialogTables(image, options);
    fuzzLookUpDialogs();
  });
  fuzzResetLumps();
  return 0;
}

FUZZ_SEEDS(dialog_lean) { return {}; }
