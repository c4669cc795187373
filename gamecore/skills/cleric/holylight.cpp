// Blinding light, dismiss undead and repulse undead.
#include "gamecore/skills/cleric/holylight.h"

#include <cmath>

#include "gamecore/creatures1/creature.h"
#include "gamecore/creatures1/kinds.h"
#include "gamecore/graphics/light.h"
#include "gamecore/graphics/model.h"
#include "gamecore/graphics/particle.h"
#include "gamecore/graphics/trail.h"
#include "gamecore/kernel/engine.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/kernel/lump.h"
#include "gamecore/kernel/mem.h"
#include "gamecore/objects/attack.h"
#include "gamecore/objects/object.h"
#include "gamecore/objects/objfind.h"
#include "gamecore/player/item.h"
#include "gamecore/props/fxobjects.h"
#include "gamecore/skills/cleric/holystrike.h"
#include "gamecore/sound/sound.h"
#include "gamecore/world/route.h"
#include "gamecore/world/world.h"

namespace holylightfx {
// The two descriptors differ in a single argument. The first is thrown when the bolt bounces off
// the world, the second when it strikes a creature.
ParticleDef skullHitParticle(86, 126, 250, 255, 0, 0, 0, 0, 60.0f, 10.0f, -15.0f, 0, 1, 48, nullptr);
ParticleDef skullHitParticleLong(86, 126, 250, 255, 0, 0, 0, 0, 60.0f, 10.0f, -15.0f, 1, 1, 48, nullptr);
}  // namespace holylightfx

namespace {
// The same golden spark as holy strike's: one descriptor slot for both.
ParticleDef& blindinglightParticle1 = holystrikefx::holystrikeParticle1;

constexpr uint32_t kBurstFlags = 0x421b;
constexpr uint32_t kBoltFlags = kObjPassable | kObjNeverSaved;
constexpr uint32_t kBoltStrike = 0x200c040;
constexpr uint32_t kRepulseFlags = 0x0a100900;
constexpr float kBoltSpeed = 240.0f;
constexpr float kLaunchSpeed = 350.0f;
constexpr float kSearch = 360.0f;
constexpr float kFar = 10000000.0f;

// A field added to either class that pushes it past kBlockSize0 stops the build here.
static_assert(sizeof(BlindingLightEffect) <= static_cast<size_t>(kBlockSize0) &&
                  sizeof(SpellBlindingLight) <= static_cast<size_t>(kBlockSize0),
              "the burst and the blinding fit the small pool");
static_assert(sizeof(HolyBolt) <= static_cast<size_t>(kBlockSize1), "a holy bolt fits the middle pool");

// Null gives false. The kObjCreature test has to come before the cast, because creatureType exists
// only on a Creature and other objects reach this function too.
bool undead(const GameObject* o) {
  return o && (o->flags & kObjCreature) && static_cast<const Creature*>(o)->creatureType == kCreatureUndead;
}
}  // namespace

// ---- blinding light -----------------------------------------------------------------------

