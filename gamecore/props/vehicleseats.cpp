// Building a vehicle from its level entity, its seats, riders and turrets,
// the NPC driver and the hold, drawing, and the kinds: the lava tractor with
// its engine sounds and the boats pushed by rudder thrust.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "gamecore/creatures2/npc.h"
#include "gamecore/graphics/model.h"
#include "gamecore/kernel/core.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/kernel/lump.h"
#include "gamecore/kernel/mem.h"
#include "gamecore/kernel/pad.h"
#include "gamecore/kernel/text.h"
#include "gamecore/net/net.h"
#include "gamecore/objects/gametasks.h"
#include "gamecore/objects/object.h"
#include "gamecore/objects/objfind.h"
#include "gamecore/player/player.h"
#include "gamecore/player/playerobj.h"
#include "gamecore/props/vehicle.h"
#include "gamecore/props/vehiclekit.h"
#include "gamecore/sound/sound.h"
#include "gamecore/world/world.h"
#include "platform/log.h"

using namespace vehiclekit;

namespace {

// Player numbers run from 0 to 3. An empty seat's -1, or another number outside that range, gives
// a null pointer, so callers test the result instead of the number.
Player* riderObject(int p) { return p >= 0 && p < 4 ? playerGetObject(p) : nullptr; }

// rot turned about its z axis by yaw and then about its x axis by pitch (degrees).
Matrix33 turretFrame(const Matrix33& rot, const VehicleTurret* t) {
  Matrix33 m = rot;
  matRot(&m, 2, degreesToAngle(t->yaw));
  matRot(&m, 0, degreesToAngle(t->pitch));
  return m;
}
// A body faces along minus row 1 of its matrix, the same direction in which Boat pushes itself.
// Only x and y of that vector are used, so the result is a heading without the slope.
short facingOf(const Matrix33& m) {
  const Point3 f = mul(row(m, 1), -1.0f);
  return iatan2(f.y, f.x);
}
}  // namespace

// ---- construction ------------------------------------------------------------------------------

Vehicle::Vehicle(Point3 p, short y, char** t, int floating) : GameObject(p, nullptr, t) {
  // The lump name comes first because the resources looked up after it, the turrets' in
  // processParams included, are searched in lumpName. Without the tag the names would shrink to
  // ".lmp" and ".vif"; the makers at the end turn such an entity away before it gets here.
  const char* base = findTagString("lump", 0);
  std::snprintf(lumpName, sizeof lumpName, "%s.lmp", base ? base : "");
  char name[48];
  std::snprintf(name, sizeof name, "%s.vif", base ? base : "");
  model = static_cast<_modelHeader*>(vehicleResource(lumpName, name));
  std::snprintf(name, sizeof name, "%s.tex", base ? base : "");
  texture = static_cast<_texture*>(vehicleResource(lumpName, name));
  animInitState(&anim);
  chunks = model ? modelGetActiveChunks(model, 0) : 0;
  flags |= kObjPassable | kObjPokeable;
  // A land vehicle is set 19.5 above the ground found at its place. A floating one keeps the
  // height it was given, and Boat then looks for the water itself.
  if (!floating && world) pos.z = worldFindHeight(world, pos, 32.0f) + 19.5f;
  objectAddToRunList(this);
  seatCount = kVehicleSeats;
  // Passing -1 boards nobody: it empties the seats and zeroes the count and the entry frames, and
  // returns before driver is read, which is only set below.
  addPassenger(-1);
  for (int& c : seatChanged) c = 0;
  hold = npcDriver = 0;
  driver = -1;
  drivenCount = 0;
  wheelCount = stackCount = 0;
  if (vehicleCount < kMaxVehicles) {
    vehicleIndex = vehicleCount;
    vehicleList[vehicleCount++] = this;
  } else {
    // An index of -1 marks a vehicle that found no place in the list, and the destructor then
    // leaves the list alone.
    vehicleIndex = -1;
  }
  // The tags must be read after the resets above, since "disable" sets hold and each accepted
  // "stack" tag raises stackCount; a later reset would lose both.
  processParams(t);
  startPos = pos;
  yaw = startYaw = y;
  gameLineInitPathState(&path, "path", &pos);
}

