// Lean twin of lump_disc: the glob directory reader and the partial load's
// header reader driven straight from the input, in a fresh heap, with no
// disc, no kernel and no sound system: the member lumps' samples are
// checked and named but none goes to sound memory.
//
// Input: lump_disc's (a byte of options, bit 0 a glob, else a lump read
// partly; a 16-bit length and the name asked of the lump; then the file).
// A read past the file's end gets zeros, as the sectors after a file on
// the disc would give.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_target.h"
#include "fuzz/harness.h"
#include "fuzz/lump_disc.h"
#include "gamecore/kernel/lump.h"
#include "gamecore/kernel/lump_source.h"
#include "gamecore/sound/sound.h"

FUZZ_TARGET(lump_disc_lean) {
  const FuzzLumpDiscInput input = fuzzLumpDiscInput(data, size);
  const bool glob = input.glob;
  const std::string& name = input.name;
  const std::vector<uint8_t>& file = input.file;
  const LumpFileSource source{[&](int* fileSize) {
                                *fileSize = static_cast<int>(file.size());
                                return true;
                              },
                              [&](void* to, int bytes, int offset) {
                                // The glob load lets each member after the
                                // first upload its samples: not here.
                                noNewVags = 1;
                                if (bytes <= 0) return;
                                auto* out = static_cast<uint8_t*>(to);
                                std::memset(out, 0, static_cast<size_t>(bytes));
                                if (offset < 0 || static_cast<size_t>(offset) >= file.size()) return;
                                const size_t n = std::min(static_cast<size_t>(bytes), file.size() - offset);
                                std::memcpy(out, file.data() + offset, n);
                              }};
  fuzzLumpsAlone([&] {
    if (glob) {
      lumpLoadGlobFrom("fuzz.gob", source);
    } else {
      lumpPartialLoadFrom("select.lmp", name.c_str(), source);
      lumpPartialLoadFrom("select.lmp", name.c_str(), source);
    }
  });
  return 0;
}

FUZZ_SEEDS(lump_disc_lean) { return {}; }
