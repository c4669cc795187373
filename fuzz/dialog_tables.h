// The dialogue targets' shared steps: the input's table as the level's and
// the global table, and every lookup the game makes of them.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/harness.h"
#include "gamecore/kernel/core.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/sound/sound.h"
#include "tools/writers/lump_writer.h"

// A lump holding the table as "dialog.bin" (the table must not be empty).
inline std::vector<uint8_t> fuzzDialogLump(const std::vector<uint8_t>& table) {
  toolwriters::LumpWriter lump;
  lump.add("dialog.bin", table);
  return lump.build();
}

// The lump added as the level's ("fuzz.lmp") and the global ("mouth.lmp")
// table, in the language of the options' bits 0-2.
inline void fuzzAddDialogTables(const std::vector<uint8_t>& image, uint8_t options) {
  std::strcpy(levelName.current, "fuzz");
  language = options & 7;
  fuzzAddLump("fuzz.lmp", image);
  fuzzAddLump("mouth.lmp", image);
}

// Every entry looked up in both tables by name and by index.
inline void fuzzLookUpDialogs() {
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
}
