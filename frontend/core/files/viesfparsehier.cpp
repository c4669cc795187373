// Hierarchical sprites, their animations and reference maps, and characters
// of scene files.
#include "frontend/core/sprites/vicsprite.h"
#include "frontend/core/scene/vidictionary.h"
#include "frontend/core/files/viesfbody.h"
#include "frontend/core/files/viesfparse.h"
#include "frontend/core/sprites/vihsprite.h"
#include "frontend/core/files/viobjfile.h"
#include "frontend/core/fx/viparticle.h"
#include "frontend/core/render/viraster.h"
#include "frontend/core/scene/viscene.h"
#include "frontend/core/sound/visounddevice.h"

namespace {

// Gathers six floats before touching box, so a body that runs short leaves the caller's box as it
// was. The first three make one corner and the last three the other.
bool getBox(VIESFBody &body, VIBBox &box) {
  float v[6];
  for (float &f : v)
    if (!body.Get(f)) return false;
  box = VIBBox(VIVect3(v[0], v[1], v[2]), VIVect3(v[3], v[4], v[5]));
  return true;
}

// Reads x, y, z in that order and stops at the first failure, so a false result can leave v partly
// overwritten and the caller must drop it.
bool getVect(VIESFBody &body, VIVect3 &v) { return body.Get(v.x) && body.Get(v.y) && body.Get(v.z); }

// A node block's bytes by the hierarchy's version.
size_t nodeBytes(unsigned short version) { return 36 + (version >= 1 ? 4 : 0) + (version >= 2 ? 12 : 0); }

}  // namespace

// ---- hierarchical sprites ----

int VIESFParse::ParseHSpriteSpriteArray() {
  unsigned short version;
  if (enter(0x2220, version) < 0) return -1;
  // The number of sub-objects is taken once, before ParseSubSprite moves the file on to the
  // children. The results are only tested for failure: ParseHSpriteAttachments later finds its
  // sprites by hash through the dictionary.
  for (int i = 0, n = file->NumSubObjects(); i < n; ++i) {
    if (ParseSubSprite() < 0) return -1;
  }
  return leave(0);
}

// Builds the skeleton node by node in the order stored. Plain hierarchical sprites and characters
// both come through here, and it has to run before any list that is checked against sprite.Size(),
// which is the node count this leaves behind.
int VIESFParse::ParseHSpriteHierarchy(VIHSprite &sprite) {
  unsigned short version;
  VIESFBody body;
  if (enter(0x2400, version) < 0 || loadBody(body) < 0) return -1;
  if (version >= 1) {
    int32_t count;
    float distances[kMaxDetailDistances];
    // The distances go into a fixed array on the stack, so the count is bounded before the loop
    // writes to it.
    if (!body.Get(count) || count < 0 || count > kMaxDetailDistances) return -1;
    for (int i = 0; i < count; ++i)
      if (!body.Get(distances[i])) return -1;
    if (sprite.SetDetailDistances(count, distances) < 0) return -1;
  }
  int32_t count;
  // Tests the whole node block before the first node is added. A node takes 36 bytes (parent 4,
  // rotation 16, scale 4, translation 12), 40 from version 1 and 52 from version 2, so ten nodes
  // of version 2 need 520 bytes left. The sign test comes first because a negative count would
  // turn huge in the cast.
  if (!body.Get(count) || count < 0 || body.Left() < static_cast<size_t>(count) * nodeBytes(version)) return -1;
  for (int i = 0; i < count; ++i) {
    int32_t parent, limit = 0;
    VIQuat rotation;
    float scale;
    // Versions below 2 store no fix scale and hand this neutral 1, 1, 1 to SetNodeFixScale.
    VIVect3 translation, fixScale(1.0f, 1.0f, 1.0f);
    if (!body.Get(parent) || !body.Get(rotation.x) || !body.Get(rotation.y) || !body.Get(rotation.z) ||
        !body.Get(rotation.w) || !body.Get(scale) || !getVect(body, translation))
      return -1;
    if (version >= 1 && !body.Get(limit)) return -1;
    if (version >= 2 && !getVect(body, fixScale)) return -1;
    // Parents come before their children: one at or past this node is refused
    // before the tree grows.
    if (parent < -1 || parent >= sprite.Size()) return -1;
    // A parent of -1 makes a root. With three nodes already in the tree the stored parent may be
    // -1, 0, 1 or 2, and the first node of a file can only be a root.
    const int node = parent == -1 ? sprite.AddRoot() : sprite.Add(parent);
    if (node < 0 || sprite.SetNodeBindPose(node, rotation, scale, translation) < 0) return -1;
    if (version >= 1) sprite.SetNodeDetailLimit(node, limit);
    if (sprite.SetNodeFixScale(node, fixScale) < 0) return -1;
  }
  return leave(0);
}

