// Weapon enchantments.
#include "gamecore/skills/wizard/enchant.h"

#include <cmath>
#include <cstdio>
#include <limits>

#include "gamecore/creatures1/creature.h"
#include "gamecore/creatures1/kinds.h"
#include "gamecore/graphics/particle.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/objects/objfind.h"
#include "gamecore/objects/objmove.h"
#include "gamecore/player/item.h"
#include "gamecore/player/player.h"
#include "gamecore/props/fxcreature.h"
#include "gamecore/props/fxobjects.h"
#include "gamecore/skills/wizard/firerows.h"

namespace {
// Puts a timed elemental charge on the wielded weapons of a player and runs the spell that goes
// with it. A table row supplies all that differs between lightning, fire and cold; the skill turns
// it into ramps, costs and texts, and the spell reads it back through its skill. The spell's
// constructor works out the end frame, writes the charge and starts the opening effect. After
// that, run checks for expiry, draws the effects and, where the sharing radius is not 0, lends
// weaker charges to nearby players. Creatures skip the spell: their weapon is written directly
// from the creature ramp.
ParticleDef coldweaponsParticle1(100, 210, 235, 140, 198, 199, 244, 140, 4.0f, 0.0f, -2.0f, 1, 1, 5, nullptr);
ParticleDef coldweaponsParticle2(100, 139, 255, 255, 198, 199, 244, 255, 7.0f, 0.0f, -8.2999992f, 1, 0, 5, nullptr);
// The burning weapon's sparks, flames and smoke: rows of the shared fire table.
ParticleDef& fireweaponsParticle1 = fireRow(kFireSpark);
ParticleDef& fireweaponsParticle2 = fireRow(kFireFlame);
ParticleDef& fireweaponsParticle3 = fireRow(kFireSmoke);

constexpr int kSharedFrames = 26;
constexpr int kSharePeriod = 25;
constexpr float kSpread = 0.19999999f;
constexpr uint32_t kShockColour = 0x5E808080;

// A ramp triple is first rank, base and step. Ramps 2 and 3 start at rank 6, and the 0 that ramp 2
// yields below it is what switches sharing off.
const EnchantRow kLightningRow = {"lightningweapons", Element::Lightning, 24,
                                  {{1, 6, 2}, {1, 15, 2}, {6, 8, 1}, {6, 21, 0.99999696f}},
                                  {1, 2, 1.9999969f}, 102, 9, 12, "iclightningweapons.tex", "spel_ew_lightwpn.anm"};
const EnchantRow kFireRow = {"fireweapons", Element::Fire, 21,
                             {{1, 21, 2}, {1, 15, 2}, {6, 2, 0.33299997f}, {6, 15, 1}},
                             {1, 4, 2.0000188f}, 195, 10, 20, "icheatweapons.tex", "spel_ew_heatwpn.anm"};
const EnchantRow kColdRow = {"coldweapons", Element::Cold, 22,
                             {{1, 14, 2}, {1, 15, 2}, {6, 12, 1}, {6, 25, 0.999989f}},
                             {1, 2, 2.0000148f}, 137, 9, 15, "iccoldweapons.tex", "spel_ew_coldwpn.anm"};


// Takes the points by value so that callers can pass temporaries, since P_AddParticle wants
// addresses.
void emit(ParticleDef* def, Point3 at, Point3 v) { P_AddParticle(def, &at, &v, 0.0f); }
float num(int v) { return static_cast<float>(v); }
}  // namespace

int chargeWeaponItem(item::description* item, int id, int minimum, int maximum, int frames) {
  if (!item || !item->entry()) return 0;
  // A minimum of 0 marks a slot of this id as spent, so it falls through and can be filled again.
  if (const item::description::Attribute* a = item::findAttribute(item, id); a && a->value[0] != 0) return 0;
  for (item::description::Attribute& a : item->attributes)
    if (a.id == id || a.id == -1) {
      // The values are narrowed to 16 bits, so frames must stay within 32,767, about 655 seconds.
      a = {static_cast<int16_t>(id), {static_cast<int16_t>(minimum), static_cast<int16_t>(maximum), static_cast<int16_t>(frames)}};
      return 1;
    }
  // Reached when other attributes fill all the slots.
  return 0;
}

