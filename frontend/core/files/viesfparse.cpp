/*
 * Drives the reading of scene files: it binds the parser to a scene and a file, walks the objects
 * and hands each to the method for its type tag. An entry operation calls begin, which stores the
 * scene's subsystems in fields the record methods use, then runs a dispatcher, and calls finish
 * once that has succeeded. A dispatcher enters an object with ReadBegin, and the method it picks
 * has to leave it again, as leave does. The path forms share parsePath, which receives the actual
 * work as a member function. Registration, body loading and vertex-group checks serve the record
 * methods, and the hooks at the end let the file layer use the parser.
 */
#include "frontend/core/files/viesfparse.h"

#include <climits>

#include "frontend/core/scene/vidictionary.h"
#include "frontend/core/files/viesfbody.h"
#include "frontend/core/base/viimage.h"
#include "frontend/core/base/vimem.h"
#include "frontend/core/files/viobjfile.h"
#include "frontend/core/render/viraster.h"
#include "frontend/core/scene/viscene.h"
#include "platform/log.h"

static_assert(sizeof(VIColor32) == 4, "the colour table is read as bytes red, green, blue, alpha");

VIESFParse::VIESFParse() {
  for (VIColor32 &c : colorTable) c = VIColor32(0, 0, 0, 255);
}

VIESFParse::~VIESFParse() { VIMemFree(scratch); }

int VIESFParse::SetPermResource(int p) {
  perm = p;
  return 0;
}

void VIESFParse::SetProgressCallback(void (*callback)(void *), void *user) {
  progressCallback = callback;
  progressUser = user;
}

void VIESFParse::progress() {
  if (progressCallback) progressCallback(progressUser);
}

// ---- entry operations ----

int VIESFParse::begin(VIObjFile &f, VIScene &s, int zoneIndex) {
  // These are borrowed pointers, so the scene and the file must outlive the entry operation.
  raster = s.GetRaster();
  soundDevice = s.GetSoundDevice();
  collide = s.GetCollide();
  dictionary = s.GetDictionary();
  scene = &s;
  // Cleared first, so that a bad index does not leave the zone of an earlier call current.
  zone = nullptr;
  file = &f;
  if (zoneIndex >= 0) {
    if (zoneIndex >= s.World().NumZones()) return -1;
    zone = &s.World().Zone(zoneIndex);
  }
  return 0;
}

// The perm setting, the callback, the colour table and the scratch buffer stay, so the parser can
// go on to another file without being set up again.
void VIESFParse::finish() {
  raster = nullptr;
  soundDevice = nullptr;
  collide = nullptr;
  scene = nullptr;
  zone = nullptr;
  dictionary = nullptr;
  file = nullptr;
}

int VIESFParse::Parse(VIObjFile &f, VIScene &s) {
  begin(f, s, -1);
  if (f.FileType() != kFileType || parseWholeEntry(0) < 0) return -1;
  finish();
  return 0;
}

int VIESFParse::ParseZoneResource(VIObjFile &f, int zoneIndex, VIScene &s) {
  if (begin(f, s, zoneIndex) < 0) return -1;
  if (f.FileType() != kFileType) return -1;
  for (unsigned int i = 0, n = f.NumObjects(); i < n; ++i) {
    if (ParseZoneResource() < 0) return -1;
  }
  finish();
  return 0;
}

int VIESFParse::parsePath(const char *name, VIScene &s, bool single, int (VIESFParse::*body)(int), int arg) {
  VIObjFile f;
  begin(f, s, -1);
  int result = -1;
  if (f.Open(name, VIObjFile::FileModeRead) >= 0) {
    // The result may be a sprite handle or sound slot, so any value from 0 up is passed through;
    // only negative ones mean failure.
    if (f.FileType() == kFileType && (!single || f.NumObjects() == 1)) result = (this->*body)(arg);
    // A failed close discards even a good result.
    if (f.Close() < 0) result = -1;
  }
  // The object file ends here whatever happened: nothing may point at it.
  file = nullptr;
  if (result >= 0) finish();
  return result < 0 ? -1 : result;
}

int VIESFParse::parseWholeEntry(int) {
  for (unsigned int i = 0, n = file->NumObjects(); i < n; ++i) {
    if (ParseObject() < 0) return -1;
  }
  return 0;
}

int VIESFParse::parseSpriteEntry(int) { return ParseSprite(); }

