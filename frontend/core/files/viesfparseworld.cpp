// Worlds, zones, actors, static lightings and resource directories of scene
// files. Zone objects are reached by the file offsets the world base gives,
// so every offset, size, count and index is checked against the file, the
// world and the zone before it is used.
#include "frontend/core/scene/vidictionary.h"
#include "frontend/core/files/viesfbody.h"
#include "frontend/core/files/viesfparse.h"
#include "frontend/core/files/viobjfile.h"
#include "frontend/core/scene/viradialflora.h"
#include "frontend/core/render/viraster.h"
#include "frontend/core/scene/viscene.h"
#include "frontend/core/scene/viworld.h"
#include "frontend/core/scene/vizone.h"

namespace {

// Components are read in x, y, z order and the first failed read stops the rest, so after a false
// return v may be partly filled.
bool getVect(VIESFBody &body, VIVect3 &v) { return body.Get(v.x) && body.Get(v.y) && body.Get(v.z); }

// Stored as the low corner, then the high one. The box is assigned only once both have been read,
// so a short body leaves the caller's box as it was.
bool getBox(VIESFBody &body, VIBBox &box) {
  VIVect3 mn, mx;
  if (!getVect(body, mn) || !getVect(body, mx)) return false;
  box = VIBBox(mn, mx);
  return true;
}

// Six values of four bytes: the plane's normal (12) and distance (4), then the front and back
// references (8).
constexpr size_t kNodeBytes = 24;

// count tree nodes from the body into a scratch array, whose references
// must name nodes and leaves of the tree and never lead back: checked before
// the tree that holds them is touched.
int readNodes(VIESFBody &body, int count, int leaves, VIArray<VISplitNode> &nodes) {
  // The signs are tested first because the cast would turn a negative count into a huge size.
  // Testing the bytes left before Init means a false count cannot ask for more nodes than the body
  // could hold.
  if (count < 0 || leaves < 0 || body.Left() < static_cast<size_t>(count) * kNodeBytes) return -1;
  if (nodes.Init(count) < 0) return -1;
  for (int i = 0; i < count; ++i) {
    VISplitNode &n = nodes[i];
    if (!getVect(body, n.plane.normal) || !body.Get(n.plane.d) || !body.Get(n.front) || !body.Get(n.back)) return -1;
  }
  // Runs once the array is full, since a node may refer to one that comes after it.
  return VICheckTree(nodes, leaves) < 0 ? -1 : 0;
}

}  // namespace

// Runs a reader once for each child of the object the caller has just entered, then ends that
// object. The count is taken before the loop because the readers enter objects of their own.
// Handles the readers return are dropped; only a negative result matters, and it stops the walk.
int VIESFParse::eachSub(int (VIESFParse::*reader)()) {
  for (int i = 0, n = file->NumSubObjects(); i < n; ++i) {
    if ((this->*reader)() < 0) return -1;
  }
  return leave(0);
}

// ---- the world ----

int VIESFParse::ParseWorldBaseHeader(VIWorld &world) {
  // Version 0 headers store neither the zone count nor the subdivision, so 1 and 4 stand in for
  // them. The two are read at different places, the zones before the bounds and the subdivision
  // after the columns, which is why the version is tested twice. Everything is read before
  // world.Init, so a short body never sets up a world from half a header.
  unsigned short hv;
  VIESFBody body;
  int32_t zones = 1, rows, columns, subdivision = 4;
  VIBBox bounds;
  float cellSize;
  VIVect3 origin;
  if (enter(0x8220, hv) < 0 || loadBody(body) < 0) return -1;
  if (hv >= 1 && !body.Get(zones)) return -1;
  if (!getBox(body, bounds) || !body.Get(rows) || !body.Get(columns)) return -1;
  if (hv >= 1 && !body.Get(subdivision)) return -1;
  if (!body.Get(cellSize) || !getVect(body, origin)) return -1;
  if (world.Init(zones, rows, columns, subdivision, cellSize, origin, bounds) < 0) return -1;
  return leave(0);
}

