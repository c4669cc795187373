// The level script's vehicle natives. Each finds its objects by name and
// acts only on a Vehicle (and, where it seats one, an NPC).
#include <cmath>

#include "gamecore/creatures2/npc.h"
#include "gamecore/objects/object.h"
#include "gamecore/objects/objfind.h"
#include "gamecore/player/player.h"
#include "gamecore/player/playerobj.h"
#include "gamecore/props/vehicle.h"
#include "gamecore/props/vehiclekit.h"
#include "platform/amx.h"
#include "gamecore/objects/scriptnatives.h"

using namespace vehiclekit;

namespace {
// Lets a level script seat riders, steer, hold and query vehicles through integer cells. Names go
// through named and a dynamic_cast, so a missing or wrong object becomes null and the native does
// nothing or returns 0. Most commands act at once, but amxControlVehicle only stores values for
// the driving code to pick up in cut mode.
constexpr int kNameChars = 160;

GameObject* named(AMX* amx, cell address) {
  char buf[kNameChars];
  cell* p = nullptr;
  amx_GetAddr(amx, address, &p);
  amx_GetString(buf, p, sizeof buf);
  return objectFindObject(buf);
}
Vehicle* vehicleNamed(AMX* amx, cell address) { return dynamic_cast<Vehicle*>(named(amx, address)); }
// Converts the integer's value, not its bits, so scripts pass whole units.
float number(cell c) { return static_cast<float>(c); }

// The vehicle a live player rides, or null.
Vehicle* riddenBy(int n) {
  Player* p = playerGetObject(n);
  if (!p || (p->flags & kObjNeverTarget)) return nullptr;
  return dynamic_cast<Vehicle*>(p->vehicle);
}
}  // namespace

cell amxPutNPCInVehicle(AMX* amx, cell* params) {
  Vehicle* v = vehicleNamed(amx, params[1]);
  NPC* npc = dynamic_cast<NPC*>(named(amx, params[2]));
  if (v && npc) v->AddNPCDriver(npc);
  return 0;
}

cell amxPutPlayersInVehicle(AMX* amx, cell* params) {
  Vehicle* v = vehicleNamed(amx, params[1]);
  if (!v) return 0;
  // The active player goes first while there is room, and the loop then skips that index. Room is
  // checked again before each poke because every boarding may use it up.
  if (activePlayer != -1 && v->haveRoom()) v->msg_poke(activePlayer);
  for (int i = 0; i < nmPlayers && i < 4; ++i) {
    if (i == activePlayer) continue;
    Player* p = playerGetObject(i);
    if (!p || (p->flags & kObjNeverTarget)) continue;
    if (v->haveRoom()) v->msg_poke(i);
  }
  return 0;
}

cell amxEntityRideVehicle(AMX* amx, cell* params) {
  GameObject* entity = named(amx, params[1]);
  Vehicle* v = vehicleNamed(amx, params[2]);
  if (!entity || !v) return 0;
  Point3 local = {number(params[3]), number(params[4]), number(params[5])};
  Point3 at;
  short y = 0;
  v->GetPositionAndYaw(&local, &at, &y);
  entity->pos = at;
  // The sum is cut to 16 bits, so it wraps round the circle: 30000 + 10000 becomes -25536. The
  // entity is placed once and not attached, so it stays behind unless the script calls again.
  entity->yaw = static_cast<int16_t>(y + params[6]);
  objectUpdateInGrid(entity);
  return 0;
}

cell amxControlVehicle(AMX* amx, cell* params) {
  if (Vehicle* v = vehicleNamed(amx, params[1])) {
    // Any non-zero gas counts as full throttle.
    v->scriptGas = params[2];
    v->scriptSteer = number(params[3]);
  }
  return 0;
}

cell amxHoldVehicle(AMX* amx, cell* params) {
  if (Vehicle* v = vehicleNamed(amx, params[1])) v->SetHold(params[2]);
  return 0;
}

cell amxGetVPosition(AMX* amx, cell* params) {
  Vehicle* v = vehicleNamed(amx, params[1]);
  // Progress goes out in 128ths, cut to a whole number: 2.5 becomes 320.
  return v ? static_cast<cell>(v->path.progress * 128.0f) : 0;
}

cell amxGetPlayerVPosition(AMX*, cell*) {
  float best = 0.0f;
  for (int i = 0; i < 4; ++i)
    if (Vehicle* v = riddenBy(i)) best = std::fmax(best, v->path.progress);
  return static_cast<cell>(best * 128.0f);
}

cell amxGetPlayerVDir(AMX*, cell*) {
  for (int i = 0; i < 4; ++i) {
    Vehicle* v = riddenBy(i);
    if (!v || !(v->speed > 2.0f)) continue;
    const Point3 dir = v->path.currentPoint ? v->path.currentPoint->dir : Point3{0, 0, 0};
    // Gives 1 when the first rider found above speed 2 moves against the line's direction, and -1
    // otherwise, which includes having no current point.
    return dot(mul(v->vel, -1.0f), dir) > 0.0f ? 1 : -1;
  }
  return 0;
}
