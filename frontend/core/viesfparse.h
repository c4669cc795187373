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
// Failures are -1 passed up unchanged; what was created before a failure
// stays in its store and in the dictionary. Object types whose records this
// reader does not build yet fail with a line naming the type.
#pragma once

#include <cstddef>
#include <cstdint>

#include "frontend/core/viarray.h"
#include "frontend/core/vicolor.h"
#include "frontend/core/viesfbody.h"
#include "frontend/core/visceneparse.h"
#include "frontend/core/visurface.h"

class VIObjFile;
class VIScene;
class VIRaster;
class VISoundDevice;
class VICollide;
class VIDictionary;
struct VIZone;
struct VIMaterial;
struct VIVect3;
struct VIResource;
class VIPrimBuffer;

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

  // ---- dispatchers: one object from the current position ----
  int ParseObject();
  int ParseZoneResource();
  int ParseSprite();
  int ParseSound();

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
  // A record whose reader this parser does not have: says so, -1.
  static int noReader(unsigned short type);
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
