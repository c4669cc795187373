// The base of every object that lives in a level: monsters, NPCs and players,
// props, doors, triggers, projectiles, effect objects and invisible markers.
//
// An object carries what the object manager needs to place, run, draw, find,
// save and destroy it: three link heads, a flag word, a position with a
// collision cylinder, its class's resource table, a draw-culling box, the
// level's tag list, the class name it was created under, a yaw and a private
// random state. Everything else it does happens through its virtual msg_
// operations.
//
// Objects live in the block pools: every class is allocated through
// GameObject::operator new (blockAlloc), or constructed in place in a block
// taken with blockAlloc. Blocks come zero-filled, but that fill does not
// survive a constructor reliably, so every member of every class carries a
// default initialiser.
#pragma once

#include <cstddef>
#include <cstdint>

#include "gamecore/kernel/emath.h"
#include "gamecore/kernel/list.h"
#include "gamecore/kernel/mem.h"

struct _modelHeader;
struct AnimationState;

// Flag bits of GameObject::flags. The ones the object manager reads itself:
// 0x2, 0x800, 0x1000, 0x2000, 0x4000, 0x8000, 0x80000. The others belong to
// the classes that set and read them.
enum : uint32_t {
  kObjPassable = 0x1,         // not blocked against; left out of radius queries and traces
  kObjNoGridDraw = 0x2,       // not drawn from the grids; linked off the grid
  kObjUntraceable = 0x4,      // left out of radius queries, creature lists and traces
  kObjNeverTarget = 0x8,      // left out of radius queries and creature lists
  kObjStandableTop = 0x10,    // others may stand on it
  kObjCreature = 0x20,
  kObjPlayer = 0x40,
  kObjProjectile = 0x80,
  kObjHitFlash = 0x100,
  kObjNoBlock = 0x200,        // touching it only exchanges msg_collision
  kObjMovesThrough = 0x400,   // moves through others, only exchanges msg_collision
  kObjGhost = 0x800,          // lives in the ghost grid
  kObjDisposable = 0x1000,    // may go when block memory runs low
  kObjSaveDisposable = 0x2000,
  kObjNeverSaved = 0x4000,
  kObjNotRun = 0x8000,        // stays on its run list without msg_run
  kObjPredictionCopy = 0x20000,
  kObjTraceAlways = 0x40000,
  kObjWideActivation = 0x80000,
  kObjPokeable = 0x100000,
  kObjPredicted = 0x200000,
  kObjFriendly = 0x1000000,
};

// The prompt buffer msg_getPokeName writes into, NUL included, and bounded
// copies into it: the text is cut where the buffer ends.
constexpr int kPokeNameChars = 256;
void pokeNameCopy(uint16_t* out, const uint16_t* text);
void pokeNameAppend(uint16_t* out, const uint16_t* text);
void pokeNameAppend(uint16_t* out, const char* text);

class GameObject {
 public:
  // One row of a class's static resource table. Row 0 names the lump and
  // holds the resource generation the table was last resolved in; row k
  // (k >= 1) names the k-th resource and holds what the lump layer found for
  // it (null when the lump lacks it). A row with a null name ends the table.
  //
  //   GameObject::resourceMap antResourceMap[] = {{"ant.lmp"}, {"ant.vif"}, {"ant.tex"}, {nullptr}};
  struct resourceMap {
    const char* name = nullptr;
    void* resource = nullptr;  // rows 1 on: the resolved resource
    int32_t stamp = 0;         // row 0: resourceFrame when resolved
  };

  GameObject(Point3 pos, resourceMap* map, char** tags);
  // A prediction copy: every member copied, the link heads empty (a copied
  // ListHead starts empty); it is in no grid cell and on no list.
  GameObject(const GameObject&) = default;
  GameObject& operator=(const GameObject&) = delete;
  virtual ~GameObject();