int VIESFParse::parseSoundEntry(int) {
  // Without a sound device the record is skipped and no slot exists to give.
  if (!soundDevice) return -1;
  return ParseSound();
}

int VIESFParse::parseWorldEntry(int baseOnly) {
  VIZone *outer = zone;
  const int r = ParseWorld(baseOnly);
  // Whatever zone ParseWorld leaves current, the earlier one is put back, on failure as well.
  zone = outer;
  return r;
}

int VIESFParse::parseResourceDirEntry(int skip) {
  if (!resourceDir) return -1;
  return ParseResourceDir(skip, *resourceDir);
}

int VIESFParse::Parse(const char *name, VIScene &s) {
  return parsePath(name, s, false, &VIESFParse::parseWholeEntry, 0);
}

int VIESFParse::ParseSprite(const char *name, VIScene &s) {
  return parsePath(name, s, true, &VIESFParse::parseSpriteEntry, 0);
}

int VIESFParse::ParseSound(const char *name, VIScene &s) {
  return parsePath(name, s, true, &VIESFParse::parseSoundEntry, 0);
}

int VIESFParse::ParseWorld(const char *name, int baseOnly, VIScene &s) {
  return parsePath(name, s, true, &VIESFParse::parseWorldEntry, baseOnly);
}

int VIESFParse::ParseResourceFile(const char *name, int skip, VIScene &s, VIResourceDir &dir) {
  // The body functions parsePath can call take a single int, so the directory travels in this
  // field. It is set just for the duration of the call, and parseResourceDirEntry refuses to run
  // without it.
  resourceDir = &dir;
  const int r = parsePath(name, s, false, &VIESFParse::parseResourceDirEntry, skip);
  resourceDir = nullptr;
  return r;
}

int VIESFParse::ParseZoneBase(VIObjFile &f, int zoneIndex, VIScene &s) {
  // begin accepts a negative index as "no zone", so it is refused separately here, before zone is
  // dereferenced below.
  if (begin(f, s, zoneIndex) < 0 || zoneIndex < 0 || f.FileType() != kFileType) return -1;
  if (ParseZoneBase(static_cast<unsigned long>(zone->baseOffset)) < 0) return -1;
  finish();
  return 0;
}

// ---- dispatchers ----

int VIESFParse::leave(int result) {
  // The object is left even when the result is already a failure, and a failure to leave it
  // overrides any result.
  if (file->ReadEnd() < 0) return -1;
  return result;
}

int VIESFParse::enter(unsigned short type, unsigned short &version) {
  unsigned short t;
  if (file->ReadBegin(t, version) < 0) return -1;
  // On a mismatch the object stays entered, so a caller cannot take -1 as leave to try another
  // type at the same place.
  return t == type ? 0 : -1;
}

namespace {

// Sprite records, wherever a sprite may stand.
bool isSpriteType(unsigned short t) {
  // These tags must match the cases of spriteRecord. A tag listed only here would fail there with
  // -1; one listed only there would be passed over by ParseObject as unknown.
  switch (t) {
    case 0x2000: case 0x2200: case 0x2700: case 0x2A00: case 0x2B00: case 0x2C00:
    case 0x2D00: case 0x2E00: case 0x2F00: case 0xB100: case 0xC100: case 0xC300:
      return true;
    default:
      return false;
  }
}

}  // namespace

int VIESFParse::ParseObject() {
  progress();
  unsigned short type, version;
  if (file->ReadBegin(type, version) < 0) return -1;
  int r;
  switch (type) {
    case 0x1000: r = ParseSurfaceObj(); break;
    case 0x1001: r = ParseSurfaceArrayObj(); break;
    // Without a renderer there is nowhere to build a palette, so the record is left unread and
    // counts as success.
    case 0x1110: r = raster ? ParseMaterialPalObj() : leave(0); break;
    case 0x2600: r = ParseHSpriteAnimObj(); break;
    case 0x6000: r = ParseActorObj(); break;
    case 0x7000: r = ParseFontObj(); break;
    case 0x8000: r = ParseWorldObj(0); break;
    case 0xA000: {
      // The directory is read into a local and dropped; ParseResourceFile is the way to keep one.
      VIResourceDir dir;
      r = ParseResourceDirObj(0, dir);
      break;
    }
    case 0xB000: r = ParseAdpcmObj(); break;
    case 0xB030: r = ParseXmObj(); break;
    case 0xC000: r = ParseParticleDefinitionObj(); break;
    case 0xC200: r = ParseSpellEffectObj(); break;
    default:
      // An unknown type is left unread and counts as success, so the walk goes on to the next
      // object.
      r = isSpriteType(type) ? spriteRecord(type) : leave(0);
      break;
  }
  return r < 0 ? -1 : 0;
}