void applyCreatureEnchant(item::description* weapon, int id, Skill* skill, int rank, int draw) {
  if (!weapon || !skill) return;
  const int m = skill->evaluateCreatureRampAtRank(0, rank);
  // Dividing by 65,536 keeps the fraction below 1. With m = 20, a draw of 32,768 adds 2 and the
  // highest draw adds 3.
  const int spread = static_cast<int>(static_cast<float>(m) * 0.2f * (static_cast<float>(draw) / 65536.0f));
  // Unlike the player rule, this replaces a slot of the same id even if its minimum is not 0. With
  // no slot to take, the weapon stays as it was.
  for (item::description::Attribute& a : weapon->attributes)
    if (a.id == -1 || a.id == id) {
      a = {static_cast<int16_t>(id), {static_cast<int16_t>(m), static_cast<int16_t>(m + spread), 0}};
      return;
    }
}

// ---- the skills ------------------------------------------------------------------------------

SkillWeaponEnchant::SkillWeaponEnchant(const EnchantRow& r) : Skill(r.name, 0, kSkillKindCast), row(r) {}

void SkillWeaponEnchant::initRamps() {
  // First rank and base are whole numbers kept as floats in the table; the step stays fractional,
  // so a ramp can rise more slowly than once per rank.
  for (int i = 0; i < 4; ++i)
    setRamp(i, static_cast<int>(row.ramps[i][0]), static_cast<int>(row.ramps[i][1]), row.ramps[i][2]);
  setCreatureRamp(0, static_cast<int>(row.creatureRamp[0]), static_cast<int>(row.creatureRamp[1]), row.creatureRamp[2]);
}

void SkillWeaponEnchant::getRankDescription(unsigned short* buf, int rank) {
  const int p0 = evaluateRampAtRank(0, rank), p1 = evaluateRampAtRank(1, rank);
  const int p2 = evaluateRampAtRank(2, rank), p3 = evaluateRampAtRank(3, rank);
  char key[48];
  // Without sharing, the first text takes three numbers; with it, the second takes six, so key and
  // argument list must change together. The longest key has 26 characters.
  std::snprintf(key, sizeof key, "%s_rankdesc%d", row.name, p2 == 0 ? 1 : 2);
  if (p2 == 0)
    describe(buf, key, num(p0), num(upperBound(p0)), num(p1));
  else
    describe(buf, key, num(p0), num(upperBound(p0)), num(p1), num(p2), num(p3), num(upperBound(p3)));
}

int SkillWeaponEnchant::getSkillPointCost(int) { return 1; }
int SkillWeaponEnchant::getLevelRequirement(int) { return row.levelRequirement; }
float SkillWeaponEnchant::getEnergyCost(int rank) {
  // Lightning at rank 3 costs 2 x 9 + 102 = 120.
  return static_cast<float>(rank - 1) * row.energyStep + row.energyBase;
}
_texture* SkillWeaponEnchant::getIcon() { return icon(row.icon); }

template <class S>
int SkillEnchantOf<S>::canCast(Creature* caster) {
  // The test is by exact spell class, which is why the three otherwise empty spell classes exist:
  // an element blocks itself but not the other two.
  return caster && caster->checkIfSpellIsRunning(typeid(S)) ? 0 : 1;
}
// The template's body is in this source file, so a new element needs its own line here to link.
template class SkillEnchantOf<SpellLightningWeapons>;
template class SkillEnchantOf<SpellFireWeapons>;
template class SkillEnchantOf<SpellColdWeapons>;

SkillLightningWeapons::SkillLightningWeapons() : SkillEnchantOf(kLightningRow) {}
SkillFireWeapons::SkillFireWeapons() : SkillEnchantOf(kFireRow) {}
SkillColdWeapons::SkillColdWeapons() : SkillEnchantOf(kColdRow) {}

// ---- the running spell -----------------------------------------------------------------------

