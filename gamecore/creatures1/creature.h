// The base of every monster, NPC and the player: hit points and combat
// numbers, home and roaming range, enemy and attacker, the kind's state
// number, the animation state, status effects, attached spells, talking and
// the level-save record; and the AI toolkit the kinds call from msg_run
// (moving and steering, routing, senses, damage, death, drawing, upkeep).
#pragma once

#include <cstdint>
#include <typeinfo>

#include "gamecore/graphics/anim.h"
#include "gamecore/kernel/emath.h"
#include "gamecore/kernel/list.h"
#include "gamecore/objects/gameobj.h"
#include "gamecore/props/props.h"

class Spell;
struct _modelHeader;
struct _texture;
struct _drawRecord;
struct ParticleDef;
namespace item {
struct description;
}

// creatureFlags bits, each under the one name used for it everywhere: what
// the base, the combat resolver and the kinds do with it.
constexpr uint64_t kCreatureMiniboss = uint64_t{1} << 0;  // tag "MiniBoss"
// How the damage number shows a blow of each kind: resisted or immune.
constexpr uint64_t kCreatureResistsPierce = uint64_t{1} << 1;
constexpr uint64_t kCreatureImmunePierce = uint64_t{1} << 2;
constexpr uint64_t kCreatureResistsSlash = uint64_t{1} << 3;
constexpr uint64_t kCreatureImmuneSlash = uint64_t{1} << 4;
constexpr uint64_t kCreatureResistsBlow = uint64_t{1} << 5;
constexpr uint64_t kCreatureImmuneBlow = uint64_t{1} << 6;
// Blows with the no-number-on-shy attack flag show no damage number on it.
constexpr uint64_t kCreatureShy = uint64_t{1} << 8;
// Guarding: the combat resolver stops blows from the front.
constexpr uint64_t kCreatureFrontalBlock = uint64_t{1} << 9;
constexpr uint64_t kCreatureStaggers = uint64_t{1} << 10;  // a hit often staggers it
// Not a target (isEnemy refuses it) and out of reach of the combat resolver.
constexpr uint64_t kCreatureNotTarget = uint64_t{1} << 11;
// The hit effect, the first of these that is set: a hit shows ice, a spirit
// flash, dust or sparks (with a metal sound); insect ichor with insect gore;
// slime with slime gore, and the body bursts into slime chunks.
constexpr uint64_t kCreatureInsectGore = uint64_t{1} << 12;
constexpr uint64_t kCreatureSlimeGore = uint64_t{1} << 13;
constexpr uint64_t kCreatureIceHits = uint64_t{1} << 14;
constexpr uint64_t kCreatureSpiritHits = uint64_t{1} << 15;
constexpr uint64_t kCreatureDustHits = uint64_t{1} << 16;
constexpr uint64_t kCreatureSparkHits = uint64_t{1} << 17;
constexpr uint64_t kCreatureBleeds = uint64_t{1} << 18;
constexpr uint64_t kCreatureSoulMark = uint64_t{1} << 19;  // set on the souls; nothing reads it
// No water checks while moving: the flying kinds.
constexpr uint64_t kCreatureNoWater = uint64_t{1} << 20;
constexpr uint64_t kCreatureNoShadow = uint64_t{1} << 21;
constexpr uint64_t kCreatureFollowAhead = uint64_t{1} << 22;
constexpr uint64_t kCreatureFollowBehind = uint64_t{1} << 23;
// Made by a generator or raised by a spell: kept by the save record, and its
// body sinks or crumbles away at death.
constexpr uint64_t kCreatureGenerated = uint64_t{1} << 24;
constexpr uint64_t kCreatureNoRootMove = uint64_t{1} << 25;
constexpr uint64_t kCreatureFriendly = uint64_t{1} << 26;
constexpr uint64_t kCreaturePath = uint64_t{1} << 27;
constexpr uint64_t kCreatureWideActivation = uint64_t{1} << 28;
// Never frozen, disintegrated or blown apart: no body effects at death.
constexpr uint64_t kCreatureNoBodyEffects = uint64_t{1} << 29;
constexpr uint64_t kCreatureOwnLights = uint64_t{1} << 30;
constexpr uint64_t kCreatureOnBossMeter = uint64_t{1} << 31;
constexpr uint64_t kCreatureSpawnedDead = uint64_t{1} << 32;
// The material a blow sounds on ("hit_flesh" when none of these is set).
constexpr uint64_t kCreatureSoundFlesh = uint64_t{1} << 33;
constexpr uint64_t kCreatureSoundCloth = uint64_t{1} << 34;
constexpr uint64_t kCreatureSoundLeather = uint64_t{1} << 35;
constexpr uint64_t kCreatureSoundChain = uint64_t{1} << 36;
constexpr uint64_t kCreatureSoundPlate = uint64_t{1} << 37;
constexpr uint64_t kCreatureSoundStone = uint64_t{1} << 38;
constexpr uint64_t kCreatureSoundExoskeleton = uint64_t{1} << 39;
constexpr uint64_t kCreatureSoundBone = uint64_t{1} << 40;
// The body has gone: burst into chunks, frozen into ice or crumbled away.
constexpr uint64_t kCreatureGone = uint64_t{1} << 41;

