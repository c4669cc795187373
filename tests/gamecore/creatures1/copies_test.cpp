// Prediction copies across the classes built so far: each copy is of the
// class whose copy ran (its own or its nearest base's), holds none of the
// source's links, duplicates its animation states, shines its own lights,
// and is found by nothing until its caller places it.
#include <gtest/gtest.h>

#include <string>
#include <typeindex>
#include <typeinfo>
#include <vector>

#include "gamecore/creatures1/beasts/badger.h"
#include "gamecore/creatures1/beasts/cat.h"
#include "gamecore/creatures1/beasts/critter.h"
#include "gamecore/creatures1/generator.h"
#include "gamecore/creatures1/underworld/ghoul.h"
#include "gamecore/creatures1/folk/tuskmar.h"
#include "gamecore/creatures1/underworld/soul.h"
#include "gamecore/creatures1/beasts/seamonster.h"
#include "gamecore/creatures1/beasts/mermaid.h"
#include "gamecore/creatures1/underworld/demon.h"
#include "gamecore/creatures1/folk/gnome.h"
#include "gamecore/creatures1/folk/mudgrell.h"
#include "gamecore/creatures1/insects/scorpion.h"
#include "gamecore/creatures1/underworld/wraith.h"
#include "gamecore/graphics/light.h"
#include "gamecore/objects/itemprop.h"
#include "gamecore/objects/missile.h"
#include "gamecore/objects/particlemorph.h"
#include "gamecore/objects/projectile.h"
#include "gamecore/objects/pushprop.h"
#include "gamecore/objects/startmarker.h"
#include "gamecore/objects/trigger.h"
#include "gamecore/objects/userparamprop.h"
#include "gamecore/objects/wavemaker.h"
#include "tests/gamecore/creatures1/kinds_fixture.h"

