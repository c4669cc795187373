// The elemental arrows and the arrow skills.
#include "gamecore/skills/ranger/arrows.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "gamecore/creatures1/creature.h"
#include "gamecore/creatures1/kinds.h"
#include "gamecore/creatures2/staticfire.h"
#include "gamecore/graphics/model.h"
#include "gamecore/graphics/particle.h"
#include "gamecore/graphics/trail.h"
#include "gamecore/kernel/core.h"
#include "gamecore/objects/attack.h"
#include "gamecore/objects/game.h"
#include "gamecore/objects/gametasks.h"
#include "gamecore/objects/missile.h"
#include "gamecore/objects/object.h"
#include "gamecore/objects/objfind.h"
#include "gamecore/objects/objmove.h"
#include "gamecore/player/item.h"
#include "gamecore/player/player.h"
#include "gamecore/props/areaspells.h"
#include "gamecore/props/fxkit.h"
#include "gamecore/props/fxobjects.h"
#include "gamecore/props/hazardkit.h"

namespace {
// These definitions are shared by all arrows of a kind. They are passed on as non-const pointers,
// so they cannot become const unless emit changes too.
ParticleDef coldSmoke(65, 65, 144, 64, 28, 39, 49, 0, 23.0f, 72.2f, -5.5f, 1, 1, 6, nullptr);
ParticleDef coldSpeck(77, 89, 115, 129, 88, 74, 115, 128, 6.0f, 2.1999998f, -5.1f, 3, 0, 5, nullptr);
ParticleDef coldPack(111, 119, 215, 128, 76, 86, 210, 50, 5.0f, 0.049999997f, -0.099999994f, 3, 0, 4, nullptr);
ParticleDef poisonSmoke(41, 107, 5, 104, 28, 100, 49, 0, 38.0f, 54.199997f, 0.9f, 0, 1, 2, nullptr);
ParticleDef poisonFleck(103, 119, 31, 100, 9, 9, 9, 33, 7.0f, 5.0f, 0.0f, 1, 2, 6, nullptr);
ParticleDef poisonPoof(58, 127, 0, 143, 38, 141, 3, 11, 9.0f, 18.199999f, 0.0f, 3, 2, 6, nullptr);
ParticleDef explodeTrail(193, 112, 39, 61, 54, 51, 33, 14, 16.0f, 0.29999998f, -0.39999998f, 1, 2, 2, nullptr);
ParticleDef multiTrail(114, 132, 215, 28, 80, 45, 170, 0, 9.7999992f, 3.6f, -3.0f, 1, 2, 4, nullptr);

// The age is raised before each move, so the 501st move is the last one, and an arrow still flying
// then ends with reason 0 and no flight effect for that move.
constexpr int kArrowMoves = 501;
constexpr uint32_t kLevelSnow = 0x40000;
constexpr float kSpread = 0.19999999f;

void emit(ParticleDef* def, Point3 at, Point3 v) { P_AddParticle(def, &at, &v, 0.0f); }

// The weapon range the player behind a shooter fights with.
playerStruct* recordOf(GameObject* shooter) {
  // A null result marks a shooter that is not a player, and callers use it to choose the monster's
  // damage path. The mask keeps the index within 0 to 3.
  if (!(shooter->flags & kObjPlayer)) return nullptr;
  return &player[static_cast<Creature*>(shooter)->playerNumber & 3];
}

// The attack-kind word of an elemental arrow by the rank's band.
uint32_t byRank(int rank, const int (&bands)[3], const uint32_t (&words)[4]) {
  // Bands must ascend, and i ends as the number of thresholds reached. With {6, 11, 16}, rank 5
  // takes words[0], rank 6 words[1] and rank 16 words[3]. A last band of 1000 keeps the fourth
  // word out of reach of lower ranks. Testing i < 3 first stops the read past the end of bands.
  int i = 0;
  while (i < 3 && rank >= bands[i]) ++i;
  return words[i];
}
}  // namespace

// ---- the shared life -------------------------------------------------------------------------

ElementalArrow::ElementalArrow(Point3 p, short y, GameObject* shooter, int r, Skill* s)
    : Projectile(p, shooter, nullptr), rank(r), skill(s) {
  // The yaw must be set here, before the derived constructor calls launch, which turns it into the
  // velocity.
  yaw = y;
}

ElementalArrow::~ElementalArrow() {
  // The light is started for arrows launched with a positive light radius, and lit records that.
  // Without the test, an arrow with no light would release one it had not started.
  if (lit) lightDeactivate(&light);
}

// The shooter is passed along so that the skill can choose between player and creature ramps.
// Constructors and hooks that need a ramp the row sets for players alone call evaluateRampAtRank
// without it.
int ElementalArrow::ramp(int i) const {
  return skill ? const_cast<Skill*>(skill)->evaluateRampAtRank(i, rank, owner()) : 0;
}

