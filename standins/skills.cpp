// Stand-ins for the abilities whose own files come later: the charge's
// collisions, the creatures' frost and fire spell objects, the elemental
// skill arrows and the harm touch are recorded.
#include "standins/skills.h"

#include <cmath>
#include <string>

#include "gamecore/creatures1/creature.h"
#include "gamecore/objects/object.h"
#include "standins/calls.h"

float SpellCharge::getYawScale() { return 0.4f; }
void SpellCharge::hitSomething(GameObject* other) {
  standinRecord(other ? "SpellCharge::hitSomething creature" : "SpellCharge::hitSomething none");
}
StandinSpellObject::StandinSpellObject(Point3 p) : GameObject(p, nullptr, nullptr) {
  flags |= kObjNeverSaved | kObjPassable;
  objectAddToRunList(this);
}
void StandinSpellObject::msg_run() {
  if (--life <= 0) objectAddToDeleteList(this);
}
ShockOfFrost::ShockOfFrost(Point3 p, short yaw, int rank, GameObject*, Skill*) : StandinSpellObject(p) {
  this->yaw = yaw;
  standinRecord("ShockOfFrost " + std::to_string(yaw) + " " + std::to_string(rank));
}
SkillArrowProjectile::SkillArrowProjectile(const char* kind, Point3 p, short yaw, GameObject*, int rank, Skill*)
    : StandinSpellObject(p) {
  this->yaw = yaw;
  standinRecord(std::string(kind) + " " + std::to_string(yaw) + " " + std::to_string(rank));
}
int standinHarmTouchBonus = 0;
void SpellHarmTouch::recordMade() { standinRecord("SpellHarmTouch " + std::to_string(rank)); }
void SpellHarmTouch::attack(GameObject*, int* low, int* high) {
  standinRecord("SpellHarmTouch::attack");
  *low += standinHarmTouchBonus;
  *high += standinHarmTouchBonus;
}
FireStorm::FireStorm(int rank, GameObject*, Point3 at, Skill*) : StandinSpellObject(at) {
  standinRecord("FireStorm " + std::to_string(rank));
}
SpellAncestralCall::SpellAncestralCall(int r, Creature* c, Skill* k, float damageScale, float speedScale)
    : Spell(r, c, k), standinDamageScale(damageScale), standinSpeedScale(speedScale) {
  standinRecord("SpellAncestralCall " + std::to_string(r));
}
int SpellAncestralCall::posInAura(Point3* point, float* damageScale, float* speedScale) {
  if (!caster) return 0;
  const float dx = point->x - caster->pos.x, dy = point->y - caster->pos.y, dz = point->z - caster->pos.z;
  if (std::sqrt(dx * dx + dy * dy + dz * dz) > standinRadius) return 0;
  if (damageScale) *damageScale = standinDamageScale;
  if (speedScale) *speedScale = standinSpeedScale;
  return 1;
}