SpellWeaponEnchant::SpellWeaponEnchant(int r, Creature* c, Skill* s) : Spell(r, c, s) {
  // The skill must be present and be a SkillWeaponEnchant, because row() casts it without a check.
  const EnchantRow& w = row();
  // Ramp 1 is in seconds at 50 frames each: 15 seconds make 750 frames.
  endFrame = frameNm + s->evaluateRampAtRank(1, r) * 50;
  // A ramp value of 8 gives 96 units.
  shareRadius = s->evaluateRampAtRank(2, r) * 12;
  const Point3 at = c ? c->pos : Point3{0, 0, 0};
  // The opening effect lasts about 25 frames for lightning and 18 for cold. Fire counts from
  // startFrame instead.
  if (w.element == Element::Lightning) effectEndFrame = static_cast<int32_t>(static_cast<float>(frameNm) + 24.999897f);
  if (w.element == Element::Cold) effectEndFrame = static_cast<int32_t>(static_cast<float>(frameNm) + 18.749737f);
  if (w.element == Element::Fire) {
    startFrame = frameNm;
    static const int colour[4] = {255, 128, 0, 0};
    skillLightStart(light, colour, 0.0f, std::numeric_limits<float>::infinity(), 0.64999896f, at);
    // Tells the destructor that there is a light to switch off; the other elements never start
    // this one.
    lit = true;
  }
  const int p0 = s->evaluateRampAtRank(0, r);
  // The charge gets the same number of frames as the spell. If the weapon refuses it, the spell
  // runs all the same.
  chargePlayer(c, p0, upperBound(p0), s->evaluateRampAtRank(1, r) * 50);
  if (c && w.element != Element::Fire) {
    const bool shock = w.element == Element::Lightning;
    if (shock)
      creatureNew<LightEffect>(at, 111.0f, 112.0f, 154.0f, 255.0f, 33.0f, 30.0f, 54.0f, 205.0f, 110.0f, 0.0f, 0.600001f,
                               0.49999797f, nullptr, 0);
    else
      creatureNew<LightEffect>(at, 45.0f, 50.0f, 255.0f, 200.0f, 108.0f, 125.0f, 244.0f, 200.0f, 100.0f, 0.0f, 0.621f,
                               0.499993f, nullptr, 0);
    const int16_t offset[2][4] = {{111, 112, 154, 30}, {45, 50, 255, 0}};
    for (int i = 0; i < 4; ++i) c->flashColour[i] = offset[shock ? 0 : 1][i];
  }
  skillPlayFxAt(w.castSound, at);
}

SpellWeaponEnchant::~SpellWeaponEnchant() {
  if (lit) lightDeactivate(&light);
}

void SpellWeaponEnchant::chargePlayer(GameObject* who, int minimum, int maximum, int frames) {
  // The flag test must come before the cast to Creature and the lookup of the player record.
  if (!who || !(who->flags & kObjPlayer)) return;
  // The masks keep the player index within 0 to 3 and the weapon set within 0 to 1.
  playerStruct& rec = player[static_cast<Creature*>(who)->playerNumber & 3];
  chargeWeaponItem(rec.itemAt(rec.weaponSet[rec.activeWeaponSet & 1]), row().attribute, minimum, maximum, frames);
  chargeWeaponItem(rec.itemAt(rec.offHandWeapon), row().attribute, minimum, maximum, frames);
}

void SpellWeaponEnchant::run(Point3 castPoint, short yaw) {
  // Expiry comes first, and the return must follow the delete at once because the members are
  // gone.
  if (frameReached(endFrame)) {
    delete this;
    return;
  }
  castingEffect(castPoint, yaw);
  if (row().element == Element::Fire) fireGlow(castPoint, yaw);
  // Sharing follows the global counter, so the first pass may come up to 24 frames after the cast.
  if (shareRadius != 0 && frameNm % kSharePeriod == 0) share(castPoint);
}

