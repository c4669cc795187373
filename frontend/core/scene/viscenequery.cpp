// Where things are in the scene: sweeps, picks and the actor, triangle and
// emitter queries. Every scene-level operation walks the world once and then
// advances the mark stamp, so each actor is handled at most once per
// operation however many rooms hold it.
#include "frontend/core/scene/vicamera.h"
#include "frontend/core/math/viclip.h"
#include "frontend/core/math/vicollide.h"
#include "frontend/core/math/vicollrecord.h"
#include "frontend/core/render/viraster.h"
#include "frontend/core/scene/viscene.h"

// --- VISceneQuery ---

int VISceneQuery::FilterActor(VIScene &, int) { return 0; }

int VISceneQuery::Init(int n) {
  // The distance list gets one slot more than the limit because insertNearest puts the new actor
  // in first and drops the farthest one afterwards. With n = 8 it briefly holds 9.
  maximum = n;
  if (results.Init(n) < 0) return -1;
  return byDistance.Init(n + 1) < 0 ? -1 : 0;
}

// Queries append to what is already held, and nothing in the scene's query methods clears first,
// so call this before reusing a query object.
int VISceneQuery::Clear() {
  results.Clear();
  byDistance.Clear();
  return 0;
}

// Copies the distance-ordered actors into results, nearest first. byDistance keeps its entries, so
// a second call without Clear would add the same actors again.
int VISceneQuery::EndQuery() {
  for (int h = byDistance.Begin(); h != byDistance.End(); h = byDistance.Next(h))
    if (results.Add(byDistance.Value(h)) < 0) return -1;
  return 0;
}

// Keeps the nearest `maximum` actors seen so far. With a limit of 2 and squared distances 9 and 25
// held, inserting 4 makes three entries, and the last one, 25, is erased.
int VIScene::insertNearest(VISceneQuery &query, float d2, int actor) {
  if (query.byDistance.Insert(d2, actor) < 0) return -1;
  if (query.byDistance.Size() > query.maximum)
    query.byDistance.Erase(query.byDistance.Prev(query.byDistance.End()));
  return 0;
}

namespace {
float distanceSquared(const VIVect3 &a, const VIVect3 &b) {
  float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
  return dx * dx + dy * dy + dz * dz;
}
}  // namespace

// --- VIEnvRay ---

int VIEnvRay::Init(const VIVect3 &s, const VIVect3 &e, unsigned int flags) {
  start = s;
  end = e;
  VIVect3 d(e.x - s.x, e.y - s.y, e.z - s.z);
  length = d.Magnitude();
  // A ray whose ends coincide gets a zero inverse length and so a zero direction, instead of a
  // division by zero.
  invLength = length > 0.0f ? 1.0f / length : 0.0f;
  direction = VIVect3(d.x * invLength, d.y * invLength, d.z * invLength);
  mask = flags;
  lastFlags = 0;
  firstLeaf = 1;
  // Hit time is a fraction of the segment, so 1 means the far end, and GetHitPoint returns the end
  // point until a hit lowers it.
  hitTime = 1.0f;
  return 0;
}

// Any single bit shared with the mask is a hit. A ray made with a zero mask hits nothing.
int VIEnvRay::Collide(unsigned int flags, float, VIVect3 &) { return (flags & mask) != 0; }

// Interpolates between the ends by hitTime: from x = 2 to x = 10 with hitTime 0.25 gives x = 4.
VIVect3 VIEnvRay::GetHitPoint() const {
  return VIVect3(start.x + (end.x - start.x) * hitTime, start.y + (end.y - start.y) * hitTime,
                 start.z + (end.z - start.z) * hitTime);
}

int VITransEnvRay::Collide(unsigned int, float, VIVect3 &) { return IsFirstCollide() == 0; }

// --- scene-level operations ---

int VIScene::Collide(VIEnvRay &ray) {
  // Set again for each walk so that one ray can be cast more than once. The ray's hitTime and
  // lastFlags are not reset here.
  ray.firstLeaf = 1;
  return world.Collide(ray);
}

int VIScene::Collide(VICollSphere &sphere, VISceneFilter &filter) {
  VISceneCollVars v;
  v.scene = this;
  v.filter = &filter;
  v.sphere = &sphere;
  v.collide = collide;
  v.start = sphere.start;
  v.end = sphere.end;
  v.radius = sphere.radius;
  int hit = world.Collide(v);
  ++mark;
  return hit;
}

