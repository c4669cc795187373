// Sprite records of scene files: the model sprites (simple, sub-sprites,
// flora, level of detail, group) and the lights, sounds, particle and
// effect-volume sprites.
#include <cstring>

#include "frontend/core/math/vicollide.h"
#include "frontend/core/scene/vidictionary.h"
#include "frontend/core/sprites/vieffectvolume.h"
#include "frontend/core/files/viesfbody.h"
#include "frontend/core/files/viesfparse.h"
#include "frontend/core/sprites/vigroupsprite.h"
#include "frontend/core/files/viobjfile.h"
#include "frontend/core/fx/viparticlesystem.h"
#include "frontend/core/sprites/vipointlight.h"
#include "frontend/core/render/viprimbuffer.h"
#include "frontend/core/render/viraster.h"
#include "frontend/core/scene/viscene.h"
#include "frontend/core/sprites/visimplesprite.h"
#include "frontend/core/sound/visounddevice.h"
#include "frontend/core/sprites/visoundsprite.h"

namespace {

// The first three floats are the low corner and the last three the high one, the same order
// setRadius builds its box in. The box is assigned only once all six are read, so a body that runs
// short leaves the caller's box as it was.
bool getBox(VIESFBody &body, VIBBox &box) {
  float v[6];
  for (float &f : v)
    if (!body.Get(f)) return false;
  box = VIBBox(VIVect3(v[0], v[1], v[2]), VIVect3(v[3], v[4], v[5]));
  return true;
}

// The && chain fixes the read order as x, y, z and stops at the first failure, so v may be half
// written when this returns false.
bool getVect(VIESFBody &body, VIVect3 &v) { return body.Get(v.x) && body.Get(v.y) && body.Get(v.z); }

// The sphere is derived from the box, so the two bounds cannot disagree.
void setBounds(VISprite &sprite, const VIBBox &box) {
  sprite.box = box;
  sprite.sphere.Init(box);
}

// A box of +-r on each axis and the sphere of radius r at the origin.
void setRadius(VISprite &sprite, float r) {
  sprite.box = VIBBox(VIVect3(-r, -r, -r), VIVect3(r, r, r));
  sprite.sphere = VISphere(VIVect3(0.0f, 0.0f, 0.0f), r);
}

}  // namespace

// Opens the next object whatever its tag and leaves the checking of type and version to the
// caller. It is for places where several kinds may follow or the version selects fields; where
// just one tag will do, enter is given that tag instead.
int VIESFParse::enterAny(unsigned short &type, unsigned short &version) { return file->ReadBegin(type, version); }

// Opens an object and closes it with its body unread. Parsers running without a renderer or sound
// device use it to keep their place, so each skip has to match one object the other branch would
// have parsed.
int VIESFParse::skipObject() {
  unsigned short type, version;
  if (file->ReadBegin(type, version) < 0) return -1;
  return file->ReadEnd();
}

// The result has three meanings that callers must keep apart: negative is failure, positive means
// the hash is already known and handle names the existing sprite, and zero means a new sprite was
// created and registered. Only on zero may the caller use sprite and go on to fill it.
int VIESFParse::startSprite(unsigned int hash, int resourceType, int spriteType, int &handle, VISprite *&sprite) {
  const int found = lookUp(hash, resourceType, handle);
  if (found != 0) return found;
  handle = scene->CreateSprite(static_cast<VISpriteType>(spriteType), perm);
  if (handle < 0) return -1;
  sprite = scene->Sprite(handle);
  if (reg(*sprite, hash, resourceType, handle) < 0) return -1;
  return 0;
}

// Checks that each section's material index lies inside the palette: with three materials, 0 to 2
// pass and 3 fails. A negative palette stands for none, and then there is nothing to check
// against.
bool VIESFParse::sectionsInPalette(int primBuffer, int palette) const {
  if (palette < 0) return true;
  const VIPrimBuffer *pb = raster->PrimBuffer(primBuffer);
  const int materials = raster->MaterialPal(palette)->materials.Size();
  for (int s = 0; s < pb->numSections; ++s)
    if (pb->SectionMaterial(s) < 0 || pb->SectionMaterial(s) >= materials) return false;
  return true;
}

