// The model targets' shared steps: the resource initialised as a lump's
// model, and what the game asks of a model once it is (chunks, bounds,
// attachments, shadow points, collision, trail).
#pragma once

#include <cstdint>
#include <vector>

#include "fuzz/harness.h"
#include "gamecore/graphics/anim.h"
#include "gamecore/graphics/model.h"
#include "gamecore/kernel/emath.h"
#include "tools/writers/sample/character.h"

// The bytes initialised in the heap as a model (*model); when walking, s
// holds the character's walk three seconds in. The state to pose the model
// with: s, or null without the walk.
inline AnimationState* fuzzInitModel(const std::vector<uint8_t>& bytes, bool walking, AnimationState4* s,
                                     _modelHeader** model) {
  static const toolwriters::Bytes walkBytes =
      toolwriters::characterAnimation(toolwriters::CharacterMove::Walk).build();
  AnimationHeader* walk = nullptr;
  if (walking) {
    walk = static_cast<AnimationHeader*>(fuzzHeapCopy(walkBytes, "walk"));
    animInitAnimation(walk, static_cast<int>(walkBytes.size()), "walk.anm");
  }
  *model = static_cast<_modelHeader*>(fuzzHeapCopy(bytes, "model"));
  modelInitModel(*model, static_cast<int>(bytes.size()), "fuzz.vif");
  animInitState(s);
  if (!walk) return nullptr;
  animAdd(s, walk, 0);
  animAdvanceAnimationTime(s, 3.0f, nullptr, nullptr, nullptr);
  return s;
}

inline void fuzzAskModel(_modelHeader* m, AnimationState* anim) {
  for (int groups = 0; groups < 4; ++groups) modelGetActiveChunks(m, groups);
  for (int group = 0; group < 64; ++group) modelGetChangePresence(m, group);
  int box[6];
  modelGetBoundingBox(m, ~0l, &box[0], &box[1], &box[2], &box[3], &box[4], &box[5]);
  modelGetNmTri(m, ~0l);
  for (int chunk = 0; chunk < 64; ++chunk) modelGetPrimaryBone(m, chunk);
  for (int i = 0; i < 4; ++i) modelGetCollision(m, i);
  Matrix34 mat;
  Point3 pos, dir;
  for (int point = -1; point < 8; ++point) {
    modelGetAttachmentMatrix(m, anim, point, &mat, 1.0f);
    modelGetCharAttachmentPos(m, Point3{0, 0, 0}, 0x1000, anim, point, &pos, &dir, 1.0f);
  }
  const int shadows = modelGetNmShadowPoints(m);
  matIdent(&mat);
  for (int i = 0; i < shadows && i < 64; ++i) {
    float radius;
    Matrix33 orientation;
    modelGetShadowPos(m, &mat, i, &pos, &radius);
    modelGetShadowPos(m, anim, Point3{0, 0, 0}, 0, i, &pos, &radius, &orientation, 1.0f);
  }
  Point3 hilt, tip;
  modelGetWeaponTrailPos(m, &hilt, &tip);
  for (int lod = 0; lod < 4; ++lod) modelChunkOffsets(m, lod);
}