// State numbers the base knows; every other number is the kind's own.
enum : int {
  kStateIdle = 0,
  kStateWander = 1,
  kStatePursue = 3,
  kStatePursueIdle = 5,
  kStateHit = 8,
  kStateStunned = 9,
  kStateDead = 10,
};

// The kinds' pools: a creature with its kind's fields fits the large block.
template <class T>
constexpr bool creatureFitsPool() {
  return sizeof(T) <= static_cast<size_t>(kBlockSize2);
}

class Creature : public GameObject {
 public:
  Creature(Point3 position, short yaw, GameObject::resourceMap* map, float hitPoints, char** tags);
  Creature(const Creature& other);
  ~Creature() override;

  // ---- construction and set-up ----
  void finishConstruction();
  void setParameters(float hitPointLevel, float armourLevel, float damageLevel, float attackLevel,
                     float experienceLevel, int setHealth);
  int setStateProcessing(int* state);
  void root(int frames) { rootTime = static_cast<int16_t>(frames); }
  void creatureGetParams() {}
  int bExitStatePersueIdle() const { return rootTime == 0; }

  // ---- GameObject messages ----
  void msg_hurt(float damage, GameObject* attacker, int kinds) override;
  void msg_trigger(int on) override;
  void msg_route(int result) override;
  int msg_load(void* record, int size) override;
  int msg_save(void* record) override;
  int msg_getPokeName(uint16_t* text, int player) override;
  void msg_poke(int player) override;
  GameObject* clone() override;
  _modelHeader* getModel() override;
  AnimationState* propAnimation() override { return &anim; }

  // ---- the creature's own virtual operations ----
  virtual void runSpells(Point3 centre);
  virtual int initMiniboss();
  virtual const char* getMinibossName();
  virtual int isEnemy(GameObject* other);
  virtual void updateEnemy();
  virtual short turnToFace(int away, Point3 target);
  virtual void setState(int s);
  virtual void death();
  virtual void setActiveChunks();
  virtual void stun(int frames);
  virtual void confuse(int frames);
  virtual int getSkillRank(int skill);

  // ---- locomotion and steering ----
  int move2(Point3 velocity);
  // The physical part of a move (collision with the world and objects,
  // gravity, ground), without the root motion and water of move2.
  int moveStep(Point3 velocity);
  void move(Point3 step) { genericMove(step, nullptr); }
  int turnToFaceEnemy();
  int steerToPosition(Point3 target);
  void slideBack(float factor);
  float pathIsClear(Point3 from, short yaw, float length);
  float pathIsClearForRadius(Point3 from, float halfWidth, short yaw, float length);
  short findClearPath(Point3 from, short yaw, char turnPositive, float lengthFactor);
  int objectIsCrowded(GameObject* target, float zoneDistance, float probeLength, int wasCrowded);