Vehicle::~Vehicle() {
  if (vehicleIndex >= 0 && vehicleIndex < vehicleCount && vehicleList[vehicleIndex] == this) {
    // The list is kept without gaps, and each vehicle that moves down learns its new index.
    // Removing index 1 of four moves 2 and 3 to 1 and 2 and clears slot 3. With a stale index, a
    // moved vehicle would fail the test above in its own destructor and leave a dangling pointer
    // in the list.
    for (int i = vehicleIndex; i + 1 < vehicleCount; ++i) {
      vehicleList[i] = vehicleList[i + 1];
      vehicleList[i]->vehicleIndex = i;
    }
    vehicleList[--vehicleCount] = nullptr;
  }
  listDestroy(&collisionList);
  // A vehicle destroyed alone takes its wheels and spheres along so that
  // none runs on without it. At a level clear each goes by itself, in an
  // order nobody chose, so some may be gone already: none is touched.
  for (Wheel*& w : wheels) {
    if (w && !objectKillingEveryone) delete w;
    w = nullptr;
  }
  for (VehicleBodySphere*& s : spheres) {
    if (s && !objectKillingEveryone) delete s;
    s = nullptr;
  }
  for (VehicleTurret*& turret : turrets)
    if (turret) {
      // The turret was built by placement new in a block from memAlloc, so its destructor is
      // called by hand and the block goes back through memFree; a plain delete would not match.
      turret->~VehicleTurret();
      memFree(turret);
      turret = nullptr;
    }
}

// A tag is handled by the first of these words found in it, in the order tested. A malformed one
// is reported and skipped, and the rest are still read. For example "seatoffset2=10,0,5" fills the
// four values asked for and sets seat 2 to {10, 0, 5}.
void Vehicle::processParams(char** t) {
  for (char** it = t; it && *it; ++it) {
    char* tag = *it;
    if (char* at = std::strstr(tag, "seatoffset")) {
      int n = -1;
      float x = 0, y = 0, z = 0;
      if (std::sscanf(at, "seatoffset%d=%f,%f,%f", &n, &x, &y, &z) != 4 || n < 0 || n >= kVehicleSeats) {
        hostPrintf("Vehicle: tag \"%s\" ignored (seats are 0 to 3)\n", tag);
        continue;
      }
      seatOffset[n] = {x, y, z};
    } else if (char* at2 = std::strstr(tag, "turret")) {
      int n = -1;
      char name[32] = {};
      float x = 0, y = 0, z = 0;
      // The name is limited to 31 characters, which with the terminator just fills name. All five
      // values must be read, so a turret without quotes or with a missing coordinate is refused.
      if (std::sscanf(at2, "turret%d=\"%31[a-zA-Z0-9_.-]\",%f,%f,%f", &n, name, &x, &y, &z) != 5 || n < 0 ||
          n >= kVehicleSeats) {
        hostPrintf("Vehicle: tag \"%s\" ignored (turrets are 0 to 3 with a quoted name)\n", tag);
        continue;
      }
      char* vif = std::strstr(name, ".vif");
      if (!vif) {
        hostPrintf("Vehicle: tag \"%s\" ignored (the turret's model must name a .vif)\n", tag);
        continue;
      }
      // The first turret given to a seat stays. Replacing it here would lose the only pointer to
      // its block.
      if (turrets[n]) continue;
      void* block = memAlloc(static_cast<int>(sizeof(VehicleTurret)), "turret");
      if (!block) continue;
      VehicleTurret* turret = new (block) VehicleTurret();
      animInitState(&turret->anim);
      turret->offset = {x, y, z};
      turret->model = static_cast<_modelHeader*>(vehicleResource(lumpName, name));
      // Four characters are written over four without a terminator, so the one already in the
      // buffer still ends the name: "gun.vif" becomes "gun.tex".
      std::memcpy(vif, ".tex", 4);
      turret->texture = static_cast<_texture*>(vehicleResource(lumpName, name));
      turret->chunks = turret->model ? modelGetActiveChunks(turret->model, 0) : 0;
      turrets[n] = turret;
    } else if (std::strstr(tag, "disable")) {
      hold = 1;
    } else if (char* at3 = std::strstr(tag, "stack")) {
      float s[6];
      int n = 0;
      // The room is checked before a slot is written. The number in the tag has to be there but
      // does not choose the slot; stacks fill up in the order of their tags.
      if (stackCount >= kVehicleStacks) {
        hostPrintf("Vehicle: tag \"%s\" ignored (at most four stacks)\n", tag);
        continue;
      }
      if (std::sscanf(at3, "stack%d=%f,%f,%f,%f,%f,%f", &n, &s[0], &s[1], &s[2], &s[3], &s[4], &s[5]) != 7) {
        hostPrintf("Vehicle: tag \"%s\" ignored (six numbers)\n", tag);
        continue;
      }
      std::memcpy(stacks[stackCount++], s, sizeof s);
    }
  }
}