// Fills the sprite's trigger table with one 4-byte ID per entry. InitTriggers sets the table's
// size and so must succeed before SetTriggerID is called.
int VIESFParse::ParseHSpriteTriggers(VIHSprite &sprite) {
  unsigned short version;
  VIESFBody body;
  int32_t count;
  if (enter(0x2450, version) < 0 || loadBody(body) < 0 || !body.Get(count)) return -1;
  if (count < 0 || body.Left() < static_cast<size_t>(count) * 4 || sprite.InitTriggers(count) < 0) return -1;
  for (int i = 0; i < count; ++i) {
    int32_t id;
    if (!body.Get(id) || sprite.SetTriggerID(i, id) < 0) return -1;
  }
  return leave(0);
}

// Hangs already loaded sprites on the skeleton from 12-byte records of kind, hash and node. It
// needs the sprite array parsed first, for the dictionary lookup, and the hierarchy, for the node
// numbers.
int VIESFParse::ParseHSpriteAttachments(VIHSprite &sprite) {
  unsigned short version;
  VIESFBody body;
  int32_t count;
  if (enter(0x2500, version) < 0 || loadBody(body) < 0 || !body.Get(count)) return -1;
  if (count < 0 || body.Left() < static_cast<size_t>(count) * 12) return -1;
  for (int i = 0; i < count; ++i) {
    int32_t kind, node;
    uint32_t hash;
    if (!body.Get(kind) || !body.Get(hash) || !body.Get(node)) return -1;
    if (kind != 0 && kind != 1) return -1;
    // An entry without a hash attaches nothing, but its kind has still been checked, so a bad kind
    // fails the list even here.
    if (hash == 0) continue;
    int attached;
    if (!dictionary ||
        !dictionary->FindTyped(hash, kind == 1 ? VIResourceSkinSprite : VIResourceSimpleSprite, attached))
      return -1;
    // The node picks the call: -1 attaches to the sprite as a skin, any other value to that node.
    // The kind only decided which resource type the hash had to name.
    if ((node == -1 ? sprite.AttachSkin(attached, *scene) : sprite.Attach(attached, node, *scene)) < 0) return -1;
  }
  return leave(0);
}

