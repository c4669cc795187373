// Stand-ins for the abilities whose own files come later: the creatures'
// frost and fire spell objects and the elemental skill arrows are recorded.
#include "standins/skills.h"

#include <cmath>
#include <string>

#include "gamecore/creatures1/creature.h"
#include "gamecore/objects/object.h"
#include "standins/calls.h"

StandinSpellObject::StandinSpellObject(Point3 p) : GameObject(p, nullptr, nullptr) {
  flags |= kObjNeverSaved | kObjPassable;
  objectAddToRunList(this);
}
void StandinSpellObject::msg_run() {
  if (--life <= 0) objectAddToDeleteList(this);
}
SkillArrowProjectile::SkillArrowProjectile(const char* kind, Point3 p, short yaw, GameObject*, int rank, Skill*)
    : StandinSpellObject(p) {
  this->yaw = yaw;
  standinRecord(std::string(kind) + " " + std::to_string(yaw) + " " + std::to_string(rank));
}
FireStorm::FireStorm(int rank, GameObject*, Point3 at, Skill*) : StandinSpellObject(at) {
  standinRecord("FireStorm " + std::to_string(rank));
}