// ---- seats -------------------------------------------------------------------------------------

int Vehicle::haveRoom() { return passengerCount < seatCount && reentryDelay == 0.0f; }

// The number must be a real player's: -1 would match an empty seat. addPassenger tests the range
// before it asks.
int Vehicle::isPassenger(int p) {
  for (int s = 0; s < seatCount; ++s)
    if (seatPlayer[s] == p) return 1;
  return 0;
}

// seatOffset turns with the body alone, while a turret's offset also turns with the turret's yaw
// and pitch, so a gunner is carried round as he aims.
void Vehicle::getSeatPosition(int seat, Point3* out) {
  *out = add(pos, toWorld(rot, seatOffset[seat]));
  if (const VehicleTurret* t = turrets[seat]) *out = add(*out, toWorld(turretFrame(rot, t), t->offset));
}

// Seat 0 belongs to the driver and is left out. Distance is measured flat, so height does not
// count, and -1 means that no other seat is free.
int Vehicle::getClosestSeat(Point3* p) {
  int best = -1;
  float bestDistance = 100000.0f;
  for (int s = 1; s < seatCount; ++s) {
    if (seatPlayer[s] != -1) continue;
    Point3 at;
    getSeatPosition(s, &at);
    const float d = length(flat(sub(at, *p)));
    if (d < bestDistance) {
      bestDistance = d;
      best = s;
    }
  }
  return best;
}

// The first to board a vehicle without a driver takes seat 0 and becomes its driver; with a driver
// present, player or NPC, a rider gets the free seat nearest to where he stands.
void Vehicle::addPassenger(int p) {
  if (p == -1) {
    passengerCount = 0;
    for (int& s : seatPlayer) s = -1;
    for (int& f : enterFrame) f = 0;
    return;
  }
  // A rider already aboard stays where he is; a full vehicle has no seat to
  // give (the script's boarding does not ask for room first).
  if (p < 0 || p >= 4 || isPassenger(p) || passengerCount >= seatCount) return;
  Player* rider = riderObject(p);
  const bool noDriver = driver == -1 && !npcDriver;
  int seat = 0;
  if (!noDriver) {
    Point3 from = rider ? rider->pos : pos;
    seat = getClosestSeat(&from);
    // While an NPC drives, seat 0 stays empty but is not offered. Three riders then fill the
    // vehicle although passengerCount is still below seatCount, and a fourth ends here.
    if (seat < 0) return;
  } else if (seatPlayer[0] != -1) {
    return;
  }
  seatPlayer[seat] = p;
  ++passengerCount;
  seatChanged[seat] = 1;
  if (noDriver) {
    showHelp = 1;
    // The driver is entered before eventActivate, and removePassenger calls eventDeActivate before
    // it clears him, so both handlers can still see who drives.
    driver = p;
    eventActivate();
  }
  // seatPass compares this stamp with the current frame, so a button press in the frame of
  // boarding does not take the rider straight off again.
  enterFrame[p] = frameNm;
  if (rider) {
    rider->state = 16;
    rider->vehicle = this;
  }
}

