// VIESFParse: the reader of scene files, the object files (file type 0xAB4F)
// that hold everything the front end shows or plays. It walks the object tree
// and builds each resource in the store that owns it inside one VIScene:
// surfaces, fonts, material palettes, prim and colour buffers in the scene's
// renderer, collision buffers in its collision system, sounds in its sound
// device. Named resources are registered in the scene's dictionary; a name
// met again yields the resource already loaded.
//
// Records are outside input. Every count, size and index a record declares is
// checked against the record's body before anything is built from it: a
// palette of more than 256 entries, rows longer than the row buffers (2,048
// bytes for surfaces, 256 for fonts) or shorter than their pixels, a depth or
// store without a conversion, strips or vertices or colours that differ from
// what the body holds, strips of more than 24 vertices, vertex groups outside
// the 32 pre-translations (or the zone's table), bone indices of 80 or more,
// materials of more than three layers are refused with -1.
//
// Sounds: an ADPCM record's header holds channels, blocks of 16 bytes per
// channel, sample rate, volume, pan and loop; it becomes a wave of (blocks -
// 1 - loop) x 28 frames, whose data the record holds exactly. A tracker
// music's header holds volume and pan (from version 1) and the sample bank,
// its data the module. Either is a slot of the sound device.
//
// Sprites, animations, reference maps, particle definitions and spell
// effects are built in the scene's pools; a world record fills the scene's
// world, reading each zone's objects at the file offsets its base names.
// Besides the bounds of the geometry records, a record is refused with -1
// before it builds anything when it names more levels or members than a
// composite holds (5), more detail distances than a skeleton keeps (3),
// materials beyond its palette, a parent or reference-map node outside the
// skeleton, an animation without frames, a character table index outside
// its table, an emitter on a missing node; a world tree reference outside
// its arrays or in a cycle, a leaf's zone or room out of range, more proxies
// than zones, zone objects outside the file, room or actor slots out of
// range, portals whose vertices differ from the declared total, terrain
// that is not one profile byte (below 22) per cell, flora entries outside
// their models and distributions, a resource table out of hash order or
// outside the file, and a spell-effect list longer than its record.
//
// Failures are -1 passed up unchanged; what was created before a failure
// stays in its store and in the dictionary.
#pragma once

#include <cstddef>
#include <cstdint>

#include "frontend/core/base/viarray.h"
#include "frontend/core/math/vicolor.h"
#include "frontend/core/files/viesfbody.h"
#include "frontend/core/files/visceneparse.h"
#include "frontend/core/render/visurface.h"

class VIObjFile;
class VIScene;
class VIRaster;
class VISoundDevice;
class VICollide;
class VIDictionary;
struct VIZone;
struct VIMaterial;
struct VIVect3;
struct VIBBox;
struct VIResource;
class VIPrimBuffer;
class VILODSprite;
class VIGroupSprite;
class VIHSprite;
class VICSprite;
class VISprite;
class VIWorld;
class VIWorldTree;
class VIZoneTree;
class VIZoneRoom;
class VIZoneRadialFlora;
class VIParticleDefinition;
class VIParticleAttributes;
struct VIZoneStaticTableElem;

class VIESFParse {
 public:
  static constexpr unsigned int kFileType = 0xAB4F;
  static constexpr int kColorTableSize = 256;
  static constexpr int kSurfaceRowBytes = 2048;
  static constexpr int kFontRowBytes = 256;
  static constexpr int kMaxStripVertices = 24;
  static constexpr int kMaxVertexGroups = 32;
  static constexpr int kMaxBones = 80;

  VIESFParse();
  ~VIESFParse();
  VIESFParse(const VIESFParse &) = delete;
  VIESFParse &operator=(const VIESFParse &) = delete;

  int SetPermResource(int perm);
  void SetProgressCallback(void (*callback)(void *), void *user);

  // ---- entry operations ----
  int Parse(const char *name, VIScene &scene);
  int Parse(VIObjFile &file, VIScene &scene);
  int ParseZoneResource(VIObjFile &file, int zone, VIScene &scene);
  // A file of exactly one object: the sprite's handle, the sound's slot.
  int ParseSprite(const char *name, VIScene &scene);
  int ParseSound(const char *name, VIScene &scene);
  int ParseWorld(const char *name, int baseOnly, VIScene &scene);
  int ParseResourceFile(const char *name, int skip, VIScene &scene, VIResourceDir &dir);
  // Zone `zone`'s base (at its base offset) or resources (at its resources
  // offset) from an open file, as the streaming loader brings a zone in.
  int ParseZoneBase(VIObjFile &file, int zone, VIScene &scene);