// The flight is level: z speed is 0 and the yaw alone gives the direction. A light radius of 0
// skips the light block, so colour may then be null. Velocity and light are ready before the arrow
// joins the run list.
void ElementalArrow::launch(float speed, const int colour[4], float lightRadius, const char* sound) {
  velocity = {icos(yaw) * speed, isin(yaw) * speed, 0.0f};
  if (lightRadius > 0.0f) {
    // The falloff argument is the inverse square of the radius, for example 1 / 9216 for a radius
    // of 96.
    skillLightStart(light, colour, lightRadius, 1.0f / (lightRadius * lightRadius), 0.0f, pos);
    lit = true;
  }
  objectAddToRunList(this);
  if (sound) skillPlayFx(sound, this);
}

void ElementalArrow::msg_run() {
  // Removal goes through a delete list, so an ended arrow can still be asked to run. This test
  // keeps it from moving again.
  if (terminated) return;
  ++age;
  const int r = move(velocity);
  // Ground is tested before age, so an arrow that lands on its last permitted move ends with
  // reason 1 and leaves its ground effects.
  if (r & kFlightGround) {
    terminate(1);
  } else if (age >= kArrowMoves) {
    terminate(0);
  } else {
    flightEffect();
    if (lit) {
      // The light holds its own copy of the position, so it must be moved after each step or it
      // would stay at the launch point.
      light.position = pos;
      lightUpdatePosition(&light);
    }
  }
}

// A player's arrow strikes whatever is not a player or friendly, plain objects included. A
// creature's arrow asks isEnemy instead. A shooter that is neither strikes nothing.
bool ElementalArrow::strikes(GameObject* target, GameObject* from) const {
  if (!target || target == from) return false;
  if (from->flags & kObjPlayer) {
    if (target->flags & (kObjPlayer | kObjFriendly)) return false;
    // Friendliness is held in two places, the object flags and the creature flags. The second can
    // be read only after kObjCreature proves that the cast is valid.
    if ((target->flags & kObjCreature) && (static_cast<Creature*>(target)->creatureFlags & kCreatureFriendly))
      return false;
    return true;
  }
  return (from->flags & kObjCreature) && static_cast<Creature*>(from)->isEnemy(target);
}

// The minimum is d and the maximum adds a random part of about a fifth of d, truncated. For d = 50
// and r = 0.75 the extra is 7.49, cut to 7, so the range is 50 to 57. Small values can lose the
// extra entirely.
ArrowBlow ElementalArrow::creatureBlow(int d) {
  const float f = static_cast<float>(d);
  const float r = static_cast<float>(eRand()) / 65536.0f;
  return {f, static_cast<float>(d + static_cast<int>(f * kSpread * r)), 0x40};
}

// Every object of one move takes the blow and its after-effect; the hit
// sound and the end happen once (terminate acts once).
void ElementalArrow::msg_collision(GameObject* other) {
  // With the shooter gone there is no side to judge by, so the arrow passes through without a blow
  // and flies on.
  GameObject* from = owner();
  if (!from || !strikes(other, from)) return;
  const playerStruct* rec = recordOf(from);
  const ArrowBlow b = rec ? playerBlow(rec->minDamage, rec->maxDamage) : creatureBlow(ramp(0));
  // The hooks frame the resolver call and also run when the blow is none. An effect placed in
  // afterBlow is therefore made once for each object struck, while one placed in ending is made
  // once per arrow.
  beforeBlow(other);
  if (!b.none) {
    // This item exists just to carry the burst attribute into the resolver and lives on the stack
    // for this call. A blow without a burst passes null instead.
    item::description d;
    if (b.burst >= 0) d.attributes[0] = {b.burst, {b.burstValue[0], b.burstValue[1], b.burstValue[2]}};
    gameAttackResolver(other, from, b.min, b.max, 100000, 0, 0, b.kind, b.burst >= 0 ? &d : nullptr, false);
  }
  afterBlow(other);
  terminate(2);
}

void ElementalArrow::terminate(int reason) {
  // The first reason wins. The flag is set after ending has run, so an ending must not call
  // terminate itself, or it would enter again without end.
  if (terminated) return;
  ending(reason);
  objectAddToDeleteList(this);
  terminated = 1;
}

void ElementalArrow::impact() {
  char name[32];
  const bool snow = (levelFlags & kLevelSnow) != 0;
  // The mask and the + 1 choose variant 1 to 4. The longest name has 20 characters, which fits the
  // buffer with its terminator.
  std::snprintf(name, sizeof name, snow ? "impct_mtl_ice%d.anm" : "impct_mtl_stone%d.anm", (eRand() & 3) + 1);
  skillPlayFx(name, this);
  addEffect(snow ? 8 : 2, pos);
}