// ---- model sprites ----

int VIESFParse::ParseSimpleSpriteObj() {
  // Taken before the header is opened, because the outer object's version decides whether a
  // surface array and a collision buffer are present. The header has its own version, hv, which
  // governs the header's fields only.
  const unsigned short sv = file->ObjectVersion();
  unsigned short type, hv;
  VIESFBody body;
  uint32_t hash;
  VIBBox box;
  // Stays in force for headers of version 0, which carry no distance.
  float offDist = 500.0f;
  if (enterAny(type, hv) < 0 || loadBody(body) < 0 || !body.Get(hash) || !getBox(body, box)) return -1;
  if (hv >= 1 && !body.Get(offDist)) return -1;
  if (file->ReadEnd() < 0) return -1;
  int handle;
  VISprite *base = nullptr;
  const int s = startSprite(hash, VIResourceSimpleSprite, VISpriteSimple, handle, base);
  if (s < 0) return -1;
  // The sprite is already loaded, so the palette and buffers that follow in this record are left
  // unread.
  if (s > 0) return leave(handle);
  auto &sprite = static_cast<VISimpleSprite &>(*base);
  setBounds(sprite, box);
  sprite.range = offDist;
  if (raster) {
    unsigned short t, v;
    // Records below version 2 put a surface array ahead of the palette. Only its success matters
    // here, as ParseSurfaceObj registers each surface under its hash.
    if (sv < 2) {
      if (enter(0x1001, v) < 0 || ParseSurfaceArrayObj() < 0) return -1;
    }
    if (enterAny(t, v) < 0) return -1;
    // Nothing but a material palette is accepted at this point. The sprite already exists, so it
    // is marked as having no palette before the parse fails.
    if (t != 0x1110) {
      sprite.mMaterialPal = -1;
      return -1;
    }
    const int palette = ParseMaterialPalObj();
    if (palette < 0) return -1;
    sprite.mMaterialPal = palette;
    // Shared as soon as the handle is in the sprite, so a failure in the primitive buffer below
    // leaves a sprite whose palette has already been shared.
    raster->ShareMaterialPal(palette);
    const int pb = ParsePrimBuffer();
    // Tested before the buffer is stored, so a buffer whose sections point outside the palette
    // does not reach the sprite.
    if (pb < 0 || !sectionsInPalette(pb, palette)) return -1;
    sprite.mPrimBuffer = pb;
    raster->SharePrimBuffer(pb);
  } else {
    // The skips mirror the branch above: three objects below version 2 (surfaces, palette,
    // primitive buffer) and two from version 2 on. A wrong count would make the collision buffer
    // below start at the wrong object.
    if (sv < 2 && skipObject() < 0) return -1;
    if (skipObject() < 0 || skipObject() < 0) return -1;
    sprite.mMaterialPal = -1;
    sprite.mPrimBuffer = -1;
  }
  // Collision data does not depend on the renderer, so it is read in both cases. Version 0 records
  // have none.
  if (sv >= 1) {
    const int cb = ParseCollBuffer();
    if (cb < 0) return -1;
    sprite.mCollBuffer = cb;
    collide->ShareCollBuffer(cb);
  }
  return leave(handle);
}