// A player who is not aboard matches no seat and nothing changes, not even the reentry delay, so
// callers need not check first.
void Vehicle::removePassenger(int p) {
  for (int seat = 0; seat < seatCount; ++seat) {
    if (seatPlayer[seat] != p) continue;
    seatPlayer[seat] = -1;
    --passengerCount;
    seatChanged[seat] = -1;
    if (Player* rider = riderObject(p)) {
      rider->dismount();
      rider->vehicle = nullptr;
      if (p == driver) {
        // Only a driver is given a new place here: an empty spot near a point 20 units along the
        // body's row 0. Since pos is written directly, the grid has to be told afterwards.
        rider->pos = objectFindEmptySpot(add(pos, mul(row(rot, 0), 20.0f)), 48, 48, nullptr);
        objectUpdateInGrid(rider);
      }
    }
    if (p == driver) {
      showHelp = 0;
      eventDeActivate();
      driver = -1;
    }
    // haveRoom wants exactly zero, so msg_getPokeName offers no seat until this delay has run out.
    // addPassenger itself does not look at it.
    reentryDelay = 30.0f;
    return;
  }
}

int Vehicle::msg_getPokeName(uint16_t* text, int p) {
  // The frame is stamped before the tests, so it is recorded even when the vehicle offers nothing.
  pokeFrame = frameNm;
  if (hold || !haveRoom() || isPassenger(p)) return 0;
  pokeNameCopy(text, textGetString(driver == -1 && !npcDriver ? "VehicleDrive" : "VehicleRide"));
  return 2;
}

void Vehicle::msg_poke(int p) { addPassenger(p); }

void Vehicle::GetPlayerPosition(int p, Point3* position, short* y) {
  for (int seat = 0; seat < seatCount; ++seat) {
    if (seatPlayer[seat] != p) continue;
    getSeatPosition(seat, position);
    *y = turrets[seat] ? facingOf(turretFrame(rot, turrets[seat])) : facingOf(rot);
    return;
  }
  // A player without a seat is given the vehicle's own place.
  *position = pos;
  *y = facingOf(rot);
}

// An NPC is placed at seat 0 and faces as the body does, even if that seat has a turret.
void Vehicle::GetNPCPosition(Point3* position, short* y) {
  getSeatPosition(0, position);
  *y = facingOf(rot);
}

void Vehicle::GetPositionAndYaw(Point3* local, Point3* position, short* y) {
  *position = add(pos, toWorld(rot, *local));
  *y = facingOf(rot);
}

void Vehicle::AddNPCDriver(NPC* npc) {
  // This flag alone makes seat 0 count as taken and changes the poke text from driving to riding.
  // The NPC is not entered in seatPlayer, so passengerCount does not include him.
  npcDriver = 1;
  npc->vehicle = this;
  npc->flags |= kObjPassable;
  npc->flags &= ~kObjPokeable;
}

void Vehicle::RemoveNPCDriver(NPC* npc) {
  npcDriver = 0;
  npc->flags &= ~kObjPassable;
  // Leaving the vehicle does not make every NPC pokeable again, only one that carries a "showName"
  // tag.
  if (npc->findTagString("showName", 0)) npc->flags |= kObjPokeable;
  npc->setState(0);
  npc->vehicle = nullptr;
}

void Vehicle::Kick() {
  if (std::strcmp(levelName.current, "lava2") != 0) return;
  for (int p = 0; p < 4; ++p) removePassenger(p);
}