// Reads the animation object the file already stands in and returns its handle. The header grew
// with the versions and the additions are not in version order: format (2) comes before the node
// count, keyframes (3) before the rate, speed and type (1) last. Fields an older record lacks keep
// the defaults set here.
int VIESFParse::ParseHSpriteAnimObj() {
  progress();
  const unsigned short av = file->ObjectVersion();
  VIESFBody body;
  uint32_t hash;
  int32_t format = 0, nodes, frames, keyframes = 0, type = 0;
  float rate, speed = 1.0f;
  if (loadBody(body) < 0 || !body.Get(hash)) return -1;
  if (av >= 2 && !body.Get(format)) return -1;
  if (!body.Get(nodes) || !body.Get(frames)) return -1;
  if (av >= 3 && !body.Get(keyframes)) return -1;
  if (!body.Get(rate)) return -1;
  if (av >= 1 && (!body.Get(speed) || !body.Get(type))) return -1;
  int handle;
  // A negative result is an error, a positive one means the hash is already loaded and its handle
  // is returned without reading the frames again, and zero goes on to create the animation.
  const int found = lookUp(hash, VIResourceHierAnimation, handle);
  if (found < 0) return -1;
  if (found > 0) return leave(handle);
  // A clock that counts frames modulo none, a format without a layout, or
  // more nodes and keyframes than the record holds are refused before the
  // animation exists.
  if (format != 0 && format != 1) return -1;
  if (nodes < 0 || frames <= 0 || keyframes < 0) return -1;
  // A plain frame is eight floats: rotation 4, scale 1, translation 3. The packed layout takes
  // half of that.
  const int64_t frameBytes = format == 0 ? 32 : 16;
  // Each node stores a 4-byte ID and then its frames, and each keyframe takes 8 bytes for trigger
  // and position. Two nodes with ten plain frames and three keyframes need 2 * (4 + 320) + 24 =
  // 672 bytes.
  const int64_t need = static_cast<int64_t>(nodes) * (4 + frames * frameBytes) + static_cast<int64_t>(keyframes) * 8;
  if (need > static_cast<int64_t>(body.Left())) return -1;
  handle = scene->CreateAnimation(perm);
  if (handle < 0) return -1;
  VIHSpriteAnim &anim = *scene->Animation(handle);
  if (reg(anim, hash, VIResourceHierAnimation, handle) < 0) return -1;
  if (anim.Init(static_cast<VIHSpriteAnimFormat>(format), nodes, frames, keyframes, rate, speed,
                static_cast<VIPlaybackType>(type)) < 0)
    return -1;
  // Frames are grouped by node: one ID, then that node's whole run of frames, then the next ID.
  // Swapping the two loops would misread the record.
  for (int i = 0; i < nodes; ++i) {
    int32_t id;
    if (!body.Get(id) || anim.SetNodeRefID(i, id) < 0) return -1;
    for (int f = 0; f < frames; ++f) {
      if (format == 0) {
        VIHSpriteFrame frame;
        if (!body.Get(frame.rotation.x) || !body.Get(frame.rotation.y) || !body.Get(frame.rotation.z) ||
            !body.Get(frame.rotation.w) || !body.Get(frame.scale) || !getVect(body, frame.translation))
          return -1;
        if (anim.SetNodeFrame(i, f, frame) < 0) return -1;
      } else {
        VIHSpritePackFrame frame;
        for (int16_t &r : frame.rotation)
          if (!body.Get(r)) return -1;
        if (!body.Get(frame.scale)) return -1;
        for (int16_t &t : frame.translation)
          if (!body.Get(t)) return -1;
        if (anim.SetNodeFrame(i, f, frame) < 0) return -1;
      }
    }
  }
  for (int k = 0; k < keyframes; ++k) {
    int32_t trigger;
    float position;
    if (!body.Get(trigger) || !body.Get(position) || anim.SetKeyframe(k, trigger, position) < 0) return -1;
  }
  return leave(handle);
}

// Enters the animation object and lets ParseHSpriteAnimObj read and leave it, so there is no leave
// here on success. The handle comes back to the caller.
int VIESFParse::ParseHSpriteAnim() {
  unsigned short version;
  if (enter(0x2600, version) < 0) return -1;
  return ParseHSpriteAnimObj();
}

// Loads a character's animations. The handles are not kept, since ParseCSpritePlayList finds the
// animations by hash; this array therefore has to be parsed before the play list.
int VIESFParse::ParseHSpriteAnimArray() {
  unsigned short version;
  if (enter(0x2610, version) < 0) return -1;
  for (int i = 0, n = file->NumSubObjects(); i < n; ++i) {
    if (ParseHSpriteAnim() < 0) return -1;
  }
  return leave(0);
}

// The limit of -1 turns the node check off. ParseCSpriteObj reads its material map this way,
// before the skeleton has any nodes to compare with.
int VIESFParse::ParseRefMap() { return readRefMap(-1); }