SkillBlindingLight::SkillBlindingLight() : Skill("blindinglight", 0, kSkillKindCast, 150) {}
// Ramp 0 is the chance in percent to catch a creature, ramp 1 the wound strength per second, ramp
// 2 the duration in seconds and ramp 3 the burst radius in steps of 12 units.
void SkillBlindingLight::initRamps() {
  setRamp(0, 1, 50, 2.0f);
  setRamp(1, 1, 35, 3.0f);
  setRamp(2, 1, 3, 0.333333f);
  setRamp(3, 1, 2, 0.25f);
}
// Sets no condition of its own: a cast that finds no enemy still glows and sounds but leaves no
// burst.
int SkillBlindingLight::canCast(Creature*) { return 1; }
// Returns null because nothing hangs on the caster; the burst is an object of its own and puts a
// spell on its victims.
Spell* SkillBlindingLight::cast(int rank, Creature* caster, Point3 castPoint, short yaw) {
  setGlow(caster, 86, 128, 250, 110);
  engineSetScreenColor(128, 128, 128, 0);
  ListHead list;
  objectGetSortedCreatureList(castPoint, yaw, 360.0f, 90.0f, &list, nullptr);
  skillPlayFx("spel_he_blindlight.anm", caster);
  // Just the head of the sorted list is tested. If it is not an enemy, no burst appears, even if
  // an enemy stands further down the list.
  auto* first = list.first ? static_cast<GameObject*>(list.first->object) : nullptr;
  if (first && caster && caster->isEnemy(first))
    creatureNew<BlindingLightEffect>(first->pos, rank, caster, static_cast<Skill*>(this));
  // The list is local, so its nodes must be released here, after the last use of first.
  listDestroy(&list);
  return nullptr;
}
// Reads the same ramps as the burst and its wounds, so a change in initRamps shows up in the text
// as well. The lower chance against bosses is not part of the figures.
void SkillBlindingLight::getRankDescription(unsigned short* buf, int rank) {
  const int p1 = evaluateRampAtRank(1, rank);
  describe(buf, "blindinglight_rankdesc", static_cast<float>(evaluateRampAtRank(0, rank)), static_cast<float>(p1),
           static_cast<float>(upperBound(p1)), static_cast<float>(evaluateRampAtRank(2, rank)),
           static_cast<float>(evaluateRampAtRank(3, rank)));
}
int SkillBlindingLight::getSkillPointCost(int) { return 1; }
int SkillBlindingLight::getLevelRequirement(int) { return 15; }
// Rank 1 costs 45 and each further rank adds almost exactly 3, so rank 5 comes to about 57.
float SkillBlindingLight::getEnergyCost(int rank) { return static_cast<float>(rank - 1) * 2.999998f + 45.0f; }
_texture* SkillBlindingLight::getIcon() { return icon("icblindinglight.tex"); }

// The whole catch happens here, once; creatures that walk into the light later are not affected.
// Without a skill the ramps read as 0, which leaves a burst of radius 0.
BlindingLightEffect::BlindingLightEffect(Point3 position, int rank, Creature* caster, Skill* skill)
    : GameObject(position, nullptr, nullptr) {
  endFrame = frameAfter(50);
  flags |= kBurstFlags;
  auto ramp = [&](int i) { return skill ? skill->evaluateRampAtRank(i, rank) : 0; };
  // A ramp value of 2 gives a radius of 24 units.
  const int R = 12 * ramp(3);
  burstRadius = R;
  const float r = static_cast<float>(R);
  GameObject* found[64];
  // The search region is a box, so a creature near a corner can be caught although it is further
  // than R from the centre. The loop below ends at the first null entry, or after 63 at the
  // latest.
  objectFindInBox({pos.x - r, pos.y - r, pos.z - r}, {pos.x + r, pos.y + r, pos.z + r}, found, 64);
  for (int i = 0; i < 63 && found[i] && caster; ++i) {
    GameObject* o = found[i];
    if (!caster->isEnemy(o) || !(o->flags & kObjCreature)) continue;
    auto* victim = static_cast<Creature*>(o);
    int chance = ramp(0);
    // A boss halves the chance but keeps at least 1: 50 becomes 26.
    if (isBoss(victim)) chance = chance / 2 + 1;
    // Scales a 16-bit draw to 0..99. Against a chance of 50, a draw of 32767 gives 49 and catches,
    // while 32768 gives 50 and misses.
    if (eRand() * 100 / 65536 >= chance) continue;
    if (Spell* s = new SpellBlindingLight(rank, caster, victim, skill)) victim->addSpell(s);
    // Uses the same frame count as the end of SpellBlindingLight, and is given even when the spell
    // could not be allocated. Change both together to keep confusion and wounds in step.
    victim->confuse(50 * ramp(2));
  }
  creatureNew<LightEffect>(pos, 86.0f, 128.0f, 250.0f, -32.0f, 0.0f, 0.0f, 0.0f, 0.0f, r + 24.0f,
                           static_cast<float>(R / 2 + 24), 0.6f, 1.0f, nullptr, 0);
  creatureNew<GlowingShaft>(pos, 50, 86, 128, 250);
  objectAddToRunList(this);
}

