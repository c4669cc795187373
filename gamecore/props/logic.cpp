/*
 * Level logic objects that turn a poke, a trigger or a player's presence into script actions or
 * damage. A lever, when its throw ends, and a counter, when it crosses its target, fire through
 * fireActions and so obey the one-way tags; a timer passes its stored value straight to
 * objectDoMyActions. Lever and Timer sit on the run list only while something is pending, while
 * Trap stays on the slow list. Lever and Counter save their state through the byte helpers at the
 * top, whose order and offsets must match between save and load.
 */
#include "gamecore/props/logic.h"

#include <cstdio>
#include <cstring>

#include "gamecore/graphics/model.h"
#include "gamecore/kernel/emath.h"
#include "gamecore/kernel/text.h"
#include "gamecore/objects/attack.h"
#include "gamecore/objects/object.h"
#include "gamecore/objects/objfind.h"
#include "gamecore/player/player.h"
#include "gamecore/player/playerobj.h"
#include "gamecore/props/fxkit.h"
#include "gamecore/props/hazardkit.h"
#include "gamecore/sound/sound.h"

// The order matters: Lever::msg_draw takes entry 1 as the model and entry 2 as the texture. The
// null entry ends the list.
GameObject::resourceMap leverResMap[] = {{"lever.lmp"}, {"lever.vif"}, {"lever.tex"}, {nullptr}};

