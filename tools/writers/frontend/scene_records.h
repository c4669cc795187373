// Writers of the scene file's sprite, skeleton, character, world, effect
// and directory records, each at a selectable version (the parser reads every
// version's layout). Skeletons and animations come from the front end's
// skeleton builders (fe_skeleton.h), worlds from the world builder
// (world_builder.h). Parts a record embeds that are records themselves
// (sub-sprites, sounds, resources) are written by callbacks, so that any
// record can stand in them.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tools/writers/frontend/fe_skeleton.h"
#include "tools/writers/frontend/feobj_writer.h"
#include "tools/writers/frontend/scene_writer.h"
#include "tools/writers/frontend/world_builder.h"

namespace toolwriters {

using RecordWriter = std::function<void(ObjFileWriter &)>;

struct SceneBox {
  float min[3] = {0, 0, 0};
  float max[3] = {0, 0, 0};
};

// ---- model sprites --------------------------------------------------------------------

struct SimpleSpriteRecord {
  uint32_t nameHash = 0;
  SceneBox box;
  float offDistance = 500.0f;          // from header version 1
  std::vector<SurfaceRecord> surfaces;  // before version 2
  MaterialPalRecord palette;
  PrimBufferRecord prim;
  CollBufferRecord coll;  // from version 1
};

// 0x2000: header (its version: the off distance from 1), surface array
// (version 0 and 1), palette, prim buffer, collision buffer (from 1).
void writeSimpleSprite(ObjFileWriter &w, const SimpleSpriteRecord &s, uint16_t version = 2,
                       uint16_t headerVersion = 1);

struct SubSpriteRecord {
  uint32_t nameHash = 0;
  uint32_t palette = 0;  // a palette's name hash read earlier; 0 none
  SceneBox box;
  PrimBufferRecord prim;
  CollBufferRecord coll;  // 0x2310 from version 1
};

// 0x2310 with a prim buffer; 0x2320 with a skinned prim buffer.
void writeSimpleSubSprite(ObjFileWriter &w, const SubSpriteRecord &s, uint16_t version = 1);
void writeSkinSubSprite(ObjFileWriter &w, const SubSpriteRecord &s);

struct FloraSpriteRecord {
  uint32_t nameHash = 0;
  SceneBox box;
  MaterialPalRecord palette;
  PrimBufferRecord prim;
};

// 0x2F00: header, palette, flora prim buffer.
void writeFloraSprite(ObjFileWriter &w, const FloraSpriteRecord &s);

struct LodLevelRecord {
  uint32_t sprite = 0;
  float distance = 0.0f;
};

struct LodSpriteRecord {
  uint32_t nameHash = 0;
  SceneBox box;
  MaterialPalRecord palette;  // version 0 only
  std::vector<LodLevelRecord> levels;
};

// 0x2A00: 0x2A10 header, the palette (version 0), the 0x2A20 part list at
// partVersion (0: sub-sprites, 1: any sprite) the callback fills, the 0x2A30
// levels.
void writeLODSprite(ObjFileWriter &w, const LodSpriteRecord &s, const RecordWriter &parts, uint16_t version = 1,
                    uint16_t partVersion = 1);
// 0x2A40: 0x2A50 header, 0x2A60 sub-sprites, 0x2A70 levels.
void writeSkinLODSprite(ObjFileWriter &w, const LodSpriteRecord &s, const RecordWriter &parts);

struct GroupMemberRecord {
  uint32_t sprite = 0;
  float angles[3] = {0, 0, 0};
  float scale = 1.0f;
  float position[3] = {0, 0, 0};
};

struct GroupSpriteRecord {
  uint32_t nameHash = 0;
  SceneBox box;
  std::vector<GroupMemberRecord> members;
};

// 0x2C00: 0x2C10 header, 0x2C20 parts, 0x2C30 members.
void writeGroupSprite(ObjFileWriter &w, const GroupSpriteRecord &s, const RecordWriter &parts);

// ---- lights, sounds, particles and effect volumes ----------------------------------------

// 0x2B00: name hash, radius, colour (red, green, blue, alpha, 0 to 1).
void writePointLight(ObjFileWriter &w, uint32_t nameHash, float radius, const std::array<float, 4> &colour);
// 0x2D00: name hash, point type.
void writePointSprite(ObjFileWriter &w, uint32_t nameHash, int32_t pointType);
// 0x2E00: name hash, box, the stream's path, looping, priority.
void writeStreamAudioSprite(ObjFileWriter &w, uint32_t nameHash, const SceneBox &box, const std::string &path,
                            int32_t looping, int32_t priority);
// 0xB100: header (radius and volume from version 1), the sound record the
// callback writes.
void writeSoundSprite(ObjFileWriter &w, uint32_t nameHash, float radius, float volume, const RecordWriter &sound,
                      uint16_t headerVersion = 1);

struct ParticleAttributesRecord {
  // friction, birthrate and its variance, lifespan and its variance,
  // velocity and its variance, start size and its variance, end size and
  // its variance, inherit velocity, delta spawn
  std::array<float, 13> values{};
  std::array<float, 4> startColourVar{};
  std::array<float, 4> endColourVar{};
  std::array<std::array<float, 4>, 32> gradient{};
  float gradientRepeat = 1.0f;
  // inner offset, inner HPR variance, outer offset, outer HPR variance,
  // nozzle axis, nozzle HPR variance
  std::array<std::array<float, 3>, 6> vectors{};
  int32_t gravity = 0;  // from body version 1
};

struct ParticleMotifRecord {
  std::string name;  // at most 31 characters
  ParticleAttributesRecord attributes;
};

struct ParticleDefinitionRecord {
  int32_t nameHash = 0;
  std::optional<SurfaceRecord> surface;  // the 0x1000 before the body
  uint32_t texture = 0;
  int32_t blendMode = 1;
  int32_t zWrite = 0;
  int32_t zTest = 1;
  int32_t textureConfiguration = 1;
  ParticleAttributesRecord attributes;
  std::vector<ParticleMotifRecord> motifs;
};

// A definition a test or the sample can see: a soft white puff rising.
ParticleDefinitionRecord puffDefinition(int32_t nameHash, uint32_t texture = 0);

// 0xC000: header, the surface when there is one, the body (0xC010) at
// bodyVersion (gravity from 1).
void writeParticleDefinition(ObjFileWriter &w, const ParticleDefinitionRecord &d, uint16_t bodyVersion = 1);
// 0xC100: header (the space flag from version 1), the definition.
void writeParticleSprite(ObjFileWriter &w, int32_t nameHash, int32_t space, const ParticleDefinitionRecord &d,
                         uint16_t headerVersion = 1);

struct EffectVolumeRecord {
  uint32_t nameHash = 0;
  SceneBox box;
  int32_t type = 0;
  float p[5] = {0, 0, 20.0f, 1.0f, 1.0f};  // p1 to p5 (p5 the density)
  uint32_t surfaces[2] = {0, 0};
  uint32_t flags = 0;  // from volume version 2
};

// 0xC300: header, the 0xC320 resources when the callback is given, the
// 0xC330 volume.
void writeEffectVolumeSprite(ObjFileWriter &w, const EffectVolumeRecord &v, const RecordWriter &resources = nullptr,
                             uint16_t volumeVersion = 2);

// ---- hierarchical sprites and animations ----------------------------------------------

// 0x2400: detail distances and limits from version 1, fixed scales from 2.
void writeHierarchy(ObjFileWriter &w, const FeSkeleton &skeleton, uint16_t version = 2);
// 0x2450: the skeleton's trigger names as ids.
void writeTriggers(ObjFileWriter &w, const std::vector<std::string> &triggers);

struct AttachmentRecord {
  int32_t kind = 0;  // 0 simple, 1 skin
  uint32_t sprite = 0;
  int32_t node = -1;  // -1: a skin over the whole skeleton
};

// 0x2500.
void writeAttachments(ObjFileWriter &w, const std::vector<AttachmentRecord> &attachments);
// 0x2600: speed and playback type from version 1, the format from 2,
// keyframes from 3 (an earlier version must have none).
void writeAnimation(ObjFileWriter &w, uint32_t nameHash, const FeAnimation &a, uint16_t version = 3);
// 0x5000: pairs of reference id and node number.
void writeRefMap(ObjFileWriter &w, uint32_t nameHash, const std::vector<std::pair<int32_t, int32_t>> &pairs);
// The skeleton's pairs: each node's reference id and number.
std::vector<std::pair<int32_t, int32_t>> skeletonPairs(const FeSkeleton &skeleton);

struct HSpriteRecord {
  uint32_t nameHash = 0;
  SceneBox box;
  std::vector<SurfaceRecord> surfaces;  // version 0
  MaterialPalRecord palette;
  FeSkeleton skeleton;
  uint32_t refMap = 0;
  std::vector<AttachmentRecord> attachments;
  uint32_t animationHash = 0;
  FeAnimation animation;
};

// 0x2200: header, surfaces (version 0), palette, 0x2220 parts, hierarchy,
// reference map, triggers (from version 2), attachments, animation.
void writeHSprite(ObjFileWriter &w, const HSpriteRecord &s, const RecordWriter &parts, uint16_t version = 2,
                  uint16_t hierarchyVersion = 2, uint16_t animationVersion = 3);

// ---- characters -----------------------------------------------------------------------

struct CharacterActionRecord {
  uint32_t animation[2] = {0, 0};
  int32_t id = 0;
  float speed = 1.0f;
  int32_t playbackType = 0;
  uint32_t sound[2] = {0, 0};
  float volume[2] = {1.0f, 1.0f};
  float pitch[2] = {0.0f, 0.0f};
};

struct CharacterEmitterRecord {
  uint32_t definition = 0;
  int32_t mode = 0;
  int32_t flags = 0;
  int32_t node = 0;
  int32_t followNode = 0;
  int32_t animation = 0;
  int32_t trigger = 0;
  int32_t duration = 0;
};

struct CharacterRecord {
  uint32_t nameHash = 0;
  SceneBox box;
  int32_t race = 9;
  int32_t sex = 0;
  float scale = 1.0f;
  int32_t itemsAllowed = 1;
  std::vector<SurfaceRecord> surfaces;  // before version 3
  MaterialPalRecord palette;
  uint32_t materialMap = 0;
  std::vector<std::pair<int32_t, int32_t>> materialPairs;
  FeSkeleton skeleton;  // its skeleton type, node ids and attach slots too
  uint32_t skeletonMap = 0;
  std::vector<std::pair<uint32_t, FeAnimation>> animations;
  std::vector<std::pair<uint32_t, int32_t>> skins;  // sprite, slot
  std::vector<CharacterActionRecord> actions;
  std::vector<std::array<int32_t, 3>> textureSlots;  // slot, palette entry, layer
  uint32_t continuousSound = 0;
  float continuousVolume = 1.0f;
  std::vector<ParticleDefinitionRecord> definitions;
  std::vector<CharacterEmitterRecord> emitters;
  // As stored, for readers' tests: node-id and attach-slot entries written
  // after the skeleton's own.
  std::vector<std::pair<int32_t, int32_t>> extraNodeIds;
  std::vector<std::pair<int32_t, int32_t>> extraAttachSlots;
};

struct CharacterVersions {
  uint16_t record = 7;
  uint16_t header = 4;
  uint16_t actions = 3;
  uint16_t nodeIds = 1;
  uint16_t hierarchy = 2;
  uint16_t animation = 3;
};

// 0x2700 with the sub-objects its version holds; the sound list (from 4)
// and the part list are written by the callbacks.
void writeCharacter(ObjFileWriter &w, const CharacterRecord &c, const RecordWriter &parts,
                    const RecordWriter &sounds = nullptr, const CharacterVersions &v = {});

// ---- spell effects --------------------------------------------------------------------

struct SpellEventRecord {
  uint32_t kind = 1;
  int32_t param1 = 0;
  int32_t resource = 0;  // a name hash for kinds 3, 8, 9 and 11
  int32_t param3 = 0;
  int32_t param4 = 0;
  float values[6] = {0, 0, 0, 0, 0, 0};
};

struct SpellEffectRecord {
  int32_t nameHash = 0;
  std::array<std::vector<SpellEventRecord>, 3> lists;  // caster, target, secondary
};

// 0xC200: header, the 0xC230 resources (from version 1, when given), the
// three event lists (0xC210).
void writeSpellEffect(ObjFileWriter &w, const SpellEffectRecord &e, const RecordWriter &resources = nullptr,
                      uint16_t version = 2);

// ---- actors and resource directories ---------------------------------------------------

// 0x6000: the sprite's name hash, location, orientation, scale (a word not
// used after the hash from version 1, four bytes not used from 2).
void writeActor(ObjFileWriter &w, uint32_t sprite, const VIVect3 &location, const VIVect3 &orientation, float scale,
                uint16_t version = 2);

// 0x9000, sorted by name hash.
void writeResourceTable(ObjFileWriter &w, std::vector<VIResourceElem> entries);
// 0xA000: 0xA010 with the resources the callback writes, each recorded by
// the hash the callback gives through `named`, then their table.
using NamedRecordWriter = std::function<void(ObjFileWriter &, const std::function<void(uint32_t, const RecordWriter &)> &)>;
void writeResourceDir(ObjFileWriter &w, const NamedRecordWriter &resources);

// ---- worlds ---------------------------------------------------------------------------

struct ZoneActorRecord {
  uint32_t sprite = 0;
  VIVect3 location;
  VIVect3 orientation;
  float scale = 1.0f;
  // Light added to the actor's own (red, green, blue, alpha bytes): none.
  uint32_t colour = 0xFF000000u;
};

struct StaticLightingRecord {
  int32_t slot = 0;  // the room's static actor
  std::vector<std::pair<uint32_t, std::vector<uint32_t>>> buffers;  // prim buffer, colours
};

struct ZoneContents {
  // The zone's resource list: each named record also enters the zone's
  // resource table at its place in the file.
  NamedRecordWriter resources;
  std::vector<std::vector<ZoneActorRecord>> roomActors;         // per room
  std::vector<std::vector<StaticLightingRecord>> roomLightings;  // per room
  RecordWriter floraModels;  // the sprite records of the model list
  int floraModelCount = 0;
};

struct WorldVersions {
  uint16_t base = 2;
  uint16_t header = 1;
  uint16_t proxies = 2;
  uint16_t zone = 1;
  uint16_t room = 2;
  // As stored, for readers' tests: the terrain bytes written (-1: the
  // plan's cell count) and a number added to each room's vertex total.
  int terrainCells = -1;
  int vertexSlack = 0;
};

// 0x8000: the zones' objects in 0x8100 (each zone's resources, then its
// base), then the 0x8200 base. Each zone's resource table names its named
// resources where they lie, and each room's static-table entry (unless the
// plan gives one) its actor list and its lighting list, so that the
// streaming loader can bring a zone in piece by piece. Zones without contents are written with
// empty lists. The world must be the file's last top-level record.
void writeWorld(ObjFileWriter &w, const BuiltWorld &world, const std::vector<ZoneContents> &contents,
                const WorldVersions &v = {});

}  // namespace toolwriters