// Common reading of simple and skin sub-sprites, which differ in their types and in the member
// function that parses the primitive buffer. The result is that of startSprite, and sprite is set
// only when it is zero. The outer object stays open, so the caller must still read what follows
// and call leave.
template <class Sprite>
int VIESFParse::readSubSprite(int resourceType, int spriteType, int (VIESFParse::*primBuffer)(), int &handle,
                              Sprite *&sprite) {
  unsigned short type, hv;
  VIESFBody body;
  uint32_t hash, paletteHash;
  VIBBox box;
  if (enterAny(type, hv) < 0 || loadBody(body) < 0 || !body.Get(hash) || !body.Get(paletteHash) ||
      !getBox(body, box) || file->ReadEnd() < 0)
    return -1;
  VISprite *base = nullptr;
  const int s = startSprite(hash, resourceType, spriteType, handle, base);
  if (s != 0) return s;
  // The cast holds only if spriteType creates a Sprite, so the two must be changed together in the
  // callers.
  sprite = static_cast<Sprite *>(base);
  setBounds(*sprite, box);
  if (raster) {
    int palette = -1;
    // A sub-sprite names its palette by hash instead of containing it, so the palette must have
    // been loaded earlier. Hash zero means no palette; any other hash that does not resolve to a
    // material palette is an error.
    if (paletteHash != 0 && (!dictionary || !dictionary->FindTyped(paletteHash, VIResourceMaterialPal, palette)))
      return -1;
    const int pb = (this->*primBuffer)();
    if (pb < 0 || !sectionsInPalette(pb, palette)) return -1;
    // With hash zero the sprite's mMaterialPal is left as it was created.
    if (palette >= 0) {
      sprite->mMaterialPal = palette;
      raster->ShareMaterialPal(palette);
    }
    sprite->mPrimBuffer = pb;
    raster->SharePrimBuffer(pb);
  } else {
    // One skip is enough, since the palette is just a hash in the header. That hash is not looked
    // up here, so an unknown palette is no error without a renderer.
    if (skipObject() < 0) return -1;
    sprite->mPrimBuffer = -1;
  }
  return 0;
}

int VIESFParse::ParseSimpleSubSpriteObj() {
  // Read before readSubSprite opens the header, as it is the outer version that tells whether a
  // collision buffer follows.
  const unsigned short sv = file->ObjectVersion();
  int handle;
  VISimpleSprite *sprite = nullptr;
  const int s = readSubSprite(VIResourceSimpleSprite, VISpriteSimple, &VIESFParse::ParsePrimBuffer, handle, sprite);
  if (s < 0) return -1;
  if (s > 0) return leave(handle);
  if (sv >= 1) {
    const int cb = ParseCollBuffer();
    if (cb < 0) return -1;
    sprite->mCollBuffer = cb;
    collide->ShareCollBuffer(cb);
  }
  return leave(handle);
}

int VIESFParse::ParseSkinSubSpriteObj() {
  int handle;
  VISkinSprite *sprite = nullptr;
  const int s = readSubSprite(VIResourceSkinSprite, VISpriteSkin, &VIESFParse::ParseSkinPrimBuffer, handle, sprite);
  if (s < 0) return -1;
  // Nothing follows the primitive buffer in a skin sub-sprite, so a new sprite and an already
  // known one end the same way.
  return leave(handle);
}

int VIESFParse::ParseFloraSpriteObj() {
  unsigned short type, hv;
  uint32_t hash;
  VIBBox box;
  // Flora headers have the same fields in all versions, so hv is read but selects nothing.
  if (enterAny(type, hv) < 0 || readSpriteOpening(hash, box) < 0) return -1;
  int handle;
  VISprite *base = nullptr;
  const int s = startSprite(hash, VIResourceFloraSprite, VISpriteFlora, handle, base);
  if (s < 0) return -1;
  if (s > 0) return leave(handle);
  auto &sprite = static_cast<VIFloraSprite &>(*base);
  setBounds(sprite, box);
  if (raster) {
    unsigned short v;
    if (enter(0x1110, v) < 0) return -1;
    const int palette = ParseMaterialPalObj();
    if (palette < 0) return -1;
    sprite.mMaterialPal = palette;
    raster->ShareMaterialPal(palette);
    const int pb = ParseFloraPrimBuffer();
    if (pb < 0 || !sectionsInPalette(pb, palette)) return -1;
    sprite.mPrimBuffer = pb;
    raster->SharePrimBuffer(pb);
  } else {
    // The palette and the primitive buffer are present in each flora record, hence two skips.
    if (skipObject() < 0 || skipObject() < 0) return -1;
    sprite.mMaterialPal = -1;
    sprite.mPrimBuffer = -1;
  }
  return leave(handle);
}

