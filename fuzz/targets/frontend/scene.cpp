// The front end's scene files (object files of typed records: surfaces,
// surface arrays, fonts, material palettes, prim, skinned, flora, colour and
// collision buffers, ADPCM sounds, tracker music, sound lists; every sprite
// kind, skeletons, animations, reference maps, characters, worlds with their
// zones, actors and static lightings, resource directories, particle
// definitions and spell effects).
//
// Input: one byte of options, then the object file.
//  - bits 0-2, how it is read: 0 and 7 the whole file (`Parse`), 1 as zone
//    0's resources (`ParseZoneResource`), 2 a prim buffer and then a colour
//    buffer, 3 a skinned prim buffer and a collision buffer, 4 a flora prim
//    buffer and a collision buffer (record operations as the sprites call
//    them, with zone 0 current when bit 3 is set), 5 a world's base alone
//    and then zone 0's base at the offset it gives (as streaming reads it), 6
//    a resource directory;
//  - bit 4: zone 0 has a table of four anchors;
//  - bit 5: the host's allocator serves the reader, whose red zones the
//    sanitizers watch (else the front end's storage, as during a visit); a
//    buffer whose packets need main-memory addresses then ends the input;
//  - bit 6: the ADPCM decoder reads the bytes after the file's header too;
//  - bit 7: the scene has no renderer.
// The file is read into a scene of its own over a renderer, a dictionary and
// the sample disc's sound device; the sounds it makes are sent to sound
// memory, then everything it made is let go again.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "frontend/core/math/vicollide.h"
#include "frontend/core/scene/vidictionary.h"
#include "frontend/core/files/viesfparse.h"
#include "frontend/core/files/viobjfile.h"
#include "frontend/core/render/viraster.h"
#include "frontend/core/scene/viscene.h"
#include "frontend/core/sound/visounddevice.h"
#include "fuzz/frontend_stage.h"
#include "fuzz/fuzz_target.h"
#include "fuzz/harness.h"
#include "tests/frontend/core/files/scene_parser_attach.h"
#include "tests/frontend/core/files/scene_world_records.h"
#include "tools/writers/frontend/fe_stage.h"
#include "tools/writers/frontend/feobj_writer.h"
#include "tools/writers/frontend/scene_writer.h"
#include "tools/writers/sound/adpcm.h"

namespace {

using toolwriters::Bytes;
using toolwriters::ObjFileWriter;
using toolwriters::sceneResourceId;

// Picks one of the parser's entry points from how, which holds bits 0-2 of the options. Parse and
// ParseZoneResource are handed the file and scene themselves; the other cases call attach first. A
// failed parse is not reported, since files that do not parse are ordinary input here.
void readFile(VIESFParse& parser, VIScene& scene, VIObjFile& file, int how, bool inZone) {
  // Only attach uses this pointer, so bit 3 changes nothing for the whole-file and zone-resource
  // readings, which do not call it.
  VIZone* zone = inZone ? &scene.World().Zone(0) : nullptr;
  // The record operations read from where an entry operation leaves the
  // parser (as the sprites that hold buffers call them).
  auto attach = [&] { attachParser(parser, scene, file, zone); };
  switch (how) {
    case 1:
      parser.ParseZoneResource(file, 0, scene);
      break;
    case 2:
      attach();
      // Negative means failure. ParseColorBuffer takes no position of its own and goes on from the
      // state the prim buffer left in the parser, so it runs only after a success. Cases 3 and 4
      // follow the same rule.
      if (parser.ParsePrimBuffer() >= 0) parser.ParseColorBuffer();
      break;
    case 3:
      attach();
      if (parser.ParseSkinPrimBuffer() >= 0) parser.ParseCollBuffer();
      break;
    case 4:
      attach();
      if (parser.ParseFloraPrimBuffer() >= 0) parser.ParseCollBuffer();
      break;
    case 5:
      attach();
      if (parser.ParseWorld(1) >= 0) parser.ParseZoneBase(file, 0, scene);
      break;
    // The braces are needed: dir is constructed here, and C++ does not let the jump to default
    // pass over its initialization within the same scope.
    case 6: {
      attach();
      VIResourceDir dir;
      parser.ParseResourceDir(0, dir);
      break;
    }
    default:
      // Values 0 and 7 land here.
      parser.Parse(file, scene);
      break;
  }
  // The file belongs to the caller, so the parser does not keep a pointer to it past this call.
  parser.file = nullptr;
}

// A scene of its own over a renderer, a dictionary and the stage's sound
// device; what the file made goes again when it goes, also when the reader
// stopped: its sounds from the device, the rest with the scene, renderer
// and dictionary.
struct OwnScene {
  // Borrowed from the stage, which other inputs use too. The destructor therefore takes out only
  // what this input added instead of emptying the device.
  VISoundDevice& sound = fuzzFrontEndStage().sound();
  // True for each slot that already held a sound before the file was read. It is filled once in
  // the constructor, and the destructor leaves those slots alone.
  bool taken[VISoundDevice::kSlots];
  std::unique_ptr<VIRaster> raster = std::make_unique<VIRaster>();
  std::unique_ptr<VIDictionary> dictionary = std::make_unique<VIDictionary>();
  std::unique_ptr<VICollide> collide = std::make_unique<VICollide>();
  std::unique_ptr<VIScene> scene = std::make_unique<VIScene>();