  // ---- routing, pursuit and flight ----
  void plotRoute(Point3 goal, float range, float shootRange, int kind);
  Point3 getCurrentRoutePoint();
  int getNextRoutePoint(Point3* out, Point3 goal, float range, float shootRange, int kind);
  void resetRouting();
  int steerAndRouteToPosition(Point3 target);
  int steerAndRouteToEnemy();
  void persue2(GameObject* target, float unused, float reach, float shootRange);
  void flee2(GameObject* from);
  Point3 getSmartRandomDestination(int radius);
  int smartWander();
  int bFarFromHome();

  // ---- perception and targeting ----
  int pointInZone(Point3 p, float minDist, float maxDist, short yaw, short halfAngle);
  int objectInZone(GameObject* object, float range, short halfAngle);
  int enemyInZone(float range, short halfAngle) { return objectInZone(enemyObject(), range, halfAngle); }
  int enemyInZone2(float minDist, float maxDist, short yaw, short halfAngle, float lead, int ignoreFlagged);
  GameObject* alternateEnemyInZone(float minDist, float maxDist, short yaw, short halfAngle);
  GameObject* ISeeDeadPeople(float range);
  short creatureFindLeadYaw(GameObject* target, float projectileSpeed);
  int findEnemyLeadPosition(float projectileSpeed, Point3* out);
  int objectActivationCheck(int radius);

  // ---- damage and hit reactions ----
  void newDamageHandler(_modelHeader* model);
  int produceMeleeDamage(float reach, int minDamage, int maxDamage, int attackRating, int kinds,
                         item::description* weapon);
  void produceGeneralDamage(float minDistance, float maxDistance, short yaw, short arc, int minDamage,
                            int maxDamage, int attackRating, int kinds, item::description* weapon);
  void creatureSlamEffect(Creature* target, int row);
  void charm(int frames);
  void addSpell(Spell* spell);
  Spell* checkIfSpellIsRunning(const std::type_info& kind);
  void terminateSpell(const std::type_info& kind);

  // ---- death and treasure ----
  void dropTreasure(Point3 position, int n, float a, float b, float gold, float goldChance, float itemLevel,
                    float itemChance, const char* itemName);

  // ---- drawing and animation ----
  _drawRecord* draw(_modelHeader* model, _texture* texture, _modelHeader* shadowModel);
  void runStandardGlow();
  // Tints the light by the two orb timers and counts them down.
  void applyOrbTints();
  int creatureAdvanceAnimation(float step);
  void setAnimEventFlags(int row, int flag1, float time1, int flag2, float time2, int flag3, float time3,
                         int flag4, float time4);

  // ---- per-frame upkeep: 0, the kinds go on with their frame ----
  int everyFrame(_modelHeader* model);

  // The linked enemy and last attacker, or null.
  // ---- the steps the beasts share ----
  // Blend to / play once the animation of a resource row; a missing row
  // changes nothing.
  void blendToRow(int row, float time, int animFlags);
  void oneShotRow(int row, float blendIn, float blendOut, int animFlags);
  // The end of a beast's construction: the body's chunks from its chunk
  // selection, the idle row as the only animation, the slow run list.
  void startBeast(int idleRow);
  // An enemy within 400 all round or within 500 in the arc ahead.
  int enemySighted(short frontArc) { return enemyInZone(400.0f, 32767) || enemyInZone(500.0f, frontArc); }
  // The idle and wander states of a hunting beast: a sighted enemy ends them
  // (idle pursues; wander falls back to idle, which pursues on its next
  // frame) and idle wanders once its timer passes. 1 when the state was one
  // of them.
  int runIdleOrWander(short frontArc);
  // Sets off to a random spot within radius of home on a root-motion loop.
  void startWander(int radius, int row, float blendTime);
  // The death run every beast shares: off the run list once the death
  // animation holds its end.
  void leaveRunListWhenDeathEnds();

