// The players on their feet, each reported as the fraction of a 20 ms field
// it takes ("field"), with a baseline measured in the same run:
//  - BM_fourPlayersAmongGhouls: a logic frame of four players walking with
//    their sticks among 100 ghouls, then the draw pass of all of them (the
//    players in the sample disc's warrior body and leather with its axe).
//    Target: within the 100-creature budget, at most 1/10 of a field.
//    "vsGhouls" is its time over the same frame with bare bodies in the
//    players' places (BM_bareBodiesAmongGhouls);
//  - BM_drawFourEquippedPlayers: the draw pass of four players wearing leather
//    and holding an axe; "vsUnequipped" over the same four without their
//    pieces (BM_drawFourUnequippedPlayers);
//  - BM_pictureGrid: a screen's frame over a full 9 x 75 grid of different
//    items: `getPic` of each and `picProcess`, the archive read from a disc
//    on the virtual clock; "vsNames" over writing the 675 picture names
//    alone (BM_pictureGridNames).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "bench/alloc_count.h"
#include "bench/bench_world.h"
#include "bench/creature_view.h"
#include "bench/party.h"
#include "gamecore/player/shop.h"
#include "gamecore/creatures1/underworld/ghoul.h"
#include "gamecore/graphics/anim.h"
#include "gamecore/graphics/draw.h"
#include "gamecore/graphics/light.h"
#include "gamecore/graphics/model.h"
#include "gamecore/graphics/texture.h"
#include "gamecore/kernel/cd.h"
#include "gamecore/kernel/emath.h"
#include "gamecore/kernel/engine.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/kernel/lump.h"
#include "gamecore/kernel/pad.h"
#include "gamecore/objects/game.h"
#include "gamecore/objects/object.h"
#include "gamecore/player/armorcache.h"
#include "gamecore/player/inventory.h"
#include "gamecore/player/itempic.h"
#include "gamecore/player/playerobj.h"
#include "gamecore/world/world.h"
#include "platform/storage/disc.h"
#include "platform/iop/iop_memory.h"
#include "platform/kernel.h"
#include "platform/mainmem.h"
#include "tools/writers/graphics/anim_writer.h"
#include "tools/writers/sample/character.h"
#include "tools/writers/disc_writer.h"
#include "tools/writers/items/item_archives.h"
#include "tools/writers/lump_writer.h"
#include "tools/writers/sample/player_looks.h"
#include "tools/writers/graphics/texture_writer.h"