// Fills in what is known of each zone before its base is read: bounds, reference point and the
// file offsets that ParseWorldZones follows later. Needs the world's zones to exist already,
// because the count is checked against NumZones. A smaller count is accepted and leaves the
// remaining zones as they are.
int VIESFParse::ParseWorldZoneProxies(VIWorld &world) {
  unsigned short pv;
  VIESFBody body;
  int32_t count;
  if (enter(0x8210, pv) < 0 || loadBody(body) < 0 || !body.Get(count)) return -1;
  if (count < 0 || count > world.NumZones()) return -1;
  // Limit for the offsets below. The base is compared with it first, so the subtraction that
  // bounds the size cannot wrap: in a file of 1000 bytes, a base at 900 with size 200 is refused
  // because only 100 bytes remain.
  const unsigned long fileSize = static_cast<unsigned long>(file->Size());
  for (int z = 0; z < count; ++z) {
    uint64_t resources, base;
    uint32_t baseSize;
    VIVect3 reference;
    VIBBox bounds;
    if (!body.Get(resources) || !body.Get(base) || !body.Get(baseSize) || !getVect(body, reference) ||
        !getBox(body, bounds))
      return -1;
    // Version 1 alone carries a run of bytes with its length in front. It must be stepped over
    // even though it is not used, or the next zone would be read from the wrong place.
    if (pv == 1) {
      uint16_t length;
      if (!body.Get(length) || !body.Skip(length)) return -1;
    }
    // Both objects lie inside the file (a zone streamed later is entered at
    // its offset, with no parent to bound it).
    if (resources >= fileSize || base >= fileSize || baseSize > fileSize - base) return -1;
    VIZone &zone = world.Zone(z);
    zone.bounds = bounds;
    // Init has to come before rooms[0] is touched, and the code relies on it leaving at least one
    // room. That room takes the bounds of the whole zone until ParseZoneRooms sets up the real
    // list.
    if (zone.Init() < 0) return -1;
    zone.rooms[0].bounds = bounds;
    zone.resourcesOffset = resources;
    zone.baseOffset = base;
    zone.baseSize = baseSize;
    zone.referencePoint = reference;
  }
  return leave(0);
}

// Reads the tree whose leaves name zones. Nodes go to a scratch array and leaves are checked
// through a second reader, so tree.Init is reached only with data that has passed, and a refused
// tree leaves the old one in place.
int VIESFParse::ParseWorldTree(VIWorldTree &tree) {
  unsigned short version;
  VIESFBody body;
  int32_t nodeCount, leafCount;
  VIArray<VISplitNode> nodes;
  if (enter(0x8230, version) < 0 || loadBody(body) < 0 || !body.Get(nodeCount) || !body.Get(leafCount)) return -1;
  if (readNodes(body, nodeCount, leafCount, nodes) < 0) return -1;
  if (body.Left() < static_cast<size_t>(leafCount) * 4) return -1;
  // The count comes from the scene's world, so the header must have set that world up before this
  // runs.
  const int zones = scene->World().NumZones();
  // A copy of the reader with its own position: check runs ahead over the leaves while body stays
  // at the first one for the real read further down.
  VIESFBody check = body;
  for (int i = 0; i < leafCount; ++i) {
    int32_t zoneNumber = 0;
    check.Get(zoneNumber);
    // With three zones, leaves may hold 0, 1 or 2; a 3 would index past the zone list.
    if (zoneNumber < 0 || zoneNumber >= zones) return -1;
  }
  if (tree.Init(nodeCount, leafCount) < 0) return -1;
  for (int i = 0; i < nodeCount; ++i) tree.nodes[i] = nodes[i];
  for (int i = 0; i < leafCount; ++i) body.Get(tree.leaves[i].zone);
  return leave(0);
}

int VIESFParse::ParseWorldRegions(VIWorld &world) {
  unsigned short version;
  VIESFBody body;
  if (enter(0x8240, version) < 0 || loadBody(body) < 0) return -1;
  // One profile byte for every cell, each naming one of the 22 profiles.
  const int cells = world.terrain.Size();
  // The sizes must match exactly, so surplus bytes are refused as well as missing ones. The
  // terrain's size comes from the world's grid, which must be set up first.
  if (body.Left() != static_cast<size_t>(cells)) return -1;
  // Here() looks at the bytes without taking them, so Left() stays the same through the loop and
  // the reads below start again from the first byte.
  for (size_t i = 0; i < body.Left(); ++i)
    if (body.Here()[i] >= VIWorld::kProfiles) return -1;
  for (int i = 0; i < cells; ++i) body.Get(world.terrain[i].profile);
  return leave(0);
}

