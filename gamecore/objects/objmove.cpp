/*
 * Moves an object one step through the level and settles what it meets. genericMove slides along
 * the world first, then relinks the object in the grid, then stands on or is pushed out of the
 * objects it overlaps, and last applies gravity and landing. The contact loop must come before
 * landing, because it finds the highest top that can serve as ground.
 */
#include "gamecore/objects/objmove.h"

#include <cmath>

#include "gamecore/kernel/emath.h"
#include "gamecore/objects/gameobj.h"
#include "gamecore/objects/object.h"
#include "gamecore/objects/objfind.h"
#include "gamecore/world/world.h"

int objectMoveWithWorldCollision(Point3* pos, Point3 step, float radius, int mode, Point3* normal) {
  Point3 p = *pos;
  Point3 plane = {0, 0, 0};
  float remaining = 1.0f;
  int hit = 0;
  for (int pass = 0; pass < kMoveSlidePasses; ++pass) {
    Point3 motion = pointScale(step, remaining);
    float t = worldClipMotion(world, p, motion, radius, mode, &plane);
    remaining -= t;
    p = pointAdd(p, pointScale(motion, t));
    if (!(remaining > kMoveRemainingLimit)) break;
    // Blocked: the step loses its part into the plane and keeps a small
    // margin off it.
    hit = 1;
    // With plane (0, 1, 0) and step (3, -2, 0), s is 2.001 and the step becomes (3, 0.001, 0).
    float s = kMoveSlideMargin - pointDot(plane, step);
    if (s > 0.0f) step = pointAdd(step, pointScale(plane, s));
  }
  *pos = p;
  if (normal) *normal = plane;
  return hit;
}

int GameObject::genericMove(Point3 velocity, GameObject* ignore) {
  Point3 step = pointScale(velocity, kMoveTimeStep);
  int result = 0;
  if (pointDot(step, step) > kMoveMinimumSq) {
    int mode = 1 | (flags & kObjCreature ? 2 : 0) | (flags & kObjPlayer ? 4 : 0);
    if (objectMoveWithWorldCollision(&pos, step, radius, mode, nullptr)) result |= kMoveBlocked;
    objectUpdateInGrid(this);
  }

  GameObject* found[kMoveContacts];
  objectFindInBox({pos.x - radius, pos.y - radius, pos.z - kMoveBoxHeight},
                  {pos.x + radius, pos.y + radius, pos.z + kMoveBoxHeight}, found, kMoveContacts);
  float top = pos.z + height;
  float standOn = kMoveNoTop;
  for (int i = 0; i < kMoveContacts && found[i]; ++i) {
    GameObject* o = found[i];
    if ((o->flags & kObjPassable) || o == this || o == ignore) continue;
    float dx = pos.x - o->pos.x, dy = pos.y - o->pos.y;
    float d = std::sqrt(dx * dx + dy * dy);
    if (!(d + kMoveContactTolerance < radius + o->radius)) continue;

    bool push = true;
    if ((flags | o->flags) & kObjStandableTop) {
      float oTop = o->pos.z + o->height;
      if (top < o->pos.z + kMoveBelowBand || oTop < pos.z) continue;  // below it, or above it
      // An object whose top is at 64 carries one whose pos.z is 60, as 4 is under the band of 5;
      // at 58 it pushes instead.
      if (oTop - pos.z < kMoveStandBand && !(o->flags & kObjNoBlock) && !(flags & kObjMovesThrough)) {
        // Standing on its top is no contact.
        if (oTop > standOn) standOn = oTop;
        continue;
      }
    }
    if ((o->flags & kObjNoBlock) || (flags & kObjMovesThrough)) push = false;
    // At almost no distance there is no direction to push in, and the division could be by zero;
    // the messages are still sent.
    if (push && d > kMoveContactTolerance) {
      float k = (radius + o->radius - d) / d;
      objectMoveWithWorldCollision(&pos, {dx * k, dy * k, 0.0f}, radius, 1, nullptr);
      objectUpdateInGrid(this);
      result |= kMovePushed;
    }
    // A prediction copy feels the contact; the object it touches does not.
    if (!(flags & kObjPredictionCopy)) o->msg_collision(this);
    msg_collision(o);
  }

  float ground = worldFindStandHeight(world, pos, radius);
  if (ground < standOn) ground = standOn;
  zVel -= kMoveGravity;
  pos.z += zVel * kMoveTimeStep;
  if (pos.z - kMoveLandingTolerance <= ground) {
    pos.z = ground;
    // Gravity has already been taken from zVel, so an object at rest reports kMoveLanded on every
    // call, while one moving up keeps its speed.
    if (zVel < 0.0f) {
      zVel = 0.0f;
      result |= kMoveLanded;
    }
  }
  return result;
}