void ElementalArrow::drawArrowModel(bool tinted) {
  const item::proxyMesh& arrow = item::globalItem[0];
  // Without a resolved arrow model nothing is drawn, though the arrow still flies and strikes.
  if (!arrow.resolvedModel) return;
  short offset[4] = {0, 0, 128, 0};
  // The ambient offset is set before the draw and reset after it under the same condition. Keep
  // the two paired, so that the tint does not reach whatever is drawn next.
  if (tinted) lightSetAmbientOffset(offset);
  Matrix34 m;
  // 16384 is a quarter of the 65536-unit circle. It turns the model from its own axis to the
  // flight direction, as the multi-shot missiles do too.
  matMakeTransYaw(&m, pos, static_cast<short>(yaw - 16384));
  modelDraw(arrow.resolvedModel, arrow.resolvedTexture, 1, pos, &m, nullptr, ~0UL, nullptr, 0);
  if (tinted) lightResetOptionalParams();
}

void ElementalArrow::msg_draw() { drawArrowModel(false); }

// ---- fire ------------------------------------------------------------------------------------

FireArrowProjectile::FireArrowProjectile(Point3 p, short y, GameObject* shooter, int r, Skill* s)
    : ElementalArrow(p, y, shooter, r, s) {
  // Ramps 1 and 2 are read without the shooter because the fire row sets just creature ramp 0.
  // Through ramp() a monster's arrow would ask for creature ramps that are unset. The radius also
  // scales the flame trail and the halo.
  radius = s ? static_cast<float>(s->evaluateRampAtRank(2, r)) : 0.0f;
  static const int colour[4] = {109, 100, 76, 0};
  launch(s ? static_cast<float>(s->evaluateRampAtRank(1, r)) : 0.0f, colour, 96.0f, "spel_we_firearrow.anm");
}

void FireArrowProjectile::flightEffect() {
  Point3 step = pointScale(velocity, 0.02f);
  // The last figure grows with the square of the radius: a radius of 8 gives 64 x 0.021989 +
  // 0.267, about 1.67.
  fxFlyingFire(&pos, &step, radius, radius * radius * 0.021988999f + 0.26699999f, true);
}

// The weapon range passes through unchanged, and the skill's ramp 0 travels in the burst
// attribute, the same number in both of its last values.
ArrowBlow FireArrowProjectile::playerBlow(int lo, int hi) {
  const int p0 = ramp(0);
  ArrowBlow b{static_cast<float>(lo), static_cast<float>(hi), byRank(rank, {6, 11, 16}, {0x60, 0x40060, 0x80060, 0x200060})};
  b.burst = kPropFireBurst;
  b.burstValue[0] = 100, b.burstValue[1] = static_cast<int16_t>(p0), b.burstValue[2] = static_cast<int16_t>(p0);
  return b;
}

// The range is the shared monster roll. The burst property differs from the player's and its three
// values stay 0.
ArrowBlow FireArrowProjectile::creatureBlow(int d) {
  ArrowBlow b = ElementalArrow::creatureBlow(d);
  b.kind = 0x60;
  b.burst = kPropFireDamage;
  return b;
}

// On a creature the fire's life depends on the rank: rank 5 gives 350, and rank 15 reaches the 850
// used for other objects. For an object flagged kObjNoBlock the fire is put at the arrow and not
// at the object's own position.
void FireArrowProjectile::afterBlow(GameObject* target) {
  int life = 850;
  Point3 at = target->pos;
  if (target->flags & kObjCreature)
    life = rank * 50 + 100;
  else if (target->flags & kObjNoBlock)
    at = pos;
  creatureNew<StaticFire>(at, 250.0f, life, 0.5f);
}

void FireArrowProjectile::ending(int reason) {
  if (reason == 0) return;
  // A ground hit makes its fire here. After reason 2 none is added, because afterBlow has already
  // left one for each object struck.
  if (reason == 1) creatureNew<StaticFire>(pos, 250.0f, 850, 0.5f);
  skillPlayFx("spel_we_firearrow_hit.anm", this);
}

// This arrow has no model in flight: a halo sprite scaled by the radius stands for it.
void FireArrowProjectile::msg_draw() {
  P_FaceSprite(pos, 10.0f, radius * 1408.0f, 147, 98, 73, 73, haloTexture4, 0, 6);
}

// ---- cold ------------------------------------------------------------------------------------

ColdArrowProjectile::ColdArrowProjectile(Point3 p, short y, GameObject* shooter, int r, Skill* s)
    : ElementalArrow(p, y, shooter, r, s) {
  radius = 7.0f;
  static const int colour[4] = {89, 89, 130, 0};
  launch(s ? static_cast<float>(s->evaluateRampAtRank(1, r)) : 0.0f, colour, 156.0f, "spel_we_coldarrow.anm");
}