// The version decides which parts are present: 0 has proxies and tree only, 1 adds the header in
// front, and 2 adds the regions at the end. The order matters, because the header sets the zone
// count that proxies and tree are checked against, and the grid that the regions must match.
int VIESFParse::ParseWorldBase(VIWorld &world) {
  unsigned short wv, v;
  if (enter(0x8200, wv) < 0) return -1;
  if (wv >= 1 && ParseWorldBaseHeader(world) < 0) return -1;
  if (ParseWorldZoneProxies(world) < 0 || ParseWorldTree(world.tree) < 0) return -1;
  if (wv >= 2 && ParseWorldRegions(world) < 0) return -1;
  (void)v;
  return leave(0);
}

// Enters a zone's resource object by its file offset and reads its three lists in turn. Resources
// come first, then actors, then lightings, since a lighting names its actor by a slot in the list
// the actors filled. Works on the member zone, which the caller must have set.
int VIESFParse::readZoneResources(unsigned long offset) {
  unsigned short type, version;
  if (file->ReadBegin(offset, type, version) < 0 || type != 0x3000) return -1;
  if (enter(0x3100, version) < 0 || eachSub(static_cast<int (VIESFParse::*)()>(&VIESFParse::ParseZoneResource)) < 0)
    return -1;
  if (enter(0x3290, version) < 0 || eachSub(&VIESFParse::ParseZoneRoomActors) < 0) return -1;
  if (enter(0x32B0, version) < 0 || eachSub(&VIESFParse::ParseZoneRoomStaticLightings) < 0) return -1;
  // Comes last because the proxies can be replaced only when the resources and the actors of every
  // room have been read.
  if (scene->ReplaceProxyRooms(*zone) < 0 || scene->ReplaceStaticProxyActors(*zone) < 0) return -1;
  return leave(0);
}

// Reads each zone in full from the offsets the proxies stored. The member zone tells the readers
// below which zone they fill. A failure returns with it still set, and ParseWorldObj puts the
// earlier value back.
int VIESFParse::ParseWorldZones(VIWorld &world) {
  for (int z = 0; z < world.NumZones(); ++z) {
    VIZone &current = world.Zone(z);
    zone = &current;
    // Copied before the base is parsed, so the resources are found where the proxy said whatever
    // the base parse does to the zone.
    const unsigned long resources = static_cast<unsigned long>(current.resourcesOffset);
    if (ParseZoneBase(static_cast<unsigned long>(current.baseOffset)) < 0) return -1;
    // Clears bit 0 and leaves the other flags alone, after the base is in place and before the
    // resources are read.
    current.flags &= ~1u;
    if (readZoneResources(resources) < 0) return -1;
    zone = nullptr;
  }
  return 0;
}

// Expects the outer object to be entered already and ends it itself. With baseOnly set it stops
// after the world base, leaving the zones with their bounds and offsets but without their
// contents.
int VIESFParse::ParseWorldObj(int baseOnly) {
  unsigned short version;
  // Entered and ended at once: the object must be present, but its contents are passed over.
  if (enter(0x8100, version) < 0 || file->ReadEnd() < 0) return -1;
  VIWorld &world = scene->World();
  // Actors are taken out before the zones and the tree are rebuilt, and UpdateAllActors runs only
  // when the new base is complete, so no actor is updated against a half-built world.
  if (scene->RemoveAllActors() < 0) return -1;
  if (ParseWorldBase(world) < 0 || scene->UpdateAllActors() < 0) return -1;
  // Ends the outer object before any zone is read, because zones are entered at offsets of their
  // own and not as its children.
  if (file->ReadEnd() < 0) return -1;
  if (baseOnly) return 0;
  // ParseWorldZones overwrites the member zone, so the caller's value is kept and put back on
  // success and failure alike.
  VIZone *outer = zone;
  const int r = ParseWorldZones(world);
  zone = outer;
  return r;
}

int VIESFParse::ParseWorld(int baseOnly) {
  unsigned short version;
  if (enter(0x8000, version) < 0) return -1;
  return ParseWorldObj(baseOnly);
}

// ---- zone bases ----

