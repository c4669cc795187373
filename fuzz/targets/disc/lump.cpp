// Lump archives (".lmp"): the entry table, the names, the region prefixes,
// shared blocks and compaction, with every resource type's initialiser
// ("uni" texts, "vag" samples, "anm" animations, "tex" textures, "vif"
// models, "fnt" fonts) and the links made once the whole lump is in.
//
// Input: the lump image as the disc holds it. It is added as a loaded lump
// with the sound system running (a refusal is the lump's or a resource's own
// fatal line); then every entry of every type is found by type, by name and
// by prefix, text keys are looked up, and the lump is unloaded, which hands
// each resource back to its type.
#include <string>
#include <vector>

#include "fuzz/fuzz_target.h"
#include "fuzz/harness.h"
#include "gamecore/kernel/lump.h"
#include "gamecore/kernel/text.h"
#include "gamecore/sound/sound.h"
#include "tools/writers/graphics/font_writer.h"
#include "tools/writers/graphics/texture_writer.h"
#include "tools/writers/level/uni_writer.h"
#include "tools/writers/lump_writer.h"
#include "tools/writers/sample/character.h"
#include "tools/writers/sound/adpcm.h"
#include "tools/writers/sound/sound_writer.h"

namespace {

const char* const kTypes[] = {"uni", "vag", "anm", "tex", "vif", "fnt", "bin", ""};

void walk(void* image) {
  std::vector<std::string> names;
  for (const char* type : kTypes) {
    for (int i = 0; i < 256; ++i) {
      lumpEntry e = lumpFindByType(image, type, i);
      if (!e) break;
      names.push_back(e.name);
    }
  }
  for (const std::string& name : names) {
    lumpFind(image, name.c_str());
    lumpFindByPrefix(image, name.substr(0, name.size() / 2).c_str());
    soundMapSound(name.c_str(), 0);
    textGetString(name.c_str());
  }
  lumpFind(image, "no such entry");
  lumpFindByPrefix(image, "");
}

}  // namespace

FUZZ_TARGET(lump) {
  std::vector<uint8_t> image(data, data + size);
  fuzzRefusable([&] {
    fuzzSoundRun([&] {
      void* lump = fuzzAddLump("fuzz.lmp", image);
      walk(lump);
      lumpUnload(lump);
    });
  });
  return 0;
}

FUZZ_SEEDS(lump) {
  using namespace toolwriters;
  LumpWriter all;
  all.add("gtext.uni", buildTextTable({{"HELLO", u"Hello %s"}, {"BYE", u"Bye"}}));
  all.add("pal_intro.uni", buildTextTable({{"INTRO", u"PAL"}}));
  all.add("ntsc_intro.uni", buildTextTable({{"INTRO", u"NTSC"}}));
  int tone = all.add("tone.vag", vagFile(sineTone(440, 22050, 600, 8000), 22050, "tone"));
  all.share("alias.vag", tone);
  all.add("swing.anm", characterAnimation(CharacterMove::Swing).build());
  TexturePixels p;
  p.width = p.height = 8;
  p.colours.assign(64, 0x80FF8040);
  all.add("orange.tex", textureResource(palettise(p)));
  all.add("ground.vif", groundModel().build());
  all.add("font.fnt", fontResource(bitmapFont(1, 1)));
  all.add("dialog.bin", dialogTable({{"hello", 0}}, 2048));
  std::vector<FuzzSeed> seeds = {{"every-type.lmp", all.build()}};
  for (const char* disc : {"GTEXT.LMP", "FX.LMP", "INTRO.LMP", "MOUTH.LMP", "VARNHOLT.LMP", "FRONTEND.LMP", "CONFIG.LMP"})
    seeds.push_back({std::string("disc-") + disc, fuzzSampleDiscFile(std::string("QV/DATA/") + disc)});
  return seeds;
}
