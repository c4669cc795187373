// The Skill and Spell bases and the toolkit the abilities share.
#include "gamecore/skills/skill.h"

#include <cstring>

#include "gamecore/creatures1/creature.h"
#include "gamecore/graphics/light.h"
#include "gamecore/graphics/model.h"
#include "gamecore/player/playerobj.h"
#include "gamecore/kernel/lump.h"
#include "gamecore/kernel/mem.h"
#include "gamecore/kernel/text.h"
#include "gamecore/objects/gameobj.h"
#include "gamecore/objects/objfind.h"
#include "gamecore/sound/sound.h"
#include "platform/log.h"

// With start 1, base 13 and step 1, rank 3 gives 13 + 1 x 2 = 15. With start 5 the same rank gives
// 0, because the ability has not begun yet.
int rampAtRank(int start, int base, float step, int rank) {
  if (rank == 0 || rank < start) return 0;
  const float x = static_cast<float>(base) + step * static_cast<float>(rank - start);
  return roundHalfAway(x);
}

// Ids arrive from outside, so the range is checked before the table is indexed. Ids 0 and 62 are
// refused here as well, although the table has entries for them.
Skill* skillById(int id) { return id >= 1 && id <= 61 ? skills[id] : nullptr; }

Skill* skillFromOutside(int id, const char* from) {
  Skill* s = skillById(id);
  if (!s) hostPrintf("skills: %s names skill %d, which does not exist; it is ignored\n", from, id);
  return s;
}

// ---- Skill ----------------------------------------------------------------------------

Skill::Skill(const char* n, uint32_t f, int k, int r)
    : name(n), flags(f), kind(k), recast(static_cast<uint16_t>(r)) {}

int Skill::canCast(Creature*) { return 1; }
Spell* Skill::cast(int, Creature*, Point3, short) { return nullptr; }
Spell* Skill::piggyBackCast(int, Creature*, Point3, short) { return nullptr; }
void Skill::getRankDescription(unsigned short* buf, int) { ustrcpy(buf, textGetString("no")); }
int Skill::getSkillPointCost(int rank) { return rank; }
int Skill::getLevelRequirement(int) { return 0; }
float Skill::getEnergyCost(int) { return 1.0f; }
_texture* Skill::getIcon() { return icon("icblank.tex"); }

void Skill::initRamps() {
  // With start 0 the first rank already includes one step, so rank 1 gives 3 and rank 2 gives 5.
  // The creature ramps keep their zero initial values and evaluate to 0 until an override sets
  // them.
  for (int i = 0; i < 5; ++i) setRamp(i, 0, 1, 2.0f);
}

int Skill::evaluateRampAtRank(int ramp, int rank) {
  // The tables hold five ramps, so any other index answers 0 instead of reading past them.
  if (ramp < 0 || ramp > 4) return 0;
  return rampAtRank(rampStart[ramp], rampBase[ramp], rampStep[ramp], rank);
}

int Skill::evaluateCreatureRampAtRank(int ramp, int rank) {
  if (ramp < 0 || ramp > 4) return 0;
  return rampAtRank(creatureRampStart[ramp], creatureRampBase[ramp], creatureRampStep[ramp], rank);
}

// Both branches go through virtual functions, so an ability that overrides one of the two-argument
// forms changes this result too.
int Skill::evaluateRampAtRank(int ramp, int rank, GameObject* obj) {
  if (obj && (obj->flags & kObjPlayer)) return evaluateRampAtRank(ramp, rank);
  return evaluateCreatureRampAtRank(ramp, rank);
}

int Skill::evaluateRampAtRank(int ramp, int rank, ListHead* link) {
  // An empty link becomes a null object and so falls through to the creature ramp.
  GameObject* obj = link && link->first ? static_cast<GameObject*>(link->first->object) : nullptr;
  return evaluateRampAtRank(ramp, rank, obj);
}