// The end is tested first, and the return after the delete is essential, since the code below
// reads members.
void BlindingLightEffect::msg_run() {
  if (frameReached(endFrame)) {
    delete this;
    return;
  }
  const float R = static_cast<float>(burstRadius);
  // Twelve sparks a frame. x and y are scaled by separate random factors, so a spark need not lie
  // on the ray of its angle, yet it stays within R of the centre. They start less than 12 units up
  // and rise straight.
  for (int i = 0; i < 12; ++i) {
    const short a = static_cast<short>(eRand());
    const float r1 = eRandf(), r2 = eRandf(), r3 = eRandf();
    Point3 at = {pos.x + icos(a) * r1 * R, pos.y + isin(a) * r2 * R, pos.z + r3 * 11.99984f};
    Point3 v = {0.0f, 0.0f, 108.87064f};
    P_AddParticle(&blindinglightParticle1, &at, &v, 0.0f);
  }
}

// The victim is handed to Spell in the caster's place, so in this class the member caster means
// the creature that suffers. The one who cast the light is reached through attacker().
SpellBlindingLight::SpellBlindingLight(int r, Creature* by, Creature* victim, Skill* s) : Spell(r, victim, s) {
  endFrame = frameAfter(50 * (s ? s->evaluateRampAtRank(2, r) : 0));
  if (by) listOnewayLink(&attackerLink, &by->listReference, by);
}
SpellBlindingLight::~SpellBlindingLight() { listDestroy(&attackerLink); }

// Null when no attacker was given or when the link has been emptied, so callers must cope with a
// wound that nobody is credited for.
Creature* SpellBlindingLight::attacker() const {
  return attackerLink.first ? static_cast<Creature*>(attackerLink.first->object) : nullptr;
}

// The expiry test comes before the health test, so the spell also ends on time on a dead victim.
// Wounds fall on frames divisible by 25 of the global clock, not counted from the start of the
// spell, so the first can come sooner than half a second after the burst.
void SpellBlindingLight::run(Point3, short) {
  if (frameReached(endFrame)) {
    delete this;
    return;
  }
  if (!caster || caster->health <= 0.0f || frameNm % 25 != 0) return;
  // Ramp 1 is strength per second, and with two wounds a second each gets half. For d = 35 the
  // base is 17 after truncation, and with r = 0.5 the rolled value is (35 + 3.5) * 0.5 = 19.25.
  const float d = static_cast<float>(skill ? skill->evaluateRampAtRank(1, rank) : 0);
  const float r = eRandf();
  item::description blank;
  gameAttackResolver(caster, attacker(), static_cast<float>(static_cast<int>(d / 2.0f)), (d + d * r * 0.2f) * 0.5f,
                     100000, 0, 0, kAttackUnblockable, &blank, false);
}

// ---- dismiss undead -----------------------------------------------------------------------

SkillDismissUndead::SkillDismissUndead() : Skill("dismissundead", 0, kSkillKindCast) {}
// Ramp 0 is the damage to the undead, ramp 1 the damage to other creatures and ramp 2 the flight
// time in seconds.
void SkillDismissUndead::initRamps() {
  setRamp(0, 1, 250, 7.0f);
  setRamp(1, 1, 50, 7.0f);
  setRamp(2, 1, 3, 0.25f);
}
// The bolt lives on as its own object and deletes itself in msg_run, so there is no spell to
// return.
Spell* SkillDismissUndead::cast(int rank, Creature* caster, Point3 castPoint, short yaw) {
  creatureNew<HolyBolt>(castPoint, static_cast<int>(yaw), rank, caster, static_cast<Skill*>(this));
  return nullptr;
}
// The damage to ordinary creatures goes first and that to the undead second, the reverse of the
// ramp order.
void SkillDismissUndead::getRankDescription(unsigned short* buf, int rank) {
  const int p0 = evaluateRampAtRank(0, rank), p1 = evaluateRampAtRank(1, rank);
  describe(buf, "dismissundead_rankdesc", static_cast<float>(p1), static_cast<float>(upperBound(p1)),
           static_cast<float>(p0), static_cast<float>(upperBound(p0)), static_cast<float>(evaluateRampAtRank(2, rank)));
}
int SkillDismissUndead::getSkillPointCost(int) { return 1; }
int SkillDismissUndead::getLevelRequirement(int) { return 25; }
float SkillDismissUndead::getEnergyCost(int rank) { return static_cast<float>(rank - 1) * 5.0000067f + 107.0f; }
_texture* SkillDismissUndead::getIcon() { return icon("icdismissundead.tex"); }

