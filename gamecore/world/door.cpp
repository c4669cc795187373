// Doors: the world side of the objects that move world geometry. A door's
// objects are drawn where its moves put them; what blocks is its collision
// part, raised, lowered or switched off by the door's object.
#include <algorithm>
#include <cmath>

#include "gamecore/world/world_internal.h"

namespace {

constexpr float kClaimDistance2 = 6400.0f;  // 80 units
// Taken off every side of the box, so a door 200 units across reports 104.
constexpr float kBoxShrink = 48.0f;

// The door of an index, null for -1 and every index the world lacks.
WorldDoor* doorOf(_worldHeader* w, int door, WorldView** view = nullptr) {
  WorldView* v = worldViewOf(w);
  if (!v || door < 0 || door >= v->doorCount) return nullptr;
  // The view is handed out only on success, so callers test the door before using it.
  if (view) *view = v;
  return &v->doors[door];
}

int16_t roundedUnit(float v) {
  // Rounds to the nearest step of 1/32767, for example 0.5 to 16384. The clamp comes before the
  // cast because a float outside the int16_t range has no defined conversion.
  return static_cast<int16_t>(std::clamp(std::floor(v * 32767.0f + 0.5f), -32768.0f, 32767.0f));
}

}  // namespace

// Finds the nearest pivot within reach and claims that door for the caller. Claimed doors still
// take part in the search, so when the nearest one is already taken the answer is -1, not the next
// nearest.
int worldFindClosestDoor(_worldHeader* w, Point3 p) {
  WorldView* v = worldViewOf(w);
  if (!v) return -1;
  int best = -1;
  float bestD = 0.0f;
  for (int i = 0; i < v->doorCount; ++i) {
    const WorldDoor& d = v->doors[i];
    // Pivots are stored in quarter units and the rest angle's cosine and sine as fractions of
    // 32767.
    const float x = d.pivot[0] / 4.0f, y = d.pivot[1] / 4.0f, z = d.pivot[2] / 4.0f;
    const float c = d.restCosine / 32767.0f, s = d.restSine / 32767.0f;
    // The door's first object decides the mirroring for the whole door. With a rest angle of 0, a
    // pivot of (0, 400) comes out at (0, 100) plain and at (0, -100) mirrored.
    const bool mirrored = d.objectCount > 0 && (v->objects[d.firstObject].flags & kPolysetMirrored);
    const float wx = mirrored ? x * c + y * s : x * c - y * s;
    const float wy = mirrored ? x * s - y * c : x * s + y * c;
    const float dx = p.x - wx, dy = p.y - wy, dz = p.z - z;
    const float d2 = dx * dx + dy * dy + dz * dz;
    // A door exactly 80 units away still counts, and of two equally near doors the later index
    // wins.
    if (d2 <= kClaimDistance2 && (best < 0 || d2 <= bestD)) {
      best = i;
      bestD = d2;
    }
  }
  // Bit 0 of a door's flags is the claim, shared with worldTakeDoor, worldReleaseDoor and
  // worldDeactivateUntakenDoors.
  if (best < 0 || (v->doors[best].flags & 1)) return -1;
  v->doors[best].flags |= 1;
  return best;
}

void worldReleaseDoor(_worldHeader* w, int door) {
  if (WorldDoor* d = doorOf(w, door)) d->flags &= ~1u;
}

// Has to run after the objects have claimed their doors, or it switches off the collision of doors
// still to be claimed. A later claim does not bring the part back; worldSetDoorCollision does.
void worldDeactivateUntakenDoors(_worldHeader* w) {
  WorldView* v = worldViewOf(w);
  if (!v) return;
  for (int i = 0; i < v->doorCount; ++i)
    if (!(v->doors[i].flags & 1)) v->parts[v->doors[i].part].flags |= kPartDisabled;
}

void worldSetDoorCollision(_worldHeader* w, int door, int on) {
  WorldView* v = nullptr;
  WorldDoor* d = doorOf(w, door, &v);
  if (!d) return;
  if (on)
    v->parts[d->part].flags &= ~kPartDisabled;
  else
    v->parts[d->part].flags |= kPartDisabled;
}

int worldGetDoorHeight(_worldHeader* w, int door) {
  WorldView* v = nullptr;
  WorldDoor* d = doorOf(w, door, &v);
  return d ? v->parts[d->part].baseHeight : 0;
}

void worldSetDoorHeight(_worldHeader* w, int door, float height) {
  WorldView* v = nullptr;
  WorldDoor* d = doorOf(w, door, &v);
  if (!d) return;
  const float t = std::trunc(height);
  // The limits are tested before the cast, since converting an out-of-range float is undefined.
  // The fraction is dropped toward zero: 12.9 gives 12 and -12.9 gives -12.
  v->parts[d->part].baseHeight = t >= 2147483647.0f ? INT32_MAX : t <= -2147483648.0f ? INT32_MIN : static_cast<int32_t>(t);
}

