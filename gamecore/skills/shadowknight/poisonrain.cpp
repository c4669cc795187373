// Poison rain.
#include "gamecore/skills/shadowknight/poisonrain.h"

#include "gamecore/creatures1/creature.h"
#include "gamecore/creatures1/kinds.h"
#include "gamecore/graphics/particle.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/objects/attack.h"
#include "gamecore/objects/object.h"
#include "gamecore/objects/objfind.h"
#include "gamecore/props/fxkit.h"
#include "gamecore/props/fxobjects.h"
#include "gamecore/sound/sound.h"
#include "gamecore/world/world.h"

ParticleDef poisonrainParticle1(20, 80, 20, 0, 20, 80, 20, 175, 4.838f, 0.0f, 0.0f, 1, 2, 4, nullptr);
ParticleDef poisonrainParticle2(50, 200, 50, 100, 100, 250, 100, 0, 1.0f, 10.0f, 0.0f, 1, 1, 7, nullptr);

namespace {
constexpr uint32_t kRainFlags = 0x421B;
constexpr int kStrikeBeat = 25;
constexpr float kLightRaise = 12.0f;

static_assert(sizeof(PoisonRain) <= static_cast<size_t>(kBlockSize0), "a poison rain fits the small pool");

// The constructor and the ending call this as a pair: the first light goes from radius to twice
// the radius, and the closing one starts at that doubled value and goes to 0.
void rainLight(Point3 at, float from, float to, float seconds) {
  creatureNew<LightEffect>(Point3{at.x, at.y, at.z + kLightRaise}, 0.0f, 255.0f, 0.0f, 100.0f, 0.0f, 255.0f, 0.0f,
                           100.0f, from, to, 0.65f, seconds, nullptr, 1);
}
}  // namespace

// ---- the skill ----------------------------------------------------------------------------
SkillPoisonRain::SkillPoisonRain() : Skill("poisonrain", 0, kSkillKindCast) {}
void SkillPoisonRain::initRamps() {
  // Ramp 0 is the damage, ramp 1 the radius in steps of 12 units and ramp 2 the duration in
  // seconds. The player set evaluates to 0 at every rank, so a rain has substance only with a
  // caster that reads the creature set: at rank 1, 2 damage, a radius of 24 units and 3 seconds.
  setRamp(0, 1, 0, 0.0f);
  setRamp(1, 1, 0, 0.0f);
  setRamp(2, 1, 0, 0.0f);
  setCreatureRamp(0, 1, 2, 2.0f);
  setCreatureRamp(1, 1, 2, 0.099999994f);
  setCreatureRamp(2, 1, 3, 0.049999997f);
}
Spell* SkillPoisonRain::cast(int rank, Creature* caster, Point3, short yaw) {
  if (!caster) return nullptr;
  const float r = static_cast<float>(evaluateRampAtRank(1, rank, caster));
  // The centre lies one full radius ahead along yaw, which puts the caster on the rim. With r = 2
  // that is 24 units.
  Point3 centre = {caster->pos.x + icos(yaw) * r * 12.0f, caster->pos.y + isin(yaw) * r * 12.0f, caster->pos.z};
  centre.z = worldFindHeight(world, centre, r) + 12.0f;
  creatureNew<PoisonRain>(rank, caster, centre, this, nullptr);
  // The rain is a game object that enters the run list by itself, so there is no spell for the
  // caller to attach.
  return nullptr;
}
void SkillPoisonRain::getRankDescription(unsigned short* buf, int rank) {
  // The two-argument form reads the player ramps, whoever asks for the text.
  const int d = evaluateRampAtRank(0, rank), r = evaluateRampAtRank(1, rank), t = evaluateRampAtRank(2, rank);
  // A duration of exactly 1 has its own wording; any other value, 0 included, takes the second
  // text.
  describe(buf, t == 1 ? "poisonrain_rankdesc1" : "poisonrain_rankdesc2", static_cast<float>(d),
           static_cast<float>(upperBound(d)), static_cast<float>(r), static_cast<float>(t));
}
int SkillPoisonRain::getSkillPointCost(int) { return 1; }
int SkillPoisonRain::getLevelRequirement(int) { return 20; }
// Rank 1 costs 222 and rank 3 costs 246.
float SkillPoisonRain::getEnergyCost(int rank) { return 222.0f + 12.0f * static_cast<float>(rank - 1); }

