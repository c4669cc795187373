// Two container sprites that own no geometry and pass every request on to
// other sprites of the scene. A group places up to five member sprites, each
// with its own rotation, uniform scale and position, as one object. A
// level-of-detail sprite holds up to five level sprites, finest first, each
// used up to a distance from the camera, and can be hidden. Both hold one
// reference on every sprite they name.
#pragma once

#include <cstdint>

#include "frontend/core/sprites/visprite.h"

class VIGroupSprite : public VISprite {
 public:
  static constexpr int kMaxMembers = 5;

  struct Member {
    int32_t sprite = -1;
    VIVect3 angles;  // radians
    float scale = 1.0f;
    VIVect3 position;
  };

  int32_t numMembers = 0;
  Member members[kMaxMembers];

  VIGroupSprite() { type = VISpriteGroup; }

  // 1 as soon as one member needs its own copy per actor.
  int GetInstType(const VIScene &scene) const override;
  // Each member with its own matrix in front of the model view; 1 when any
  // member has parts left for the deferred pass.
  int Raster(VICamera &camera, VIScene &scene, VIRaster &raster, unsigned int pass) override;
  // Members in order; the first that reports a hit ends the walk with 1.
  int Collide(VICollSphere &sphere, VISceneFilter &filter, VIScene &scene, VICollide &collide) override;
  int Collide(VICollRay &ray, VISceneFilter &filter, VIScene &scene, VICollide &collide) override;
  int Pick(VIPickSegment &segment, VISceneFilter &filter, VIScene &scene, VIRaster &raster) override;
  int QueryEmitters(VIScene &scene, const VIMatrix44 &objectToCamera, VIEmitterQuery &query) override;
  int QueryIntersection(const VIBBox &box, VIQueryTriList &list, const VIMatrix44 &objectToWorld,
                        VIScene &scene) override;
  // Members that need their own copy are copied; the others are shared.
  int Copy(VIScene &scene, VIRaster *raster, VISoundDevice *sound, VICollide &collide, int permanent) override;
  int Release(VIScene &scene, VIDictionary &dictionary, VIRaster *raster, VISoundDevice *sound,
              VICollide &collide) override;

  int GetNumMembers() const { return numMembers; }
  // -1 for a member number outside 0 to 4.
  int GetMemberSprite(int member) const;
  // Rotation from the angles, uniform scale, position in the translation
  // row. -1 for a member number outside 0 to 4.
  int CalcMemberTransform(int member, VIMatrix44 &out) const;
  // -1 for a count outside 0 to 5.
  int SetNumMembers(int n);
  // Fills a member slot: the sprite it held is released, the new one
  // shared. -1 for a member number outside 0 to 4.
  int SetMember(int member, int sprite, const VIVect3 &angles, float scale, const VIVect3 &position,
                VIScene &scene);
};

class VILODSprite : public VISprite {
 public:
  static constexpr int kMaxLevels = 5;
  static constexpr int32_t kHidden = 1;

  struct Level {
    float distance = 0.0f;  // used up to this distance from the camera
    int32_t sprite = -1;
  };

  int32_t flags = 0;
  int32_t numLevels = 0;
  Level levels[kMaxLevels];

  VILODSprite() { type = VISpriteLOD; }

  // The level for the distance of the model view's origin; nothing beyond
  // the last level or while hidden.
  int Raster(VICamera &camera, VIScene &scene, VIRaster &raster, unsigned int pass) override;
  // Collisions and triangle queries always ask the finest level; a sprite
  // without levels answers 0.
  int Collide(VICollSphere &sphere, VISceneFilter &filter, VIScene &scene, VICollide &collide) override;
  int Collide(VICollRay &ray, VISceneFilter &filter, VIScene &scene, VICollide &collide) override;
  // The level for the distance from the segment's start, hidden or not.
  int Pick(VIPickSegment &segment, VISceneFilter &filter, VIScene &scene, VIRaster &raster) override;
  int QueryIntersection(const VIBBox &box, VIQueryTriList &list, const VIMatrix44 &objectToWorld,
                        VIScene &scene) override;
  // The levels are shared, not copied.
  int Copy(VIScene &scene, VIRaster *raster, VISoundDevice *sound, VICollide &collide, int permanent) override;
  int Release(VIScene &scene, VIDictionary &dictionary, VIRaster *raster, VISoundDevice *sound,
              VICollide &collide) override;

  int SetVisible(int visible);
  // The level's old sprite is released, the new one shared; 0, or -1 for a
  // level number outside 0 to 4.
  int SetLevelSprite(int level, int sprite, VIScene &scene);
  int GetNumLevels() const { return numLevels; }
  // -1 for a level number outside 0 to 4.
  int GetLevelSprite(int level) const;
  // -1 for a count outside 0 to 5.
  int SetNumLevels(int n);
  // -1 for a level number outside 0 to 4.
  int SetLevelDistance(int level, float distance);
  // The level for a squared distance: the first whose distance is not
  // exceeded; -1 beyond the last.
  int ChooseLevel(float distanceSquared) const;
};