namespace {

constexpr double kFieldSeconds = 0.02;
constexpr uint32_t kHeapAt = 0x400000;
constexpr int kHeapBytes = 0x1000000;

const std::filesystem::path kData = std::filesystem::path(__FILE__).parent_path() / "../../data";

const std::vector<toolwriters::PlayerLook>& sampleLooks() {
  static const std::vector<toolwriters::PlayerLook> looks = [] {
    const toolwriters::Bytes src = toolwriters::readHostFile((kData / "players/looks.txt").string());
    return toolwriters::parsePlayerLooks(std::string(src.begin(), src.end()));
  }();
  return looks;
}

// The lumps a player stands on: the looks' small bodies of a shared screen
// ("select2.lmp"), the
// warrior's animations (every one of its map, as the sample's walk), and the
// effects' and proxies' lumps, empty.
void addPlayerLumps() {
  toolwriters::LumpWriter select;
  std::map<std::string, int> blocks;
  for (toolwriters::LookResource& r : toolwriters::playerLookResources(sampleLooks(), true)) {
    if (r.sameAs.empty()) {
      blocks[r.name] = select.add(r.name, std::move(r.bytes));
    } else {
      select.share(r.name, blocks.at(r.sameAs));
    }
  }
  benchAddLump(select.build(), "select2.lmp");
  GameObject::resourceMap* map = typeToResource[0];
  std::set<std::string> names = {"ohw_idled.anm", "nw_idled.anm"};
  for (int row = 1; row < kPlayerMapRows; ++row)
    if (map[row].name && std::string(map[row].name).ends_with(".anm")) names.insert(map[row].name);
  toolwriters::LumpWriter anims;
  const toolwriters::Bytes walk = toolwriters::characterAnimation(toolwriters::CharacterMove::Walk).build();
  for (const std::string& name : names) anims.add(name, walk);
  benchAddLump(anims.build(), map[0].name);
  for (const char* name : {"fx.lmp", "equipmnt.lmp", "ghoul.lmp", "ghoulblu.lmp"}) {
    toolwriters::LumpWriter empty;
    empty.add("empty.txt", toolwriters::Bytes{0});
    benchAddLump(empty.build(), name);
  }
}

// A worn piece's pair put into its cache as a finished read leaves it.
void holdPair(ArmorCache& c, const char* name, const toolwriters::Bytes& texture, const toolwriters::Bytes& model) {
  const uint32_t modelAt = static_cast<uint32_t>((texture.size() + 2047) / 2048 * 2048);
  c.bufferSize = modelAt + static_cast<uint32_t>(model.size());
  c.buffer = static_cast<uint8_t*>(memAlloc(static_cast<int>(c.bufferSize), "bench pair"));
  std::memcpy(c.buffer, texture.data(), texture.size());
  std::memcpy(c.buffer + modelAt, model.data(), model.size());
  textureInitTexture(reinterpret_cast<_texture*>(c.buffer), modelAt);
  modelInitModel(c.buffer + modelAt, static_cast<int>(model.size()), name);
  c.modelOffset = static_cast<int32_t>(modelAt);
  std::snprintf(c.name, sizeof c.name, "%s", name);
  c.valid = 1;
}

// Four warriors (the barbarian man's look) wearing leather and holding an
// axe, their pairs (the small characters' set) in their caches; or in their
// bodies alone.
void dressWarriors(bool equipped) {
  const toolwriters::PlayerLook& look = sampleLooks()[0];
  const toolwriters::ItemSources items = toolwriters::readItemSources((kData / "items").string());
  struct Piece {
    const char* spec;
    const char* pair;
    int proxy;
  } pieces[] = {{"leatherarmor1", "bm_leatherbody11", 35},   {"leatherboots1", "bm_leatherboots11", 38},
                {"leathergloves1", "bm_leathergloves11", 39}, {"leatherleggings1", "bm_leatherleggings11", 41},
                {"axe", "axe11", 12}};
  for (int n = 0; n < 4; ++n) {
    playerStruct& rec = player[n];
    for (uint32_t& e : rec.equipment) e = 0;
    for (item::list& l : rec.inventory) l.count = 0;
    if (!equipped) continue;
    for (const Piece& p : pieces) {
      item::description d;
      item::create(p.spec, &d, 0, 0);
      d.prefix = 2;
      item::list& l = rec.inventory[d.entry()->kind];
      l.entries[l.count] = d;
      const int slot = d.entry()->slot;
      rec.equipment[slot] = rec.refOf(&l.entries[l.count]);
      if (slot == item::kSlotWeapon) rec.weaponSet[0] = rec.equipment[slot];
      ++l.count;
      const toolwriters::ProxySource& proxy = items.proxies[static_cast<size_t>(p.proxy)];
      const bool weapon = slot == item::kSlotWeapon;
      const toolwriters::Bytes model = weapon ? toolwriters::heldWeaponModel(proxy.shape).build()
                                              : toolwriters::wornArmourModel(proxy.shape, look.build, 1).build();
      holdPair(armorCache[n][equipmentSlot2Cache[slot]], p.pair,
               toolwriters::textureResource(toolwriters::proxyTexture(proxy.colour)), model);
    }
  }
}

// Four players (or bare bodies) among 100 ghouls on flat ground.
struct Crowd {
  explicit Crowd(bool players, bool equipped = true) {
    benchFourPlayers(kHeapAt, kHeapBytes);
    animInit();
    toolwriters::WorldWriter w;
    benchAddFlatParts(w, 1200);
    const toolwriters::Bytes b = w.build();
    worldBlock = benchLoadWorld(b);
    addPlayerLumps();
    for (auto& caches : armorCache)
      for (ArmorCache& c : caches) c = ArmorCache{};
    if (players) dressWarriors(equipped);
    gamePlayersPresent = 1;
    shopActiveFrame = -10000;
    // No texture cache is laid out here: any texture of ours fits.
    savedMaxBlocks = textureMaxBlockSize;
    textureMaxBlockSize = 64;
    frameNm = 100;
    for (int n = 0; n < 4; ++n) {
      player[n].health = player[n].maxHealth = 100.0f;
      player[n].characterType = 0;
      const Point3 at = {static_cast<float>(n * 60 - 90), 0, 0};
      if (players) {
        heroes.push_back(new Player(at, 0, n, 0));
      } else {
        heroes.push_back(new Hero(at, n));
      }
      pads[n] = pad{};
      pads[n].connected = 25;
    }
    uint32_t seed = 11;
    for (int i = 0; i < 100; ++i) {
      const Point3 p = {static_cast<float>(randNext(&seed) % 800) - 400.0f,
                        static_cast<float>(randNext(&seed) % 800) - 400.0f, 0.0f};
      Ghoul* g = new Ghoul(p, static_cast<short>(randNext(&seed)), i & 1, nullptr);
      g->homeRange = 3000.0f;
      g->active = 1;
      ghouls.push_back(g);
    }
  }
  ~Crowd() {
    objectClear();
    for (Creature*& c : creaturePlayer) c = nullptr;
    for (int n = 0; n < 4; ++n) playerSetObject(n, nullptr);
    for (auto& caches : armorCache)
      for (ArmorCache& c : caches) c = ArmorCache{};
    for (pad& p : pads) p = pad{};
    if (world) worldFreeWorld(world);
    world = nullptr;
    lumpClear(1 << 30);
    gamePlayersPresent = 0;
    nmPlayers = 1;
    textureMaxBlockSize = savedMaxBlocks;
  }
  // A logic frame: the players walk in slow circles with their sticks (kept
  // alive whatever bites them), then every ghoul thinks.
  void logic() {
    ++frameNm;
    for (int n = 0; n < 4; ++n) {
      const int a = static_cast<int>(frameNm * 300 + n * 16384);
      pads[n].leftX = icos(a);
      pads[n].leftY = isin(a);
      player[n].health = 100.0f;
    }
    for (Creature* h : heroes) h->msg_run();
    for (Ghoul* g : ghouls) g->msg_run();
    objectProcessDeleteList();
  }
  void draw(bool ghoulsToo) {
    gstart = glistp = packetBuffer[drawFrameNm & 1];
    drawListClear();
    for (Creature* h : heroes) h->msg_draw();
    if (ghoulsToo)
      for (Ghoul* g : ghouls) g->msg_draw();
    ++drawFrameNm;
  }
  void* worldBlock = nullptr;
  int savedMaxBlocks = 0;
  std::vector<Creature*> heroes;
  std::vector<Ghoul*> ghouls;
};

// Times body per iteration as a share of a field; the seconds per iteration.
template <class F>
double fieldShare(benchmark::State& state, F body) {
  const std::uint64_t allocs = benchAllocationCount();
  double seconds = 0.0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    body();
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["field"] = seconds / kFieldSeconds / n;
  state.counters["allocs/op"] = benchmark::Counter(static_cast<double>(benchAllocationCount() - allocs) / n);
  return seconds / n;
}

// Seconds a frame of the crowd takes, over a fixed number of frames.
template <class F>
double secondsPer(int frames, F body) {
  const auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < frames; ++i) body();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / frames;
}