  // The slots are noted before anything is read, or the file's own sounds would count as the
  // stage's. The dictionary and the collider start before the scene, whose Init receives both; the
  // || chain stops at the first non-zero result. Without a renderer the raster object still
  // exists, but the scene gets null for it.
  explicit OwnScene(bool withRenderer) {
    for (int i = 0; i < VISoundDevice::kSlots; ++i) taken[i] = sound.Sound(i) != nullptr;
    if (dictionary->Init(0) != 0 || collide->Init() != 0 ||
        scene->Init(0, *dictionary, withRenderer ? raster.get() : nullptr, &sound, *collide) != 0)
      fuzzFinding("the scene does not start");
  }
  // The order matters. Sounds are released while the dictionary is alive, because ReleaseSound
  // takes it. One release need not empty a slot, so the inner loop repeats until Sound(i) is null;
  // a negative result is reported as a finding.
  ~OwnScene() {
    sound.Flush();
    for (int i = 0; i < VISoundDevice::kSlots; ++i)
      while (!taken[i] && sound.Sound(i) != nullptr)
        if (sound.ReleaseSound(i, *dictionary) < 0) fuzzFinding("a sound the file made cannot be let go");
    // A second flush, after the releases and before the scene and dictionary are taken down.
    sound.Flush();
    // The scene goes first because its Init was given the raster, the dictionary and the collider.
    // Each of those is cleared and deleted only once the scene that was started with them is gone.
    scene->Clear();
    scene.reset();
    raster->Clear();
    raster.reset();
    dictionary->Clear();
    dictionary.reset();
    collide->Clear();
    collide.reset();
  }
};

// Runs one input from start to end. own is declared first, so it is destroyed last, after the
// parser and the file. Leaving early by unwinding still runs its destructor and takes the file's
// sounds off the shared device.
void readInput(std::vector<uint8_t>& bytes, uint8_t options) {
  OwnScene own((options & 128) == 0);
  if (options & 16) {
    // The anchors are set before the file is opened, so they are in place for whichever record is
    // read. Init(4) makes room for indices 0 to 3; anchor 1 becomes (100, -50, 25) and anchor 3
    // (300, -150, 75).
    VIZone& zone = own.scene->World().Zone(0);
    if (zone.preTranslations.Init(4) != 0) fuzzFinding("no room for the zone's anchors");
    for (int i = 0; i < 4; ++i) zone.preTranslations[i] = VIVect3(100.0f * i, -50.0f * i, 25.0f * i);
  }
  {
    // The inner block ends the parser first and then the file, before the decoder pass below. A
    // file that does not open is simply passed over, and the decoder pass still runs if bit 6 asks
    // for it.
    auto file = std::make_unique<VIObjFile>();
    if (file->Open(bytes.data(), static_cast<long>(bytes.size()), static_cast<long>(bytes.size()),
                   VIObjFile::FileModeRead) == 0) {
      VIESFParse parser;
      readFile(parser, *own.scene, *file, options & 7, (options & 8) != 0);
    }
  }
  if (options & 64) {
    // A 16-byte ADPCM block decodes to 28 samples of 16 bits, which is 56 bytes. For 100 input
    // bytes that is 6 * 56 + 64 = 400. The extra 64 exceed one block's output and keep the buffer
    // from being empty when the input is shorter than a block.
    std::vector<uint8_t> pcm(bytes.size() / 16 * 56 + 64);
    // The header is skipped only when something follows it: 33 bytes leave 1 to decode, while an
    // input of exactly 32 bytes is decoded from its start. The length passed on is therefore never
    // negative.
    const int skip = bytes.size() > 32 ? 32 : 0;
    VIESFParse::AdpcmToPcm(bytes.data() + skip, static_cast<int>(bytes.size()) - skip, pcm.data(),
                           static_cast<int>(pcm.size()));
  }
}

}  // namespace

