// Hammer of wrath.
#include "gamecore/skills/cleric/hammer.h"

#include <algorithm>
#include <cmath>
#include <typeinfo>

#include "gamecore/creatures1/creature.h"
#include "gamecore/graphics/model.h"
#include "gamecore/graphics/particle.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/kernel/mem.h"
#include "gamecore/objects/attack.h"
#include "gamecore/objects/objfind.h"
#include "gamecore/objects/object.h"
#include "gamecore/player/player.h"
#include "gamecore/props/fxobjects.h"
#include "gamecore/world/route.h"
#include "gamecore/world/world.h"
#include "gamecore/kernel/emath.h"
#include "gamecore/ui/cutscene.h"

namespace hammerfx {
ParticleDef hammerofwrathParticle1(114, 127, 139, 75, 31, 43, 66, 0, 6.1f, 8.0f, 10.3f, 1, 1, 6, nullptr);
}  // namespace hammerfx

namespace {
using hammerfx::hammerofwrathParticle1;

static_assert(sizeof(HammerOfWrath) <= static_cast<size_t>(kBlockSize0), "a hammer fits the small pool");

constexpr float kLeashSquared = 360000.0f;  // 600 units from the caster's head
constexpr float kCloseSquared = 14400.0f;   // 120: a crowd
constexpr float kSearchSquared = 32400.0f;  // 180
constexpr float kSlamSquared = 5184.0f;     // 72
constexpr int kPlayerStateBlocking = 8;  // a blocking caster holds its hammer back
constexpr int kCloseCrowd = 4;

float squared(Point3 a, Point3 b) {
  const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
  return dx * dx + dy * dy + dz * dz;
}
// Moves p toward goal until it is at most `reach` from it.
void leash(Point3& p, Point3 goal, float reach) {
  // The offset from goal keeps its direction and only its length shrinks. With p 100 units away
  // and a reach of 60, k is 0.6 and p ends 60 units out on the same line; a point already within
  // reach does not move.
  const float d = std::sqrt(squared(p, goal));
  if (d <= reach || d <= 0.0f) return;
  const float k = reach / d;
  p = {goal.x + (p.x - goal.x) * k, goal.y + (p.y - goal.y) * k, goal.z + (p.z - goal.z) * k};
}
// Mote jitter draws from asyncRandState, as the rest of dissolve does, while blow and hover roll
// with eRandf and eRand.
float cosmeticf() { return static_cast<float>(randNext(&asyncRandState)) / 65536.0f; }
}  // namespace

// ---- the skill ----------------------------------------------------------------------------

SkillHammerOfWrath::SkillHammerOfWrath() : Skill("hammerofwrath", 0, kSkillKindCast) {}

// Ramp 0 is the base damage of a blow, ramp 1 the hammer's life in units of 50 runs, and ramp 2
// the percent chance that a chosen target starts a spin instead of a strike.
void SkillHammerOfWrath::initRamps() {
  setRamp(0, 1, 40, 2.0f);
  setRamp(1, 1, 15, 2.0f);
  setRamp(2, 1, 5, 2.5f);
}

const char* SkillHammerOfWrath::weaponSpec(int rank) {
  switch (rank) {
    case 0: return "warhammer+frostburst10,10-20";
    case 1: return "warhammer+frostburst12,12-24";
    case 2: return "warhammer+frostburst14,14-26";
    case 3: return "warhammer+frostburst16,16-28";
    default: return "warhammer+frostburst18,18-30";
  }
}

// SpellHammerOfWrath stays on the caster until its link to the hammer is empty, so finding it
// running means this caster's hammer still exists.
int SkillHammerOfWrath::canCast(Creature* caster) {
  return caster && caster->checkIfSpellIsRunning(typeid(SpellHammerOfWrath)) ? 0 : 1;
}