void crowdFrames(benchmark::State& state, bool players) {
  double baseline = 0.0;
  if (players) {
    Crowd bare(false);
    benchCreatureDrawTarget();
    for (int i = 0; i < 50; ++i) bare.logic(), bare.draw(true);
    baseline = secondsPer(100, [&] {
      bare.logic();
      bare.draw(true);
    });
    hostKernelShutdown();
  }
  Crowd crowd(players);
  benchCreatureDrawTarget();
  for (int i = 0; i < 50; ++i) crowd.logic(), crowd.draw(true);  // under way
  const double seconds = fieldShare(state, [&] {
    crowd.logic();
    crowd.draw(true);
    benchmark::DoNotOptimize(glistp);
  });
  if (players) state.counters["vsGhouls"] = seconds / baseline;
  state.counters["bytes/frame"] = static_cast<double>(glistp - gstart);
  hostKernelShutdown();
}

void BM_fourPlayersAmongGhouls(benchmark::State& state) { crowdFrames(state, true); }
BENCHMARK(BM_fourPlayersAmongGhouls)->Unit(benchmark::kMicrosecond);

void BM_bareBodiesAmongGhouls(benchmark::State& state) { crowdFrames(state, false); }
BENCHMARK(BM_bareBodiesAmongGhouls)->Unit(benchmark::kMicrosecond);

void drawPlayers(benchmark::State& state, bool equipped) {
  double baseline = 0.0;
  if (equipped) {
    Crowd bare(true, false);
    benchCreatureDrawTarget();
    for (int i = 0; i < 10; ++i) bare.draw(false);
    baseline = secondsPer(200, [&] { bare.draw(false); });
    hostKernelShutdown();
  }
  Crowd crowd(true, equipped);
  benchCreatureDrawTarget();
  const double seconds = fieldShare(state, [&] {
    crowd.draw(false);
    benchmark::DoNotOptimize(glistp);
  });
  if (equipped) state.counters["vsUnequipped"] = seconds / baseline;
  state.counters["bytes/frame"] = static_cast<double>(glistp - gstart);
  hostKernelShutdown();
}

void BM_drawFourEquippedPlayers(benchmark::State& state) { drawPlayers(state, true); }
BENCHMARK(BM_drawFourEquippedPlayers)->Unit(benchmark::kMicrosecond);

void BM_drawFourUnequippedPlayers(benchmark::State& state) { drawPlayers(state, false); }
BENCHMARK(BM_drawFourUnequippedPlayers)->Unit(benchmark::kMicrosecond);

// ---- the picture grid ------------------------------------------------------------------------

constexpr int kGridItems = 9 * 75;