int VIESFParse::spriteRecord(unsigned short type) {
  switch (type) {
    case 0x2000: return ParseSimpleSpriteObj();
    case 0x2200: return ParseHSpriteObj();
    case 0x2700: return ParseCSpriteObj();
    case 0x2A00: return ParseLODSpriteObj();
    case 0x2B00: return ParsePointLightObj();
    case 0x2C00: return ParseGroupSpriteObj();
    case 0x2D00: return ParsePointSpriteObj();
    case 0x2E00: return ParseStreamAudioSpriteObj();
    case 0x2F00: return ParseFloraSpriteObj();
    case 0xB100: return ParseSoundSpriteObj();
    case 0xC100: return ParseParticleSpriteObj();
    case 0xC300: return ParseEffectVolumeSpriteObj();
    default: return -1;
  }
}

int VIESFParse::ParseZoneResource() {
  progress();
  unsigned short type, version;
  if (file->ReadBegin(type, version) < 0) return -1;
  int r;
  switch (type) {
    case 0x1001: r = ParseSurfaceArrayObj() < 0 ? -1 : 0; break;
    case 0x1110: r = raster ? ParseMaterialPalObj() : leave(0); break;
    case 0x2310: r = ParseSimpleSubSpriteObj(); break;
    case 0x3200: r = ParseZoneBaseObj(); break;
    case 0x3270: r = ParseZoneRoomActorsObj(); break;
    case 0x3290: r = ParseZoneRoomStaticLightingsObj(); break;
    case 0x6000: r = ParseActorObj() < 0 ? -1 : 0; break;
    // isSpriteType holds these four as well; the separate case reduces their handles to 0, while
    // the default branch passes a handle on.
    case 0x2D00: case 0x2E00: case 0x2F00: case 0xC300:
      r = spriteRecord(type) < 0 ? -1 : 0;
      break;
    default:
      r = isSpriteType(type) ? spriteRecord(type) : leave(0);
      break;
  }
  // Unlike in ParseObject, a positive result goes back unchanged; the loop over a zone's objects
  // tests only for a negative one.
  return r < 0 ? -1 : r;
}

int VIESFParse::ParseSprite() {
  unsigned short type, version;
  if (file->ReadBegin(type, version) < 0) return -1;
  if (isSpriteType(type)) return spriteRecord(type);
  // An unknown type is an error here, since the caller expects a handle, but the object is still
  // left so that entering and leaving stay balanced.
  file->ReadEnd();
  return -1;
}

int VIESFParse::ParseSubSprite() {
  unsigned short type, version;
  if (file->ReadBegin(type, version) < 0) return -1;
  switch (type) {
    case 0x2310: return ParseSimpleSubSpriteObj();
    case 0x2320: return ParseSkinSubSpriteObj();
    case 0x2A40: return ParseSkinLODSpriteObj();
    default:
      file->ReadEnd();
      return -1;
  }
}

int VIESFParse::ParseSound() {
  unsigned short type, version;
  if (file->ReadBegin(type, version) < 0) return -1;
  if (type == 0xB000) return ParseAdpcmObj();
  if (type == 0xB030) return ParseXmObj();
  file->ReadEnd();
  return -1;
}

// ---- registration and bodies ----

int VIESFParse::lookUp(unsigned int hash, int type, int &handle) const {
  // Hash 0 stands for a resource without a name. It never counts as registered, so such a record
  // is built anew each time it is met.
  if (hash == 0 || !dictionary) return 0;
  VIResourceType found;
  int index;
  if (!dictionary->Find(hash, found, index)) return 0;
  // Reported as a failure, not as a free name: the handle found belongs to another type's store
  // and would pick an unrelated resource in this one.
  if (found != type) return -1;
  handle = index;
  return 1;
}