// OwnScene takes its sound device from this stage, so the stage is named here to be started ahead
// of the inputs.
FUZZ_AT_START(fuzzFrontEndStage)

FUZZ_TARGET(scene) {
  FuzzInput in(data, size);
  const uint8_t options = in.u8();
  std::vector<uint8_t> bytes = in.rest();
  // The text after the lambda narrows what counts as a refusal to the message about main-memory
  // addresses, which can come up when bit 5 selects the host's allocator.
  fuzzRefusable(
      [&] {
        // The flag is the inverse of bit 5: true, with the bit clear, means the front end's own
        // storage serves the reader.
        fuzzFrontEndRun([&] { readInput(bytes, options); }, (options & 32) == 0);
      },
      "has no main-memory address");
  return 0;
}

namespace {

// Four colours in 4 x 4 blocks (a palette of every depth holds them).
toolwriters::ScenePicture picture(int w, int h) {
  static const uint32_t kColours[4] = {0xFF0000FFu, 0xFF00FF00u, 0x80FF0000u, 0xFFFFFFFFu};
  toolwriters::ScenePicture p;
  p.width = w;
  p.height = h;
  // Pixels go in row by row. The index grows by one per block to the right or down and wraps at
  // four: pixel (5, 0) takes colour 1, (4, 4) takes colour 2 and (16, 0) takes colour 0 again.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) p.rgba.push_back(kColours[(x / 4 + y / 4) % 4]);
  return p;
}

// Only x and y are set; the third coordinate and the other fields keep the defaults of MeshVertex.
toolwriters::MeshVertex vertex(float x, float y, float u, float v, int group = 0) {
  toolwriters::MeshVertex m;
  m.pos[0] = x;
  m.pos[1] = y;
  m.uv[0] = u;
  m.uv[1] = v;
  m.colour = 0xFF8040C0u;
  m.group = static_cast<int16_t>(group);
  return m;
}

// Strip s has 4 + s vertices and uses material 0 or 1 in turn, so three strips give 4 + 5 + 6 = 15
// vertices. The vertices zigzag between y = 0 and y = 1, and their groups run 0, 1, 2 and round
// again.
toolwriters::PrimBufferRecord prim(const char* name, int32_t type, int strips) {
  toolwriters::PrimBufferRecord b;
  b.nameHash = sceneResourceId(name);
  b.type = type;
  for (int s = 0; s < strips; ++s) {
    toolwriters::PrimStrip strip;
    strip.material = s % 2;
    for (int v = 0; v < 4 + s; ++v)
      strip.vertices.push_back(vertex(static_cast<float>(v), static_cast<float>(v % 2), v * 0.25f, (v % 2) * 0.5f, v % 3));
    b.strips.push_back(strip);
  }
  return b;
}

toolwriters::CollBufferRecord coll(int32_t type) {
  toolwriters::CollBufferRecord b;
  b.type = type;
  // Type 0 is written with 0 here and the other types with 4, so the seeds cover both forms.
  b.positionBits = type == 0 ? 0 : 4;
  for (int s = 0; s < 2; ++s) {
    toolwriters::CollStrip strip;
    strip.group = s;
    strip.kind = 3 + s;
    for (int v = 0; v < 4; ++v) {
      toolwriters::CollVertex cv;
      cv.pos[0] = static_cast<float>(v);
      cv.pos[1] = static_cast<float>(s);
      cv.pos[2] = 0.5f * v;
      cv.group = static_cast<int16_t>(v % 3);
      // Vertex 1 of each strip carries flora value 2 and the other three carry -1, so both kinds
      // appear in one strip.
      cv.flora = static_cast<int8_t>(v == 1 ? 2 : -1);
      strip.vertices.push_back(cv);
    }
    b.strips.push_back(strip);
  }
  return b;
}

toolwriters::MaterialPalRecord palette(const char* name, int materials) {
  toolwriters::MaterialPalRecord pal;
  pal.nameHash = sceneResourceId(name);
  for (int m = 0; m < materials; ++m) {
    toolwriters::MaterialRecord r;
    // Material m gets m % 3 + 1 layers: four materials have 1, 2, 3 and 1. The values grow with
    // the layer, so layer 0 has zero bias and rate while layer 2 has a bias of 1.0 and a rate of
    // 0.5.
    for (int l = 0; l <= m % 3; ++l) {
      toolwriters::MaterialLayer layer;
      layer.wrap = l;
      layer.blend = m % 2;
      layer.colour = 0x80FFFFFFu;
      layer.lodBias = 0.5f * l;
      layer.uvRate[0] = 0.25f * l;
      r.layers.push_back(layer);
    }
    pal.materials.push_back(r);
  }
  return pal;
}

// Wraps the records that body writes into one finished scene file. body is called before this
// returns, so the lambdas passed in may capture their caller's locals by reference.
Bytes fileOf(const std::function<void(ObjFileWriter&)>& body) {
  ObjFileWriter w(toolwriters::kSceneFileType);
  body(w);
  return w.finish();
}

}  // namespace