// 675 items of different pictures, each with the look that sees it: armour
// of every row and look, then weapons of every variant, as many as it takes.
struct GridItem {
  int look;
  item::description d;
};
std::vector<GridItem>& gridItems() {
  static std::vector<GridItem> grid;
  if (!grid.empty()) return grid;
  std::set<std::string> names;
  for (int look = 0; look < 10 && static_cast<int>(grid.size()) < kGridItems; ++look)
    for (int row = 0; item::itemTable[row].name && static_cast<int>(grid.size()) < kGridItems; ++row)
      for (int mesh = 0; mesh < 4 && static_cast<int>(grid.size()) < kGridItems; ++mesh) {
        GridItem g{look, {}};
        item::create(item::itemTable[row].name, &g.d, mesh, 0);
        if (!g.d.entry()) continue;
        char name[item::kPicNameChars];
        item::getPicName(name, look, &g.d);
        if (name[0] && names.insert(name).second) grid.push_back(g);
      }
  return grid;
}

// One disc for the grid: every grid picture (16 x 16) in "piccache" and the
// placeholder in "equipmnt.lmp".
struct GridDisc {
  std::string folder;
  GridDisc() {
    folder = (std::filesystem::temp_directory_path() / ("fourfold-picgrid-" + std::to_string(::getpid()))).string();
    std::vector<toolwriters::ArchivePicture> pictures;
    toolwriters::TexturePixels p;
    p.width = p.height = 16;
    p.colours.assign(256, 0x80406080u);
    const toolwriters::Bytes texture = toolwriters::textureResource(p);
    for (GridItem& g : gridItems()) {
      char name[item::kPicNameChars];
      item::getPicName(name, g.look, &g.d);
      pictures.push_back({name, texture});
    }
    const toolwriters::CacheArchive a = toolwriters::pictureArchive(pictures);
    toolwriters::DiscFolderWriter disc;
    disc.addFile("QV/DATA/PICCACHE.HDR", a.header);
    disc.addFile("QV/DATA/PICCACHE.DAT", a.data);
    toolwriters::LumpWriter equipment;
    equipment.add("pic_dagger1.tex", texture);
    disc.addFile("QV/DATA/EQUIPMNT.LMP", equipment.build());
    disc.write(folder);
  }
  ~GridDisc() {
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
  }
};

void BM_pictureGrid(benchmark::State& state) {
  benchFourPlayers(kHeapAt, kHeapBytes);
  std::vector<GridItem>& grid = gridItems();
  static GridDisc disc;
  char name[item::kPicNameChars];
  const double names = secondsPer(200, [&] {
    for (GridItem& g : grid) item::getPicName(name, g.look, &g.d);
    benchmark::DoNotOptimize(name);
  });
  hostKernelInit();
  hostKernelRunMain([&] {
    engineInstallVBlank();
    hostDiscMount(disc.folder);
    hostIopMemoryReset();
    memInit(hostMainMemPointer(kHeapAt), kHeapBytes);
    cdInit();
    lumpLoad("equipmnt.lmp");
    item::picReset();
    item::picInit();
    // The screen has stood a while, a frame a field: the cache has filled.
    for (int f = 0; f < 400; ++f) {
      for (GridItem& g : grid) item::getPic(g.look, &g.d);
      item::picProcess();
      cdProcess();
      ++drawFrameNm;
      engineSyncVBlank();
    }
    const double seconds = fieldShare(state, [&] {
      for (GridItem& g : grid) benchmark::DoNotOptimize(item::getPic(g.look, &g.d));
      item::picProcess();
      cdProcess();
      ++drawFrameNm;
    });
    int loaded = 0;
    for (int s = 0; s < item::kPicSlots; ++s) loaded += item::picList[s].blocks[0] >= 0;
    state.counters["vsNames"] = seconds / names;
    state.counters["loaded"] = loaded;
    state.counters["items"] = static_cast<double>(grid.size());
    item::picReset();
    cacheIndexFree(&item::picHeader);
    cdClear();
    lumpClear(1 << 30);
    hostDiscUnmount();
  });
  hostKernelShutdown();
  vblankSemaphore = vblankSemaphore2 = vblankHID = -1;
}
BENCHMARK(BM_pictureGrid)->Unit(benchmark::kMicrosecond);

void BM_pictureGridNames(benchmark::State& state) {
  benchFourPlayers(kHeapAt, kHeapBytes);
  std::vector<GridItem>& grid = gridItems();
  char name[item::kPicNameChars];
  fieldShare(state, [&] {
    for (GridItem& g : grid) item::getPicName(name, g.look, &g.d);
    benchmark::DoNotOptimize(name);
  });
}
BENCHMARK(BM_pictureGridNames)->Unit(benchmark::kMicrosecond);

}  // namespace
