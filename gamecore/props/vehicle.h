// The vehicles players ride: a rigid body on suspended wheels with an engine,
// driveline and tyres (or, for the boats, rudder thrust), colliding with the
// level's wall lines, with each other and, through a row of body spheres in
// the object grid, with creatures. Up to four seats (the first drives), the
// turrets, the NPC driver that follows the level's "path" line and the
// level script's hold and scripted throttle.
//
// Units: world positions in world units, physics in metres (39 units to the
// metre), a fixed step of 0.02 s. Body frame = rows of rot: x right, y to the
// rear (forward is the negated second row), z up.
#pragma once

#include <cstdint>

#include "gamecore/graphics/anim.h"
#include "gamecore/graphics/particle.h"
#include "gamecore/kernel/emath.h"
#include "gamecore/kernel/list.h"
#include "gamecore/objects/gameobj.h"
#include "gamecore/world/line.h"

class NPC;
class Vehicle;
struct _modelHeader;
struct _texture;

constexpr float kVehicleUnits = 39.0f;        // world units per metre
constexpr float kVehicleStep = 0.02f;         // seconds per step
constexpr int kMaxVehicles = 32;
constexpr int kVehicleWheels = 8;
constexpr int kVehicleSeats = 4;
constexpr int kVehicleSpheres = 8;
constexpr int kVehicleStacks = 4;
constexpr int kVehicleWallPoints = 50;

extern float allVehicleSpecs[1][16];
extern Vehicle* vehicleList[kMaxVehicles];
extern int vehicleCount;
// Empties the list without touching the vehicles in it: they went with the
// heap that held them, destructors unrun.
void vehicleForgetAll();

extern ParticleDef slideDustParticle, slideDustParticleDark, slideDustParticleBig, slideDustParticleBigDark;
extern ParticleDef lavaGoopParticle, lavaSteamParticle;

struct VehicleSuspension {
  float restLength = 0;     // metres
  float spring = 0;         // newtons per unit of compression
  float damping = 0;        // newton-seconds per unit of compression
  float reboundFactor = 0;  // damping multiplier while extending
};

struct VehicleTurret {
  _modelHeader* model = nullptr;
  _texture* texture = nullptr;
  AnimationState anim;
  uint64_t chunks = 0;
  float yaw = 0;    // degrees, unbounded
  float pitch = 0;  // degrees, within +-15 while manned
  Point3 offset = {0, 0, 0};  // the gunner from the pivot, turning with the turret
};

class Wheel : public GameObject {
 public:
  Wheel(const char* modelName, int driven, float steerFactor, Vehicle* vehicle, int index);
  void msg_run() override;
  void msg_draw() override;
  void FinalizePosition();
  void SetNaturalRPM();
  void ModifyRPM(float r) { rpm = r; }
  void Reset();

  _modelHeader* model = nullptr;
  _texture* texture = nullptr;
  AnimationState anim;
  uint64_t chunks = 0;
  float naturalRpm = 0;
  float rpm = 0;
  float spin = 0;
  float steerFactor = 0;
  float radius = 0;
  float circumference = 0;
  int32_t index = 0;
  int32_t driven = 0;
  int32_t inWater = 0;
  Vehicle* vehicle = nullptr;
  Matrix33 rot = {};
};

class VehicleBodySphere : public GameObject {
 public:
  VehicleBodySphere(Vehicle* vehicle, float offsetY, float radius);
  VehicleBodySphere(const VehicleBodySphere&) = default;
  void msg_collision(GameObject* other) override;
  GameObject* clone() override;

  Vehicle* vehicle = nullptr;
  float offsetY = 0;
};

class Vehicle : public GameObject {
 public:
  // Only the kinds build one; floating vehicles keep their height.
  Vehicle(Point3 pos, short yaw, char** tags, int floating);
  ~Vehicle() override;

  // ---- object messages ----
  void msg_run() override;
  void msg_draw() override;
  void msg_collision(GameObject* other) override;
  int msg_getPokeName(uint16_t* text, int player) override;
  void msg_poke(int player) override;

  // ---- riders and the kinds' events ----
  virtual void GetPlayerPosition(int player, Point3* position, short* yaw);
  virtual void GetNPCPosition(Point3* position, short* yaw);
  virtual void GetPositionAndYaw(Point3* local, Point3* position, short* yaw);
  virtual void eventActivate() {}
  virtual void eventDeActivate() {}
  virtual void eventGasOn() {}
  virtual void eventGasOff() {}
  virtual void eventCurRPM() {}
  virtual void eventCollisionGround() {}
  virtual void eventCollisionWall(Point3* velocity, Point3* normal) {}
  virtual void eventSteeringChange() {}
  virtual void set() = 0;
  virtual int doMyUniqueForces() { return 0; }