void ColdArrowProjectile::flightEffect() {
  const float reach = radius * 0.25f;
  for (int i = 0; i < 7; ++i) {
    // These points come from the arrow's own random state, which creatureBlow also draws from.
    // Changing the number of particles therefore changes a monster arrow's later damage roll.
    const Point3 v = pointScale(scatter(), 15.0f);
    emit(&coldSmoke, pointAdd(pos, pointScale(scatter(), reach)), v);
  }
  const Point3 v = pointScale(scatter(), 14.0f);
  emit(&coldSpeck, pointAdd(pos, pointScale(scatter(), reach)), v);
}

// A player's cold damage is ramp 2, carried as the burst, while a monster's arrow takes its blow
// from creature ramp 0.
ArrowBlow ColdArrowProjectile::playerBlow(int lo, int hi) {
  const int p2 = ramp(2);
  ArrowBlow b{static_cast<float>(lo), static_cast<float>(hi), byRank(rank, {11, 16, 1000}, {0x40, 0x40040, 0x80040, 0})};
  b.burst = kPropFrostBurst;
  b.burstValue[0] = 100, b.burstValue[1] = static_cast<int16_t>(p2), b.burstValue[2] = static_cast<int16_t>(p2);
  return b;
}

void ColdArrowProjectile::beforeBlow(GameObject*) { addEffect(10, pos); }

// Cold adds up over hits, unlike the poison level, which is replaced. The halving is an integer
// division done before the cast, so a ramp value of 3 adds 1. Ramp 3 is read without the shooter,
// since the rows hold creature ramps 0 to 2 only.
void ColdArrowProjectile::afterBlow(GameObject* target) {
  if (target->flags & kObjCreature)
    static_cast<Creature*>(target)->coldLevel += static_cast<float>((skill ? skill->evaluateRampAtRank(3, rank) : 0) / 2);
}

Point3 ColdArrowProjectile::awayFromFlight() {
  Point3 v = scatter();
  // Only x and y are mirrored. The height is kept, so the turned vector has the same length.
  if (v.x * velocity.x + v.y * velocity.y > 0.70699996f) v.x = -v.x, v.y = -v.y;
  return v;
}

void ColdArrowProjectile::ending(int reason) {
  if (reason == 0) return;
  if (reason == 1) {
    // The tip lies one radius ahead of the arrow along its yaw, so the pack gathers where the
    // point struck.
    const Point3 tip = {pos.x + icos(yaw) * radius, pos.y + isin(yaw) * radius, pos.z};
    const float spread = static_cast<float>(rank / 3 + 2);
    // Both figures grow with the rank: rank 5 leaves 77 motionless particles, scattered over a
    // spread of 5 / 3 + 2 = 3.
    for (int i = 0; i < rank * 10 + 27; ++i) emit(&coldPack, pointAdd(tip, pointScale(awayFromFlight(), spread)), {0, 0, 0});
  }
  // This burst follows ground hits and object hits alike. At rank 5 it makes 50 specks and, with
  // one for every fourth, 13 puffs of smoke that drift at three quarters of the speck's speed.
  for (int i = 0; i < rank * 10; ++i) {
    const Point3 v = pointScale(awayFromFlight(), 31.0f);
    emit(&coldSpeck, pos, v);
    if (i % 4 == 0) emit(&coldSmoke, pos, pointScale(v, 0.75f));
  }
  skillPlayFx("spel_we_coldarrow_hit.anm", this);
}

// ---- poison ----------------------------------------------------------------------------------

PoisonArrowProjectile::PoisonArrowProjectile(Point3 p, short y, GameObject* shooter, int r, Skill* s)
    : ElementalArrow(p, y, shooter, r, s) {
  radius = 5.0f;
  static const int colour[4] = {60, 132, 68, 0};
  launch(s ? static_cast<float>(s->evaluateRampAtRank(1, r)) : 0.0f, colour, 120.0f, "spel_we_poisarrow.anm");
}

void PoisonArrowProjectile::flightEffect() {
  const float reach = radius * 0.50799495f;
  for (int i = 0; i < 46; ++i) {
    const Point3 v = pointScale(scatter(), 30.0f);
    // Even steps emit flecks and odd steps smoke, 23 of each per frame.
    emit(i % 2 == 0 ? &poisonFleck : &poisonSmoke, pointAdd(pos, pointScale(scatter(), reach)), v);
  }
}