// Shared by both level-of-detail kinds, which differ here only in the tag. Levels refer to sprites
// by hash, so the sprite array of the same record has to be parsed first.
int VIESFParse::readLevels(unsigned short type, VILODSprite &sprite) {
  unsigned short version;
  VIESFBody body;
  int32_t count;
  if (enter(type, version) < 0 || loadBody(body) < 0 || !body.Get(count)) return -1;
  // The sprite's table holds five levels; the distances are a leaf's worth.
  if (count < 0 || count > kMaxLevels || body.Left() < static_cast<size_t>(count) * 8) return -1;
  if (sprite.SetNumLevels(count) < 0) return -1;
  for (int i = 0; i < count; ++i) {
    uint32_t hash;
    float distance;
    VIResourceType found;
    int level;
    if (!body.Get(hash) || !body.Get(distance)) return -1;
    if (!dictionary || !dictionary->Find(hash, found, level) || !scene->IsSprite(level)) return -1;
    if (sprite.SetLevelSprite(i, level, *scene) < 0) return -1;
    sprite.SetLevelDistance(i, distance);
  }
  // The sprite's range is the distance of the last level in file order, not the largest one found.
  // With no levels the range is left alone.
  if (count > 0) sprite.range = sprite.levels[count - 1].distance;
  return leave(0);
}

// From version 1 the array may hold full sprites, before that only sub-sprites. Handles are not
// collected, because readLevels finds the sprites again by hash.
int VIESFParse::ParseLODSpriteSpriteArray() {
  unsigned short version;
  if (enter(0x2A20, version) < 0) return -1;
  for (int i = 0, n = file->NumSubObjects(); i < n; ++i) {
    if ((version >= 1 ? ParseSprite() : ParseSubSprite()) < 0) return -1;
  }
  return leave(0);
}

int VIESFParse::ParseLODSpriteLevels(VILODSprite &sprite) { return readLevels(0x2A30, sprite); }

int VIESFParse::ParseSkinLODSpriteSpriteArray() {
  unsigned short version;
  if (enter(0x2A60, version) < 0) return -1;
  for (int i = 0, n = file->NumSubObjects(); i < n; ++i) {
    // Unlike the array above, this one takes sub-sprites whatever its version.
    if (ParseSubSprite() < 0) return -1;
  }
  return leave(0);
}

int VIESFParse::ParseSkinLODSpriteLevels(VILODSprite &sprite) { return readLevels(0x2A70, sprite); }

// Expects the header object to be open already and closes it, so on success the outer object is
// current again.
int VIESFParse::readSpriteOpening(uint32_t &hash, VIBBox &box) {
  VIESFBody body;
  if (loadBody(body) < 0 || !body.Get(hash) || !getBox(body, box) || file->ReadEnd() < 0) return -1;
  return 0;
}

// Opens the header under the given tag and starts the sprite, passing on startSprite's three-way
// result. Bounds are set only on a new sprite; one that is already known keeps its own. The caller
// closes the outer object.
int VIESFParse::openCompositeSprite(unsigned short tag, int resourceType, int spriteType, int &handle,
                                    VISprite *&sprite) {
  unsigned short hv;
  uint32_t hash;
  VIBBox box;
  if (enter(tag, hv) < 0 || readSpriteOpening(hash, box) < 0) return -1;
  const int s = startSprite(hash, resourceType, spriteType, handle, sprite);
  if (s == 0) setBounds(*sprite, box);
  return s;
}

int VIESFParse::ParseLODSpriteObj() {
  const unsigned short lv = file->ObjectVersion();
  int handle;
  VISprite *base = nullptr;
  const int s = openCompositeSprite(0x2A10, VIResourceLODSprite, VISpriteLOD, handle, base);
  if (s < 0) return -1;
  if (s > 0) return leave(handle);
  auto &sprite = static_cast<VILODSprite &>(*base);
  // Version 0 has a material palette ahead of the sprite array. It is parsed or skipped to reach
  // the array, and its handle is not stored in the sprite.
  if (lv == 0) {
    unsigned short v;
    if (raster) {
      if (enter(0x1110, v) < 0 || ParseMaterialPalObj() < 0) return -1;
    } else if (skipObject() < 0) {
      return -1;
    }
  }
  // The order matters: the levels name their sprites by hash, and the array is what brings those
  // sprites in.
  if (ParseLODSpriteSpriteArray() < 0 || ParseLODSpriteLevels(sprite) < 0) return -1;
  return leave(handle);
}