// The glow, shaft and light come first and do not depend on the hammer. The spell is made last
// because it links to the hammer; when no memory is had for the hammer, there is no spell and the
// result is null.
Spell* SkillHammerOfWrath::cast(int rank, Creature* caster, Point3 castPoint, short yaw) {
  setGlow(caster, -100, -100, -100, 0);
  if (void* b = GameObject::operator new(sizeof(GlowingShaft))) new (b) GlowingShaft(castPoint, 75, 86, 126, 250);
  if (void* b = GameObject::operator new(sizeof(LightEffect)))
    new (b) LightEffect({castPoint.x, castPoint.y, castPoint.z + 36.0f}, 0.0f, 155.0f, 255.0f, -96.0f, 0.0f, 0.0f, 0.0f,
                        0.0f, 180.0f, 144.0f, 0.0f, 1.0f, nullptr, 0);
  HammerOfWrath* hammer = nullptr;
  if (void* b = GameObject::operator new(sizeof(HammerOfWrath)))
    hammer = new (b) HammerOfWrath({castPoint.x, castPoint.y, castPoint.z + 60.0f}, yaw, caster, rank, this);
  return hammer ? new SpellHammerOfWrath(rank, caster, this, hammer) : nullptr;
}

void SkillHammerOfWrath::getRankDescription(unsigned short* buf, int rank) {
  const int p0 = evaluateRampAtRank(0, rank), p1 = evaluateRampAtRank(1, rank), p2 = evaluateRampAtRank(2, rank);
  describe(buf, "hammerofwrath_rankdesc", static_cast<float>(p0), static_cast<float>(upperBound(p0)),
           static_cast<float>(p1), static_cast<float>(upperBound(p1)), static_cast<float>(p2));
}

int SkillHammerOfWrath::getSkillPointCost(int) { return 1; }
int SkillHammerOfWrath::getLevelRequirement(int) { return 10; }
// Rank 1 costs 48, and each further rank adds 4, so rank 5 costs 64.
float SkillHammerOfWrath::getEnergyCost(int rank) { return static_cast<float>(rank - 1) * 4.0f + 48.0f; }
_texture* SkillHammerOfWrath::getIcon() { return icon("ichammerofwrath.tex"); }

// ---- the spell ----------------------------------------------------------------------------

SpellHammerOfWrath::SpellHammerOfWrath(int r, Creature* c, Skill* s, HammerOfWrath* h) : Spell(r, c, s) {
  if (h) listOnewayLink(&hammer, &h->listReference, h);
}

// An empty link is read as the hammer being gone. A spell built with a null hammer never gets a
// link and so ends on its first run.
void SpellHammerOfWrath::run(Point3, short) {
  if (!hammer.first) delete this;
}

// ---- the hammer ---------------------------------------------------------------------------

HammerOfWrath::HammerOfWrath(Point3 position, short y, GameObject* caster, int r, Skill* s)
    : GameObject(position, nullptr, nullptr) {
  weapon = item::description{};
  // This one description serves twice: blow hands it to the attack resolver as the weapon, and
  // msg_draw takes the mesh and texture from it.
  item::create(SkillHammerOfWrath::weaponSpec(r), &weapon, -1, 0);
  yaw = y;
  if (caster) listOnewayLink(&casterLink, &caster->listReference, caster);
  rank = r + 1;
  flags |= kObjPassable;
  objectAddToRunList(this);
  skillPlayFx("spel_he_hammer.anm", this);
  // A quarter turn of roll, the same as the default rollTarget in Gains, so a new hammer does not
  // start by rolling into place.
  pose[2] = 16384.0f;
  anchor = position;
  skill = s;
  // Life counts calls of msg_run, not seconds: a ramp value of 15 gives 750 runs. Without a skill
  // it is 0, and the first run deletes the hammer.
  life = 50 * (s ? s->evaluateRampAtRank(1, rank) : 0);
}

HammerOfWrath::~HammerOfWrath() {
  listDestroy(&casterLink);
  listDestroy(&targetLink);
}

// Null when no caster was given or the link is empty, so callers have to test the result each time
// and must not keep it across runs.
GameObject* HammerOfWrath::casterObject() const {
  return casterLink.first ? static_cast<GameObject*>(casterLink.first->object) : nullptr;
}
GameObject* HammerOfWrath::target() const {
  return targetLink.first ? static_cast<GameObject*>(targetLink.first->object) : nullptr;
}

// The damage range runs from the ramp value to at most a fifth more, scaled by one random draw: a
// base of 40 with a draw of 0.5 gives 40 to 44. A null skill makes both ends 0. The accuracy
// differs by caller, far higher for an aimed strike than for a slam during a spin.
void HammerOfWrath::blow(GameObject* victim, int accuracy) {
  const float b = static_cast<float>(skill ? skill->evaluateRampAtRank(0, rank) : 0);
  const float r = eRandf();
  gameAttackResolver(victim, this, b, b + b * r * 0.2f, accuracy, 0, 0, 0x101, &weapon, false);
  skillPlayFx("spel_he_hammer_hit.anm", this);
}

