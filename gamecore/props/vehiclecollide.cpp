// The vehicle's collisions: its footprint and body spheres, impulses on the
// rigid body, the wall lines, the other vehicles and the objects it runs into.
#include <cmath>

#include "gamecore/creatures1/creature.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/objects/object.h"
#include "gamecore/objects/objfind.h"
#include "gamecore/objects/objmove.h"
#include "gamecore/player/playerobj.h"
#include "gamecore/props/vehicle.h"
#include "gamecore/props/vehiclekit.h"
#include "gamecore/world/line.h"

using namespace vehiclekit;

// Models a vehicle's body in two ways: a flat four-cornered footprint for walls and other
// vehicles, and a row of spheres for objects. buildCollisionInfo derives both from the vehicle's
// dimensions, and buildCollisionBox has to bring the world corners and normals up to the current
// pose before the wall and vehicle checks read them. Those checks turn a contact into impulse or
// dualImpulse, which both end in addImpulse. Object contacts gather in collisionList instead,
// through msg_collision and the sphere search, until resolveCreatureCollisions applies the blows
// and empties it.
VehicleSphereLayout vehicleSphereLayout(float frontWidth, float frontLength, float rearWidth, float rearLength) {
  VehicleSphereLayout out = {};
  const float r = (rearWidth + frontWidth) / 4.0f;
  const float span = frontLength + rearLength - 2.0f * r;
  // Fewer than two spheres leave no spacing to divide by, more than eight no
  // slots to hold them.
  int n = r > 0.0f ? static_cast<int>(std::lround(span / (r / 2.0f))) : 2;
  if (n < 2) n = 2;
  if (n > kVehicleSpheres) n = kVehicleSpheres;
  const float s = span / static_cast<float>(n - 1);
  out.count = n;
  out.radius = r;
  // The first and last spheres end flush with the body's total length. Widths of 40 and lengths of
  // 50 + 50 give r = 20, span = 60, n = 6 and s = 12, so the centres run -30, -18, -6, 6, 18, 30.
  for (int k = 0; k < n; ++k) out.offsetY[k] = -(frontLength + rearLength) / 2.0f + r + s * static_cast<float>(k);
  return out;
}

void Vehicle::buildCollisionInfo() {
  com = {0.0f, comY, comZ};
  // Mounts become relative to the centre of mass in place, so a second call without fresh mounts
  // would shift them twice.
  for (int i = 0; i < wheelCount; ++i) mount[i] = sub(mount[i], com);
  cornerLocal[0] = {frontWidth / 2.0f, -frontLength, 0.0f};
  cornerLocal[1] = {rearWidth / 2.0f, rearLength, 0.0f};
  cornerLocal[2] = {-rearWidth / 2.0f, rearLength, 0.0f};
  cornerLocal[3] = {-frontWidth / 2.0f, -frontLength, 0.0f};
  footRadius = 0.0f;
  for (const Point3& c : cornerLocal) footRadius = std::fmax(footRadius, length(c));
  for (int j = 0; j < 4; ++j) {
    const Point3 e = unit(sub(cornerLocal[(j + 1) % 4], cornerLocal[j]));
    // The corners run front right, rear right, rear left, front left, with the front at negative
    // y. In that order (e.y, -e.x) points out of the body: edge 0 runs towards +y and gets the
    // normal +x.
    edgeNormalLocal[j] = unit(Point3{e.y, -e.x, 0.0f});
  }
  const VehicleSphereLayout layout = vehicleSphereLayout(frontWidth, frontLength, rearWidth, rearLength);
  for (int k = 0; k < kVehicleSpheres; ++k) {
    if (spheres[k]) {
      delete spheres[k];
      spheres[k] = nullptr;
    }
  }
  sphereCount = 0;
  for (int k = 0; k < layout.count; ++k) {
    spheres[k] = new VehicleBodySphere(this, layout.offsetY[k], layout.radius);
    // sphereCount covers only the unbroken run of filled slots, so loops up to it need no null
    // test.
    if (spheres[k]) sphereCount = k + 1;
    else break;
  }
  // The cap of 60 also keeps the value within the eight bits of cullRadius.
  radius = std::fmin(60.0f, footRadius);
  cullRadius = static_cast<uint8_t>(radius);
}

