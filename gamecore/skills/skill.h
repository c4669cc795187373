// The ability system's two bases: Skill, the read-only description of one
// ability (its text stem, kind, recast and ten ramps) with one singleton per
// ability in the registry `skills`, and Spell, the running effect of an
// ability in a creature's spell list. Beside them the small toolkit every
// ability shares: ramp rounding, the damage upper bound, the glow setter,
// points in the unit sphere, the homing turn and the mote swarm.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "gamecore/kernel/emath.h"
#include "gamecore/kernel/list.h"

class Creature;
class GameObject;
class Spell;
struct _texture;

// ---- the registry's ids ---------------------------------------------------------------
// Entry 0 (no skill) and entry 62 (the end mark) are null.
constexpr int kSkillCount = 63;
enum : int {
  kSkillWizardBeam = 1,
  kSkillDodge = 2,
  kSkillResistPoison = 3,
  kSkillDiseaseBolt = 4,
  kSkillDiseaseShield = 5,
  kSkillDiseaseTrail = 6,
  kSkillFireStormSpell = 7,
  kSkillFireFlares = 8,
  kSkillRiposte = 9,
  kSkillBlessed = 10,
  kSkillSummonSkeleton = 11,
  kSkillLightningWeapons = 12,
  kSkillFireWeapons = 13,
  kSkillColdWeapons = 14,
  kSkillUndeadShield = 15,
  kSkillHolyStrike = 16,
  kSkillHammerOfWrath = 17,
  kSkillConeOfFire = 18,
  kSkillRegeneration = 19,
  kSkillBlindingLight = 20,
  kSkillRepulseUndead = 21,
  kSkillDismissUndead = 22,
  kSkillFrostShock = 23,
  kSkillPoisonRain = 24,
  kSkillDiseaseWeapons = 25,
  kSkillPoisonWeapons = 26,
  kSkillHateBeam = 27,
  kSkillBallOfHate = 28,
  kSkillDiseaseEffect = 29,
  kSkillHateEffect = 30,
  kSkillClericRoot = 31,
  kSkillEntangle = 32,
  kSkillRangerCriticalHit = 33,
  kSkillShieldBash = 34,
  kSkillCharge = 35,
  kSkillDarkness = 36,
  kSkillShock = 37,
  kSkillGroundPound = 38,
  kSkillConvertEnemy = 39,
  kSkillConvertUndead = 40,
  kSkillCyclone = 41,
  kSkillHarmTouch = 42,
  kSkillFireArrow = 43,
  kSkillColdArrow = 44,
  kSkillPoisonArrow = 45,
  kSkillMultiFire = 46,
  kSkillExplodeArrow = 47,
  kSkillArchery = 48,
  kSkillBash = 49,
  kSkillMinorHealing = 50,
  kSkillAncestralCall = 51,
  kSkillRoot = 52,
  kSkillCriticalHit = 53,
  kSkillHolyShield = 54,
  kSkillHealing = 55,
  kSkillConeOfFrost = 56,
  kSkillShockOfFire = 57,
  kSkillFrostStorm = 58,
  kSkillLifeTap = 59,
  kSkillBlunt = 60,
  kSkillSlashing = 61,
};

// How the player's controller drives a skill.
enum SkillKind : int32_t {
  kSkillKindCast = 0,
  kSkillKindHeld = 1,
  kSkillKindPassive = 3,
  kSkillKindTouch = 7,
  kSkillKindArrow = 8,
};
// flags bit 0: the cast also runs on the local player's prediction copy.
constexpr uint32_t kSkillRunsOnPrediction = 0x1;

// ---- numbers every ability shares -----------------------------------------------------
// Half away from zero: 2.5 gives 3, -2.5 gives -3.
inline int roundHalfAway(float x) { return x >= 0.0f ? static_cast<int>(x + 0.5f) : static_cast<int>(x - 0.5f); }
// The top of a damage range the descriptions and rolls show: v + v x 0.2,
// rounded half away from zero.
inline int upperBound(int v) {
  const float f = static_cast<float>(v);
  return roundHalfAway(f + f * 0.19999999f);
}
// A ramp as the abilities' tables write it: {start rank, base, step}.
struct SkillRamp {
  int start, base;
  float step;
};