  GameObject* enemyObject() const { return enemy.first ? static_cast<GameObject*>(enemy.first->object) : nullptr; }
  // Keeps who struck last: a missile's owner rather than the missile.
  void rememberAttacker(GameObject* attacker);
  GameObject* lastAttackerObject() const {
    return lastAttacker.first ? static_cast<GameObject*>(lastAttacker.first->object) : nullptr;
  }
  void setEnemy(GameObject* o);
  // The resolved resource of a resource-map row, or null.
  void* resource(int row) const;
  AnimationHeader* animationRow(int row) const { return static_cast<AnimationHeader*>(resource(row)); }
  // On the creature's 8-frame (32-frame) think turn.
  bool thinkTurn8() const;
  bool thinkTurn32() const;

  // ---- fields, in their order ----
  int8_t minibossIndex = 0;
  int32_t pathTimer = 0;
  uint8_t pathPointIndex = 0;
  int8_t followPlayer = -1;
  float resistances[5] = {0, 0, 0, 0, 0};
  float effectAmbient[4] = {0, 0, 0, 0};
  int16_t glowColour[4] = {0, 0, 0, 0};
  // The glow effect's ramped colours: the model's ambient offset and the halo.
  float glowTint[4] = {0, 0, 0, 0};
  float glowColor[4] = {0, 0, 0, 0};
  int16_t flashColour[4] = {0, 0, 0, 0};
  int8_t glowType = 0;
  uint64_t creatureFlags = 0;
  float turnSpeed = 0.0f;
  int8_t creatureType = 0;  // 16 undead, 18 insect
  float speed = 0.0f;
  Point2 rootMotion = {0, 0};
  int16_t rootYaw = 0;
  float damageTaken = 0.0f;
  float dotDamage = 0.0f;
  int16_t minDamage = 0, maxDamage = 0;
  int16_t attackRating = 0;
  int32_t kindData[3] = {0, 0, 0};
  float experience = 0.0f;
  float scale = 1.0f;
  float modelOffset = 0.0f;
  int16_t armour = 0;
  int32_t active = 0;
  int32_t wasActive = 0;
  int32_t chunkSelection = 0;
  int32_t bornFrame = 0;
  int32_t effectStartFrame = 0;
  int32_t stateTimer = 0;
  Point3 routeGoal = {-1.0f, -1.0f, 0.0f};
  Point3 destination = {0, 0, 0};
  int16_t turnVelocity = 0;
  AnimationState8 anim;
  uint64_t activeChunks = ~uint64_t{0};
  float health = 0.0f;
  float maxHealth = 0.0f;
  int8_t inWater = 0;
  uint8_t thinkSlot = 0;
  int8_t mode = 0;
  int16_t state = 0;
  ListHead enemy;
  struct RoutePoint {
    int32_t x, y;
  };
  RoutePoint route[16] = {};
  int32_t routeIndex = 0;
  int32_t routePointTimer = 0;
  int32_t routeFailures = 0;
  Point3 progressPos = {0, 0, 0};
  int32_t progressTime = 0;
  int32_t stuckMode = 0;
  int32_t stuckUntil = 0;
  uint32_t hurtKinds = 0;
  int16_t hurtYaw = 0;
  ListHead lastAttacker;
  float hurtForce = 0.0f;
  Point3 steerOffset = {0, 0, 0};
  int32_t avoidSide = 0;
  Point3 homePos = {0, 0, 0};
  float homeRange = 1000.0f;
  int16_t charmTime = 0;
  int32_t warCryTime = 0;  // frames a war cry stays in force
  int16_t rootTime = 0;
  int16_t confuseTime = 0;
  int16_t homeYaw = 0;
  int8_t slowAmount = 0;
  int32_t stunUntil = 0;
  int32_t clock = 0;
  int32_t lastHurtFrame = 0;
  Point2 lastStep = {0, 0};
  FxCreatureState fx;
  float fireLevel = 0.0f, coldLevel = 0.0f, shockLevel = 0.0f, poisonLevel = 0.0f;
  float secondDotLevel = 0.0f, convertLevel = 0.0f;
  int16_t poisonDamage[2] = {0, 0};
  int16_t secondDotDamage[2] = {0, 0};
  ListHead spells;
  char* showName = nullptr;
  // Cut scenes' marks: 0x1 an actor of the running scene, 0x4 removed for it,
  // 0x8 hidden by a scene.
  uint8_t cutSceneFlags = 0;
  int32_t effectMarks[16] = {};
  // Set while msg_load restores a dead body: death() then drops no item.
  bool loadingDead = false;