void Vehicle::buildCollisionBox() {
  // The axes are flattened and then brought back to unit length, so the footprint keeps its full
  // size on a slope instead of shrinking with pitch or roll.
  const Point3 h0 = unit(Point3{rot.m[0][0], rot.m[0][1], 0.0f});
  const Point3 h1 = unit(Point3{rot.m[1][0], rot.m[1][1], 0.0f});
  for (int j = 0; j < 4; ++j) {
    Point3 c = add(mul(h0, cornerLocal[j].x), mul(h1, cornerLocal[j].y));
    c.z = 0.0f;
    cornerWorld[j] = add(c, pos);
    edgeNormalWorld[j] = unit(flat(toWorld(rot, edgeNormalLocal[j])));
  }
}

// ---- impulses ------------------------------------------------------------------------------------

void Vehicle::addImpulse(Point3* j, Point3* r, int) {
  vel = add(vel, mul(*j, invMass));
  // Both the impulse and its arm come in world axes, but angVel and invInertia are kept in body
  // axes, so the torque is turned before it is scaled.
  const Point3 t = toBody(rot, cross(*r, *j));
  angVel.x += invInertia[0] * t.x;
  angVel.y += invInertia[1] * t.y;
  angVel.z += invInertia[2] * t.z;
  // dualImpulse reads this mark to choose a harder bounce for a vehicle that was already struck.
  impulseThisStep = 1;
}

int Vehicle::impulse(Point3* p, Point3* n, Point3* v, float e, int noBackup, int isFlat) {
  Point3 vr = mul(*v, -(1.0f + e));
  if (isFlat) vr.z = 0.0f;
  // A negative value means the point is already leaving along n, and pushing again would add
  // energy. At -4 along n with e = 0.15, jn is 4.6, which leaves the point moving out at 0.6.
  const float jn = dot(vr, *n);
  if (jn < 0.0f) return 0;
  Point3 r = mul(sub(*p, pos), 1.0f / kVehicleUnits);
  if (isFlat) r.z = 0.0f;
  const Point3 b = toBody(rot, cross(r, *n));
  const Point3 k = toWorld(rot, Point3{invInertia[0] * b.x, invInertia[1] * b.y, invInertia[2] * b.z});
  // This is how much speed along n one unit of impulse gives the contact point, through the mass
  // and through the spin it causes; dividing jn by it gives the impulse.
  const float den = invMass + dot(cross(k, r), *n);
  if (!(den > 0.0f)) return 0;
  const float J = jn / den;
  if (!noBackup) backup();
  Point3 j = mul(*n, J);
  addImpulse(&j, &r, 0);
  return 1;
}

int Vehicle::dualImpulse(Vehicle* a, Vehicle* b, Point3* p, Point3* n) {
  Point3 va, vb;
  a->getParticleVelocity(&va, p);
  b->getParticleVelocity(&vb, p);
  const Point3 vr = sub(flat(va), flat(vb));
  // The factor is minus one plus the bounce: 0.5 normally, a full 1 once either vehicle has taken
  // an impulse this step. Closing at 4 thus asks for a change of 6 or 8.
  const float f = (a->impulseThisStep || b->impulseThisStep) ? -2.0f : -1.5f;
  const float jn = dot(mul(vr, f), *n);
  if (jn < 0.0f) return 0;
  Point3 r[2];
  float t[2];
  Vehicle* both[2] = {a, b};
  for (int x = 0; x < 2; ++x) {
    Vehicle* o = both[x];
    r[x] = flat(mul(sub(*p, o->pos), 1.0f / kVehicleUnits));
    const Point3 w = toWorld(o->rot, Point3{o->invInertia[0], o->invInertia[1], o->invInertia[2]});
    const Point3 rn = cross(r[x], *n);
    // The inverse inertia is turned like a vector, so its components can come out negative; the
    // clamp stops the spin term from lowering the divisor below the two inverse masses.
    t[x] = std::fmax(0.0f, dot(*n, cross(Point3{rn.x * w.x, rn.y * w.y, rn.z * w.z}, r[x])));
  }
  const float J = jn / (a->invMass + b->invMass + t[0] + t[1]);
  a->backupJustForces();
  b->backupJustForces();
  // The normal pushes a, and b takes the exact opposite, so the pair's total momentum is
  // unchanged.
  Point3 ja = mul(*n, J), jb = mul(*n, -J);
  a->addImpulse(&ja, &r[0], 0);
  b->addImpulse(&jb, &r[1], 0);
  return 1;
}

// ---- walls ---------------------------------------------------------------------------------------