// A ramp {start, base, step} at a rank, in single precision: 0 at rank 0 and
// below the start.
int rampAtRank(int start, int base, float step, int rank);

// The registry singleton of an id: null outside 1 to 61. Every id that comes
// from a card, the network or a spell book goes through here.
class Skill;
Skill* skillById(int id);
// Like skillById, and logs the refused id with where it came from.
Skill* skillFromOutside(int id, const char* from);

// ---- the Skill base -------------------------------------------------------------------
class Skill {
 public:
  Skill(const char* name, uint32_t flags, int kind, int recast = 25);
  Skill(const Skill&) = delete;
  Skill& operator=(const Skill&) = delete;

  virtual int canCast(Creature* caster);
  // The ability's immediate work; a returned spell is for the caller to
  // attach (Creature::addSpell).
  virtual Spell* cast(int rank, Creature* caster, Point3 castPoint, short yaw);
  virtual Spell* piggyBackCast(int rank, Creature* caster, Point3 castPoint, short yaw);
  // The text of one rank into buf (kRankTextUnits units with the terminator).
  virtual void getRankDescription(unsigned short* buf, int rank);
  virtual int getSkillPointCost(int rank);
  virtual int getLevelRequirement(int rank);
  virtual float getEnergyCost(int rank);
  virtual _texture* getIcon();
  virtual void initRamps();
  virtual int evaluateRampAtRank(int ramp, int rank);
  virtual int evaluateCreatureRampAtRank(int ramp, int rank);

  // A damage range from player ramp `ramp`: v -/+ v x spread (times a fresh
  // syncRandState draw each when randomise), rounded, never below 1.
  void getRampDamage(int ramp, int rank, float spread, int randomise, int* outMin, int* outMax);
  // The player ramp for a player object (flag 0x40), the creature ramp
  // otherwise (also for null and for a link whose object has gone).
  int evaluateRampAtRank(int ramp, int rank, GameObject* obj);
  int evaluateRampAtRank(int ramp, int rank, ListHead* link);
  int tweekRank(int rank, int hint);
  float energyCostRamp4(int rank, int hint);

  // The ramps an initRamps sets.
  void setRamp(int i, int start, int base, float step);
  void setCreatureRamp(int i, int start, int base, float step);

  // Formats the text of key into buf with up to eight arguments (numbers, or
  // texts such as the enemy word).
  static void describe(unsigned short* buf, const char* key, float a1 = 0, float a2 = 0, float a3 = 0,
                       float a4 = 0, float a5 = 0, float a6 = 0, float a7 = 0, float a8 = 0);
  static void describeWithText(unsigned short* buf, const char* key, float a1, const unsigned short* text,
                               float a3 = 0, float a4 = 0);
  // An icon of "icons.lmp", or null when the lump or the icon is missing.
  static _texture* icon(const char* name);

  const char* name;
  uint32_t flags;
  int32_t kind;
  uint16_t recast;
  int16_t rampStart[5] = {};
  int16_t rampBase[5] = {};
  float rampStep[5] = {};
  int16_t creatureRampStart[5] = {};
  int16_t creatureRampBase[5] = {};
  float creatureRampStep[5] = {};
};

// Units a rank description may fill, the terminator included.
constexpr int kRankTextUnits = 256;

// The registry by id.
extern Skill* skills[kSkillCount];
// "enemy" for 1, "enemies" otherwise.
unsigned short* getEnemyWord(int count);

// ---- the Spell base -------------------------------------------------------------------
class Spell {
 public:
  // Draws once from syncRandState for the spell's own state.
  Spell(int rank, Creature* caster, Skill* skill);
  Spell(const Spell&) = delete;
  Spell& operator=(const Spell&) = delete;
  virtual ~Spell();
  // Spells live in blocks of the pools: null when the pools are full, and
  // then the constructor does not run.
  static void* operator new(std::size_t size) noexcept;
  static void operator delete(void* p);

  // One logic frame; a finished spell deletes itself here.
  virtual void run(Point3 castPoint, short yaw);
  virtual void draw();
  virtual int canQueue();