  // ---- dispatchers: one object from the current position ----
  int ParseObject();
  int ParseZoneResource();
  int ParseSprite();
  int ParseSound();
  int ParseSubSprite();

  // ---- textures and fonts ----
  int ParseSurfaceObj();
  int ParseSurface();
  int ParseSurfaceArrayObj();
  int ParseSurfaceArray();
  int ParseSurfaces(VIArray<int> &handles);
  int ParseFontObj();
  // One row of count pixels from the named source depth into a store; 0, or
  // -1 for a store the depth has no conversion to.
  int Convert4(VIPixelStore &store, unsigned char *src, unsigned char *dst, int count);
  int Convert8(VIPixelStore &store, unsigned char *src, unsigned char *dst, int count);
  int Convert16(VIPixelStore &store, unsigned char *src, unsigned char *dst, int count);
  int Convert24(VIPixelStore &store, unsigned char *src, unsigned char *dst, int count);
  int Convert32(VIPixelStore &store, unsigned char *src, unsigned char *dst, int count);
  // Bytes a row of count pixels of a source depth takes; -1 for a depth
  // outside 0-4.
  static long SourceRowBytes(int depth, long count);
  // The size of the level after one of w x h: each side halved, at least 1.
  static void NextMipSize(int &w, int &h);

  // ---- materials ----
  int ParseMaterialPalObj();
  int ParseMaterialPal();
  int ParseMaterial(VIMaterial *material);
  int ParseMaterial();

  // ---- geometry and collision buffers ----
  int ParsePrimBuffer();
  int ParsePrimBufferObjV0();
  int ParseSkinPrimBuffer();
  int ParseSkinPrimBufferObjV0();
  int ParseFloraPrimBuffer();
  int ParseColorBuffer();
  int ParseCollBuffer();

  // ---- sounds ----
  int ParseAdpcmObj();
  int ParseXmObj();
  int ParseSoundArray();
  // Decodes whole 16-byte ADPCM blocks of the first `size` bytes at src into
  // 16-bit little-endian samples at dst, writing at most `capacity` bytes;
  // stops before a block whose filter is not 0-4. Returns the bytes written.
  static int AdpcmToPcm(const void *src, int size, void *dst, int capacity);

  // ---- model sprites ----
  int ParseSimpleSpriteObj();
  int ParseSimpleSubSpriteObj();
  int ParseSkinSubSpriteObj();
  int ParseFloraSpriteObj();
  int ParseLODSpriteObj();
  int ParseSkinLODSpriteObj();
  int ParseGroupSpriteObj();
  int ParseLODSpriteSpriteArray();
  int ParseLODSpriteLevels(VILODSprite &sprite);
  int ParseSkinLODSpriteSpriteArray();
  int ParseSkinLODSpriteLevels(VILODSprite &sprite);
  int ParseGroupSpriteSpriteArray();
  int ParseGroupSpriteMembers(VIGroupSprite &sprite);

  // ---- lights, sounds, particles and effect volumes ----
  int ParsePointLightObj();
  int ParsePointSpriteObj();
  int ParseStreamAudioSpriteObj();
  int ParseSoundSpriteObj();
  int ParseParticleSpriteObj();
  int ParseEffectVolumeSpriteObj();

  // ---- hierarchical sprites and animations ----
  int ParseHSpriteObj();
  int ParseHSpriteSpriteArray();
  int ParseHSpriteHierarchy(VIHSprite &sprite);
  int ParseHSpriteTriggers(VIHSprite &sprite);
  int ParseHSpriteAttachments(VIHSprite &sprite);
  int ParseHSpriteAnimObj();
  int ParseHSpriteAnim();
  int ParseHSpriteAnimArray();
  int ParseRefMap();