// Makes the same sprite and resource type as ParseLODSpriteObj; only the tags differ, and no
// version of this record has a palette of its own.
int VIESFParse::ParseSkinLODSpriteObj() {
  int handle;
  VISprite *base = nullptr;
  const int s = openCompositeSprite(0x2A50, VIResourceLODSprite, VISpriteLOD, handle, base);
  if (s < 0) return -1;
  if (s > 0) return leave(handle);
  auto &sprite = static_cast<VILODSprite &>(*base);
  if (ParseSkinLODSpriteSpriteArray() < 0 || ParseSkinLODSpriteLevels(sprite) < 0) return -1;
  return leave(handle);
}

int VIESFParse::ParseGroupSpriteSpriteArray() {
  unsigned short version;
  if (enter(0x2C20, version) < 0) return -1;
  for (int i = 0, n = file->NumSubObjects(); i < n; ++i) {
    if (ParseSprite() < 0) return -1;
  }
  return leave(0);
}

int VIESFParse::ParseGroupSpriteMembers(VIGroupSprite &sprite) {
  unsigned short version;
  VIESFBody body;
  int32_t count;
  if (enter(0x2C30, version) < 0 || loadBody(body) < 0 || !body.Get(count)) return -1;
  // A member takes 32 bytes: hash 4, angles 12, scale 4 and position 12. Two members therefore
  // need 64 bytes left, which is checked before the sprite is resized.
  if (count < 0 || count > kMaxMembers || body.Left() < static_cast<size_t>(count) * 32) return -1;
  if (sprite.SetNumMembers(count) < 0) return -1;
  for (int i = 0; i < count; ++i) {
    uint32_t hash;
    VIVect3 angles, position;
    float scale;
    VIResourceType found;
    int member;
    if (!body.Get(hash) || !getVect(body, angles) || !body.Get(scale) || !getVect(body, position)) return -1;
    // A member must already be loaded as a sprite. Several members may give the same hash, each
    // with its own placement.
    if (!dictionary || !dictionary->Find(hash, found, member) || !scene->IsSprite(member)) return -1;
    if (sprite.SetMember(i, member, angles, scale, position, *scene) < 0) return -1;
  }
  return leave(0);
}

int VIESFParse::ParseGroupSpriteObj() {
  int handle;
  VISprite *base = nullptr;
  const int s = openCompositeSprite(0x2C10, VIResourceGroupSprite, VISpriteGroup, handle, base);
  if (s < 0) return -1;
  if (s > 0) return leave(handle);
  auto &sprite = static_cast<VIGroupSprite &>(*base);
  // The array loads the sprites that the members then look up by hash, so it has to come first.
  if (ParseGroupSpriteSpriteArray() < 0 || ParseGroupSpriteMembers(sprite) < 0) return -1;
  return leave(handle);
}

// ---- lights, sounds, particles and effect volumes ----

int VIESFParse::ParsePointLightObj() {
  // The light's fields lie directly in the record's own body, with no header object to open or
  // close.
  VIESFBody body;
  uint32_t hash;
  float radius, c[4];
  if (loadBody(body) < 0 || !body.Get(hash) || !body.Get(radius)) return -1;
  for (float &f : c)
    if (!body.Get(f)) return -1;
  int handle;
  VISprite *base = nullptr;
  const int s = startSprite(hash, VIResourcePointLight, VISpritePointLight, handle, base);
  if (s < 0) return -1;
  if (s > 0) return leave(handle);
  auto &light = static_cast<VIPointLight &>(*base);
  // The record holds no position, so the bounds are centred on the origin: radius 10 gives a box
  // from -10 to 10 on each axis.
  setRadius(light, radius);
  light.colour = VIColor32F(c[0], c[1], c[2], c[3]);
  return leave(handle);
}

