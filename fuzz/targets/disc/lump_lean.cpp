// Lump archives, the reader alone: the input of "lump" (the image) is added
// as a loaded lump in a fresh heap, with no kernel and no sound system: the
// samples are checked and named but none goes to sound memory. Every entry
// is then found by type, by name and by prefix, and the lump is unloaded.
#include <string>
#include <vector>

#include "fuzz/fuzz_target.h"
#include "fuzz/harness.h"
#include "gamecore/kernel/lump.h"
#include "gamecore/kernel/text.h"
#include "gamecore/sound/sound.h"

namespace {

const char* const kLeanTypes[] = {"uni", "vag", "anm", "tex", "vif", "fnt", "bin", ""};

}  // namespace

FUZZ_TARGET(lump_lean) {
  std::vector<uint8_t> image(data, data + size);
  fuzzLumpsAlone([&] {
    void* lump = fuzzAddLump("fuzz.lmp", image);
    std::vector<std::string> names;
    for (const char* type : kLeanTypes)
      for (int i = 0; i < 256; ++i) {
        lumpEntry e = lumpFindByType(lump, type, i);
        if (!e) break;
        names.push_back(e.name);
      }
    for (const std::string& name : names) {
      lumpFind(lump, name.c_str());
      lumpFindByPrefix(lump, name.substr(0, name.size() / 2).c_str());
      textGetString(name.c_str());
    }
    lumpUnload(lump);
  });
  return 0;
}

FUZZ_SEEDS(lump_lean) { return {}; }
