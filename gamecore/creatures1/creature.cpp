// The creature itself: construction, combat numbers from the difficulty, the
// state filter every kind's setState starts with, the save record, talking,
// bosses and cut-scene sleep.
#include "gamecore/creatures1/creature.h"

#include <cmath>
#include <cstring>

#include "gamecore/graphics/model.h"
#include "gamecore/graphics/particle.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/kernel/text.h"
#include "gamecore/net/net.h"
#include "gamecore/objects/game.h"
#include "gamecore/objects/gametasks.h"
#include "gamecore/objects/object.h"
#include "gamecore/objects/objfind.h"
#include "gamecore/objects/objrecord.h"
#include "gamecore/objects/script.h"
#include "gamecore/player/shop.h"
#include "gamecore/objects/scriptnatives.h"
#include "gamecore/player/player.h"
#include "gamecore/skills/registry.h"
#include "gamecore/kernel/emath.h"
#include "gamecore/ui/frontend.h"
#include "gamecore/ui/dialog.h"
#include "gamecore/ui/cutscene.h"

Creature* creaturePlayer[4] = {nullptr, nullptr, nullptr, nullptr};
int32_t gameCreatureThinkSpinner = 0;

ParticleDef trailParticleSpark(200, 200, 150, 300, 200, 175, 100, 0, 2.0f, 5.0f, -20.0f, 1, 2, 2, nullptr);
ParticleDef slamParticle(228, 150, 150, 150, 255, 0, 0, 0, -8.0f, 15.0f, -0.0f, 2, 2, 6, nullptr);

Creature::Creature(Point3 position, short y, GameObject::resourceMap* map, float hitPoints, char** tagList)
    : GameObject(position, map, tagList) {
  flags |= kObjCreature;
  yaw = y;
  health = maxHealth = hitPoints;
  homePos = position;
  homeYaw = y;
  smoothZ = position.z;
  route[0] = {-1, -1};
  // Hands out consecutive slots, wrapping from 255 to 0, so that creatures built one after another
  // take their thinkTurn8 and thinkTurn32 turns on different frames.
  thinkSlot = static_cast<uint8_t>(gameCreatureThinkSpinner);
  gameCreatureThinkSpinner = (gameCreatureThinkSpinner + 1) & 0xFF;
  if (!cutMode) {
    if (char* s = findTagString("initScript", 0)) scriptStart(s);
  }
  // Any nonzero mode makes setStateProcessing refuse to wander.
  if (int w = findTagInt("wait", 0)) mode = static_cast<int8_t>(w);
  if (findTagInt("hide", 0)) {
    mode = 3;
    objectRemoveFromGrid(this);
  }
  if (char* s = findTagString("ShowName", 0)) {
    showName = s;
    flags |= kObjPokeable;
  }
  if (findTagInt("dead", 0)) damageTaken = 1000.0f;
  if (int r = findTagInt("HomeRange", 0)) homeRange = static_cast<float>(r);
  // The tag is a percentage: 150 gives a scale of 1.5.
  if (int s = findTagInt("Scale", 0)) scale = static_cast<float>(s) * 0.01f;
  // Has to be set in the base constructor, because setParameters and finishConstruction, called
  // later by the derived one, both test it.
  if (findTagInt("MiniBoss", 0)) creatureFlags |= kCreatureMiniboss;
  if (findTagString("light1", 0) || findTagString("light2", 0) || findTagString("ambient", 0))
    creatureFlags |= kCreatureOwnLights;
}

// A network copy: the links are not shared (ListHead copies empty), the
// animation state takes its own copy.
Creature::Creature(const Creature& o) = default;

Creature::~Creature() {
  // The creature owns its spells, and the loop deletes each one while walking the list, hence the
  // safe iterator.
  for (ListSafeIterator it(&spells, 0); it.current(); it.next()) {
    Spell* s = static_cast<Spell*>(it.currentObject());
    delete s;
  }
  listDestroy(&spells);
  listDestroy(&lastAttacker);
  listDestroy(&enemy);
  // Clears the player slot too, so that lookups by player number find null and not a destroyed
  // creature.
  for (Creature*& p : creaturePlayer)
    if (p == this) p = nullptr;
}

GameObject* Creature::clone() { return objectCopyOf(*this); }

void* Creature::resource(int row) const {
  // Row 0 yields null like a missing map. There is no upper check, so the caller must pass a row
  // that the map has.
  if (!resMap || row < 1) return nullptr;
  return resMap[row].resource;
}

