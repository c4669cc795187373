/*
 * Forwards drawing, collision, picking and queries from a group or level-of-detail sprite to the
 * sprites it names by scene index; a negative index is an empty slot. A group builds a member's
 * matrix with CalcMemberTransform, multiplies it in front of the matrix it was called with and
 * hands the product on through the raster, the collision world or an argument. A level-of-detail
 * sprite adds no matrix: it picks one level and passes the call through. Setters, Copy and Release
 * keep the scene's reference counts, so slots are filled through SetMember and SetLevelSprite.
 */
#include "frontend/core/sprites/vigroupsprite.h"

#include "frontend/core/math/vicollide.h"
#include "frontend/core/scene/vidictionary.h"
#include "frontend/core/render/viraster.h"
#include "frontend/core/scene/viscene.h"

namespace {
bool validIndex(int i, int limit) { return i >= 0 && i < limit; }
}  // namespace

// --- VIGroupSprite ---

int VIGroupSprite::GetInstType(const VIScene &scene) const {
  for (int i = 0; i < numMembers; ++i) {
    int s = members[i].sprite;
    if (s >= 0 && scene.Sprite(s)->GetInstType(scene) == 1) return 1;
  }
  return 0;
}

int VIGroupSprite::GetMemberSprite(int member) const {
  // The check is against the slot capacity, not numMembers, so a slot past the current count can
  // be read, and filled by SetMember, before it is counted.
  return validIndex(member, kMaxMembers) ? members[member].sprite : -1;
}

int VIGroupSprite::CalcMemberTransform(int member, VIMatrix44 &out) const {
  // On a bad number out is left untouched. The walks below ignore the return value because their
  // index stays under numMembers, which SetNumMembers keeps within the capacity.
  if (!validIndex(member, kMaxMembers)) return -1;
  const Member &m = members[member];
  out.Transform(m.angles, m.scale, m.position);
  return 0;
}

int VIGroupSprite::SetNumMembers(int n) {
  if (n < 0 || n > kMaxMembers) return -1;
  numMembers = n;
  return 0;
}

int VIGroupSprite::SetMember(int member, int sprite, const VIVect3 &angles, float scale, const VIVect3 &position,
                             VIScene &scene) {
  if (!validIndex(member, kMaxMembers)) return -1;
  Member &m = members[member];
  if (m.sprite != -1) scene.ReleaseSprite(m.sprite);
  m.sprite = sprite;
  if (sprite >= 0) scene.ShareSprite(sprite);
  m.angles = angles;
  m.scale = scale;
  m.position = position;
  return 0;
}

int VIGroupSprite::Raster(VICamera &camera, VIScene &scene, VIRaster &raster, unsigned int pass) {
  // A copy, because SetModelView in the loop replaces the raster's matrix and each member has to
  // start from the group's own. The group's matrix is not put back on return.
  const VIMatrix44 view = raster.GetModelView();
  int any = 0;
  VIMatrix44 local, modelView;
  for (int i = 0; i < numMembers; ++i) {
    if (members[i].sprite < 0) continue;
    CalcMemberTransform(i, local);
    modelView.Mul(local, view);
    raster.SetModelView(modelView);
    if (scene.RasterSprite(camera, members[i].sprite, pass) != 0) any = 1;
  }
  return any;
}

namespace {

// The members' own operation in order, each with the collision world set to
// its matrix in front of the group's; the first hit ends the walk.
template <class Record>
int collideMembers(const VIGroupSprite &group, Record &record, VISceneFilter &filter, VIScene &scene,
                   VICollide &collide) {
  const VIMatrix44 world = collide.GetWorld();
  VIMatrix44 local, placed;
  for (int i = 0; i < group.numMembers; ++i) {
    int s = group.members[i].sprite;
    if (s < 0) continue;
    group.CalcMemberTransform(i, local);
    // The member's matrix applies first, then the group's. With no rotation and scale 1, a member
    // at x = 5 in a group at x = 10 lands at x = 15. Starting from the previous member's matrix
    // instead of world would add the offsets up.
    placed.Mul(local, world);
    collide.SetWorld(placed);
    if (scene.Sprite(s)->Collide(record, filter, scene, collide)) return 1;
  }
  return 0;
}

}  // namespace

int VIGroupSprite::Collide(VICollSphere &sphere, VISceneFilter &filter, VIScene &scene, VICollide &collide) {
  return collideMembers(*this, sphere, filter, scene, collide);
}

int VIGroupSprite::Collide(VICollRay &ray, VISceneFilter &filter, VIScene &scene, VICollide &collide) {
  return collideMembers(*this, ray, filter, scene, collide);
}

