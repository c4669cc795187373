// Streaming the world around a point: the stream radii and their
// adaptation to free memory, the fill and clear passes, the per-actor steps
// the zone walks call, proxy replacement after a world is read, and the
// world grid.
#include "frontend/core/scene/vidictionary.h"
#include "frontend/core/files/viloader.h"
#include "frontend/core/render/viraster.h"
#include "frontend/core/scene/viscene.h"
#include "frontend/ee_support_dll/viglobalee.h"
#include "platform/log.h"

namespace {

constexpr float kFar = 1000000.0f;
// In the units of the scene's time: the radii grow at most once per interval, while shrinking has
// no such limit.
constexpr long kRadiusGrowthInterval = 2000;

// Gives a pending load back to the loader. The handle is reset even when the release fails, so the
// same request is never released twice; -1 means there was none and counts as success.
int releaseRequest(int32_t &request, VISceneStreamVars &v) {
  if (request == -1) return 0;
  const int r = v.loader->Release(request, *v.scene);
  request = -1;
  return r < 0 ? -1 : 0;
}

}  // namespace

void VIScene::streamBase(VISceneStreamVars &v, VILoader &loader, int file) {
  v.scene = this;
  v.dictionary = dictionary;
  v.raster = raster;
  v.collide = collide;
  v.loader = &loader;
  v.file = file;
  // StreamInStaticActor hands this field to the zone's load; until a zone is set it stays -1.
  v.zone = -1;
}

void VIScene::streamVars(VISceneStreamRadialVars &v, VILoader &loader, int file, const VIVect3 &centre, float walk) {
  streamBase(v, loader, file);
  // Radii that memory pressure took below zero load nothing (their squares
  // would otherwise load as far as the same radius above zero).
  auto atLeast0 = [](float r) { return r > 0.0f ? r : 0.0f; };
  v.loadRadius = atLeast0(streamRadii[kLoadRadius]);
  v.unloadRadius = atLeast0(streamRadii[kUnloadRadius]);
  v.staticsLoadRadius = atLeast0(streamRadii[kStaticsLoadRadius]);
  v.staticsUnloadRadius = atLeast0(streamRadii[kStaticsUnloadRadius]);
  v.walkRadius = walk;
  v.centre = centre;
}

int VIScene::Stream(const VIVect3 &centre, VILoader &loader, int file) {
  const int kb = freeMemoryProbe ? freeMemoryProbe() : VIEEKBFree();
  const float steps[4] = {25.0f, 25.0f, 12.5f, 12.5f};
  // Below 2560 KB every call pulls the radii in; from 4097 KB they grow back, and between the two
  // they hold, so that they don't swing to and fro around one limit. At 3000 KB, for example,
  // nothing changes.
  if (kb < 2560) {
    // There is no floor here: a radius of 10 less 25 is stored as -15 and streamVars passes it on
    // as 0. One growth step then brings it back to 10.
    for (int i = 0; i < 4; ++i) streamRadii[i] -= steps[i];
    hostPrintf("Automatically bringing in stream dist: %f %f %f %f\n", static_cast<double>(streamRadii[kLoadRadius]),
               static_cast<double>(streamRadii[kUnloadRadius]), static_cast<double>(streamRadii[kStaticsLoadRadius]),
               static_cast<double>(streamRadii[kStaticsUnloadRadius]));
  } else if (kb >= 4097 && time > lastRadiusIncrease + kRadiusGrowthInterval) {
    for (int i = 0; i < 4; ++i) {
      streamRadii[i] += steps[i];
      if (streamRadii[i] > streamMaxima[i]) streamRadii[i] = streamMaxima[i];
    }
    lastRadiusIncrease = time;
  }
  // Entries left by a call that failed before its updates were done are dropped here.
  updateCount = 0;
  VISceneStreamRadialVars v;
  streamVars(v, loader, file, centre, walkRadius);
  // The order matters: the walk and the loader's step come first, and the actors that
  // StreamInCompleteActor listed are updated only after both have succeeded.
  if (world.Stream(v) < 0 || loader.Process(*this) < 0) return -1;
  ++mark;
  return UpdateActors();
}