namespace {

// A seed of every record family the scene writers make, at their versions.
void recordSeeds(const std::function<void(const char *, uint8_t, const Bytes &)> &add) {
  using namespace scenerecords;
  // Shared by two seeds below: the particle sprite uses it as it is, and the particle definition
  // seed changes a copy.
  const auto puff = toolwriters::puffDefinition(static_cast<int32_t>(sceneResourceId("Puff")));
  for (uint16_t v : {0, 1, 2})
    add(("simple-sprite-v" + std::to_string(v)).c_str(), v == 1 ? 128 : 0,
        fileOf([&](ObjFileWriter &w) { writeSimpleSprite(w, simpleSprite("S"), v, v == 2 ? 0 : 1); }));
  add("lod-v0-sub-sprites", 0, fileOf([](ObjFileWriter &w) {
        toolwriters::LodSpriteRecord l;
        l.nameHash = sceneResourceId("L");
        l.palette = scenerecords::palette("LPal", 1);
        // Levels name their sprites by hash, so these names must match the records written in the
        // callback. SkinLod is itself a level-of-detail sprite whose single level is Skin, which
        // nests one inside the other.
        l.levels = {{sceneResourceId("Sub"), 10.0f}, {sceneResourceId("SkinLod"), 40.0f}};
        writeLODSprite(
            w, l,
            [](ObjFileWriter &p) {
              writeSimpleSubSprite(p, subSprite("Sub", "LPal"));
              toolwriters::LodSpriteRecord s;
              s.nameHash = sceneResourceId("SkinLod");
              s.levels = {{sceneResourceId("Skin"), 20.0f}};
              writeSkinLODSprite(p, s, [](ObjFileWriter &q) { writeSkinSubSprite(q, subSprite("Skin", "LPal", 5)); });
            },
            0, 0);
      }));
  add("group-and-lights", 0, fileOf([&](ObjFileWriter &w) {
        toolwriters::GroupSpriteRecord g;
        g.nameHash = sceneResourceId("G");
        // Both members are written by the callback under the same hashes. The stream, sound and
        // particle sprites after the group are records of their own, beside it in the file.
        g.members = {{sceneResourceId("P")}, {sceneResourceId("Lamp")}};
        writeGroupSprite(w, g, [](ObjFileWriter &p) {
          writePointSprite(p, sceneResourceId("P"), 1);
          writePointLight(p, sceneResourceId("Lamp"), 5.0f, {1, 1, 1, 1});
        });
        writeStreamAudioSprite(w, sceneResourceId("Stream"), box(-5, 5), "music/river.vag", 1, 1);
        writeSoundSprite(w, sceneResourceId("Bell"), 4.0f, 0.5f, [](ObjFileWriter &s) {
          writeAdpcmSound(s, toolwriters::adpcmSoundRecord(sceneResourceId("Ding"),
                                                           toolwriters::sineTone(660.0, 24000, 280, 8000), nullptr, 24000));
        });
        writeParticleSprite(w, static_cast<int32_t>(sceneResourceId("Smoke")), 0, puff);
      }));
  add("effect-volumes", 0, fileOf([](ObjFileWriter &w) {
        toolwriters::EffectVolumeRecord v;
        v.nameHash = sceneResourceId("Rain");
        v.box = box(-20, 20);
        v.type = 1;
        v.surfaces[0] = sceneResourceId("Drop");
        writeEffectVolumeSprite(w, v, [](ObjFileWriter &r) {
          writeSurface(r, toolwriters::surfaceRecord(sceneResourceId("Drop"), picture(16, 16), 4));
        });
        // Reuses the record under a new name. It still names Drop as its surface, but no callback
        // writes one inside this second volume.
        v.nameHash = sceneResourceId("Fog");
        writeEffectVolumeSprite(w, v, nullptr, 1);
      }));
  for (uint16_t v : {0, 1, 2})
    add(("hsprite-v" + std::to_string(v)).c_str(), 0, fileOf([&](ObjFileWriter &w) {
          auto s = hsprite("H");
          // Only version 2 keeps its keyframes; the two earlier versions are written with an empty
          // animation.
          if (v < 2) s.animation.keyframes.clear();
          // The first attachment refers to the Part sprite written in the callback; the second has
          // a zero hash and -1, so it names no sprite from this seed.
          s.attachments = {{0, sceneResourceId("Part"), 1}, {0, 0, -1}};
          writeHSprite(w, s, [](ObjFileWriter &p) { writeSimpleSubSprite(p, subSprite("Part", "HPal")); }, v, v,
                       v == 2 ? 3 : v);
        }));
  add("animation-packed", 0, fileOf([](ObjFileWriter &w) {
        auto s = hsprite("H");
        // Replaces the sample's animation with a packed one built for the same skeleton. It is
        // written alone under the sprite's animation hash, without the sprite.
        s.animation = toolwriters::frontEndSwing(s.skeleton, s.skeleton.Names(), 3, VIVect3(0, 1, 0), 0.4f,
                                                 VIHSpriteAnimPacked);
        writeAnimation(w, s.animationHash, s.animation, 2);
      }));
  // Two sets of versions that go together: record 3 with header 2 and actions 1, read without a
  // renderer, and record 7 with header 4 and actions 3, read with one.
  for (uint16_t v : {3, 7}) {
    toolwriters::CharacterVersions versions;
    versions.record = v;
    versions.header = v == 3 ? 2 : 4;
    versions.actions = v == 3 ? 1 : 3;
    add(("character-v" + std::to_string(v)).c_str(), v == 3 ? 128 : 0, fileOf([&](ObjFileWriter &w) {
          writeCharacter(w, character("C"), characterParts, [](ObjFileWriter &l) {
            writeAdpcmSound(l, toolwriters::adpcmSoundRecord(sceneResourceId("Step"),
                                                             toolwriters::sineTone(220.0, 24000, 280, 8000), nullptr, 24000));
          }, versions);
        }));
  }
  add("particles-and-spells", 0, fileOf([&](ObjFileWriter &w) {
        auto d = puff;
        toolwriters::ParticleMotifRecord m;
        m.name = "Wild";
        d.motifs = {m};
        writeParticleDefinition(w, d, 1);
        for (uint16_t v : {0, 1, 2}) {
          toolwriters::SpellEffectRecord e;
          // Adding v gives the three effects different hashes, so that they do not stand in one
          // file under the same name.
          e.nameHash = static_cast<int32_t>(sceneResourceId("Fx")) + v;
          toolwriters::SpellEventRecord wait, emit, sprite;
          wait.param3 = 9;
          emit.kind = 3;
          // Refers to the particle definition written just above, while the sprite event's Flash
          // is the point light each effect writes in its own callback.
          emit.resource = static_cast<int32_t>(sceneResourceId("Puff"));
          sprite.kind = 9;
          sprite.resource = static_cast<int32_t>(sceneResourceId("Flash"));
          // Three lists of different lengths: two events, one event and none.
          e.lists = {std::vector<toolwriters::SpellEventRecord>{wait, emit}, {sprite}, {}};
          writeSpellEffect(w, e, [](ObjFileWriter &r) { writePointLight(r, sceneResourceId("Flash"), 2.0f, {1, 1, 0, 1}); },
                           v);
        }
      }));
  const auto world = [](const toolwriters::WorldVersions &v) {
    return fileOf([&](ObjFileWriter &w) {
      // The sprite is written ahead of the actor, which refers to it by the same hash.
      writeSimpleSprite(w, simpleSprite("Rock"));
      writeActor(w, sceneResourceId("Rock"), VIVect3(1, 0, 1), VIVect3(), 1.0f, 1);
      writeWorld(w, sampleBuiltWorld(), sampleZoneContents(), v);
    });
  };
  add("world", 0, world({}));
  // The same file as the seed before; only the option differs, so it goes through ParseWorld and
  // ParseZoneBase instead of Parse.
  add("world-streamed", 5, world({}));
  toolwriters::WorldVersions old;
  old.proxies = 1;
  old.room = 1;
  old.zone = 0;
  add("world-old-versions", 128, world(old));
  add("resource-directory", 6, fileOf([](ObjFileWriter &w) {
        toolwriters::writeResourceDir(w, [](ObjFileWriter &d, const auto &named) {
          for (const char *n : {"B", "A"})
            named(sceneResourceId(n), [n](ObjFileWriter &r) { writeSimpleSprite(r, simpleSprite(n)); });
        });
      }));
}

}  // namespace