ArrowBlow PoisonArrowProjectile::playerBlow(int lo, int hi) {
  // Poison damage is added to both ends of the weapon range, with no burst item: a weapon of 10 to
  // 20 and a ramp value of 40 strike for 50 to 60.
  const int p0 = ramp(0);
  return {static_cast<float>(lo + p0), static_cast<float>(hi + p0),
          byRank(rank, {11, 16, 1000}, {0x10040, 0x50040, 0x90040, 0})};
}

ArrowBlow PoisonArrowProjectile::creatureBlow(int d) {
  ArrowBlow b = ElementalArrow::creatureBlow(d);
  b.kind = 0x10040;
  return b;
}

// The level is assigned, so a new hit replaces the old one, even with a lower value, and repeated
// hits do not stack.
void PoisonArrowProjectile::afterBlow(GameObject* target) {
  if (target->flags & kObjCreature)
    static_cast<Creature*>(target)->poisonLevel = static_cast<float>(skill ? skill->evaluateRampAtRank(3, rank) : 0);
}

// An arrow that flew out its life still leaves its cloud where it ended.
void PoisonArrowProjectile::ending(int) {
  // Steps of 309 round the 65536-unit circle give a ring of 213 puffs moving outward at speed 9.
  for (int a = 0; a < 65536; a += 309) emit(&poisonPoof, pos, {icos(a) * 9.0f, isin(a) * 9.0f, 0.0f});
  // The cloud needs a shooter to belong to. If that one is gone, the ring and the sound still play
  // but no cloud is made.
  if (GameObject* from = owner()) {
    const int p2 = skill ? skill->evaluateRampAtRank(2, rank) : 0, p3 = skill ? skill->evaluateRampAtRank(3, rank) : 0;
    creatureNew<poisonGasSpell>(pos, p3 * 50, p2 * 12, 0, from, 5);
  }
  skillPlayFx("spel_we_poisarrow_hit.anm", this);
}

// ---- exploding -------------------------------------------------------------------------------

ExplodeArrowProjectile::ExplodeArrowProjectile(Point3 p, short y, GameObject* shooter, int r, Skill* s)
    : ElementalArrow(p, y, shooter, r, s) {
  radius = 8.0f;
  // Unlike the three arrows above, this row sets creature ramp 1, so ramp() finds a speed for
  // monsters as well as players.
  launch(static_cast<float>(ramp(1)), nullptr, 0.0f, "spel_we_explarrow.anm");
}

void ExplodeArrowProjectile::flightEffect() {
  const Point3 step = pointScale(velocity, 0.02f);
  for (int i = 0; i < 6; ++i) {
    const Point3 v = pointAdd(pointScale(scatter(), 3.0f), step);
    // Each particle starts a random part of the step ahead of the arrow, which spreads the trail
    // along the path.
    emit(&explodeTrail, pointAdd(pos, pointScale(step, eRandf())), v);
  }
}

// This replaces the shared collision entirely, so the blow hooks are not used. The object touched
// just sets off the blast, and damage goes to the enemies found in the box.
void ExplodeArrowProjectile::msg_collision(GameObject* other) {
  GameObject* from = owner();
  if (!from || !(from->flags & kObjCreature)) return;
  Creature* c = static_cast<Creature*>(from);
  if (!other || !c->isEnemy(other)) return;
  const float r = static_cast<float>(ramp(2));
  const uint32_t kind = rank < 6 ? 0u : rank < 12 ? 0x40000u : 0x80000u;
  // The extra slot leaves room for the null that ends the list after a full 512 finds; the loop
  // below has no other stop.
  GameObject* found[513];
  // Ramp 2 is half the box's side, so a target near a corner can be hit from farther away than r.
  objectFindInBox({pos.x - r, pos.y - r, pos.z - r}, {pos.x + r, pos.y + r, pos.z + r}, found, 512);
  for (int i = 0; found[i]; ++i) {
    if (!c->isEnemy(found[i])) continue;
    const float d = static_cast<float>(ramp(0));
    // The maximum is rolled anew for each target. With d = 125 and a roll of 0.5 it is 137.
    const float top = static_cast<float>(static_cast<int>(d + d * kSpread * eRandf()));
    gameAttackResolver(found[i], c, d, top, 100000, 0, 0, kind, nullptr, false);
  }
  terminate(2);
}

void ExplodeArrowProjectile::ending(int reason) {
  if (reason == 0) return;
  impact();
  skillPlayFx("spel_we_explarrow_hit.anm", this);
  // The explosion's scale stays at 1 up to rank 10 and then grows with the rank, so rank 25 gives
  // about 2.5.
  makeExplosion(pos, std::max(1.0f, static_cast<float>(rank) * 0.099999994f));
  creatureNew<LightEffect>(pos, 255.0f, 10.0f, 10.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 120.0f, 60.0f, 0.5f, 0.25f,
                           nullptr, 0);
  // The division is on integers, so rank 1 gives a shake of 0 and ranks 4 and 5 both give 2.
  gameSetCameraShake(false, static_cast<float>(rank / 2));
}