// ---- the rain -----------------------------------------------------------------------------
PoisonRain::PoisonRain(int r, GameObject* c, Point3 p, Skill* s, AnimationHeader* loop)
    : GameObject(p, nullptr, nullptr), rank(r), skill(s) {
  flags |= kRainFlags;
  // The caster is held through a link rather than a bare pointer, so msg_run can ask
  // casterObject() on each run whether it still exists.
  if (c) listOnewayLink(&casterLink, &c->listReference, c);
  radius = 12.0f * static_cast<float>(s ? s->evaluateRampAtRank(1, r, c) : 0);
  // Players are creatures too, so both flags are needed to single out monsters.
  const bool monster = c && (c->flags & kObjCreature) && !(c->flags & kObjPlayer);
  startFrame = monster ? frameAfter(static_cast<int>(kMonsterDelay)) : frameNm;
  const int seconds = s ? s->evaluateRampAtRank(2, r, c) : 0;
  // Seconds become frames at 50 a second, so 3 seconds add 150. The sum is done unsigned because
  // signed overflow would be undefined when the frame counter is very large.
  endFrame = static_cast<int32_t>(static_cast<uint32_t>(startFrame) + static_cast<uint32_t>(50 * seconds));
  // The extra 0.675 seconds equal the 33.75 frames of the monster delay at 50 frames a second, so
  // the light covers the wait as well as the rain.
  rainLight(pos, radius, 2.0f * radius, static_cast<float>(seconds) + 0.675f);
  damage = s ? s->evaluateRampAtRank(0, r, c) : 0;
  if (loop) sound = soundPlaySequence(loop, this, 1.0f);
  objectAddToRunList(this);
}

PoisonRain::~PoisonRain() { listDestroy(&casterLink); }

void PoisonRain::msg_run() {
  // The start frame itself is skipped too, so the first drops fall on a later frame than
  // startFrame.
  if (!frameReached(startFrame) || frameNm == startFrame) return;
  // This comes before the drops and the strike, so a rain whose time is up or whose caster is gone
  // does no more damage.
  if (frameReached(endFrame) || !casterObject()) {
    if (sound >= 0) soundStopSound(sound);
    // The closing light reads pos and radius, so it must be made before the delete.
    rainLight(pos, 2.0f * radius, 0.0f, 0.5f);
    delete this;
    return;
  }
  const float R = radius;
  // 0.0069444 is 1/144, so this is about four drops per frame for each 12 by 12 unit square of the
  // circle. A radius of 24 gives 50.3, and since the loop counts from 0 while below that, 51
  // drops.
  const float drops = R * 4.0004315f * R * 3.14159f * 0.0069444f;
  for (int n = 0; static_cast<float>(n) < drops; ++n) {
    const short a = static_cast<short>(eRand());
    // u scales the distance evenly rather than the area, so drops fall more densely near the
    // centre.
    const float u = static_cast<float>(eRand()) / 65536.0f;
    // The height is 100 to 299 units above the rain's centre.
    Point3 p = {pos.x + icos(a) * u * R, pos.y + isin(a) * u * R,
                pos.z + 200.0f + static_cast<float>(eRand() % 200) - 100.0f};
    Point3 v = {0.0f, 0.0f, -80.0f};
    P_AddParticle(&poisonrainParticle1, &p, &v, 0.0f);
  }
  // The same sum with a factor of about 2: a radius of 24 gives 25.1 and so 26 splashes.
  const float splashes = R * 1.9996619f * R * 3.14159f * 0.0069444f;
  for (int n = 0; static_cast<float>(n) < splashes; ++n) {
    const short a = static_cast<short>(eRand());
    const float u = static_cast<float>(eRand()) / 65536.0f;
    Point3 p = {pos.x + icos(a) * u * R, pos.y + isin(a) * u * R, 0.0f};
    // The ground is looked up separately for each splash, once x and y are known, so splashes
    // follow uneven terrain.
    p.z = worldFindPointHeight(world, p) + 5.0f;
    const float vx = static_cast<float>(eRand() & 1) - 1.0f;
    const float vy = static_cast<float>(eRand() & 1) - 1.0f;
    Point3 v = {vx, vy, 0.0f};
    P_AddParticle(&poisonrainParticle2, &p, &v, 0.0f);
  }
  strike();
}

int PoisonRain::strike() {
  // The beat follows the global frame number and not the rain's age, so the wait for the first
  // strike depends on the frame it began, and rains running together strike on the same frames.
  if (frameNm % kStrikeBeat != 0) return 0;
  GameObject* c = casterObject();
  // The search area is a box with the radius, cut to a whole number, as half its side, so its
  // corners reach beyond the drawn circle.
  const float h = static_cast<float>(static_cast<int>(radius));
  return skillStrikeBox(
      pos, h, [c](GameObject* o) { return skillCasterIsEnemy(c, o) != 0; },
      [this, c](GameObject* o) {
        // The damage is evaluated afresh for each victim, and a rain without a skill deals 0. The
        // spread is truncated: d = 10 with u = 0.6 gives 10 to 11, while d = 2 stays 2 to 2 for
        // any u.
        const int d = skill ? skill->evaluateRampAtRank(0, rank, c) : 0;
        const float u = static_cast<float>(eRand()) / 65536.0f;
        // The poison property carries all the damage.
        item::description poison = fxItemWithAttribute(
            kPropPoisonDamage, d, d + static_cast<int>(static_cast<float>(d) * u * 0.19999999f), 0);
        gameAttackResolver(o, c, 0.0f, 0.0f, 100000, 0, 0, kAttackUnblockable, &poison, false);
      });
}