int VIESFParse::reg(VIResource &resource, unsigned int hash, int type, int handle) {
  if (hash == 0 || !dictionary) return 0;
  return dictionary->Add(resource, hash, static_cast<VIResourceType>(type), handle) < 0 ? -1 : 0;
}

// The body points into the shared scratch buffer, so the next call overwrites or frees what an
// earlier body refers to. A method must finish with one body, or copy what it needs, before
// loading another.
int VIESFParse::loadBody(VIESFBody &body) {
  unsigned int n = file->ObjectSize();
  // Read takes its length as an int.
  if (n > static_cast<unsigned int>(INT_MAX)) return -1;
  if (n > scratchSize) {
    // Grows at least twofold to keep reallocations rare: from 1,000 bytes, a body of 1,200 gives
    // 2,000 and one of 5,000 gives 5,000.
    size_t grown = scratchSize * 2 > n ? scratchSize * 2 : n;
    // The old contents are not needed, so the buffer is freed before the new one is requested. The
    // size is 0 meanwhile, so after a failed allocation the next non-empty body tries again.
    VIMemFree(scratch);
    scratchSize = 0;
    scratch = static_cast<unsigned char *>(VIMemAlloc(grown));
    if (!scratch) return -1;
    scratchSize = grown;
  }
  if (n > 0 && file->Read(scratch, static_cast<int>(n)) < 0) return -1;
  body.Set(scratch, n);
  return 0;
}

int VIESFParse::zoneTable(int &count, VIVect3 *&offsets) const {
  count = 0;
  offsets = nullptr;
  if (!zone || zone->preTranslations.Size() == 0) return 0;
  count = zone->preTranslations.Size();
  // Nothing is copied: the pointer leads into the zone's own array and holds only while that array
  // is not resized.
  offsets = &zone->preTranslations[0];
  return 1;
}

bool VIESFParse::groupAllowed(int group) const {
  // The limit of 32 applies even if the zone's table is longer. With 10 entries, group 9 passes
  // and 10 fails; with 40 entries, 31 is the last one allowed.
  if (group < 0 || group >= kMaxVertexGroups) return false;
  return !zone || zone->preTranslations.Size() == 0 || group < zone->preTranslations.Size();
}

// ---- the file layer's seam ----

namespace {

// Memory from VIRasterNew goes back through VIRasterDelete, so a parser made by this hook must be
// released by destroyParser and not by a plain delete.
VIESFParse *createParser() { return VIRasterNew<VIESFParse>(); }
void destroyParser(VIESFParse *p) { VIRasterDelete(p); }
void setPerm(VIESFParse *p, int perm) { p->SetPermResource(perm); }
void setProgress(VIESFParse *p, void (*callback)(void *), void *user) { p->SetProgressCallback(callback, user); }
int parseFile(VIESFParse *p, VIObjFile &f, VIScene &s) { return p->Parse(f, s); }
int parseZone(VIESFParse *p, VIObjFile &f, int zone, VIScene &s) { return p->ParseZoneResource(f, zone, s); }
int parseResourceFile(const char *name, int skip, VIScene &s, VIResourceDir &dir) {
  // A parser of its own keeps this call from disturbing one that is in the middle of a file; it
  // runs with the default perm of 1 and no progress callback.
  VIESFParse p;
  return p.ParseResourceFile(name, skip, s, dir);
}
int shareResource(VIScene &s, unsigned int id) { return s.ShareResource(id); }
int releaseResource(VIScene &s, unsigned int id) { return s.ReleaseResource(id); }
int parseSound(const char *path, VIScene &s) {
  VIESFParse p;
  return p.ParseSound(path, s);
}

// Every visit of the front end starts with the parser in place.
VIConstructorEntry installAtStart(&VIESFParseInstall);

}  // namespace

void VIESFParseInstall() {
  // The parser that createParser returns is the first argument the setter, parse and zone hooks
  // expect. The two hooks that take a path make their own, and sharing and releasing go straight
  // to the scene.
  VISceneFileHooks h;
  h.createParser = createParser;
  h.destroyParser = destroyParser;
  h.setPermResource = setPerm;
  h.setProgressCallback = setProgress;
  h.parse = parseFile;
  h.parseZoneResource = parseZone;
  h.parseResourceFile = parseResourceFile;
  h.shareResource = shareResource;
  h.releaseResource = releaseResource;
  h.parseSound = parseSound;
  VISetSceneFileHooks(&h);
}