// Each seat is handled in two parts: first whether its rider has to leave or asks to, then its
// turret. seatPlayer is read again for the second part because removePassenger may just have
// emptied the seat. hold keeps riders aboard but does not stop the turrets.
void Vehicle::seatPass() {
  for (int seat = 0; seat < seatCount; ++seat) {
    const int p = seatPlayer[seat];
    VehicleTurret* t = turrets[seat];
    if (p != -1 && !hold) {
      Player* rider = riderObject(p);
      // These riders are taken off without asking: one with no player object, one flagged
      // kObjNeverTarget, or one whose connection is gone.
      if (!rider || (rider->flags & kObjNeverTarget) || !netPlayerIsConnected(p)) {
        removePassenger(p);
      } else if ((pads[p].pressed & 0x10) && enterFrame[p] != frameNm && !gameIsPaused() &&
                 !(rider->flags & kPlayerBusy)) {
        // The cooldown is given only to a rider who leaves by the button, not to one taken off
        // above.
        player[p].vehicleCooldown = 20;
        removePassenger(p);
      }
    }
    if (seatPlayer[seat] != -1 && t) {
      Player* rider = riderObject(seatPlayer[seat]);
      if (!gameIsPaused() && !(rider && (rider->flags & kPlayerBusy))) {
        t->yaw -= pads[seatPlayer[seat]].leftX * 3.0f;
        // Pitch stays within 15 degrees either way, while yaw has no limit.
        t->pitch = clampf(t->pitch - pads[seatPlayer[seat]].leftY, -15.0f, 15.0f);
      }
    } else if (seatPlayer[seat] == -1 && t && t->pitch != 0.0f) {
      // An abandoned turret levels out by about two percent a pass and snaps to zero below one
      // degree; division alone would take very long to get there. From 15 degrees this takes 137
      // passes. Its yaw stays where the gunner left it.
      t->pitch /= 1.02f;
      if (std::fabs(t->pitch) < 1.0f) t->pitch = 0.0f;
    }
  }
}

// ---- drawing -----------------------------------------------------------------------------------

void Vehicle::msg_draw() {
  modelClippingOn = 1;
  // The rotation fills rows 0 to 2 and the position row 3. A part whose model is null is skipped,
  // so the other parts are still drawn.
  auto draw = [](_modelHeader* m, _texture* tex, uint64_t mask, const Matrix33& r, Point3 at) {
    if (!m) return;
    Matrix34 w;
    for (int i = 0; i < 3; ++i)
      for (int k = 0; k < 3; ++k) w.m[i][k] = r.m[i][k];
    w.m[3][0] = at.x;
    w.m[3][1] = at.y;
    w.m[3][2] = at.z;
    modelDraw(m, tex, 1, at, &w, nullptr, static_cast<unsigned long>(mask), nullptr, 0);
    modelResetOptionalParams();
  };
  draw(model, texture, chunks, rot, pos);
  for (int seat = 0; seat < seatCount; ++seat) {
    const VehicleTurret* t = turrets[seat];
    if (!t) continue;
    // The turret stands at the seat's offset. Its own offset is not added, because that is the
    // gunner's place relative to the turret, as getSeatPosition uses it.
    draw(t->model, t->texture, t->chunks, turretFrame(rot, t), add(pos, toWorld(rot, seatOffset[seat])));
  }
}

// ---- the lava tractor --------------------------------------------------------------------------

namespace {
AnimationHeader* tractorSound(const char* name) {
  return static_cast<AnimationHeader*>(vehicleResource("tractor.lmp", name));
}
}  // namespace

LavaTractor::LavaTractor(Point3 p, short y, char** t) : LavaVehicle(p, y, t, 0) { Reset(0); }

// The engine sequences are made persistent, so a tractor destroyed while someone drives it has to
// stop them here.
LavaTractor::~LavaTractor() { eventDeActivate(); }

void LavaTractor::set() {
  massParam = 2021;
  sizeX = 152;
  sizeY = 250;
  sizeZ = 88;
  comY = comZ = 0;
  setMassAndIBody();
  frontWidth = 79;
  frontLength = 111;
  rearWidth = 113;
  rearLength = 96;
  rollLimit = 25;
  pitchLimit = 15;
  noGravity = 0;
  engineBrake = 0.007001f;
  steerRate = 105;
  steerLockStill = 40;
  steerLockFast = 26;
  gripScale = 27.429541f;
  waterGrip = 0.9f;
  rollDragGround = -1.6167729f;
  rollDragWater = -5.9257989f;
  sideGrip = 2.3899038f;
  camberLimit = 16.269703f;
  camberDeadZone = 2;
  driveScale = 7.9057345f;
  gearDivisor = 0.632904f;
  units[0] = {0.41025638f, 14248, 2004, 1};
  units[1] = {0.41025638f, 14737, 2131, 1.006972f};
  useUnits({0, 1, 1, 0, 0, 0, 0, 0});
  wheelCount = 0;
  // The front pair has negative y because the body faces along minus y.
  addWheel("wheelfrnt.vif", 1, 1, 31, -89, -19);
  addWheel("wheelbk.vif", 1, 0, 47, 63, -19);
  addWheel("wheelbk.vif", 1, 0, -47, 63, -19);
  addWheel("wheelfrnt.vif", 1, 1, -31, -89, -19);
}