// Each run first lets the outside conditions force the hover state, then lets one state step
// adjust a fresh set of gains and the anchor, and finally lets move turn these into motion. The
// steps do not change pose or position themselves, so whatever a step leaves alone falls back to
// the drifting hover defaults.
void HammerOfWrath::msg_run() {
  GameObject* caster = casterObject();
  Gains g;
  g.facing = static_cast<float>(yaw);
  bool search = true;
  // Too far from the caster, the hammer drops what it was doing, but search stays true, so hover
  // can pick a new enemy near the caster in this same run. A blocking caster also clears search,
  // which keeps the hammer idle until the block ends.
  if (caster && squared(pos, {caster->pos.x, caster->pos.y, caster->pos.z + 60.0f}) > kLeashSquared) state = kHover;
  if (cutMode) state = kHover;
  if (caster && (caster->flags & kObjPlayer) && static_cast<Creature*>(caster)->state == kPlayerStateBlocking) {
    state = kHover;
    search = false;
  }
  switch (state) {
    case kStrike: strikeTarget(g); break;
    case kSpin: spin(g); break;
    default: hover(g, search); break;
  }
  move(g);
  // This has to stay the last step, since the object no longer exists after the delete.
  if (--life <= 0) delete this;
}

void HammerOfWrath::hover(Gains& g, bool search) {
  // Only above one unit per run does the hammer face along its path; at slower speeds the
  // direction of the velocity would swing about, so the yaw from the cast is kept.
  if (velocity.x * velocity.x + velocity.y * velocity.y + velocity.z * velocity.z > 1.0f)
    g.facing = static_cast<float>(static_cast<short>(-iatan2(velocity.x, velocity.y)));
  GameObject* caster = casterObject();
  const Point3 C = caster ? Point3{caster->pos.x, caster->pos.y, caster->pos.z + 60.0f} : pos;
  // The anchor is dragged along only when it falls more than 60 units behind the point above the
  // caster. The hammer itself follows later through the pull in move.
  if (caster) leash(anchor, C, 60.0f);
  GameObject* found[128];
  // The box is tall and square, so it only gathers candidates; the squared distances below decide
  // who counts.
  objectFindInBox({C.x - 180.0f, C.y - 180.0f, C.z - 1200.0f}, {C.x + 180.0f, C.y + 180.0f, C.z + 1200.0f}, found, 128);
  if (cutMode || !search || !caster || !(caster->flags & kObjCreature)) return;
  int close = 0;
  GameObject* best = nullptr;
  float bestSquared = kSearchSquared;
  for (int i = 0; i < 128 && found[i]; ++i) {
    GameObject* o = found[i];
    const Point3 d = {o->pos.x - pos.x, o->pos.y - pos.y, o->pos.z - pos.z};
    // The ray starts at the hammer while distances are measured from the point above the caster,
    // so an enemy close to the caster can still be passed over.
    if (world && worldHitscan(world, pos, d, 1.0f, 0) > 0.0f) continue;
    if (!static_cast<Creature*>(caster)->isEnemy(o)) continue;
    const float s = squared(o->pos, C);
    if (s < kCloseSquared) ++close;
    if (s < bestSquared) {
      bestSquared = s;
      best = o;
    }
  }
  // Four enemies within 120 units start a spin without choosing a target. The target link is left
  // as it is, so spin follows an earlier target if one is still linked and circles the caster
  // otherwise.
  if (close >= kCloseCrowd) {
    state = kSpin;
    tick = 0;
  } else if (best) {
    listOnewayLink(&targetLink, &best->listReference, best);
    const int chance = skill ? skill->evaluateRampAtRank(2, rank) : 0;
    // The draw is scaled to a percentage: with a chance of 5, a draw of 3000 gives about 4.6 and
    // spins, while 3300 gives about 5.04 and strikes.
    state = !cutMode && static_cast<float>(eRand()) * 100.0f / 65536.0f < static_cast<float>(chance) ? kSpin : kStrike;
    tick = 0;
  }
}

