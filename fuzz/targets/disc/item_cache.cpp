// The item picture archive and the equipment archives, read as the game
// reads them: the index whole at start, then pictures and model and texture
// pairs asked for by name and streamed in over the frames.
//
// Input: one byte of options (bit 0: the equipment archives, else the
// pictures), the index file as a piece, two names asked for as pieces, then
// the data file. Equipment: the same files serve as "eqcache" and "wcache";
// the first name goes to the body armour's cache, the second to the right
// hand's.
#include <string>
#include <vector>

#include "fuzz/fuzz_target.h"
#include "fuzz/harness.h"
#include "gamecore/kernel/cd.h"
#include "gamecore/kernel/engine.h"
#include "gamecore/player/armorcache.h"
#include "gamecore/player/itempic.h"
#include "gamecore/player/player.h"
#include "tools/writers/graphics/texture_writer.h"
#include "tools/writers/items/itemcache_writer.h"
#include "tools/writers/sample/sample_pieces.h"

namespace {

std::string nameOf(const std::vector<uint8_t>& b) {
  std::string s(b.begin(), b.end());
  return s.substr(0, s.find('\0'));
}

// What a stopped run may have left points into a heap that is emptied.
void forgetCaches() {
  item::picHeader = CacheIndex{nullptr, nullptr, 0, item::kPicEntryBytes};
  playerForgetArmorCaches();
}

}  // namespace

FUZZ_TARGET(item_cache) {
  FuzzInput in(data, size);
  const bool equipment = in.flag();
  const std::vector<uint8_t> header = in.piece();
  const std::string first = nameOf(in.piece()), second = nameOf(in.piece());
  const std::vector<uint8_t> file = in.rest();
  if (equipment) {
    fuzzSetDiscFiles({{"QV/DATA/EQCACHE.HDR", header},
                      {"QV/DATA/EQCACHE.DAT", file},
                      {"QV/DATA/WCACHE.HDR", header},
                      {"QV/DATA/WCACHE.DAT", file}});
  } else {
    fuzzSetDiscFiles({{"QV/DATA/PICCACHE.HDR", header}, {"QV/DATA/PICCACHE.DAT", file}});
  }
  fuzzRefusable([&] {
    fuzzSoundRun([&] {
      forgetCaches();
      if (equipment) {
        nmPlayers = 1;
        player[0].characterType = 0;
        playerInitArmorCache();
        playerAllocateArmorCache(0, 0);
        for (int f = 0; f < 24; ++f) {
          _modelHeader* m = nullptr;
          _texture* t = nullptr;
          cacheEquipment(first.c_str(), &armorCache[0][0], &m, &t);
          cacheEquipment(second.c_str(), &armorCache[0][7], &m, &t);
          ++drawFrameNm;
          cdProcess();
        }
        playerDeallocateArmorCaches();
      } else {
        item::picInit();
        item::picAdd(first.c_str());
        item::picAdd(second.c_str());
        for (int f = 0; f < 24; ++f) {
          ++drawFrameNm;
          cdProcess();
          item::picProcess();
        }
        item::picReset();
        cacheIndexFree(&item::picHeader);
      }
    });
  });
  forgetCaches();
  return 0;
}

FUZZ_SEEDS(item_cache) {
  using toolwriters::Bytes;
  auto texture = [](int side, uint32_t colour) {
    toolwriters::TexturePixels p;
    p.width = p.height = side;
    p.colours.assign(static_cast<size_t>(side) * side, colour);
    return toolwriters::textureResource(p);
  };
  auto input = [](int mode, const toolwriters::CacheArchive& a, const std::string& one, const std::string& two) {
    FuzzInputWriter w;
    w.u8(static_cast<uint8_t>(mode)).piece(a.header).piece(Bytes(one.begin(), one.end()));
    w.piece(Bytes(two.begin(), two.end())).bytes(a.data);
    return w.out;
  };
  const toolwriters::CacheArchive pictures =
      toolwriters::pictureArchive({{"dagger11.tex", texture(48, 0x80123456)}, {"quiver.tex", texture(8, 0x80FFFFFF)}});
  const Bytes model = toolwriters::crateModel(4.0f).build();
  const toolwriters::CacheArchive pairs = toolwriters::equipmentArchive(
      {{"bm_leatherbody11", texture(16, 0x80204060), model}, {"axe11", texture(16, 0x80A0A0A0), model}});
  return {{"pictures", input(0, pictures, "dagger11.tex", "quiver.tex")},
          {"pictures-missing", input(0, pictures, "dagger21.tex", "")},
          {"equipment", input(1, pairs, "bm_leatherbody11", "axe11")}};
}
