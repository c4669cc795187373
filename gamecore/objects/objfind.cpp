/*
 * Finds objects by registered name, by class name and by place. Names go into a fixed table with
 * open addressing: the hash gives the first slot, and adding, removing and finding step on from
 * there with nextSlot, so the three must agree on the hash. Removal leaves the name in its slot as
 * a marker until objectClearNames empties the table. The place queries share one path:
 * objectFindInBox fills a null-ended array from the main grid, and the query built on it narrows
 * that array with its own flag, distance or angle tests.
 */
#include "gamecore/objects/objfind.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "gamecore/kernel/lump.h"
#include "gamecore/objects/object.h"
#include "platform/log.h"
#include "gamecore/creatures1/creature.h"
#include "gamecore/creatures2/npc.h"
#include "gamecore/kernel/emath.h"
#include "gamecore/world/automap.h"
#include "gamecore/world/world.h"

char* stringHash[kObjectHashSlots];
GameObject* objectHash[kObjectHashSlots];
int32_t objectStrings = 0;

namespace {

constexpr int kRemoveProbeLimit = 523;

bool sameNameIgnoringCase(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b)
    if (objectFoldLower(*a) != objectFoldLower(*b)) return false;
  return *a == *b;
}

// The mask wraps slot 511 to 0 and works only while kObjectHashSlots is a power of two.
int nextSlot(int slot) { return (slot + 1) & (kObjectHashSlots - 1); }

GameObject* objectOf(const __listNode* n) { return static_cast<GameObject*>(n->object); }

// The cell range of a box widened by 96 units, clamped to the grid.
int clampCell(int c) { return std::clamp(c, 0, kObjectGridSize - 1); }

float planarDistanceSq(Point3 a, Point3 b) {
  float dx = a.x - b.x, dy = a.y - b.y;
  return dx * dx + dy * dy;
}

}  // namespace

// ---- names -------------------------------------------------------------------------------

int objectHashSlot(const char* name) {
  uint32_t h = 0;
  for (const char* p = name; *p; ++p) {
    h += static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(objectFoldLower(*p))));
    h += h << 10;
    h ^= static_cast<uint32_t>(static_cast<int32_t>(h) >> 6);
  }
  h += h << 3;
  h ^= static_cast<uint32_t>(static_cast<int32_t>(h) >> 11);
  return static_cast<int>(h & (kObjectHashSlots - 1));
}

void objectClearNames() {
  objectStrings = 0;
  for (int i = 0; i < kObjectHashSlots; ++i) {
    stringHash[i] = nullptr;
    objectHash[i] = nullptr;
  }
}

void objectAddString(char* name, GameObject* o) {
  if (name[0] == '"') objectRemoveQuotations(name);
  ++objectStrings;
  int slot = objectHashSlot(name);
  for (int tries = 0; tries < kObjectHashSlots; ++tries, slot = nextSlot(slot)) {
    bool unused = stringHash[slot] == nullptr;
    bool freedSameName = !unused && objectHash[slot] == nullptr && sameNameIgnoringCase(stringHash[slot], name);
    // The same name may be added several times, each time taking a slot of its own. A slot freed
    // under another name is passed over.
    if (unused || freedSameName) {
      stringHash[slot] = name;
      objectHash[slot] = o;
      return;
    }
  }
  // The level data keeps its names well below the table's size; a full
  // table would otherwise probe for ever.
  hostFatal("object name table full: '%s'\n", name);
}

void objectRemoveString(char* name, GameObject* o) {
  --objectStrings;
  // The name only gives the start: the slot is the one holding this object.
  int slot = objectHashSlot(name);
  for (int tries = 0; tries < kRemoveProbeLimit; ++tries, slot = nextSlot(slot)) {
    if (objectHash[slot] == o) {
      // The name stays behind because lookups stop at the first slot without one: clearing it
      // would hide entries that had probed past this slot.
      objectHash[slot] = nullptr;
      return;
    }
  }
}

