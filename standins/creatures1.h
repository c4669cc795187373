// Stand-in declarations of creatures I that the object system uses before
// that subsystem is built (see README.md). The real subsystem replaces this
// header and creatures1.cpp.
#pragma once

#include <cstdint>

#include "gamecore/graphics/anim.h"
#include "gamecore/kernel/list.h"
#include "gamecore/objects/gameobj.h"

class Spell;

constexpr uint64_t kCreatureGone = uint64_t{1} << 41;

// The base of every monster, NPC and the player: here only what the object
// queries and the combat resolver read and write of it.
class Creature : public GameObject {
 public:
  // Sets the creature flag (0x20), the yaw and both hit-point fields.
  Creature(Point3 position, short yaw, GameObject::resourceMap* map, float hitPoints, char** tags);
  // Destroys the attached spells.
  ~Creature() override;
  // Non-zero when the creature regards the other object as an enemy.
  virtual int isEnemy(GameObject* other);
  // Attaches a running spell; the creature destroys it with itself.
  void addSpell(Spell* spell);

  float health = 0.0f;
  float maxHealth = 0.0f;
  // The creature's 64-bit flag word: immunity and resistance bits 0x2-0x100,
  // 0x200 frontal block, 0x800 invulnerable, bits 34-40 body material; bit 41
  // (kCreatureGone) is set, with object flags 0x4002, when a dying creature
  // vanishes.
  uint64_t creatureFlags = 0;
  int8_t creatureType = 0;  // 16 undead, 18 insect
  int16_t armour = 0;       // the defence the combat resolver weighs accuracy against
  // Fire, cold, poison, disease, magic: 1.0 immune, negative extra damage.
  float resistances[5] = {0, 0, 0, 0, 0};
  float fireLevel = 0.0f, coldLevel = 0.0f, shockLevel = 0.0f, poisonLevel = 0.0f;
  int16_t poisonDamage[2] = {0, 0};
  float dotDamage = 0.0f;  // damage collected by accumulating attacks
  int32_t reflectCount = 0;  // above 0: solid hits of undead attackers are reflected
  int32_t riposte = 0;       // non-zero: a monster counters blows
  int32_t effectStartFrame = 0;
  int32_t effectMarks[16] = {};
  ListHead spells;  // running spells
  // Non-zero: the creature deflects missiles with the dodge skill's creature
  // chance.
  int32_t deflectMissiles = 0;
  // The pose that the shadow points follow: the animation and the scale.
  AnimationState8 animState;
  float scale = 1.0f;
  // A player object's player number (object flag 0x40); the real `Player`
  // keeps it. -1 on every other creature.
  int32_t playerNumber = -1;
};

// The final boss: with its invulnerability switch set nothing hurts it.
class Vorthane : public Creature {
 public:
  Vorthane(Point3 position, short yaw, char** tags);
  int32_t invulnerable = 0;
};

// ---- the entity factory's makers of creatures I ----------------------------------
// Each stands for building its class in place (recorded as "make <Class>" with its
// whole-number and name arguments); the stand-in builds no object and answers null.
class Minion;
GameObject* makeAntQueen(Point3 pos, short yaw, char** tags);
GameObject* makeCat(Point3 pos, short yaw, char** tags);
GameObject* makeDemon(Point3 pos, short yaw, char** tags);
GameObject* makeFireFly(Point3 pos, short yaw, char** tags);
GameObject* makeGnomeNavigator(Point3 pos, short yaw, char** tags);
GameObject* makeMermaid(Point3 pos, short yaw, char** tags);
GameObject* makeScorpion(Point3 pos, short yaw, char** tags);
GameObject* makeSeaMonster(Point3 pos, short yaw, char** tags);
GameObject* makeSmallSpider(Point3 pos, short yaw, char** tags);
GameObject* makeSpiderQueen(Point3 pos, short yaw, char** tags);
GameObject* makeTuskmar(Point3 pos, short yaw, char** tags);
GameObject* makeWraith(Point3 pos, short yaw, char** tags);
GameObject* makeWebTrap(Point3 pos, short yaw, char** tags);
GameObject* makeGenerator(Point3 pos, short yaw, char** tags);
GameObject* makeCritter(char* name, Point3 pos, short yaw, char** tags);
GameObject* makeAnt(Point3 pos, short yaw, char** tags, char* name, char variant);
GameObject* makeBadger(Point3 pos, short yaw, char** tags, int snow);
GameObject* makeBlackWidow(Point3 pos, short yaw, char** tags, char* name);
GameObject* makeCloudGiant(Point3 pos, short yaw, char** tags, char* name);
GameObject* makeMudgrell(Point3 pos, short yaw, char** tags, char* name);
GameObject* makeGnome(Point3 pos, short yaw, char** tags, char* name);
GameObject* makeLavaMonster(Point3 pos, short yaw, char** tags, char* name);
GameObject* makeCyclops(Point3 pos, short yaw, char** tags, int grey);
GameObject* makeFireBeetle(Point3 pos, short yaw, char** tags, int kind);
GameObject* makeGhoul(Point3 pos, short yaw, int blue, char** tags);
GameObject* makeSoul(Point3 pos, short yaw, char** tags, Minion* minion);