// Places the door from its rest pose each time, so offset and yaw are totals, not steps added to
// the last call. Calling it with a zero offset and yaw puts the door back at rest.
void worldMoveDoor(_worldHeader* w, int door, Point3 offset, short yaw) {
  WorldView* v = nullptr;
  WorldDoor* d = doorOf(w, door, &v);
  if (!d) return;
  const float s = isin(yaw), c = icos(yaw);
  const float c0 = d->restCosine, s0 = d->restSine;
  // The sum formulas for cosine and sine add yaw to the rest angle. Dividing by 32767 undoes the
  // scale of the stored rest values before roundedUnit applies it again.
  const int16_t cosine = roundedUnit((c * c0 - s * s0) / 32767.0f);
  const int16_t sine = roundedUnit((s * c0 + c * s0) / 32767.0f);
  // The offset comes in world units and is brought to the pivot's quarter units, so a move of 10
  // adds 40.
  const float px = d->pivot[0] + 4.0f * offset.x, py = d->pivot[1] + 4.0f * offset.y, pz = d->pivot[2] + 4.0f * offset.z;
  for (int k = 0; k < d->objectCount; ++k) {
    PolysetHeader& o = v->objects[d->firstObject + k];
    // The pivot is turned against the yaw, and the other way for mirrored objects. At a quarter
    // turn (c = 0, s = 1) a plain object gets (py, -px) and a mirrored one (-py, px).
    if (o.flags & kPolysetMirrored) {
      o.translation[0] = static_cast<int32_t>(std::trunc(px * c - py * s));
      o.translation[1] = static_cast<int32_t>(std::trunc(px * s + py * c));
    } else {
      o.translation[0] = static_cast<int32_t>(std::trunc(px * c + py * s));
      o.translation[1] = static_cast<int32_t>(std::trunc(-px * s + py * c));
    }
    o.translation[2] = static_cast<int32_t>(std::trunc(pz));
    o.yawCos = cosine;
    o.yawSin = sine;
  }
}

// Joins the boxes of the door's objects, then draws each side in. Either output may be null, and
// an unknown door gives two zero points. A door without objects keeps the start values, so its min
// lies above its max.
void worldFindDoorBoundingBox(_worldHeader* w, int door, Point3* min, Point3* max) {
  WorldView* v = nullptr;
  WorldDoor* d = doorOf(w, door, &v);
  if (!d) {
    if (min) *min = Point3{0, 0, 0};
    if (max) *max = Point3{0, 0, 0};
    return;
  }
  Point3 lo = {1000000.0f, 1000000.0f, 1000000.0f}, hi = {-1000000.0f, -1000000.0f, -1000000.0f};
  for (int k = 0; k < d->objectCount; ++k) {
    const Box& b = v->objects[d->firstObject + k].box;
    lo = Point3{std::min(lo.x, b.min.x), std::min(lo.y, b.min.y), std::min(lo.z, b.min.z)};
    hi = Point3{std::max(hi.x, b.max.x), std::max(hi.y, b.max.y), std::max(hi.z, b.max.z)};
  }
  if (min) *min = Point3{lo.x + kBoxShrink, lo.y + kBoxShrink, lo.z + kBoxShrink};
  if (max) *max = Point3{hi.x - kBoxShrink, hi.y - kBoxShrink, hi.z - kBoxShrink};
}

void worldSetDoorFlash(_worldHeader* w, int door, int on) {
  WorldView* v = nullptr;
  WorldDoor* d = doorOf(w, door, &v);
  if (!d) return;
  for (int k = 0; k < d->objectCount; ++k) {
    PolysetHeader& o = v->objects[d->firstObject + k];
    if (on)
      o.flags |= kPolysetFlash;
    else
      o.flags &= ~kPolysetFlash;
  }
}

// Gives the hinge in world units, turned by the rest angle just as worldFindClosestDoor does, with
// that angle's cosine in a and sine in b. On false the outputs are left unwritten; on success all
// four are written without a null test.
bool worldGetDoorHinge(_worldHeader* w, int door, Point3* hinge, float* a, float* b, bool* mirrored) {
  WorldView* v = nullptr;
  WorldDoor* d = doorOf(w, door, &v);
  if (!d) return false;
  const float px = d->pivot[0] / 4.0f, py = d->pivot[1] / 4.0f;
  const float fa = d->restCosine / 32767.0f, fb = d->restSine / 32767.0f;
  const bool m = d->objectCount > 0 && (v->objects[d->firstObject].flags & kPolysetMirrored);
  *hinge = m ? Point3{px * fa + py * fb, px * fb - py * fa, d->pivot[2] / 4.0f}
             : Point3{px * fa - py * fb, px * fb + py * fa, d->pivot[2] / 4.0f};
  *a = fa;
  *b = fb;
  *mirrored = m;
  return true;
}

// Claims a door by index with no distance test, and returns true even if it was already claimed.
bool worldTakeDoor(_worldHeader* w, int door) {
  WorldDoor* d = doorOf(w, door);
  if (!d) return false;
  d->flags |= 1;
  return true;
}
