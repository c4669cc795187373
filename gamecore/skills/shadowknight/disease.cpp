// Disease damage over time.
#include "gamecore/skills/shadowknight/disease.h"

#include "gamecore/creatures1/creature.h"
#include "gamecore/graphics/particle.h"
#include "gamecore/kernel/core.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/objects/attack.h"
#include "gamecore/objects/objfind.h"
#include "gamecore/props/fxkit.h"

namespace {
// A disease sits on its target as a spell, tinting it and stirring motes on each run. On a
// 25-frame beat it first passes itself to the source's enemies nearby, then deals one tick to the
// target. Potency sets both how long it lasts and how strong its copies are. diseaseStrike is the
// blow that starts it, shared by the bolt, the shield and the trail.
constexpr int kDiseaseResistance = 3;  // the creature's resistances[] slot
constexpr uint32_t kDiseaseTickFlags = 0xC040;
}  // namespace

// The cast cuts toward zero: 5 against a resistance of 0.3 gives 3.5 and so 3. High resistance
// makes the result negative.
int diseasePotency(float potency, float resistance) { return static_cast<int>(potency - 5.0f * resistance); }

SpellDiseaseEffect::SpellDiseaseEffect(int p, int r, Creature* t, GameObject* c, Skill* s)
    : Spell(r, t, nullptr), target(t), potency(p), damageRank(r), damageSkill(s) {
  // The base spell is given no caster; the source is kept in this link and read back through
  // casterObject, which gives null once the link is empty.
  if (c) listOnewayLink(&casterLink, &c->listReference, c);
  endFrame = frameAfter(p * 50);
  motes.scatter([this] { return eRand(); }, t ? t->radius : 0.0f);
}

SpellDiseaseEffect::~SpellDiseaseEffect() { listDestroy(&casterLink); }

GameObject* SpellDiseaseEffect::casterObject() const {
  return casterLink.first ? static_cast<GameObject*>(casterLink.first->object) : nullptr;
}

void SpellDiseaseEffect::run(Point3 pos, short) {
  if (frameReached(endFrame) || !target) {
    delete this;
    return;
  }
  const float reach = 2.0f * target->radius;
  motes.step([this] { return eRand(); }, pos, 1.5f, reach * reach * 0.83333f, [](Point3 at) {
    P_FaceSprite(at, 30.0f, 400.0f, 0, 0, 0, 200, haloTexture5, 0, 0);
  });
  target->flashColour[0] = 255, target->flashColour[1] = 255, target->flashColour[2] = 0, target->flashColour[3] = 0;

  // The beat comes from the global frame count and not from the spell's age, so diseases tick
  // together; a potency of 5 lasts 250 frames, about ten ticks.
  if (frameNm % 25 != 0) return;
  GameObject* source = casterObject();
  // Only a creature can tell its enemies; a disease left by anything else
  // stays where it is.
  Creature* carrier = source && (source->flags & kObjCreature) ? static_cast<Creature*>(source) : nullptr;
  if (potency > 1 && carrier) {
    const float h = static_cast<float>(static_cast<int>(reach));
    GameObject* found[64];
    objectFindInBox({pos.x - h, pos.y - h, pos.z - h}, {pos.x + h, pos.y + h, pos.z + h}, found, 64);
    for (int i = 0; i < 63 && found[i]; ++i) {
      GameObject* o = found[i];
      if (!(o->flags & kObjCreature) || !carrier->isEnemy(o)) continue;
      auto* victim = static_cast<Creature*>(o);
      // A creature that is already sick is skipped, which keeps the disease from stacking or
      // bouncing back and forth.
      if (victim->checkIfSpellIsRunning(typeid(SpellDiseaseEffect))) continue;
      // With no resistance a potency of 5 passes on 2, that passes on 1, and a potency of 1
      // spreads no further.
      const int caught = diseasePotency(static_cast<float>(potency) * 0.5f, victim->resistances[kDiseaseResistance]);
      // The copy keeps the original source and skill but has damage rank 0, so its ticks use the
      // ramp at that rank.
      victim->addSpell(new SpellDiseaseEffect(caught, 0, victim, carrier, damageSkill));
    }
  }
  if (source && damageSkill) {
    // Half the ramp value, cut to a whole number and at least 1: 7 gives 3, and 1 gives 0, raised
    // to 1.
    int d = static_cast<int>(static_cast<float>(damageSkill->evaluateRampAtRank(0, damageRank, source)) * 0.5f);
    if (d < 1) d = 1;
    const float u = eRandf();
    const float low = static_cast<float>(d);
    gameAttackResolver(target, nullptr, low, low + low * u * 0.19999999f, 100000, 0, 0, kDiseaseTickFlags, nullptr,
                       false);
  }
}

int diseaseStrike(GameObject* target, GameObject* attacker, int d, float maxDamage, uint32_t flags) {
  // The item is a local, so the pointer given to the resolver is good only for the length of that
  // call.
  item::description blow = fxItemWithAttribute(kPropDiseaseDamage, d, d, 0);
  return gameAttackResolver(target, attacker, static_cast<float>(d), maxDamage, 100000, 0, 0, flags, &blow, false);
}