// Reads pairs of ID and node into a new map, or returns the handle of one already registered under
// the hash. A nodeLimit of zero or more is the skeleton's node count, and a pair at or past it is
// refused; a negative limit accepts any number.
int VIESFParse::readRefMap(int nodeLimit) {
  unsigned short version;
  VIESFBody body;
  uint32_t hash;
  int32_t count;
  if (enter(0x5000, version) < 0 || loadBody(body) < 0 || !body.Get(hash) || !body.Get(count)) return -1;
  if (count < 0 || body.Left() < static_cast<size_t>(count) * 8) return -1;
  int handle;
  const int found = lookUp(hash, VIResourceRefMap, handle);
  if (found < 0) return -1;
  if (found > 0) return leave(handle);
  // Every node number names a node of the skeleton the map serves.
  if (nodeLimit >= 0) {
    // The copy reads ahead with its own position, so body still stands at the first pair for the
    // loop that fills the map. Checking first means a bad node is refused before a map is created.
    // The reads go untested because the size check above covers count * 8 bytes.
    VIESFBody check = body;
    for (int i = 0; i < count; ++i) {
      int32_t id = 0, node = 0;
      check.Get(id);
      check.Get(node);
      if (node < 0 || node >= nodeLimit) return -1;
    }
  }
  handle = scene->CreateRefMap(perm);
  if (handle < 0) return -1;
  VIRefMap &map = *scene->RefMap(handle);
  if (reg(map, hash, VIResourceRefMap, handle) < 0 || map.map.Init(count) < 0) return -1;
  for (int i = 0; i < count; ++i) {
    int32_t id = 0, node = 0;
    body.Get(id);
    body.Get(node);
    // The first pair for an ID wins and later ones are passed over: (5, 2) followed by (5, 7)
    // leaves 5 mapped to 2. The count given to Init is thus an upper bound.
    if (map.map.Find(id) != 0) continue;
    if (map.map.Insert(id, node) == 0) return -1;
  }
  return leave(handle);
}

int VIESFParse::ParseHSpriteObj() {
  // Has to be read before enterAny moves the file into the header, which has a version of its own.
  // This outer version decides below which sub-objects the file holds.
  const unsigned short sv = file->ObjectVersion();
  unsigned short type, hv;
  uint32_t hash;
  VIBBox box;
  if (enterAny(type, hv) < 0 || readSpriteOpening(hash, box) < 0) return -1;
  int handle;
  VISprite *base = nullptr;
  // Zero means a new sprite is in base and must be filled; a positive result means the hash is
  // already loaded, and the rest of the object is left unread.
  const int s = startSprite(hash, VIResourceHierSprite, VISpriteHier, handle, base);
  if (s < 0) return -1;
  if (s > 0) return leave(handle);
  auto &sprite = static_cast<VIHSprite &>(*base);
  if (sprite.Init() < 0) return -1;
  sprite.box = box;
  sprite.sphere.Init(box);
  unsigned short v;
  if (raster) {
    if (sv == 0 && (enter(0x1001, v) < 0 || ParseSurfaceArrayObj() < 0)) return -1;
    if (enter(0x1110, v) < 0 || ParseMaterialPalObj() < 0) return -1;
  } else {
    // Without a raster the same sub-objects are stepped over, one or two by version, so that the
    // file stands at the sprite array in both branches.
    if (sv == 0 && skipObject() < 0) return -1;
    if (skipObject() < 0) return -1;
  }
  if (ParseHSpriteSpriteArray() < 0 || ParseHSpriteHierarchy(sprite) < 0) return -1;
  // The hierarchy must be complete by now, because its node count is the limit for the map's node
  // numbers.
  const int map = readRefMap(sprite.Size());
  if (map < 0) return -1;
  sprite.SetRefMap(map);
  scene->ShareRefMap(map);
  if (sv >= 2 && ParseHSpriteTriggers(sprite) < 0) return -1;
  if (ParseHSpriteAttachments(sprite) < 0) return -1;
  const int anim = ParseHSpriteAnim();
  if (anim < 0) return -1;
  sprite.SetSpriteAnimation(anim);
  scene->ShareAnimation(anim);
  if (sprite.AddPlay(anim, *scene) < 0) return -1;
  return leave(handle);
}