// ---- the monsters' multi-shot arrow ----------------------------------------------------------

MultiFireProjectile::MultiFireProjectile(Point3 p, short y, GameObject* shooter, int r, Skill* s)
    : ElementalArrow(p, y, shooter, r, s) {
  radius = 8.0f;
  // The trail is a separate resource held by its handle. It gets its first point here, one more
  // after each frame's flight, and is released in ending.
  trail = P_StartTrail(1, 122, 0.14999999f, 0, 128, 128, 128, 32);
  P_ExtendTrail(trail, pos);
  launch(static_cast<float>(ramp(1)), nullptr, 0.0f, nullptr);
}

void MultiFireProjectile::flightEffect() {
  const Point3 step = pointScale(velocity, 0.02f);
  for (int i = 0; i < 10; ++i) {
    const Point3 v = pointAdd(pointScale(scatter(), 8.0f), step);
    emit(&multiTrail, pointAdd(pos, pointScale(step, eRandf())), v);
  }
  P_ExtendTrail(trail, pos);
}

// The player's share is the skill's percentage divided among the arrows;
// no arrows to share among gives no blow rather than a division by nothing.
ArrowBlow MultiFireProjectile::playerBlow(int lo, int hi) {
  const int n = ramp(2);
  ArrowBlow b;
  b.kind = 0x40000;
  if (n == 0) {
    b.none = true;
    return b;
  }
  // The percentage is turned into a fraction and split over the n arrows: 120 percent over 2
  // arrows gives 0.6, so a weapon of 10 to 20 strikes for 6 to 12 per arrow.
  const float f = static_cast<float>(ramp(0)) * 0.01f / static_cast<float>(n);
  b.min = static_cast<float>(roundHalfAway(static_cast<float>(lo) * f));
  b.max = static_cast<float>(roundHalfAway(static_cast<float>(hi) * f));
  return b;
}

ArrowBlow MultiFireProjectile::creatureBlow(int d) {
  // The first draw is thrown away but still advances the state, so removing it would change the
  // roll that follows.
  eRand();
  const float r = eRandf(), f = static_cast<float>(d);
  // The + 0.5 rounds the extra where the shared version truncates: d = 45 and r = 0.75 give 6.75,
  // which becomes 7, for a maximum of 52.
  return {f, static_cast<float>(d + static_cast<int>(f * kSpread * r + 0.5f)), 0x40000};
}

void MultiFireProjectile::ending(int reason) {
  // The trail goes for every reason, lifetime included, or it would outlive its arrow. The impact
  // is kept for real hits.
  P_DeleteTrail(trail);
  if (reason != 0) impact();
}

int fireMonsterFan(Point3 from, short yaw, GameObject* shooter, int rank) {
  Skill* s = skills[kSkillMultiFire];
  // The creature ramp is asked for directly, and without the skill the count is 0 and nothing
  // flies.
  const int n = s ? s->evaluateCreatureRampAtRank(2, rank) : 0;
  int made = 0;
  for (int i = 0; i < n; ++i) {
    // The first arrow is turned back by 250 units per arrow and each next one adds 1000, so n = 2
    // gives offsets of -500 and +500. The cast to short wraps the yaw round the circle.
    const short y = static_cast<short>(yaw - static_cast<int>(static_cast<float>(n) * 0.5f * 500.0f) + 1000 * i);
    // A failed allocation is not counted and does not stop the rest of the fan.
    made += creatureNew<MultiFireProjectile>(from, y, shooter, rank, s) != nullptr;
  }
  return made;
}

// ---- the arrow skills ------------------------------------------------------------------------