// The launch speed lasts until the first msg_run, which replaces the velocity with kBoltSpeed
// along yaw. Without a skill the lifetime is 0 frames.
HolyBolt::HolyBolt(Point3 position, int y, int r, Creature* caster, Skill* s)
    : LitMissile(position, {icos(static_cast<short>(y)) * kLaunchSpeed, isin(static_cast<short>(y)) * kLaunchSpeed, 0.0f},
                 caster, 50 * (s ? s->evaluateRampAtRank(2, r) : 0), 172, 252, 500, -32) {
  radius = 18.0f;
  yaw = static_cast<int16_t>(y);
  skill = s;
  rank = r;
  flags |= kBoltFlags;
  // yaw must be set before this call, because choose reads it from the bolt when there is no
  // caster.
  if (Creature* t = choose(position, caster, this)) listOnewayLink(&targetLink, &t->listReference, t);
  const short facing = caster ? caster->yaw : yaw;
  // With no target this goal stays in force: the bolt climbs towards 36 units above its start and
  // holds its heading.
  goal = {position.x + icos(facing) * 48000.0f, position.y + isin(facing) * 48000.0f, position.z + 36.0f};
  trail = P_StartTrail(4, 750, 0.322f, 4, 107, 100, 234, 171);
  P_ExtendTrail(trail, {position.x + icos(yaw) * 10.0f, position.y + isin(yaw) * 10.0f, position.z});
  skillPlayFx("spel_he_dismiss.anm", this);
}

HolyBolt::~HolyBolt() { listDestroy(&targetLink); }

GameObject* HolyBolt::clone() { return objectCopyOf(*this); }

GameObject* HolyBolt::target() const {
  return targetLink.first ? static_cast<GameObject*>(targetLink.first->object) : nullptr;
}

// Distance is measured from start, but front and behind are judged from the caster's position and
// facing. Anything in front wins over anything behind: an undead 300 units ahead is taken before
// one 50 units behind. The region is a box, so its corners reach beyond 360 units.
Creature* HolyBolt::choose(Point3 start, Creature* caster, GameObject* self) {
  GameObject* found[32];
  objectFindInBox({start.x - kSearch, start.y - kSearch, start.z - kSearch},
                  {start.x + kSearch, start.y + kSearch, start.z + kSearch}, found, 32);
  const Point3 from = caster ? caster->pos : start;
  const short facing = caster ? caster->yaw : self->yaw;
  Creature* best[2] = {nullptr, nullptr};  // in front, behind
  float bestDistance[2] = {kFar, kFar};
  for (int i = 0; i < 31 && found[i]; ++i) {
    GameObject* o = found[i];
    if (o == self || o == caster || !undead(o) || (o->flags & kObjNeverTarget)) continue;
    const float dx = o->pos.x - start.x, dy = o->pos.y - start.y, dz = o->pos.z - start.z;
    const float d = std::sqrt(dx * dx + dy * dy + dz * dz);
    // The sign of the dot product of the facing and the way to the creature. Exactly sideways
    // gives 0 and counts as behind.
    const int side = icos(facing) * (o->pos.x - from.x) + isin(facing) * (o->pos.y - from.y) > 0.0f ? 0 : 1;
    if (d < bestDistance[side]) best[side] = static_cast<Creature*>(o), bestDistance[side] = d;
  }
  return best[0] ? best[0] : best[1];
}