int Vehicle::checkWallCollision() {
  // Kept from before any impulse, so that the event gets the speed of the impact and not of the
  // rebound.
  Point3 startVel = vel;
  gameLineCollisionPacket packets[8];
  Point3 normal = {0, 0, 0};
  bool applied = false;
  for (int i = 0; i < 4 && !applied; ++i) {
    if (gameLineRayCollision(&cornerWorld[i], &pos, packets, 8) <= 0) continue;
    const Point3 n = packets[0].point->side;
    // Only a normal that points from the corner back towards the centre can push the vehicle off
    // the wall.
    if (dot(n, sub(cornerWorld[i], pos)) >= 0.0f) continue;
    Point3 v;
    getParticleVelocity(&v, &cornerWorld[i]);
    Point3 nn = n;
    if (impulse(&cornerWorld[i], &nn, &v, 0.15f, 0, 1)) {
      normal = n;
      applied = true;
    }
  }
  if (!applied) {
    // Line points inside the footprint, each with the edge that found it;
    // points beyond the list's room are left out.
    Point3 points[kVehicleWallPoints];
    int edgeOf[kVehicleWallPoints];
    int count = 0;
    for (int j = 0; j < 4; ++j) {
      const int hits = gameLineRayCollision(&cornerWorld[(j + 1) % 4], &cornerWorld[j], packets, 8);
      for (int h = 0; h < hits; ++h) {
        const Line* line = packets[h].line;
        const LinePoint* vertex = packets[h].point;
        if (count < kVehicleWallPoints) {
          points[count] = vertex->pos;
          edgeOf[count++] = j;
        }
        // Both ends of the crossed segment are candidates; the modulo joins the last point of a
        // continuous line to its first.
        const int next = vertex->index + 1;
        if (line->continuous != 0 || next < line->pointCount) {
          if (count < kVehicleWallPoints) {
            points[count] = line->points[next % line->pointCount].pos;
            edgeOf[count++] = j;
          }
        }
      }
    }
    // Reached when no corner took an impulse: this finds a wall's own corner poking into a side
    // between the vehicle's corners. The point must lie behind all four edges, and the push runs
    // inward from the edge that found it.
    for (int q = 0; q < count && !applied; ++q) {
      bool inside = true;
      for (int k = 0; k < 4 && inside; ++k)
        if (distanceToPlane(&cornerWorld[k], &edgeNormalWorld[k], &points[q]) > 0.0f) inside = false;
      if (!inside) continue;
      Point3 n = mul(edgeNormalWorld[edgeOf[q]], -1.0f);
      Point3 v;
      getParticleVelocity(&v, &points[q]);
      if (impulse(&points[q], &n, &v, 0.15f, 0, 1)) {
        normal = n;
        applied = true;
      }
    }
  }
  if (!applied) return 0;
  // While the delay runs, a contact still returns 1 but raises no event.
  if (wallSoundDelay == 0) {
    eventCollisionWall(&startVel, &normal);
    wallSoundDelay = 50;
  }
  return 1;
}

// ---- other vehicles ------------------------------------------------------------------------------

void Vehicle::checkVehicleCollision() {
  // One vehicle, the last in the list, does the work for all pairs, so the pass is not repeated
  // for each vehicle.
  if (vehicleIndex != vehicleCount - 1) return;
  for (int i = 0; i < vehicleCount; ++i) {
    for (int j = 0; j < vehicleCount; ++j) {
      if (i == j) continue;
      Vehicle* A = vehicleList[j];
      Vehicle* B = vehicleList[i];
      if (length(sub(A->pos, B->pos)) >= A->footRadius + B->footRadius) continue;
      // The second round swaps the roles, so each vehicle's corners are tried against the other's
      // edges. Repeated visits to a pair are harmless once it separates, because dualImpulse then
      // returns 0.
      for (int round = 0; round < 2; ++round) {
        for (int c = 0; c < 4; ++c) {
          for (int e = 0; e < 4; ++e) {
            Point3 out;
            if (segmentLineHit(&A->cornerWorld[(e + 1) % 4], &A->cornerWorld[e], &A->edgeNormalWorld[e],
                               &B->cornerWorld[c], &B->pos, &out))
              dualImpulse(B, A, &B->cornerWorld[c], &A->edgeNormalWorld[e]);
          }
        }
        Vehicle* swap = A;
        A = B;
        B = swap;
      }
    }
  }
}

// ---- objects -------------------------------------------------------------------------------------

namespace {
bool ridesAVehicle(GameObject* o) {
  if (!(o->flags & kObjPlayer)) return false;
  auto* p = dynamic_cast<Player*>(o);
  return p && p->vehicle;
}
bool inList(ListHead* list, GameObject* o) {
  for (__listNode* n = list->first; n; n = n->next)
    if (n->object == o) return true;
  return false;
}
}  // namespace