int VIScene::Collide(VICollRay &ray, VISceneFilter &filter) {
  VISceneCollRayVars v;
  v.scene = this;
  v.filter = &filter;
  v.ray = &ray;
  v.collide = collide;
  v.start = ray.start;
  v.end = ray.end;
  int hit = world.Collide(v);
  ++mark;
  return hit;
}

int VIScene::Pick(VIPickSegment &segment, VISceneFilter &filter) {
  VIScenePickVars v;
  v.scene = this;
  v.filter = &filter;
  v.segment = &segment;
  v.raster = raster;
  v.start = segment.start;
  v.end = segment.end;
  int hit = world.Pick(v);
  ++mark;
  return hit;
}

// Tests only the actors already gathered in the query, with no world walk, so room geometry takes
// no part. The loop does not stop at the first hit, and each later hit overwrites the actor and
// sprite recorded in the filter.
int VIScene::Collide(VICollSphere &sphere, VISceneFilter &filter, VISceneQuery &query) {
  int any = 0;
  for (int i = 0; i < query.NumObjects(); ++i)
    if (CollideActor(sphere, filter, query.Object(i))) any = 1;
  ++mark;
  return any;
}

int VIScene::QueryProximalActors(const VISphere &sphere, VISceneQuery &query) {
  VISceneProxQueryVars v;
  v.scene = this;
  v.sphere = sphere;
  v.query = &query;
  int r = world.QueryProximal(v);
  // Advanced before the error check, so that actors marked by a walk that failed part way are not
  // skipped by the next operation.
  ++mark;
  if (r < 0) return -1;
  query.EndQuery();
  return 0;
}

int VIScene::QueryVisibleActors(const VISphere &sphere, VISceneQuery &query) {
  // This is the same clip stack that Render uses for its own portal walk, so this query must not
  // be started from inside that walk.
  clipStack.Reset();
  VISceneVisQueryVars v;
  v.scene = this;
  v.sphere = sphere;
  v.query = &query;
  v.clipStack = &clipStack;
  v.outdoorOnly = 1;
  int r = world.QueryVisibleWithPortals(v);
  ++mark;
  if (r < 0) return -1;
  query.EndQuery();
  return 0;
}

// Actors go straight into results in the order the walk meets them. There is no sorting by
// distance, and EndQuery is not needed.
int VIScene::QueryActorsInVolume(const VIBBox &box, VISceneQuery &query) {
  VISceneBBoxQueryVars v;
  v.scene = this;
  v.box = box;
  // The corners are worked out once here and travel with the box through the walk.
  box.Store(v.corners);
  v.query = &query;
  int r = world.QueryVolume(v);
  ++mark;
  return r < 0 ? -1 : 0;
}

// Adds triangles to the list without resetting it. The caller prepares the list first, as
// RenderShadow does.
int VIScene::QueryIntersection(VIBBox &box, VIActorFilter &filter, VIQueryTriList &list) {
  VISceneIntersectVars v;
  v.scene = this;
  v.box = box;
  v.filter = &filter;
  v.collide = collide;
  v.list = &list;
  box.Store(v.corners);
  v.sphere.Init(box);
  int r = world.QueryIntersection(v);
  ++mark;
  return r < 0 ? -1 : 0;
}

int VIScene::QueryEmittersAtLocation(const VICamera &camera, VIEmitterQuery &query) {
  int zone = -1, leaf = -1;
  world.FindLeaf(camera.eye, zone, leaf);
  // No actor has been marked yet, so leaving without advancing the mark is harmless.
  if (zone < 0) return -1;
  int room = world.LeafRoom(zone, leaf);
  int result = 0;
  // Follows the chain of occupants of the one room that holds the camera's eye. An index of -1
  // ends the chain, and neighbouring rooms are not visited.
  for (int o = world.Room(zone, room).firstOccup; o != -1; o = occups[o].nextInRoom)
    if (QueryEmittersAtLocationActor(occups[o].actor, camera, query) < 0) {
      result = -1;
      // Leaves the loop instead of returning, so the mark still advances after a failure.
      break;
    }
  ++mark;
  return result;
}

int VIScene::GetEnvFlags(const VIVect3 &position) {
  int zone = -1, leaf = -1;
  world.FindLeaf(position, zone, leaf);
  // A position outside every zone gives -1, which has all bits set. Compare with -1 before testing
  // single flags.
  if (zone < 0) return -1;
  return world.LeafEnvFlags(zone, leaf);
}

// --- per-actor handlers ---

