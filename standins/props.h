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
#include "gamecore/props/autoobject.h"
#include "gamecore/props/containers.h"
#include "gamecore/props/savepoint.h"
#include "gamecore/props/worldparts.h"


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

// ---- the entity factory's makers of props, effects and vehicles -----------------
// Each stands for building its class in place (recorded as "make <Class>" with its
// whole-number and name arguments); the stand-in builds no object and answers null.
GameObject* makeLavaTractor(Point3 pos, short yaw, char** tags);
GameObject* makeBoat(Point3 pos, short yaw, char** tags);
GameObject* makeSkulBoat(Point3 pos, short yaw, char** tags);