void objectFindObject(const char* name, GameObject** out, int max) {
  int found = 0;
  int slot = objectHashSlot(name);
  for (int tries = 0; tries < kObjectHashSlots && stringHash[slot] && found < max - 1;
       ++tries, slot = nextSlot(slot)) {
    if (objectHash[slot] && sameNameIgnoringCase(stringHash[slot], name)) out[found++] = objectHash[slot];
  }
  if (max > 0) out[found] = nullptr;
}

GameObject* objectFindObject(const char* name) {
  GameObject* out[2];
  objectFindObject(name, out, 2);
  return out[0];
}

const char* objectClassName(const std::type_info& type) {
  // The class identification of a class at namespace scope is its name's
  // length followed by the name.
  const char* text = type.name();
  const char* p = text;
  while (*p >= '0' && *p <= '9') ++p;
  // For "7Trigger" the digits give 7 and the rest has 7 characters, so "Trigger" is returned. Text
  // that does not begin with a digit, or whose length disagrees, comes back whole.
  return p != text && static_cast<size_t>(std::atoi(text)) == std::strlen(p) ? p : text;
}

// An object is on at most one run list, so none is reported twice; an object on no run list is not
// found.
void objectFindObjectByClass(const char* className, GameObject** out, int max) {
  int found = 0;
  auto walk = [&](ListHead* list) {
    for (ListSafeIterator it(list, static_cast<int>(objectIgnoreFlags)); it.current() && found < max - 1; it.next()) {
      GameObject* o = objectOf(it.current());
      if (std::strcmp(objectClassName(o), className) == 0) out[found++] = o;
    }
  };
  walk(&runList);
  for (ListHead& h : mediumRunList) walk(&h);
  for (ListHead& h : slowRunList) walk(&h);
  if (max > 0) out[found] = nullptr;
}

// ---- places ------------------------------------------------------------------------------

ObjectCellRange objectBoxCells(Point3 min, Point3 max) {
  // 15264 and 15456 are the grid origin 15360 less and plus the 96-unit margin, which catches
  // objects centred in a neighbouring cell. A box edge at 0 gives 15264 >> 8 = 59 as its low cell
  // and 15456 >> 8 = 60 as its high one.
  return {clampCell((objectTruncate(min.x) + 15264) >> 8), clampCell((objectTruncate(max.x) + 15456) >> 8),
          clampCell((objectTruncate(min.y) + 15264) >> 8), clampCell((objectTruncate(max.y) + 15456) >> 8)};
}

void objectFindInBox(Point3 min, Point3 max, GameObject** out, int maxCount) {
  if (maxCount <= 0) return;
  int found = 0;
  const ObjectCellRange cells = objectBoxCells(min, max);
  for (int row = cells.row0; row <= cells.row1 && found < maxCount - 1; ++row) {
    for (int column = cells.column0; column <= cells.column1 && found < maxCount - 1; ++column) {
      for (__listNode* n = objectGrid[row][column].first; n && found < maxCount - 1; n = n->next) {
        GameObject* o = objectOf(n);
        if (!o || (o->flags & objectIgnoreFlags)) continue;
        if (objectMeetsBox(o, min, max)) out[found++] = o;
      }
    }
  }
  out[found] = nullptr;
}

void objectGetListInRadius(Point3 centre, short, float radius, ListHead* list) {
  GameObject* found[512];
  objectFindInBox(Point3{centre.x - radius, centre.y - radius, centre.z - radius},
                  Point3{centre.x + radius, centre.y + radius, centre.z + radius}, found, 512);
  for (GameObject** p = found; *p; ++p) {
    GameObject* o = *p;
    if (o->flags & (kObjPassable | kObjUntraceable | kObjNeverTarget | kObjPlayer)) continue;
    float reach = radius + o->radius;
    float dx = o->pos.x - centre.x, dy = o->pos.y - centre.y, dz = o->pos.z - centre.z;
    if (std::sqrt(dx * dx + dy * dy + dz * dz) < reach) listLink(list, o);
  }
}

