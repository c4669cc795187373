/*
 * Runs an unseen spawner as a small state machine. While idle it looks for a player ahead and, on
 * finding one, enters the running state, which makes one creature at a time and waits on the link
 * in spawned before making the next. Triggers bypass that machine and call the same factory step
 * directly. The state and the count are what its save record holds.
 */
#include "gamecore/creatures1/generator.h"

#include <cstring>

#include "gamecore/kernel/gameloop.h"
#include "gamecore/objects/objfind.h"
#include "gamecore/objects/object.h"
#include "gamecore/objects/objrecord.h"
#include "gamecore/world/route.h"
#include "gamecore/world/world.h"

Generator::Generator(Point3 position, short y, char** tagList) : Creature(position, y, nullptr, 8.0f, tagList) {
  cullRadius = 20;
  radius = 20.0f;
  bornFrame = frameNm;
  flags |= kObjPassable | kObjNeverTarget;
  creatureFlags |= kCreatureFriendly;
  damageTaken = 0.0f;
  active = 0;
  state = 0;
  setParameters(1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1);
  spawnClass = findTagString("generator", 0);
  if (findTagInt("triggerable", 0)) generatorFlags |= kGeneratorTriggerable;
  if (findTagInt("radiustrigger", 0)) generatorFlags |= kGeneratorProximity;
  maxSpawns = 4;
  spawnCount = 0;
  objectAddToSlowRunList(this);
  // Folds and compares one letter at a time up to the closing zero, so "Ant" matches and "ants"
  // does not. The && chain stops at the first mismatch, so a shorter name is not read past its
  // end.
  if (spawnClass && objectFoldLower(spawnClass[0]) == 'a' && objectFoldLower(spawnClass[1]) == 'n' &&
      objectFoldLower(spawnClass[2]) == 't' && spawnClass[3] == 0)
    generatorFlags |= kGeneratorProximity;
}

Generator::~Generator() { listDestroy(&spawned); }

// One creature of the class at the generator's place, marked to be kept by
// the save record; null when the factory makes nothing.
GameObject* Generator::makeOne() {
  if (!spawnClass) return nullptr;
  GameObject* o = objectCreateByName(spawnClass, pos, yaw, nullptr);
  if (o && (o->flags & kObjCreature)) static_cast<Creature*>(o)->creatureFlags |= kCreatureGenerated;
  return o;
}

void Generator::msg_run() {
  if (everyFrame(nullptr)) return;
  if (!objectActivationCheck(600)) return;
  if (state == kStateIdle) {
    // A generator that is triggerable but has no proximity flag stays idle here; only msg_trigger
    // makes its creatures.
    if (!(generatorFlags & kGeneratorProximity) && (generatorFlags & kGeneratorTriggerable)) return;
    GameObject* hit = nullptr;
    const float h = worldHitscanWithObjects(world, {pos.x, pos.y, pos.z + 10.0f},
                                            {icos(yaw) * 500.0f, isin(yaw) * 500.0f, 0.0f}, 1.1f, this, &hit, 0, 0);
    if (h > 0.0f && h < 1.0f && hit && (hit->flags & kObjPlayer)) {
      setState(kGeneratorRunning);
      return;
    }
    // The box search runs only when the low three bits of frameNm and thinkSlot agree, one frame
    // number in eight.
    if (!(generatorFlags & kGeneratorProximity) || ((frameNm ^ thinkSlot) & 7)) return;
    const Point3 c = {pos.x + 200.0f * icos(yaw), pos.y + 200.0f * isin(yaw), pos.z};
    // One slot more than the search may fill, zeroed, so the list ends in null.
    GameObject* found[129] = {};
    objectFindInBox({c.x - 200.0f, c.y - 200.0f, c.z - 200.0f}, {c.x + 200.0f, c.y + 200.0f, c.z + 200.0f}, found, 128);
    for (int i = 0; i < 128 && found[i]; ++i)
      if ((found[i]->flags & kObjPlayer) && !(found[i]->flags & kObjNeverTarget)) {
        setState(kGeneratorRunning);
        break;
      }
  } else if (state == kGeneratorRunning) {
    if (GameObject* last = spawnedObject())
      if (!(last->flags & kObjNeverTarget)) return;
    // A failed makeOne still raises spawnCount, so a class the factory cannot make ends the series
    // after maxSpawns tries.
    if (spawnCount >= maxSpawns) return;
    listDestroy(&spawned);
    GameObject* o = makeOne();
    if (o && (o->flags & kObjCreature)) listOnewayLink(&spawned, &o->listReference, o);
    ++spawnCount;
  }
}

void Generator::msg_trigger(int n) {
  // This creature is neither linked into spawned nor counted, so it does not delay or shorten the
  // running series.
  if (generatorFlags & kGeneratorTriggerable) makeOne();
  Creature::msg_trigger(n);
}

void Generator::setState(int s) {
  if (setStateProcessing(&s)) return;
  // Tested after setStateProcessing, which gets the address of s and may change it.
  if (s == kStatePursueIdle || s == kStateHit || s == kStateStunned || s == kStateDead) return;
  state = static_cast<int16_t>(s);
}

int Generator::msg_save(void* record) {
  auto* b = static_cast<uint8_t*>(record);
  const int32_t words[2] = {state, spawnCount};
  for (int w = 0; w < 2; ++w)
    for (int i = 0; i < 4; ++i) b[w * 4 + i] = static_cast<uint8_t>(static_cast<uint32_t>(words[w]) >> (8 * i));
  return 8;
}

int Generator::msg_load(void* record, int size) {
  const auto* b = static_cast<const uint8_t*>(record);
  auto word = [&](int at) {
    uint32_t v = 0;
    // Bytes beyond size read as 0: a four-byte record restores the state and leaves spawnCount at
    // 0.
    for (int i = 0; i < 4; ++i) v |= (at + i < size ? uint32_t{b[at + i]} : 0u) << (8 * i);
    return static_cast<int32_t>(v);
  };
  state = static_cast<int16_t>(word(0) & 0xFFFF);
  spawnCount = word(4);
  return 8;
}

GameObject* makeGenerator(Point3 pos, short yaw, char** tags) { return creatureMake<Generator>(pos, yaw, tags); }

GameObject* Generator::clone() { return objectCopyOf(*this); }
