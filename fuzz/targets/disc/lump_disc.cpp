// Lumps read from the disc in ways of their own: a level's glob ("*.gob": a
// 2,048-byte directory of 40-byte member records, then the member lumps
// each padded to a sector), loaded whole as a level load loads it, and the
// partial load of one resource out of a lump (the players' head parts out
// of "select.lmp": the lump's header read first, then only the resource).
//
// Input: one byte of options (bit 0: the file is a glob, else a lump read
// partly), a 16-bit length and the name of the resource asked of the lump
// (partial loads, twice: the second answers from what the first loaded),
// then the file. It is written to the disc as "fuzz.gob" or "select.lmp"
// and read through the disc drive with the sound system started (member
// lumps initialise their samples too).
#include <string>
#include <vector>

#include "fuzz/fuzz_target.h"
#include "fuzz/harness.h"
#include "fuzz/lump_disc.h"
#include "gamecore/kernel/lump.h"
#include "tools/writers/glob_writer.h"
#include "tools/writers/graphics/texture_writer.h"
#include "tools/writers/lump_writer.h"
#include "tools/writers/sample/sample_pieces.h"

FUZZ_TARGET(lump_disc) {
  const FuzzLumpDiscInput input = fuzzLumpDiscInput(data, size);
  const bool glob = input.glob;
  const std::string& name = input.name;
  const std::vector<uint8_t>& file = input.file;
  fuzzSetDiscFiles({{glob ? "QV/DATA/fuzz.gob" : "QV/DATA/select.lmp", file}});
  fuzzRefusable([&] {
    fuzzSoundRun(
        [&] {
          if (glob) {
            lumpLoadGlob("fuzz.gob");
          } else {
            lumpPartialLoad("select.lmp", name.c_str());
            lumpPartialLoad("select.lmp", name.c_str());
          }
        },
        kFuzzHeapWithTextureCache);
  });
  return 0;
}

FUZZ_SEEDS(lump_disc) {
  using toolwriters::Bytes;
  toolwriters::TexturePixels p;
  p.width = p.height = 8;
  p.colours.assign(64, 0x80404040u);
  const Bytes texture = toolwriters::textureResource(p);

  // The head parts, each on a sector as the partial load wants them.
  toolwriters::LumpWriter select;
  select.add("bm_hair1a.vif", toolwriters::hairModel().build(), 2048);
  select.add("bm_hair1a.tex", texture, 2048);
  select.add("select.id", Bytes{2}, 2048);
  auto partial = [](const char* name, const Bytes& lump) {
    FuzzInputWriter w;
    w.u8(0).piece(Bytes(name, name + std::string(name).size())).bytes(lump);
    return w.out;
  };

  toolwriters::LumpWriter dome;
  dome.add("a.vif", toolwriters::domeModel().build());
  dome.add("a.tex", texture);
  toolwriters::LumpWriter flag;
  flag.add("flag.tex", texture);
  toolwriters::GlobWriter glob;
  glob.add("dome.lmp", dome.build());
  glob.add("flag.lmp", flag.build());
  FuzzInputWriter globInput;
  globInput.u8(1).piece({}).bytes(glob.build());

  return {{"head-part-model", partial("bm_hair1a.vif", select.build())},
          {"head-part-texture", partial("bm_hair1a.tex", select.build())},
          {"level-glob", globInput.out},
          {"sample-glob", FuzzInputWriter().u8(1).piece({}).bytes(fuzzSampleDiscFile("QV/DATA/VARNHOLT.GOB")).out}};
}
