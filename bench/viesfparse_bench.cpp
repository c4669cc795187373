// Reading scene files against unpacking them: a compressed scene file is
// unpacked (zlib) and then parsed, and the parse should not cost more than
// twice the unpacking of the same file. Two files of about 2 MB: one of
// textures (32-bit and 8-bit surfaces with their levels), one of geometry
// (packed prim buffers of full strips). The ratio to read is each file's
// parse rate over its decompress rate (bytes of the unpacked file a second).
#include <benchmark/benchmark.h>

#include <memory>

#include "frontend/core/vicollide.h"
#include "frontend/core/vicsffile.h"
#include "frontend/core/vidictionary.h"
#include "frontend/core/viesfparse.h"
#include "frontend/core/viobjfile.h"
#include "frontend/core/viraster.h"
#include "frontend/core/viscene.h"
#include "tools/writers/feobj_writer.h"
#include "tools/writers/scene_writer.h"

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

void BM_SceneDecompressTextures(benchmark::State &state) { decompress(state, textures()); }
void BM_SceneParseTextures(benchmark::State &state) { parse(state, textures()); }
void BM_SceneDecompressGeometry(benchmark::State &state) { decompress(state, geometry()); }
void BM_SceneParseGeometry(benchmark::State &state) { parse(state, geometry()); }
BENCHMARK(BM_SceneDecompressTextures)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SceneParseTextures)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SceneDecompressGeometry)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SceneParseGeometry)->Unit(benchmark::kMillisecond);

}  // namespace