void LavaTractor::playNumbered(const char* format) {
  char name[48];
  // The format must hold exactly one %d, which becomes 1, 2 or 3; a random value of 5 leaves 2 and
  // picks number 3.
  std::snprintf(name, sizeof name, format, 1 + eRand() % 3);
  if (AnimationHeader* a = tractorSound(name)) soundPlaySequence(a, this, 1.0f);
}

void LavaTractor::eventActivate() {
  idleSound = moveSound = -1;
  if (AnimationHeader* a = tractorSound("lavatractor_idle.anm")) idleSound = soundPlaySequence(a, this, 1.0f);
  if (AnimationHeader* a = tractorSound("lavatractor_move.anm")) moveSound = soundPlaySequence(a, this, 1.0f);
  // Both engine sequences start together, the moving one silent, so that eventCurRPM only has to
  // shift their volumes. A sound that was not found keeps -1 and is passed over.
  if (moveSound >= 0) soundChangeSequenceVolume(moveSound, 0.0f);
  if (idleSound >= 0) soundMakeSequencePersistant(idleSound);
  if (moveSound >= 0) soundMakeSequencePersistant(moveSound);
}

void LavaTractor::eventDeActivate() {
  if (idleSound >= 0) soundStopSequence(idleSound);
  if (moveSound >= 0) soundStopSequence(moveSound);
  // With both handles back at -1 a second call stops nothing, as when the destructor runs after
  // the driver has already left.
  idleSound = moveSound = -1;
}

void LavaTractor::eventGasOn() { playNumbered("lavatractor_accelerate%d.anm"); }
void LavaTractor::eventGasOff() { playNumbered("lavatractor_decelerate%d.anm"); }
void LavaTractor::eventSteeringChange() { playNumbered("lavatractor_wheel_turn%d.anm"); }

void LavaTractor::eventCurRPM() {
  if (driver == -1) return;
  // The two volumes add up to one: a throttle of 0.25 gives 0.75 idle and 0.25 moving.
  if (idleSound >= 0) soundChangeSequenceVolume(idleSound, 1.0f - throttle);
  if (moveSound >= 0) soundChangeSequenceVolume(moveSound, throttle);
}

void LavaTractor::eventCollisionWall(Point3* velocity, Point3* normal) {
  // A negative product means motion into the wall. With a normal of (1, 0, 0), a velocity of -3
  // along x makes the sound and one of -2 does not.
  if (dot(*velocity, *normal) < -2.6469669f) playNumbered("lavatractor_coll_metal%d.anm");
}

// ---- the boats ---------------------------------------------------------------------------------

const Boat::Kind Boat::kBoat = {1.0f, 1216.0f, 0, 60.0f, 0.0f, 24.0f};
// A boat keeps only a pointer to its kind, so the kind must outlive it; these static objects do.
const Boat::Kind Boat::kSkulBoat = {-1.0f, 2671.0f, 1, 80.0f, 30.0f, 48.0f};

Boat::Boat(Point3 p, short y, char** t, const Kind& k) : Vehicle(p, y, t, 1), kind(&k) {
  float z = pos.z;
  if (world && worldCheckForWater(world, pos, 32.0f, &z)) pos.z = z;
  // Vehicle stored startPos before the water was found, so it is stored again. Where there is no
  // water, pos.z keeps the entity's height.
  startPos = pos;
  // This takes back the flag set by Vehicle's constructor, so a boat does not start out pokeable.
  flags &= ~kObjPokeable;
  Reset(0);
}

