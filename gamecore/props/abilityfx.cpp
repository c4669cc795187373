/*
 * Runs the moving effects of skills and spells: lit missiles, wisps, holding vines, life orbs, a
 * ringed aura and a trail of fire. An effect that takes hold puts itself on the run list in its
 * constructor, and its msg_run then moves it, emits its particles and deletes it once its time or
 * its subject is gone. Collision handlers do not delete; they deal damage or give life and at most
 * bring expiry forward, leaving the end to msg_run. Ties to other objects go through list heads
 * that read as null when empty, so they are looked up anew on each run. Times are absolute frame
 * numbers, with 50 frames to a second.
 */
#include "gamecore/props/abilityfx.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "gamecore/creatures1/creature.h"
#include "gamecore/graphics/model.h"
#include "gamecore/graphics/trail.h"
#include "gamecore/kernel/core.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/kernel/pad.h"
#include "gamecore/objects/attack.h"
#include "gamecore/objects/object.h"
#include "gamecore/objects/objfind.h"
#include "gamecore/objects/objmove.h"
#include "gamecore/player/player.h"
#include "gamecore/player/playerobj.h"
#include "gamecore/props/fxkit.h"
#include "gamecore/props/fxobjects.h"
#include "gamecore/props/hazardkit.h"
#include "gamecore/skills/passive.h"
#include "gamecore/skills/skill.h"
#include "gamecore/sound/sound.h"

namespace abilityfx {
// These definitions are shared and passed by address, so a change to one shows in each effect that
// emits it.
ParticleDef trailParticle(255, 240, 119, 128, 0, 0, 0, -159, 35.334f, 1.59f, 0.0f, 1, 1, 8, nullptr);
ParticleDef fireSmokeParticle(72, 31, 19, 128, 0, 0, 0, 0, 29.976f, 57.332f, 0.0f, 1, 1, 8, nullptr);
ParticleDef fireSmoke(90, 50, 40, 70, 2, 5, 5, 0, 43.0f, 100.0f, 2.0f, 1, 0, 6, nullptr);
ParticleDef fireHitParticle(250, 126, 86, 255, 0, 0, 0, 0, 60.0f, 10.0f, -15.0f, 1, 1, 9, nullptr);
ParticleDef iceBallParticle1(100, 210, 238, 90, 4, 63, 105, 0, 11.0f, 50.0f, 0.0f, 1, 1, 4, nullptr);
ParticleDef rootParticle(96, 210, 103, 85, 70, 242, 74, 0, 0.759f, 28.559f, 0.0f, 1, 1, 15, nullptr);
ParticleDef oniRedParticle(254, 30, 27, 128, 250, 35, 34, 0, 38.124f, 1.261f, 0.0f, 2, 1, 9, nullptr);
ParticleDef oniBlueParticle(27, 30, 254, 128, 34, 35, 250, 0, 38.124f, 1.261f, 0.0f, 2, 1, 9, nullptr);
ParticleDef unholyAuraParticle(250, 100, 250, 103, 255, 103, 238, 32, 62.381f, 37.381f, 2.045f, 1, 2, 6, nullptr);
ParticleDef fireTrailParticle(231, 87, 100, 88, 264, 63, 4, 0, 30.4f, 4.96f, 0.93f, 2, 1, 0, nullptr);
// Used by FireTrail::msg_run in place of fireTrailParticle when the trail follows a target. The
// two differ in four numbers.
ParticleDef trackfireTrailParticle(42, 87, 100, 88, -11, 171, 328, 0, 30.4f, 4.96f, 0.93f, 2, 1, 0, nullptr);
}  // namespace abilityfx

