// What the game asks of a model once it is initialised (chunks, bounds,
// attachments, shadow points, collision, trail), for the model targets.
#pragma once

#include "gamecore/graphics/anim.h"
#include "gamecore/graphics/model.h"
#include "gamecore/kernel/emath.h"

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