  // ---- virtual operations, in slot order after the destructor ----
  virtual void msg_hurt(float damage, GameObject* attacker, int kinds);
  virtual void msg_trigger(int value);
  virtual void msg_run();
  virtual void msg_draw();
  virtual void msg_collision(GameObject* other);
  virtual void msg_route(int found);
  // Reads the object's own save data from the size bytes its record holds;
  // returns the length read, or -1 (reading nothing) when the record holds
  // too little for the class.
  virtual int msg_load(void* data, int size);
  // Writes the object's own save data; returns its length in bytes (0: none).
  virtual int msg_save(void* buffer);
  virtual void msg_collisionWorld(Point3 normal);
  // A null-terminated array of the objects the mover was pushed out of.
  virtual void msg_moveCollision(GameObject** objects);
  virtual void msg_alert(int kind, float radius, Point3 place, GameObject* source);
  // Writes the text the player's interaction offers into kPokeNameChars
  // characters (NUL included) and answers how it is used: 0 not (text
  // only), 1 with the player's action button, 2 with button 0x10.
  virtual int msg_getPokeName(uint16_t* text, int player);
  virtual void msg_poke(int player);
  // A free-standing copy of the object in a block of its own; null when no
  // block is free.
  virtual GameObject* clone();
  virtual _modelHeader* getModel();
  // Not a level message: the animation state that scripts start and stop on
  // a prop, or null for an object without one.
  virtual AnimationState* propAnimation();

  // ---- tags: key=value texts of the level data; n counts matches from 0 ----
  // The key is folded to lower case for the comparison only; tag keys in the
  // level data are written in lower case.
  char* findTagString(const char* key, int n);
  int findTagInt(const char* key, int n);
  float findTagFloat(const char* key, int n);
  // Removes the first matching tag; the list stays null-terminated.
  void removeTag(const char* key);

  // Stores the table and resolves it when its stamp is stale.
  void setResource(resourceMap* map);

  // One step of the shared movement by a velocity in units per second
  // (gamecore/objects/objmove.h): the result bits kMoveBlocked, kMovePushed
  // and kMoveLanded. ignore (may be null) is not collided with.
  int genericMove(Point3 velocity, GameObject* ignore);

  // The object's own random numbers: 0 to 65,535; the same scaled to
  // [0, 1); a point inside the unit sphere.
  int eRand();
  float eRandf();
  void eRandv(Point3* out);
  Point3 eRandv();

  // Every object lives in a block of the pools. A full pool gives null and
  // the new-expression builds nothing.
  static void* operator new(std::size_t size) noexcept;
  static void* operator new(std::size_t, void* block) noexcept { return block; }
  static void operator delete(void* p);
  static void operator delete(void*, void*) noexcept {}

  ListHead listReference;  // back-links of the delete and always-draw lists (and followers)
  ListHead runReference;   // back-link of the run list holding the object
  ListHead gridReference;  // back-link of the grid cell or off-grid list
  uint32_t flags = 0;
  Point3 pos = {0, 0, 0};
  float radius = 24.0f;    // collision cylinder
  float height = 72.0f;
  resourceMap* resMap = nullptr;
  uint8_t cullRadius = 25;  // half-width of the draw-culling box
  uint8_t cullHeight = 73;
  char** tags = nullptr;
  float zVel = 0.0f;
  const char* className = nullptr;  // the name the object was created under; not a copy
  int16_t yaw = 0;
  float smoothZ = 0.0f;
  float smoothZVel = 0.0f;
  uint32_t randState = 0;
};
static_assert(sizeof(GameObject) <= kBlockSize0, "a bare object fits the smallest pool");

// The clone of an object of class T: a copy in a pool block of its own (the
// copy constructors leave the link heads empty); null when no block is free.
template <class T>
GameObject* objectCopyOf(const T& source) {
  void* block = GameObject::operator new(sizeof(T));
  return block ? new (block) T(source) : nullptr;
}

// Resolves a resource table when its stamp differs from resourceFrame.
void objectResolveResourceMap(GameObject::resourceMap* map);

// Tag lookups on any tag list (a null list gives null or 0).
char* objectFindTagString(char** tags, const char* key, int n);
int objectFindTagInt(char** tags, const char* key, int n);
// Strips a leading double quote and everything from the next one, in place.
void objectRemoveQuotations(char* s);
// 0 when s begins with prefix ignoring case, otherwise 1.
int strticmp(const char* s, const char* prefix);
// Case folding of keys and names: A to Z only.
inline char objectFoldLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
