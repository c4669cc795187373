/*
 * Supplies what level objects share: tag lookup, resource tables, entry into and removal from the
 * object manager's structures, message defaults that do nothing, prompt text and private random
 * numbers. The constructor resolves the class table, links the object into the grid and registers
 * each of its name tags; the destructor walks the same tags to unregister them before it unlinks
 * the object. The tag list is kept by pointer, not copied, so it must outlive the object.
 */
#include "gamecore/objects/gameobj.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "gamecore/kernel/lump.h"
#include "gamecore/objects/object.h"
#include "gamecore/objects/objfind.h"
#include "gamecore/kernel/emath.h"

namespace {

// A tag matches when its first characters equal the folded key exactly and
// the next one is "=". The caller's key text is never written.
bool tagMatches(const char* tag, const char* key) {
  // Only the key is folded, so a tag key containing capitals never matches. A tag shorter than the
  // key fails at its terminator, before anything past it is read. The "=" test stops the key
  // "name" from matching "names=x".
  size_t i = 0;
  for (; key[i]; ++i)
    if (tag[i] != objectFoldLower(key[i])) return false;
  return tag[i] == '=';
}

char** findTag(char** tags, const char* key, int n) {
  if (!tags) return nullptr;
  for (char** t = tags; *t; ++t) {
    // n drops only on a match, because && skips the decrement otherwise: n = 1 passes over the
    // first match and returns the second.
    if (tagMatches(*t, key) && n-- == 0) return t;
  }
  return nullptr;
}

}  // namespace

// ---- tags -------------------------------------------------------------------------

char* objectFindTagString(char** tags, const char* key, int n) {
  char** t = findTag(tags, key, n);
  // Points into the tag text itself, just past the "=": for "name=ant" it skips 4 + 1 characters.
  // An empty value gives an empty string, not null.
  return t ? *t + std::strlen(key) + 1 : nullptr;
}

int objectFindTagInt(char** tags, const char* key, int n) {
  char* value = objectFindTagString(tags, key, n);
  // A missing tag and a value that is not a number both give 0; callers that must tell them apart
  // need findTagString.
  return value ? std::atoi(value) : 0;
}

char* GameObject::findTagString(const char* key, int n) { return objectFindTagString(tags, key, n); }
int GameObject::findTagInt(const char* key, int n) { return objectFindTagInt(tags, key, n); }

float GameObject::findTagFloat(const char* key, int n) {
  char* value = objectFindTagString(tags, key, n);
  return value ? static_cast<float>(std::atof(value)) : 0.0f;
}

void GameObject::removeTag(const char* key) {
  char** t = findTag(tags, key, 0);
  if (!t) return;
  // Moves each later pointer down one place, the closing null included. The list is edited in
  // place, so everyone holding it sees the change, and the tag's text is not freed.
  for (; *t; ++t) t[0] = t[1];
}

void objectRemoveQuotations(char* s) {
  if (s[0] != '"') return;
  // The detour through a copy is needed because strcpy must not be given overlapping strings. At
  // most 511 characters are kept, and the result is always shorter than s, so it fits back.
  char copy[512];
  size_t n = 0;
  for (const char* p = s + 1; *p && n < sizeof copy - 1; ++p) copy[n++] = *p;
  copy[n] = 0;
  if (char* quote = std::strchr(copy, '"')) *quote = 0;
  std::strcpy(s, copy);
}

int strticmp(const char* s, const char* prefix) {
  for (size_t i = 0; prefix[i]; ++i)
    if (objectFoldLower(s[i]) != objectFoldLower(prefix[i])) return 1;  // s ending early differs here too
  return 0;
}

// ---- resources -----------------------------------------------------------------------

void objectResolveResourceMap(GameObject::resourceMap* map) {
  // The table is shared by all objects of a class, so the lookups run once per resourceFrame value
  // and later calls return here.
  if (!map || map[0].stamp == resourceFrame) return;
  for (GameObject::resourceMap* row = map + 1; map[0].name && row->name; ++row)
    row->resource = lumpFindResource(map[0].name, row->name);
  map[0].stamp = resourceFrame;
}

void GameObject::setResource(resourceMap* map) {
  resMap = map;
  objectResolveResourceMap(map);
}

// ---- construction -------------------------------------------------------------------