int VIESFParse::ParsePointSpriteObj() {
  VIESFBody body;
  uint32_t hash;
  int32_t pointType;
  if (loadBody(body) < 0 || !body.Get(hash) || !body.Get(pointType)) return -1;
  int handle;
  VISprite *base = nullptr;
  const int s = startSprite(hash, VIResourcePointSprite, VISpritePoint, handle, base);
  if (s < 0) return -1;
  if (s > 0) return leave(handle);
  // The record has no bounds either, so only the point type is handed on.
  if (static_cast<VIPointSprite &>(*base).Init(static_cast<VIPointType>(pointType)) < 0) return -1;
  return leave(handle);
}

int VIESFParse::ParseStreamAudioSpriteObj() {
  VIESFBody body;
  uint32_t hash;
  VIBBox box;
  uint16_t length;
  unsigned char *path = nullptr;
  int32_t looping, priority;
  // The path is stored as a 16-bit length followed by that many characters, with no terminator to
  // rely on.
  if (loadBody(body) < 0 || !body.Get(hash) || !getBox(body, box) || !body.Get(length) || !body.Take(length, path) ||
      !body.Get(looping) || !body.Get(priority))
    return -1;
  int handle;
  VISprite *base = nullptr;
  const int s = startSprite(hash, VIResourceStreamAudioSprite, VISpriteStreamAudio, handle, base);
  if (s < 0) return -1;
  if (s > 0) return leave(handle);
  auto &sprite = static_cast<VIStreamAudioSprite &>(*base);
  if (sprite.Init(box) < 0) return -1;
  // The sprite keeps 126 characters and the terminator.
  char name[kStreamPathChars];
  // A path that is too long is cut, not refused: a length of 200 copies 126 characters, while a
  // length of 10 copies 10 and puts the terminator at index 10.
  const size_t n = length < kStreamPathChars - 1 ? length : kStreamPathChars - 1;
  std::memcpy(name, path, n);
  name[n] = '\0';
  sprite.SetRelativePathname(name);
  sprite.SetLooping(looping);
  sprite.SetPriority(priority);
  return leave(handle);
}

int VIESFParse::ParseSoundSpriteObj() {
  unsigned short type, hv;
  VIESFBody body;
  int32_t hash;
  // Headers of version 0 hold only the hash, so these defaults apply to them.
  float radius = 1.0f, volume = 1.0f;
  if (enterAny(type, hv) < 0 || loadBody(body) < 0 || !body.Get(hash)) return -1;
  if (hv >= 1 && (!body.Get(radius) || !body.Get(volume))) return -1;
  if (file->ReadEnd() < 0) return -1;
  int handle;
  VISprite *base = nullptr;
  // The hash was read as a signed value; the cast keeps its bits, so it matches hashes read as
  // unsigned elsewhere.
  const int s = startSprite(static_cast<uint32_t>(hash), VIResourceSoundSprite, VISpriteSound, handle, base);
  if (s < 0) return -1;
  if (s > 0) return leave(handle);
  auto &sprite = static_cast<VISoundSprite &>(*base);
  setRadius(sprite, radius);
  sprite.volume = volume;
  // The sound device, not the renderer, decides whether the nested sound is parsed. Without one
  // the object is skipped and the sprite keeps its volume and radius.
  if (soundDevice) {
    const int sound = ParseSound();
    if (sound < 0) return -1;
    sprite.sound = sound;
    soundDevice->ShareSound(sound);
  } else if (skipObject() < 0) {
    return -1;
  }
  return leave(handle);
}

