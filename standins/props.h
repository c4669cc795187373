// Stand-in declarations of the level props, effects and vehicles that the
// object system uses before that subsystem is built (see README.md); the
// built parts come in through their own headers. The real subsystem replaces
// this header and props.cpp.
#pragma once

#include <cstdint>

#include "gamecore/kernel/emath.h"
#include "gamecore/kernel/list.h"
#include "gamecore/objects/gameobj.h"
#include "gamecore/creatures2/staticfire.h"
#include "gamecore/props/abilityfx.h"
#include "gamecore/props/areaspells.h"
#include "gamecore/props/firevolumes.h"
#include "gamecore/props/hazardkit.h"
#include "gamecore/props/fxcreature.h"
#include "gamecore/props/fxkit.h"
#include "gamecore/props/fxobjects.h"
#include "gamecore/props/fxweapon.h"
#include "gamecore/props/lightprops.h"


// A breakable container of the tag-driven Auto objects; a missile touching
// one knocks on it with msg_hurt(0.0, null, 0).
class AutoContainer : public GameObject {
 public:
  AutoContainer(char* name, Point3 pos, short yaw, char** tags);
  void msg_hurt(float damage, GameObject* attacker, int kinds) override;
};

// The ground pound's shock wave: a pool object recorded when made
// ("GroundPoundEffect <yaw> <rank>") that goes after 30 frames.
class StandinEffectObject : public GameObject {
 public:
  explicit StandinEffectObject(Point3 pos);
  void msg_run() override;
  int life = 30;
  GameObject* maker = nullptr;
};
class Skill;
class GroundPoundEffect : public StandinEffectObject {
 public:
  GroundPoundEffect(Point3 at, short yaw, Skill* skill, int rank, GameObject* caster);
};

// A vehicle; Kick throws its rider out (recorded).
class Vehicle : public GameObject {
 public:
  explicit Vehicle(Point3 pos);
  void Kick();
  // Where its NPC driver sits: the stand-in answers the vehicle's own
  // position and yaw.
  void GetNPCPosition(Point3* position, short* yaw);
  // Where player n rides: the stand-in answers the vehicle's own position
  // and yaw (recorded "Vehicle::GetPlayerPosition <n>").
  virtual void GetPlayerPosition(int player, Point3* position, short* yaw);
};
// A prop of the level's tags that blows strike through walls; the stand-in
// is a bare object a test can place.
class AutoProp : public GameObject {
 public:
  explicit AutoProp(Point3 pos) : GameObject(pos, nullptr, nullptr) {}
};

// ---- the entity factory's makers of props, effects and vehicles -----------------
// Each stands for building its class in place (recorded as "make <Class>" with its
// whole-number and name arguments); the stand-in builds no object and answers null.
GameObject* makeRollDoor(Point3 pos, short yaw, char** tags);
GameObject* makeSavepoint(Point3 pos, short yaw, char** tags);
GameObject* makeLavaTractor(Point3 pos, short yaw, char** tags);
GameObject* makeBoat(Point3 pos, short yaw, char** tags);
GameObject* makeSkulBoat(Point3 pos, short yaw, char** tags);
GameObject* makeContainer(Point3 pos, short yaw, char** tags);
GameObject* makeAntTrap(char* name, Point3 pos, short yaw, char** tags);
GameObject* makeAutoPropLP(char* name, Point3 pos, short yaw, char** tags);
GameObject* makeEggSack(char* name, Point3 pos, short yaw, char** tags);
GameObject* makeGothTrap(char* name, Point3 pos, short yaw, char** tags);
GameObject* makeHateHole(char* name, Point3 pos, short yaw, char** tags);
GameObject* makeHateGate(char* name, Point3 pos, short yaw, char** tags);
GameObject* makeHateInto(char* name, Point3 pos, short yaw, char** tags);
GameObject* makeHateBridge(char* name, Point3 pos, short yaw, char** tags);
GameObject* makeHackDoor(char* name, Point3 pos, short yaw, char** tags);
GameObject* makeAutoContainerLP(char* name, Point3 pos, short yaw, char** tags);
GameObject* makeAutoChestLP(char* name, Point3 pos, short yaw, char** tags);
GameObject* makeAutoChest(char* name, Point3 pos, short yaw, char** tags);
GameObject* makeAutoProp(char* name, Point3 pos, short yaw, char** tags);
GameObject* makeChest(Point3 pos, short yaw, char** tags, int kind);
GameObject* makeDoorSwing(Point3 pos, char** tags);
GameObject* makeDoorSecret(Point3 pos, char** tags);
GameObject* makeSwitch(Point3 pos, char** tags);
GameObject* makeFloorSwitch(Point3 pos, char** tags);
GameObject* makeWeaponRack(Point3 pos, int yaw, char** tags);
GameObject* makeContainer(Point3 pos, short yaw, char* lump, char* model, char* texture, char* brokenModel, char* brokenTexture, int radius, int height, int flags, char** tags);

// Whether the tags ask for a light or particles: a "ParticleEmitter", "DynamicLight" or "Halo" tag
// whose whole-number value is not 0.
bool hasLightOrParticle(char** tags);
