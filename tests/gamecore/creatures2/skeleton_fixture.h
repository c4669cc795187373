// The skeleton family's level: the kinds' flat ground with the four looks'
// lumps, the shared animation lump and the skelight's lump (animations only).
#pragma once

#include <cstring>
#include <set>
#include <string>

#include "gamecore/creatures1/kinds.h"
#include "gamecore/creatures2/skeleton.h"
#include "gamecore/objects/missile.h"
#include "gamecore/objects/phprop.h"
#include "gamecore/skills/registry.h"
#include "tests/gamecore/creatures1/kinds_fixture.h"

class SkeletonLevel : public CreatureKinds {
 protected:
  void SetUp() override {
    CreatureKinds::SetUp();
    for (int look = 0; look < 4; ++look) addAnimLump(skeletonResourceMap + kSkeletonLookStride * look, 60);
    addAnimLump(skeletonResMap, 60);
    addAnimLump(skelightResourceMap, 30);
  }
  // A lump of every distinct ".anm" row of a map.
  void addAnimLump(GameObject::resourceMap* map, int frames) {
    toolwriters::LumpWriter w;
    std::set<std::string> seen;
    // Row 0 names the lump itself, so animations start at row 1, and a row without a name ends the
    // map.
    for (int row = 1; map[row].name; ++row) {
      const std::string name = map[row].name;
      // Several rows may share one animation, so a name goes into the lump once.
      if (name.size() > 4 && name.substr(name.size() - 4) == ".anm" && seen.insert(name).second)
        w.add(name, toolwriters::AnimWriter(1, frames).build());
    }
    const toolwriters::Bytes image = w.build();
    // The image is a local, so its bytes are copied into a game allocation that remains after this
    // returns.
    void* block = memAlloc(static_cast<int>(image.size()), "skeleton lump");
    ASSERT_NE(block, nullptr);
    std::memcpy(block, image.data(), image.size());
    lumpAdd(block, map[0].name, static_cast<int>(image.size()));
  }
  Skeleton* skeleton(const char* className, Point3 p = {0, 0, 0}, int look = 0, short yaw = 0) {
    // The string is a writable copy of the class name and lasts just for the creation call; a null
    // class name is passed on as null.
    std::string name = className ? className : "";
    return creatureNew<Skeleton>(p, yaw, nullptr, className ? name.data() : nullptr, look);
  }
  template <class T>
  static int live() {
    static int n;
    n = 0;
    objectIterateRunLists([](GameObject* o) { n += dynamic_cast<T*>(o) != nullptr; });
    return n;
  }
  template <class T>
  static std::vector<T*> all() {
    // Static because the callback captures nothing. The caller receives a copy, so a later call
    // does not change a list already returned, but its pointers go stale once the objects are
    // deleted.
    static std::vector<T*> found;
    found.clear();
    objectIterateRunLists([](GameObject* o) {
      if (auto* t = dynamic_cast<T*>(o)) found.push_back(t);
    });
    return found;
  }
  // The last occupied slot is the top one; null means nothing is playing.
  static AnimationHeader* topAnim(Creature* c) { return c->anim.count ? c->anim.slots[c->anim.count - 1].anim : nullptr; }
};