  // 0 to 65,535 from the spell's own state, and the same as a fraction.
  int eRand();
  float eRandf() { return static_cast<float>(eRand()) / 65536.0f; }
  // A point inside the unit sphere from the spell's own state.
  Point3 eRandSphere();

  int8_t rank = 0;
  ListHead link;  // the creature's spell list and other holders link through it
  Skill* skill = nullptr;
  Creature* caster = nullptr;
  uint32_t randState = 0;
};

// ---- shared pieces of the abilities ---------------------------------------------------
// A point inside the unit sphere: three values 2u - 1 drawn from `draw`
// (0 to 65,535 each), drawn again while the squared length exceeds 1.
template <class Draw>
Point3 unitSpherePoint(Draw&& draw) {
  for (;;) {
    Point3 p;
    p.x = 2.0f * (static_cast<float>(draw()) / 65536.0f) - 1.0f;
    p.y = 2.0f * (static_cast<float>(draw()) / 65536.0f) - 1.0f;
    p.z = 2.0f * (static_cast<float>(draw()) / 65536.0f) - 1.0f;
    if (p.x * p.x + p.y * p.y + p.z * p.z <= 1.0f) return p;
  }
}
// A point on the upper half of the unit sphere (normalised, z >= 0).
template <class Draw>
Point3 upperHemispherePoint(Draw&& draw) {
  Point3 p = unitSpherePoint(draw);
  float len = std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z);
  if (len > 0.0f) p = {p.x / len, p.y / len, p.z / len};
  if (p.z < 0.0f) p.z = -p.z;
  return p;
}

// The halo colour and the ambient-light offset of a creature, set together.
void setGlow(Creature* c, int r, int g, int b, int a);
// The ambient-light offset alone (the dark flash of a cast).
void setAmbientOffset(Creature* c, int r, int g, int b, int a);
// Whether an ability of this caster may strike o: the caster creature's
// isEnemy; an ability with no caster creature behind it strikes anyone.
int skillCasterIsEnemy(GameObject* caster, GameObject* o);
// The creature of a one-way link, or null when the link is empty or holds
// something else.
Creature* skillLinkedCreature(const ListHead& link);
GameObject* skillLinkedObject(const ListHead& link);

// The objects of the box centre +/- half on all three axes (at most 63, then
// a null) into out, which holds 64.
void skillFindInBox(Point3 centre, float half, GameObject** out);
// The strikes of an area ability on one beat: strike(o) for each object of
// the box that accept(o) takes, in the order found; how many were struck.
template <class Accept, class Strike>
int skillStrikeBox(Point3 centre, float half, Accept&& accept, Strike&& strike) {
  GameObject* found[64];
  skillFindInBox(centre, half, found);
  int struck = 0;
  for (int i = 0; i < 63 && found[i]; ++i)
    if (accept(found[i])) strike(found[i]), ++struck;
  return struck;
}

// One homing turn of a yaw toward `desired` by at most `turn` angle units.
// Unwrapped: the plain integer difference (a turn across the half-turn
// seam goes the long way round); wrapped: the 16-bit difference.
short homingStep(short yaw, short desired, int turn, bool wrapped);

// One step of motes that drift about a creature: a random push of `push`, a
// pull back once a mote strays past `leash` (squared distance), damping of
// 0.8; each mote is then handed to `show` with its world position. Offsets
// and velocities are relative to the creature.
template <class Draw, class Show>
void moteSwarmStep(Point3* offset, Point3* velocity, int n, Draw&& draw, Point3 centre, float push,
                   float leashSquared, Show&& show) {
  for (int i = 0; i < n; ++i) {
    Point3 s = unitSpherePoint(draw);
    s = {s.x * push, s.y * push, s.z * push};
    const Point3& o = offset[i];
    if (o.x * o.x + o.y * o.y + o.z * o.z > leashSquared) {
      s.x += o.x * -0.02f;
      s.y += o.y * -0.02f;
      s.z += o.z * -0.02f;
    }
    Point3& v = velocity[i];
    v = {(v.x + s.x) * 0.8f, (v.y + s.y) * 0.8f, (v.z + s.z) * 0.8f};
    offset[i] = {o.x + v.x, o.y + v.y, o.z + v.z};
    show(Point3{centre.x + offset[i].x, centre.y + offset[i].y, centre.z + offset[i].z});
  }
}