  // ---- characters ----
  int ParseCSpriteObj();
  int ParseCSpriteSpriteArray();
  int ParseCSpritePartDefinitions();
  int ParseCSpriteSkinList(VICSprite &sprite);
  int ParseCSpritePlayList(VICSprite &sprite);
  int ParseCSpriteNodeIDList(VICSprite &sprite);
  int ParseCSpriteASlotList(VICSprite &sprite);
  int ParseCSpriteTSlotList(VICSprite &sprite);
  int ParseCSpriteContSound(VICSprite &sprite);
  int ParseCSpritePartEmitters(VICSprite &sprite);

  // ---- worlds, zones, actors, static lighting and resource directories ----
  int ParseWorldObj(int baseOnly);
  int ParseWorld(int baseOnly);
  int ParseWorldBase(VIWorld &world);
  int ParseWorldBaseHeader(VIWorld &world);
  int ParseWorldZoneProxies(VIWorld &world);
  int ParseWorldTree(VIWorldTree &tree);
  int ParseWorldRegions(VIWorld &world);
  int ParseWorldZones(VIWorld &world);
  int ParseZoneBaseObj();
  int ParseZoneBase(unsigned long offset);
  int ParseZoneTree(VIZoneTree &tree);
  int ParseZonePreTranslations(VIZone &zone);
  int ParseZoneRooms(VIZone &zone);
  int ParseZoneRoom(VIZoneRoom &room);
  int ParseZoneStaticTable(VIArray<VIZoneStaticTableElem> &table);
  int ParseZoneFlora();
  int ParseZoneFloraSpriteArray(VIZoneRadialFlora &flora);
  int ParseZoneFloraSets(VIZoneRadialFlora &flora);
  int ParseResourceTable(VIArray<VIResourceElem> &table);
  int ParseZoneResources();
  int ParseZoneActors();
  int ParseZoneStaticLightings();
  int ParseZoneRoomActorsObj();
  int ParseZoneRoomStaticLightingsObj();
  int ParseZoneActor();
  int ParseStaticLighting(VIArray<int32_t> &actors);
  int ParseStaticLightingObj(VIArray<int32_t> &actors);
  int ParseActorObj();
  int ParseActor();
  int ParseResourceDirObj(int skip, VIResourceDir &dir);
  int ParseResourceDir(int skip, VIResourceDir &dir);

  // ---- particle definitions and spell effects ----
  int ParseParticleDefinitionObj();
  int ParseParticleDefinition();
  int ParseParticleDefinition(VIObjFile &f, VIParticleDefinition &definition);
  int ParseSpellEffectObj();

  // The limits the parser holds records to (the runtime's fixed tables).
  static constexpr int kMaxLevels = 5;
  static constexpr int kMaxMembers = 5;
  static constexpr int kMaxDetailDistances = 3;
  static constexpr int kStreamPathChars = 127;
  static constexpr int kSpellEventBytes = 44;

  // ---- fields ----
  int32_t perm = 1;
  void (*progressCallback)(void *) = nullptr;
  void *progressUser = nullptr;
  VIRaster *raster = nullptr;
  VISoundDevice *soundDevice = nullptr;
  VICollide *collide = nullptr;
  VIScene *scene = nullptr;
  VIZone *zone = nullptr;
  VIDictionary *dictionary = nullptr;
  VIObjFile *file = nullptr;
  VIColor32 colorTable[kColorTableSize];