// ---- characters ----

int VIESFParse::ParseCSpriteSpriteArray() {
  unsigned short version;
  if (enter(0x2800, version) < 0) return -1;
  for (int i = 0, n = file->NumSubObjects(); i < n; ++i) {
    if (ParseSubSprite() < 0) return -1;
  }
  return leave(0);
}

int VIESFParse::ParseCSpritePartDefinitions() {
  unsigned short version;
  if (enter(0x2950, version) < 0) return -1;
  for (int i = 0, n = file->NumSubObjects(); i < n; ++i) {
    unsigned short t, v;
    if (enterAny(t, v) < 0) return -1;
    // enterAny takes any type, so the type is tested here, and an object of the wrong kind is
    // closed again before the failure is returned.
    if (t != 0xC000) {
      file->ReadEnd();
      return -1;
    }
    if (ParseParticleDefinitionObj() < 0) return -1;
  }
  return leave(0);
}

int VIESFParse::ParseCSpriteSkinList(VICSprite &sprite) {
  unsigned short version;
  VIESFBody body;
  int32_t count;
  if (enter(0x2900, version) < 0 || loadBody(body) < 0 || !body.Get(count)) return -1;
  if (count < 0 || body.Left() < static_cast<size_t>(count) * 8) return -1;
  VIESFBody check = body;
  for (int i = 0; i < count; ++i) {
    uint32_t hash = 0;
    int32_t slot = 0;
    check.Get(hash);
    check.Get(slot);
    // Only slot 0 is accepted. The whole list is checked on a copy first, so a bad slot is refused
    // before any skin is set.
    if (slot != 0) return -1;
  }
  for (int i = 0; i < count; ++i) {
    uint32_t hash = 0;
    int32_t slot = 0;
    body.Get(hash);
    body.Get(slot);
    int skin = -1;
    VIResourceType found;
    // Find accepts a resource of any type, unlike the typed lookups in the other lists, and the
    // type found is not used. A hash of zero sets the slot to -1.
    if (hash != 0 && (!dictionary || !dictionary->Find(hash, found, skin))) return -1;
    if (sprite.SetSkin(slot, skin) < 0) return -1;
  }
  return leave(0);
}

// Fills the character's animation table. An entry can name two animations and two sounds, which
// must already be in the dictionary, so the sound and animation arrays come earlier in
// ParseCSpriteObj.
int VIESFParse::ParseCSpritePlayList(VICSprite &sprite) {
  unsigned short pv;
  VIESFBody body;
  int32_t count;
  if (enter(0x2910, pv) < 0 || loadBody(body) < 0 || !body.Get(count)) return -1;
  // The base 16 bytes are an animation hash, the number, the speed and the playback type. Version
  // 1 adds a second hash, version 2 two sound hashes with volumes, version 3 two pitch variations,
  // giving entries of 16, 20, 36 and 44 bytes.
  const size_t entryBytes = 16 + (pv >= 1 ? 4 : 0) + (pv >= 2 ? 16 : 0) + (pv >= 3 ? 8 : 0);
  if (count < 0 || body.Left() < static_cast<size_t>(count) * entryBytes) return -1;
  // Animation numbers index the character's table of 66 entries.
  VIESFBody check = body;
  for (int i = 0; i < count; ++i) {
    int32_t id = 0;
    // The number follows one or two animation hashes, and the skips around it must add up to a
    // full entry: 4 + 4 + 8 = 16 in version 0, 8 + 4 + 32 = 44 in version 3.
    check.Skip(pv >= 1 ? 8 : 4);
    check.Get(id);
    if (id < 0 || id >= VICSprite::kAnimCount) return -1;
    check.Skip(entryBytes - (pv >= 1 ? 12 : 8));
  }
  // False means only that a wanted resource could not be found. A hash of zero, or a sound when
  // there is no sound device, succeeds with -1, so a character still loads without sound.
  auto find = [&](uint32_t hash, VIResourceType type, bool available, int &out) {
    out = -1;
    if (hash == 0 || !available) return true;
    return dictionary && dictionary->FindTyped(hash, type, out) != 0;
  };
  for (int i = 0; i < count; ++i) {
    uint32_t animHash[2] = {0, 0}, soundHash[2] = {0, 0};
    int32_t id = 0, playbackType = 0;
    VICSpriteAnimEntry entry;
    body.Get(animHash[0]);
    if (pv >= 1) body.Get(animHash[1]);
    body.Get(id);
    body.Get(entry.playSpeed);
    body.Get(playbackType);
    entry.playbackType = playbackType;
    if (pv >= 2) {
      body.Get(soundHash[0]);
      body.Get(entry.volume[0]);
      // The pitch variation sits between its own sound's volume and the next sound's hash, so it
      // has to be read here and not after both sounds.
      if (pv >= 3) body.Get(entry.pitchVariation[0]);
      body.Get(soundHash[1]);
      body.Get(entry.volume[1]);
      if (pv >= 3) body.Get(entry.pitchVariation[1]);
    }
    for (int p = 0; p < 2; ++p) {
      if (!find(animHash[p], VIResourceHierAnimation, true, entry.animation[p])) return -1;
      if (!find(soundHash[p], VIResourceSound, soundDevice != nullptr, entry.sound[p])) return -1;
    }
    if (sprite.SetAnimEntry(id, entry) < 0) return -1;
  }
  return leave(0);
}