// The rank comes back unchanged and the hint is ignored, so the hints passed to energyCostRamp4 do
// not affect the cost.
int Skill::tweekRank(int rank, int) { return rank; }

float Skill::energyCostRamp4(int rank, int hint) {
  return static_cast<float>(evaluateRampAtRank(4, tweekRank(rank, hint)));
}

// With v = 100 and a spread of 0.2 the fixed range is 80 to 120. With randomise the two ends are
// drawn separately, the lower first, and both draws happen even if an output pointer is null, so
// the shared state advances by two whatever the caller asks for.
void Skill::getRampDamage(int ramp, int rank, float spread, int randomise, int* outMin, int* outMax) {
  const float v = static_cast<float>(evaluateRampAtRank(ramp, rank));
  // Results of 0 or less become 1, so a ramp that has not started still gives 1 to 1.
  auto bound = [](float m) {
    const int r = roundHalfAway(m);
    return r <= 0 ? 1 : r;
  };
  float lo, hi;
  if (randomise) {
    const float r = static_cast<float>(randNext(&syncRandState)) / 65536.0f;
    lo = v - v * r * spread;
  } else {
    lo = v - v * spread;
  }
  if (randomise) {
    const float r = static_cast<float>(randNext(&syncRandState)) / 65536.0f;
    hi = v + v * r * spread;
  } else {
    hi = v + v * spread;
  }
  if (outMin) *outMin = bound(lo);
  if (outMax) *outMax = bound(hi);
}

// The index is not checked here, so callers must keep it within 0 to 4. Start and base are
// narrowed to 16 bits and have to fit.
void Skill::setRamp(int i, int start, int base, float step) {
  rampStart[i] = static_cast<int16_t>(start);
  rampBase[i] = static_cast<int16_t>(base);
  rampStep[i] = step;
}

void Skill::setCreatureRamp(int i, int start, int base, float step) {
  creatureRampStart[i] = static_cast<int16_t>(start);
  creatureRampBase[i] = static_cast<int16_t>(base);
  creatureRampStep[i] = step;
}

// All eight values are handed on whatever the text uses, with omitted ones as 0. The fixed limit
// means buf must have room for kRankTextUnits units even when the text is short.
void Skill::describe(unsigned short* buf, const char* key, float a1, float a2, float a3, float a4, float a5,
                     float a6, float a7, float a8) {
  usprintf(buf, kRankTextUnits, textGetString(key), a1, a2, a3, a4, a5, a6, a7, a8);
}

void Skill::describeWithText(unsigned short* buf, const char* key, float a1, const unsigned short* text, float a3,
                             float a4) {
  usprintf(buf, kRankTextUnits, textGetString(key), a1, text, a3, a4);
}

_texture* Skill::icon(const char* n) { return static_cast<_texture*>(lumpFindResource("icons.lmp", n)); }

unsigned short* getEnemyWord(int count) { return textGetString(count == 1 ? "enemy" : "enemies"); }

// ---- Spell ----------------------------------------------------------------------------

Spell::Spell(int r, Creature* c, Skill* s) : rank(static_cast<int8_t>(r)), skill(s), caster(c) {
  // Building a spell advances the shared state by exactly one step, and the spell's own state
  // starts from the upper 16 bits of the result. Later eRand calls change only the spell's copy,
  // so the number of particles an effect makes does not disturb other users of the shared state.
  randNext(&syncRandState);
  randState = syncRandState >> 16;
}

Spell::~Spell() { listDestroy(&link); }

void* Spell::operator new(std::size_t size) noexcept { return blockAlloc(static_cast<int>(size)); }
void Spell::operator delete(void* p) { blockFree(p); }

void Spell::run(Point3, short) {}
void Spell::draw() {}
int Spell::canQueue() { return 0; }
int Spell::eRand() { return randNext(&randState); }
Point3 Spell::eRandSphere() {
  // The lambda feeds the sampler from the spell's own state. The sampler redraws points outside
  // the sphere, so the number of draws varies, in multiples of three.
  return unitSpherePoint([this] { return eRand(); });
}