GameObject::GameObject(Point3 p, resourceMap* map, char** tagList) {
  // Fields are set before objectAddToGrid so that it receives a filled object. A derived
  // constructor runs after this one, so flags it sets are not yet there when the object is linked.
  flags = 0;
  pos = p;
  radius = 24.0f;
  height = 72.0f;
  cullRadius = 25;
  cullHeight = 73;
  className = nullptr;
  setResource(map);
  objectAddToGrid(this);
  tags = tagList;
  // Advances the shared generator and seeds the object from its upper 16 bits, so the order of
  // creation affects which seed an object gets.
  randNext(&syncRandState);
  randState = syncRandState >> 16;
  for (int n = 0; char* name = findTagString("name", n); ++n) objectAddString(name, this);
}

GameObject::~GameObject() {
  for (int n = 0; char* name = findTagString("name", n); ++n) objectRemoveString(name, this);
  listDestroy(&gridReference);
  listDestroy(&runReference);
  listDestroy(&listReference);
}

// noexcept makes the new-expression test for null and skip the constructor; without it,
// construction would run on a null block.
void* GameObject::operator new(std::size_t size) noexcept { return blockAlloc(static_cast<int>(size)); }
void GameObject::operator delete(void* p) { blockFree(p); }

// ---- the base operations: nothing to do -------------------------------------------------

void GameObject::msg_hurt(float, GameObject*, int) {}
void GameObject::msg_trigger(int) {}
void GameObject::msg_run() {}
void GameObject::msg_draw() {}
void GameObject::msg_collision(GameObject*) {}
void GameObject::msg_route(int) {}
int GameObject::msg_load(void*, int) { return 0; }
AnimationState* GameObject::propAnimation() { return nullptr; }
int GameObject::msg_save(void*) { return 0; }
void GameObject::msg_collisionWorld(Point3) {}
void GameObject::msg_moveCollision(GameObject**) {}
void GameObject::msg_alert(int, float, Point3, GameObject*) {}
int GameObject::msg_getPokeName(uint16_t*, int) { return 0; }

void pokeNameCopy(uint16_t* out, const uint16_t* text) {
  // Emptying the buffer first makes the append start at 0, and a null text leaves an empty string.
  if (!out) return;
  out[0] = 0;
  pokeNameAppend(out, text);
}
void pokeNameAppend(uint16_t* out, const uint16_t* text) {
  if (!out) return;
  int i = 0;
  while (i < kPokeNameChars - 1 && out[i]) ++i;
  // i stops at 255, which leaves room for the terminator: with 250 characters present, 5 more are
  // taken.
  for (int j = 0; text && text[j] && i < kPokeNameChars - 1; ++j) out[i++] = text[j];
  out[i] = 0;
}
void pokeNameAppend(uint16_t* out, const char* text) {
  if (!out) return;
  int i = 0;
  while (i < kPokeNameChars - 1 && out[i]) ++i;
  // The cast keeps characters above 0x7F positive; where char is signed, 0xE9 would otherwise
  // widen to 0xFFE9.
  for (int j = 0; text && text[j] && i < kPokeNameChars - 1; ++j) out[i++] = static_cast<uint8_t>(text[j]);
  out[i] = 0;
}
void GameObject::msg_poke(int) {}
_modelHeader* GameObject::getModel() { return nullptr; }

// Copies exactly a GameObject, so a derived class must override this to keep its own members.
GameObject* GameObject::clone() { return objectCopyOf(*this); }

// ---- random numbers -----------------------------------------------------------------

int GameObject::eRand() { return randNext(&randState); }

float GameObject::eRandf() { return static_cast<float>(eRand()) * (1.0f / 65536.0f); }

void GameObject::eRandv(Point3* out) {
  float x, y, z;
  // Draws points in the cube from -1 to 1 until one lies in the sphere, about two tries on
  // average, which spreads them evenly through the volume. The length varies, so callers needing a
  // direction must normalise it. Each try uses three random numbers, so the object's sequence
  // advances by a varying amount.
  do {
    // Maps 0 to -1, 32,768 to 0 and 65,535 to just under 1.
    x = static_cast<float>(eRand()) / 65536.0f * 2.0f - 1.0f;
    y = static_cast<float>(eRand()) / 65536.0f * 2.0f - 1.0f;
    z = static_cast<float>(eRand()) / 65536.0f * 2.0f - 1.0f;
  } while (x * x + y * y + z * z > 1.0f);
  *out = Point3{x, y, z};
}

Point3 GameObject::eRandv() {
  Point3 p;
  eRandv(&p);
  return p;
}