_modelHeader* Creature::getModel() { return static_cast<_modelHeader*>(resource(1)); }

// Called at the end of a derived constructor, not from the base one, so that the virtual
// initMiniboss, getModel and setState reach the derived versions and the fields they use are
// already set.
void Creature::finishConstruction() {
  if (creatureFlags & kCreatureMiniboss) initMiniboss();
  if (_modelHeader* m = getModel()) {
    int lo[3], hi[3];
    modelGetBoundingBox(m, -1L, &lo[0], &lo[1], &lo[2], &hi[0], &hi[1], &hi[2]);
    float h = static_cast<float>(hi[2] - lo[2]);
    // Flat models still get a height of 60, which makes cullHeight 61 and replaces the value the
    // derived constructor chose.
    if (h < 60.0f) h = 60.0f;
    height = h;
    cullHeight = static_cast<uint8_t>(static_cast<int>(h) + 1);
  }
  // A body placed dead goes through the normal death state, then jumps to the end of the animation
  // so that it is not seen falling.
  if (findTagInt("dead", 0)) {
    creatureFlags |= kCreatureSpawnedDead;
    setState(kStateDead);
    animSetToEndFullyBlended(&anim);
  }
}

// Turns a kind's relative levels into numbers for this world. The miniboss and player factors are
// applied first, so they pass through the powers below: two players multiply hp by 1.35 and
// xpLevel by 2 before the curves flatten or steepen them.
void Creature::setParameters(float hp, float armourLevel, float damageLevel, float attackLevel, float xpLevel,
                             int setHealth) {
  if (creatureFlags & kCreatureMiniboss) {
    hp *= 15.0f;
    damageLevel *= 1.3f;
    attackLevel *= 3.0f;
    xpLevel *= 7.0f;
  }
  if (nmPlayers >= 2) {
    xpLevel *= static_cast<float>(nmPlayers);
    hp *= 1.0f + 0.35f * static_cast<float>(nmPlayers - 1);
  }
  if (setHealth) {
    const int r = eRand();
    // For hp 9 at worldDifficulty 1, 9 to the power 0.8 is about 5.8, so the factor of 18 to 23
    // gives roughly 104 to 133 health before the difficulty multiplier.
    float h = static_cast<float>(18 + r % 6) * std::pow(hp * worldDifficulty, 0.8f);
    if (gameDifficulty == 2) h *= 1.5f;
    if (gameDifficulty == 3) h *= 2.0f;
    health = maxHealth = h;
  }
  armour = static_cast<int16_t>(armourLevel * 12.0f * worldDifficulty);
  const float d = std::pow(worldDifficulty, 1.1f);
  minDamage = static_cast<int16_t>(damageLevel * d);
  maxDamage = static_cast<int16_t>(2.0f * damageLevel * d);
  // Keeps the range at least one wide after truncation: a damageLevel of 0.4 at worldDifficulty 1
  // gives 0 and 0, and the maximum becomes 1.
  if (maxDamage < minDamage + 1) maxDamage = static_cast<int16_t>(minDamage + 1);
  attackRating = static_cast<int16_t>(worldDifficulty * 12.0f * attackLevel);
  experience = std::pow(xpLevel * worldDifficulty, 1.322f) * 8.0f;
  if (findTagInt("dead", 0)) health = 0.0f;
}

float creatureBossHPScale() {
  float k = 1.0f;
  switch (gameDifficulty) {
    case 0: k = 0.7f; break;
    case 2: k = 1.3f; break;
    case 3: k = 5.0f; break;
    default: k = 1.0f; break;
  }
  // The extra factor applies to exactly two players; at difficulty 3 they get 5.0 * 1.7 = 8.5.
  return nmPlayers == 2 ? k * 1.7f : k;
}

// Returns 1 to refuse the change, or 0 to go on with *s, which may have been replaced. Pursuit is
// granted only when bExitStatePersueIdle agrees; otherwise the creature waits in kStatePursueIdle,
// whose run code asks again.
int Creature::setStateProcessing(int* s) {
  if (mode != 0 && *s == kStateWander) return 1;
  if (*s == kStatePursue && !bExitStatePersueIdle()) *s = kStatePursueIdle;
  return 0;
}

void Creature::setState(int s) { state = static_cast<int16_t>(s); }
int Creature::initMiniboss() {
  minibossIndex = 1;
  return 1;
}
const char* Creature::getMinibossName() { return "Dorun The Great"; }
int Creature::getSkillRank(int) { return 0; }
void Creature::msg_trigger(int) {
  if (!showName) return;
  char* script = findTagString("dialogScript", 0);
  if (script && DLG_SetMutex() == 0) scriptStart(script);
}