// ---- shared pieces --------------------------------------------------------------------

void setGlow(Creature* c, int r, int g, int b, int a) {
  if (!c) return;
  const int v[4] = {r, g, b, a};
  for (int i = 0; i < 4; ++i) {
    // The target is signed, so negative offsets such as -128 survive the cast.
    c->glowColour[i] = static_cast<int16_t>(v[i]);
    c->flashColour[i] = static_cast<int16_t>(v[i]);
  }
}

void setAmbientOffset(Creature* c, int r, int g, int b, int a) {
  if (!c) return;
  const int v[4] = {r, g, b, a};
  // Only flashColour changes; a halo set earlier through glowColour stays as it was.
  for (int i = 0; i < 4; ++i) c->flashColour[i] = static_cast<int16_t>(v[i]);
}

int skillCasterIsEnemy(GameObject* caster, GameObject* o) {
  // The flag is tested before the cast because isEnemy exists only on creatures, and a plain
  // object may be the caster.
  if (!caster || !(caster->flags & kObjCreature)) return 1;
  return static_cast<Creature*>(caster)->isEnemy(o);
}

GameObject* skillLinkedObject(const ListHead& link) {
  return link.first ? static_cast<GameObject*>(link.first->object) : nullptr;
}
Creature* skillLinkedCreature(const ListHead& link) {
  GameObject* o = skillLinkedObject(link);
  // The flag check makes the downcast valid, so a linked object of another kind gives null instead
  // of a wrongly typed pointer.
  return o && (o->flags & kObjCreature) ? static_cast<Creature*>(o) : nullptr;
}

void skillFindInBox(Point3 c, float h, GameObject** out) {
  objectFindInBox({c.x - h, c.y - h, c.z - h}, {c.x + h, c.y + h, c.z + h}, out, 64);
}

short homingStep(short yaw, short desired, int turn, bool wrapped) {
  // From yaw 32000 to -32000 the plain difference is -64000, so a turn of 500 goes down to 31500.
  // The 16-bit difference is 1536, so the same turn goes up to 32500, the short way across the
  // seam.
  int d = wrapped ? static_cast<int16_t>(static_cast<uint16_t>(desired - yaw)) : desired - yaw;
  // A remaining angle smaller than the turn is taken whole, so the yaw lands on the target instead
  // of swinging around it.
  if (d > -turn && d < turn) return static_cast<short>(yaw + d);
  return static_cast<short>(d <= 0 ? yaw - turn : yaw + turn);
}

int skillPlayFx(const char* n, GameObject* on, float volume) {
  // The lump is checked before the sequence is looked up in it, so without it the caller just gets
  // -1.
  if (!lumpQuery("fx.lmp")) return -1;
  auto* a = static_cast<AnimationHeader*>(lumpQueryResource("fx.lmp", n));
  return a ? soundPlaySequence(a, on, volume) : -1;
}

int skillPlayFxAt(const char* n, Point3 at, float volume) {
  if (!lumpQuery("fx.lmp")) return -1;
  auto* a = static_cast<AnimationHeader*>(lumpQueryResource("fx.lmp", n));
  return a ? soundPlaySequence(a, at, volume) : -1;
}

// ---- the melee abilities' shared pieces -------------------------------------------------

AnimationHeader* animWriteEventSlots(GameObject* owner, const char* name, const AnimEventSlot* slots, int count) {
  // Only the first entry of the resource map is consulted. If the map, its name, or the lump is
  // absent, an empty entry goes to the overload below, which logs the resource as missing.
  const char* lump = owner && owner->resMap ? owner->resMap[0].name : nullptr;
  void* image = lump ? lumpQuery(lump) : nullptr;
  const lumpEntry e = image ? lumpFind(image, name) : lumpEntry{};
  return animWriteEventSlots(e.data, e.size, name, slots, count);
}