  // What the combat resolver and the missiles read beside the fields above.
  int32_t reflectCount = 0;     // above 0: solid hits of undead attackers are reflected
  int32_t riposte = 0;          // non-zero: a monster counters blows
  int32_t deflectMissiles = 0;  // non-zero: missiles are deflected with the dodge skill's creature chance
  int32_t playerNumber = -1;    // a player object's player number (object flag 0x40); -1 elsewhere
  // Positive while an unholy aura protects the creature; the two glow
  // timers (a life orb's red and blue tints, the glowing feats); the frame
  // the hold counter (rootTime) was last set.
  float unholyAura = 0.0f;
  int16_t glowTimer[2] = {0, 0};
  int32_t rootStart = 0;
};

// The strength (0 to 100) of an orb tint with that many frames left: full
// until the last kOrbTintFade frames, then falling evenly to 0.
constexpr int kOrbTintFade = 25;
int16_t creatureOrbTintLevel(int timer);

// The creature of each player slot (object flag 0x40), or null; a player's
// creature registers itself here.
extern Creature* creaturePlayer[4];

// Builds a creature kind in a pool block; null when the pool is full.
template <class T, class... Args>
GameObject* creatureMake(Args&&... args) {
  static_assert(creatureFitsPool<T>(), "a creature fits the large object block");
  void* block = GameObject::operator new(sizeof(T));
  return block ? new (block) T(static_cast<Args&&>(args)...) : nullptr;
}
// The think slot each new creature takes (wrapping at 256).
extern int32_t gameCreatureThinkSpinner;
// The particles of the hit sparks and of the slam stream.
extern ParticleDef trailParticleSpark;
extern ParticleDef slamParticle;

int isBoss(GameObject* object);
float creatureBossHPScale();
// Living non-player creatures in the box centre ± halfSize.
namespace creature {
int numInRegion(Point3 centre, float halfSize);
void sleepMonsters();
void wakeMonsters();
}  // namespace creature
void sleepMonster(GameObject* object);
void wakeMonster(GameObject* object);

int8_t getClosestLivingPlayer(Point3 p, float range);
void sendAlertMessage(int kind, float range, Point3 p, GameObject* source);
Point3 wallAndObjectSteering(Creature* creature, float lookAhead, float width, GameObject* goal);
void RandomTeleportSpell(GameObject* object, Point3* faceTo, float distance);
void setDirLight(short yaw, short pitch, short red, short green, short blue, float flicker, bool secondary);
void setAnimEventFlagsResMap(GameObject::resourceMap* map, int row, int flag1, float time1, int flag2, float time2,
                             int flag3, float time3, int flag4, float time4);

// The exact-class registry: each class's file registers the class names
// the base's exact-class tests know (boss kinds), so classes not built yet
// need nothing.
enum CreatureClassRole : int {
  kRoleBoss = 1,            // a boss kind
  kRoleBossDrops = 2,       // drops the boss list
  kRoleVorthaneDrops = 4,   // drops the final boss's list
  kRoleOrcBody = 8,         // a body restored dead is culled wider
  kRoleNoTalkWhenDead = 16, // no talking once it is no target
};
struct CreatureClassEntry {
  const std::type_info* type;
  int roles;
  // For classes whose role depends on the object (a variant field): null means always.
  int (*applies)(const GameObject* o, int role);
};
void creatureRegisterClass(const std::type_info& type, int roles, int (*applies)(const GameObject*, int) = nullptr);
int creatureClassHasRole(const GameObject* o, int role);
struct CreatureClassRegistration {
  CreatureClassRegistration(const std::type_info& type, int roles, int (*applies)(const GameObject*, int) = nullptr) {
    creatureRegisterClass(type, roles, applies);
  }
};

// A hash of the level's objects (positions, yaws, states, health, random
// states) for determinism checks and replays.
uint64_t creatureStateHash();