// ---- the exact-class registry --------------------------------------------------------
namespace {
constexpr int kClassEntries = 64;
CreatureClassEntry classEntries[kClassEntries];
int classEntryCount = 0;
}  // namespace

// Registering a type twice merges the roles into one entry, and a null applies keeps the earlier
// predicate. Once all 64 entries are taken, a new type is ignored.
void creatureRegisterClass(const std::type_info& type, int roles, int (*applies)(const GameObject*, int)) {
  for (int i = 0; i < classEntryCount; ++i)
    if (*classEntries[i].type == type) {
      classEntries[i].roles |= roles;
      if (applies) classEntries[i].applies = applies;
      return;
    }
  if (classEntryCount < kClassEntries) classEntries[classEntryCount++] = {&type, roles, applies};
}

int creatureClassHasRole(const GameObject* o, int role) {
  if (!o) return 0;
  // typeid gives the object's dynamic class, so a subclass does not inherit its parent's roles.
  // Where an entry has a predicate, that decides for the single object, as with bosses that are so
  // only by a flag.
  const std::type_info& t = typeid(*o);
  for (int i = 0; i < classEntryCount; ++i)
    if (*classEntries[i].type == t && (classEntries[i].roles & role))
      return classEntries[i].applies ? classEntries[i].applies(o, role) : 1;
  return 0;
}

int isBoss(GameObject* o) {
  if (!o || !(o->flags & kObjCreature)) return 0;
  if (static_cast<Creature*>(o)->creatureFlags & kCreatureMiniboss) return 1;
  return creatureClassHasRole(o, kRoleBoss) ? 1 : 0;
}

// ---- the save record -----------------------------------------------------------------
namespace {
// Writes the low byte first whatever the host's byte order: 258 becomes 2, 1, 0, 0.
void putI32(uint8_t* p, int32_t v) {
  const uint32_t u = static_cast<uint32_t>(v);
  p[0] = static_cast<uint8_t>(u);
  p[1] = static_cast<uint8_t>(u >> 8);
  p[2] = static_cast<uint8_t>(u >> 16);
  p[3] = static_cast<uint8_t>(u >> 24);
}
int32_t getI32(const uint8_t* p) {
  return static_cast<int32_t>(p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24));
}
}  // namespace

// The layout has optional parts and no markers, so msg_load must read the same fields under the
// same conditions. The base record is 16 bytes; a dead creature adds 4 for its animation name and
// a miniboss adds 8, for 28 at most.
int Creature::msg_save(void* buffer) {
  uint8_t* out = static_cast<uint8_t*>(buffer);
  int n = 0;
  putI32(out + n, chunkSelection), n += 4;
  putI32(out + n, static_cast<int32_t>(health)), n += 4;
  putI32(out + n, showName ? objectSaveAddToStringPool(showName) : -1), n += 4;
  if (health <= 0.0f) {
    int32_t name = -1;
    // The top animation is saved by its name in the resource map, because a pointer would mean
    // nothing in a later session.
    AnimationHeader* top = anim.count > 0 ? anim.slots[anim.count - 1].anim : nullptr;
    if (top && resMap)
      for (int row = 1; resMap[row].name; ++row)
        if (resMap[row].resource == top) {
          name = objectSaveAddToStringPool(resMap[row].name);
          break;
        }
    putI32(out + n, name), n += 4;
  }
  if (creatureFlags & kCreatureMiniboss) {
    putI32(out + n, static_cast<int32_t>(maxHealth)), n += 4;
    putI32(out + n, minibossIndex), n += 4;
  }
  out[n++] = static_cast<uint8_t>(mode);
  uint8_t fb = 0;
  if (creatureFlags & kCreatureGenerated) fb |= 1;
  if (creatureFlags & kCreatureSpawnedDead) fb |= 2;
  if (creatureFlags & kCreatureFollowAhead) fb |= 4;
  if (creatureFlags & kCreatureFollowBehind) fb |= 8;
  out[n++] = fb;
  out[n++] = 0;
  out[n++] = 0;
  return n;
}