  // ---- physics ----
  void Reset(int kind);
  void refreshSettings();
  void setMassAndIBody();
  void addWheel(const char* model, int driven, float steerFactor, float x, float y, float z);
  void startForces();
  void accumForceAndTorque(const Point3* at, const Point3* f, int guess);
  void getNewRotAndPos(Point3* force, Point3* torque, float dt, int unused, int predicting);
  void changeOrientation(Point3 w);
  void getParticleVelocity(Point3* out, const Point3* p);
  void startGuessForce();
  void stopGuessForce();
  void queryGuessPosition(Point3* out, Point3* local);
  void backupJustForces();
  void backup();
  float rayHit(Point3* from, Point3* dir, float length, Point3* normal);
  float getEngineTorque();
  float scalePatchLimit(int wheel, const Point3* f);
  void doSuspension();
  void doDriveline();
  void doDifferential();
  void doMisc();
  int finalizePosition();
  // The integration's roll and pitch above the horizontal, in degrees.
  float currentRoll();
  float currentPitch();
  float gearRatio() const;

  // ---- collisions ----
  void buildCollisionInfo();
  void buildCollisionBox();
  int impulse(Point3* p, Point3* n, Point3* v, float e, int noBackup, int flat);
  void addImpulse(Point3* j, Point3* r, int unused);
  static int dualImpulse(Vehicle* a, Vehicle* b, Point3* p, Point3* n);
  int checkWallCollision();
  void checkVehicleCollision();
  void resolveCreatureCollisions();

  // ---- seats ----
  void processParams(char** tags);
  void addPassenger(int player);
  void removePassenger(int player);
  int isPassenger(int player);
  int haveRoom();
  int getClosestSeat(Point3* p);
  void getSeatPosition(int seat, Point3* out);
  void AddNPCDriver(NPC* npc);
  void RemoveNPCDriver(NPC* npc);
  void SetHold(int h) { hold = h; }
  void Kick();
  void seatPass();

  // ---- driving ----
  void drivingMessages();
  void doSteering();
  void doBrakes();
  void doThrottle();
  void doAI();
  Vehicle* getBlockingVehicle(float* side);
  // Whether the driver's pad counts this step.
  bool inputGate() const;
  bool driverBusy() const;

  // ---- the record ----
  char lumpName[32] = {};
  uint8_t steerSoundDelay = 0, gasSoundDelay = 0, wallSoundDelay = 0;
  _modelHeader* model = nullptr;
  _texture* texture = nullptr;
  AnimationState anim;
  uint64_t chunks = 0;
  int32_t pokeFrame = 0;
  Point3 cornerLocal[4] = {}, cornerWorld[4] = {}, edgeNormalLocal[4] = {}, edgeNormalWorld[4] = {};
  Point3 desiredDir = {0, 0, 0};
  Point3 savedVel = {0, 0, 0}, savedPos = {0, 0, 0}, savedAngVel = {0, 0, 0}, predictedPos = {0, 0, 0};
  Point3 pathPoint = {0, 0, 0};
  float mass = 0, invMass = 0;
  float compression[kVehicleWheels] = {};
  float prevCompression[kVehicleWheels] = {};
  float throttle = 0, brake = 0, rpm = 0, scriptSteer = 0, engineInertia = 0, invDrivenCount = 0, sideGrip = 0;
  float patchLimit[kVehicleWheels] = {};
  float steerAngle = 0, blockSide = 0, reentryDelay = 0, drivenCount = 0, wheelRpm = 0, lateral = 0;
  float topSpeed = 0, footRadius = 0, speed = 0, desiredSpeed = 0, laneWidth = 0;
  float steerRate = 0, steerLockStill = 0, steerLockFast = 0, gripScale = 0, waterGrip = 0, rollDragGround = 0,
        rollDragWater = 0, massParam = 0, sizeX = 0, sizeZ = 0, sizeY = 0, comY = 0, comZ = 0, driveScale = 0,
        gearDivisor = 0, engineBrake = 0, rollLimit = 0, pitchLimit = 0, frontWidth = 0, frontLength = 0,
        rearWidth = 0, rearLength = 0, camberLimit = 0, camberDeadZone = 0;
  float prevSteerInput = 0;
  int32_t driver = -1;
  int32_t seatPlayer[kVehicleSeats] = {-1, -1, -1, -1};
  int32_t seatCount = 0, passengerCount = 0;
  int32_t seatChanged[kVehicleSeats] = {};
  int32_t wheelCount = 0;
  int32_t enterFrame[kVehicleSeats] = {};
  int32_t offPath = 0, hold = 0, showHelp = 0, waiting = 0, scriptGas = 0, noGravity = 0;
  int16_t startYaw = 0;
  Wheel* wheels[kVehicleWheels] = {};
  Quat quat = {0, 0, 0, 1}, savedQuat = {0, 0, 0, 1};
  Matrix33 rot = {}, predictedRot = {};
  Point3 vel = {0, 0, 0};
  Point3 angVel = {0, 0, 0};
  float inertia[3] = {}, invInertia[3] = {};
  Point3 mount[kVehicleWheels] = {}, mountWorld[kVehicleWheels] = {};
  Point3 down = {0, 0, -1};
  Point3 contact[kVehicleWheels] = {}, contactLocal[kVehicleWheels] = {};
  Point3 startPos = {0, 0, 0};
  Point3 wheelForward[kVehicleWheels] = {}, groundNormal[kVehicleWheels] = {}, contactVel[kVehicleWheels] = {};
  Point3 seatOffset[kVehicleSeats] = {};
  Point3 headingFlat = {0, 0, 0};
  Point3 torque = {0, 0, 0}, force = {0, 0, 0};
  Point3 guessForce = {0, 0, 0}, guessTorque = {0, 0, 0};
  Point3 com = {0, 0, 0};
  float* spec = nullptr;
  VehicleSuspension* suspension[kVehicleWheels] = {};
  VehicleTurret* turrets[kVehicleSeats] = {};
  VehicleBodySphere* spheres[kVehicleSpheres] = {};
  ListHead collisionList;
  int32_t sphereCount = 0;
  int32_t impulseThisStep = 0, npcDriver = 0, reverse = 0;
  int32_t vehicleIndex = -1;
  int32_t lastRunFrame = 0;
  int32_t backedUp = 0;
  int32_t stackCount = 0;
  float stacks[kVehicleStacks][6] = {};
  Vehicle* blockingVehicle = nullptr;
  gameLinePathState path = {};
  VehicleSuspension units[2] = {};

