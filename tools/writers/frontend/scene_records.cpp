/*
 * Turns in-memory scene descriptions into nested, versioned binary records on an ObjFileWriter. A
 * writer opens a record with begin, puts out its fields in file order and closes it with end, so
 * the order of calls is the file layout and the pairs must balance. Version arguments decide which
 * fields and sub-records appear, and callbacks fill the records that hold other records. The
 * directory and world writers also note w.offset() around what they write and store those places
 * in tables, so the contents have to be written before the tables that point at them.
 */
#include "tools/writers/frontend/scene_records.h"

#include <algorithm>
#include <cstring>

#include "frontend/core/base/vihash.h"

namespace toolwriters {

namespace {

// Minimum corner first, then maximum, with no record of its own: the six floats land in whichever
// record the caller has open.
void box(ObjFileWriter &w, const SceneBox &b) {
  for (float f : b.min) w.f32(f);
  for (float f : b.max) w.f32(f);
}

void vect(ObjFileWriter &w, const VIVect3 &v) { w.f32(v.x).f32(v.y).f32(v.z); }

// A complete record of hash and box, closed before returning. Headers with further fields, such as
// a simple sprite's off distance, can't use it and are written out in place.
void header(ObjFileWriter &w, uint16_t type, uint16_t version, uint32_t hash, const SceneBox &b) {
  w.begin(type, version).u32(hash);
  box(w, b);
  w.end();
}

// The count goes ahead of the entries, and the levels keep the caller's order: nothing here sorts
// them by distance.
void levels(ObjFileWriter &w, uint16_t type, const std::vector<LodLevelRecord> &ls) {
  w.begin(type, 0).i32(static_cast<int32_t>(ls.size()));
  for (const LodLevelRecord &l : ls) w.u32(l.sprite).f32(l.distance);
  w.end();
}

// An unset callback still leaves an empty record in the file. Callers that want the record absent
// instead, as for effect volume resources, test the callback before calling.
void container(ObjFileWriter &w, uint16_t type, uint16_t version, const RecordWriter &body) {
  w.begin(type, version);
  if (body) body(w);
  w.end();
}

// Writes into the open record, 168 floats (13 + 4 + 4 + 32 * 4 + 1 + 6 * 3) and then gravity from
// version 1. A definition and its motifs share this layout, so they must be given the same
// version.
void attributes(ObjFileWriter &w, const ParticleAttributesRecord &a, uint16_t version) {
  for (float f : a.values) w.f32(f);
  for (float f : a.startColourVar) w.f32(f);
  for (float f : a.endColourVar) w.f32(f);
  for (const auto &c : a.gradient)
    for (float f : c) w.f32(f);
  w.f32(a.gradientRepeat);
  for (const auto &v : a.vectors)
    for (float f : v) w.f32(f);
  if (version >= 1) w.i32(a.gravity);
}

}  // namespace

// ---- model sprites ----

void writeSimpleSprite(ObjFileWriter &w, const SimpleSpriteRecord &s, uint16_t version, uint16_t headerVersion) {
  // The record and its header carry separate versions, so any pairing can be written. Version 0
  // has surfaces and no collision buffer, version 1 has both, and version 2 drops the surfaces.
  w.begin(0x2000, version);
  w.begin(0x2010, headerVersion).u32(s.nameHash);
  box(w, s.box);
  if (headerVersion >= 1) w.f32(s.offDistance);
  w.end();
  if (version < 2) writeSurfaceArray(w, s.surfaces);
  writeMaterialPal(w, s.palette);
  writePrimBuffer(w, s.prim);
  if (version >= 1) writeCollBuffer(w, s.coll);
  w.end();
}

// The palette is a hash placed between name and box, so this header can't come from header().
// Below version 1 the collision data in the record is left out without an error.
void writeSimpleSubSprite(ObjFileWriter &w, const SubSpriteRecord &s, uint16_t version) {
  w.begin(0x2310, version);
  w.begin(0x2311, 0).u32(s.nameHash).u32(s.palette);
  box(w, s.box);
  w.end();
  writePrimBuffer(w, s.prim);
  if (version >= 1) writeCollBuffer(w, s.coll);
  w.end();
}

// Shares SubSpriteRecord with the simple form, but s.coll is not written at any time: this layout
// has no place for it.
void writeSkinSubSprite(ObjFileWriter &w, const SubSpriteRecord &s) {
  w.begin(0x2320, 0);
  w.begin(0x2321, 0).u32(s.nameHash).u32(s.palette);
  box(w, s.box);
  w.end();
  writeSkinPrimBuffer(w, s.prim);
  w.end();
}

void writeFloraSprite(ObjFileWriter &w, const FloraSpriteRecord &s) {
  w.begin(0x2F00, 0);
  header(w, 0x2F10, 0, s.nameHash, s.box);
  writeMaterialPal(w, s.palette);
  writeFloraPrimBuffer(w, s.prim);
  w.end();
}

// The palette reaches the file at version 0 alone; later versions ignore s.palette. The levels
// name sprites by number, and nothing here checks that the callback wrote those sprites.
void writeLODSprite(ObjFileWriter &w, const LodSpriteRecord &s, const RecordWriter &parts, uint16_t version,
                    uint16_t partVersion) {
  w.begin(0x2A00, version);
  header(w, 0x2A10, 0, s.nameHash, s.box);
  if (version == 0) writeMaterialPal(w, s.palette);
  container(w, 0x2A20, partVersion, parts);
  levels(w, 0x2A30, s.levels);
  w.end();
}

// Takes the same record type as writeLODSprite but ignores its palette, and both the record and
// its part list are fixed at version 0.
void writeSkinLODSprite(ObjFileWriter &w, const LodSpriteRecord &s, const RecordWriter &parts) {
  w.begin(0x2A40, 0);
  header(w, 0x2A50, 0, s.nameHash, s.box);
  container(w, 0x2A60, 0, parts);
  levels(w, 0x2A70, s.levels);
  w.end();
}

// The parts come before the members that place them. A member is eight values: sprite, three
// angles, scale, three position coordinates.
void writeGroupSprite(ObjFileWriter &w, const GroupSpriteRecord &s, const RecordWriter &parts) {
  w.begin(0x2C00, 0);
  header(w, 0x2C10, 0, s.nameHash, s.box);
  container(w, 0x2C20, 0, parts);
  w.begin(0x2C30, 0).i32(static_cast<int32_t>(s.members.size()));
  for (const GroupMemberRecord &m : s.members) {
    w.u32(m.sprite);
    for (float f : m.angles) w.f32(f);
    w.f32(m.scale);
    for (float f : m.position) w.f32(f);
  }
  w.end();
  w.end();
}

// ---- lights, sounds, particles and effect volumes ----

void writePointLight(ObjFileWriter &w, uint32_t nameHash, float radius, const std::array<float, 4> &colour) {
  w.begin(0x2B00, 0).u32(nameHash).f32(radius);
  for (float f : colour) w.f32(f);
  w.end();
}

void writePointSprite(ObjFileWriter &w, uint32_t nameHash, int32_t pointType) {
  w.begin(0x2D00, 0).u32(nameHash).i32(pointType).end();
}

void writeStreamAudioSprite(ObjFileWriter &w, uint32_t nameHash, const SceneBox &b, const std::string &path,
                            int32_t looping, int32_t priority) {
  w.begin(0x2E00, 0).u32(nameHash);
  box(w, b);
  w.str(path).i32(looping).i32(priority).end();
}

// Radius and volume are dropped when headerVersion is 0. The sound callback is called without a
// test, so it must be set: calling an empty std::function throws std::bad_function_call.
void writeSoundSprite(ObjFileWriter &w, uint32_t nameHash, float radius, float volume, const RecordWriter &sound,
                      uint16_t headerVersion) {
  w.begin(0xB100, 0);
  w.begin(0xB110, headerVersion).u32(nameHash);
  if (headerVersion >= 1) w.f32(radius).f32(volume);
  w.end();
  sound(w);
  w.end();
}

ParticleDefinitionRecord puffDefinition(int32_t nameHash, uint32_t texture) {
  ParticleDefinitionRecord d;
  d.nameHash = nameHash;
  d.texture = texture;
  d.blendMode = 1;
  ParticleAttributesRecord &a = d.attributes;
  a.values = {0.1f, 40.0f, 0.0f, 1.5f, 0.2f, 2.0f, 0.5f, 0.6f, 0.1f, 1.2f, 0.2f, 0.0f, 0.0f};
  // The divisor is the last index of the 32 entries, so t runs from exactly 0 to 1. The colour
  // goes from (1, 0.9, 0.6) at full alpha to (1, 0.6, 0.2) at alpha 0, which makes the puff fade
  // out completely.
  for (size_t i = 0; i < a.gradient.size(); ++i) {
    const float t = static_cast<float>(i) / 31.0f;
    a.gradient[i] = {1.0f, 0.9f - 0.3f * t, 0.6f - 0.4f * t, 1.0f - t};
  }
  // Entries 4 and 5 are the nozzle axis, here along +y, and its variance. The four vectors before
  // them keep their zero defaults.
  a.vectors[4] = {0.0f, 1.0f, 0.0f};
  a.vectors[5] = {0.3f, 0.3f, 0.3f};
  return d;
}

// The motif count is stored in the body ahead of the definition's own attributes, while the motifs
// themselves follow those attributes inside the same 0xC010 record.
void writeParticleDefinition(ObjFileWriter &w, const ParticleDefinitionRecord &d, uint16_t bodyVersion) {
  w.begin(0xC000, 0);
  w.begin(0xC001, 0).i32(d.nameHash).end();
  if (d.surface) writeSurface(w, *d.surface);
  w.begin(0xC010, bodyVersion)
      .u32(d.texture)
      .i32(d.blendMode)
      .i32(d.zWrite)
      .i32(d.zTest)
      .i32(d.textureConfiguration)
      .i32(static_cast<int32_t>(d.motifs.size()));
  attributes(w, d.attributes, bodyVersion);
  for (const ParticleMotifRecord &m : d.motifs) {
    // The name field is a fixed 32 bytes. The limit of 31 keeps at least one zero byte after the
    // text; a name of 5 characters is followed by 27 zeros. The throw comes with both records
    // still open, so the output is incomplete by then.
    if (m.name.size() > 31) throw WriterError("scene: a motif name longer than 31 characters");
    char name[32] = {};
    std::memcpy(name, m.name.data(), m.name.size());
    w.raw(name, sizeof name);
    attributes(w, m.attributes, bodyVersion);
  }
  w.end();
  w.end();
}

// headerVersion affects the header alone. The embedded definition is written at
// writeParticleDefinition's default body version, so it includes gravity.
void writeParticleSprite(ObjFileWriter &w, int32_t nameHash, int32_t space, const ParticleDefinitionRecord &d,
                         uint16_t headerVersion) {
  w.begin(0xC100, 0);
  w.begin(0xC110, headerVersion).i32(nameHash);
  if (headerVersion >= 1) w.i32(space);
  w.end();
  writeParticleDefinition(w, d);
  w.end();
}

void writeEffectVolumeSprite(ObjFileWriter &w, const EffectVolumeRecord &v, const RecordWriter &resources,
                             uint16_t volumeVersion) {
  w.begin(0xC300, 0);
  header(w, 0xC310, 0, v.nameHash, v.box);
  // Without a callback the 0xC320 record is absent, not empty, because container() would otherwise
  // write an empty one.
  if (resources) container(w, 0xC320, 0, resources);
  w.begin(0xC330, volumeVersion).i32(v.type);
  for (float f : v.p) w.f32(f);
  w.u32(v.surfaces[0]).u32(v.surfaces[1]);
  // Volume versions 0 and 1 therefore hold the same fields; a flags value set for them is not
  // stored.
  if (volumeVersion >= 2) w.u32(v.flags);
  w.end();
  w.end();
}

// ---- hierarchical sprites and animations ----

void writeHierarchy(ObjFileWriter &w, const FeSkeleton &s, uint16_t version) {
  // Nodes are written in vector order and carry no number of their own, so their position is what
  // skeletonPairs gives as the node number. A node takes 9 values at version 0, 10 at version 1
  // and 13 from version 2.
  w.begin(0x2400, version);
  if (version >= 1) {
    w.i32(static_cast<int32_t>(s.detailDistances.size()));
    for (float d : s.detailDistances) w.f32(d);
  }
  w.i32(static_cast<int32_t>(s.nodes.size()));
  for (const FeSkeletonNode &n : s.nodes) {
    w.i32(n.parent).f32(n.rotation.x).f32(n.rotation.y).f32(n.rotation.z).f32(n.rotation.w).f32(n.scale);
    vect(w, n.translation);
    if (version >= 1) w.i32(n.detailLimit);
    if (version >= 2) vect(w, n.fixScale);
  }
  w.end();
}

// Only the hashed ids are stored, in list order; the trigger names can't be read back from the
// file.
void writeTriggers(ObjFileWriter &w, const std::vector<std::string> &triggers) {
  w.begin(0x2450, 0).i32(static_cast<int32_t>(triggers.size()));
  for (const std::string &t : triggers) w.i32(static_cast<int32_t>(VIHashRefID(t.c_str())));
  w.end();
}

void writeAttachments(ObjFileWriter &w, const std::vector<AttachmentRecord> &attachments) {
  w.begin(0x2500, 0).i32(static_cast<int32_t>(attachments.size()));
  for (const AttachmentRecord &a : attachments) w.i32(a.kind).u32(a.sprite).i32(a.node);
  w.end();
}

void writeAnimation(ObjFileWriter &w, uint32_t nameHash, const FeAnimation &a, uint16_t version) {
  // Both version checks run before begin, so a refused animation leaves nothing in the output.
  // Speed and playback type are treated differently: at version 0 they are dropped without an
  // error.
  if (version < 3 && !a.keyframes.empty()) throw WriterError("scene: keyframes need animation version 3");
  // Earlier layouts have no format field, so packed frames would have nothing to mark them as
  // packed.
  if (version < 2 && a.format != VIHSpriteAnimFloat) throw WriterError("scene: packed frames need version 2");
  w.begin(0x2600, version).u32(nameHash);
  if (version >= 2) w.i32(a.format);
  w.i32(static_cast<int32_t>(a.nodes.size())).i32(a.framesPerNode);
  // The keyframe count belongs to the leading fields, but the keyframes themselves come after the
  // frames of all nodes.
  if (version >= 3) w.i32(static_cast<int32_t>(a.keyframes.size()));
  w.f32(a.rate);
  if (version >= 1) w.f32(a.speed).i32(a.type);
  for (const FeAnimationNode &n : a.nodes) {
    // One frame count serves the whole animation: 2 nodes at 10 frames are stored as 2, 10 and
    // then 20 frames. A node with 9 frames would shift all data after it, so it is refused, though
    // by now the record is already open.
    if (static_cast<int>(n.frames.size()) != a.framesPerNode) throw WriterError("scene: an animation node's frames");
    w.i32(static_cast<int32_t>(n.refId));
    for (const VIHSpriteFrame &f : n.frames) {
      if (a.format == VIHSpriteAnimFloat) {
        w.f32(f.rotation.x).f32(f.rotation.y).f32(f.rotation.z).f32(f.rotation.w).f32(f.scale);
        vect(w, f.translation);
      } else {
        // Any format other than VIHSpriteAnimFloat takes this path. The frame is packed into
        // 16-bit values in the same order as the float form: rotation, scale, translation.
        VIHSpritePackFrame p;
        f.Pack(p);
        for (int16_t r : p.rotation) w.i16(r);
        w.i16(p.scale);
        for (int16_t t : p.translation) w.i16(t);
      }
    }
  }
  for (const VIHSpriteKeyframe &k : a.keyframes) w.i32(k.trigger).f32(k.position);
  w.end();
}

// Pairs are stored as given, neither sorted nor checked for duplicates.
void writeRefMap(ObjFileWriter &w, uint32_t nameHash, const std::vector<std::pair<int32_t, int32_t>> &pairs) {
  w.begin(0x5000, 0).u32(nameHash).i32(static_cast<int32_t>(pairs.size()));
  for (const auto &p : pairs) w.i32(p.first).i32(p.second);
  w.end();
}

// The second number is the node's index in skeleton.nodes, which agrees with writeHierarchy only
// while both walk the same vector in the same order.
std::vector<std::pair<int32_t, int32_t>> skeletonPairs(const FeSkeleton &skeleton) {
  std::vector<std::pair<int32_t, int32_t>> out;
  for (size_t i = 0; i < skeleton.nodes.size(); ++i)
    out.emplace_back(static_cast<int32_t>(skeleton.nodes[i].RefID()), static_cast<int32_t>(i));
  return out;
}

// The hierarchy, reference map and triggers are all taken from s.skeleton, which keeps their node
// numbers consistent. Three versions are chosen separately: the sprite's, the hierarchy's and the
// animation's.
void writeHSprite(ObjFileWriter &w, const HSpriteRecord &s, const RecordWriter &parts, uint16_t version,
                  uint16_t hierarchyVersion, uint16_t animationVersion) {
  w.begin(0x2200, version);
  header(w, 0x2210, 0, s.nameHash, s.box);
  if (version == 0) writeSurfaceArray(w, s.surfaces);
  writeMaterialPal(w, s.palette);
  container(w, 0x2220, 0, parts);
  writeHierarchy(w, s.skeleton, hierarchyVersion);
  writeRefMap(w, s.refMap, skeletonPairs(s.skeleton));
  if (version >= 2) writeTriggers(w, s.skeleton.triggers);
  writeAttachments(w, s.attachments);
  writeAnimation(w, s.animationHash, s.animation, animationVersion);
  w.end();
}

// ---- characters ----

void writeCharacter(ObjFileWriter &w, const CharacterRecord &c, const RecordWriter &parts, const RecordWriter &sounds,
                    const CharacterVersions &v) {
  // The record version decides which sub-objects exist; the other fields of v set the layouts
  // inside them. They are not checked against each other, so mixed combinations can be written.
  const uint16_t cv = v.record;
  w.begin(0x2700, cv);
  w.begin(0x2710, v.header).u32(c.nameHash);
  box(w, c.box);
  // The type comes from the skeleton, not from a field of the character. Later header versions
  // append their fields after those of earlier ones.
  if (v.header >= 1) w.i32(c.skeleton.skeletonType);
  if (v.header >= 2) w.f32(c.scale);
  if (v.header >= 3) w.i32(c.race).i32(c.sex);
  if (v.header >= 4) w.i32(c.itemsAllowed);
  w.end();
  if (cv < 3) writeSurfaceArray(w, c.surfaces);
  writeMaterialPal(w, c.palette);
  writeRefMap(w, c.materialMap, c.materialPairs);
  // From version 4 this record is present even when sounds is unset, and is then empty.
  if (cv >= 4) container(w, 0xB070, 0, sounds);
  container(w, 0x2800, 0, parts);
  // No count is stored for the animations; they simply follow one another until the record ends.
  w.begin(0x2610, 0);
  for (const auto &a : c.animations) writeAnimation(w, a.first, a.second, v.animation);
  w.end();
  writeHierarchy(w, c.skeleton, v.hierarchy);
  writeRefMap(w, c.skeletonMap, skeletonPairs(c.skeleton));
  if (cv >= 4) writeTriggers(w, c.skeleton.triggers);
  w.begin(0x2900, 0).i32(static_cast<int32_t>(c.skins.size()));
  for (const auto &s : c.skins) w.u32(s.first).i32(s.second);
  w.end();
  const uint16_t pv = v.actions;
  w.begin(0x2910, pv).i32(static_cast<int32_t>(c.actions.size()));
  // The second animation and the pitches are inserted between existing fields, not appended. An
  // action takes 4 values at version 0, 5 at 1, 9 at 2 and 11 from 3, so a reader must know the
  // version to step through the list.
  for (const CharacterActionRecord &a : c.actions) {
    w.u32(a.animation[0]);
    if (pv >= 1) w.u32(a.animation[1]);
    w.i32(a.id).f32(a.speed).i32(a.playbackType);
    if (pv >= 2) {
      for (int i = 0; i < 2; ++i) {
        w.u32(a.sound[i]).f32(a.volume[i]);
        if (pv >= 3) w.f32(a.pitch[i]);
      }
    }
  }
  w.end();
  if (cv >= 2) {
    // Turns an array indexed by id into (index, node) pairs, leaving out negative entries as
    // unset: {4, -1, 7} becomes (0, 4) and (2, 7). The list is built first because the count
    // written before it must include the extra entries too.
    std::vector<std::pair<int32_t, int32_t>> ids;
    for (int i = 0; i < static_cast<int>(c.skeleton.nodeIds.size()); ++i)
      if (c.skeleton.nodeIds[static_cast<size_t>(i)] >= 0) ids.emplace_back(i, c.skeleton.nodeIds[static_cast<size_t>(i)]);
    ids.insert(ids.end(), c.extraNodeIds.begin(), c.extraNodeIds.end());
    w.begin(0x2915, v.nodeIds).i32(static_cast<int32_t>(ids.size()));
    for (const auto &p : ids) w.i32(p.first).i32(p.second);
    w.end();
  }
  if (cv >= 1) {
    // Built as the node ids are, with negative slots left out. The extras are appended unchecked,
    // so they can repeat an index or hold a negative value.
    std::vector<std::pair<int32_t, int32_t>> slots;
    for (int i = 0; i < static_cast<int>(c.skeleton.attachSlots.size()); ++i)
      if (c.skeleton.attachSlots[static_cast<size_t>(i)] >= 0)
        slots.emplace_back(i, c.skeleton.attachSlots[static_cast<size_t>(i)]);
    slots.insert(slots.end(), c.extraAttachSlots.begin(), c.extraAttachSlots.end());
    w.begin(0x2920, 0).i32(static_cast<int32_t>(slots.size()));
    for (const auto &p : slots) w.i32(p.first).i32(p.second);
    w.end();
  }
  if (cv >= 5) {
    w.begin(0x2930, 0).i32(static_cast<int32_t>(c.textureSlots.size()));
    for (const auto &t : c.textureSlots) w.i32(t[0]).i32(t[1]).i32(t[2]);
    w.end();
  }
  if (cv >= 6) w.begin(0x2940, 0).u32(c.continuousSound).f32(c.continuousVolume).end();
  if (cv >= 7) {
    w.begin(0x2950, 0);
    // Written at the default body version, with no count; the emitters that follow refer to
    // definitions by the number in their definition field.
    for (const ParticleDefinitionRecord &d : c.definitions) writeParticleDefinition(w, d);
    w.end();
    w.begin(0x2960, 0).i32(static_cast<int32_t>(c.emitters.size()));
    for (const CharacterEmitterRecord &e : c.emitters)
      w.u32(e.definition).i32(e.mode).i32(e.flags).i32(e.node).i32(e.followNode).i32(e.animation).i32(e.trigger).i32(
          e.duration);
    w.end();
  }
  w.end();
}

// ---- spell effects ----

void writeSpellEffect(ObjFileWriter &w, const SpellEffectRecord &e, const RecordWriter &resources, uint16_t version) {
  w.begin(0xC200, version);
  w.begin(0xC201, 0).i32(e.nameHash).end();
  // Resources given for version 0 are skipped without an error. This is the one layout difference
  // between the versions.
  if (version >= 1 && resources) container(w, 0xC230, 0, resources);
  w.begin(0xC210, 0);
  // The three lists are told apart by order alone, so an empty one still writes its count of 0. An
  // event is 11 values: five integers and six floats.
  for (const auto &list : e.lists) {
    w.i32(static_cast<int32_t>(list.size()));
    for (const SpellEventRecord &ev : list) {
      w.u32(ev.kind).i32(ev.param1).i32(ev.resource).i32(ev.param3).i32(ev.param4);
      for (float f : ev.values) w.f32(f);
    }
  }
  w.end();
  w.end();
}

// ---- actors and resource directories ----

void writeActor(ObjFileWriter &w, uint32_t sprite, const VIVect3 &location, const VIVect3 &orientation, float scale,
                uint16_t version) {
  w.begin(0x6000, version).u32(sprite);
  // The unused word sits before the location, so it moves all later fields. The one added at
  // version 2 comes at the end and moves none.
  if (version >= 1) w.u32(0);
  vect(w, location);
  vect(w, orientation);
  w.f32(scale);
  if (version >= 2) w.u32(0);
  w.end();
}

// Takes the entries by value, so sorting leaves the caller's list as it was. The stable sort keeps
// entries with equal ids in the order they were given, which zoneBase's merged table depends on
// for a predictable result.
void writeResourceTable(ObjFileWriter &w, std::vector<VIResourceElem> entries) {
  std::stable_sort(entries.begin(), entries.end(),
                   [](const VIResourceElem &a, const VIResourceElem &b) { return a.id < b.id; });
  w.begin(0x9000, 0).i32(static_cast<int32_t>(entries.size()));
  for (const VIResourceElem &e : entries) w.u64(e.offset).u32(e.size).u32(e.id);
  w.end();
}

namespace {

// Runs the callback, each named record recorded where it lies.
std::vector<VIResourceElem> namedRecords(ObjFileWriter &w, const NamedRecordWriter &resources) {
  std::vector<VIResourceElem> out;
  if (!resources) return out;
  // The offset is read before and after the record is written, so the entry spans all that the
  // callback puts out. The lambda refers to w and out, so the callback must use it before
  // returning and must not keep it.
  resources(w, [&](uint32_t id, const RecordWriter &record) {
    VIResourceElem e;
    e.offset = w.offset();
    record(w);
    e.size = static_cast<uint32_t>(w.offset() - e.offset);
    e.id = id;
    out.push_back(e);
  });
  return out;
}

}  // namespace

void writeResourceDir(ObjFileWriter &w, const NamedRecordWriter &resources) {
  w.begin(0xA000, 0);
  w.begin(0xA010, 0);
  // The records must be written first: their offsets and sizes are not known until then, and the
  // table that follows is made from them.
  std::vector<VIResourceElem> entries = namedRecords(w, resources);
  w.end();
  writeResourceTable(w, entries);
  w.end();
}

// ---- worlds ----

namespace {

// Writes no count; callers store the node and leaf counts before calling.
void treeNodes(ObjFileWriter &w, const std::vector<VISplitNode> &nodes) {
  for (const VISplitNode &n : nodes) {
    vect(w, n.plane.normal);
    w.f32(n.plane.d).u32(n.front).u32(n.back);
  }
}

// Needs at least one box, since front() on an empty vector is undefined. Boxes spanning 0 to 4 and
// 2 to 9 on x give 0 to 9.
VIBBox unionOf(const std::vector<VIBBox> &boxes) {
  VIBBox b = boxes.front();
  for (const VIBBox &o : boxes) {
    b.min = VIVect3(std::min(b.min.x, o.min.x), std::min(b.min.y, o.min.y), std::min(b.min.z, o.min.z));
    b.max = VIVect3(std::max(b.max.x, o.max.x), std::max(b.max.y, o.max.y), std::max(b.max.z, o.max.z));
  }
  return b;
}

void bbox(ObjFileWriter &w, const VIBBox &b) {
  vect(w, b.min);
  vect(w, b.max);
}

// Writes a zone's resources object; each room's actor list and lighting
// list are the statics and completion its static table will name, for the
// streaming loader to read them alone.
void zoneResources(ObjFileWriter &w, const ZoneContents &c, std::vector<VIResourceElem> &table,
                   std::vector<VIZoneStaticTableElem> &statics) {
  // Fills table and statics as it writes; zoneBase needs both, so this has to run first for a
  // zone.
  w.begin(0x3000, 0);
  w.begin(0x3100, 0);
  table = namedRecords(w, c.resources);
  w.end();
  w.begin(0x3290, 0);
  for (size_t r = 0; r < c.roomActors.size(); ++r) {
    if (c.roomActors[r].empty()) continue;
    // Grows to the highest room that has contents, not to the zone's room count. With actors in
    // room 2 alone, statics has three entries and the first two stay value-initialised.
    if (statics.size() <= r) statics.resize(r + 1);
    // Taken before begin, and the size after the matching end, so the range covers the room's
    // whole 0x3270 record, which also names its room and can be read by itself.
    statics[r].staticsOffset = w.offset();
    w.begin(0x3270, 0);
    w.begin(0x3280, 0).i32(static_cast<int32_t>(r)).end();
    w.begin(0x6040, 0);
    for (const ZoneActorRecord &a : c.roomActors[r]) {
      w.begin(0x6000, 0).u32(a.sprite);
      vect(w, a.location);
      vect(w, a.orientation);
      w.f32(a.scale).u32(a.colour).end();
    }
    w.end();
    w.end();
    statics[r].staticsSize = static_cast<uint32_t>(w.offset() - statics[r].staticsOffset);
  }
  w.end();
  w.begin(0x32B0, 0);
  for (size_t r = 0; r < c.roomLightings.size(); ++r) {
    if (c.roomLightings[r].empty()) continue;
    // The room may already have an entry from the actor pass. Resizing only upwards keeps the
    // offsets stored there.
    if (statics.size() <= r) statics.resize(r + 1);
    statics[r].completionOffset = w.offset();
    // The same id as the list of all rooms' actors above, but here it is one room's lighting,
    // nested in 0x32B0.
    w.begin(0x3290, 0);
    w.begin(0x32A0, 0).i32(static_cast<int32_t>(r)).end();
    w.begin(0x6030, 0);
    for (const StaticLightingRecord &l : c.roomLightings[r]) {
      w.begin(0x6010, 0);
      w.begin(0x6020, 0).i32(l.slot).i32(static_cast<int32_t>(l.buffers.size())).end();
      for (const auto &b : l.buffers) writeColorBuffer(w, b.first, b.second);
      w.end();
    }
    w.end();
    w.end();
    statics[r].completionSize = static_cast<uint32_t>(w.offset() - statics[r].completionOffset);
  }
  w.end();
  w.end();
}

// Writes the part of a zone that describes its structure: tree, anchors, rooms with portals,
// resource and static tables, flora. The vectors world.zoneTrees and world.plan.zones are both
// indexed by z, so they must run in parallel.
void zoneBase(ObjFileWriter &w, const BuiltWorld &world, size_t z, const ZoneContents &c,
              const std::vector<VIResourceElem> &table, const std::vector<VIZoneStaticTableElem> &statics,
              const WorldVersions &v) {
  const WorldZonePlan &plan = world.plan.zones[z];
  const BuiltTree &tree = world.zoneTrees[z];
  w.begin(0x3200, v.zone);
  w.begin(0x3220, 0).i32(static_cast<int32_t>(tree.nodes.size())).i32(static_cast<int32_t>(tree.leaves.size()));
  treeNodes(w, tree.nodes);
  for (int room : tree.leaves) {
    // A leaf may name a room the zone lacks (in files made to be refused):
    // it has no flags to write.
    const bool known = room >= 0 && static_cast<size_t>(room) < plan.rooms.size();
    w.i32(room).u32(known ? plan.rooms[static_cast<size_t>(room)].envFlags : 0u);
  }
  w.end();
  w.begin(0x3250, 0).i32(static_cast<int32_t>(plan.anchors.size()));
  for (const VIVect3 &a : plan.anchors) vect(w, a);
  w.end();
  w.begin(0x3230, 0);
  for (const WorldRoomPlan &room : plan.rooms) {
    w.begin(0x3240, v.room).u32(room.spriteId).u32(room.paletteId).u32(room.outdoor ? 1u : 0u);
    // From room version 2 each room needs at least one box, because unionOf reads the first
    // without a test.
    if (v.room >= 2) bbox(w, unionOf(room.boxes));
    // The total comes ahead of the portals, so it is summed in a pass of its own: portals of 4 and
    // 5 vertices store 9, plus vertexSlack.
    int vertices = 0;
    for (const WorldPortalPlan &p : room.portals) vertices += static_cast<int>(p.polygon.size());
    w.i32(static_cast<int32_t>(room.portals.size())).i32(vertices + v.vertexSlack);
    for (const WorldPortalPlan &p : room.portals) {
      w.i32(static_cast<int32_t>(p.polygon.size())).i32(p.toRoom);
      if (v.room < 2) w.i32(0);
      for (const VIVect3 &q : p.polygon) vect(w, q);
    }
    w.end();
  }
  w.end();
  // The zone's own records go first, then the plan's. Where both use an id, the stable sort in
  // writeResourceTable keeps the zone's own entry ahead.
  std::vector<VIResourceElem> all = table;
  all.insert(all.end(), plan.resources.begin(), plan.resources.end());
  writeResourceTable(w, all);
  w.begin(0x32C0, 0).i32(static_cast<int32_t>(plan.rooms.size()));
  for (size_t r = 0; r < plan.rooms.size(); ++r) {
    // The plan's own place, or the room's lists in the resources object.
    VIZoneStaticTableElem e = plan.rooms[r].statics;
    // An offset with all bits set means the plan gives no place. It then takes the range noted by
    // zoneResources, if there is one; a room beyond the end of statics keeps the plan's entry as
    // it is.
    if (e.staticsOffset == ~uint64_t{0} && r < statics.size()) e = statics[r];
    w.u64(e.staticsOffset).u32(e.staticsSize).u64(e.completionOffset).u32(e.completionSize);
  }
  w.end();
  if (v.zone >= 1) {
    w.begin(0x32D0, 0);
    container(w, 0x32E0, 0, c.floraModels);
    w.begin(0x32F0, 0);
    std::vector<FloraEntryPlan> entries;
    std::vector<std::pair<int32_t, int32_t>> sets;
    // Sets are flattened into one entry list and stored as (first, count). Sets of 2, 3 and 1
    // entries become (0, 2), (2, 3) and (5, 1).
    for (const FloraSetPlan &s : plan.floraSets) {
      sets.emplace_back(static_cast<int32_t>(entries.size()), static_cast<int32_t>(s.entries.size()));
      entries.insert(entries.end(), s.entries.begin(), s.entries.end());
    }
    w.begin(0x32F4, 0).i32(static_cast<int32_t>(entries.size()));
    for (const FloraEntryPlan &e : entries) {
      // The bound is the count the caller states, not a count of what floraModels wrote, so the
      // two must agree. At zone version 0 the flora is skipped and this check doesn't run.
      if (e.model < 0 || e.model >= c.floraModelCount) throw WriterError("scene: a flora entry names no model");
      w.u32(e.flags).i32(e.model).f32(e.weight).f32(e.scale).f32(e.variance);
    }
    w.end();
    w.begin(0x32F8, 0).i32(static_cast<int32_t>(sets.size()));
    for (const auto &s : sets) w.i32(s.first).i32(s.second);
    w.end();
    w.end();
    w.end();
  }
  w.end();
}

}  // namespace

void writeWorld(ObjFileWriter &w, const BuiltWorld &world, const std::vector<ZoneContents> &contents,
                const WorldVersions &v) {
  const size_t zones = world.plan.zones.size();
  // Places noted while the zones are written, for the proxy list further on.
  struct Where {
    uint64_t resources = 0, base = 0;
    uint32_t baseSize = 0;
  };
  std::vector<Where> where(zones);
  const ZoneContents none;
  w.begin(0x8000, 0);
  w.begin(0x8100, 0);
  for (size_t z = 0; z < zones; ++z) {
    // Zones past the end of contents use the empty set; contents past the last zone are ignored.
    const ZoneContents &c = z < contents.size() ? contents[z] : none;
    std::vector<VIResourceElem> table;
    std::vector<VIZoneStaticTableElem> statics;
    where[z].resources = w.offset();
    // Resources before base: this call fills the table and statics that zoneBase stores.
    zoneResources(w, c, table, statics);
    where[z].base = w.offset();
    zoneBase(w, world, z, c, table, statics, v);
    where[z].baseSize = static_cast<uint32_t>(w.offset() - where[z].base);
  }
  w.end();
  // Must follow the zones, since the proxies below hold their final offsets.
  w.begin(0x8200, v.base);
  const WorldPlan &plan = world.plan;
  if (v.base >= 1) {
    w.begin(0x8220, v.header);
    if (v.header >= 1) w.i32(static_cast<int32_t>(zones));
    bbox(w, plan.bounds);
    w.i32(plan.rows).i32(plan.columns);
    if (v.header >= 1) w.i32(plan.subdivision);
    w.f32(plan.cellSize);
    vect(w, plan.origin);
    w.end();
  }
  w.begin(0x8210, v.proxies).i32(static_cast<int32_t>(zones));
  for (size_t z = 0; z < zones; ++z) {
    const VIBBox &b = plan.zones[z].bounds;
    // The base has its size stored next to its offset, while the resources object has an offset
    // alone.
    w.u64(where[z].resources).u64(where[z].base).u32(where[z].baseSize);
    // The midpoint of the bounds: 0 to 10 on an axis gives 5.
    vect(w, (b.min + b.max) * 0.5f);
    bbox(w, b);
    // Proxy version 1 alone has a name; versions 0 and 2 go straight to the next zone.
    if (v.proxies == 1) w.str("zone" + std::to_string(z));
  }
  w.end();
  w.begin(0x8230, 0).i32(static_cast<int32_t>(world.tree.nodes.size())).i32(static_cast<int32_t>(world.tree.leaves.size()));
  treeNodes(w, world.tree.nodes);
  for (int zone : world.tree.leaves) w.i32(zone);
  w.end();
  if (v.base >= 2) {
    // A negative terrainCells means the plan's own size: 4 rows and 3 columns at subdivision 2
    // make 8 * 6 = 48 cells. Zero is taken literally and writes none.
    const size_t cells = v.terrainCells >= 0 ? static_cast<size_t>(v.terrainCells)
                                             : static_cast<size_t>(plan.rows * plan.subdivision) *
                                                   static_cast<size_t>(plan.columns * plan.subdivision);
    w.begin(0x8240, 0);
    // One byte a cell. Cells the plan has no value for become 0, and plan values beyond the cell
    // count are left out.
    for (size_t i = 0; i < cells; ++i) w.u8(i < plan.terrain.size() ? plan.terrain[i] : 0);
    w.end();
  }
  w.end();
  w.end();
}

}  // namespace toolwriters