namespace {
// The logic objects keep their bytes little-endian whatever the host.
void putU32(uint8_t* b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint32_t getU32(const uint8_t* b) {
  // Each byte is widened to unsigned before shifting; as a plain int, a top byte of 128 or more
  // would be shifted into the sign bit.
  return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 | static_cast<uint32_t>(b[2]) << 16 |
         static_cast<uint32_t>(b[3]) << 24;
}
void putF32(uint8_t* b, float v) {
  uint32_t u;
  std::memcpy(&u, &v, 4);
  putU32(b, u);
}
float getF32(const uint8_t* b) {
  const uint32_t u = getU32(b);
  float v;
  std::memcpy(&v, &u, 4);
  return v;
}
}  // namespace

// ---- Lever ----------------------------------------------------------------------------------
Lever::Lever(Point3 p, short y, char** tagList) : GameObject(p, leverResMap, tagList) {
  yaw = y;
  flags |= kObjPassable | kObjPokeable;
  direction = 1;
}
Lever::~Lever() = default;
GameObject* Lever::clone() { return objectCopyOf(*this); }

// Eases the throw in and out with 3t^2 - 2t^3: t of 0 gives -7000, 0.25 gives -4812, 0.5 gives 0
// and 1 gives 7000.
int Lever::handleAngle(float t) { return static_cast<int>(-7000.0f + 14000.0f * (3.0f * t * t - 2.0f * t * t * t)); }

int Lever::msg_getPokeName(uint16_t* text, int player) {
  Player* who = playerGetObject(player);
  const Point3 at = who ? who->pos : pos;
  const int a = yaw - 16384;
  // Projects the player's offset onto the lever's axis and flips the sign with the direction, so
  // from the same spot the word changes after each throw. Without a player the offset is zero and
  // the text is "PushLever".
  const float s = ((at.x - pos.x) * icos(a) + (at.y - pos.y) * isin(a)) * static_cast<float>(direction);
  pokeNameCopy(text, textGetString(s > 0.0f ? "PullLever" : "PushLever"));
  return 1;
}

void Lever::msg_poke(int) {
  // Not pokeable again until msg_run finishes the throw, so a second poke cannot be offered
  // halfway.
  flags &= ~kObjPokeable;
  char name[32];
  std::snprintf(name, sizeof name, "game_leverpull%d.anm", 1 + (eRand() & 1));
  if (AnimationHeader* s = fxSequence(name)) soundPlaySequence(s, this, 1.0f);
  objectAddToRunList(this);
  moving = 1;
}

void Lever::msg_run() {
  if (!moving) return;
  // Moves 0.03 per run, so a full throw takes 34 runs either way before it passes the end and is
  // clamped.
  throwPos += static_cast<float>(direction) * 1.5f * 0.02f;
  if (throwPos < 1.0f && throwPos >= 0.0f) return;
  throwPos = throwPos >= 1.0f ? 1.0f : 0.0f;
  objectRemoveFromRunList(this);
  moving = 0;
  // Fires before the direction flips, because the direction just travelled decides the value: 1
  // towards the far end, 0 on the way back.
  fireActions(this, direction == 1 ? 1 : 0);
  direction = static_cast<int8_t>(-direction);
  // A lever with a one-way tag stays unpokeable after its first throw.
  if (!hazardOneWay(this)) flags |= kObjPokeable;
}

void Lever::msg_draw() {
  auto* model = static_cast<_modelHeader*>(resMap ? resMap[1].resource : nullptr);
  if (!model) return;
  Matrix34 m;
  matMakeTransYaw(&m, pos, yaw);
  matRot(reinterpret_cast<Matrix33*>(&m), 0, static_cast<short>(handleAngle(throwPos)));
  modelDraw(model, static_cast<_texture*>(resMap[2].resource), 3, pos, &m, nullptr, ~0ul, nullptr, 0);
}

int Lever::msg_save(void* buffer) {
  auto* b = static_cast<uint8_t*>(buffer);
  putF32(b, throwPos);
  putU32(b + 4, flags);
  // A direction of -1 is stored as byte 255; msg_load reads it back as signed and takes any value
  // that is not negative as 1.
  b[8] = static_cast<uint8_t>(direction);
  b[9] = static_cast<uint8_t>(moving);
  return kSaveBytes;
}

int Lever::msg_load(void* data, int size) {
  if (size < kSaveBytes) return -1;
  const auto* b = static_cast<const uint8_t*>(data);
  throwPos = getF32(b);
  // The stored word keeps its place in the record, but only whether the
  // lever can still be used comes from it: the card must not make a lever
  // pass for a player or a creature.
  flags = (flags & ~kObjPokeable) | (getU32(b + 4) & kObjPokeable);
  direction = static_cast<int8_t>(b[8]) < 0 ? -1 : 1;
  moving = static_cast<int8_t>(b[9] != 0);
  // A lever saved in mid-throw goes back on the run list, so it finishes the throw and fires its
  // actions after loading.
  if (moving) objectAddToRunList(this);
  return kSaveBytes;
}

GameObject* makeLever(Point3 pos, int yaw, char** tags) { return new Lever(pos, static_cast<short>(yaw), tags); }

// ---- Counter --------------------------------------------------------------------------------
Counter::Counter(Point3 p, char** tagList) : GameObject(p, nullptr, tagList) { flags |= kObjPassable | kObjNoGridDraw; }
Counter::~Counter() = default;
GameObject* Counter::clone() { return objectCopyOf(*this); }

void Counter::msg_trigger(int on) {
  // The string lookup tells a missing tag, which means 1, from a count given as 0.
  const int target = findTagString("count", 0) ? findTagInt("count", 0) : 1;
  bool fire;
  if (on) {
    // Fires only on reaching the target going up, and below only on leaving it going down. With
    // count 2, three on triggers fire once, at the second; three off triggers then fire once, also
    // at the second, as the count drops from 2 to 1.
    fire = ++count == target;
  } else {
    fire = count == target;
    --count;
  }
  if (fire) fireActions(this, on);
}

int Counter::msg_save(void* buffer) {
  putU32(static_cast<uint8_t*>(buffer), static_cast<uint32_t>(count));
  return 4;
}
int Counter::msg_load(void* data, int size) {
  if (size < 4) return -1;
  count = static_cast<int32_t>(getU32(static_cast<const uint8_t*>(data)));
  return 4;
}

GameObject* makeCounter(Point3 pos, char** tags) { return new Counter(pos, tags); }

// ---- Timer ----------------------------------------------------------------------------------
Timer::Timer(Point3 p, char** tagList) : GameObject(p, nullptr, tagList) { flags |= kObjPassable | kObjNoGridDraw; }
Timer::~Timer() = default;
GameObject* Timer::clone() { return objectCopyOf(*this); }

void Timer::msg_trigger(int on) {
  // A new trigger during the wait restarts the full time and replaces the value to be sent.
  objectAddToRunList(this);
  value = on;
  framesLeft = 50 * findTagInt("time", 0);
}

void Timer::msg_run() {
  // A time of 2 sets 100 and fires on the 100th run; a time of 0 fires on the first run.
  if (--framesLeft > 0) return;
  objectRemoveFromRunList(this);
  objectDoMyActions(this, value);
}

GameObject* makeTimer(Point3 pos, char** tags) { return new Timer(pos, tags); }

// ---- PokeReflector --------------------------------------------------------------------------
PokeReflector::PokeReflector(Point3 p, char** tagList) : GameObject(p, nullptr, tagList) {
  flags |= kObjPassable | kObjNoGridDraw | kObjPokeable;
}
PokeReflector::~PokeReflector() = default;
GameObject* PokeReflector::clone() { return objectCopyOf(*this); }

int PokeReflector::msg_getPokeName(uint16_t* text, int player) {
  text[0] = 0;
  char* name = findTagString("target", 0);
  // The busy mark breaks loops: if two reflectors name each other, the second call into the first
  // finds it busy and returns 0 with empty text.
  GameObject* target = name && !busy ? objectFindObject(name) : nullptr;
  if (!target) return 0;
  busy = 1;
  const int kind = target->msg_getPokeName(text, player);
  busy = 0;
  return kind;
}

void PokeReflector::msg_poke(int player) {
  char* name = findTagString("target", 0);
  if (!name || busy) return;
  GameObject* targets[16];
  objectFindObject(name, targets, 16);
  busy = 1;
  // Pokes at most 15 targets, one fewer than the array holds, and stops at the first null.
  for (int i = 0; i < 15 && targets[i]; ++i) targets[i]->msg_poke(player);
  busy = 0;
}

GameObject* makePokeReflector(Point3 pos, char** tags) { return new PokeReflector(pos, tags); }

// ---- Trap -----------------------------------------------------------------------------------
Trap::Trap(Point3 p, short, char**) : GameObject(p, nullptr, nullptr) {
  radius = 24.0f;
  flags |= kObjPassable | kObjNoGridDraw | kObjUntraceable | kObjNeverTarget | kObjNeverSaved;
  objectAddToSlowRunList(this);
}
Trap::~Trap() = default;
GameObject* Trap::clone() { return objectCopyOf(*this); }
void Trap::msg_draw() {}

void Trap::msg_run() {
  GameObject* found[128];
  objectFindInBox({pos.x - radius, pos.y - radius, pos.z - radius}, {pos.x + radius, pos.y + radius, pos.z + radius},
                  found, 128);
  int8_t now[4] = {0, 0, 0, 0};
  for (int i = 0; found[i]; ++i) {
    GameObject* o = found[i];
    // A player who cannot be targeted counts as outside, so one who becomes targetable while
    // standing here is hit as if just entering.
    if (!(o->flags & kObjPlayer) || (o->flags & kObjNeverTarget)) continue;
    for (int p = 0; p < 4; ++p) {
      if (playerGetObject(p) != o) continue;
      now[p] = 1;
      // Only entering hurts: a player found on three checks in a row is attacked on the first.
      // Leaving for one check clears the mark, and coming back hurts again.
      if (!inside[p]) gameAttackResolver(o, this, 20.0f, 30.0f, 10000, 0, 0, 0, nullptr, false);
    }
  }
  std::memcpy(inside, now, sizeof inside);
}

GameObject* makeTrap(Point3 pos, short yaw, char** tags) { return new Trap(pos, yaw, tags); }

// ---- Blocker --------------------------------------------------------------------------------
Blocker::Blocker(Point3 p, short y, char** tagList) : GameObject(p, nullptr, tagList) {
  radius = 24.0f;
  yaw = y;
  if (findTagString("radius", 0)) radius = static_cast<float>(findTagInt("radius", 0));
  // Read after "radius", so "radius2" wins when both are set. Testing for the tag first lets an
  // explicit 0 replace the default of 24.
  if (findTagString("radius2", 0)) radius = static_cast<float>(findTagInt("radius2", 0));
  if (findTagInt("standable", 0) != 0) {
    flags |= kObjStandableTop;
    height = 1.0f;
  }
  // A radius of 0 turns the blocker off: nothing is stopped or traced by it.
  if (radius == 0.0f) flags |= kObjPassable | kObjUntraceable | kObjNoBlock;
  flags |= kObjNoGridDraw;
}
Blocker::~Blocker() = default;
GameObject* Blocker::clone() { return objectCopyOf(*this); }

GameObject* makeBlocker(Point3 pos, short yaw, char** tags) { return new Blocker(pos, yaw, tags); }

// ---- TestLocation ---------------------------------------------------------------------------
TestLocation::TestLocation(Point3 p, short, char** tagList) : GameObject(p, nullptr, tagList) {
  static int32_t next = 0;
  static char name[] = "testLoc";
  flags |= kObjPassable | kObjNoGridDraw;
  // Numbers follow the order of creation from 0 and are not reused, since the static counter only
  // grows.
  number = next++;
  objectAddString(name, this);
}
// Must use the same name as the constructor, so that the name table does not keep an entry for a
// destroyed object.
TestLocation::~TestLocation() { objectRemoveString(const_cast<char*>("testLoc"), this); }
GameObject* TestLocation::clone() { return objectCopyOf(*this); }