namespace {
// In each row ramp 1 is the speed, and creature ramp 0 is a monster's damage. Ramp 2 differs by
// kind: flame radius, cold burst damage, cloud size, blast half-size or arrow count. Skills keep a
// reference to their row, so a row must live as long as its skill.
const ArrowSkillRow kFireRow = {"firearrow",
                                {{1, 31, 5.000855f}, {1, 395, 22.43477f}, {1, 8, 0.41499898f}, {0, 0, 0}, {1, 25, 2.999981f}},
                                {{1, 2, 2}, {0, 0, 0}, {0, 0, 0}},
                                "icheatarrow.tex",
                                20};
const ArrowSkillRow kColdRow = {
    "coldarrow",
    {{1, 40, 5.0008416f}, {1, 498, 5.6045146f}, {1, 6, 4.9999785f}, {1, 3, 0.332003f}, {1, 14, 2.99997f}},
    {{1, 2, 2}, {0, 0, 0}, {0, 0, 0}},
    "iccoldarrow.tex",
    20};
const ArrowSkillRow kPoisonRow = {
    "poisonarrow",
    {{1, 40, 2.9999628f}, {1, 366, 30.738686f}, {1, 1, 0.59989995f}, {1, 3, 0.25100198f}, {1, 37, 2.9999769f}},
    {{1, 2, 1.9999869f}, {0, 0, 0}, {0, 0, 0}},
    "icpoisonarrow.tex",
    20};
const ArrowSkillRow kExplodeRow = {
    "explodearrow",
    {{1, 125, 4.999991f}, {1, 417, 12.846883f}, {5, 50, 2.9998188f}, {0, 0, 0}, {1, 68, 2.9999669f}},
    {{1, 2, 2}, {1, 400, 5}, {1, 45, 1}},
    "icexplodingarrow.tex",
    9};
const ArrowSkillRow kMultiRow = {
    "multifire",
    {{1, 120, 10.000848f}, {1, 478, 7.294914f}, {1, 2, 0.20100199f}, {0, 0, 0}, {1, 5, 1.999977f}},
    {{1, 2, 2}, {1, 450, 4}, {1, 2, 0.099999994f}},
    "icmultishot.tex",
    20};

float num(int v) { return static_cast<float>(v); }
}  // namespace

SkillArrow::SkillArrow(const ArrowSkillRow& r) : Skill(r.name, 0, kSkillKindArrow), row(r) {}

// A start of 0 marks an unset ramp and is skipped. Start and base become integers, while the step
// keeps its fraction.
void SkillArrow::initRamps() {
  for (int i = 0; i < 5; ++i)
    if (row.ramps[i][0] != 0)
      setRamp(i, static_cast<int>(row.ramps[i][0]), static_cast<int>(row.ramps[i][1]), row.ramps[i][2]);
  for (int i = 0; i < 3; ++i)
    if (row.creatureRamps[i][0] != 0)
      setCreatureRamp(i, static_cast<int>(row.creatureRamps[i][0]), static_cast<int>(row.creatureRamps[i][1]),
                      row.creatureRamps[i][2]);
}

Spell* SkillArrow::cast(int rank, Creature* caster, Point3 castPoint, short yaw) {
  // The arrow leaves 12 units below the cast point, with the rank already adjusted by the row's
  // hint. It runs on its own from the run list, so there is no Spell to return.
  nock({castPoint.x, castPoint.y, castPoint.z - 12.0f}, yaw, caster, tweekRank(rank, row.hint));
  return nullptr;
}

// The template body lives in this source file, so each projectile kind needs an explicit
// instantiation below. A new single-arrow skill without one would fail to link.
template <class P>
ElementalArrow* SkillArrowOf<P>::nock(Point3 at, short yaw, Creature* c, int rank) {
  return creatureNew<P>(at, yaw, c, rank, this);
}
template class SkillArrowOf<FireArrowProjectile>;
template class SkillArrowOf<ColdArrowProjectile>;
template class SkillArrowOf<PoisonArrowProjectile>;
template class SkillArrowOf<ExplodeArrowProjectile>;

float SkillArrow::getEnergyCost(int rank) { return energyCostRamp4(rank, row.hint); }
_texture* SkillArrow::getIcon() { return icon(row.icon); }

SkillFireArrow::SkillFireArrow() : SkillArrowOf(kFireRow) {}
void SkillFireArrow::getRankDescription(unsigned short* buf, int rank) {
  // The speed is divided by 12 in integers for display, so 395 is shown as 32. The other texts
  // scale their speeds the same way.
  describe(buf, "firearrow_rankdesc", num(evaluateRampAtRank(0, rank)), num(evaluateRampAtRank(1, rank) / 12),
           num(evaluateRampAtRank(2, rank)));
}

SkillColdArrow::SkillColdArrow() : SkillArrowOf(kColdRow) {}
void SkillColdArrow::getRankDescription(unsigned short* buf, int rank) {
  describe(buf, "coldarrow_rankdesc", num(evaluateRampAtRank(2, rank)), num(evaluateRampAtRank(1, rank) / 12),
           num(evaluateRampAtRank(3, rank)));
}

SkillPoisonArrow::SkillPoisonArrow() : SkillArrowOf(kPoisonRow) {}
void SkillPoisonArrow::getRankDescription(unsigned short* buf, int rank) {
  const int p2 = evaluateRampAtRank(2, rank);
  // A ramp 2 value of exactly 1 has a text of its own.
  describe(buf, p2 == 1 ? "poisonarrow_rankdesc1" : "poisonarrow_rankdesc2", num(evaluateRampAtRank(0, rank)), num(p2),
           num(evaluateRampAtRank(3, rank)));
}