int VIESFParse::ParseZoneTree(VIZoneTree &tree) {
  progress();
  unsigned short version;
  VIESFBody body;
  int32_t nodeCount, leafCount;
  VIArray<VISplitNode> nodes;
  if (enter(0x3220, version) < 0 || loadBody(body) < 0 || !body.Get(nodeCount) || !body.Get(leafCount)) return -1;
  if (readNodes(body, nodeCount, leafCount, nodes) < 0) return -1;
  // Eight bytes for each leaf: a room number and its environment flags.
  if (body.Left() < static_cast<size_t>(leafCount) * 8) return -1;
  // The rooms follow the tree; their count is the room list's.
  VIESFBody check = body;
  // Only negative rooms can be refused here, as the room list has not been read yet.
  // ParseZoneBaseObj tests the upper limit once it has.
  for (int i = 0; i < leafCount; ++i) {
    int32_t room = 0;
    check.Get(room);
    check.Skip(4);
    if (room < 0) return -1;
  }
  if (tree.Init(nodeCount, leafCount) < 0) return -1;
  for (int i = 0; i < nodeCount; ++i) tree.nodes[i] = nodes[i];
  for (int i = 0; i < leafCount; ++i) {
    body.Get(tree.leaves[i].room);
    body.Get(tree.leaves[i].envFlags);
  }
  return leave(0);
}

int VIESFParse::ParseZonePreTranslations(VIZone &z) {
  progress();
  unsigned short version;
  VIESFBody body;
  int32_t count;
  if (enter(0x3250, version) < 0 || loadBody(body) < 0 || !body.Get(count)) return -1;
  // Each translation is three floats, 12 bytes, so a count of 5 needs 60 bytes left. With this
  // tested, the reads in the loop below cannot run short and their results need no check.
  if (count < 0 || count > VIZone::kMaxPreTranslations || body.Left() < static_cast<size_t>(count) * 12) return -1;
  if (z.preTranslations.Init(count) < 0) return -1;
  for (int i = 0; i < count; ++i) getVect(body, z.preTranslations[i]);
  return leave(0);
}

int VIESFParse::ParseZoneRoom(VIZoneRoom &room) {
  progress();
  // Goes over the portals twice: first with a second reader that checks counts, destinations and
  // the vertex total, then with body to build the room. Versions below 2 have no bounds, so the
  // empty box set here is used, and they carry four extra bytes in each portal.
  unsigned short rv;
  VIESFBody body;
  uint32_t spriteId, paletteId, flags;
  VIBBox bounds(VIVect3(0.0f, 0.0f, 0.0f), VIVect3(0.0f, 0.0f, 0.0f));
  int32_t portals, vertices;
  if (enter(0x3240, rv) < 0 || loadBody(body) < 0 || !body.Get(spriteId) || !body.Get(paletteId) ||
      !body.Get(flags))
    return -1;
  if (rv >= 2 && !getBox(body, bounds)) return -1;
  if (!body.Get(portals) || !body.Get(vertices) || portals < 0 || vertices < 0) return -1;
  // The portals hold exactly the vertices declared, and destinations name
  // rooms of the zone (whose count the caller's list gives).
  const int rooms = zone ? zone->rooms.Size() : 0;
  VIESFBody check = body;
  // Wider than the counts it adds up, so a long list of large counts cannot wrap round to the
  // declared number.
  int64_t total = 0;
  for (int p = 0; p < portals; ++p) {
    int32_t n, dest;
    if (!check.Get(n) || !check.Get(dest) || (rv < 2 && !check.Skip(4))) return -1;
    if (n < 0 || dest < 0 || dest >= rooms || !check.Skip(static_cast<size_t>(n) * 12)) return -1;
    total += n;
  }
  // Two portals of 4 vertices need a declared 8. Init receives only the total, so a mismatch would
  // leave the room with too much or too little space for the vertices.
  if (total != vertices) return -1;
  if (room.Init(portals, vertices, spriteId, paletteId, bounds) < 0) return -1;
  // Added to the flags rather than assigned, so bits that Init has set stay set.
  room.flags |= flags;
  for (int p = 0; p < portals; ++p) {
    int32_t n = 0, dest = 0, unused = 0;
    body.Get(n);
    body.Get(dest);
    if (rv < 2) body.Get(unused);
    // Each portal is built in a fixed order: destination, Begin, its vertices, End.
    if (room.DestRoom(dest) < 0 || room.Begin() < 0) return -1;
    for (int i = 0; i < n; ++i) {
      VIVect3 v;
      getVect(body, v);
      if (room.Vertex(v) < 0) return -1;
    }
    if (room.End() < 0) return -1;
  }
  return leave(0);
}

