// Sound samples, the header check alone: the input of "vag" (its play
// options passed over, then the resource) is the one entry of a lump added
// in a fresh heap, with no kernel and no sound system: the sample is checked
// (size, quadword, the data its header claims) and named, but none goes to
// sound memory.
#include <vector>

#include "fuzz/fuzz_target.h"
#include "fuzz/harness.h"
#include "gamecore/kernel/lump.h"
#include "gamecore/sound/sound.h"
#include "tools/writers/lump_writer.h"

FUZZ_TARGET(vag_lean) {
  FuzzInput in(data, size);
  in.u8();
  std::vector<uint8_t> resource = in.rest();
  if (resource.empty()) return 0;  // a lump holds no empty resource
  toolwriters::LumpWriter lump;
  lump.add("fuzz.vag", resource);
  const std::vector<uint8_t> image = lump.build();
  fuzzLumpsAlone([&] {
    void* at = fuzzAddLump("fuzz.lmp", image);
    // The pitch is read of a sample the check let by (whole header) only.
    lumpEntry e = lumpFind(at, "fuzz.vag");
    if (e && e.size >= static_cast<int32_t>(sizeof(_vagHeader))) getStockPitch(static_cast<_vagHeader*>(e.data));
    lumpUnload(at);
  });
  return 0;
}

FUZZ_SEEDS(vag_lean) { return {}; }