void HammerOfWrath::strikeTarget(Gains& g) {
  GameObject* t = target();
  // Returning before any gain is set means that this run still moves, with the hover defaults, and
  // the next one searches again.
  if (!t || (t->flags & kObjNeverTarget)) {
    state = kHover;
    return;
  }
  g.facing = static_cast<float>(static_cast<short>(-iatan2(t->pos.x - pos.x, t->pos.y - pos.y)));
  g.yawGain = 0.1f;
  g.yawDamping = 0.6f;
  g.pull = 0.006f;
  g.damping = 0.15f;
  leash(anchor, {t->pos.x, t->pos.y, t->pos.z + 60.0f}, 24.0f);
  ++tick;
  // The swing is timed by tick: a rest pose up to 25, drawn back from 26 to 34, then released
  // toward 0. Because move only eases the pitch toward its target, the blow waits until 39, when
  // the head has had time to come down. The cycle repeats every 51 runs.
  g.pitchTarget = tick <= 25 ? -10000.0f : tick <= 34 ? -20000.0f : 0.0f;
  if (tick == 39) blow(t, 300000);
  if (tick >= 51) tick = 0;
}

void HammerOfWrath::spin(Gains& g) {
  GameObject* caster = casterObject();
  if (!caster) {
    state = kHover;
    return;
  }
  ++tick;
  // The yaw rate is set anew each run, so the damping in move cannot wear the spin down. Without a
  // target this comes to a full turn in about 19 runs.
  spinRate[0] = -3500.0f;
  g.pull = 0.01f;
  g.damping = 0.2f;
  g.pitchTarget = 0.0f;
  g.rollTarget = 0.0f;
  // The slams fall on ticks 64, 80, 96, 112 and 128, so a full spin has five chances to hit, each
  // taking the nearest victim within 72 units.
  if (tick >= 51 && tick % 16 == 0) {
    GameObject* found[128];
    objectFindInBox({pos.x - 72.0f, pos.y - 72.0f, pos.z - 1200.0f}, {pos.x + 72.0f, pos.y + 72.0f, pos.z + 1200.0f},
                    found, 128);
    GameObject* victim = nullptr;
    float nearest = kSlamSquared;
    for (int i = 0; i < 128 && found[i]; ++i) {
      GameObject* o = found[i];
      if (!(o->flags & kObjCreature) || (o->flags & (kObjNeverTarget | kObjPlayer))) continue;
      const float s = squared(o->pos, pos);
      if (s < nearest) {
        nearest = s;
        victim = o;
      }
    }
    if (victim) blow(victim, 3000);
  }
  if (GameObject* t = target()) {
    if (t->flags & kObjNeverTarget) {
      state = kHover;
    } else {
      g.facing = static_cast<float>(static_cast<short>(-iatan2(t->pos.x - pos.x, t->pos.y - pos.y)));
      g.yawGain = 0.1f;
      g.yawDamping = 0.6f;
      leash(anchor, {t->pos.x, t->pos.y, t->pos.z + 60.0f}, 24.0f);
    }
  } else {
    // 512 angle units a tick carry the anchor once around the caster in 128 ticks, at a radius of
    // 36; at tick 32 it is a quarter of the way.
    anchor = {caster->pos.x + 36.0f * icos(tick * 512), caster->pos.y + 36.0f * isin(tick * 512), caster->pos.z + 36.0f};
  }
  // Tick 128 gives exactly 65536 and still passes, which keeps the last slam; the spin ends on
  // tick 129.
  if (tick * 512 > 65536) state = kHover;
}

