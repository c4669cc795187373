// Bash and shield bash.
#include "gamecore/skills/warrior/bash.h"

#include "gamecore/creatures1/creature.h"
#include "gamecore/graphics/anim.h"
#include "gamecore/graphics/model.h"
#include "gamecore/graphics/particle.h"
#include "gamecore/kernel/pad.h"
#include "gamecore/kernel/text.h"
#include "gamecore/net/net.h"
#include "gamecore/objects/attack.h"
#include "gamecore/objects/objfind.h"
#include "gamecore/player/playerfight.h"
#include "gamecore/player/playerobj.h"
#include "gamecore/props/fxobjects.h"
#include "gamecore/ui/hudmsg.h"

// Each bash builds its own description of the same look.
namespace bash {
// Runs two shield attacks on one body of code, with a BashRow supplying the numbers, texts, sound
// and particle of each. The skill checks for a shield, then makes a spell whose constructor starts
// the animation and picks a creature to face. Each run advances the animation and sprays particles
// until the strike event arrives; strike then resolves damage and stuns once. The spell ends with
// the animation or when the player repeats it.
ParticleDef effectParticle(190, 174, 91, 101, 2, 6, 38, 67, -10.0f, 12.0f, 0.0f, 0, 2, 8, nullptr);
}  // namespace bash
namespace shieldbash {
ParticleDef effectParticle(190, 174, 91, 101, 2, 6, 38, 67, -10.0f, 12.0f, 0.0f, 0, 2, 8, nullptr);
}  // namespace shieldbash

namespace {
const BashRow kBash = {50, 9.9999275f, 1.999972f, 0.50000197f, 0.25f, 16, 2.9999838f, 19, "spel_bw_bash.anm", 10,
                       "bash_warn", "bash_rankdesc1", "bash_rankdesc2", 0.5920009613037109f, 0.5f, false,
                       &bash::effectParticle};
const BashRow kShieldBash = {30, 4.9999847f, 2.0000048f, 0.499999f, 0.25000098f, 27, 4.0019736f, 0, nullptr, 5,
                             "shieldbash_warn", "shieldbash_rankdesc1", "shieldbash_rankdesc2",
                             0.5939979553222656f, 0.5049989819526672f, true, &shieldbash::effectParticle};

constexpr float kStrikeReach = 41.0f;

}  // namespace

// The row is held by reference, so it must outlive the skill; the file-scope rows above do.
SkillBashing::SkillBashing(const char* n, const BashRow& r) : Skill(n, 0, kSkillKindCast), row(r) {}

void SkillBashing::initRamps() {
  setRamp(0, 1, row.damageBase, row.damageStep);
  setRamp(1, 1, 20, row.chanceStep);
  setRamp(2, 1, 4, row.stunStep);
  setRamp(3, 1, 1, row.targetStep);
  setRamp(4, 1, row.energyBase, row.energyStep);
}

// Only players are tested: a null or non-player caster passes, while a player without a shield
// entry gets the row's warning and 0.
int SkillBashing::canCast(Creature* caster) {
  if (!caster || !(caster->flags & kObjPlayer)) return 1;
  const int n = caster->playerNumber & 3;
  const item::description* shield = player[n].equipped(item::kSlotShield);
  if (shield && shield->entry()) return 1;
  hudSetInfoMessage(textGetString(row.warning), 150, n, 0);
  return 0;
}

Spell* SkillBashing::cast(int rank, Creature* caster, Point3, short) {
  const int r = tweekRank(rank, row.tweekHint);
  if (row.castSound) skillPlayFx(row.castSound, caster);
  return makeSpell(r, caster);
}

void SkillBashing::getRankDescription(unsigned short* buf, int rank) {
  int lo = 0, hi = 0;
  // The 0.2 spread is the same as in strike, so the text shows the range that is passed to the
  // attack.
  getRampDamage(0, rank, 0.19999999f, 0, &lo, &hi);
  const float p1 = static_cast<float>(evaluateRampAtRank(1, rank));
  const float p2 = static_cast<float>(evaluateRampAtRank(2, rank));
  const int p3 = evaluateRampAtRank(3, rank);
  if (p3 == 1)
    describe(buf, row.description1, static_cast<float>(lo), static_cast<float>(hi), p1, p2);
  else
    describe(buf, row.description2, static_cast<float>(lo), static_cast<float>(hi), static_cast<float>(p3), p1, p2);
}

float SkillBashing::getEnergyCost(int rank) { return energyCostRamp4(rank, row.tweekHint); }
int SkillBashing::getLevelRequirement(int) { return row.levelRequirement; }
_texture* SkillBashing::getIcon() { return icon("icbash.tex"); }

// Ranks up to 5 give the first knockback, 6 to 15 the second, 16 and above the heavy one.
uint32_t SkillBashing::strikeFlags(int rank) {
  if (rank < 6) return kHurtKnockBack1;
  if (rank < 16) return kHurtKnockBack2;
  return kHurtKnockBackHeavy;
}

SpellBashing::SpellBashing(int r, Creature* c, SkillBashing* s) : Spell(r, c, s) {
  if (!c) return;
  c->state = 6;
  const AnimEventSlot strike = {1, s->row.strikeTime, 2};
  if (AnimationHeader* a = animWriteEventSlots(c, "bash.anm", &strike, 1))
    animAddOneShot(&c->anim, a, 0.1f, 0.1f, 0x812);
  ListHead near;
  objectGetSortedCreatureList(c->pos, c->yaw, 100.0f, 90.0f, &near, nullptr);
  // Takes the first creature in the sorted list that is neither the caster nor friendly. It serves
  // only for facing; strike makes its own search, so this creature need not be the one hit.
  for (__listNode* node = near.first; node && !target; node = node->next)
    if (auto* o = static_cast<Creature*>(node->object); o && o != c && !(o->flags & kObjFriendly)) target = o;
  listDestroy(&near);
}