namespace {

class Copies : public CreatureKinds {
 protected:
  void SetUp() override {
    CreatureKinds::SetUp();
    for (GameObject::resourceMap* map :
         {badgerResourceMap, catResourceMap, demonResourceMap, ghoulResourceMap, gnomeResourceMap,
          gnomenavigatorResourceMap, mermaidResourceMap, mudgrellResourceMap, scorpionResourceMap,
          seamonsterResourceMap, soulResourceMap, tuskmarResourceMap, wraithResourceMap})
      addKindLump(map);
    toolwriters::LumpWriter rat;
    for (const char* anim : {"rat_idle.anm", "rat_move.anm", "rat_flee.anm"})
      rat.add(anim, toolwriters::AnimWriter(1, 30).build());
    addLump("rat.lmp", rat);
  }
  GameObject* build(const char* name, std::vector<std::string> tagTexts = {}) {
    // Each object a name of its own; a line keeps the name it is given.
    if (std::string(name) != "Line") tagTexts.insert(tagTexts.begin(), std::string("name=copied") + std::to_string(made + 1));
    ++made;
    return createByName(const_cast<char*>(name), {static_cast<float>(made * 40 - 400), 100, 0}, 0,
                        tags(tagTexts).list());
  }
  int made = 0;
};

int lightsInGrid() {
  int n = 0;
  for (auto& row : lightGrid)
    for (Light* l : row)
      for (; l; l = l->next) ++n;
  for (Light* l = offTheGrid; l; l = l->next) ++n;
  return n;
}

// The class the family's table gives each copy.
TEST_F(Copies, EachCopyIsOfTheClassWhoseCopyRan) {
  struct Case {
    const char* name;
    std::vector<std::string> tagTexts;
    std::type_index copy;
  } cases[] = {
      {"Ghoul", {}, typeid(Ghoul)},
      {"Badger", {}, typeid(Badger)},
      {"Cat", {}, typeid(Cat)},
      {"Scorpion", {}, typeid(Scorpion)},
      {"Wraith", {}, typeid(Wraith)},
      {"Gnome", {}, typeid(Gnome)},
      {"Mudgrell", {}, typeid(Mudgrell)},
      {"Rat", {"critter=1"}, typeid(Critter)},
      {"Spawner", {"generator=Ghoul"}, typeid(Generator)},
      // Kinds without a copy of their own answer with Creature's.
      {"Demon", {}, typeid(Creature)},
      {"Tuskmar", {}, typeid(Creature)},
      {"GnomeNavigator", {}, typeid(Creature)},
      {"Mermaid", {}, typeid(Creature)},
      {"SeaMonster", {}, typeid(Creature)},
      {"Soul", {}, typeid(Creature)},
      {"Prop", {}, typeid(Prop)},
      {"CosmeticProp", {}, typeid(CosmeticProp)},
      {"CosmeticPropAnim", {}, typeid(CosmeticPropAnim)},
      {"PushPhysicsProp", {}, typeid(PushPhysicsProp)},
      {"Gold", {"amount=10"}, typeid(Gold)},
      {"ItemProp", {}, typeid(ItemProp)},
      {"Trigger", {}, typeid(Trigger)},
      {"TriggerParams", {}, typeid(TriggerParams)},
      {"PushTrigger", {}, typeid(PushTrigger)},
      {"Player1", {}, typeid(Player1)},
      {"charAmbient_Light", {}, typeid(charAmbient_Light)},
      {"charDirectional_Light", {}, typeid(charDirectional_Light)},
      {"charDirectional_LightD", {}, typeid(charDirectional_LightD)},
      {"Line", {"pcount=2", "p=0,0,0", "p=34,0,0"}, typeid(WaveMaker)},  // named "wave" below
  };
  for (Case& c : cases) {
    if (std::string(c.name) == "Line") c.tagTexts.insert(c.tagTexts.begin(), "name=wave");
    GameObject* o = build(c.name, c.tagTexts);
    ASSERT_NE(o, nullptr) << c.name;
    const int freeBefore = blockGetNmFree();
    GameObject* copy = o->clone();
    ASSERT_NE(copy, nullptr) << c.name;
    EXPECT_EQ(std::type_index(typeid(*copy)), c.copy) << c.name;
    EXPECT_EQ(blockGetNmFree(), freeBefore - 1) << c.name << ": one block";
    EXPECT_TRUE(copy->listReference.empty() && copy->runReference.empty() && copy->gridReference.empty()) << c.name;
    EXPECT_EQ(copy->pos.x, o->pos.x) << c.name;
    EXPECT_EQ(copy->flags, o->flags) << c.name;
    EXPECT_EQ(copy->randState, o->randState) << c.name;
    EXPECT_EQ(copy->tags, o->tags) << c.name << ": the tag list is shared";
    // Not registered under its names, and in no cell a query walks.
    if (const char* name = o->findTagString("name", 0)) { EXPECT_EQ(objectFindObject(name), o) << c.name; }
    GameObject* found[64];
    objectFindInBox({o->pos.x - 5, o->pos.y - 5, o->pos.z - 5}, {o->pos.x + 5, o->pos.y + 5, o->pos.z + 5}, found, 64);
    for (GameObject** f = found; *f; ++f) EXPECT_NE(*f, copy) << c.name;
    delete copy;
    EXPECT_EQ(blockGetNmFree(), freeBefore) << c.name;
  }
  // Effects without a copy of their own answer with the base's: a morph
  // copies as a plain object.
  GameObject* a = build("Ghoul");
  GameObject* b = build("Cat");
  auto* morph = new ParticleMorphEffect(static_cast<Creature*>(a), static_cast<Creature*>(b));
  GameObject* copy = morph->clone();
  EXPECT_EQ(std::type_index(typeid(*copy)), std::type_index(typeid(GameObject)));
  delete copy;
}

// A creature with an enemy and running effects: its copy has neither, but
// the same health, state and place, and an animation state of its own.
TEST_F(Copies, ACreaturesCopyHasNoLinksAndItsOwnAnimationState) {
  Creature* ghoul = static_cast<Creature*>(build("Ghoul"));
  Creature* cat = static_cast<Creature*>(build("Cat"));
  ghoul->setEnemy(cat);
  listLink(&ghoul->spells, cat);
  ghoul->health = 37.0f;
  ghoul->state = 5;
  ASSERT_NE(ghoul->enemyObject(), nullptr);
  auto* copy = static_cast<Creature*>(ghoul->clone());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->enemyObject(), nullptr);
  EXPECT_TRUE(copy->spells.empty());
  EXPECT_TRUE(copy->enemy.empty() && copy->lastAttacker.empty());
  EXPECT_EQ(copy->health, 37.0f);
  EXPECT_EQ(copy->state, 5);
  EXPECT_EQ(copy->pos.x, ghoul->pos.x);
  EXPECT_EQ(copy->anim.slots, copy->anim.eight) << "its own component storage";
  ASSERT_EQ(copy->anim.count, ghoul->anim.count);
  for (int i = 0; i < ghoul->anim.count; ++i) {
    EXPECT_EQ(copy->anim.slots[i].anim, ghoul->anim.slots[i].anim);
    EXPECT_EQ(copy->anim.slots[i].time, ghoul->anim.slots[i].time);
    if (ghoul->anim.slots[i].frameState) { EXPECT_NE(copy->anim.slots[i].frameState, ghoul->anim.slots[i].frameState); }
  }
  EXPECT_EQ(copy->anim.result, nullptr) << "no shared result";
  delete copy;
  EXPECT_EQ(ghoul->enemyObject(), cat) << "the source keeps its links";
  EXPECT_FALSE(ghoul->spells.empty());
  listDestroy(&ghoul->spells);  // the cat stood in for a spell: not one to delete
}

// Lights: a shining light's copy shines too and goes with its copy; a dark
// one stays dark.
TEST_F(Copies, LightsInTheGridAreAddedWithTheCopyAndTakenOutWithIt) {
  for (bool shining : {true, false}) {
    Light l;
    l.position = {100, 100, 0};
    l.radius = 50;
    if (shining) lightAdd(&l);
    const int before = lightsInGrid();
    {
      Light copy(l);
      EXPECT_EQ(copy.radius, 50.0f);
      EXPECT_EQ(lightsInGrid(), before + (shining ? 1 : 0));
      EXPECT_EQ(copy.link != nullptr, shining);
    }
    EXPECT_EQ(lightsInGrid(), before);
    EXPECT_EQ(l.link != nullptr, shining) << "the source stays as it was";
  }
}

// No block: null, and the pools as they were.
TEST_F(Copies, WithNoBlockFreeACopyIsNullAndThePoolsUnchanged) {
  GameObject* ghoul = build("Ghoul");
  std::vector<void*> taken;
  while (void* b = blockAlloc(kBlockSize1)) taken.push_back(b);
  const int freeBefore = blockGetNmFree();
  EXPECT_EQ(ghoul->clone(), nullptr);
  EXPECT_EQ(blockGetNmFree(), freeBefore);
  for (void* b : taken) blockFree(b);
}

}  // namespace