int VIScene::CollideActor(VICollSphere &sphere, VISceneFilter &filter, int actor) {
  VIActor &a = actors[actor];
  // The bounding sphere is tested before anything else, so the filter is never asked about an
  // actor the sweep cannot reach. The ray version asks the filter first and culls afterwards.
  if (VICollide::Cull(sphere, a.worldSphere)) {
    a.mark = mark;
    return 0;
  }
  // The sprite test guards the index below: an actor with sprite -1 has nothing to collide with.
  if (a.mark == mark || (a.flags & (VIActorProxy | VIActorNotCollideable)) || a.sprite == -1) return 0;
  a.mark = mark;
  if (filter.FilterActor(*this, actor)) return 0;
  // The collider must hold this actor's transform before the sprite is tested, since the sprite
  // call is not given one.
  collide->SetWorld(a.objectToWorld);
  int sprite = a.sprite;
  int hit = sprites[sprite]->Collide(sphere, filter, *this, *collide);
  // The filter's hit fields are written only on a hit, so a miss leaves the record of an earlier
  // actor in place. hitExtra is set to -1 after the sprite has run, replacing anything stored
  // there during the call.
  if (hit) {
    filter.hitActor = actor;
    filter.hitSprite = sprite;
    filter.hitExtra = -1;
  }
  return hit;
}

int VIScene::CollideActor(VICollRay &ray, VISceneFilter &filter, int actor) {
  VIActor &a = actors[actor];
  if (a.mark == mark || (a.flags & (VIActorProxy | VIActorNotCollideable)) || a.sprite == -1) return 0;
  a.mark = mark;
  if (filter.FilterActor(*this, actor)) return 0;
  if (VICollide::Cull(ray, a.worldSphere)) return 0;
  collide->SetWorld(a.objectToWorld);
  int sprite = a.sprite;
  int hit = sprites[sprite]->Collide(ray, filter, *this, *collide);
  if (hit) {
    filter.hitActor = actor;
    filter.hitSprite = sprite;
    filter.hitExtra = -1;
  }
  return hit;
}

int VIScene::PickActor(VIPickSegment &segment, VISceneFilter &filter, int actor) {
  VIActor &a = actors[actor];
  // Picking skips hidden actors but ignores the not-collidable flag. The collision handlers do the
  // reverse.
  if (a.mark == mark || (a.flags & (VIActorHidden | VIActorProxy)) || a.sprite == -1) return 0;
  a.mark = mark;
  if (filter.FilterActor(*this, actor)) return 0;
  if (raster->Cull(segment, a.worldSphere)) return 0;
  raster->SetModelView(a.objectToWorld);
  // Lighting state is set up as for drawing, with the cursor before the first buffer, so
  // GetNextColorBuffer hands out this actor's buffers during the pick.
  currentStaticLighting = a.staticLighting;
  colorBufferCursor = -1;
  raster->SetStaticLighting(a.colour);
  int sprite = a.sprite;
  int hit = sprites[sprite]->Pick(segment, filter, *this, *raster);
  if (hit) {
    filter.hitActor = actor;
    filter.hitSprite = sprite;
    filter.hitExtra = -1;
  }
  // Back to no lighting, so whatever is drawn or picked next cannot take this actor's colour
  // buffers.
  currentStaticLighting = -1;
  colorBufferCursor = -1;
  return hit;
}

int VIScene::QueryProximalActor(int actor, VISphere &sphere, VISceneQuery &query) {
  VIActor &a = actors[actor];
  if (a.mark == mark || (a.flags & VIActorProxy)) return 0;
  // Left unmarked: the filter is asked again wherever the actor is met.
  if (query.FilterActor(*this, actor)) return 0;
  a.mark = mark;
  float d2 = distanceSquared(sphere.centre, a.location);
  // Distance is measured to the actor's location, not its bounds, and the limit is exclusive: with
  // radius 5, an actor exactly 5 away gives 25 < 25 and is left out.
  if (d2 < sphere.radius * sphere.radius) return insertNearest(query, d2, actor);
  return 0;
}

int VIScene::QueryVisibleActor(int actor, VISphere &sphere, VISceneQuery &query) {
  VIActor &a = actors[actor];
  if (a.mark == mark || (a.flags & VIActorProxy)) return 0;
  if (query.FilterActor(*this, actor)) {
    // Rejection is final for this query, unlike in QueryProximalActor, so the filter is asked once
    // however many portals lead to the actor.
    a.mark = mark;
    return 0;
  }
  float d2 = distanceSquared(sphere.centre, a.location);
  // Written as a negated less-than so that a distance that is not a number also counts as out of
  // range.
  if (!(d2 < sphere.radius * sphere.radius)) {
    a.mark = mark;
    return 0;
  }
  // Not marked: another portal may still show it.
  if (clipStack.CullByTop(a.worldSphere)) return 0;
  a.mark = mark;
  return insertNearest(query, d2, actor);
}