// Reads only inside the record (the loader pads it with zeros to the
// class's longest record): a word past its end reads as 0.
int Creature::msg_load(void* data, int size) {
  const uint8_t* in = static_cast<const uint8_t*>(data);
  int n = 0;
  auto word = [&](int32_t absent) {
    int32_t v = n + 4 <= size ? getI32(in + n) : absent;
    n += 4;
    return v;
  };
  auto byte = [&]() {
    uint8_t v = n < size ? in[n] : 0;
    ++n;
    return v;
  };
  chunkSelection = word(0);
  health = static_cast<float>(word(0));
  const int32_t nameIndex = word(-1);
  showName = nameIndex == -1 ? nullptr : objectSaveGetFromStringPool(nameIndex);
  setActiveChunks();
  if (health <= 0.0f) {
    // Assigned directly and not through setState, whose death case in a derived class may drop
    // treasure again.
    state = kStateDead;
    flags |= kObjSaveDisposable | kObjNeverTarget | kObjPassable;
    objectRemoveFromRunList(this);
    const int32_t animName = word(-1);
    const char* wanted = animName == -1 ? nullptr : objectSaveGetFromStringPool(animName);
    if (wanted && resMap) {
      for (int row = 1; resMap[row].name; ++row)
        if (std::strcmp(resMap[row].name, wanted) == 0) {
          if (resMap[row].resource) {
            animInitState(&anim);
            animAdd(&anim, static_cast<AnimationHeader*>(resMap[row].resource), 4);
            animSetToEnd(&anim);
            // The flag is raised just around death(), so that code run from there can tell a
            // restored body from a fresh kill.
            loadingDead = true;
            death();
            loadingDead = false;
          }
          break;
        }
    }
    if (creatureClassHasRole(this, kRoleOrcBody)) cullRadius = 70;
  }
  // The miniboss flag is not in the record; it must already be set from the creature's tag, or the
  // bytes after this point would be read at the wrong offset.
  if (creatureFlags & kCreatureMiniboss) {
    maxHealth = static_cast<float>(word(0));
    minibossIndex = static_cast<int8_t>(word(0) & 0xFF);
  }
  mode = static_cast<int8_t>(byte());
  const uint8_t fb = byte();
  if (fb & 1) creatureFlags |= kCreatureGenerated;
  if (fb & 2) creatureFlags |= kCreatureSpawnedDead;
  if (fb & 4) creatureFlags |= kCreatureFollowAhead;
  if (fb & 8) creatureFlags |= kCreatureFollowBehind;
  // Steps over the two zero bytes that msg_save writes last, so that the returned length matches.
  n += 2;
  return n;
}

// ---- talking --------------------------------------------------------------------------

int Creature::msg_getPokeName(uint16_t* text, int p) {
  if (text) text[0] = 0;
  Creature* who = p >= 0 && p < 4 ? creaturePlayer[p] : nullptr;
  if (!showName || !who || (creatureFlags & (kCreatureFollowAhead | kCreatureFollowBehind))) return 0;
  if (creatureClassHasRole(this, kRoleNoTalkWhenDead) && (flags & kObjNeverTarget)) return 0;
  Point3 d = {who->pos.x - pos.x, who->pos.y - pos.y, who->pos.z - pos.z};
  const float len = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
  // With the player at the very same point d stays zero, and the facing test below then fails for
  // the default cone.
  if (len > 0.0f) d = {d.x / len, d.y / len, d.z / len};
  // The cone is a cosine: the default 0.5 admits players within 60 degrees of the creature's
  // facing.
  const float cone = findTagString("talkCone", 0) ? findTagFloat("talkCone", 0) : 0.5f;
  // Answered before the facing test, so an occupied shop can be joined from any side.
  if (findTagInt("shop", 0) && gameSomeoneInShop()) {
    pokeNameCopy(text, textGetString("UpToShop"));
    return 1;
  }
  if (d.x * icos(yaw) + d.y * isin(yaw) <= cone) return 0;
  // One slot more than the limit of 64, for the null that ends the list.
  GameObject* found[65];
  objectFindInBox({pos.x - 180.0f, pos.y - 180.0f, pos.z - 180.0f}, {pos.x + 180.0f, pos.y + 180.0f, pos.z + 180.0f},
                  found, 64);
  for (int i = 0; found[i]; ++i) {
    GameObject* o = found[i];
    if (!(o->flags & kObjCreature) || (o->flags & (kObjNeverTarget | kObjPlayer | kObjFriendly))) continue;
    Creature* c = static_cast<Creature*>(o);
    // One hostile creature inside the box, 180 each way, blocks talking: the text then says so but
    // the result is still 0. Charmed and friendly creatures do not count.
    if (c->charmTime == 0 && !(c->creatureFlags & kCreatureFriendly)) {
      pokeNameCopy(text, textGetString("CannotTalk"));
      return 0;
    }
  }
  pokeNameCopy(text, textGetString("TalkTo"));
  pokeNameAppend(text, " ");
  pokeNameAppend(text, textGetString(showName));
  return 1;
}

