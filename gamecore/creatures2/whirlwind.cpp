/*
 * Provides the dust and snake effects and the teleport for desert undead. A dust column pours
 * particles for a set time; the summoning whirlwind builds on it, makes a mummy when the dust ends
 * and then stays as the tie between mummy and summoner. The snake is a separate object that steers
 * itself at a target and poisons it on contact. These objects put themselves on the run list when
 * built and leave by queueing their own deletion. The teleport is split in two calls, vanish and
 * show, and the caller must make both.
 */
#include "gamecore/creatures2/whirlwind.h"

#include <cmath>

#include "gamecore/creatures1/kinds.h"
#include "gamecore/creatures2/mummy.h"
#include "gamecore/creatures2/soldierkit.h"
#include "gamecore/kernel/emath.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/objects/attack.h"
#include "gamecore/objects/game.h"
#include "gamecore/objects/object.h"
#include "gamecore/player/item.h"
#include "gamecore/props/fxkit.h"
#include "gamecore/skills/registry.h"
#include "gamecore/skills/wizard/enchant.h"
#include "gamecore/sound/sound.h"

namespace {
// Object flags of the effect objects: nothing blocks on them and no target
// search finds them.
constexpr uint32_t kEffectFlags = kObjPassable | kObjNeverTarget;
// What a teleport sets while the body is between its two places.
constexpr uint64_t kTeleportCreatureFlags = kCreatureNotTarget | kCreatureGone;
constexpr uint32_t kTeleportObjectFlags = kObjPassable | kObjNoGridDraw;

// Reads kObjNeverTarget as the sign of a dead or vanished object. The effect objects here carry
// that flag themselves, so one used as an owner or target would count as gone.
bool deadOrGone(const GameObject* o) { return !o || (o->flags & kObjNeverTarget); }
}  // namespace

ParticleDef SnakeParticle(5, 78, 5, 180, 0, 5, 0, 60, 10.0f, 1.5f, 0.0f, 1, 0, 2, nullptr);

// ---- the dust column ----------------------------------------------------------------

DustDevil::DustDevil(Point3 at) : GameObject(at, nullptr, nullptr) {
  flags |= kEffectFlags;
  growth = 0.0f;
  particleSystem = P_CreateParticleSystem();
  end = frameNm + kEmitFrames;
  objectAddToRunList(this);
}

DustDevil::~DustDevil() {
  if (particleSystem) P_DeleteParticleSystem(particleSystem);
  particleSystem = 0;
}

DustDevil* dustDevilAt(Point3 at) { return creatureNew<DustDevil>(at); }

// Grows the funnel by 2 a pass up to its top height and adds nothing once the time is up.
// Particles go in between the open and close calls, in coordinates local to the column.
void DustDevil::emit() {
  if (frameNm >= end) return;
  if (growth < kTopHeight) growth += 2.0f;
  // Without a system of its own the column would pour its local-frame
  // particles round the world's origin: it shows nothing instead.
  if (!particleSystem) return;
  P_OpenParticleSystem(particleSystem);
  Matrix34 m;
  // Sixteen steps of 4096 make one full turn, so the funnel spins once every 16 frames; frame 5
  // stands at 20480, or 112.5 degrees.
  matMakeTransYaw(&m, pos, static_cast<short>((frameNm % 16) * 4096));
  P_SetParticleSystemMatrix(particleSystem, &m);
  const int n = 2 * static_cast<int>(height);
  for (int i = 0; i < n; ++i) {
    const float h = growth * eRandf();
    const int angle = eRand();
    // The widest radius grows with height, 16 at the ground and 26 at a height of 40, which gives
    // the funnel its shape.
    const float r = (h / 4.0f + 16.0f) * eRandf();
    Point3 at = {r * icos(angle), r * isin(angle), h};
    Point3 v;
    do {
      v = {2.0f * eRandf() - 1.0f, 2.0f * eRandf() - 1.0f, 2.0f * eRandf() - 1.0f};
    } while (v.x * v.x + v.y * v.y + v.z * v.z > 1.0f);
    v = kindScale(v, 10.45f);
    P_AddParticle(&fxDust, &at, &v, 0.0f);
  }
  P_CloseParticleSystem(particleSystem);
}

// A plain column would otherwise idle on the run list holding its block
// until the level clears: it goes once its last dust has faded.
void DustDevil::msg_run() {
  emit();
  // The destructor deletes the particle system, so the object has to outlive its last emission by
  // the fade time.
  if (frameNm >= end + kFadeFrames) objectAddToDeleteList(this);
}

// ---- the summoning whirlwind ------------------------------------------------------------

SpawnMummy::SpawnMummy(Point3 at, const char* name, GameObject* summoner) : DustDevil(at) {
  // The pointer is kept and read again when the mummy is made, so the name must outlive the
  // whirlwind.
  className = name;
  spawned = 0;
  kindLink(&owner, summoner);
}

SpawnMummy::~SpawnMummy() {
  listDestroy(&mummy);
  listDestroy(&owner);
}

GameObject* SpawnMummy::mummyObject() const { return kindLinked(mummy); }
GameObject* SpawnMummy::ownerObject() const { return kindLinked(owner); }

void SpawnMummy::msg_run() {
  // One attempt is made. spawned is set even when no mummy could be made, so a failure is not
  // retried and the check below removes the whirlwind.
  if (frameNm > end && !spawned) {
    const short turn = static_cast<short>(eRand());
    if (Mummy* m = soldierMake<Mummy>(pos, turn, nullptr, const_cast<char*>(className))) {
      kindLink(&mummy, m);
      m->creatureFlags |= kCreatureGenerated;
    }
    spawned = 1;
  }
  // While this object lives, the summoner's death or disappearance kills the mummy too; this is
  // why the whirlwind stays on after its dust has ended.
  if (deadOrGone(ownerObject()))
    if (auto* m = static_cast<Creature*>(mummyObject())) m->setState(kStateDead);
  if (spawned && !mummyObject()) objectAddToDeleteList(this);
  emit();
}