int VIScene::QueryVolumeActor(int actor, VIBBox &box, VISceneQuery &query) {
  VIActor &a = actors[actor];
  if (a.mark == mark || (a.flags & VIActorProxy)) return 0;
  a.mark = mark;
  // Only the location point is tested, so an actor whose body reaches into the box from outside is
  // not reported. The filter sees only actors that pass this test.
  if (!box.Contains(a.location)) return 0;
  if (query.FilterActor(*this, actor)) return 0;
  return query.results.Add(actor) < 0 ? -1 : 0;
}

int VIScene::QueryIntersectionActor(int actor, VIBBox &box, VIActorFilter &filter, VIQueryTriList &list) {
  VIActor &a = actors[actor];
  if (a.mark == mark || (a.flags & VIActorProxy)) return 0;
  a.mark = mark;
  if (filter.FilterActor(*this, actor)) return 0;
  if (a.sprite == -1 || box.CullIntersect(a.worldSphere)) return 0;
  // The sprite's result is passed back unchanged. The actor's transform goes along because the box
  // is in world space.
  return sprites[a.sprite]->QueryIntersection(box, list, a.objectToWorld, *this);
}

// Shared last step of the two emitter handlers, which do the marking and range tests themselves.
// The actor and sprite are stored in the query before the sprite runs, so they are in place while
// it reports its emitters. Overwrites the scene's modelView.
int VIScene::emitterActor(int actor, const VICamera &camera, VIEmitterQuery &query) {
  const VIActor &a = actors[actor];
  if (a.sprite == -1) return 0;
  query.actor = actor;
  query.sprite = a.sprite;
  modelView.Mul(a.objectToWorld, camera.view);
  return sprites[a.sprite]->QueryEmitters(*this, modelView, query) < 0 ? -1 : 0;
}

int VIScene::QueryEmittersAtLocationActor(int actor, const VICamera &camera, VIEmitterQuery &query) {
  VIActor &a = actors[actor];
  if (a.mark == mark) return 0;
  a.mark = mark;
  if (a.flags & (VIActorProxy | VIActorNotAudible)) return 0;
  // Here the eye must lie inside the actor's bounding sphere. QueryEmittersActor instead asks
  // whether the actor's centre lies inside a given sphere. Hidden actors still count here, but not
  // there.
  if (!a.worldSphere.PointInSolid(camera.eye)) return 0;
  return emitterActor(actor, camera, query);
}

int VIScene::QueryEmittersActor(int actor, const VICamera &camera, const VISphere &sphere, VIEmitterQuery &query) {
  VIActor &a = actors[actor];
  if (a.mark == mark) return 0;
  // Marked before the tests, so an actor that fails them is not examined again in another room.
  a.mark = mark;
  if (a.flags & (VIActorHidden | VIActorProxy | VIActorStatic)) return 0;
  if (!sphere.PointInSolid(a.worldSphere.centre)) return 0;
  return emitterActor(actor, camera, query);
}

// --- room sprites ---

int VIScene::CollideSprite(VICollSphere &sphere, VISceneFilter &filter, int sprite) {
  int hit = sprites[sprite]->Collide(sphere, filter, *this, *collide);
  if (hit) {
    filter.hitActor = -1;
    filter.hitSprite = sprite;
    filter.hitExtra = -1;
  }
  return hit;
}

int VIScene::CollideSprite(VICollRay &ray, VISceneFilter &filter, int sprite) {
  int hit = sprites[sprite]->Collide(ray, filter, *this, *collide);
  if (hit) {
    filter.hitActor = -1;
    filter.hitSprite = sprite;
    filter.hitExtra = -1;
  }
  return hit;
}

int VIScene::PickSprite(VIPickSegment &segment, VISceneFilter &filter, int sprite) {
  int hit = sprites[sprite]->Pick(segment, filter, *this, *raster);
  if (hit) {
    filter.hitActor = -1;
    filter.hitSprite = sprite;
    filter.hitExtra = -1;
  }
  return hit;
}

// A room sprite has no actor to supply a transform, so the caller passes the matrix.
int VIScene::QueryIntersectionSprite(int sprite, VIBBox &box, const VIMatrix44 &m, VIQueryTriList &list) {
  return sprites[sprite]->QueryIntersection(box, list, m, *this);
}