void Creature::msg_poke(int p) {
  Creature* who = p >= 0 && p < 4 ? creaturePlayer[p] : nullptr;
  if (!showName || !who) return;
  if (findTagInt("shop", 0) && gameSomeoneInShop()) {
    if (netPlayerIsLocal(p)) shopStart(p, 0, 1);
    return;
  }
  const float dx = who->pos.x - pos.x, dy = who->pos.y - pos.y;
  // Only the sign matters here, so the vector is not normalised: any player in the front
  // half-plane passes, a wider test than the default cone.
  if (dx * icos(yaw) + dy * isin(yaw) > 0.0f && DLG_SetMutex() == 0) {
    activePlayer = p;
    if (char* script = findTagString("dialogScript", 0)) scriptStart(script);
  }
}

// ---- cut-scene sleep ------------------------------------------------------------------
void sleepMonster(GameObject* o) {
  // The mask comparison accepts creatures that are not players.
  if (!o || (o->flags & (kObjCreature | kObjPlayer)) != kObjCreature) return;
  Creature* c = static_cast<Creature*>(o);
  // A creature already in some other mode is left alone, so waking can clear bit 16 without losing
  // a mode that was set by a tag.
  if (c->mode != 0) return;
  c->mode = 16;
  if (c->state != kStateDead) c->setState(kStateIdle);
  listDestroy(&c->enemy);
}

void wakeMonster(GameObject* o) {
  if (!o || (o->flags & (kObjCreature | kObjPlayer)) != kObjCreature) return;
  Creature* c = static_cast<Creature*>(o);
  c->mode = static_cast<int8_t>(c->mode & ~16);
}

namespace creature {
void sleepMonsters() { objectIterateRunLists(sleepMonster); }
void wakeMonsters() { objectIterateRunLists(wakeMonster); }
}  // namespace creature

void Creature::setEnemy(GameObject* o) {
  if (!o) {
    listDestroy(&enemy);
    return;
  }
  // Setting the same enemy again keeps the existing link; a different one drops the old link
  // first, so the list holds at most one target.
  if (enemyObject() != o) listDestroy(&enemy);
  if (enemy.empty()) listOnewayLink(&enemy, &o->listReference, o);
}

// True when the low three bits of frame and slot agree: slot 5 gets frames 5, 13, 21 and so on.
bool Creature::thinkTurn8() const { return ((frameNm ^ thinkSlot) & 7) == 0; }
bool Creature::thinkTurn32() const { return ((frameNm ^ thinkSlot) & 31) == 0; }

// ---- the level's state hash -----------------------------------------------------------
namespace {
uint64_t hashState = 0;
void mix(uint64_t v) {
  // Each step depends on the state so far, so the order of the mixed values counts as well as the
  // values.
  hashState ^= v + 0x9E3779B97F4A7C15ull + (hashState << 6) + (hashState >> 2);
}
uint32_t bitsOf(float f) {
  uint32_t u;
  // Copies the exact bits, so even the smallest difference between two floats changes the hash.
  std::memcpy(&u, &f, 4);
  return u;
}
void hashObject(GameObject* o) {
  mix(bitsOf(o->pos.x) | static_cast<uint64_t>(bitsOf(o->pos.y)) << 32);
  mix(bitsOf(o->pos.z) | static_cast<uint64_t>(static_cast<uint16_t>(o->yaw)) << 32);
  mix(o->randState | static_cast<uint64_t>(o->flags) << 32);
  if (o->flags & kObjCreature) {
    Creature* c = static_cast<Creature*>(o);
    // Packs health into the low 32 bits, state into the next 16 and the low 16 bits of clock into
    // the top.
    mix(bitsOf(c->health) | static_cast<uint64_t>(static_cast<uint16_t>(c->state)) << 32 |
        static_cast<uint64_t>(static_cast<uint16_t>(c->clock)) << 48);
  }
}
}  // namespace

uint64_t creatureStateHash() {
  // Restarts from a fixed value, as hashState is shared with the hashObject callback, which
  // receives only the object. Equal hashes therefore need the same objects in the same run-list
  // order, and the same syncRandState.
  hashState = 0xCBF29CE484222325ull;
  objectIterateRunLists(hashObject);
  mix(syncRandState);
  return hashState;
}
