// Stand-in for the front-end scene's later pieces (see frontend_scene.h):
// a world of zones of box rooms, recorded calls for the flora, effect-volume
// and time-of-day set-up, and one plain sprite class that stands for the
// sprite kinds not built yet.
#include "standins/frontend_scene.h"

#include <algorithm>
#include <new>
#include <utility>

#include "frontend/core/viclip.h"
#include "frontend/core/vidictionary.h"
#include "frontend/core/viscene.h"
#include "standins/calls.h"

bool standinFloraInitFails = false;
bool standinFloraUpdateFails = false;

int VIZone::SetPretranslations(int zone, VIRaster &, VICamera &) {
  standinRecord("VIZone::SetPretranslations " + std::to_string(zone));
  return 0;
}

namespace {
int renderWalk(VIWorld &w, VISceneRendVars &vars, int zones) {
  vars.clipStack->PushFrustum(*vars.camera);
  for (int z = 0; z < zones; ++z) {
    vars.zone = z;
    for (int r = 0; r < w.NumRooms(z); ++r)
      for (int o = w.Room(z, r).firstOccup; o != -1; o = vars.scene->Occup(o).nextInRoom)
        if (vars.scene->RasterActor(*vars.camera, vars.scene->Occup(o).actor, *vars.clipStack) < 0) return -1;
  }
  vars.clipStack->Pop();
  return 0;
}
}  // namespace

int VIWorld::RenderByPortals(VISceneRendVars &vars) {
  standinRecord("VIWorld::RenderByPortals");
  if (failRender) return -1;
  return renderWalk(*this, vars, zoneCount);
}

int VIWorld::RenderByFrustum(VISceneRendVars &vars) {
  standinRecord("VIWorld::RenderByFrustum");
  if (failRender) return -1;
  return renderWalk(*this, vars, zoneCount);
}

namespace {
template <class F>
int eachOccupant(VIWorld &w, VIScene &scene, int zones, F f) {
  int any = 0;
  for (int z = 0; z < zones; ++z)
    for (int r = 0; r < w.NumRooms(z); ++r)
      for (int o = w.Room(z, r).firstOccup; o != -1; o = scene.Occup(o).nextInRoom) {
        int result = f(scene.Occup(o).actor);
        if (result < 0) return -1;
        any |= result != 0;
      }
  return any;
}
}  // namespace

int VIWorld::Collide(VISceneCollVars &v) {
  return eachOccupant(*this, *v.scene, zoneCount,
                      [&](int a) { return v.scene->CollideActor(*v.sphere, *v.filter, a) ? 1 : 0; });
}

int VIWorld::Collide(VISceneCollRayVars &v) {
  return eachOccupant(*this, *v.scene, zoneCount,
                      [&](int a) { return v.scene->CollideActor(*v.ray, *v.filter, a) ? 1 : 0; });
}

int VIWorld::Collide(VIEnvRay &ray) {
  struct Entry {
    float t;
    uint32_t flags;
  };
  Entry entries[64];
  int n = 0;
  VIVect3 d(ray.end.x - ray.start.x, ray.end.y - ray.start.y, ray.end.z - ray.start.z);
  for (int z = 0; z < zoneCount; ++z)
    for (int r = 0; r < zones[z].rooms.Size() && n < 64; ++r) {
      const VIBBox &b = zones[z].rooms[r].bounds;
      float t0 = 0.0f, t1 = 1.0f;
      bool meets = true;
      for (int k = 0; k < 3 && meets; ++k) {
        float o = ray.start[k], dk = d[k];
        if (dk == 0.0f) {
          meets = o >= b.min[k] && o <= b.max[k];
          continue;
        }
        float a = (b.min[k] - o) / dk, c = (b.max[k] - o) / dk;
        if (a > c) std::swap(a, c);
        t0 = std::max(t0, a);
        t1 = std::min(t1, c);
        meets = t0 <= t1;
      }
      if (meets) entries[n++] = {t0, zones[z].rooms[r].envFlags};
    }
  std::stable_sort(entries, entries + n, [](const Entry &a, const Entry &b) { return a.t < b.t; });
  for (int i = 0; i < n; ++i) {
    uint32_t masked = entries[i].flags & ray.mask;
    if (!ray.firstLeaf && masked == ray.lastFlags) continue;
    VIVect3 p(ray.start.x + d.x * entries[i].t, ray.start.y + d.y * entries[i].t, ray.start.z + d.z * entries[i].t);
    int stop = ray.Collide(entries[i].flags, entries[i].t, p);
    ray.lastFlags = masked;
    ray.firstLeaf = 0;
    if (stop) {
      ray.hitTime = entries[i].t;
      return 1;
    }
  }
  return 0;
}

int VIWorld::Pick(VIScenePickVars &v) {
  return eachOccupant(*this, *v.scene, zoneCount,
                      [&](int a) { return v.scene->PickActor(*v.segment, *v.filter, a) ? 1 : 0; });
}

int VIWorld::QueryProximal(VISceneProxQueryVars &v) {
  return eachOccupant(*this, *v.scene, zoneCount,
                      [&](int a) { return v.scene->QueryProximalActor(a, v.sphere, *v.query); }) < 0 ? -1 : 0;
}

int VIWorld::QueryVisibleWithPortals(VISceneVisQueryVars &v) {
  return eachOccupant(*this, *v.scene, zoneCount,
                      [&](int a) { return v.scene->QueryVisibleActor(a, v.sphere, *v.query); }) < 0 ? -1 : 0;
}