void objectGetSortedCreatureList(Point3 centre, short yaw, float range, float arc, ListHead* list, Creature* who) {
  GameObject* found[512];
  objectFindInBox(Point3{centre.x - range, centre.y - range, centre.z - range},
                  Point3{centre.x + range, centre.y + range, centre.z + range}, found, 512);
  Point2 forward{icos(yaw), isin(yaw)};
  Point2 left{0, 0}, right{0, 0};
  bool useArc = arc != -1.0f;
  if (useArc) {
    // A full turn is 65536 angle units, so 182.04443 turns degrees into units and h is half the
    // arc. left and right are the inward normals of the arc's edges: an arc of 90 gives h = 8192
    // and normals at yaw - 8192 and yaw + 8192, and a point inside has no negative product with
    // either.
    int h = static_cast<int>(std::lround(arc * 0.5f * 182.04443f));
    int16_t leftAngle = static_cast<int16_t>(yaw + h - 0x4000);
    int16_t rightAngle = static_cast<int16_t>(yaw - h + 0x4000);
    left = Point2{icos(leftAngle), isin(leftAngle)};
    right = Point2{icos(rightAngle), isin(rightAngle)};
  }
  auto along = [&](Point2 d, Point3 p) { return d.x * (p.x - centre.x) + d.y * (p.y - centre.y); };
  for (GameObject** p = found; *p; ++p) {
    GameObject* o = *p;
    if (!(o->flags & kObjCreature) || (o->flags & (kObjPassable | kObjUntraceable | kObjNeverTarget))) continue;
    if (who && !who->isEnemy(o)) continue;
    if (useArc && (along(left, o->pos) < 0.0f || along(right, o->pos) < 0.0f)) continue;
    // Strict, so an object exactly at the centre is dropped.
    if (!(along(forward, o->pos) > 0.0f)) continue;
    // The nearest goes first: the new entry follows the first entry that is
    // no farther, or leads the list when none is.
    float d = planarDistanceSq(o->pos, centre);
    // Only the head is sure to be in order: squared distances 25, 9 and 49, arriving in that order
    // in an empty list, end as 9, 49, 25.
    __listNode* after = nullptr;
    for (__listNode* n = list->first; n; n = n->next) {
      if (n->object && planarDistanceSq(objectOf(n)->pos, centre) <= d) {
        after = n;
        break;
      }
    }
    listInsert(list, after, o);
  }
}

Point3 objectFindEmptySpot(Point3 pos, int spread, int radius, char* ok) {
  Point3 result = pos;
  auto draw = [] { return static_cast<float>(randNext(&syncRandState)) / 65536.0f * 2.0f - 1.0f; };
  float reach = static_cast<float>(static_cast<int32_t>(static_cast<uint32_t>(radius) * static_cast<uint32_t>(radius)));
  for (int attempt = 0; attempt < 50; ++attempt) {
    float dx, dy, dz;
    // Points outside the unit ball are drawn again. dz does not move the candidate, but it takes
    // part in the test and uses up a number of syncRandState, so leaving it out would change the
    // draws that follow.
    do {
      dx = draw();
      dy = draw();
      dz = draw();
    } while (dx * dx + dy * dy + dz * dz > 1.0f);
    Point3 candidate{pos.x + dx * static_cast<float>(spread), pos.y + dy * static_cast<float>(spread), pos.z};
    float r = static_cast<float>(radius);
    if (worldTestForbidden(world, candidate, r) != 0.0f) continue;
    float h = worldFindHeight(world, candidate, r);
    // Ground 6 or more units above pos.z is refused; this test sets no limit on lower ground.
    if (h - pos.z >= 6.0f) continue;
    // Stored before the object test, so after 50 failed attempts the caller gets the last spot the
    // world tests accepted, or pos itself.
    result = Point3{candidate.x, candidate.y, h};
    GameObject* found[128];
    objectFindInBox(Point3{result.x - r, result.y - r, h - 100000.0f}, Point3{result.x + r, result.y + r, h + 100000.0f},
                    found, 128);
    bool blocked = false;
    for (GameObject** p = found; *p && !blocked; ++p) {
      GameObject* o = *p;
      if (o->flags & kObjPassable) continue;
      blocked = planarDistanceSq(o->pos, result) <= reach + o->radius * o->radius;
    }
    if (!blocked) {
      if (ok) *ok = 1;
      return result;
    }
  }
  if (ok) *ok = 0;
  return result;
}