 private:
  // The scene's stores, the zone and the file, as every entry operation
  // starts; zoneIndex -1 for none. -1 when the zone does not exist.
  int begin(VIObjFile &f, VIScene &s, int zoneIndex);
  // Clears the scene-related fields after a successful entry operation.
  void finish();
  // The path forms: opens the file, checks its type (and, when one is set,
  // its object count), runs the body and closes the file.
  int parsePath(const char *name, VIScene &s, bool single, int (VIESFParse::*body)(int), int arg);
  int parseWholeEntry(int);
  int parseSpriteEntry(int);
  int parseSoundEntry(int);
  int parseWorldEntry(int baseOnly);
  int parseResourceDirEntry(int skip);
  // Enters the next object whatever its type.
  int enterAny(unsigned short &type, unsigned short &version);
  // Enters and leaves the next object unread.
  int skipObject();
  // The start every sprite record shares: 1 with the handle when the hash
  // names a registered resource of the type (the caller leaves the record),
  // 0 with a new sprite of the kind registered under the hash, -1 for a
  // hash registered with another type or a sprite that cannot be made.
  int startSprite(unsigned int hash, int resourceType, int spriteType, int &handle, VISprite *&sprite);
  // The levels (0x2A30, 0x2A70) or members (0x2C30) leaf of a composite.
  int readLevels(unsigned short type, VILODSprite &sprite);
  // The prim buffer just read draws only materials of the palette.
  bool sectionsInPalette(int primBuffer, int palette) const;
  // The record a sub-sprite (simple or skinned) shares: its hash, the hash
  // of a palette read earlier, its box and its geometry through primBuffer;
  // the sprite made is left to the caller through sprite and handle (0), or
  // the record ends here (1: already registered; -1: a failure).
  // The opening a composite sprite (LOD, skinned LOD, group) shares: the
  // record of the tag with its hash and box, registered and bounded as
  // startSprite answers.
  int openCompositeSprite(unsigned short tag, int resourceType, int spriteType, int &handle, VISprite *&sprite);
  // The opening of a sprite record once entered: its body with the name hash
  // and box, and the record's end.
  int readSpriteOpening(uint32_t &hash, VIBBox &box);
  template <class Sprite>
  int readSubSprite(int resourceType, int spriteType, int (VIESFParse::*primBuffer)(), int &handle, Sprite *&sprite);
  // A zone's resources object (0x3000) at an offset: the resource list, the
  // room actors and the room static lightings.
  int readZoneResources(unsigned long offset);
  // The sub-objects of the container just entered, each through a reader;
  // the container is left.
  int eachSub(int (VIESFParse::*reader)());
  int readAttributeBlock(VIESFBody &body, VIParticleAttributes &attributes, unsigned short version);
  int readDirectory(int skip, VIResourceDir &dir);
  // The resource table leaf just entered: sorted by hash, and (a
  // directory's) every entry within the file.
  int readResourceTable(VIArray<VIResourceElem> &table, bool inThisFile);
  void progress();
  // Leaves the current object and returns the result.
  int leave(int result);
  // Enters the next object and checks its type; -1 (entered or not) when
  // it is another.
  int enter(unsigned short type, unsigned short &version);
  // The registration rule: 1 with the handle when the hash is registered with
  // the expected type, 0 when it is not registered (or is 0), -1 when it is
  // registered with another type.
  int lookUp(unsigned int hash, int type, int &handle) const;
  int reg(VIResource &resource, unsigned int hash, int type, int handle);
  // The record operation of a sprite type (entered by the caller).
  int spriteRecord(unsigned short type);
  int readRefMap(int nodeLimit);
  int ParseZoneRoomActors();
  int ParseZoneRoomStaticLightings();
  VIResourceDir *resourceDir = nullptr;
  // Reads the whole body of the leaf just entered into the scratch buffer.
  int loadBody(VIESFBody &body);
  int readPalette(VIESFBody &body, int &count);
  int convertRow(int depth, VIPixelStore store, unsigned char *src, unsigned char *dst, int count);
  // Whether rows of the depth convert into the store.
  bool converts(int depth, VIPixelStore store);
  // The prim-buffer records after their type check: kind 0 plain, 1 skinned,
  // 2 flora.
  int readPrimBuffer(int kind, unsigned short version);
  int readPrimBufferV0(int kind);
  // The strips of a prim-buffer record hold exactly the declared strips,
  // vertices and material sections, within the strip limit, with vertex
  // groups and bones the draw path can index.
  bool primStripsHold(VIESFBody strips, int type, int32_t materials, int32_t stripCount, int32_t vertices) const;
  // Writes the strips (already checked) into the locked buffer, a material
  // section for each run of strips of one material.
  int fillPrimStrips(VIPrimBuffer &pb, VIESFBody &body, int type, int32_t strips, int32_t materials,
                     bool sectionProgress);
  // The current zone's pre-translations: 1 with the table, 0 without one.
  int zoneTable(int &count, VIVect3 *&offsets) const;
  // A vertex group names one of the 32 pre-translations, and one of the
  // zone's when a zone with a table is being read.
  bool groupAllowed(int group) const;

  unsigned char *scratch = nullptr;
  size_t scratchSize = 0;
};

// Installs the scene-file parser behind the file layer's seam (the compressed
// container, the streaming loader and the battle music reach it there). The
// front end does so as it starts.
void VIESFParseInstall();
