// A level for the insects and the spitting beasts: flat ground, each kind's
// lump holding its animations (one second each unless a test asks for
// another length), particles and floor decals counted.
#pragma once

#include <string>

#include "gamecore/creatures1/insects/ants.h"
#include "gamecore/creatures1/kinds.h"
#include "gamecore/graphics/floor.h"
#include "gamecore/graphics/particle.h"
#include "gamecore/objects/factory.h"
#include "tests/gamecore/creatures1/kinds_fixture.h"
#include "tests/gamecore/creatures1/victim.h"

class InsectLevel : public CreatureKinds {
 protected:
  void SetUp() override {
    CreatureKinds::SetUp();
    P_Init();
    floorClear();
    objectVisCount = 1;
    objectVisPoints[0] = {0, 0, 0};
    for (GameObject::resourceMap* map : maps()) addKindLump(map, frames());
  }
  // The particles' descriptions are the program's own: leave none holding a
  // count of particles this level's store had.
  void TearDown() override {
    P_Clear();
    CreatureKinds::TearDown();
  }
  virtual std::vector<GameObject::resourceMap*> maps() { return {antResourceMap, santResourceMap}; }
  virtual int frames() { return 60; }
  GameObject* make(const char* name, Point3 at = {0, 0, 0}, char** tagList = nullptr, short yaw = 0) {
    std::string n = name;
    return createByName(n.data(), at, yaw, tagList);
  }
  static int decals() {
    int n = 0;
    for (FloorBlock* b : sprGrid)
      if (b) n += b->used;
    return n;
  }
};