// Steers, moves, draws the trail, then bounces or expires. The delete stands last because the
// steps before it use members; msg_collision merely sets expiry to 0 and leaves the removal to
// this method.
void HolyBolt::msg_run() {
  if (GameObject* t = target()) {
    goal = {t->pos.x, t->pos.y, t->pos.z + 36.0f};
    yaw = homingStep(yaw, iatan2(t->pos.y - pos.y, t->pos.x - pos.x), kTurn, true);
    // A target that may no longer be aimed at is dropped for good. The last goal remains, so the
    // bolt keeps its height and flies straight on.
    if (t->flags & kObjNeverTarget) listDestroy(&targetLink);
  }
  // Within 10 units of the goal height the bolt flies level; a gap of 30 gives +50 and one of -30
  // gives -50. Without this band it would bob around the goal.
  const int h = static_cast<int>(goal.z - pos.z);
  const float vz = h > -10 && h < 10 ? 0.0f : h < 1 ? -50.0f : 50.0f;
  velocity = {icos(yaw) * kBoltSpeed, isin(yaw) * kBoltSpeed, vz};
  const int r = move(velocity);
  const float len = std::sqrt(velocity.x * velocity.x + velocity.y * velocity.y);
  // The horizontal unit vector at right angles to the flight. The length test avoids a division by
  // zero. Together with s as height it makes the trail wind round the path, 10 units ahead of the
  // bolt.
  const Point3 n = len > 0.0f ? Point3{velocity.y / len, -velocity.x / len, 0.0f} : Point3{0, 0, 0};
  const float c = icos(frameAngle(6880)) * 0.754f, s = isin(frameAngle(6880)) * 0.754f;
  P_ExtendTrail(trail, {pos.x + c * n.x + icos(yaw) * 10.0f, pos.y + c * n.y + isin(yaw) * 10.0f, pos.z + s});
  if (r == kFlightGround) bounce();
  soundPan2D(soundHandle, &pos, 1.0f);
  followLight();
  if (expired()) delete this;
}

void HolyBolt::bounce() {
  // A non-negative draw gives an offset from -16384 to 16382, about a quarter turn to either side.
  yaw = static_cast<int16_t>(yaw + eRand() % 32767 - 16384);
  // The loop does not stop at the first heading it accepts. Each accepted one becomes the centre
  // for the next draw, so the final yaw can lie more than a quarter turn from where the loop
  // began.
  for (int i = 0; i < 10; ++i) {
    const short c = static_cast<short>(yaw + eRand() % 32767 - 16384);
    if (!world || worldHitscan(world, pos, {icos(c) * 24.0f, isin(c) * 24.0f, 0.0f}, 2.0f, 0) <= 0.0f) yaw = c;
  }
  skillPlayFx("spel_he_dismiss_bnce.anm", this);
  burst(&holylightfx::skullHitParticle, 25, pos, 57.6f);
}

// Things that are not creatures leave the bolt flying. The expiry test makes the first creature
// struck the last: expiry is zeroed at once, so a second collision before the delete does nothing.
void HolyBolt::msg_collision(GameObject* other) {
  if (!other || !(other->flags & kObjCreature) || expiry == 0) return;
  expiry = 0;
  flash(172.0f, 252.0f, 500.0f);
  burst(&holylightfx::skullHitParticleLong, 50, pos, 57.6f);
  skillPlayFx("spel_hit_mm.anm", this);
  const int b = skill ? skill->evaluateRampAtRank(undead(other) ? 0 : 1, rank) : 0;
  const float fb = static_cast<float>(b);
  // Adds up to a fifth, with the extra truncated: for b = 250 and a draw of 0.53 the extra is
  // 26.5, cut to 26, and the damage is 276.
  const float damage = fb + static_cast<float>(static_cast<int>(eRandf() * 0.2f * fb));
  gameAttackResolver(other, owner(), fb, damage, 10000000, 0, 0, kBoltStrike, nullptr, false);
  // Must follow the attack, since it reads the health that the blow left. The soul takes over the
  // bolt's velocity and yaw.
  if (static_cast<Creature*>(other)->health <= 0.0f)
    creatureNew<LostSoul>(pos, velocity, static_cast<int>(yaw), static_cast<_vagHeader*>(nullptr), 0, 1);
}