// Ties numbered places of the character to skeleton nodes. A node of -1 is allowed; other nodes
// must lie within the skeleton, so the hierarchy comes first.
int VIESFParse::ParseCSpriteNodeIDList(VICSprite &sprite) {
  unsigned short nv;
  VIESFBody body;
  int32_t count;
  if (enter(0x2915, nv) < 0 || loadBody(body) < 0 || !body.Get(count)) return -1;
  if (count < 0 || body.Left() < static_cast<size_t>(count) * 8) return -1;
  VIESFBody check = body;
  for (int i = 0; i < count; ++i) {
    int32_t id = 0, node = 0;
    check.Get(id);
    check.Get(node);
    // Replaces the stored number before the range test, so whatever version 0 stores there cannot
    // fail the list. The pair (9, 4) ends up as ID 3 on node 4, and the second loop must make the
    // same replacement.
    if (nv == 0) id = 3;
    if (id < 0 || id >= VICSprite::kNodeIDCount || node < -1 || node >= sprite.Size()) return -1;
  }
  for (int i = 0; i < count; ++i) {
    int32_t id = 0, node = 0;
    body.Get(id);
    body.Get(node);
    // The first version's lists name the label's place whatever they store.
    if (sprite.SetNodeID(nv == 0 ? 3 : id, node) < 0) return -1;
  }
  return leave(0);
}

// Gives attachment slots their nodes in two passes, so that a slot or node out of range is found
// before any slot is changed. Here too -1 is a valid node.
int VIESFParse::ParseCSpriteASlotList(VICSprite &sprite) {
  unsigned short version;
  VIESFBody body;
  int32_t count;
  if (enter(0x2920, version) < 0 || loadBody(body) < 0 || !body.Get(count)) return -1;
  if (count < 0 || body.Left() < static_cast<size_t>(count) * 8) return -1;
  VIESFBody check = body;
  for (int i = 0; i < count; ++i) {
    int32_t slot = 0, node = 0;
    check.Get(slot);
    check.Get(node);
    if (slot < 0 || slot >= VICSprite::kAttachSlotCount || node < -1 || node >= sprite.Size()) return -1;
  }
  for (int i = 0; i < count; ++i) {
    int32_t slot = 0, node = 0;
    body.Get(slot);
    body.Get(node);
    if (sprite.SetAttachSlotNode(slot, node) < 0) return -1;
  }
  return leave(0);
}