namespace {
namespace pd = abilityfx;

// Takes the points by value so that callers can pass temporaries where P_AddParticle wants
// addresses.
void emit(ParticleDef* def, Point3 at, Point3 v) { P_AddParticle(def, &at, &v, 0.0f); }
Point3 pointSub(Point3 a, Point3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }

GameObject* linked(const ListHead& head) {
  return head.first ? static_cast<GameObject*>(head.first->object) : nullptr;
}
// A null target leaves the head as it is instead of clearing it. Code that reuses a head, such as
// laySegment, has to call listDestroy first.
void relink(ListHead* head, GameObject* to) {
  if (to) listOnewayLink(head, &to->listReference, to);
}

// Turns an angle towards another by at most step units.
int16_t turnTowards(int16_t from, int to, int step) {
  // Narrowing to 16 bits picks the shorter way round. From 32000 to -32000 the difference of
  // -64000 becomes 1536, so a step of 393 goes up to 32393 instead of back through zero.
  const int16_t diff = static_cast<int16_t>(to - from);
  const int d = std::clamp(static_cast<int>(diff), -step, step);
  return static_cast<int16_t>(from + d);
}
// Heading in the horizontal plane; the height difference plays no part.
int16_t yawTo(Point3 from, Point3 to) { return iatan2(to.y - from.y, to.x - from.x); }

float distance3(Point3 a, Point3 b) {
  const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// Whether the object is a player whose rank in the life tap is above 0; n
// is then its number.
int lifeTapRank(GameObject* o, int* n) {
  // The player flag has to be checked before the cast, since other kinds of object are passed in
  // too. On the early returns n keeps the caller's value.
  if (!o || !(o->flags & kObjPlayer)) return 0;
  const Creature* c = static_cast<Creature*>(o);
  if (c->playerNumber < 0 || c->playerNumber > 3) return 0;
  *n = c->playerNumber;
  return playerGetSkillRank(*n, kSkillLifeTap);
}
}  // namespace

// ---- the lit missiles --------------------------------------------------------------------------
LitMissile::LitMissile(Point3 p, Point3 v, GameObject* o, int frames, int r, int g, int b, int fourth)
    : Projectile(p, o, nullptr) {
  // Stored as the frame at which the missile ends, so setting it to 0 ends the missile at once.
  expiry = frameNm + frames;
  velocity = v;
  hazardLightColour(&light, r, g, b, fourth);
  hazardLightRadius(&light, 120.0f);
  light.position = p;
  // Colour, radius and position are filled in before the light is added.
  lightAdd(&light);
  objectAddToRunList(this);
}

bool LitMissile::expired() const { return frameNm >= expiry; }

// To be called after move, or the light trails a step behind the missile.
void LitMissile::followLight() {
  light.position = pos;
  lightUpdatePosition(&light);
}

void LitMissile::burst(ParticleDef* def, int n, Point3 at, float speed) {
  for (int i = 0; i < n; ++i) emit(def, at, pointScale(eRandv(), speed));
}

// The flash is an object of its own that outlives the missile. If no memory is to be had it is
// left out, and the hit goes on without it.
void LitMissile::flash(float r, float g, float b) {
  if (void* block = GameObject::operator new(sizeof(LightEffect)))
    new (block) LightEffect(pos, r, g, b, -32.0f, 0, 0, 0, 0, 180.0f, 120.0f, 1.0f, 1.0f, nullptr, 0);
}

// The size pulses by 250 either way, so the frost missile's 8000 runs from 7750 to 8250.
void LitMissile::drawGlow(float size, int r, int g, int b) {
  P_FaceSprite(pos, 5.0f, size + 250.0f * isin(fxFrameAngle(1024)), r, g, b, 128, haloTexture1,
               static_cast<short>(fxFrameAngle(512)), 3);
}

// ---- sparks ------------------------------------------------------------------------------------
Sparks::Sparks(Point3 p, Point3 v, Creature* o, _vagHeader*, _vagHeader*, int lo, int hi, int blast, int reach)
    : LitMissile(p, v, o, 500, 318, 193, 0, -32) {
  burstMax = hi;
  burstMin = lo;
  blastDamage = blast;
  blastRadius = reach;
  soundPlaySequence(fxSequence("spel_ew_shockfire.anm"), this, 1.0f);
}

GameObject* Sparks::clone() { return objectCopyOf(*this); }

// Two phases. Until expiry it flies and leaves sparks; the first run after expiry, whether from
// time, ground or a hit, bursts, explodes if it has blast damage, and deletes it.
void Sparks::msg_run() {
  if (!expired()) {
    // Only the ground ends the flight here. This run still draws its sparks, and the burst follows
    // on the next one.
    if (move(velocity) == kFlightGround) expiry = 0;
    burst(&pd::trailParticle, 3, pos, 9.6f);
    burst(&pd::fireSmokeParticle, 5, pos, 9.6f);
    // On about half the runs, smoke starts a tenth of the velocity behind the missile.
    if (eRand() & 1) emit(&pd::fireSmoke, pointAdd(pos, pointScale(velocity, -0.1f)), pointScale(eRandv(), 10.0f));
    followLight();
    return;
  }
  burst(&pd::fireHitParticle, 50, pos, 57.6f);
  if (blastDamage > 0) {
    makeExplosion(pos, 2.0f);
    // The owner may have gone while the missile flew; the missile then stands as the source of the
    // damage.
    GameObject* from = owner();
    objectRadialDamage(from ? from : this, pos, blastDamage, 40.0f, static_cast<float>(blastRadius), 0x40820,
                       blastDamage, 0);
  }
  // Must stay last, as no member may be touched after it.
  delete this;
}

void Sparks::msg_draw() { drawGlow(12583.0f, 255, 200, 50); }

void Sparks::msg_collision(GameObject* other) {
  Creature* from = gameAsCreature(owner());
  // The expired test keeps a second contact from hitting again between the first hit and the next
  // msg_run. With no owner there is nobody to judge enemies by, so the contact is ignored.
  if (expired() || !from || !other || !from->isEnemy(other)) return;
  flash(255.0f, 200.0f, 100.0f);
  soundPlaySequence(fxSequence("spel_ew_shockfire_hit.anm"), this, 1.0f);
  item::description weapon = fxItemWithAttribute(31, 100, burstMin, burstMax);
  gameAttackResolver(other, from, 0.0f, 0.0f, 10000000, burstMin, burstMax, 0xC060, &weapon, false);
  // The hit itself only marks the end; the next msg_run adds the burst and the blast.
  expiry = 0;
}

// ---- the frost missile -------------------------------------------------------------------------
IceBall::IceBall(Point3 p, Point3 v, Creature* o, _vagHeader*, _vagHeader*, int blast)
    : LitMissile(p, v, o, 500, 0, 100, 255, -32) {
  blastDamage = blast;
  flags |= kObjPassable;
  soundPlaySequence(fxSequence("spel_cas_iceball.anm"), this, 1.0f);
}

GameObject* IceBall::clone() { return objectCopyOf(*this); }

// Goes to objectRadialDamage in the place where Sparks passes its full blast damage: 64 for a
// player's missile, 0 for others or when the owner is gone.
int IceBall::blastFloor() const {
  const GameObject* o = owner();
  return o && (o->flags & kObjPlayer) ? 64 : 0;
}

void IceBall::msg_run() {
  // Any non-zero result of move counts as a hit, not just the ground as with Sparks. A missile
  // that runs out of time without one vanishes with no blast.
  if (move(velocity) != 0) {
    addEffect(10, pos);
    expiry = 0;
    flash(200.0f, 200.0f, 255.0f);
    char name[32];
    // The mask gives 0 to 3, so the names run from hit_iceball1 to hit_iceball4.
    std::snprintf(name, sizeof name, "hit_iceball%d.anm", (eRand() & 3) + 1);
    soundPlaySequence(fxSequence(name), this, 1.0f);
    objectRadialDamage(this, pos, blastDamage, 40.0f, 80.0f, 0x40500, blastFloor(), 0);
  }
  burst(&pd::iceBallParticle1, 3, pos, 9.6f);
  followLight();
  // After a hit expiry is 0, so the missile goes in the same run. Nothing may follow this line.
  if (expired()) delete this;
}

void IceBall::msg_draw() { drawGlow(8000.0f, 50, 100, 255); }

// ---- the spirit wisp ---------------------------------------------------------------------------
LostSoul::LostSoul(Point3 p, Point3 v, int y, _vagHeader*, int k, int lit)
    : LitMissile(p, v, nullptr, k == kRepulsion ? 50 : 500, 172, 252, 500, -32) {
  yaw = static_cast<int16_t>(y);
  kind = k;
  lightFlag = lit;
  radius = 0.0f;
  flags |= kObjNeverSaved | kObjPassable;
  trail = P_StartTrail(4, 750, 0.322f, 4, 107, 100, 234, 171);
  // Gives the trail its first point at the start, before any movement.
  P_ExtendTrail(trail, pos);
  // The base constructor has already added the light, so an unlit repulsion wisp has to switch it
  // off here.
  if (kind == kRepulsion && !lightFlag) lightDeactivate(&light);
}

GameObject* LostSoul::clone() { return objectCopyOf(*this); }

void LostSoul::msg_run() {
  if (kind == kEscaping) {
    // Turns 500 units a run, about 131 runs to a full circle, while the wisp climbs at a steady
    // 50.
    yaw = static_cast<int16_t>(yaw + 500);
    velocity = {240.0f * icos(yaw), 240.0f * isin(yaw), 50.0f};
  } else if (kind == kRepulsion && expiry - frameNm < 25) {
    // In its last 24 frames the wisp speeds up skywards, its climb growing by 50 each run.
    velocity.z += 50.0f;
  }
  move(velocity);
  const float len = std::sqrt(velocity.x * velocity.x + velocity.y * velocity.y);
  // A level unit vector at right angles to the flight: velocity (3, 4) gives (0.8, -0.6). Straight
  // up or down there is no such direction, and the zero vector avoids a division by zero.
  const Point3 u = len > 0.0f ? Point3{velocity.y / len, -velocity.x / len, 0} : Point3{0, 0, 0};
  const int a = fxFrameAngle(6880);
  const float c = 0.754f * icos(a);
  // The trail is drawn on a small circle round the path, cosine sideways and sine upwards, which
  // makes a corkscrew of radius 0.754.
  P_ExtendTrail(trail, {pos.x + c * u.x, pos.y + c * u.y, pos.z + 0.754f * isin(a)});
  if (lightFlag) followLight();
  if (expired()) delete this;
}

// ---- the holding vines -------------------------------------------------------------------------
Creature* Root::choose(Point3 start, Creature* caster, GameObject* self) {
  // Candidates come from a box reaching 360 units each way from the start. The loop below ends at
  // the first null entry and reads at most 31.
  GameObject* found[32];
  objectFindInBox({start.x - 360.0f, start.y - 360.0f, start.z - 360.0f},
                  {start.x + 360.0f, start.y + 360.0f, start.z + 360.0f}, found, 32);
  // Without a caster, the start point and yaw 0 decide what counts as in front.
  const Point3 from = caster ? caster->pos : start;
  const float fx = icos(caster ? caster->yaw : 0), fy = isin(caster ? caster->yaw : 0);
  Creature* best[2] = {nullptr, nullptr};  // in front, behind
  float bestDistance[2] = {0, 0};
  for (int i = 0; i < 31 && found[i]; ++i) {
    GameObject* o = found[i];
    if (o == self || o == caster || !(o->flags & kObjCreature) || (o->flags & (kObjNeverTarget | kObjPlayer))) continue;
    auto* c = static_cast<Creature*>(o);
    // Creatures already held are passed over, so a further cast takes another one.
    if (c->rootTime > 0) continue;
    // The sign of the dot product with the caster's facing tells front from behind, while nearness
    // is measured from the start point.
    const int side = fx * (o->pos.x - from.x) + fy * (o->pos.y - from.y) > 0.0f ? 0 : 1;
    const float d = distance3(o->pos, start);
    if (!best[side] || d < bestDistance[side]) best[side] = c, bestDistance[side] = d;
  }
  // Anyone in front wins over anyone behind, even when the one in front is 300 away and the other
  // 50.
  return best[0] ? best[0] : best[1];
}

Root::Root(Point3 p, int, Creature* caster, float seconds, _vagHeader*) : Projectile(p, nullptr, nullptr) {
  flags |= kObjNeverSaved | kObjPassable;
  Creature* c = choose(p, caster, this);
  if (!c) {
    // Nobody to hold: the object cannot delete itself inside its constructor, so it is queued for
    // deletion and does not join the run list.
    objectAddToDeleteList(this);
    return;
  }
  // Seconds to frames: 2.5 seconds hold for 125. The creature's own hold and this object's
  // endFrame use the same count and so end together.
  const int frames = static_cast<int>(seconds * 50.0f);
  c->root(frames);
  c->rootStart = frameNm;
  relink(&heldLink, c);
  pos = c->pos;
  yaw = c->yaw;
  trail = P_StartTrail(5, 454, 2.0f, 4, 128, 128, 128, 128);
  startFrame = frameNm;
  endFrame = frameNm + frames;
  objectAddToRunList(this);
}

Root::Root(const Root& s)
    : Projectile(s), startFrame(s.startFrame), endFrame(s.endFrame), trail(s.trail), verticalDirection(s.verticalDirection) {
  // The link is made afresh, giving the copy its own entry on the creature instead of sharing the
  // source's.
  relink(&heldLink, s.held());
}

Root::~Root() { listDestroy(&heldLink); }

GameObject* Root::clone() { return objectCopyOf(*this); }

// The cast holds because the constructors link nothing but a Creature here.
Creature* Root::held() const { return static_cast<Creature*>(linked(heldLink)); }

void Root::msg_run() {
  Creature* c = held();
  // A creature that left the world ends its root: nothing is left to hold.
  if (!c || frameNm >= endFrame) {
    delete this;
    return;
  }
  const int a = fxFrameAngle(2048);
  const int age = frameNm - startFrame;
  // Circles the creature at 20 units while rising or sinking 0.937 a frame. The trail grows for 75
  // frames, which covers about 70 units of height.
  pos = {c->pos.x + 20.0f * icos(a), c->pos.y + 20.0f * isin(a),
         c->pos.z + 0.937f * static_cast<float>(age) * static_cast<float>(verticalDirection)};
  if (age < 75) P_ExtendTrail(trail, pos);
  _modelHeader* m = c->getModel();
  // A creature without a model gives 0 points: no leaves are emitted, but the hold goes on.
  const int n = m ? modelGetNmShadowPoints(m) : 0;
  const Point3 centre = {c->pos.x, c->pos.y, c->pos.z + 36.0f};
  for (int i = 0; i < n; ++i) {
    Point3 at{};
    float size = 0;
    Matrix33 turn;
    modelGetShadowPos(m, &c->anim, c->pos, c->yaw, i, &at, &size, &turn, c->scale);
    if (eRand() >= 378 || !(at.z < 1.5f * static_cast<float>(age))) continue;
    // Pushes the point outwards by 0.239 of its distance from a centre 36 units above the
    // creature's position, so the leaves surround the body instead of sitting inside it.
    at = pointAdd(at, pointScale(pointSub(at, centre), 0.239f));
    const float rx = eRandf(), ry = eRandf(), rz = eRandf();
    emit(&pd::rootParticle, {at.x + 8.166f * (rx - 0.5f), at.y + 8.166f * (ry - 0.5f), at.z + 8.166f * (rz - 0.5f) + 11.269f},
         {0, 0, 0});
  }
}

// ---- the life orbs -----------------------------------------------------------------------------
OniBall::OniBall(Point3 p, int, GameObject* source, _vagHeader*) : Projectile(p, nullptr, nullptr) {
  radius = 0.0f;
  flags |= kObjNeverSaved;
  yaw = static_cast<int16_t>(eRand());
  colour = eRand() < 29491 ? kRed : kBlue;
  if (Creature* c = gameAsCreature(source)) {
    // The colour also indexes the glow timers, so the creature that gave up the orb glows to match
    // it.
    c->glowTimer[colour] = 25;
    c->effectStartFrame = frameNm;
  }
  pos.z += 36.0f;
  const float dx = static_cast<float>(eRand() % 100 - 50), dy = static_cast<float>(eRand() % 100 - 50);
  destination = {pos.x + dx, pos.y + dy, pos.z + static_cast<float>(eRand() % 2000 + 36)};
  expiry = frameNm + 500;
  objectAddToRunList(this);
}

GameObject* OniBall::clone() { return objectCopyOf(*this); }

// A living player draws orbs in only while holding block and with at least rank 1 in the skill.
bool OniBall::drawsIn(int n) {
  Creature* c = creaturePlayer[n];
  return c && c->health > 0.0f && playerGetSkillRank(n, kSkillLifeTap) > 0 &&
         (pads[n].held & static_cast<uint32_t>(blockButton[n])) != 0;
}

// Block is not asked for here. If the nearest player with the skill is not blocking, the orb
// drifts, even when one farther off is.
int OniBall::nearestTapper() const {
  int best = -1;
  float bestDistance = 0.0f;
  for (int n = 0; n < 4; ++n) {
    Creature* c = creaturePlayer[n];
    if (!c || c->health <= 0.0f || playerGetSkillRank(n, kSkillLifeTap) <= 0) continue;
    const float d = distance3(c->pos, pos);
    if (best < 0 || d < bestDistance) best = n, bestDistance = d;
  }
  return best;
}

void OniBall::msg_run() {
  const int n = nearestTapper();
  // Now and then picks a new place to wander to. While homing, the choice is overwritten below.
  if (eRand() < 4300) {
    const float dx = static_cast<float>(eRand() % 1000 - 500), dy = static_cast<float>(eRand() % 1000 - 500);
    destination = {pos.x + dx, pos.y + dy, pos.z + static_cast<float>(500 - eRand() % 500)};
  }
  const bool homing = n >= 0 && drawsIn(n);
  float speed = 200.0f;
  int turn = 393;
  if (homing) {
    const Point3 at = creaturePlayer[n]->pos;
    destination = {at.x, at.y, at.z + 36.0f};
    const float flat = std::sqrt((at.x - pos.x) * (at.x - pos.x) + (at.y - pos.y) * (at.y - pos.y));
    // Slows down close to the player so as not to circle: from 72 units on it flies at 200, at 54
    // at 150, and within 43.2 at the floor of 120.
    speed = 200.0f * std::clamp(flat / 72.0f, 0.6f, 1.0f);
    turn = 1966;
  }
  yaw = turnTowards(yaw, yawTo(pos, destination), turn);
  if (homing) {
    const int dz = static_cast<int>(destination.z - pos.z);
    // Within 9 units of the target height the orb flies level; otherwise the fixed climb of 200
    // would make it bob up and down.
    velocity = {speed * icos(yaw), speed * isin(yaw), dz >= -9 && dz <= 9 ? 0.0f : dz > 0 ? 200.0f : -200.0f};
  } else {
    velocity = {60.0f * icos(yaw), 60.0f * isin(yaw), 50.0f};
  }
  emit(colour == kRed ? &pd::oniRedParticle : &pd::oniBlueParticle, pos, {0, 0, 0});
  move(velocity);
  if (frameNm >= expiry) delete this;
}

void OniBall::msg_collision(GameObject* other) {
  int n = -1;
  // Order matters: lifeTapRank fills in n, and drawsIn uses it as an index only once the rank has
  // proved positive.
  if (!other || (other->flags & kObjPredictionCopy) || lifeTapRank(other, &n) <= 0 || !drawsIn(n)) return;
  auto* c = static_cast<Creature*>(other);
  c->effectStartFrame = frameNm;
  const float amount = static_cast<float>(SkillLifeTap::getAmount(playerGetSkillRank(n, kSkillLifeTap)));
  playerStruct& rec = player[n];
  float& pending = colour == kRed ? rec.pendingHealth : rec.pendingEnergy;
  const float now = colour == kRed ? rec.health : rec.energy, most = colour == kRed ? rec.maxHealth : rec.maxEnergy;
  // Pending life may not exceed what is missing. With 90 of 100 health and 4 pending, an orb worth
  // 10 leaves 10, not 14. The outer max keeps it from going negative when the value is above its
  // maximum.
  pending = std::max(0.0f, std::min(pending + amount, most - now));
  c->glowTimer[colour] = 25;
  expiry = frameNm;
}

// ---- the unholy aura ---------------------------------------------------------------------------
UnholyAura::UnholyAura(Point3 p, GameObject* o, float, _vagHeader*) : GameObject(p, nullptr, nullptr) {
  flags |= kObjNeverSaved | kObjPassable;
  startFrame = frameNm;
  relink(&ownerLink, o);
  // Marks the creature as wearing the aura. msg_run starts the fading once something brings this
  // value down to 0.
  if (Creature* c = gameAsCreature(o)) c->unholyAura = 1.0f;
  objectAddToRunList(this);
}

UnholyAura::UnholyAura(const UnholyAura& s)
    : GameObject(s), startFrame(s.startFrame), state(s.state), ringRadius(s.ringRadius) {
  relink(&ownerLink, s.owner());
}

UnholyAura::~UnholyAura() { listDestroy(&ownerLink); }

GameObject* UnholyAura::clone() { return objectCopyOf(*this); }

GameObject* UnholyAura::owner() const { return linked(ownerLink); }

void UnholyAura::msg_run() {
  GameObject* o = owner();
  // Its owner gone (a player who left), nothing is left to surround.
  if (!o) {
    delete this;
    return;
  }
  const Creature* c = gameAsCreature(o);
  if (!c || c->unholyAura <= 0.0f) state = kFading;
  const int age = frameNm - startFrame;
  // Growth adds 2.56 × 50 = 128 over the first 50 frames; fading takes off 5.12 a run, so 25 runs
  // undo it. Nothing here sets the state back, so a fade once begun runs to its end.
  if (state == kFading) ringRadius -= 5.12f;
  if (age < 50) ringRadius += 2.56f;
  if (age < 25) {
    const int e = -age;
    for (int j = 0; j < 8; ++j) {
      // Eight arms an eighth of a turn (8192) apart. As e falls from 0 to -24 they wind outwards
      // to about 29 units.
      const int a = static_cast<int>(357.474f * static_cast<float>(e)) - 16384 + 8192 * j;
      Point3 at = {pos.x + 1.225f * static_cast<float>(e) * icos(a), pos.y + 1.225f * static_cast<float>(e) * isin(a), pos.z};
      emit(&pd::unholyAuraParticle, at, {0, 0, 0});
      for (int k = 0; k < 3; ++k) {
        at.x += eRandf();
        at.y += eRandf();
        emit(&pd::unholyAuraParticle, at, {0, 0, 0});
      }
    }
  }
  drawRings(o);
  if (state == kFading && ringRadius <= 0.0f) delete this;
}

// Draws up to 402 sprites a run: 25 rings of 8 forming the spiral, then a circle of 141 at radius
// 30 and one of 61 at radius 15. The rings move with the owner.
void UnholyAura::drawRings(GameObject* around) {
  const Point3 at = around->pos;
  const int now = frameNm - startFrame;
  const float t = static_cast<float>(std::min(now, 64));
  const float wave = isin(fxFrameAngle(512));
  // A ring sprite of alpha 0 adds nothing to the picture: it takes no slot.
  auto sprite = [&](float dx, float dy, int r, int g, int b, float alpha) {
    const int a = std::clamp(static_cast<int>(alpha), 0, 255);
    if (a == 0) return;
    P_FaceSprite({at.x + dx, at.y + dy, at.z}, 6.0f, 3322.0f, std::clamp(r, 0, 255), g, std::clamp(b, 0, 255), a,
                 haloTexture6, 0, 2);
  };
  for (int k = 0; k >= -24; --k) {
    const float fk = static_cast<float>(k);
    // With ringRadius at 128 and t at 64 the constants cancel, leaving -4k - k × wave: nothing at
    // the centre and 72 to 120 at k = -24, so the spiral grows stronger outwards.
    const float alpha = ringRadius - 64.0f + t - 4.0f * fk - 128.0f - fk * wave;
    for (int j = 0; j < 8; ++j) {
      const int a = static_cast<int>(357.474f * fk) - 16384 + 8192 * j;
      sprite(fk * icos(a), fk * isin(a), -2 * k, 25, -2 * k, alpha);
    }
  }
  const float outer = ringRadius - 96.0f + static_cast<float>(std::min(now, 96)) + 30.0f * wave;
  for (int a = 0; a < 65536; a += 465) sprite(30.0f * icos(a), 30.0f * isin(a), 64, 25, 64, outer);
  const float inner = ringRadius + 15.0f * wave - 64.0f;
  for (int a = 0; a < 65536; a += 1080) sprite(15.0f * icos(a), 15.0f * isin(a), 64, 25, 64, inner);
}

// ---- the fire trail ----------------------------------------------------------------------------
FireTrailMaker::FireTrailMaker(Point3 p, short y, GameObject* target, GameObject* creator, float lifeSeconds,
                               float turn, float weave, short amplitude, short phase, float segment)
    : GameObject(p, nullptr, nullptr) {
  flags |= 0x480B;
  yaw = y;
  endFrame = frameNm + static_cast<int>(lifeSeconds * 50.0f);
  relink(&targetLink, target);
  relink(&creatorLink, creator);
  // Turns per second become angle units per frame, 0.02 being one frame's share of a second: 1.0
  // gives 1310.
  weaveFrequency = static_cast<int16_t>(weave * 65536.0f * 0.02f);
  weaveAmplitude = amplitude;
  turnRate = static_cast<int16_t>(turn * 65536.0f * 0.02f);
  weavePhase = phase;
  segmentSeconds = segment;
  objectAddToRunList(this);
  // Comes last because the segment reads the target and creator links and the burning time set
  // above.
  laySegment();
}

FireTrailMaker::FireTrailMaker(const FireTrailMaker& s)
    : GameObject(s),
      segmentCounter(s.segmentCounter),
      endFrame(s.endFrame),
      counter(s.counter),
      weaveFrequency(s.weaveFrequency),
      weaveAmplitude(s.weaveAmplitude),
      turnRate(s.turnRate),
      weavePhase(s.weavePhase),
      segmentSeconds(s.segmentSeconds) {
  // Target and creator are linked again but the segment is not, so a copy does not stretch the
  // source's segment.
  relink(&targetLink, s.target());
  relink(&creatorLink, s.creator());
}

FireTrailMaker::~FireTrailMaker() {
  listDestroy(&targetLink);
  listDestroy(&creatorLink);
  // Only the link goes; segments already laid burn on until their own endFrame.
  listDestroy(&segmentLink);
}

GameObject* FireTrailMaker::clone() { return objectCopyOf(*this); }
GameObject* FireTrailMaker::target() const { return linked(targetLink); }
GameObject* FireTrailMaker::creator() const { return linked(creatorLink); }
FireTrail* FireTrailMaker::segment() const { return static_cast<FireTrail*>(linked(segmentLink)); }

// The new segment starts with no length, both ends at the maker; msg_run then pulls its far end
// along. If memory runs out there is no segment until the next attempt.
void FireTrailMaker::laySegment() {
  listDestroy(&segmentLink);
  void* block = GameObject::operator new(sizeof(FireTrail));
  if (!block) return;
  auto* s = new (block) FireTrail(pos, pos, target() != nullptr, creator(), segmentSeconds);
  relink(&segmentLink, s);
}

void FireTrailMaker::msg_run() {
  ++counter;
  if (GameObject* t = target())
    yaw = turnTowards(yaw, yawTo(pos, t->pos), 327);
  else
    yaw = static_cast<int16_t>(yaw + turnRate);
  // The weave bends this step's heading but is not stored in yaw, so it does not disturb the
  // steering.
  const int weave = static_cast<int16_t>(icos(weaveFrequency * counter + weavePhase) * static_cast<float>(weaveAmplitude));
  const int heading = yaw + weave;
  pos = {pos.x + 6.0f * icos(heading), pos.y + 6.0f * isin(heading), pos.z};
  objectUpdateInGrid(this);
  if (FireTrail* s = segment()) s->farEnd = pos;
  const GameObject* c = creator();
  // After a reset, a player's maker lays a new segment every 4th run, or 24 units at 6 a run;
  // others every 7th, or 42 units.
  if (segmentCounter > (c && (c->flags & kObjPlayer) ? 2 : 5)) {
    segmentCounter = 0;
    laySegment();
  } else {
    ++segmentCounter;
  }
  if (frameNm > endFrame) delete this;
}

FireTrail::FireTrail(Point3 p, Point3 far, int track, GameObject* o, float seconds) : GameObject(p, nullptr, nullptr) {
  flags |= 0x421A;
  radius = height = 12.0f;
  farEnd = far;
  endFrame = frameNm + static_cast<int>(seconds * 50.0f);
  tracking = track ? 1 : 0;
  relink(&ownerLink, o);
  // A player's fire reaches wider, 28 instead of 12, but keeps the height of 12.
  if (o && (o->flags & kObjPlayer)) {
    radius = 28.0f;
    flags |= kObjGhost;
  }
  objectAddToRunList(this);
  // Radius and height must be set before the object enters the grid.
  objectUpdateInGrid(this);
}

FireTrail::FireTrail(const FireTrail& s) : GameObject(s), farEnd(s.farEnd), endFrame(s.endFrame), tracking(s.tracking) {
  relink(&ownerLink, s.owner());
}

FireTrail::~FireTrail() { listDestroy(&ownerLink); }

GameObject* FireTrail::clone() { return objectCopyOf(*this); }
GameObject* FireTrail::owner() const { return linked(ownerLink); }
bool FireTrail::ownedByPlayer() const {
  const GameObject* o = owner();
  return o && (o->flags & kObjPlayer);
}

void FireTrail::msg_run() {
  const int left = endFrame - frameNm;
  // Over the last 33 frames the flames slow down towards nothing: 34 left still gives 1, 10 left
  // gives 0.3.
  const float s = std::min(1.0f, static_cast<float>(left) * 0.03f);
  ParticleDef* def = tracking ? &pd::trackfireTrailParticle : &pd::fireTrailParticle;
  for (int i = 0; i < 4; ++i) {
    const float f = eRandf();
    // A random point between the two ends, so the flames spread over the whole segment.
    const Point3 at = pointAdd(pos, pointScale(pointSub(farEnd, pos), f));
    const Point3 d = eRandv();
    emit(def, at, {s * 2.4f * d.x, s * 2.4f * d.y, s * (2.4f * d.z + 7.5f)});
  }
  if (left <= 0) delete this;
}

void FireTrail::msg_collision(GameObject* other) {
  GameObject* from = owner();
  const bool players = ownedByPlayer();
  // Contacts count on every 10th frame, at most 5 times a second. The creator is spared, and a
  // player's fire spares all players.
  if (!other || other == from || (players && (other->flags & kObjPlayer)) || frameNm % 10 != 0) return;
  const int n = players ? 1 : 3;
  item::description weapon = fxItemWithAttribute(21, n, n, 0);
  gameAttackResolver(other, from, 0.0f, 0.0f, 100000, 0, 0, 0x100C040, &weapon, false);
}