// Repeats a pass until it leaves no load outstanding. One pass is not enough, since what has
// arrived is only taken up by the next one, which may in turn ask for more. The radii start at
// their maxima, whatever free memory had made of them, and stay there for later Stream calls.
template <class Pass>
int VIScene::fillCache(VILoader &loader, Pass &&pass) {
  for (int i = 0; i < 4; ++i) streamRadii[i] = streamMaxima[i];
  updateCount = 0;
  bool first = true;
  do {
    // Earlier requests are finished before the pass, so that it finds their resources in the
    // dictionary.
    if (loader.CompleteAll(*this) < 0 || pass(first) < 0) return -1;
    ++mark;
    first = false;
  } while (!loader.AllComplete());
  // The list gathers actors over all the passes and is worked off once, so together they must fit
  // in kUpdateListSize.
  if (UpdateActors() < 0) return -1;
  updateCount = 0;
  return 0;
}

int VIScene::StreamFillCache(const VIVect3 &centre, VILoader &loader, int file) {
  // The first pass reaches every zone, the later ones as far as walking does.
  return fillCache(loader, [&](bool first) {
    VISceneStreamRadialVars v;
    streamVars(v, loader, file, centre, first ? kFar : walkRadius);
    return world.Stream(v);
  });
}

int VIScene::StreamFillCache(const VIBBox &box, VILoader &loader, int file) {
  auto grown = [](const VIBBox &b, float by) {
    const VIVect3 d(by, by, by);
    return VIBBox(b.min - d, b.max + d);
  };
  return fillCache(loader, [&](bool first) {
    VISceneBBoxStreamVars v;
    streamBase(v, loader, file);
    // Each box lies 100 outside the one before. For a box from 0 to 50, loading covers -100 to
    // 150, unloading starts beyond -200 to 250, and later passes walk -300 to 350. The gap keeps
    // things near the border from being loaded and unloaded in turn.
    v.loadBox = grown(box, 100.0f);
    v.unloadBox = grown(v.loadBox, 100.0f);
    grown(v.unloadBox, first ? kFar : 100.0f).Store(v.corners);
    return world.Stream(v);
  });
}

int VIScene::StreamClearCache(VILoader &loader, int file) {
  for (int i = 0; i < 4; ++i) streamRadii[i] = streamMaxima[i];
  const float cell = world.cellSize;
  // The centre is put one cell outside the world's lowest corner on each axis, so that it lies in
  // no part of the world.
  const VIVect3 corner = world.bounds.min - VIVect3(cell, cell, cell);
  VISceneStreamRadialVars v;
  streamVars(v, loader, file, corner, kFar);
  // These replace the radii streamVars took from streamRadii: with zero nothing is near enough to
  // load, while the unload radii keep their full size and kFar lets the walk go far beyond them.
  v.loadRadius = 0.0f;
  v.staticsLoadRadius = 0.0f;
  v.unloadRadius = streamMaxima[kUnloadRadius];
  v.staticsUnloadRadius = streamMaxima[kStaticsUnloadRadius];
  return world.Stream(v);
}

// --- per actor ---

int VIScene::StreamInStaticActor(int actor, VIZone &zone, VISceneStreamVars &v) {
  // Called again on later passes until the sprite is there: the first call asks for the load,
  // those in between return 0 while the request is pending, and once the dictionary knows the id
  // the sprite is taken and the request released.
  VIActor &a = actors[actor];
  VIResourceType type;
  int index;
  if (dictionary->Find(a.proxyResourceId, type, index)) {
    // An id a scene file registered as anything but a sprite names none.
    if (!VIIsSpriteResource(type)) return -1;
    if (takeSprite(actor, index) < 0) return -1;
    return releaseRequest(actors[actor].streamRequest, v);
  }
  if (a.streamRequest != -1) return 0;
  const int request = zone.Load(a.proxyResourceId, v.zone, *v.loader, v.file);
  if (request < 0) return -1;
  a.streamRequest = request;
  return 0;
}