int VIESFParse::ParseZoneRooms(VIZone &z) {
  unsigned short version;
  if (enter(0x3230, version) < 0) return -1;
  const int n = file->NumSubObjects();
  // The whole list is sized before the first room is parsed, because ParseZoneRoom checks
  // destinations against this count. A portal in room 0 may lead to room 5, which has not been
  // read yet.
  if (z.rooms.Init(n) < 0) return -1;
  for (int i = 0; i < n; ++i) {
    if (ParseZoneRoom(z.rooms[i]) < 0) return -1;
  }
  return leave(0);
}

// Shared by zone tables and resource directories. The caller has entered the table's object and
// this ends it. Entries are checked in a first pass and stored in a second, so a refused table
// leaves the old one untouched.
int VIESFParse::readResourceTable(VIArray<VIResourceElem> &table, bool inThisFile) {
  VIESFBody body;
  int32_t count;
  if (loadBody(body) < 0 || !body.Get(count)) return -1;
  // Sixteen bytes for each entry: an offset of 8, a size of 4 and an id of 4.
  if (count < 0 || body.Left() < static_cast<size_t>(count) * 16) return -1;
  // Streaming finds entries by halving and reads them where they say. A
  // zone's table names places in the file its world streams from, which
  // its base, read standing alone, cannot see.
  const uint64_t fileSize = inThisFile ? static_cast<uint64_t>(file->Size()) : ~uint64_t{0};
  VIESFBody check = body;
  uint32_t last = 0;
  for (int i = 0; i < count; ++i) {
    uint64_t offset = 0;
    uint32_t size = 0, id = 0;
    check.Get(offset);
    check.Get(size);
    check.Get(id);
    // Ids may repeat but never fall: 5, 9, 9 passes and 5, 9, 7 does not. The offset is tested
    // before it is subtracted, so the difference cannot wrap. When the limit is the largest 64-bit
    // value, this still refuses an entry whose end would pass it.
    if (offset > fileSize || size > fileSize - offset || (i > 0 && id < last)) return -1;
    last = id;
  }
  if (table.Init(count) < 0) return -1;
  for (int i = 0; i < count; ++i) {
    body.Get(table[i].offset);
    body.Get(table[i].size);
    body.Get(table[i].id);
  }
  return leave(0);
}

int VIESFParse::ParseResourceTable(VIArray<VIResourceElem> &table) {
  unsigned short version;
  if (enter(0x9000, version) < 0) return -1;
  return readResourceTable(table, false);
}

int VIESFParse::ParseZoneStaticTable(VIArray<VIZoneStaticTableElem> &table) {
  unsigned short version;
  VIESFBody body;
  int32_t count;
  if (enter(0x32C0, version) < 0 || loadBody(body) < 0 || !body.Get(count)) return -1;
  // Twenty-four bytes for each entry, two pairs of offset and size.
  if (count < 0 || body.Left() < static_cast<size_t>(count) * 24) return -1;
  if (table.Init(count) < 0) return -1;
  for (int i = 0; i < count; ++i) {
    VIZoneStaticTableElem &e = table[i];
    body.Get(e.staticsOffset);
    body.Get(e.staticsSize);
    body.Get(e.completionOffset);
    body.Get(e.completionSize);
  }
  return leave(0);
}

// The position of a sprite in this list is its model number, which the entries read by
// ParseZoneFloraSets refer to. The list must therefore be read first.
int VIESFParse::ParseZoneFloraSpriteArray(VIZoneRadialFlora &flora) {
  unsigned short version;
  if (enter(0x32E0, version) < 0) return -1;
  const int n = file->NumSubObjects();
  if (flora.models.Init(n) < 0) return -1;
  for (int i = 0; i < n; ++i) {
    const int sprite = ParseSprite();
    if (sprite < 0) return -1;
    flora.models[i].sprite = sprite;
  }
  return leave(0);
}