// ---- the homing snake ------------------------------------------------------------------

MummySnake::MummySnake(Point3 at, short, GameObject* launcher, GameObject* chased, AnimationHeader* sound)
    : GameObject(at, nullptr, nullptr) {
  flags |= kEffectFlags;
  kindLink(&owner, launcher);
  if (chased) kindLink(&target, chased);
  hitSound = sound;
  heading = 0;
  phase = 0;
  end = frameNm + kLifeFrames;
  objectAddToRunList(this);
}

MummySnake::~MummySnake() {
  listDestroy(&owner);
  listDestroy(&target);
}

GameObject* MummySnake::ownerObject() const { return kindLinked(owner); }
GameObject* MummySnake::targetObject() const { return kindLinked(target); }

// Shifts the drawn body sideways from the true path by up to 5. At heading 0 and phase 16384 the
// shift is 5 along y. The steering and the hit test use pos, so the sway never affects them.
Point3 MummySnake::wigglePoint() const {
  const float side = 5.0f * isin(phase);
  return {pos.x - isin(heading) * side, pos.y + icos(heading) * side, pos.z};
}

void MummySnake::msg_run() {
  GameObject* t = targetObject();
  if (deadOrGone(t)) {
    const int8_t i = getClosestLivingPlayer(pos, kRetargetRange);
    if (i >= 0 && creaturePlayer[i]) {
      kindLink(&target, creaturePlayer[i]);
      t = creaturePlayer[i];
    }
  }
  // Drops the old dead target when no living player was in range to replace it.
  if (t && deadOrGone(t)) t = nullptr;
  if (!t) {
    // Without a target the snake drifts round in a wide circle, a full turn taking about 437
    // passes.
    heading = static_cast<int16_t>(heading + 150);
  } else {
    const short toward = iatan2(t->pos.y - pos.y, t->pos.x - pos.x);
    // The cast to 16 bits picks the shorter way round: from heading 32000 to -32000 the difference
    // of -64000 wraps to 1536, so it turns up across the seam. The step is 500 even when nearly
    // aligned, so the snake weaves about its line.
    heading = static_cast<int16_t>(heading + (static_cast<int16_t>(toward - heading) > 0 ? 500 : -500));
    const float middle = t->pos.z + t->height * 0.5f;
    // Climbs or sinks 1 a pass toward the target's middle, and snaps to it when closer than that,
    // so it does not bob around the height.
    if (std::fabs(middle - pos.z) <= 1.0f) pos.z = middle;
    else pos.z += middle > pos.z ? 1.0f : -1.0f;
  }
  phase = static_cast<int16_t>(phase + 3400);
  pos.x += 2.6f * icos(heading);
  pos.y += 2.6f * isin(heading);
  objectUpdateInGrid(this);
  Point3 body = wigglePoint();
  Point3 still = {0, 0, 0};
  P_AddParticle(&SnakeParticle, &body, &still, 0.0f);

  GameObject* launcher = ownerObject();
  bool done = false;
  // A hit needs the launcher as well, since the attack is resolved in its name.
  if (t && launcher) {
    const Point3 mid = {t->pos.x, t->pos.y, t->pos.z + t->height * 0.5f};
    if (kindLength(kindSub(mid, pos)) < t->radius + 5.0f) {
      item::description venom;
      applyCreatureEnchant(&venom, 23, skills[kSkillPoisonWeapons], static_cast<int>(worldDifficulty), 0);
      gameAttackResolver(t, launcher, 50.0f, 50.0f, 10000, 0, 0, 0x10000, &venom, false);
      if (hitSound) soundPlaySequence(hitSound, this, 1.0f);
      done = true;
    }
  }
  // A lost launcher or an expired life ends the snake with the same burst as a hit.
  if (deadOrGone(launcher) || frameNm > end) done = true;
  if (!done) return;
  for (int i = 0; i < 6; ++i) addEffect(14, body);
  addEffect(3, body);
  objectAddToDeleteList(this);
}

// ---- the teleport the mummies and their king share --------------------------------------

void dustTeleportVanish(Creature* c, AnimationHeader* sound) {
  // The flags go on before the move and stay on until dustTeleportShow, so he is hidden and cannot
  // be targeted in between.
  c->creatureFlags |= kTeleportCreatureFlags;
  c->flags |= kTeleportObjectFlags;
  if (sound) soundPlaySequence(sound, c, 1.0f);
  // A creature that has strayed too far goes straight home; otherwise it jumps at random, with its
  // enemy's position passed along when it has one.
  if (c->bFarFromHome()) {
    c->pos = c->homePos;
    objectUpdateInGrid(c);
  } else {
    GameObject* e = c->enemyObject();
    Point3 face = e ? e->pos : Point3{0, 0, 0};
    RandomTeleportSpell(c, e ? &face : nullptr, 400.0f);
  }
  // The position is read after the move, so on the way home the dust rises at homePos, not at the
  // place he left.
  dustDevilAt(c->pos);
}

void dustTeleportShow(Creature* c) {
  // Clears these flags whoever set them, so a creature that was passable for another reason comes
  // back solid.
  c->creatureFlags &= ~kTeleportCreatureFlags;
  c->flags &= ~kTeleportObjectFlags;
}