// N motes that drift about a creature (the disease's dark swarm and its
// kin), moved and drawn each frame from a spell's own random state.
template <int N>
struct MoteSwarm {
  Point3 offset[N];
  Point3 velocity[N];
  // Offsets inside a sphere of the radius, velocities in the unit sphere.
  template <class Draw>
  void scatter(Draw&& draw, float radius) {
    for (int i = 0; i < N; ++i) {
      Point3 o = unitSpherePoint(draw);
      offset[i] = {o.x * radius, o.y * radius, o.z * radius};
      velocity[i] = unitSpherePoint(draw);
    }
  }
  template <class Draw, class Show>
  void step(Draw&& draw, Point3 centre, float push, float leashSquared, Show&& show) {
    moteSwarmStep(offset, velocity, N, draw, centre, push, leashSquared, show);
  }
};

// Plays a sound sequence of "fx.lmp" on an object or at a point; -1 (and no
// sound) when the lump or the sequence is missing.
int skillPlayFx(const char* name, GameObject* on, float volume = 1.0f);
int skillPlayFxAt(const char* name, Point3 at, float volume = 1.0f);

// ---- the melee abilities' shared pieces -------------------------------------------------
struct AnimationHeader;
struct _modelHeader;
// One event slot of an ".anm" header: slot k holds a time (float at 20 + 8k)
// and an event value (byte at 24 + 8k).
struct AnimEventSlot {
  int slot;
  float time;
  uint8_t value;
};
// Bytes an ".anm" resource must hold before its four event slots may be
// written: the frame count at offset 4 and the slots up to offset 52.
constexpr int kAnimEventBytes = 52;
// Finds an ".anm" resource in the lump of an object's resource map and writes
// the event slots into the loaded header (every later use sees them). A
// resource that is missing or shorter than kAnimEventBytes is left alone,
// with a log line, and null comes back.
AnimationHeader* animWriteEventSlots(GameObject* owner, const char* name, const AnimEventSlot* slots, int count);
// The same on a resource of `size` bytes at `data` (null: missing).
AnimationHeader* animWriteEventSlots(void* data, int size, const char* name, const AnimEventSlot* slots, int count);
// The frame count (offset 4) of a header; the time and value of slot k.
int animHeaderFrames(const AnimationHeader* a);
float animSlotTime(const AnimationHeader* a, int slot);
void animSetSlotTime(AnimationHeader* a, int slot, float time);
uint8_t animSlotValue(const AnimationHeader* a, int slot);

class Player;
struct Light;
// The player object of a creature (null for any other creature).
Player* skillPlayerOf(Creature* c);
// An ability's light: both colour sets, both radii and falloffs, the world
// kind and the place, then into the grid.
void skillLightStart(Light& l, const int colour[4], float radius, float falloff, float worldKind, Point3 at);
// Both radii and the falloffs 1/r^2; a radius of 0 lights nothing and keeps a
// falloff of 0 rather than the inverse square of nothing.
void skillLightRadius(Light& l, float radius);

// Emits `count` particles at shadow points of a model, each picked by
// `pick()` modulo their number and posed by `at(i)`; `emit(point)` makes the
// particle. A model without shadow points (or none) gets none.
template <class Pick, class At, class Emit>
int sprayShadowPoints(_modelHeader* m, int count, Pick&& pick, At&& at, Emit&& emit);
int skillShadowPointCount(_modelHeader* m);
// Shadow point i of a creature's model posed by its animation at its place.
Point3 skillShadowPoint(Creature* c, _modelHeader* m, int i);
template <class Pick, class At, class Emit>
int sprayShadowPoints(_modelHeader* m, int count, Pick&& pick, At&& at, Emit&& emit) {
  const int n = skillShadowPointCount(m);
  if (n <= 0) return 0;
  for (int k = 0; k < count; ++k) {
    const int i = static_cast<int>(static_cast<unsigned>(pick()) % static_cast<unsigned>(n));
    emit(at(i));
  }
  return count;
}