// Reads two tables that build on each other: entries that each name a model, then sets that each
// name a run of those entries. Each table is checked in full before its array is set up.
int VIESFParse::ParseZoneFloraSets(VIZoneRadialFlora &flora) {
  unsigned short version;
  VIESFBody body;
  int32_t count;
  if (enter(0x32F0, version) < 0) return -1;
  if (enter(0x32F4, version) < 0 || loadBody(body) < 0 || !body.Get(count)) return -1;
  if (count < 0 || body.Left() < static_cast<size_t>(count) * 20) return -1;
  // Each entry names one of the models.
  VIESFBody check = body;
  for (int i = 0; i < count; ++i) {
    int32_t model = 0;
    // Steps over the flags to the model, then over weight, scale and variance (12 bytes), which
    // makes up the 20 bytes of an entry.
    check.Skip(4);
    check.Get(model);
    check.Skip(12);
    if (model < 0 || model >= flora.models.Size()) return -1;
  }
  if (flora.dists.Init(count) < 0) return -1;
  for (int i = 0; i < count; ++i) {
    VIRadialFloraDist &d = flora.dists[i];
    body.Get(d.flags);
    body.Get(d.model);
    body.Get(d.weight);
    body.Get(d.scale);
    body.Get(d.scaleVariance);
  }
  if (file->ReadEnd() < 0) return -1;
  if (enter(0x32F8, version) < 0 || loadBody(body) < 0 || !body.Get(count)) return -1;
  if (count < 0 || body.Left() < static_cast<size_t>(count) * 8) return -1;
  // body now holds the second table, so the checking reader must be copied again.
  check = body;
  for (int i = 0; i < count; ++i) {
    int32_t first = 0, n = 0;
    check.Get(first);
    check.Get(n);
    // Written as a subtraction so that first + n cannot overflow. With 10 entries, first 8 and
    // count 3 is refused as only 2 remain, while first 10 with count 0 is a valid empty set.
    if (first < 0 || n < 0 || first > flora.dists.Size() || n > flora.dists.Size() - first) return -1;
  }
  if (flora.sets.Init(count) < 0) return -1;
  for (int i = 0; i < count; ++i) {
    body.Get(flora.sets[i].first);
    body.Get(flora.sets[i].count);
  }
  if (file->ReadEnd() < 0) return -1;
  return leave(0);
}

int VIESFParse::ParseZoneFlora() {
  unsigned short version;
  if (!zone || enter(0x32D0, version) < 0) return -1;
  if (ParseZoneFloraSpriteArray(zone->radialFlora) < 0 || ParseZoneFloraSets(zone->radialFlora) < 0) return -1;
  if (file->ReadEnd() < 0) return -1;
  // Precalc needs the models, entries and sets together, so it runs after both lists are read.
  return zone->radialFlora.Precalc(*scene) < 0 ? -1 : 0;
}

// Rebuilds the base of the member zone, whose object must have been entered already. Actors are
// taken out first and noted in removed, and only when tree, rooms and tables are all in place are
// those same actors updated. Nothing undoes the removal if a step between fails.
int VIESFParse::ParseZoneBaseObj() {
  if (!zone) return -1;
  // Taken before any child is entered, since ObjectVersion speaks of the object being read at that
  // moment.
  const unsigned short zv = file->ObjectVersion();
  VIZone &z = *zone;
  VIArray<int32_t> removed;
  if (scene->RemoveActorsFromZone(z, removed) < 0) return -1;
  if (ParseZoneTree(z.tree) < 0 || ParseZonePreTranslations(z) < 0) return -1;
  // Room destinations are checked against the list's count, which the room
  // list gives before its rooms.
  if (ParseZoneRooms(z) < 0) return -1;
  // Finishes the check ParseZoneTree could not make: with 4 rooms, a leaf naming room 4 is
  // refused.
  for (int i = 0; i < z.tree.leaves.Size(); ++i)
    if (z.tree.leaves[i].room >= z.rooms.Size()) return -1;
  if (ParseResourceTable(z.resources) < 0 || ParseZoneStaticTable(z.staticTable) < 0) return -1;
  if (zv >= 1 && ParseZoneFlora() < 0) return -1;
  if (scene->UpdateActors(removed) < 0) return -1;
  return leave(0);
}

