/*
 * Drives both creatures from the frame count alone, with no phase variable to keep in step. On
 * each run msg_run looks the two up through their links, deletes the effect when its time is up or
 * either is gone, and otherwise writes the glow, grid membership and hidden mode bit that the
 * current frame calls for. Until the swap it also emits particles between points picked by
 * bodyPoint.
 */
#include "gamecore/objects/particlemorph.h"

#include <algorithm>

#include "gamecore/creatures1/creature.h"
#include "gamecore/graphics/model.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/objects/object.h"

ParticleDef morpheffectParticle1(220, 20, 0, 150, 220, 20, 0, 150, 15.0f, 15.0f, 0.0f, 2, 1, 8, nullptr);
ParticleDef morpheffectParticle2(255, 255, 255, 255, 255, 255, 255, 255, 30.0f, 0.0f, 0.0f, 0, 1, 8, nullptr);

namespace {

constexpr int kStreamParticles = 20;
constexpr float kStreamSpeed = 0.268997f;
constexpr float kSparkleSpeed = 16.0f;
constexpr int8_t kModeHidden = 0x08;

// A point of the creature's body: one of its model's shadow points chosen by
// one draw, or its position when the model has none.
Point3 bodyPoint(ParticleMorphEffect* effect, Creature* c) {
  // Drawn before the model is looked at, so a creature without shadow points uses up one number
  // just the same.
  const int r = effect->eRand();
  _modelHeader* model = c->getModel();
  const int points = model ? modelGetNmShadowPoints(model) : 0;
  if (points <= 0) return c->pos;
  Point3 out = c->pos;
  float radius = 0.0f;  // not wanted, but always written
  modelGetShadowPos(model, &c->anim, c->pos, c->yaw, r % points, &out, &radius, nullptr, c->scale);
  return out;
}

}  // namespace

void morphGlow(Creature* c, float k) {
  const int16_t set[4] = {static_cast<int16_t>(220.0f * k), static_cast<int16_t>(20.0f * k), 0,
                          static_cast<int16_t>(250.0f * k)};
  for (int i = 0; i < 4; ++i) c->glowColour[i] = c->flashColour[i] = set[i];
}

ParticleMorphEffect::ParticleMorphEffect(Creature* from, Creature* to) : GameObject(Point3{0, 0, 0}, nullptr, nullptr) {
  endFrame = frameNm + kMorphFrames;
  flags |= kObjPassable | kObjNoGridDraw | kObjUntraceable | kObjNeverTarget | kObjStandableTop | kObjNoBlock |
           kObjNeverSaved;
  startFrame = frameNm;
  // A null creature leaves its link empty, and the first msg_run then deletes the effect.
  if (from) listOnewayLink(&sourceLink, &from->listReference, from);
  if (to) listOnewayLink(&targetLink, &to->listReference, to);
  objectAddToRunList(this);
}

ParticleMorphEffect::~ParticleMorphEffect() {
  listDestroy(&sourceLink);
  listDestroy(&targetLink);
}

Creature* ParticleMorphEffect::source() const {
  return sourceLink.first ? static_cast<Creature*>(static_cast<GameObject*>(sourceLink.first->object)) : nullptr;
}
Creature* ParticleMorphEffect::target() const {
  return targetLink.first ? static_cast<Creature*>(static_cast<GameObject*>(targetLink.first->object)) : nullptr;
}

void ParticleMorphEffect::msg_run() {
  Creature* from = source();
  Creature* to = target();
  if (frameNm >= endFrame || !from || !to) {
    // Nothing may touch a member after this, hence the return at once.
    delete this;
    return;
  }
  const int e = frameNm - startFrame;
  if (e < kMorphSwapFrame) {
    // Rises by 0.02 a frame: e = 25 gives 0.5, and e = 50, the frame the target appears, reaches
    // the cap of 1.
    morphGlow(from, std::min(static_cast<float>(e) * 0.02f, 1.0f));
    for (int i = 0; i < kStreamParticles; ++i) {
      Point3 p1 = bodyPoint(this, from);
      const Point3 p2 = bodyPoint(this, to);
      Point3 v = {(p2.x - p1.x) * kStreamSpeed, (p2.y - p1.y) * kStreamSpeed, (p2.z - p1.z) * kStreamSpeed};
      P_AddParticle(&morpheffectParticle1, &p1, &v, 0.0f);
    }
    if (e >= kMorphShowFrame) {
      objectUpdateInGrid(to);
      to->mode = static_cast<int8_t>(to->mode & ~kModeHidden);
      for (int i = 0; i < kStreamParticles; ++i) {
        Point3 q1 = bodyPoint(this, from);
        Point3 q2 = bodyPoint(this, to);
        Point3 v;
        // Draws outside the unit sphere are thrown away, so the corners of the cube are not
        // favoured. After scaling the speed is at most 16, and both bodies' sparkles share the
        // same v.
        do {
          v.x = 2.0f * eRandf() - 1.0f;
          v.y = 2.0f * eRandf() - 1.0f;
          v.z = 2.0f * eRandf() - 1.0f;
        } while (v.x * v.x + v.y * v.y + v.z * v.z > 1.0f);
        v = {v.x * kSparkleSpeed, v.y * kSparkleSpeed, v.z * kSparkleSpeed};
        P_AddParticle(&morpheffectParticle2, &q1, &v, 0.0f);
        P_AddParticle(&morpheffectParticle2, &q2, &v, 0.0f);
      }
      morphGlow(from, 1.0f);
      morphGlow(to, 1.0f);
    }
  } else {
    // Falls from about 1 at e = 100 to about 0.5 at e = 125.
    morphGlow(to, std::max(1.0f - (static_cast<float>(e) - 99.99999f) * 0.02f, 0.0f));
    objectRemoveFromGrid(from);
    from->mode = static_cast<int8_t>(from->mode | kModeHidden);
  }
}