void HammerOfWrath::move(const Gains& g) {
  // Wrapping the difference to a signed 16-bit value gives the shorter way round. From a yaw of
  // 65000 to a facing of 1000 the plain difference is -64000, which wraps to a turn of 1536.
  const float d = static_cast<float>(static_cast<int16_t>(static_cast<uint16_t>(
      static_cast<int>(g.facing) - static_cast<int>(pose[0]))));
  // Roll and pitch are damped springs: a twentieth of the gap is added to the rate, then a fifth
  // of the rate is lost. A pitch at rest at 0 with a target of -10000 moves by -400 on its first
  // run.
  spinRate[2] = (spinRate[2] + (g.rollTarget - pose[2]) * 0.05f) * 0.8f;
  pose[2] += spinRate[2];
  spinRate[1] = (spinRate[1] + (g.pitchTarget - pose[1]) * 0.05f) * 0.8f;
  pose[1] += spinRate[1];
  spinRate[0] = (spinRate[0] + d * g.yawGain) * (1.0f - g.yawDamping);
  pose[0] += spinRate[0];
  // The wobble is added after the pose has advanced and so shows on the next run. The differing
  // frequencies here and below keep the axes from swaying in step.
  spinRate[1] += 20.0f * isin(frameAngle(1024));
  spinRate[2] += 20.0f * isin(frameAngle(800));
  velocity.x += 0.01f * isin(frameAngle(403));
  velocity.y += 0.01f * isin(frameAngle(358));
  velocity.z += 0.01f * isin(frameAngle(332));
  velocity.x += (anchor.x - pos.x) * g.pull;
  velocity.y += (anchor.y - pos.y) * g.pull;
  velocity.z += (anchor.z - pos.z) * g.pull;
  pos = {pos.x + velocity.x, pos.y + velocity.y, pos.z + velocity.z};
  velocity = {velocity.x - velocity.x * g.damping, velocity.y - velocity.y * g.damping,
              velocity.z - velocity.z * g.damping};
  // This must follow the change of position, or the grid would still hold the hammer at its old
  // place.
  objectUpdateInGrid(this);
}

int HammerOfWrath::dissolve(_modelHeader* model, Matrix34* matrix) {
  // The fade covers the last 100 runs. At a life of 50, f is 0.5, giving 52 motes at speed 25;
  // before the fade there are 2 motes at rest. A life of 1 is the lowest that a completed run
  // leaves, hence the final burst there.
  const float f = std::min(static_cast<float>(life) * 0.01f, 1.0f);
  int count = 2;
  float speed = 0.0f;
  if (life == 1) {
    count = 3000;
    speed = 100.0f;
  } else if (f < 1.0f) {
    count = static_cast<int>((1.0f - f) * 100.0f) + 2;
    speed = (1.0f - f) * 50.0f;
  }
  float radius = 0.0f;
  return sprayShadowPoints(
      model, count, [] { return randNext(&asyncRandState); },
      [&](int i) {
        Point3 at = pos;
        modelGetShadowPos(model, matrix, i, &at, &radius);
        return at;
      },
      [&](Point3 at) {
        const float k = radius * 0.00001f * 35.35f;
        const float r1 = cosmeticf(), r2 = cosmeticf(), r3 = cosmeticf();
        Point3 p = {at.x + (r1 - 0.5f) * k, at.y + (r2 - 0.5f) * k, at.z + (r3 - 0.5f) * k};
        const Point3 u = unitSpherePoint([] { return randNext(&asyncRandState); });
        Point3 v = {u.x * speed, u.y * speed, u.z * speed};
        P_AddParticle(&hammerofwrathParticle1, &p, &v, 0.0f);
      });
}

void HammerOfWrath::msg_draw() {
  const int mesh = item::getProxyMeshId(&weapon);
  if (mesh < 0 || mesh > item::kProxyRows) return;
  _modelHeader* model = item::globalItem[mesh].resolvedModel;
  _texture* texture = item::globalItem[mesh].resolvedTexture;
  Matrix34 posed, swap = {}, matrix;
  // Pose grows without bound while the hammer spins. Going through int before short wraps it to
  // one turn, whereas a direct conversion of an out-of-range float would be undefined.
  matMakeYPRScale34_ReallySlow(&posed, pos, static_cast<short>(static_cast<int>(pose[0])),
                               static_cast<short>(static_cast<int>(pose[1])),
                               static_cast<short>(static_cast<int>(pose[2])), 1.0f);
  // This exchanges the first two axes of the model before the pose applies. The motes use the same
  // combined matrix, so they stay on the drawn hammer.
  swap.m[0][1] = 1.0f;
  swap.m[1][0] = 1.0f;
  swap.m[2][2] = 1.0f;
  matMul(&matrix, &swap, &posed);
  if (model) {
    HaloDef halos[2] = {{0, 0, 168, 100, 400.0f}, {60, 60, 0, 100, 100.0f}};
    modelSetHalo(halos, 2);
    modelDraw(model, texture, 3, pos, &matrix, nullptr, 0, nullptr, 0);
  }
  dissolve(model, &matrix);
}
