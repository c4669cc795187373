// The natives on objects, props, triggers, particles and decals, called from
// a compiled Small script (scripts/natives.sma).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gamecore/graphics/floor.h"
#include "gamecore/graphics/particle.h"
#include "gamecore/creatures1/creature.h"
#include "gamecore/objects/objfind.h"
#include "gamecore/objects/particlemorph.h"
#include "gamecore/objects/prop.h"
#include "gamecore/objects/script.h"
#include "gamecore/objects/scriptnatives.h"
#include "gamecore/objects/trigger.h"
#include "tests/gamecore/objects/compiled_script.h"
#include "tests/gamecore/objects/objects_fixture.h"
#include "tools/writers/graphics/anim_writer.h"
#include "tools/writers/bytes.h"

namespace {

// A level object that notes the values it is triggered with.
class NativeCrate : public GameObject {
 public:
  // The count goes up here and down in the destructor, so a test can see how many crates a script
  // deleted without touching pointers that may be dead.
  NativeCrate(char** tagList) : GameObject(Point3{0, 0, 0}, nullptr, tagList) { ++alive; }
  ~NativeCrate() override { --alive; }
  void msg_trigger(int value) override { triggered.push_back(value); }
  // Static because the script reaches the crates by name and deletes some of them; the totals have
  // to outlive the objects. SetUp resets both.
  static inline int alive = 0;
  static inline std::vector<int> triggered;
};

class Natives : public ObjectsTest {
 protected:
  void SetUp() override {
    ObjectsTest::SetUp();
    animInit();
    // The script's particle definitions are shared by all tests, so a type redefined in one would
    // still be live in the next without this reset.
    for (ParticleDef* def : scriptParticles) {
      def->live = 0;
      def->descriptor = -1;
    }
    P_Init();
    floorClear();
    NativeCrate::alive = 0;
    NativeCrate::triggered.clear();
    testscript::load(image, __FILE__, "natives.amx");
    if (HasFatalFailure()) return;
  }
  void TearDown() override {
    // Detach the script while image still exists: the fixture's members are destroyed only after
    // TearDown.
    scriptSetScript(nullptr, 0);
    ObjectsTest::TearDown();
  }
  // A public function of the script with whole-number arguments.
  static cell call(const char* name, std::vector<cell> args = {}) {
    return testscript::call(name, std::move(args));
  }
  // An object of the name at a place.
  GameObject* named(const char* name, Point3 at) {
    Probe* o = make(0, at, tags({std::string("name=") + name}).list());
    return o;
  }
  toolwriters::Bytes image;
};

TEST_F(Natives, TriggerReachesThe99FirstAndDeleteObjectsStopsAt24) {
  Tags& name = tags({"name=crate"});
  // 150 is more than either native's limit, so the limits decide the results and not the supply of
  // crates.
  for (int i = 0; i < 150; ++i) ASSERT_NE(new NativeCrate(name.list()), nullptr);
  call("fireCrates", {7});
  // Comparing whole vectors checks both the number of crates reached and the value each one
  // received.
  EXPECT_EQ(NativeCrate::triggered, std::vector<int>(99, 7));
  call("cullCrates");
  EXPECT_EQ(NativeCrate::alive, 150 - 24);
  // Looked up only after the cull, so the pointer is to one of the 126 crates left.
  GameObject* first = objectFindObject("crate");
  call("ghost", {1});
  EXPECT_TRUE(first->flags & kObjPassable);
  call("ghost", {0});
  EXPECT_FALSE(first->flags & kObjPassable);
}

// A named object inside a trigger that a player stands in: the rectangle's
// edges count.
TEST_F(Natives, ObjectInPlayerTrigger) {
  Trigger* t = new Trigger(Point3{0, 0, 0}, tags({"w=100", "h=100"}).list());  // x 0..100, y -100..0
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(call("inTrigger"), 0) << "no object of the name";
  GameObject* marker = named("marker", {0, 0, 0});
  // playerInside is -1 for nobody; 0, 1 and 2 all count as a player being there. The last case has
  // the marker well inside the rectangle and still gives 0 because of the -1.
  struct Case {
    Point3 at;
    int playerInside;
    cell inside;
  } cases[] = {
      {{50, -50, 0}, 0, 1},  {{100, -100, 0}, 2, 1}, {{0, 0, 0}, 1, 1},   {{101, -50, 0}, 0, 0},
      {{50, 1, 0}, 0, 0},    {{50, -50, 0}, -1, 0},
  };
  for (const Case& c : cases) {
    marker->pos = c.at;
    // Writing pos does not move the object's grid link, so it is relinked before the script looks
    // again.
    objectUpdateInGrid(marker);
    t->playerInside = c.playerInside;
    EXPECT_EQ(call("inTrigger"), c.inside) << c.at.x << " " << c.at.y << " player " << c.playerInside;
  }
}

TEST_F(Natives, PropAnimationsStartHoldTheirEndAndStop) {
  toolwriters::LumpWriter anims;
  anims.add("wave.anm", toolwriters::AnimWriter(1, 30).build());
  addLump("anims.lmp", anims);
  auto* banner = new CosmeticPropAnim(Point3{0, 0, 0}, 0);
  banner->tags = tags({"name=banner", "lump=anims.lmp"}).list();
  // The tags are assigned after construction, so the name is entered in the name table by hand for
  // the script to find the prop.
  objectAddString(banner->findTagString("name", 0), banner);
  auto* untagged = new CosmeticPropAnim(Point3{0, 0, 0}, 0);
  untagged->tags = tags({"name=untagged"}).list();
  objectAddString(untagged->findTagString("name", 0), untagged);

  // Without the object, its lump tag or the animation nothing plays.
  call("playAmiss");
  EXPECT_EQ(banner->anim.count, 0);
  EXPECT_EQ(untagged->anim.count, 0);

  // -1: shown at once at its end, held: the first frame finds it there.
  call("playBanner", {-1});
  EXPECT_EQ(banner->anim.count, 1);
  animAdvanceAnimation(&banner->anim, &banner->pos, nullptr, nullptr);
  EXPECT_EQ(call("bannerAtEnd"), 1);
  call("stillBanner");
  // Stopping removes the animation altogether, and a prop with none does not count as being at its
  // end.
  EXPECT_EQ(banner->anim.count, 0);
  EXPECT_EQ(call("bannerAtEnd"), 0);

  // Held (component flag 4): at its end once it has played through.
  EXPECT_EQ(call("playBanner", {4}), 0);
  int frames = 0;
  // The cap of 200 turns an animation that never ends into a failure instead of a hang. The lower
  // bound of 10 tells playing through from jumping straight to the end, as -1 does.
  while (call("bannerAtEnd") == 0 && frames < 200) {
    animAdvanceAnimation(&banner->anim, &banner->pos, nullptr, nullptr);
    ++frames;
  }
  EXPECT_GT(frames, 10);
  EXPECT_LT(frames, 200);
}

TEST_F(Natives, ParticlesOfTheThreeScriptTypesAndPoolsUnderObjects) {
  named("marker", {40, 50, 0});
  // Gathers copies from every stream, so the checks do not depend on which one a particle landed
  // in.
  auto particles = [] {
    std::vector<P_Particle> out;
    for (const ParticleStream& s : currentPS->streams)
      forEachParticle(s, [&](int, int, P_Particle* p) { out.push_back(*p); });
    return out;
  };
  // Type 0 redefined (life class 1, kind 1: stream 5) and emitted as index -1.
  call("puff", {0, -1});
  EXPECT_EQ(scriptParticles[0]->stream, 5u);
  EXPECT_EQ(scriptParticles[0]->live, 1);
  std::vector<P_Particle> made = particles();
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(made[0].x, 40);
  EXPECT_EQ(made[0].y, 50);
  // The marker stands at z 0, so the 10 is a height added above it.
  EXPECT_EQ(made[0].z, 10);
  EXPECT_EQ(made[0].descriptor, scriptParticles[0]->descriptor * 4);
  // Only three types exist: other indexes change and emit nothing.
  const uint32_t streams[3] = {scriptParticles[0]->stream, scriptParticles[1]->stream, scriptParticles[2]->stream};
  call("puff", {3, 3});
  call("puff", {-1, -2});
  EXPECT_EQ(particles().size(), 1u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(scriptParticles[i]->stream, streams[i]);
  // The first argument picks the type to redefine and the second the one to emit. With 2 and 1
  // they differ, so type 2 gets the new stream while type 1 goes live.
  call("puff", {2, 1});
  EXPECT_EQ(scriptParticles[2]->stream, 5u);
  EXPECT_EQ(scriptParticles[1]->live, 1);

  // A growing pool under the object: decal kind 10.
  call("pool");
  const FloorBlock* cell = sprGrid[floorCellOf(40, 50)];
  ASSERT_NE(cell, nullptr);
  EXPECT_EQ(cell->used, 1);
  // Each decal kind takes two atlas entries, so kind 10 starts 20 past the base. SetUp cleared the
  // floor, which is why the pool is entry 0 and growth slot 0.
  EXPECT_EQ(cell->entries[0].atlas, kFloorAtlas + 2 * 10);
  EXPECT_NE(floorGrow[0].size, nullptr);
  EXPECT_EQ(floorGrow[0].final, 30.0f);
}

}  // namespace

namespace {

class Beast : public Creature {
 public:
  explicit Beast(char** tagList) : Creature(Point3{0, 0, 0}, 0, nullptr, 100.0f, tagList) {}
};

int morphsRunning() {
  // The callback captures nothing, so it counts in a static, which must be zeroed on every call.
  static int n;
  n = 0;
  objectIterateRunLists([](GameObject* o) { n += dynamic_cast<ParticleMorphEffect*>(o) != nullptr; });
  return n;
}

// "particleMorph" starts the effect only between two creatures.
TEST_F(Natives, ParticleMorphNeedsTwoCreatures) {
  // kProbe gives an object that is found by name but is no creature; kNone leaves the name without
  // an object.
  enum Kind { kNone, kProbe, kCreature };
  struct Case {
    Kind ghoul, blue;
    int morphs;
  } cases[] = {
      {kCreature, kCreature, 1},
      {kProbe, kCreature, 0},
      {kCreature, kProbe, 0},
      {kCreature, kNone, 0},
      {kNone, kNone, 0},
  };
  for (const Case& c : cases) {
    std::vector<GameObject*> made;
    // The ghoul is placed first, so with two creatures made[0] is the expected source and made[1]
    // the target.
    auto place = [&](Kind k, const char* name) {
      Tags& t = tags({std::string("name=") + name});
      if (k == kProbe) made.push_back(new Probe(0, {0, 0, 0}, t.list()));
      if (k == kCreature) made.push_back(new Beast(t.list()));
    };
    place(c.ghoul, "ghoul");
    place(c.blue, "blueghoul");
    call("morph");
    EXPECT_EQ(morphsRunning(), c.morphs) << c.ghoul << " " << c.blue;
    if (c.morphs) {
      static ParticleMorphEffect* found;
      found = nullptr;
      objectIterateRunLists([](GameObject* o) {
        if (auto* e = dynamic_cast<ParticleMorphEffect*>(o)) found = e;
      });
      ParticleMorphEffect* m = found;
      ASSERT_NE(m, nullptr);
      EXPECT_EQ(m->source(), made[0]);
      EXPECT_EQ(m->target(), made[1]);
      // The effect refers to both creatures, so it goes before they do.
      delete m;
    }
    // Emptied after each case, or the next one would find these objects under the same names.
    for (GameObject* o : made) delete o;
  }
}

}  // namespace