void Boat::set() {
  massParam = 10000;
  sizeX = 120;
  sizeY = 250;
  sizeZ = 120;
  setMassAndIBody();
  frontWidth = frontLength = rearWidth = rearLength = 50;
  comY = comZ = 0;
  rollLimit = 25;
  pitchLimit = 15;
  noGravity = 1;
  steerRate = 150;
  steerLockStill = 45;
  steerLockFast = 30;
  gripScale = 45;
  waterGrip = 0.9f;
  rollDragGround = -0.05f;
  rollDragWater = -0.1f;
  sideGrip = 1.1f;
  camberLimit = 40;
  camberDeadZone = 2;
  driveScale = 1;
  gearDivisor = 1;
  engineBrake = 0.05f;
  units[0] = units[1] = {0.46153846f, 90000, 5000, 1};
  useUnits({0, 0, 0, 0, 0, 0, 0, 0});
  // A boat is given no wheels; doMyUniqueForces supplies its thrust.
  wheelCount = 0;
}

int Boat::doMyUniqueForces() {
  Matrix33 m = rot;
  matRot(&m, 2, degreesToAngle(kind->rudderSign * steerAngle));
  // The thrust points forward along the hull turned by the rudder angle, in world axes. A throttle
  // of 0.5 and a kind with thrust 1216 give a push of 608.
  const Point3 thrust = mul(row(m, 1), -throttle * kind->thrust);
  const Point3 stern = {0, 191, 0};
  // The push acts behind the middle of the boat, at a point in the hull's own axes, so a turned
  // rudder also swings the hull round.
  accumForceAndTorque(&stern, &thrust, 0);
  // One kind disturbs the water at each call while it has any velocity; the other does so only
  // under throttle and on every fourth frame.
  const bool wake = kind->wakeEveryStep ? (vel.x != 0.0f || vel.y != 0.0f || vel.z != 0.0f)
                                        : (throttle != 0.0f && frameNm % 4 == 0);
  if (wake && world) {
    Point3 b;
    // Points are drawn from a cube until one falls inside the unit ball, which happens about half
    // the time. That keeps the corners out, so the wake spreads evenly in all directions around
    // the boat.
    do {
      b = {eRandf() * 2.0f - 1.0f, eRandf() * 2.0f - 1.0f, eRandf() * 2.0f - 1.0f};
    } while (dot(b, b) > 1.0f);
    worldPerturbWater(world, Point3{pos.x + kind->wakeSpread * b.x, pos.y + kind->wakeSpread * b.y, pos.z - kind->wakeDrop},
                      400.0f, kind->wakeRadius);
  }
  return 1;
}

// ---- the entity factory's makers ---------------------------------------------------------------

namespace {
// A vehicle needs its lump and a free place in the level's list.
bool vehicleMayBeMade(const char* kind, char** tags) {
  // Both tests run before anything is allocated, so a refused entity leaves nothing to undo and
  // its maker returns null.
  if (!objectFindTagString(tags, "lump", 0)) {
    hostPrintf("%s: no \"lump\" tag; not made\n", kind);
    return false;
  }
  if (vehicleCount >= kMaxVehicles) {
    hostPrintf("%s: the level already holds %d vehicles; not made\n", kind, kMaxVehicles);
    return false;
  }
  return true;
}
}  // namespace

GameObject* makeLavaTractor(Point3 pos, short yaw, char** tags) {
  return vehicleMayBeMade("LavaTractor", tags) ? new LavaTractor(pos, yaw, tags) : nullptr;
}
GameObject* makeBoat(Point3 pos, short yaw, char** tags) {
  return vehicleMayBeMade("Boat", tags) ? new Boat(pos, yaw, tags) : nullptr;
}
GameObject* makeSkulBoat(Point3 pos, short yaw, char** tags) {
  return vehicleMayBeMade("SkulBoat", tags) ? new SkulBoat(pos, yaw, tags) : nullptr;
}

// A member added to one of these classes that pushes it past its block size stops the build here.
static_assert(sizeof(LavaTractor) <= kBlockSize1, "a tractor fits the middle pool");
static_assert(sizeof(SkulBoat) <= kBlockSize1, "a boat fits the middle pool");
static_assert(sizeof(Wheel) <= kBlockSize0, "a wheel fits the small pool");
static_assert(sizeof(VehicleBodySphere) <= kBlockSize0, "a body sphere fits the small pool");
