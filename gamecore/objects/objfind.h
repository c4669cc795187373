// How objects find each other: by name, through a 512-slot hash holding every
// object's "name" tags (level scripts, triggers and switches address objects
// by these names), and by place, through box queries over the main object
// grid from which the radius, creature-list, empty-spot and radial-damage
// queries are built. Also the lookup of an object's animations by tag and
// naming convention.
//
// Lookups find nothing rather than fail. No query allocates: the box query
// fills the caller's array and the derived queries use fixed arrays of 512,
// 128 or 64 entries, silently leaving out objects beyond them.
#pragma once

#include <cstdint>
#include <typeinfo>

#include "gamecore/kernel/list.h"
#include "gamecore/objects/gameobj.h"

struct AnimationHeader;
class Creature;

constexpr int kObjectHashSlots = 512;

// The registered name of each slot (null: never used) and its object (null in
// a slot with a name: the name was removed; the slot stays marked). The hash
// keeps the name's pointer, so the text must live as long as the registration.
extern char* stringHash[kObjectHashSlots];
extern GameObject* objectHash[kObjectHashSlots];
extern int32_t objectStrings;  // names currently registered

// The slot a name hashes to (letters folded to lower case).
int objectHashSlot(const char* name);
// Empties the name hash (objectInit, objectClear).
void objectClearNames();

void objectAddString(char* name, GameObject* o);
void objectRemoveString(char* name, GameObject* o);
// Fills out with the objects registered under the name, ignoring case, and a
// null; at most max - 1 objects (max is at least 2).
void objectFindObject(const char* name, GameObject** out, int max);
GameObject* objectFindObject(const char* name);

// The run-time class name of an object's exact class, and of a class. A class
// at namespace scope reports its plain name ("Trigger"); others report the
// system's class identification text.
const char* objectClassName(const std::type_info& type);
inline const char* objectClassName(const GameObject* o) { return objectClassName(typeid(*o)); }
template <class T>
const char* objectClassNameOf() {
  return objectClassName(typeid(T));
}
// The objects on the run lists whose exact class has this name, and a null;
// at most max - 1.
void objectFindObjectByClass(const char* className, GameObject** out, int max);

// ---- places (objectIgnoreFlags applies) ----
// Objects of the main grid whose cylinder meets the box, and a null; at most
// maxCount - 1. Only the cells of the box widened by 96 units are searched.
void objectFindInBox(Point3 min, Point3 max, GameObject** out, int maxCount);
// The grid cells objectFindInBox searches for a box, inclusive.
struct ObjectCellRange {
  int column0, column1, row0, row1;
};
ObjectCellRange objectBoxCells(Point3 min, Point3 max);
// Whether an object's cylinder meets the box (objectFindInBox's test, its
// flags aside).
inline bool objectMeetsBox(const GameObject* o, Point3 min, Point3 max) {
  return o->pos.x + o->radius >= min.x && o->pos.x - o->radius <= max.x && o->pos.y + o->radius >= min.y &&
         o->pos.y - o->radius <= max.y && o->pos.z <= max.z && o->pos.z + o->height >= min.z;
}
// Links into list the objects within radius (plus their own) of centre,
// leaving out passable, untraceable, never-targeted objects and players.
void objectGetListInRadius(Point3 centre, short yaw, float radius, ListHead* list);
// Links the creatures in front of centre within range and, unless arc is -1,
// within arc degrees around yaw; the nearest is first. With who given, only
// the creatures who regards as enemies.
void objectGetSortedCreatureList(Point3 centre, short yaw, float range, float arc, ListHead* list, Creature* who);
// A free standing spot near pos (draws from syncRandState); *ok tells
// whether one was found.
Point3 objectFindEmptySpot(Point3 pos, int spread, int radius, char* ok);
// Hurts the objects around centre, falling off from inner to outer.
void objectRadialDamage(GameObject* source, Point3 centre, int damage, float inner, float outer, int kind, int floor,
                        int mask);
// The same, also leaving out the objects for which skip answers true (null:
// none).
void objectRadialDamageFiltered(GameObject* source, Point3 centre, int damage, float inner, float outer, int kind,
                                int floor, int mask, bool (*skip)(GameObject*));
// The animation of a kind ("idle") of the object, or null.
AnimationHeader* objectFindAnimation(GameObject* o, const char* kind);
