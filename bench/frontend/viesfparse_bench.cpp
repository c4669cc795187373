// Reading scene files against unpacking them: a compressed scene file is
// unpacked (zlib) and then parsed, and the parse should not cost more than
// twice the unpacking of the same file. Two files of about 2 MB: one of
// textures (32-bit and 8-bit surfaces with their levels), one of geometry
// (packed prim buffers of full strips). The ratio to read is each file's
// parse rate over its decompress rate (bytes of the unpacked file a second).
// A third file is a world of eight zones (rooms joined by portals, room
// geometry, static actors bound to their lightings), parsed whole; its
// zone streaming step is one zone's base read again as the streaming loader
// reads it. (Baked colour buffers are left out of the world: their packets
// need main-memory addresses, which the host's allocator does not give; on
// the front end's first-fit heap the parse of many small records is ruled
// by the allocator's walk, which the throughput ratio is not about.)
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

#include "frontend/core/math/vicollide.h"
#include "frontend/core/files/vicsffile.h"
#include "frontend/core/scene/vidictionary.h"
#include "frontend/core/files/viesfparse.h"
#include "frontend/core/files/viobjfile.h"
#include "frontend/core/render/viraster.h"
#include "bench/frontend/frontend_host.h"
#include "frontend/core/scene/viscene.h"
#include "tools/writers/frontend/feobj_writer.h"
#include "tools/writers/frontend/scene_records.h"
#include "tools/writers/frontend/scene_writer.h"
#include "tools/writers/frontend/world_builder.h"

namespace {

using toolwriters::Bytes;

struct SceneFile {
  Bytes container;
  long unpacked = 0;
  int records = 0;
  bool geometry = false;
};

uint32_t nextRandom(uint32_t &seed) {
  seed = seed * 1103515245u + 12345u;
  return seed >> 8;
}

// Pictures with gradients and a little noise, which compress about as
// painted textures do.
toolwriters::ScenePicture picture(int size, uint32_t &seed, bool fewColours) {
  toolwriters::ScenePicture p;
  p.width = p.height = size;
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      uint32_t noise = nextRandom(seed) & 15;
      uint32_t r = (x * 2 + noise) & 0xFF, g = (y * 2 + noise) & 0xFF, b = ((x + y) + noise) & 0xFF;
      if (fewColours) r = g = b = ((x / 8 + y / 8) * 16 + (noise & 3)) & 0xFF;
      p.rgba.push_back(r | g << 8 | b << 16 | 0xFFu << 24);
    }
  return p;
}

// The written file, packed.
SceneFile packed(const toolwriters::ObjFileWriter &w, int records, bool geometry) {
  SceneFile s;
  const Bytes file = w.finish();
  s.unpacked = static_cast<long>(file.size());
  s.container = toolwriters::csfContainer(file);
  s.records = records;
  s.geometry = geometry;
  return s;
}

const SceneFile &textures() {
  static const SceneFile f = [] {
    toolwriters::ObjFileWriter w(toolwriters::kSceneFileType);
    uint32_t seed = 7;
    const int count = 24;
    for (int i = 0; i < count; ++i) {
      const bool indexed = i % 3 == 2;
      writeSurface(w, toolwriters::surfaceRecord(toolwriters::sceneResourceId("tex" + std::to_string(i)),
                                                 picture(128, seed, indexed), indexed ? 1 : 4));
    }
    return packed(w, count, false);
  }();
  return f;
}

const SceneFile &geometry() {
  static const SceneFile f = [] {
    toolwriters::ObjFileWriter w(toolwriters::kSceneFileType);
    uint32_t seed = 11;
    const int count = 240;
    for (int i = 0; i < count; ++i) {
      toolwriters::PrimBufferRecord b;
      b.nameHash = toolwriters::sceneResourceId("mesh" + std::to_string(i));
      b.type = 2;
      for (int strip = 0; strip < 24; ++strip) {
        toolwriters::PrimStrip st;
        st.material = strip / 8;
        for (int v = 0; v < 24; ++v) {
          toolwriters::MeshVertex m;
          m.pos[0] = static_cast<float>(v / 2) + static_cast<float>(nextRandom(seed) % 64) / 256.0f;
          m.pos[1] = static_cast<float>(strip + v % 2);
          m.pos[2] = static_cast<float>(nextRandom(seed) % 256) / 64.0f;
          m.uv[0] = static_cast<float>(v) / 24.0f;
          m.uv[1] = static_cast<float>(strip) / 24.0f;
          m.colour = 0xFF000000u | (nextRandom(seed) & 0x3F3F3F) | 0x808080u;
          st.vertices.push_back(m);
        }
        b.strips.push_back(std::move(st));
      }
      writePrimBuffer(w, b);
    }
    return packed(w, count, true);
  }();
  return f;
}