// Enters the base directly at its file offset; an object of another type there is refused. The
// caller must have set the member zone.
int VIESFParse::ParseZoneBase(unsigned long offset) {
  unsigned short type, version;
  if (file->ReadBegin(offset, type, version) < 0 || type != 0x3200) return -1;
  return ParseZoneBaseObj();
}

// ---- zone resources: room actors and static lightings ----

int VIESFParse::ParseZoneActor() {
  progress();
  unsigned short version;
  VIESFBody body;
  uint32_t id;
  VIVect3 location, orientation;
  float scale;
  // Take hands back a pointer to four bytes of the body instead of copying them, so they are used
  // while body is still alive.
  unsigned char *c = nullptr;
  if (enter(0x6000, version) < 0 || loadBody(body) < 0 || !body.Get(id) || !getVect(body, location) ||
      !getVect(body, orientation) || !body.Get(scale) || !body.Take(4, c))
    return -1;
  VIColor32 colour(c[0], c[1], c[2], c[3]);
  // The actor is created with the resource id as stored, without looking it up. readZoneResources
  // calls ReplaceStaticProxyActors when all rooms are done.
  const int actor = scene->CreateStaticProxyActor(location, orientation, scale, id, colour);
  if (actor < 0) return -1;
  return leave(actor);
}

int VIESFParse::ParseZoneRoomActorsObj() {
  unsigned short version;
  VIESFBody body;
  int32_t number;
  // The first child holds only the room number and is ended before the list of actors is entered
  // as the next child.
  if (!zone || enter(0x3280, version) < 0 || loadBody(body) < 0 || !body.Get(number) || file->ReadEnd() < 0)
    return -1;
  if (number < 0 || number >= zone->rooms.Size()) return -1;
  VIZoneRoom &room = zone->rooms[number];
  if (enter(0x6040, version) < 0) return -1;
  const int n = file->NumSubObjects();
  if (room.staticActors.Init(n) < 0) return -1;
  // Marks every slot as empty before parsing, so a failure halfway leaves -1 and not a stray
  // handle in the rest. ParseStaticLightingObj refuses such slots.
  for (int i = 0; i < n; ++i) room.staticActors[i] = -1;
  for (int i = 0; i < n; ++i) {
    const int actor = ParseZoneActor();
    if (actor < 0) return -1;
    room.staticActors[i] = actor;
  }
  // Ends the actor list; leave then ends the object that ParseZoneRoomActors entered.
  if (file->ReadEnd() < 0) return -1;
  return leave(0);
}

int VIESFParse::ParseZoneRoomActors() {
  unsigned short version;
  if (enter(0x3270, version) < 0) return -1;
  return ParseZoneRoomActorsObj();
}

// Creates one lighting and ties it to the actor in the given slot of the room's list. That list
// must have been filled by ParseZoneRoomActorsObj before.
int VIESFParse::ParseStaticLightingObj(VIArray<int32_t> &actors) {
  progress();
  unsigned short version;
  VIESFBody body;
  int32_t slot, count;
  if (enter(0x6020, version) < 0 || loadBody(body) < 0 || !body.Get(slot) || !body.Get(count) ||
      file->ReadEnd() < 0)
    return -1;
  // The slot must lie in the list and hold an actor, and the count may not exceed the children the
  // file gives, which bounds the loops below.
  if (slot < 0 || slot >= actors.Size() || actors[slot] < 0 || count < 0 || count > file->NumSubObjects()) return -1;
  const int handle = scene->CreateStaticLighting(perm);
  if (handle < 0) return -1;
  VIStaticLighting &lighting = *scene->StaticLighting(handle);
  if (raster) {
    // The handle list is sized first, then filled, and ShareResources runs only once every colour
    // buffer has been stored.
    if (lighting.Init(count) < 0) return -1;
    for (int i = 0; i < count; ++i) {
      const int cb = ParseColorBuffer();
      if (cb < 0) return -1;
      lighting.colorBuffers[i] = cb;
    }
    if (lighting.ShareResources(*raster) < 0) return -1;
  } else {
    // Without a raster no colour buffers are made, but their objects are still stepped over so
    // that reading goes on after them. The lighting is attached to its actor either way.
    for (int i = 0; i < count; ++i)
      if (skipObject() < 0) return -1;
  }
  if (scene->SetActorLighting(actors[slot], handle) < 0) return -1;
  return leave(handle);
}