SkillExplodeArrow::SkillExplodeArrow() : SkillArrowOf(kExplodeRow) {}
void SkillExplodeArrow::getRankDescription(unsigned short* buf, int rank) {
  int lo = 0, hi = 0;
  // The range shown uses the same ramp and spread as the blast, so a change to the damage there
  // should be matched here.
  getRampDamage(0, rank, kSpread, 0, &lo, &hi);
  describe(buf, "explodearrow_rankdesc", num(lo), num(hi), num(evaluateRampAtRank(2, rank) / 12),
           num(evaluateRampAtRank(1, rank) / 12));
}

SkillMultiFire::SkillMultiFire() : SkillArrow(kMultiRow) {}

int SkillMultiFire::arrows(int rank, GameObject* caster) { return evaluateRampAtRank(2, rank, caster); }

void SkillMultiFire::getRankDescription(unsigned short* buf, int rank) {
  // The rank is adjusted as in cast, so the text shows the arrow count and percentage of the rank
  // really fired.
  const int r = tweekRank(rank, 20);
  describe(buf, "multifire_rankdesc", num(evaluateRampAtRank(2, r)), num(evaluateRampAtRank(0, r)));
}

// A fan of weapon missiles. With no arrow to share the damage among (a
// count of 0) nothing flies. A monster's roll draws from its own generator:
// the cosmetic state differs between consoles and must not reach a damage
// that a synchronised roll then uses.
Spell* SkillMultiFire::cast(int rank, Creature* caster, Point3 castPoint, short yaw) {
  if (!caster) return nullptr;
  const int r = tweekRank(rank, 20);
  const int n = arrows(r, caster);
  // The return comes before the light, the division by n and the draws from syncRandState, so an
  // empty fan changes none of them.
  if (n < 1) return nullptr;
  creatureNew<LightEffect>(Point3{castPoint.x, castPoint.y, castPoint.z + 20.0f}, 124.0f, 115.0f, 204.0f, 0.0f, 0.0f,
                           0.0f, 0.0f, 0.0f, 130.09157f, 60.0f, 0.5f, 1.0f, nullptr, 0);
  // 534.5 is half of the 1069 units between arrows. For n = 2 the product is cut to 534, giving
  // offsets of -534 and +535.
  const int first = yaw - static_cast<int>(static_cast<float>(n) * 0.5f * 534.5f);
  const float speed = static_cast<float>(evaluateRampAtRank(1, r, caster));
  int lo = 0, hi = 0, bonus = 0, bits = 0, kind = 0x40000000;
  if (const playerStruct* rec = recordOf(caster)) {
    // Only the weapon's damage range is divided by n. The attack bonus and the weapon's bits go
    // whole to each missile.
    const float f = static_cast<float>(evaluateRampAtRank(0, r, caster)) * 0.01f / static_cast<float>(n);
    lo = roundHalfAway(static_cast<float>(rec->minDamage) * f);
    hi = roundHalfAway(static_cast<float>(rec->maxDamage) * f);
    item::description* weapon = const_cast<playerStruct*>(rec)->itemAt(rec->weaponSet[rec->activeWeaponSet & 1]);
    if (weapon && weapon->entry()) {
      bonus = item::getAttackBonus(weapon);
      bits = static_cast<int>(static_cast<uint32_t>(weapon->bits));
    }
    kind |= 0x40000;
  } else {
    // A monster's damage is not shared out: each missile carries the full ramp 0 value, and one
    // roll sets the maximum for the whole fan.
    const int d = evaluateRampAtRank(0, r, caster);
    caster->eRand();
    const float u = caster->eRandf();
    lo = d;
    hi = d + static_cast<int>(static_cast<float>(d) * kSpread * u + 0.5f);
  }
  const item::proxyMesh& arrow = item::globalItem[0];
  for (int i = 0; i < n; ++i) {
    const short y = static_cast<short>(first + 1069 * i);
    const Point3 v = {icos(y) * speed, isin(y) * speed, 0.0f};
    // Each missile takes one draw from the synchronised state to set its height; a value of 0.5
    // puts it 9 units below the cast point. Adding or dropping a draw shifts every later roll from
    // that state.
    const float s = static_cast<float>(randNext(&syncRandState)) / 65536.0f;
    const Point3 at = {castPoint.x, castPoint.y, castPoint.z - 6.0f - 6.0f * s};
    creatureNew<MissileWeapon>(0, arrow.resolvedModel, arrow.resolvedTexture, at, v, static_cast<short>(y - 16384),
                               caster, nullptr, nullptr, lo, hi, bonus, bits, 10000, kind, nullptr);
  }
  skillPlayFx("spel_we_firearrow.anm", caster);
  return nullptr;
}