void Vehicle::msg_collision(GameObject* other) {
  // Riders are left out, or the vehicle would run into its own passengers.
  if (!other || ridesAVehicle(other)) return;
  listOnewayLink(&collisionList, &other->listReference, other);
}

VehicleBodySphere::VehicleBodySphere(Vehicle* v, float offset, float r) : GameObject(Point3{0, 0, 0}, nullptr, nullptr) {
  flags |= 0x4002;
  radius = r;
  vehicle = v;
  offsetY = offset;
}

void VehicleBodySphere::msg_collision(GameObject* other) {
  if (vehicle) vehicle->msg_collision(other);
}

GameObject* VehicleBodySphere::clone() { return objectCopyOf(*this); }

void Vehicle::resolveCreatureCollisions() {
  const Point3 axis = row(rot, 1);
  for (int k = 0; k < sphereCount; ++k) {
    spheres[k]->pos = add(pos, mul(axis, spheres[k]->offsetY));
    objectUpdateInGrid(spheres[k]);
  }
  const uint32_t ignored = objectIgnoreFlags;
  objectIgnoreFlags = 1;
  GameObject* found[64];
  for (int k = 0; k < sphereCount; ++k) {
    VehicleBodySphere* S = spheres[k];
    const float r = S->radius;
    // The loop below stops at a null entry, so it relies on the search ending its list with one.
    objectFindInBox(sub(S->pos, Point3{r, r, r}), add(S->pos, Point3{r, r, r}), found, 64);
    for (GameObject** it = found; *it; ++it) {
      GameObject* O = *it;
      if (ridesAVehicle(O) || O == S) continue;
      bool own = false;
      for (int m = 0; m < sphereCount; ++m) own = own || O == spheres[m];
      if (own) continue;
      const float dx = O->pos.x - S->pos.x, dy = O->pos.y - S->pos.y;
      const float d = std::sqrt(dx * dx + dy * dy);
      // Overlap is judged in the horizontal plane. An object already listed is not pushed again,
      // even if it touches several spheres.
      if (!(d + 0.001f < r + O->radius) || inList(&collisionList, O)) continue;
      // Linked before the no-block test, so objects that are not pushed aside can still be hurt
      // below.
      listOnewayLink(&collisionList, &O->listReference, O);
      if ((O->flags & kObjNoBlock) || d <= 0.001f) continue;
      // The shift as a fraction of the present distance. With r = 20, an object radius of 10 and d
      // = 24, push is 0.25, which moves the object 6 units out to exactly 30.
      const float push = (r + O->radius - d) / d;
      objectMoveWithWorldCollision(&O->pos, Point3{dx * push, dy * push, 0.0f}, r, 1, nullptr);
      objectUpdateInGrid(O);
    }
  }
  objectIgnoreFlags = ignored;
  for (__listNode* node = collisionList.first; node; node = node->next) {
    auto* O = static_cast<GameObject*>(node->object);
    if (!O) continue;
    const Point3 dir = unit(flat(sub(O->pos, pos)));
    Point3 v;
    getParticleVelocity(&v, &O->pos);
    v.z = 0.0f;
    const float s = length(v);
    if (s <= 0.0f) continue;
    const float c = dot(dir, v) / s;
    // The part of the vehicle's speed at the object that heads towards it; grazing or receding
    // contacts and those at 4 or less do nothing.
    const float impact = s * c;
    if (!(c > 0.0f) || !(impact > 4.0f)) continue;
    // Objects of no size take the blow as if one unit wide.
    const float cull = std::fmax(1.0f, static_cast<float>(O->cullRadius));
    if (O->flags & kObjCreature) {
      if (auto* creature = dynamic_cast<Creature*>(O)) {
        creature->hurtForce = (impact - 4.0f) * 1966.0f / cull;
        creature->hurtYaw = iatan2(dir.y, dir.x);
      }
    }
    if (!(O->flags & kObjPlayer) && frameNm % 8 == 0) {
      // An impact of 10 on a cull radius of 20 gives 1536 / 20 = 76 after integer division. It
      // lands on every eighth frame only, while hurtForce is set on each pass.
      const int damage = static_cast<int>((impact - 4.0f) * 256.0f) / static_cast<int>(cull);
      O->msg_hurt(static_cast<float>(damage), nullptr, 0);
    }
  }
  listDestroy(&collisionList);
}
