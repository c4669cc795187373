// The common steps of the level's hazards and logic objects: burning and
// hurting whatever stands in a box, the small fire light, the flying-fire
// particles of burning things, and firing an object's script actions with
// the one-way "onOnly"/"offOnly" tags.
#pragma once

#include <cstdint>

#include "gamecore/graphics/light.h"
#include "gamecore/kernel/emath.h"
#include "gamecore/objects/gameobj.h"
#include "gamecore/player/item.h"

// The combat word of fire: burning damage that ignores blocks.
constexpr uint32_t kFireAttackKind = 0x100C040;

// A filter of attackObjectsInBox: true keeps the target. The attacker itself
// is always left out.
using HazardFilter = bool (*)(GameObject* target, GameObject* attacker);

// Attacks every object meeting the box (at most max of them, max below 256)
// through the combat resolver with the attacker, damage range, rating, kind
// word and item (item may be null). Returns how many were attacked.
int attackObjectsInBox(Box box, int max, HazardFilter filter, GameObject* attacker, float minDamage,
                       float maxDamage, int rating, uint32_t kind, item::description* item);
// The cube centre +- half on all three axes.
inline Box hazardCube(Point3 centre, float half) {
  return {{centre.x - half, centre.y - half, centre.z - half}, {centre.x + half, centre.y + half, centre.z + half}};
}
// The weapon of things that burn: one fire-damage point.
item::description* hazardFireItem();
// An item description with no attribute at all.
item::description hazardEmptyItem();

// An orange fire light (255, 128, 0, fourth) of the radius on characters and
// world, the world weight given, at the position, switched on.
void hazardFireLight(Light* light, Point3 at, int fourth, float radius, float worldKind);
// Gives the light one colour on characters and world.
void hazardLightColour(Light* light, int r, int g, int b, int fourth);
// Gives the light the radius on both sets, falloff 1 / r^2.
void hazardLightRadius(Light* light, float radius);

// The smoke, flames and sparks trailing a burning thing along its velocity
// (cosmetic random state; nothing far from the view).
void fxFlyingFire(Point3* position, Point3* velocity, float spread, float amount, bool trailBack);
// How many smoke and flame particles fxFlyingFire spawns for an amount.
int fxFlyingFireSmoke(float amount);
int fxFlyingFireFlames(float amount);

// Fires the object's "action" tags with on, where a non-zero "onOnly" makes
// it 1 and a non-zero "offOnly" makes it 0 (offOnly wins). Answers the value
// fired.
int fireActions(GameObject* object, int on);
// Whether either one-way tag is set.
bool hazardOneWay(GameObject* object);