int VIESFParse::ParseCSpriteTSlotList(VICSprite &sprite) {
  unsigned short version;
  VIESFBody body;
  int32_t count;
  if (enter(0x2930, version) < 0 || loadBody(body) < 0 || !body.Get(count)) return -1;
  if (count < 0 || body.Left() < static_cast<size_t>(count) * 12) return -1;
  VIESFBody check = body;
  for (int i = 0; i < count; ++i) {
    int32_t slot = 0;
    // Only the slot number is checked ahead; the entry and layer are skipped as 8 bytes and left
    // for SetTextSlot to accept or refuse.
    check.Get(slot);
    check.Skip(8);
    if (slot < 0 || slot >= VICSprite::kTextSlotCount) return -1;
  }
  for (int i = 0; i < count; ++i) {
    int32_t slot = 0, entry = 0, layer = 0;
    body.Get(slot);
    body.Get(entry);
    body.Get(layer);
    if (sprite.SetTextSlot(slot, entry, layer) < 0) return -1;
  }
  return leave(0);
}

int VIESFParse::ParseCSpriteContSound(VICSprite &sprite) {
  unsigned short version;
  VIESFBody body;
  uint32_t hash;
  float volume;
  if (enter(0x2940, version) < 0 || loadBody(body) < 0 || !body.Get(hash) || !body.Get(volume)) return -1;
  int sound = -1;
  // With a sound device, a hash that is not zero must be found or the character fails. In the
  // other cases the sound stays -1 and is still passed on with its volume.
  if (soundDevice && hash != 0 && (!dictionary || !dictionary->FindTyped(hash, VIResourceSound, sound))) return -1;
  sprite.SetContinuousSound(sound, volume);
  return leave(0);
}

int VIESFParse::ParseCSpritePartEmitters(VICSprite &sprite) {
  unsigned short version;
  VIESFBody body;
  int32_t count;
  if (enter(0x2960, version) < 0 || loadBody(body) < 0 || !body.Get(count)) return -1;
  if (count < 0 || body.Left() < static_cast<size_t>(count) * 32) return -1;
  // Each emitter rides a node of the skeleton.
  VIESFBody check = body;
  for (int i = 0; i < count; ++i) {
    int32_t node = 0;
    // The node is the fourth word of a 32-byte record, after hash, mode and flags: 12 skipped, 4
    // read, 16 skipped.
    check.Skip(12);
    check.Get(node);
    check.Skip(16);
    if (node < 0 || node >= sprite.Size()) return -1;
  }
  if (sprite.InitEmitters(count) < 0) return -1;
  for (int i = 0; i < count; ++i) {
    uint32_t hash = 0;
    int32_t mode = 0, flags = 0;
    VICSpritePartEmitter &e = *sprite.GetEmitter(i);
    body.Get(hash);
    body.Get(mode);
    body.Get(flags);
    body.Get(e.node);
    body.Get(e.followNode);
    body.Get(e.animation);
    body.Get(e.trigger);
    body.Get(e.duration);
    e.mode = mode;
    // Only the lowest bit is kept, so stored flags of 3 become 1 and 2 becomes 0.
    e.flags = flags & 1;
    e.definition = -1;
    // When there is a raster every emitter needs a definition, and a hash of zero is an error here
    // rather than an empty entry. Without one the hash is ignored and the definition stays -1.
    if (raster && (hash == 0 || !dictionary || !dictionary->FindTyped(hash, VIResourceParticleDefinition, e.definition)))
      return -1;
  }
  return leave(0);
}