int VIScene::StreamInCompleteActor(int actor, VISceneStreamVars &) {
  // Callers keep to the list's size; a pass beyond it cannot be recorded.
  if (updateCount >= kUpdateListSize) return -1;
  // The flag goes at once, but the actor's own update waits for UpdateActors at the end of the
  // pass.
  actors[actor].flags &= ~VIActorProxy;
  updateList[updateCount++] = actor;
  return 0;
}

int VIScene::StreamOutStaticActor(int actor, VISceneStreamVars &v) {
  VIActor &a = actors[actor];
  // The pending load goes first, so that it is given up even for an actor that has no sprite yet.
  if (releaseRequest(a.streamRequest, v) < 0) return -1;
  if (a.sprite != -1) {
    if (ReleaseSprite(a.sprite) < 0) return -1;
    a.sprite = -1;
  }
  if (a.staticLighting != -1) {
    if (ReleaseStaticLighting(a.staticLighting) < 0) return -1;
    a.staticLighting = -1;
  }
  // The actor stays in the scene as a proxy, and its proxyResourceId lets StreamInStaticActor
  // bring it back later.
  a.flags |= VIActorProxy;
  return UpdateProxyActor(actor);
}

int VIScene::StreamHaltStaticActor(int actor, VISceneStreamVars &v) {
  // Gives up only the pending load; the sprite, the lighting and the proxy flag stay as they are.
  return releaseRequest(actors[actor].streamRequest, v);
}

// --- zones ---

int VIScene::ReleaseStatic(VIZone &zone, VILoader &loader) {
  VISceneStreamVars v;
  streamBase(v, loader, 0);
  // The actors of all rooms go before any room's palette, sprite or loads are released. File 0
  // will do above because this path requests nothing.
  for (int r = 0; r < zone.rooms.Size(); ++r) {
    VIZoneRoom &room = zone.rooms[r];
    for (int i = 0; i < room.staticActors.Size(); ++i) {
      const int a = room.staticActors[i];
      if (releaseRequest(actors[a].streamRequest, v) < 0 || ReleaseActor(a) < 0) return -1;
    }
    room.staticActors.Clear();
    room.staticLightings.Clear();
  }
  for (int r = 0; r < zone.rooms.Size(); ++r) {
    VIZoneRoom &room = zone.rooms[r];
    if (room.flags & VIRoomPaletteHeld) {
      int palette;
      if (!dictionary->FindTyped(room.paletteId, VIResourceMaterialPal, palette)) return -1;
      if (raster) {
        raster->ReleaseMaterialPal(palette, *dictionary);
        room.flags &= ~VIRoomPaletteHeld;
      }
    }
    if (releaseRequest(room.paletteLoad, v) < 0 || releaseRequest(room.spriteLoad, v) < 0 ||
        releaseRequest(room.staticsLoad, v) < 0)
      return -1;
    if (!(room.flags & VIRoomUnresolved)) {
      if (room.sprite != -1 && ReleaseSprite(room.sprite) < 0) return -1;
      room.sprite = -1;
      // Marked unresolved again, so that ReplaceProxyRooms looks the sprite up anew and a second
      // release skips it.
      room.flags |= VIRoomUnresolved;
    }
  }
  return 0;
}

int VIScene::RemoveActorsFromZone(VIZone &zone, VIArray<int32_t> &removed) {
  // A fresh mark makes each actor count once, though it may occupy several rooms: one standing in
  // rooms 0 and 2 is met twice but adds 1 to the count.
  ++mark;
  int count = 0;
  for (int r = 0; r < zone.rooms.Size(); ++r)
    for (int o = zone.rooms[r].firstOccup; o != -1; o = occups[o].nextInRoom) {
      VIActor &a = actors[occups[o].actor];
      if (a.mark == mark) continue;
      a.mark = mark;
      ++count;
    }
  if (removed.Init(count) < 0) return -1;
  int n = 0;
  for (int r = 0; r < zone.rooms.Size(); ++r)
    while (zone.rooms[r].firstOccup != -1) {
      const int actor = occups[zone.rooms[r].firstOccup].actor;
      removed[n++] = actor;
      if (RemoveActor(actor) < 0) return -1;
    }
  return 0;
}