void HolyBolt::msg_draw() {
  // Function statics, so the two lookups are set up at the first draw and shared by all bolts.
  static ResourceMap skullModel("fx.lmp", "skull.vif");
  static ResourceMap skullTexture("fx.lmp", "skull.tex");
  auto* model = skullModel.as<_modelHeader>();
  if (!model) return;
  HaloDef halos[2] = {{0, 0, 168, 100, 800.0f}, {60, 60, 0, 100, 400.0f}};
  modelSetHalo(halos, 2);
  short offset[4] = {51, 59, 128, 48};
  // Set for this one model; lightResetOptionalParams after the draw keeps the tint from carrying
  // over to what is drawn next.
  lightSetAmbientOffset(offset);
  Matrix34 m;
  // The quarter turn is for the model alone; the flight uses the plain yaw.
  matMakeTransYaw(&m, pos, static_cast<short>(yaw + 16384));
  modelDraw(model, skullTexture.as<_texture>(), 3, pos, &m, nullptr, ~0ul, nullptr, 0);
  lightResetOptionalParams();
}

// ---- repulse undead -----------------------------------------------------------------------

SkillRepulseUndead::SkillRepulseUndead() : Skill("repulseundead", 0, kSkillKindCast) {}
// Ramp 0 is the damage of the blast and ramp 1 its reach, in steps of 12 and 24 units.
void SkillRepulseUndead::initRamps() {
  setRamp(0, 1, 200, 10.0f);
  setRamp(1, 1, 6, 0.5f);
}
Spell* SkillRepulseUndead::cast(int rank, Creature* caster, Point3 castPoint, short) {
  const Point3 up = {castPoint.x, castPoint.y, castPoint.z + 36.0f};
  // One soul per step round the turn; the turn's last unit points where the
  // first soul went, so the ring stops short of it.
  const int step = 65536 / (rank + 4);
  // The test on step prevents an endless loop should a huge rank make the division give 0. Angles
  // above 32767 turn negative in the cast to short but name the same direction: 39321 becomes
  // -26215.
  for (int a = 0; step > 0 && a < 65535; a += step) {
    const short yaw = static_cast<short>(a);
    creatureNew<LostSoul>(up, Point3{icos(yaw) * 450.0f, isin(yaw) * 450.0f, 50.0f}, a,
                          static_cast<_vagHeader*>(nullptr), static_cast<int>(LostSoul::kRepulsion), 0);
  }
  creatureNew<LightEffect>(up, 100.0f, 100.0f, 255.0f, -96.0f, 0.0f, 0.0f, 0.0f, 0.0f, 120.0f, 360.0f, 0.0f, 1.0f,
                           nullptr, 0);
  const int p1 = evaluateRampAtRank(1, rank);
  // The blast is centred on the cast point itself, not on the raised point the souls start from. A
  // ramp value of 6 gives distances of 72 and 144.
  gameRadialDamage(caster, castPoint, evaluateRampAtRank(0, rank), 12.0f * static_cast<float>(p1),
                   24.0f * static_cast<float>(p1), kRepulseFlags, 64, 0);
  skillPlayFxAt("spel_he_repulse.anm", castPoint);
  return nullptr;
}
void SkillRepulseUndead::getRankDescription(unsigned short* buf, int rank) {
  describe(buf, "repulseundead_rankdesc", static_cast<float>(evaluateRampAtRank(0, rank)),
           static_cast<float>(evaluateRampAtRank(1, rank)));
}
int SkillRepulseUndead::getSkillPointCost(int) { return 1; }
int SkillRepulseUndead::getLevelRequirement(int) { return 15; }
// Rank 1 costs 59 and rank 5 costs 75.
float SkillRepulseUndead::getEnergyCost(int rank) { return static_cast<float>(rank - 1) * 4.0f + 59.0f; }
_texture* SkillRepulseUndead::getIcon() { return icon("icrepulseundead.tex"); }
