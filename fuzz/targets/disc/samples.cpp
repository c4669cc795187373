// The sample list: the ".vag" entries of a lump registered with the sound
// system one by one (names repeating an earlier sample share its sound
// memory; region variants; the bosses' lumps that bring no samples of their
// own outside their level).
//
// Input: one byte of options (bit 0 loads the lump a second time under a
// boss's name, bit 1 sets the boss's level), then a lump image. The image is
// added with the sound system running, then every sample of it is looked up
// by type and by name and played, and a few fields are mixed; then the lumps
// are unloaded.
#include <cstring>
#include <vector>

#include "fuzz/fuzz_target.h"
#include "fuzz/harness.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/kernel/lump.h"
#include "gamecore/sound/sound.h"
#include "tools/writers/lump_writer.h"
#include "tools/writers/sound/adpcm.h"

FUZZ_TARGET(samples) {
  FuzzInput in(data, size);
  const uint8_t options = in.u8();
  std::vector<uint8_t> image = in.rest();
  fuzzRefusable([&] {
    fuzzSoundRun([&] {
      std::strcpy(levelName.current, (options & 2) ? "gothic2" : "fuzz");
      void* lump = fuzzAddLump("sounds.lmp", image);
      if (options & 1) fuzzAddLump("vamplord.lmp", image);
      for (int i = 0; i < 64; ++i) {
        lumpEntry e = lumpFindByType(lump, "vag", i);
        if (!e) break;
        if (_vagHeader* sample = soundMapSound(e.name, 0)) soundPlaySound(sample, nullptr, 1.0f, 0.7f, 0.0f);
      }
      fuzzSoundFrames(4);
      soundStopAllSounds();
      lumpClear(0x7FFFFFFF);
      fuzzSoundFrames(1);
    });
  });
  return 0;
}

FUZZ_SEEDS(samples) {
  using namespace toolwriters;
  LumpWriter w;
  w.add("hit.vag", vagFile(sineTone(300, 22050, 1200, 9000), 22050, "hit"));
  int shared = w.add("pal_swish.vag", vagFile(sineTone(1200, 22050, 800, 6000), 22050, "swish"));
  w.share("alias.vag", shared);
  w.add("ntsc_swish.vag", vagFile(sineTone(1300, 22050, 800, 6000), 22050, "swish"));
  w.add("hum.vag", vagFile(sineTone(60, 11025, 3000, 5000), 11025, "hum", true, 100));
  FuzzInputWriter plain, boss;
  plain.u8(0).bytes(w.build());
  boss.u8(1).bytes(w.build());
  return {{"samples.lmp", plain.out}, {"boss-samples.lmp", boss.out}};
}