 protected:
  // The suspension unit every wheel of index i uses after a kind's set.
  void useUnits(const int (&unitOfWheel)[kVehicleWheels]);
};

// The tractor family: the lava tractor's engine sounds live here.
class LavaVehicle : public Vehicle {
 public:
  using Vehicle::Vehicle;
};

class LavaTractor : public LavaVehicle {
 public:
  LavaTractor(Point3 pos, short yaw, char** tags);
  ~LavaTractor() override;
  void eventActivate() override;
  void eventDeActivate() override;
  void eventGasOn() override;
  void eventGasOff() override;
  void eventCurRPM() override;
  void eventCollisionWall(Point3* velocity, Point3* normal) override;
  void eventSteeringChange() override;
  void set() override;

  int32_t idleSound = -1;  // sound sequence handles; -1 none
  int32_t moveSound = -1;

 private:
  void playNumbered(const char* format);
};

// The boats: no wheels, pushed by rudder thrust on the water. The two kinds
// differ only in the numbers of their Kind.
class Boat : public Vehicle {
 public:
  struct Kind {
    float rudderSign;   // how the rudder turns the thrust
    float thrust;       // newtons at full throttle
    int wakeEveryStep;  // 1: a wake each moving step; 0: each fourth throttled frame
    float wakeSpread, wakeDrop, wakeRadius;
  };
  static const Kind kBoat, kSkulBoat;
  Boat(Point3 pos, short yaw, char** tags, const Kind& kind = kBoat);
  void set() override;
  int doMyUniqueForces() override;

  const Kind* kind = &kBoat;
};

// The skull boat is a boat of the stronger kind.
class SkulBoat : public Boat {
 public:
  SkulBoat(Point3 pos, short yaw, char** tags) : Boat(pos, yaw, tags, kSkulBoat) {}
};

GameObject* makeLavaTractor(Point3 pos, short yaw, char** tags);
GameObject* makeBoat(Point3 pos, short yaw, char** tags);
GameObject* makeSkulBoat(Point3 pos, short yaw, char** tags);

// The body spheres of a footprint: their count (2 to 8), radius and the
// offsets along the body y axis.
struct VehicleSphereLayout {
  int count;
  float radius;
  float offsetY[kVehicleSpheres];
};
VehicleSphereLayout vehicleSphereLayout(float frontWidth, float frontLength, float rearWidth, float rearLength);

// A resource of a vehicle's lump, or null when the lump is neither loaded
// nor on the disc: level data names the lump, and a wrong name must not stop
// the game.
void* vehicleResource(const char* lump, const char* name);

// acos with its argument held to [-1, 1]: a dot product of unit vectors a
// hair beyond 1 would otherwise give NaN.
float vehicleAcos(float x);

// ---- the level script's natives ----
struct AMX;
int32_t amxPutNPCInVehicle(AMX* amx, int32_t* params);
int32_t amxPutPlayersInVehicle(AMX* amx, int32_t* params);
int32_t amxEntityRideVehicle(AMX* amx, int32_t* params);
int32_t amxControlVehicle(AMX* amx, int32_t* params);
int32_t amxHoldVehicle(AMX* amx, int32_t* params);
int32_t amxGetVPosition(AMX* amx, int32_t* params);
int32_t amxGetPlayerVPosition(AMX* amx, int32_t* params);
int32_t amxGetPlayerVDir(AMX* amx, int32_t* params);