void objectRadialDamage(GameObject* source, Point3 centre, int damage, float inner, float outer, int kind, int floor,
                        int mask) {
  objectRadialDamageFiltered(source, centre, damage, inner, outer, kind, floor, mask, nullptr);
}

void objectRadialDamageFiltered(GameObject* source, Point3 centre, int damage, float inner, float outer, int kind,
                                int floor, int mask, bool (*skip)(GameObject*)) {
  GameObject* found[128];
  objectFindInBox(Point3{centre.x - outer, centre.y - outer, centre.z - outer},
                  Point3{centre.x + outer, centre.y + outer, centre.z + outer}, found, 128);
  // Damage lost per unit of distance: damage 100 with inner 50 and outer 150 gives a slope of 1,
  // so d = 100 hurts for 50. A band of 1 unit or less uses a fixed 100, which avoids dividing by
  // zero.
  float slope = outer - inner > 1.0f ? static_cast<float>(damage) / (outer - inner) : 100.0f;
  for (GameObject** p = found; *p; ++p) {
    GameObject* o = *p;
    if ((skip && skip(o)) || o == source || (o->flags & static_cast<uint32_t>(mask))) continue;
    float dx = std::fabs(o->pos.x - centre.x), dy = std::fabs(o->pos.y - centre.y);
    // Estimates the planar distance without a square root, less the object's radius: offsets of 30
    // and 40 give 70 - 9.99 = 60.01 before the radius is taken off. Height counts only through the
    // box query.
    float d = dx + dy - 0.333f * std::min(dx, dy) - o->radius;
    if (d >= outer) continue;
    float amount = (outer - d) * slope;
    if (amount < static_cast<float>(floor)) amount = static_cast<float>(floor);
    // The cap comes last, so damage wins over a larger floor and also limits objects nearer than
    // inner.
    if (amount > static_cast<float>(damage)) amount = static_cast<float>(damage);
    o->msg_hurt(static_cast<float>(static_cast<int>(amount)), source, kind);
  }
}

AnimationHeader* objectFindAnimation(GameObject* o, const char* kind) {
  const char* lump = nullptr;
  if (typeid(*o) == typeid(NPC))
    lump = static_cast<NPC*>(o)->lumpName;
  else if (o->resMap)
    lump = o->resMap[0].name;
  if (!lump || !lump[0]) return nullptr;
  char key[96], file[160];
  std::snprintf(key, sizeof key, "%sname", kind);
  // This tag decides alone: for kind "idle" an "idlename" tag of "rest" looks up "rest.anm", and a
  // miss does not fall through to the names below.
  if (char* value = o->findTagString(key, 0)) {
    std::snprintf(file, sizeof file, "%s.anm", value);
    return static_cast<AnimationHeader*>(lumpFindResource(lump, file));
  }
  // With a name of "guard" the search tries "guard_idle.anm" first and then the shared "idle.anm".
  if (char* name = o->findTagString("name", 0)) {
    std::snprintf(file, sizeof file, "%s_%s.anm", name, kind);
    if (void* found = lumpFindResource(lump, file)) return static_cast<AnimationHeader*>(found);
  }
  std::snprintf(file, sizeof file, "%s.anm", kind);
  return static_cast<AnimationHeader*>(lumpFindResource(lump, file));
}