int VIWorld::QueryVolume(VISceneBBoxQueryVars &v) {
  return eachOccupant(*this, *v.scene, zoneCount,
                      [&](int a) { return v.scene->QueryVolumeActor(a, v.box, *v.query); }) < 0 ? -1 : 0;
}

int VIWorld::QueryIntersection(VISceneIntersectVars &v) {
  return eachOccupant(*this, *v.scene, zoneCount, [&](int a) {
           return v.scene->QueryIntersectionActor(a, v.box, *v.filter, *v.list) < 0 ? -1 : 0;
         }) < 0
             ? -1
             : 0;
}

VITerrainProfileBlend VIWorld::CalcProfileBlend(const VIVect3 &) const { return profileBlend; }

int VIRadialFloraSystem::Update(const VIVect3 &) {
  standinRecord("VIRadialFloraSystem::Update");
  return standinFloraUpdateFails ? -1 : 0;
}

int VIRadialFloraSystem::Render(VICamera &) {
  standinRecord("VIRadialFloraSystem::Render");
  return 0;
}

int VIScene::CalcOutdoorsIntensity(VICamera &) {
  standinRecord("VIScene::CalcOutdoorsIntensity");
  return 0;
}

int VIScene::SetupTimeOfDay(VICamera &, const VITerrainProfileBlend &, int) {
  standinRecord("VIScene::SetupTimeOfDay");
  return 0;
}

int VIScene::SetupTimeOfDayFog(const VITerrainProfileBlend &, int) {
  standinRecord("VIScene::SetupTimeOfDayFog");
  return 0;
}

int VIScene::RenderShadow(int actor) {
  standinRecord("VIScene::RenderShadow " + std::to_string(actor));
  return -1;
}

int VIWorld::Init(int count, int, int, int, float, const VIVect3 &, const VIBBox &bounds) {
  if (count < 1 || count > kMaxZones) return -1;
  Clear();
  zoneCount = count;
  for (int z = 0; z < zoneCount; ++z)
    if (zones[z].rooms.Init(1) < 0) return -1;
  // One zone takes the bounds as its single room.
  if (zoneCount == 1 && AddRoom(0, bounds) < 0) return -1;
  return 0;
}

int VIWorld::Clear() {
  for (VIZone &z : zones) {
    z.rooms.Clear();
    z.preTranslations.Clear();
  }
  zoneCount = 0;
  return 0;
}

int VIWorld::AddRoom(int zone, const VIBBox &bounds) {
  if (zone < 0 || zone >= zoneCount) return -1;
  int r = zones[zone].rooms.Add();
  if (r < 0) return -1;
  zones[zone].rooms[r].bounds = bounds;
  return r;
}

int VIWorld::InsertActor(VISceneInsertVars &vars) {
  if (failInsert) {
    failInsert = false;
    return -1;
  }
  VIBBox box;
  box.Init(8, vars.corners);
  for (int z = 0; z < zoneCount; ++z) {
    vars.zone = z;
    for (int r = 0; r < zones[z].rooms.Size(); ++r)
      if (zones[z].rooms[r].bounds.Intersects(box) && vars.scene->InsertActor(vars.actor, z, r) < 0) return -1;
  }
  return 0;
}

int VIWorld::FindLeaf(const VIVect3 &position, int &zone, int &leaf) const {
  zone = leaf = -1;
  for (int z = 0; z < zoneCount; ++z)
    for (int r = 0; r < zones[z].rooms.Size(); ++r)
      if (zones[z].rooms[r].bounds.Contains(position)) {
        zone = z;
        leaf = r;
        return 0;
      }
  return 0;
}

int VIRadialFloraSystem::Init(VIScene *) {
  standinRecord("VIRadialFloraSystem::Init");
  return standinFloraInitFails ? -1 : 0;
}

int VIRadialFloraSystem::Clear() {
  standinRecord("VIRadialFloraSystem::Clear");
  return 0;
}

int VIEffectVolume::GlobalInit(VIScene *) {
  standinRecord("VIEffectVolume::GlobalInit");
  return 0;
}

int VIEffectVolume::GlobalFree() {
  standinRecord("VIEffectVolume::GlobalFree");
  return 0;
}

int VIScene::InitTimeOfDay() {
  standinRecord("VIScene::InitTimeOfDay");
  return 0;
}

int VIScene::SetPersonalLight(const VIVect3 &location, float maximum, const VIColor32F &colour) {
  standinRecord("VIScene::SetPersonalLight");
  personalLightLocation = location;
  personalLightMaximum = maximum;
  personalLightColour = colour;
  return 0;
}

namespace {

// Stands for a sprite kind until the kind exists: it holds nothing, so
// copying keeps its bounds and releasing only leaves the dictionary.
class VIStandinSprite : public VISprite {
 public:
  explicit VIStandinSprite(VISpriteType t) { type = t; }

  int Copy(VIScene &scene, VIRaster *, VISoundDevice *, VICollide &, int permanent) override {
    VIStandinSprite *copy = new (std::nothrow) VIStandinSprite(type);
    if (!copy) return -1;
    copy->CopyBase(*this);
    return scene.AddSprite(copy, permanent);
  }

  int Release(VIScene &, VIDictionary &dictionary, VIRaster *, VISoundDevice *, VICollide &) override {
    if (id != 0 && dictionary.Remove(*this) < 0) return -1;
    return 0;
  }
};

}  // namespace

VISprite *VIStandinNewSprite(VISpriteType type) {
  standinRecord("VINewSprite " + std::to_string(static_cast<int>(type)));
  return new (std::nothrow) VIStandinSprite(type);
}