int VIESFParse::ParseParticleSpriteObj() {
  unsigned short type, hv;
  VIESFBody body;
  int32_t hash, space = 0;
  if (enterAny(type, hv) < 0 || loadBody(body) < 0 || !body.Get(hash)) return -1;
  if (hv >= 1 && !body.Get(space)) return -1;
  if (file->ReadEnd() < 0) return -1;
  int handle;
  VISprite *base = nullptr;
  const int s = startSprite(static_cast<uint32_t>(hash), VIResourceParticleSprite, VISpriteParticle, handle, base);
  if (s < 0) return -1;
  if (s > 0) return leave(handle);
  auto &sprite = static_cast<VIParticleSprite &>(*base);
  // The record carries no bounds, so the sprite starts with a unit radius.
  setRadius(sprite, 1.0f);
  // Version 0 headers have no such field and pass zero here.
  sprite.SetLocalSpace(space);
  if (raster) {
    unsigned short t, v;
    if (enterAny(t, v) < 0) return -1;
    if (t != 0xC000) {
      file->ReadEnd();
      return -1;
    }
    const int definition = ParseParticleDefinitionObj();
    // The definition has to be parsed first, as the sprite is created from its handle.
    if (definition < 0 || sprite.Create(definition, *scene) < 0) return -1;
  } else if (skipObject() < 0) {
    return -1;
  }
  return leave(handle);
}

// After the header come an optional 0xC320 object and then the settings in 0xC330. Type and
// version are reused for each object opened, so the tests below look at whichever was opened last.
int VIESFParse::ParseEffectVolumeSpriteObj() {
  unsigned short type, version;
  VIESFBody body;
  uint32_t hash;
  VIBBox box;
  if (enterAny(type, version) < 0 || loadBody(body) < 0 || !body.Get(hash) || !getBox(body, box) ||
      file->ReadEnd() < 0)
    return -1;
  int handle;
  VISprite *base = nullptr;
  const int s = startSprite(hash, VIResourceEffectVolumeSprite, VISpriteEffectVolume, handle, base);
  if (s < 0) return -1;
  if (s > 0) return leave(handle);
  auto &sprite = static_cast<VIEffectVolumeSprite &>(*base);
  if (sprite.Init(box) < 0) return -1;
  if (enterAny(type, version) < 0) return -1;
  if (type == 0xC320) {
    // Without a renderer the nested objects stay unread and the ReadEnd below closes the whole
    // list.
    if (raster) {
      for (int i = 0, n = file->NumSubObjects(); i < n; ++i)
        if (ParseObject() < 0) return -1;
    }
    // The list must be followed by another object. Opening it here replaces type and version,
    // which is what the 0xC330 test then sees.
    if (file->ReadEnd() < 0 || enterAny(type, version) < 0) return -1;
  }
  // An object with any other tag is closed unread further down, and the sprite keeps what Init
  // gave it.
  if (type == 0xC330) {
    int32_t volumeType;
    // In file order: start hour, end hour, fade range, intensity, and last the value passed to
    // SetType.
    float p[5];
    uint32_t surfaceHash[2], flags = 0;
    if (loadBody(body) < 0 || !body.Get(volumeType)) return -1;
    for (float &f : p)
      if (!body.Get(f)) return -1;
    if (!body.Get(surfaceHash[0]) || !body.Get(surfaceHash[1])) return -1;
    if (version >= 2 && !body.Get(flags)) return -1;
    if (raster) {
      int surface[2] = {-1, -1};
      for (int i = 0; i < 2; ++i) {
        VIResourceType found;
        int index;
        // A surface that cannot be found is no error: its slot stays -1 and is not attached. A
        // hash that resolves to something other than a surface does fail the record.
        if (surfaceHash[i] != 0 && dictionary && dictionary->Find(surfaceHash[i], found, index)) {
          if (found != VIResourceSurface) return -1;
          surface[i] = index;
        }
      }
      VIEffectVolume &volume = sprite.mEffectVolume;
      volume.SetType(static_cast<VIEffectVolumeType>(volumeType), p[4]);
      volume.mIntensity = p[3];
      volume.mFadeRange = p[2];
      volume.mStartHour = p[0];
      volume.mEndHour = p[1];
      for (int i = 0; i < 2; ++i)
        if (surface[i] >= 0) volume.AttachSurface(i, surface[i]);
      volume.SetFlags(flags);
    }
  }
  // Closes the object opened last, whether or not its contents were used, so that leave can close
  // the sprite's own.
  if (file->ReadEnd() < 0) return -1;
  return leave(handle);
}