// Queueing opens once the strike is resolved, which can be before the animation has ended.
int SpellBashing::canQueue() { return hitDone; }

void SpellBashing::run(Point3, short) {
  Player* p = skillPlayerOf(caster);
  int events = 0;
  if (p) {
    events = p->playerAdvanceAnimation(1.0f);
    p->playerMove(3, &pads[p->playerNumber & 3], nullptr);
  }
  if (target && caster) caster->turnToFace(0, target->pos);
  // struck latches the event, and hitDone keeps strike from being called again on later runs.
  if (events & 0x2) struck = 1;
  if (!hitDone && struck) {
    strike();
    // Set here as well as in strike, so a blow that met nothing still counts as done.
    hitDone = 1;
  }
  if (!hitDone && !struck) doEffect();
  if (!caster) {
    delete this;
    return;
  }
  // Ends when bit 0x10 clears or the player repeats the spell; state 2 replaces the 6 set by the
  // constructor.
  if (!(caster->anim.flags & 0x10) || (p && p->spellRepeat)) {
    caster->state = 2;
    delete this;
    return;
  }
  if (p && netPlayerIsLocal(p->playerNumber & 3)) netForceLocalUpdate = 60;
}

void SpellBashing::strike() {
  auto* s = static_cast<SkillBashing*>(skill);
  const int most = s->evaluateRampAtRank(3, rank);
  const int chance = s->evaluateRampAtRank(1, rank);
  // Seconds to frames at 50 a second: 4 becomes 200.
  const int stunFrames = s->evaluateRampAtRank(2, rank) * 50;
  const uint32_t flags = SkillBashing::strikeFlags(rank) | kHurtUnblockable;
  Player* p = skillPlayerOf(caster);
  const Point3 hand = p ? playerAttachmentPoint(p, 1) : caster->pos;
  int lo = 0, hi = 0;
  s->getRampDamage(0, rank, 0.19999999f, 0, &lo, &hi);

  ListHead near;
  objectGetSortedCreatureList(hand, caster->yaw, kStrikeReach, -1.0f, &near, nullptr);
  int hits = 0;
  for (__listNode* node = near.first; node && hits < most; node = node->next) {
    auto* c = static_cast<Creature*>(node->object);
    if (!c || c == caster || (c->flags & kObjFriendly)) continue;
    gameAttackResolver(c, caster, static_cast<float>(lo), static_cast<float>(hi), 100000, 0, 0, flags, nullptr, true);
    bool stunned = false;
    // Tested after the blow, so a creature it killed is not stunned and uses up no number from
    // syncRandState.
    if (c->health > 0.0f) {
      const uint32_t roll = static_cast<uint32_t>(randNext(&syncRandState));
      // The roll falls in 1 to 100. An upper half of 250 gives 51, which stuns at a chance of 51
      // but not at 50.
      if (static_cast<int>((roll >> 16) % 100 + 1) <= chance) {
        c->stun(stunFrames);
        setGlow(c, 58, 155, 154, 72);
        stunned = true;
      }
    }
    if (!stunned) setGlow(c, 100, 100, 64, 64);
    // One light per strike, at the first creature hit, however many follow.
    if (hits == 0) {
      void* block = GameObject::operator new(sizeof(LightEffect));
      if (block)
        new (block) LightEffect({c->pos.x, c->pos.y, c->pos.z + 64.0f}, 161.0f, 138.0f, 64.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                0.0f, 180.0f, 60.0f, 0.5f, s->row.lightSeconds, nullptr, 0);
    }
    ++hits;
    hitDone = 1;
  }
  listDestroy(&near);
  if (hits) return;

  ListHead all;
  objectGetListInRadius(hand, caster->yaw, kStrikeReach, &all);
  for (__listNode* node = all.first; node; node = node->next) {
    auto* o = static_cast<GameObject*>(node->object);
    // Players and creatures are masked out, hostile ones too, so only other objects remain; the
    // break below limits the blow to one of them.
    if (!o || o == caster || (o->flags & (kObjFriendly | kObjPlayer | kObjCreature))) continue;
    gameAttackResolver(o, caster, static_cast<float>(lo), static_cast<float>(hi), 100000, 0, 0, flags, nullptr,
                       s->row.propBlowFinal);
    break;
  }
  listDestroy(&all);
}

void SpellBashing::doEffect() {
  Creature* drawn = netGetLocalObject(caster);
  if (!drawn) drawn = caster;
  _modelHeader* m = drawn->getModel();
  // The particle comes from the row, so the shared code sprays whichever definition belongs to the
  // skill that was cast.
  ParticleDef* def = static_cast<SkillBashing*>(skill)->row.particle;
  sprayShadowPoints(
      m, 203, [this] { return eRand(); }, [&](int i) { return skillShadowPoint(drawn, m, i); },
      [&](Point3 at) {
        const Point3 d = eRandSphere();
        Point3 v = {d.x * 13.0f, d.y * 13.0f, d.z * 13.0f};
        P_AddParticle(def, &at, &v, 0.0f);
      });
}

// Here the two skills part in code: each names its row and the spell class it makes, and the rest
// is inherited.
SkillBash::SkillBash() : SkillBashing("bash", kBash) {}
SpellBashing* SkillBash::makeSpell(int rank, Creature* caster) { return new SpellBash(rank, caster, this); }
SkillShieldBash::SkillShieldBash() : SkillBashing("shieldbash", kShieldBash) {}
SpellBashing* SkillShieldBash::makeSpell(int rank, Creature* caster) {
  return new SpellShieldBash(rank, caster, this);
}