AnimationHeader* animWriteEventSlots(void* data, int size, const char* name, const AnimEventSlot* slots, int count) {
  // The size is checked once, before the first write, so a short resource is left untouched rather
  // than partly changed.
  if (!data || size < kAnimEventBytes) {
    hostPrintf("skills: \"%s\" is %s; its animation and events are skipped\n", name,
               data ? "too short for its event slots" : "missing");
    return nullptr;
  }
  auto* bytes = static_cast<uint8_t*>(data);
  for (int k = 0; k < count; ++k) {
    const AnimEventSlot& s = slots[k];
    // A slot number outside 0 to 3 is passed over and the remaining entries are still written.
    if (s.slot < 0 || s.slot > 3) continue;
    // Slot 2, for example, has its time at bytes 36 to 39 and its value at byte 40. Copying bytes
    // avoids relying on the alignment or the type of the loaded data.
    std::memcpy(bytes + 20 + 8 * s.slot, &s.time, 4);
    bytes[24 + 8 * s.slot] = s.value;
  }
  return static_cast<AnimationHeader*>(data);
}

int animHeaderFrames(const AnimationHeader* a) {
  int32_t v = 0;
  // A null header gives 0 frames, so callers that divide by the count must check it first.
  if (a) std::memcpy(&v, reinterpret_cast<const uint8_t*>(a) + 4, 4);
  return v;
}
float animSlotTime(const AnimationHeader* a, int slot) {
  float t = 0.0f;
  // A null header or a bad slot gives 0, which cannot be told apart from a stored time of 0.
  if (a && slot >= 0 && slot < 4) std::memcpy(&t, reinterpret_cast<const uint8_t*>(a) + 20 + 8 * slot, 4);
  return t;
}
void animSetSlotTime(AnimationHeader* a, int slot, float time) {
  if (a && slot >= 0 && slot < 4) std::memcpy(reinterpret_cast<uint8_t*>(a) + 20 + 8 * slot, &time, 4);
}
uint8_t animSlotValue(const AnimationHeader* a, int slot) {
  return a && slot >= 0 && slot < 4 ? reinterpret_cast<const uint8_t*>(a)[24 + 8 * slot] : 0;
}

int skillShadowPointCount(_modelHeader* m) { return m ? modelGetNmShadowPoints(m) : 0; }
Point3 skillShadowPoint(Creature* c, _modelHeader* m, int i) {
  // The creature's position is the starting value of the result. Neither pointer is checked here,
  // so the caller needs a valid creature; sprayShadowPoints emits nothing when the model is null.
  Point3 at = c->pos;
  float radius = 0.0f;
  modelGetShadowPos(m, &c->anim, c->pos, c->yaw, i, &at, &radius, nullptr, 1.0f);
  return at;
}

// The flag is a cheap first test, and the dynamic_cast then confirms the type, so a flagged object
// that is no Player still gives null.
Player* skillPlayerOf(Creature* c) { return c && (c->flags & kObjPlayer) ? dynamic_cast<Player*>(c) : nullptr; }

void skillLightStart(Light& l, const int colour[4], float radius, float falloff, float worldKind, Point3 at) {
  l.mode = 0;
  for (int i = 0; i < 4; ++i) {
    l.colour[i] = static_cast<int16_t>(colour[i]);
    l.worldColour[i] = static_cast<uint16_t>(colour[i]);
  }
  l.radius = l.worldRadius = radius;
  l.falloff = l.worldFalloff = falloff;
  l.worldKind = worldKind;
  l.position = at;
  // The light is added last, once its colours, radii, falloffs and position are set.
  lightAdd(&l);
}

void skillLightRadius(Light& l, float r) {
  l.radius = l.worldRadius = r;
  // A radius of 10 gives a falloff of 0.01. This updates the fields only and does not add the
  // light again, so it suits a light that skillLightStart has already set up.
  l.falloff = l.worldFalloff = r != 0.0f ? 1.0f / (r * r) : 0.0f;
}