int VIScene::UpdateActors(VIArray<int32_t> &list) {
  for (int i = 0; i < list.Size(); ++i) {
    const int a = list[i];
    // The first failure ends the walk, and the rest of the list is not updated.
    if ((IsActorProxy(a) ? UpdateProxyActor(a) : UpdateActor(a)) < 0) return -1;
  }
  return 0;
}

int VIScene::UpdateActors() {
  for (int i = 0; i < updateCount; ++i)
    if (UpdateActor(updateList[i]) < 0) return -1;
  updateCount = 0;
  return 0;
}

int VIScene::ReplaceProxyRooms(VIZone &zone) {
  for (int r = 0; r < zone.rooms.Size(); ++r) {
    VIZoneRoom &room = zone.rooms[r];
    if (!(room.flags & VIRoomUnresolved)) continue;
    VIResourceType type;
    int index;
    // A sprite not yet in the dictionary leaves the room unresolved for a later call; only an id
    // of another type is an error.
    if (!dictionary->Find(room.spriteId, type, index)) continue;
    if (type != VIResourceSimpleSprite) return -1;
    room.sprite = index;
    room.flags &= ~VIRoomUnresolved;
  }
  return 0;
}

int VIScene::ReplaceStaticProxyActors(VIZone &zone) {
  for (int r = 0; r < zone.rooms.Size(); ++r) {
    VIZoneRoom &room = zone.rooms[r];
    for (int i = 0; i < room.staticActors.Size(); ++i) {
      const int a = room.staticActors[i];
      if (!IsActorProxy(a)) continue;
      VIResourceType type;
      int index;
      // Stricter than for rooms: here a missing sprite is a failure too, and actors replaced
      // before it stay replaced.
      if (!dictionary->Find(actors[a].proxyResourceId, type, index) || !VIIsSpriteResource(type)) return -1;
      if (ReplaceProxyActor(a, index) < 0) return -1;
    }
  }
  return 0;
}

int VIScene::ReplaceProxyActor(int actor, int sprite) {
  // The proxy flag is cleared only after both steps succeed, so an actor whose update fails still
  // counts as a proxy.
  if (takeSprite(actor, sprite) < 0 || UpdateActor(actor) < 0) return -1;
  actors[actor].flags &= ~VIActorProxy;
  return 0;
}

// --- the world grid ---

namespace {
bool oneCell(const VIWorld &w) { return w.rows == 1 && w.columns == 1; }
}  // namespace

VIVect3 VIScene::GetWorldGridOffset(int column, int row) const {
  // A world of a single cell has no grid: positions are used as they are, without offset or
  // origin, in all four functions.
  if (oneCell(world)) return VIVect3(0.0f, 0.0f, 0.0f);
  return VIVect3(static_cast<float>(column) * world.cellSize, 0.0f, static_cast<float>(row) * world.cellSize);
}

VIVect3 VIScene::GetWorldGridCenter(int column, int row) const {
  if (oneCell(world)) return VIVect3(0.0f, 0.0f, 0.0f);
  return GetWorldGridOffset(column, row) + world.origin;
}

VIVect3 VIScene::CalcWorldLocation(int column, int row, const VIVect3 &local) const {
  if (oneCell(world)) return local;
  return GetWorldGridOffset(column, row) + local;
}

int VIScene::CalcWorldGridOffset(const VIVect3 &position, int &column, int &row, VIVect3 &local) const {
  if (oneCell(world)) {
    column = row = 0;
    local = position;
    return 0;
  }
  // Truncated toward zero; far outside the int range the index saturates.
  auto index = [](float v) {
    // Written as a negation so that NaN ends up here as well; converting it, or a value outside
    // int's range, would be undefined.
    if (!(v > -2.0e9f)) return -2000000000;
    if (v > 2.0e9f) return 2000000000;
    return static_cast<int>(v);
  };
  column = index(position.x / world.cellSize);
  row = index(position.z / world.cellSize);
  // Measured from the point GetWorldGridCenter returns for the cell. With cellSize 100 and
  // origin.x 50, x = 230 gives column 2 and a local x of 230 - 200 - 50 = -20.
  local = position - GetWorldGridOffset(column, row) - world.origin;
  return 0;
}
