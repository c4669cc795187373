// The tag-driven level objects: a record's class name names the model, and
// its tags pick the kind and tune it. AutoObject finds the lump, model and
// texture, sizes the collision cylinder and the cull extents and draws;
// AutoProp adds up to ten numbered states with animations, passability,
// prompts, locks and script actions, and an optional bound world door;
// AddParticle is the particle, light and halo unit that the "LP" forms carry,
// switched per state by schedules in tags.
#pragma once

#include <cstdint>

#include "gamecore/graphics/anim.h"
#include "gamecore/graphics/light.h"
#include "gamecore/graphics/particle.h"
#include "gamecore/objects/gameobj.h"

struct _texture;

class AutoObject : public GameObject {
 public:
  AutoObject(const char* className, Point3 position, short yaw, char** tags);
  ~AutoObject() override;
  void msg_run() override {}
  void msg_draw() override;
  int msg_load(void*, int) override { return 0; }
  int msg_save(void*) override { return 0; }
  _modelHeader* getModel() override { return model; }

  char name[32] = {};
  uint8_t multiwak = 0;
  char lumpName[35] = {};
  _modelHeader* model = nullptr;
  _texture* texture = nullptr;
  AnimationState animState;
  uint32_t animEvents = 0;
  uint64_t activeChunks = 0;
  uint32_t drawFlags = 0;  // bit 0 no shadow, bit 1 full bright
};

// The tags that give a tag-driven object a particle, light or halo unit:
// unnumbered, or numbered 0 to 3.
bool hasLightOrParticle(char** tags);
bool hasLightOrParticleNumber(char** tags, int n);

class AutoProp : public AutoObject {
 public:
  static constexpr int kMaxStates = 10;
  enum : uint32_t {
    kAutoDoor = 0x1, kAutoSwitch = 0x2, kBreakable = 0x4, kCrumble = 0x8, kPokeable = 0x10, kNoMessage = 0x20,
    kTriggerable = 0x40, kLoopingState = 0x80, kRemoveChunks = 0x100,
  };
  struct StateRow {
    AnimationHeader* anim = nullptr;
    uint32_t stateFlags = 0;  // bit 0 passable, bit 1 the animation loops
  };
  AutoProp(const char* className, Point3 position, short yaw, char** tags);
  // A bare prop at a point (no model, no states): what a test places.
  explicit AutoProp(Point3 position);
  ~AutoProp() override;
  void msg_hurt(float damage, GameObject* attacker, int kinds) override;
  void msg_trigger(int value) override;
  void msg_run() override;
  int msg_load(void* data, int size) override;
  int msg_save(void* buffer) override;
  int msg_getPokeName(uint16_t* text, int player) override;
  void msg_poke(int player) override;
  virtual void advanceState();
  virtual void setState(int s);
  virtual void setPassableState(bool passable);

  char debrisModelName[32] = {};
  char debrisTextureName[32] = {};
  int32_t active = 0;
  uint32_t propFlags = 0;
  int32_t stateCount = 0;
  int32_t harmOn = 0;
  StateRow states[kMaxStates];
  int32_t state = 0;
  uint32_t stateFrames = 0;
  uint64_t chunkGroups = 0;
  int32_t doorIndex = -1;
  float doorHeight = 0.0f;

 protected:
  void moveDoor(float dz, float height, bool setHeight);
  void startStateAnim(int s, bool toEnd);
};

// The special level pieces.
class AntTrap : public AutoProp {
 public:
  AntTrap(const char* className, Point3 position, short yaw, char** tags);
  void msg_run() override;
  AnimationHeader* trapAnim = nullptr;
};
class GothTrap : public AutoProp {
 public:
  GothTrap(const char* className, Point3 position, short yaw, char** tags);
  void msg_run() override {}
  void setPassableState(bool passable) override;
};
class HateBridge : public AutoProp {
 public:
  HateBridge(const char* className, Point3 position, short yaw, char** tags);
  void msg_run() override;
  void setPassableState(bool passable) override;
};
class HateHole : public AutoProp {
 public:
  HateHole(const char* className, Point3 position, short yaw, char** tags);
  void setPassableState(bool passable) override;
  float heightCopy = 0.0f;
};
class HackDoor : public AutoProp {
 public:
  HackDoor(const char* className, Point3 position, short yaw, char** tags);
  void setPassableState(bool passable) override;
};
class HateGate : public AutoProp {
 public:
  HateGate(const char* className, Point3 position, short yaw, char** tags);
  void msg_run() override;
};
class HateInto : public AutoProp {
 public:
  HateInto(const char* className, Point3 position, short yaw, char** tags);
  void msg_run() override;
};