// Strips of a wall of the size in the x-y plane at z, packed with colours.
toolwriters::PrimBufferRecord wall(const std::string &name, float size, uint32_t &seed) {
  toolwriters::PrimBufferRecord b;
  b.nameHash = toolwriters::sceneResourceId(name);
  b.type = 2;
  b.positionBits = 6;
  for (int strip = 0; strip < 12; ++strip) {
    toolwriters::PrimStrip st;
    for (int v = 0; v < 24; ++v) {
      toolwriters::MeshVertex m;
      m.pos[0] = size * static_cast<float>(v / 2) / 12.0f;
      m.pos[1] = size * static_cast<float>(strip + v % 2) / 12.0f;
      m.pos[2] = static_cast<float>(nextRandom(seed) % 64) / 64.0f;
      m.uv[0] = static_cast<float>(v) / 24.0f;
      m.uv[1] = static_cast<float>(strip) / 12.0f;
      m.colour = 0xFF000000u | (nextRandom(seed) & 0x3F3F3F) | 0x808080u;
      st.vertices.push_back(m);
    }
    b.strips.push_back(std::move(st));
  }
  return b;
}

struct WorldFile {
  SceneFile packedFile;
  Bytes file;
  toolwriters::BuiltWorld built;
};

const WorldFile &world() {
  static const WorldFile f = [] {
    WorldFile out;
    uint32_t seed = 5;
    const int zones = 8, rooms = 4, actors = 6;
    toolwriters::WorldPlan plan;
    plan.rows = 1;
    plan.columns = zones;
    plan.cellSize = 100.0f;
    plan.origin = VIVect3(50.0f, 0.0f, 50.0f);
    for (int z = 0; z < zones; ++z) {
      toolwriters::WorldZonePlan zone;
      for (int r = 0; r < rooms; ++r) {
        toolwriters::WorldRoomPlan room;
        const float x0 = 100.0f * z, z0 = 25.0f * r;
        room.boxes = {VIBBox(VIVect3(x0, 0, z0), VIVect3(x0 + 100.0f, 20.0f, z0 + 25.0f))};
        room.outdoor = r == 0;
        room.spriteId = toolwriters::sceneResourceId("room" + std::to_string(z) + "_" + std::to_string(r));
        zone.rooms.push_back(room);
      }
      for (int r = 0; r + 1 < rooms; ++r)
        toolwriters::joinRooms(zone, r, r + 1, toolwriters::sharedFace(zone.rooms[r].boxes[0], zone.rooms[r + 1].boxes[0]));
      plan.zones.push_back(zone);
    }
    out.built = toolwriters::buildWorld(plan);
    std::vector<toolwriters::ZoneContents> contents(static_cast<size_t>(zones));
    for (int z = 0; z < zones; ++z) {
      toolwriters::ZoneContents &c = contents[static_cast<size_t>(z)];
      c.resources = [z, &seed](toolwriters::ObjFileWriter &w, const auto &named) {
        for (int r = 0; r < rooms; ++r) {
          const std::string name = "room" + std::to_string(z) + "_" + std::to_string(r);
          named(toolwriters::sceneResourceId(name), [&](toolwriters::ObjFileWriter &o) {
            toolwriters::SimpleSpriteRecord s;
            s.nameHash = toolwriters::sceneResourceId(name);
            s.box.max[0] = s.box.max[1] = s.box.max[2] = 20.0f;
            toolwriters::MaterialRecord m;
            m.layers.resize(1);
            s.palette.nameHash = toolwriters::sceneResourceId(name + "pal");
            s.palette.materials = {m};
            s.prim = wall(name + "prim", 20.0f, seed);
            toolwriters::CollStrip cs;
            for (int v = 0; v < 4; ++v) cs.vertices.push_back({{static_cast<float>(v % 2), static_cast<float>(v / 2), 0}});
            s.coll.strips = {cs};
            writeSimpleSprite(o, s);
          });
        }
      };
      c.roomActors.resize(rooms);
      c.roomLightings.resize(rooms);
      for (int r = 0; r < rooms; ++r)
        for (int a = 0; a < actors; ++a) {
          toolwriters::ZoneActorRecord actor;
          actor.sprite = toolwriters::sceneResourceId("room" + std::to_string(z) + "_" + std::to_string(r));
          actor.location = VIVect3(100.0f * z + 10.0f * a + 5.0f, 0.0f, 25.0f * r + 10.0f);
          c.roomActors[r].push_back(actor);
          toolwriters::StaticLightingRecord l;
          l.slot = a;
          c.roomLightings[r].push_back(l);
        }
    }
    toolwriters::ObjFileWriter w(toolwriters::kSceneFileType);
    toolwriters::WorldVersions v;
    v.zone = 0;
    writeWorld(w, out.built, contents, v);
    out.file = w.finish();
    out.packedFile = packed(w, 1, false);
    return out;
  }();
  return f;
}

// The stores a parse fills, emptied between runs.
struct Stores {
  VIRaster raster;
  VIDictionary dictionary;
  VICollide collide;
  VIScene scene;
  Stores() {
    dictionary.Init(0);
    collide.Init();
    scene.Init(0, dictionary, &raster, nullptr, collide);
  }
  ~Stores() { scene.Clear(); }
  // The scene holds materials of the raster (its trails' and bolts'): it
  // lets go of them before the raster empties, and starts again after.
  void empty() {
    scene.Clear();
    raster.Clear();
    dictionary.Clear();
    scene.Init(0, dictionary, &raster, nullptr, collide);
  }
};

