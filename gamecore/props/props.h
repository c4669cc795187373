// The level props, effects and vehicles in one include for the callers that
// use many of them.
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
#include "gamecore/props/vehicle.h"