// One particle emitter, dynamic light and halo read from tags (suffix n, or
// none for -1), drawn at a point its owner gives.
class AddParticle : public GameObject {
 public:
  AddParticle(Point3 position, char** tags);
  AddParticle(Point3 position, char** tags, int number);
  ~AddParticle() override;
  virtual void draw(Point3 position, Point3* direction, int mode);
  virtual void run(Point3) {}
  virtual void debugReport() {}
  void particleOn(bool burst);
  void particleOff() { particleIsOn = 0; }
  void lightOn();
  void lightOff();
  int bEdit() { return 0; }
  // The light's radius after its clamp: what the last draw used.
  float drawnRadius() const { return light.radius; }

  int32_t number = -1;
  int32_t hasParticle = 0, hasLight = 0, hasHalo = 0;
  int32_t particleIsOn = 0;
  int32_t burst = 0;
  ParticleEmitterData emitter{};
  ParticleDef particleType;
  int32_t lightIsOn = 0;
  Light light;
  int32_t nextLightChange = 0;
  int32_t radiusDirection = 1;
  int32_t lsrad = 0, lerad = 0, lrc = 0, lrt = 0, lsr = 0, lsg = 0, lsb = 0, lsa = 0;
  int32_t hlr = 0, hlg = 0, hlb = 0, hla = 0, hls = 0, hlf = 0;
  int32_t haloPull = 100;
  int32_t emitCounter = 0;
  int32_t bcn = 0;

 private:
  void readTags(char** tags);
  int tag(char** tags, const char* key);
};
int CopyValues();
int ReportTweekValues();

// A schedule {onAt, offAt}: on in frame f of the state.
inline bool scheduleOn(int32_t onAt, int32_t offAt, int32_t f) { return offAt < onAt || (onAt < f && f < offAt); }

class AutoPropLP : public AutoProp {
 public:
  struct Schedule {
    int32_t onAt = -1, offAt = 0;
  };
  AutoPropLP(const char* className, Point3 position, short yaw, char** tags);
  ~AutoPropLP() override;
  void msg_run() override;
  void msg_draw() override;
  void applySchedules(int n);

  AddParticle* units[4] = {};
  AddParticle* unitsCopy[4] = {};
  uint32_t unitFlags[4] = {};
  Schedule particleSchedule[4][kMaxStates];
  Schedule lightSchedule[4][kMaxStates];
};

class EggSack : public AutoPropLP {
 public:
  EggSack(const char* className, Point3 position, short yaw, char** tags);
};

// Releases a unit: its light leaves the grid with it. During a level clear
// the object manager deletes every object itself, so the owner leaves its
// unit alone then.
void autoReleaseUnit(AddParticle*& unit);

GameObject* makeAutoProp(char* name, Point3 pos, short yaw, char** tags);
GameObject* makeAutoPropLP(char* name, Point3 pos, short yaw, char** tags);
GameObject* makeEggSack(char* name, Point3 pos, short yaw, char** tags);
GameObject* makeAntTrap(char* name, Point3 pos, short yaw, char** tags);
GameObject* makeGothTrap(char* name, Point3 pos, short yaw, char** tags);
GameObject* makeHateHole(char* name, Point3 pos, short yaw, char** tags);
GameObject* makeHateGate(char* name, Point3 pos, short yaw, char** tags);
GameObject* makeHateInto(char* name, Point3 pos, short yaw, char** tags);
GameObject* makeHateBridge(char* name, Point3 pos, short yaw, char** tags);
GameObject* makeHackDoor(char* name, Point3 pos, short yaw, char** tags);