int VIGroupSprite::Pick(VIPickSegment &segment, VISceneFilter &filter, VIScene &scene, VIRaster &raster) {
  const VIMatrix44 view = raster.GetModelView();
  VIMatrix44 local, placed;
  for (int i = 0; i < numMembers; ++i) {
    int s = members[i].sprite;
    if (s < 0) continue;
    CalcMemberTransform(i, local);
    placed.Mul(local, view);
    raster.SetModelView(placed);
    if (scene.Sprite(s)->Pick(segment, filter, scene, raster)) return 1;
  }
  return 0;
}

int VIGroupSprite::QueryEmitters(VIScene &scene, const VIMatrix44 &objectToCamera, VIEmitterQuery &query) {
  VIMatrix44 local, placed;
  for (int i = 0; i < numMembers; ++i) {
    int s = members[i].sprite;
    if (s < 0) continue;
    // The query names the sprite about to be asked. A nested group overwrites it with its own
    // member's index, so it is set anew on each round.
    query.sprite = s;
    CalcMemberTransform(i, local);
    placed.Mul(local, objectToCamera);
    if (scene.Sprite(s)->QueryEmitters(scene, placed, query) < 0) return -1;
  }
  return 0;
}

int VIGroupSprite::QueryIntersection(const VIBBox &box, VIQueryTriList &list, const VIMatrix44 &objectToWorld,
                                     VIScene &scene) {
  VIMatrix44 local, placed;
  for (int i = 0; i < numMembers; ++i) {
    int s = members[i].sprite;
    if (s < 0) continue;
    CalcMemberTransform(i, local);
    placed.Mul(local, objectToWorld);
    // Zero or more means go on, so that the list can gather triangles from all members; only a
    // failure ends the walk.
    if (scene.Sprite(s)->QueryIntersection(box, list, placed, scene) < 0) return -1;
  }
  return 0;
}

int VIGroupSprite::Copy(VIScene &scene, VIRaster *, VISoundDevice *, VICollide &, int permanent) {
  int h;
  auto *made = static_cast<VIGroupSprite *>(NewCopy(scene, permanent, h));
  if (!made) return -1;
  VIGroupSprite &copy = *made;
  copy.numMembers = numMembers;
  // All slots are copied for their placement but emptied of sprites, so the copy names nothing it
  // holds no reference on while members are still being copied.
  for (int i = 0; i < kMaxMembers; ++i) {
    copy.members[i] = members[i];
    copy.members[i].sprite = -1;
  }
  // The copy holds references on its members only once all are known:
  // members of its own come from their copies, the others are shared.
  int own[kMaxMembers];
  for (int i = 0; i < numMembers; ++i) {
    int s = members[i].sprite;
    own[i] = 0;
    // Only a member that answers 1 gets its own copy; for the others own stays 0 and the last loop
    // takes over the source's index.
    if (s < 0 || scene.Sprite(s)->GetInstType(scene) != 1) continue;
    int c = scene.CopySprite(s, permanent);
    if (c < 0) {
      // Undoes the copies made before i: with copies at 0 and 2 and a failure at 3, slots 0 and 2
      // are released and slot 1, where own is 0, is skipped.
      for (int j = 0; j < i; ++j)
        if (own[j]) scene.ReleaseSprite(copy.members[j].sprite);
      // The slots are emptied before AbandonCopy, so the abandoned copy no longer names the
      // sprites just released.
      for (Member &m : copy.members) m.sprite = -1;
      return AbandonCopy(scene, h);
    }
    copy.members[i].sprite = c;
    own[i] = 1;
  }
  for (int i = 0; i < numMembers; ++i) {
    if (!own[i]) copy.members[i].sprite = members[i].sprite;
    if (copy.members[i].sprite >= 0) scene.ShareSprite(copy.members[i].sprite);
  }
  return h;
}

int VIGroupSprite::Release(VIScene &scene, VIDictionary &dictionary, VIRaster *, VISoundDevice *, VICollide &) {
  // The dictionary comes first: if the removal fails, no member reference has been dropped yet. A
  // sprite with id 0 skips the removal.
  if (id != 0 && dictionary.Remove(*this) < 0) return -1;
  for (int i = 0; i < numMembers; ++i)
    if (members[i].sprite >= 0) scene.ReleaseSprite(members[i].sprite);
  return 0;
}

// --- VILODSprite ---

int VILODSprite::SetVisible(int visible) {
  flags = visible ? (flags & ~kHidden) : (flags | kHidden);
  return 0;
}