int VIESFParse::ParseStaticLighting(VIArray<int32_t> &actors) {
  unsigned short version;
  if (enter(0x6010, version) < 0) return -1;
  return ParseStaticLightingObj(actors);
}

int VIESFParse::ParseZoneRoomStaticLightingsObj() {
  unsigned short version;
  VIESFBody body;
  int32_t number;
  if (!zone || enter(0x32A0, version) < 0 || loadBody(body) < 0 || !body.Get(number) || file->ReadEnd() < 0)
    return -1;
  if (number < 0 || number >= zone->rooms.Size()) return -1;
  VIZoneRoom &room = zone->rooms[number];
  if (enter(0x6030, version) < 0) return -1;
  const int n = file->NumSubObjects();
  if (room.staticLightings.Init(n) < 0) return -1;
  for (int i = 0; i < n; ++i) room.staticLightings[i] = -1;
  for (int i = 0; i < n; ++i) {
    // Slots are looked up in the same room's actors, which ties lighting n to the actor it names
    // and not to actor n.
    const int lighting = ParseStaticLighting(room.staticActors);
    if (lighting < 0) return -1;
    room.staticLightings[i] = lighting;
  }
  if (file->ReadEnd() < 0) return -1;
  return leave(0);
}

int VIESFParse::ParseZoneRoomStaticLightings() {
  unsigned short version;
  if (enter(0x3290, version) < 0) return -1;
  return ParseZoneRoomStaticLightingsObj();
}

int VIESFParse::ParseZoneResources() {
  unsigned short version;
  if (enter(0x3100, version) < 0) return -1;
  return eachSub(static_cast<int (VIESFParse::*)()>(&VIESFParse::ParseZoneResource));
}

// The room reader refuses to run without the member zone, so it must be set before this is called.
int VIESFParse::ParseZoneActors() {
  unsigned short version;
  if (enter(0x3290, version) < 0) return -1;
  return eachSub(&VIESFParse::ParseZoneRoomActors);
}

// Needs the room actors to be in place, as each lighting is attached to one of them.
int VIESFParse::ParseZoneStaticLightings() {
  unsigned short version;
  if (enter(0x32B0, version) < 0) return -1;
  return eachSub(&VIESFParse::ParseZoneRoomStaticLightings);
}

// ---- actors ----

int VIESFParse::ParseActorObj() {
  const unsigned short av = file->ObjectVersion();
  VIESFBody body;
  uint32_t hash;
  VIVect3 location, orientation;
  float scale;
  // From version 1 on, four more bytes follow the hash; they are skipped so that the location is
  // read from the right place.
  if (loadBody(body) < 0 || !body.Get(hash) || (av >= 1 && !body.Skip(4)) || !getVect(body, location) ||
      !getVect(body, orientation) || !body.Get(scale))
    return -1;
  VIResourceType type;
  int sprite;
  // The sprite must be in the dictionary already, so it has to be loaded before its actors. Find
  // runs first because it fills in type and sprite.
  if (!dictionary || !dictionary->Find(hash, type, sprite) || !VIIsSpriteResource(type)) return -1;
  const int actor = scene->CreateActor(location, orientation, scale, sprite);
  if (actor < 0) return -1;
  return leave(actor);
}

int VIESFParse::ParseActor() {
  unsigned short version;
  if (enter(0x6000, version) < 0) return -1;
  return ParseActorObj();
}

// ---- resource directories ----

int VIESFParse::ParseResourceDirObj(int skip, VIResourceDir &dir) {
  // Reads the objects, then the table that says where they are. With skip set the objects are left
  // unread and ReadEnd moves past them, so a caller can get the table alone.
  unsigned short version;
  if (enter(0xA010, version) < 0) return -1;
  if (!skip) {
    for (int i = 0, n = file->NumSubObjects(); i < n; ++i)
      if (ParseObject() < 0) return -1;
  }
  if (file->ReadEnd() < 0) return -1;
  // The table describes this very file, so its entries are checked against the file's size.
  if (enter(0x9000, version) < 0 || readResourceTable(dir, true) < 0) return -1;
  return leave(0);
}

int VIESFParse::ParseResourceDir(int skip, VIResourceDir &dir) {
  unsigned short version;
  if (enter(0xA000, version) < 0) return -1;
  return ParseResourceDirObj(skip, dir);
}