FUZZ_SEEDS(scene) {
  std::vector<FuzzSeed> seeds;
  // Puts the option byte in front of the file, the order in which the target reads them. Many
  // callers pass the c_str() of a string that ends with the call or the loop pass, so a seed has
  // to hold its own copy of the name.
  auto add = [&](const char* name, uint8_t options, const Bytes& file) {
    FuzzInputWriter w;
    w.u8(options).bytes(file);
    seeds.push_back({name, w.out});
  };
  // Odd depths are read with the host's allocator and are written with 2 instead of 1 as the last
  // argument of surfaceRecord.
  for (int depth : {0, 1, 2, 3, 4}) {
    const std::string name = "surface-depth-" + std::to_string(depth);
    add(name.c_str(), depth % 2 ? 32 : 0, fileOf([&](ObjFileWriter& w) {
          writeSurface(w, toolwriters::surfaceRecord(sceneResourceId("S"), picture(32, 16), depth, depth % 2 ? 2 : 1));
        }));
  }
  add("surface-array-zone", 1 | 32, fileOf([](ObjFileWriter& w) {
        writeSurfaceArray(w, {toolwriters::surfaceRecord(sceneResourceId("A"), picture(16, 16), 0),
                              toolwriters::surfaceRecord(sceneResourceId("B"), picture(16, 32), 1)});
        writeMaterialPal(w, palette("P", 2));
      }));
  add("font", 32, fileOf([](ObjFileWriter& w) {
        toolwriters::FontRecord f = toolwriters::typefaceFontRecord(sceneResourceId("F"), 1, 1);
        // Cuts the face to its first 8 glyphs to keep the seed small. The size test matters
        // because a plain resize(8) would pad a shorter face with default glyphs.
        f.glyphs.resize(f.glyphs.size() > 8 ? 8 : f.glyphs.size());
        writeFont(w, f);
      }));
  add("materials-v0", 0, fileOf([](ObjFileWriter& w) { writeMaterialPal(w, palette("M0", 4), 0); }));
  add("materials-v1", 32, fileOf([](ObjFileWriter& w) { writeMaterialPal(w, palette("M1", 4), 1); }));
  for (int version : {0, 1, 2})
    for (int32_t type : {0, 2, 4}) {
      // Version 0 is written with type 0 only, which leaves 1 + 3 + 3 = 7 seeds.
      if (version == 0 && type != 0) continue;
      const std::string name = "prim-v" + std::to_string(version) + "-type-" + std::to_string(type);
      const toolwriters::PrimBufferRecord b = prim("Prm", type, 3);
      // Type 4 adds bits 3 and 4, giving 2 + 8 + 16 = 26: it is read with zone 0 current and its
      // four anchors set. The other types are read with no zone.
      add(name.c_str(), static_cast<uint8_t>(2 | (type == 4 ? 8 | 16 : 0)), fileOf([&](ObjFileWriter& w) {
            writePrimBuffer(w, b, static_cast<uint16_t>(version));
            // The colour buffer carries the prim buffer's hash and one colour per vertex, 15 here.
            // Both must follow the prim record if that changes.
            writeColorBuffer(w, b.nameHash, std::vector<uint32_t>(static_cast<size_t>(b.vertexCount()), 0x80402010u));
          }));
    }
  for (int version : {0, 1, 2}) {
    const std::string name = "skinned-v" + std::to_string(version);
    add(name.c_str(), 3, fileOf([&](ObjFileWriter& w) {
          writeSkinPrimBuffer(w, prim("Skn", 5, 2), static_cast<uint16_t>(version));
          writeCollBuffer(w, coll(1), 1);
        }));
  }
  for (int32_t type : {0, 1, 2, 3}) {
    const std::string name = "flora-coll-type-" + std::to_string(type);
    add(name.c_str(), static_cast<uint8_t>(4 | 8 | 16), fileOf([&](ObjFileWriter& w) {
          writeFloraPrimBuffer(w, prim("Flr", 8, 2));
          writeCollBuffer(w, coll(type), 2);
        }));
  }
  // 1200 samples are 42 whole ADPCM blocks of 28 and 24 samples over, so the last block is only
  // partly filled by the tone.
  const std::vector<int16_t> tone = toolwriters::sineTone(440.0, 24000, 1200, 9000);
  // Bit 6 decodes everything after the file's first 32 bytes, so the decoder also meets the
  // record's own fields and not just sample blocks.
  add("adpcm-sound", 64, fileOf([&](ObjFileWriter& w) {
        writeAdpcmSound(w, toolwriters::adpcmSoundRecord(sceneResourceId("Tone"), tone, nullptr, 24000));
      }));
  // The same tone serves as both channels, with a rate of 22050 although it was generated at
  // 24000.
  add("adpcm-stereo-loop", 32 | 64, fileOf([&](ObjFileWriter& w) {
        writeAdpcmSound(w, toolwriters::adpcmSoundRecord(sceneResourceId("Loop"), tone, &tone, 22050, true));
      }));
  toolwriters::TrackerSong song;
  song.channels = 2;
  // Each row holds one entry per channel, so the row width must agree with the channel count
  // above.
  song.rows = {{37, 0}, {0, 40}};
  song.instruments = {toolwriters::sineTone(220.0, 24000, 560, 8000)};
  for (uint16_t version : {0, 1}) {
    const std::string name = "tracker-music-v" + std::to_string(version);
    add(name.c_str(), 0, fileOf([&](ObjFileWriter& w) {
          writeTrackerMusic(w, toolwriters::trackerMusicRecord(sceneResourceId("Song"), song), version);
        }));
  }
  add("sound-list", 0, fileOf([&](ObjFileWriter& w) {
        toolwriters::writeSoundList(w, [&](ObjFileWriter& list) {
          writeAdpcmSound(list, toolwriters::adpcmSoundRecord(sceneResourceId("One"), tone, nullptr, 24000));
          writeTrackerMusic(list, toolwriters::trackerMusicRecord(sceneResourceId("Two"), song));
        });
      }));
  // Appends through the same add, so these seeds get their option byte in the same way.
  recordSeeds(add);
  return seeds;
}