int VILODSprite::SetLevelSprite(int level, int sprite, VIScene &scene) {
  if (!validIndex(level, kMaxLevels)) return -1;
  if (levels[level].sprite != -1) {
    scene.ReleaseSprite(levels[level].sprite);
    levels[level].sprite = -1;
  }
  levels[level].sprite = sprite;
  if (sprite >= 0) scene.ShareSprite(sprite);
  return 0;
}

int VILODSprite::GetLevelSprite(int level) const { return validIndex(level, kMaxLevels) ? levels[level].sprite : -1; }

int VILODSprite::SetNumLevels(int n) {
  if (n < 0 || n > kMaxLevels) return -1;
  numLevels = n;
  return 0;
}

int VILODSprite::SetLevelDistance(int level, float distance) {
  if (!validIndex(level, kMaxLevels)) return -1;
  levels[level].distance = distance;
  return 0;
}

int VILODSprite::ChooseLevel(float distanceSquared) const {
  // The limits are squared to spare a square root. With distances 10 and 50, a squared distance of
  // 400 fails 100 and passes 2500, giving level 1; 2501 gives -1. Distances have to rise with the
  // level, since one after a larger distance is never chosen.
  for (int k = 0; k < numLevels; ++k)
    if (distanceSquared <= levels[k].distance * levels[k].distance) return k;
  return -1;
}

int VILODSprite::Raster(VICamera &camera, VIScene &scene, VIRaster &raster, unsigned int pass) {
  if (flags & kHidden) return 0;
  const VIVect4 &t = raster.GetModelView()[3];
  int level = ChooseLevel(t.x * t.x + t.y * t.y + t.z * t.z);
  // The levels passed over would each have taken one baked colour buffer
  // had they been drawn: the buffers stay in step with the simple sprites.
  int passed = level < 0 ? numLevels : level;
  for (int k = 0; k < passed; ++k) {
    int s = levels[k].sprite;
    if (s >= 0 && scene.GetSpriteType(s) == VISpriteSimple) scene.GetNextColorBuffer();
  }
  if (level < 0 || levels[level].sprite < 0) return 0;
  return scene.RasterSprite(camera, levels[level].sprite, pass);
}

int VILODSprite::Pick(VIPickSegment &segment, VISceneFilter &filter, VIScene &scene, VIRaster &raster) {
  const VIVect4 &t = raster.GetModelView()[3];
  float dx = t.x - segment.start.x, dy = t.y - segment.start.y, dz = t.z - segment.start.z;
  int level = ChooseLevel(dx * dx + dy * dy + dz * dz);
  if (level < 0 || levels[level].sprite < 0) return 0;
  return scene.Sprite(levels[level].sprite)->Pick(segment, filter, scene, raster);
}

int VILODSprite::Collide(VICollSphere &sphere, VISceneFilter &filter, VIScene &scene, VICollide &collide) {
  // Level 0 is taken without looking at the distances or kHidden, so the choice depends neither on
  // the camera nor on visibility.
  if (numLevels < 1 || levels[0].sprite < 0) return 0;
  return scene.Sprite(levels[0].sprite)->Collide(sphere, filter, scene, collide);
}

int VILODSprite::Collide(VICollRay &ray, VISceneFilter &filter, VIScene &scene, VICollide &collide) {
  if (numLevels < 1 || levels[0].sprite < 0) return 0;
  return scene.Sprite(levels[0].sprite)->Collide(ray, filter, scene, collide);
}

int VILODSprite::QueryIntersection(const VIBBox &box, VIQueryTriList &list, const VIMatrix44 &objectToWorld,
                                   VIScene &scene) {
  if (numLevels < 1 || levels[0].sprite < 0) return 0;
  return scene.Sprite(levels[0].sprite)->QueryIntersection(box, list, objectToWorld, scene);
}

int VILODSprite::Copy(VIScene &scene, VIRaster *, VISoundDevice *, VICollide &, int permanent) {
  int h;
  auto *made = static_cast<VILODSprite *>(NewCopy(scene, permanent, h));
  if (!made) return -1;
  VILODSprite &copy = *made;
  copy.flags = flags;
  copy.numLevels = numLevels;
  for (int i = 0; i < kMaxLevels; ++i) copy.levels[i] = levels[i];
  // One reference for each counted level, the same range that Release gives back.
  for (int i = 0; i < numLevels; ++i)
    if (levels[i].sprite >= 0) scene.ShareSprite(levels[i].sprite);
  return h;
}

int VILODSprite::Release(VIScene &scene, VIDictionary &dictionary, VIRaster *, VISoundDevice *, VICollide &) {
  if (id != 0 && dictionary.Remove(*this) < 0) return -1;
  for (int i = 0; i < numLevels; ++i)
    if (levels[i].sprite >= 0) scene.ReleaseSprite(levels[i].sprite);
  return 0;
}
