// Stand-in for creatures I: a creature is a game object with the creature
// flag, its hit points and its attached spells; it regards nothing as an
// enemy.
#include "standins/creatures1.h"

#include "standins/skills.h"

Creature::Creature(Point3 position, short y, GameObject::resourceMap* map, float hitPoints, char** tagList)
    : GameObject(position, map, tagList) {
  flags |= kObjCreature;
  yaw = y;
  health = hitPoints;
  maxHealth = hitPoints;
}

Creature::~Creature() {
  for (ListSafeIterator it(&spells, 0); it.current(); it.next()) {
    Spell* s = static_cast<Spell*>(it.currentObject());
    listRemove(it.current());
    delete s;
  }
  listDestroy(&spells);
}

void Creature::addSpell(Spell* spell) { listOnewayLink(&spells, &spell->creatureLink, spell); }

int Creature::isEnemy(GameObject*) { return 0; }

Vorthane::Vorthane(Point3 position, short y, char** tagList) : Creature(position, y, nullptr, 100.0f, tagList) {
  invulnerable = findTagInt("invulnerable", 0) ? 1 : 0;
}