// Loads a whole character. Sub-objects are read strictly in file order, and later ones lean on
// earlier ones: lists look up hashes of resources parsed before them and check nodes against the
// finished skeleton. Two versions are at work: cv, of the character object, tells which
// sub-objects exist, and hv, of the header, which fields the header has.
int VIESFParse::ParseCSpriteObj() {
  const unsigned short cv = file->ObjectVersion();
  unsigned short type, hv;
  VIESFBody body;
  uint32_t hash;
  VIBBox box;
  int32_t skeleton = 0, race = 9, sex = 0, items = 1;
  float scale = 1.0f;
  if (enterAny(type, hv) < 0 || loadBody(body) < 0 || !body.Get(hash) || !getBox(body, box)) return -1;
  if (hv >= 1 && !body.Get(skeleton)) return -1;
  if (hv >= 2 && !body.Get(scale)) return -1;
  if (hv >= 3 && (!body.Get(race) || !body.Get(sex))) return -1;
  if (hv >= 4 && !body.Get(items)) return -1;
  if (file->ReadEnd() < 0) return -1;
  int handle;
  const int found = lookUp(hash, VIResourceCharacterSprite, handle);
  if (found < 0) return -1;
  if (found > 0) return leave(handle);
  handle = scene->CreateSprite(VISpriteCharacter, perm);
  if (handle < 0) return -1;
  auto &sprite = static_cast<VICSprite &>(*scene->Sprite(handle));
  if (sprite.Init(skeleton, race, sex, scale, items) < 0) return -1;
  if (reg(sprite, hash, VIResourceCharacterSprite, handle) < 0) return -1;
  sprite.box = box;
  sprite.sphere.Init(box);

  unsigned short v;
  if (raster) {
    if (cv < 3 && (enter(0x1001, v) < 0 || ParseSurfaceArrayObj() < 0)) return -1;
    if (enterAny(type, v) < 0) return -1;
    if (type != 0x1110) {
      sprite.SetMaterialPal(-1);
      return -1;
    }
    const int palette = ParseMaterialPalObj();
    if (palette < 0) return -1;
    sprite.SetMaterialPal(palette);
    const int materialMap = ParseRefMap();
    if (materialMap < 0) return -1;
    sprite.SetMaterialRefMap(materialMap);
  } else {
    if (cv < 3 && skipObject() < 0) return -1;
    // The two skips stand for the material palette and the material map, keeping the file in step
    // with the raster branch.
    if (skipObject() < 0 || skipObject() < 0) return -1;
  }
  if (cv >= 4) {
    if (soundDevice) {
      if (ParseSoundArray() < 0) return -1;
    } else if (skipObject() < 0) {
      return -1;
    }
  }
  if (ParseCSpriteSpriteArray() < 0 || ParseHSpriteAnimArray() < 0 || ParseHSpriteHierarchy(sprite) < 0) return -1;
  const int map = readRefMap(sprite.Size());
  if (map < 0) return -1;
  sprite.SetRefMap(map);
  if (cv >= 4 && ParseHSpriteTriggers(sprite) < 0) return -1;
  if (ParseCSpriteSkinList(sprite) < 0 || ParseCSpritePlayList(sprite) < 0) return -1;
  // These tests follow the order in the file, not the versions: the node ID list came with version
  // 2 but lies before the slot list of version 1.
  if (cv >= 2 && ParseCSpriteNodeIDList(sprite) < 0) return -1;
  if (cv >= 1 && ParseCSpriteASlotList(sprite) < 0) return -1;
  if (cv >= 5 && ParseCSpriteTSlotList(sprite) < 0) return -1;
  if (cv >= 6 && ParseCSpriteContSound(sprite) < 0) return -1;
  // The definitions must be parsed before the emitters, which look them up by hash.
  if (cv >= 7 && (ParseCSpritePartDefinitions() < 0 || ParseCSpritePartEmitters(sprite) < 0)) return -1;

  // The finishing calls run once every list the version holds has been read; a failure in most of
  // them fails the character.
  if (sprite.SetDefaultEntries() < 0) return -1;
  if (raster) sprite.InitTextSlots(*raster);
  if (sprite.SetAnimPriorities() < 0 || sprite.SetAnimSoundChannels() < 0 || sprite.Share(*scene, raster) < 0 ||
      sprite.SetDefaults(*scene) < 0 || sprite.CalcLODOffDist(*scene) < 0 || sprite.CreateParticleEmitters(*scene) < 0)
    return -1;
  return leave(handle);
}