void decompress(benchmark::State &state, const SceneFile &f) {
  VICSFFile unpacker;
  for (auto _ : state) {
    VIFile in;
    in.Open(const_cast<uint8_t *>(f.container.data()), static_cast<long>(f.container.size()), VIFile::ModeRead,
            static_cast<long>(f.container.size()));
    int count = 0;
    VIFile::MemSegm *segments = nullptr;
    if (unpacker.Decompress(in, count, &segments) != 0) state.SkipWithError("unpacking failed");
    benchmark::DoNotOptimize(segments);
    VICSFFile::FreeSegments(count, segments);
  }
  state.SetBytesProcessed(state.iterations() * f.unpacked);
}

// Parses the unpacked file: surfaces as the top-level dispatch reads them,
// prim buffers through their record operation, as the sprites holding them
// will.
void parse(benchmark::State &state, const SceneFile &f) {
  VICSFFile unpacker;
  VIFile in;
  in.Open(const_cast<uint8_t *>(f.container.data()), static_cast<long>(f.container.size()), VIFile::ModeRead,
          static_cast<long>(f.container.size()));
  int count = 0;
  VIFile::MemSegm *segments = nullptr;
  if (unpacker.Decompress(in, count, &segments) != 0) {
    state.SkipWithError("unpacking failed");
    return;
  }
  auto stores = std::make_unique<Stores>();
  for (auto _ : state) {
    VIObjFile object;
    object.Open(count, segments, f.unpacked, VIObjFile::FileModeRead);
    VIESFParse parser;
    int result = 0;
    if (!f.geometry) {
      result = parser.Parse(object, stores->scene);
    } else {
      parser.raster = &stores->raster;
      parser.dictionary = &stores->dictionary;
      parser.scene = &stores->scene;
      parser.file = &object;
      for (int i = 0; i < f.records && result >= 0; ++i) result = parser.ParsePrimBuffer();
    }
    if (result < 0) state.SkipWithError("parse failed");
    state.PauseTiming();
    object.Close();
    stores->empty();
    state.ResumeTiming();
  }
  VICSFFile::FreeSegments(count, segments);
  state.SetBytesProcessed(state.iterations() * f.unpacked);
}

// The streaming step runs on the front end's heap, as in the running front
// end. Each iteration's own time is reported.
template <typename Step>
void onFrontEndHeap(benchmark::State &state, Step &&step) {
  benchWithFrontEndHost([&] {
    auto stores = std::make_unique<Stores>();
    for (auto _ : state) {
      const auto t0 = std::chrono::steady_clock::now();
      if (step(*stores, true) < 0) state.SkipWithError("the step failed");
      state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
      step(*stores, false);
    }
  });
}

// One zone streamed in: its base object alone, as the streaming loader
// hands it to the parser, into a world whose other zones are loaded.
void BM_SceneZoneStreamStep(benchmark::State &state) {
  const WorldFile &f = world();
  unsigned int size = 0;
  bool loaded = false;
  onFrontEndHeap(state, [&](Stores &stores, bool timed) {
    VIScene &scene = stores.scene;
    if (!loaded) {
      VIObjFile whole;
      whole.Open(const_cast<uint8_t *>(f.file.data()), static_cast<long>(f.file.size()),
                 static_cast<long>(f.file.size()), VIObjFile::FileModeRead);
      VIESFParse first;
      if (first.Parse(whole, scene) < 0) return -1;
      loaded = true;
    }
    VIZone &zone = scene.World().Zone(3);
    if (!timed) {
      // Out again, as the streaming walk lets a far zone go.
      VIArray<int32_t> removed;
      if (scene.RemoveActorsFromZone(zone, removed) < 0 || zone.ResetToProxy(scene) < 0) return -1;
      return scene.UpdateActors(removed);
    }
    size = zone.baseSize;
    VIObjFile object;
    object.OpenObject(f.file.data() + zone.baseOffset, zone.baseSize);
    object.FileType(VIESFParse::kFileType);
    VIESFParse parser;
    const int r = parser.ParseZoneResource(object, 3, scene);
    object.Close();
    return r;
  });
  state.SetBytesProcessed(state.iterations() * size);
}

void BM_SceneDecompressWorld(benchmark::State &state) { decompress(state, world().packedFile); }
void BM_SceneParseWorld(benchmark::State &state) { parse(state, world().packedFile); }
BENCHMARK(BM_SceneDecompressWorld)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SceneParseWorld)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SceneZoneStreamStep)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_SceneDecompressTextures(benchmark::State &state) { decompress(state, textures()); }
void BM_SceneParseTextures(benchmark::State &state) { parse(state, textures()); }
void BM_SceneDecompressGeometry(benchmark::State &state) { decompress(state, geometry()); }
void BM_SceneParseGeometry(benchmark::State &state) { parse(state, geometry()); }
BENCHMARK(BM_SceneDecompressTextures)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SceneParseTextures)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SceneDecompressGeometry)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SceneParseGeometry)->Unit(benchmark::kMillisecond);

}  // namespace