void SpellWeaponEnchant::castingEffect(Point3 castPoint, short yaw) {
  Creature* c = caster;
  switch (row().element) {
    case Element::Lightning:
      // The shock is drawn on the caster's own model, so it needs a caster.
      if (c && frameNm < effectEndFrame)
        fxRunCreatureShock(c->getModel(), &c->anim, c->pos, c->yaw, &c->fx, 4.9999356f, c->scale, 0.0f, kShockColour);
      break;
    case Element::Cold:
      if (frameNm < effectEndFrame)
        for (int i = 0; i < 8; ++i) {
          // Drawing into named values first fixes the order of the random calls.
          const int a = eRand(), b = eRand(), cc = eRand(), d = eRand(), e = eRand();
          const Point3 off = {icos(a) * isin(b >> 1), isin(cc) * isin(d >> 1), icos(e >> 1)};
          const Point3 at = pointAdd(castPoint, pointScale(off, 39.999554f));
          // The velocity is the offset reversed, so the particles rush inwards to the cast point.
          // Six of the eight are of the first kind.
          emit(i < 6 ? &coldweaponsParticle1 : &coldweaponsParticle2, at,
               {castPoint.x - at.x, castPoint.y - at.y, castPoint.z - at.z});
        }
      break;
    case Element::Fire:
      // For the first 30 frames, ten particles per call start around the cast point and drift
      // along yaw with a little random scatter.
      if (frameNm - startFrame < 30) {
        struct Puff {
          ParticleDef* def;
          int count;
          float reach, speed;
        } puffs[] = {{&fireweaponsParticle1, 4, 12.630075f, 7.4477677f},
                     {&fireweaponsParticle2, 5, 12.627625f, 6.9839315f},
                     {&fireweaponsParticle3, 1, 17.798758f, 6.7189517f}};
        const Point3 ahead = {icos(yaw), isin(yaw), 0.0f};
        for (const Puff& p : puffs)
          for (int i = 0; i < p.count; ++i) {
            const Point3 at = pointAdd(castPoint, pointScale(eRandSphere(), p.reach));
            const Point3 v = pointAdd(pointScale(ahead, p.speed), eRandSphere());
            emit(p.def, at, v);
          }
      }
      break;
  }
}

void SpellWeaponEnchant::fireGlow(Point3 castPoint, short yaw) {
  // The sum of two waves is cut to a whole number, so the radius flickers between 102 and 118.
  float l = static_cast<float>(
                static_cast<int>((isin(frameAngle(4000)) + isin(frameAngle(2000))) * 4.0f)) +
            110.0f;
  const int left = endFrame - frameNm;
  // Over the last 30 frames a straight fade replaces the flicker: 15 frames left give 55. The
  // second test keeps the opening 30 frames at full glow even in a very short spell.
  if (left <= 30 && frameNm - startFrame >= 30) l = static_cast<float>(left) * 0.033333331f * 110.0f;
  skillLightRadius(light, l);
  // The glow sits 18 units ahead of the cast point; the new position and radius are set before the
  // light is updated.
  light.position = {castPoint.x + icos(yaw) * 18.0f, castPoint.y + isin(yaw) * 18.0f, castPoint.z};
  lightUpdatePosition(&light);
}

// Every 25 frames the players inside the box get a 26-frame charge; one
// who leaves loses it within 26 frames. A running charge or the weapon's
// own element is never overwritten, so a pass that finds the last frame
// of the previous charge leaves it to run out.
void SpellWeaponEnchant::share(Point3 castPoint) {
  const float r = static_cast<float>(shareRadius);
  // The search is limited to 64 objects, leaving one place for the null that ends the loop below.
  GameObject* found[65];
  objectFindInBox({castPoint.x - r, castPoint.y - r, castPoint.z - r}, {castPoint.x + r, castPoint.y + r, castPoint.z + r},
                  found, 64);
  for (int i = 0; found[i]; ++i) {
    GameObject* o = found[i];
    // The caster already has the full charge from the constructor.
    if (o == caster || !(o->flags & kObjPlayer)) continue;
    const int p3 = skill->evaluateRampAtRank(3, rank);
    playerStruct& rec = player[static_cast<Creature*>(o)->playerNumber & 3];
    for (item::description* w : {rec.itemAt(rec.weaponSet[rec.activeWeaponSet & 1]), rec.itemAt(rec.offHandWeapon)}) {
      // Drawn per weapon, so the two maxima can differ: a minimum of 21 with u = 0.5 gives 23. An
      // empty hand is turned away by chargeWeaponItem.
      const float u = eRandf();
      chargeWeaponItem(w, row().attribute, p3, static_cast<int>(static_cast<float>(p3) + static_cast<float>(p3) * u * kSpread),
                       kSharedFrames);
    }
  }
}
