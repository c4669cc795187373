// The natives on creatures and monsters, called from a compiled Small script
// (scripts/creatures.sma).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "gamecore/creatures1/creature.h"
#include "gamecore/objects/gametasks.h"
#include "gamecore/objects/itemprop.h"
#include "gamecore/objects/objfind.h"
#include "gamecore/objects/phprop.h"
#include "gamecore/objects/prop.h"
#include "gamecore/objects/script.h"
#include "gamecore/objects/scriptnatives.h"
#include "gamecore/player/playerobj.h"
#include "tests/gamecore/objects/compiled_script.h"
#include "tests/gamecore/objects/objects_fixture.h"
#include "tools/writers/bytes.h"
#include "tools/writers/graphics/anim_writer.h"

namespace {

class Grunt : public Creature {
 public:
  Grunt(Point3 at, char** tagList) : Creature(at, 0, nullptr, 100.0f, tagList) { ++alive; }
  ~Grunt() override { --alive; }
  static inline int alive = 0;
};

// A prop of a class of its own: not one of the loose kinds.
class Urn : public Prop {
 public:
  explicit Urn(Point3 at) : Prop(at, 0, nullptr) {}
};

class CreatureNatives : public ObjectsTest {
 protected:
  void SetUp() override {
    ObjectsTest::SetUp();
    animInit();
    Grunt::alive = 0;
    testscript::load(image, __FILE__, "creatures.amx");
    if (HasFatalFailure()) return;
  }
  void TearDown() override {
    scriptSetScript(nullptr, 0);
    ObjectsTest::TearDown();
    nmPlayers = 1;
    nmPlayersAlive = 0;
  }
  static cell call(const char* name, std::vector<cell> args = {}) {
    return testscript::call(name, std::move(args));
  }
  Grunt* grunt(Point3 at, const char* name = "grunt") {
    return new Grunt(at, tags({std::string("name=") + name}).list());
  }
  GameObject* named(const char* name, Point3 at) { return make(0, at, tags({std::string("name=") + name}).list()); }
  // Players standing at the points, all alive.
  void players(std::vector<Point3> at) {
    nmPlayers = static_cast<int>(at.size());
    for (size_t i = 0; i < at.size(); ++i) playerBody(static_cast<int>(i), at[i]);
    enumerateAlivePlayers();
  }
  static bool onGrid(GameObject* o) { return !objectIsOffGrid(o); }
  toolwriters::Bytes image;
};

TEST_F(CreatureNatives, HideShowMoveAndDeleteByName) {
  Grunt* a = grunt({10, 0, 0});
  Grunt* b = grunt({20, 0, 0});
  b->mode = 2;  // waiting, as a "wait" tag leaves it
  GameObject* crate = named("grunt", {30, 0, 0});
  call("hide");
  for (GameObject* o : {static_cast<GameObject*>(a), static_cast<GameObject*>(b), crate}) EXPECT_FALSE(onGrid(o));
  EXPECT_EQ(a->mode, 8);
  EXPECT_EQ(b->mode, 10);
  EXPECT_EQ(objectFindObject("grunt"), a) << "hidden, still named";
  call("show");
  for (GameObject* o : {static_cast<GameObject*>(a), static_cast<GameObject*>(b), crate}) EXPECT_TRUE(onGrid(o));
  EXPECT_EQ(a->mode, 0);
  EXPECT_EQ(b->mode, 2) << "only the script's bit goes";

  GameObject* spot = named("spot", {500, -400, 12});
  spot->yaw = 1234;
  call("moveNowhere");
  EXPECT_EQ(a->pos.x, 10.0f);
  call("moveTo");
  for (GameObject* o : {static_cast<GameObject*>(a), static_cast<GameObject*>(b), crate}) {
    EXPECT_EQ(o->pos.x, 500.0f);
    EXPECT_EQ(o->pos.y, -400.0f);
    EXPECT_EQ(o->pos.z, 12.0f);
    EXPECT_EQ(o->yaw, 1234);
  }
  GameObject* near[8];
  objectFindInBox({490, -410, 0}, {510, -390, 50}, near, 8);
  int inCell = 0;
  for (GameObject** o = near; *o; ++o) inCell += *o != spot;
  EXPECT_EQ(inCell, 3) << "relinked where they now stand";

  call("cull");
  EXPECT_EQ(Grunt::alive, 0);
  EXPECT_EQ(objectFindObject("grunt"), nullptr);
  EXPECT_EQ(probeLog().back(), "gone 0");
}

// The bits the natives set are the ones the creatures' own code reads: a
// follower is charmed onto the players' side, a friendly one is no enemy
// either way, and a creature leaving its path makes its spot home.
TEST_F(CreatureNatives, FollowingPathAndSideBits) {
  players({{0, 0, 0}});
  Player* hero = playerGetObject(0);
  Grunt* g = grunt({200, 0, 0});
  GameObject* crate = named("grunt", {0, 0, 0});
  g->setEnemy(hero);
  ASSERT_EQ(g->enemyObject(), hero);
  EXPECT_EQ(g->isEnemy(hero), 2);

  call("follow", {1});
  EXPECT_TRUE(g->creatureFlags & kCreatureFollowBehind);
  EXPECT_EQ(g->charmTime, -1);
  EXPECT_EQ(g->enemyObject(), nullptr) << "it forgets its enemies";
  EXPECT_EQ(g->isEnemy(hero), 0);
  EXPECT_EQ(hero->isEnemy(g), 0);
  call("follow", {0});
  EXPECT_FALSE(g->creatureFlags & kCreatureFollowBehind);
  EXPECT_EQ(g->charmTime, -1) << "stopping leaves it charmed";

  g->charmTime = 0;
  call("side", {1});
  EXPECT_TRUE(g->flags & kObjFriendly);
  EXPECT_TRUE(g->creatureFlags & kCreatureFriendly);
  EXPECT_FALSE(crate->flags & kObjFriendly) << "only creatures";
  EXPECT_EQ(hero->isEnemy(g), 0);
  g->setEnemy(hero);
  g->updateEnemy();
  EXPECT_EQ(g->enemyObject(), nullptr) << "a friendly creature keeps no enemy";
  call("side", {0});
  EXPECT_FALSE(g->flags & kObjFriendly);
  EXPECT_FALSE(g->creatureFlags & kCreatureFriendly);
  EXPECT_EQ(hero->isEnemy(g), 1);

  call("path", {1});
  EXPECT_TRUE(g->creatureFlags & kCreaturePath);
  g->pos = {321, 45, 6};
  call("path", {0});
  EXPECT_FALSE(g->creatureFlags & kCreaturePath);
  EXPECT_EQ(g->homePos.x, 321.0f);
  EXPECT_EQ(g->homePos.y, 45.0f);
  EXPECT_EQ(g->homePos.z, 6.0f);
}

TEST_F(CreatureNatives, NPCAnimationsShowTheirEndOrBlendIn) {
  toolwriters::LumpWriter anims;
  anims.add("wave.anm", toolwriters::AnimWriter(1, 30).build());
  anims.add("idle.anm", toolwriters::AnimWriter(1, 20).build());
  addLump("anims.lmp", anims);
  AnimationHeader* idle = static_cast<AnimationHeader*>(lumpFindResource("anims.lmp", "idle.anm"));
  AnimationHeader* wave = static_cast<AnimationHeader*>(lumpFindResource("anims.lmp", "wave.anm"));
  Grunt* a = grunt({0, 0, 0});
  Grunt* b = grunt({50, 0, 0});
  named("crate", {0, 0, 0});

  // A missing animation, lump or creature plays nothing; a missing name or
  // an object without an animation is not at an end.
  call("poseAmiss");
  EXPECT_EQ(a->anim.count, 0);
  EXPECT_EQ(call("atEndOf", {0}), 0);
  EXPECT_EQ(call("atEndOf", {1}), 0);

  // -1: at once at the end, the only component, held.
  call("pose", {-1});
  for (Grunt* g : {a, b}) {
    ASSERT_EQ(g->anim.count, 1);
    EXPECT_EQ(g->anim.slots[0].anim, wave);
    animAdvanceAnimation(&g->anim, &g->pos, nullptr, nullptr);
  }
  EXPECT_EQ(call("atEnd"), 1);

  // Other flags blend in from the pose it holds over 0.3 seconds: the old
  // pose stays underneath while the new one comes in, and the end comes
  // only once it has played through.
  animInitState(&a->anim);
  animInitState(&b->anim);
  animAdd(&a->anim, idle, kAnimLoop);
  EXPECT_EQ(call("pose", {kAnimHold}), 0);
  ASSERT_EQ(a->anim.count, 2) << "blending over the old pose";
  AnimationState8 reference;
  animAdd(&reference, idle, kAnimLoop);
  animAddTransitionTo(&reference, wave, 0.3f, kAnimHold);
  EXPECT_EQ(a->anim.slots[1].anim, wave);
  EXPECT_EQ(a->anim.slots[1].inWeight, 0.0f);
  EXPECT_EQ(a->anim.slots[1].inRate, reference.slots[1].inRate) << "over 0.3 seconds";
  int frames = 0;
  while (call("atEnd") == 0 && frames < 200) {
    animAdvanceAnimation(&a->anim, &a->pos, nullptr, nullptr);
    ++frames;
  }
  EXPECT_GT(frames, 10);
  EXPECT_LT(frames, 200);
}

TEST_F(CreatureNatives, HitPointsAndLiveCounts) {
  Grunt* g = grunt({0, 0, 0});
  g->health = 37.9f;
  named("crate", {0, 0, 0});
  EXPECT_EQ(call("health", {0}), 37) << "truncated";
  EXPECT_EQ(call("health", {1}), 0) << "no creature";
  EXPECT_EQ(call("health", {2}), 0) << "no object";
  call("heal", {250});
  EXPECT_EQ(g->health, 250.0f);
  EXPECT_EQ(call("health", {0}), 250);

  // Props and living creatures of the name count; the dead do not.
  Grunt* corpse = grunt({10, 0, 0});
  corpse->flags |= kObjNeverTarget | kObjPassable;
  named("grunt", {20, 0, 0});
  EXPECT_EQ(call("live", {0}), 2);
  corpse->flags &= ~kObjNeverTarget;
  EXPECT_EQ(call("live", {0}), 3);
  EXPECT_EQ(call("live", {1}), 0);
}

TEST_F(CreatureNatives, MonstersLeftAreLivingCreaturesThatAreNoPlayers) {
  EXPECT_EQ(call("monstersLeft"), 0) << "an empty level";
  players({{0, 0, 0}, {100, 0, 0}});
  Grunt* corpse = grunt({200, 0, 0}, "corpse");
  corpse->flags |= kObjNeverTarget | kObjPassable;
  named("crate", {0, 0, 0});
  EXPECT_EQ(call("monstersLeft"), 0) << "only players, a corpse and a prop";
  Grunt* npc = grunt({300, 0, 0}, "npc");
  npc->creatureFlags |= kCreatureFriendly;
  npc->flags |= kObjFriendly;
  EXPECT_EQ(call("monstersLeft"), 1) << "a friendly creature alive";
  objectRemoveFromGrid(npc);
  EXPECT_EQ(call("monstersLeft"), 1) << "one hidden off the grid still remains";
  delete npc;
  EXPECT_EQ(call("monstersLeft"), 0);
}

TEST_F(CreatureNatives, ClosestPlayerDistance) {
  grunt({0, 0, 0});
  EXPECT_EQ(call("distance"), 100000) << "no player alive";
  players({{300, 400, 0}, {0, 0, 120.9f}});
  EXPECT_EQ(call("distance"), 120) << "3D, truncated";
  playerGetObject(1)->flags |= kObjNeverTarget;
  enumerateAlivePlayers();
  EXPECT_EQ(call("distance"), 500) << "only live players";
  EXPECT_EQ(call("distanceOfNobody"), 100000);
}

// Radius 100: 99.9 units away is hurt, 100 is not; the hurt player is thrown
// away from the source.
TEST_F(CreatureNatives, HitPlayersWithinTheRadiusPushedAway) {
  grunt({1000, 1000, 0});
  players({{1000, 1099.9f, 0}, {1100, 1000, 0}, {1000 - 60, 1000 - 60, 0}});
  Player* near = playerGetObject(0);
  Player* edge = playerGetObject(1);
  Player* diagonal = playerGetObject(2);
  call("blast", {100, 30, 150});
  EXPECT_EQ(near->damageTaken, 30.0f);
  EXPECT_EQ(near->hurtForce, 150.0f);
  EXPECT_EQ(near->hurtYaw, iatan2(1.0f, 0.0f)) << "north, away from the source";
  EXPECT_EQ(edge->damageTaken, 0.0f);
  EXPECT_EQ(edge->hurtForce, 0.0f);
  EXPECT_EQ(diagonal->damageTaken, 30.0f);
  EXPECT_EQ(diagonal->hurtYaw, iatan2(-60.0f, -60.0f)) << "south-west";
  // The push moves it away from the source.
  const Point3 before = diagonal->pos;
  diagonal->slideBack(1.0f);
  EXPECT_LT(diagonal->pos.x, before.x);
  EXPECT_LT(diagonal->pos.y, before.y);
}

// Corpses and loose props of exactly the plain classes go; living creatures,
// other props and dead players stay.
TEST_F(CreatureNatives, ReapEnemiesTakesCorpsesAndLooseProps) {
  players({{0, 0, 0}});
  Player* hero = playerGetObject(0);
  hero->flags |= kObjNeverTarget;
  Grunt* living = grunt({100, 0, 0});
  Grunt* corpse = grunt({200, 0, 0}, "corpse");
  corpse->flags |= kObjNeverTarget | kObjPassable;
  (void)corpse;
  // Props made by the game live on the ghost grid, which the reaping's box
  // does not search: these are put on the main grid.
  auto mainGrid = [](GameObject* o) {
    o->flags &= ~kObjGhost;
    objectUpdateInGrid(o);
  };
  mainGrid(new Prop({300, 0, 0}, 0, nullptr));
  mainGrid(new PhProp({400, 0, 0}, static_cast<_modelHeader*>(nullptr), nullptr, 1, 0, nullptr, 1.0f));
  mainGrid(new Urn({500, 0, 0}));
  addLump("equipmnt.lmp", toolwriters::LumpWriter());
  new ItemProp({700, 0, 0}, static_cast<short>(0), static_cast<char**>(nullptr));
  GameObject* probe = named("crate", {600, 0, 0});
  GameObject* before[16];
  objectFindInBox({-60000, -60000, -60000}, {60000, 60000, 60000}, before, 16);
  int onMainGrid = 0;
  while (before[onMainGrid]) ++onMainGrid;
  ASSERT_EQ(onMainGrid, 8) << "everything placed is on the main grid";
  call("reap");
  EXPECT_EQ(Grunt::alive, 1);
  EXPECT_EQ(objectFindObject("grunt"), living);
  EXPECT_EQ(objectFindObject("corpse"), nullptr);
  EXPECT_EQ(playerGetObject(0), hero);
  static std::vector<std::string> kinds;
  kinds.clear();
  objectIterateGrid([](GameObject* o) { kinds.push_back(objectClassName(o)); });
  std::sort(kinds.begin(), kinds.end());
  EXPECT_EQ(kinds.size(), 4u) << "player, living grunt, urn, probe";
  EXPECT_EQ(std::count(kinds.begin(), kinds.end(), std::string("Prop")), 0);
  EXPECT_EQ(std::count(kinds.begin(), kinds.end(), std::string("PhProp")), 0);
  EXPECT_EQ(std::count(kinds.begin(), kinds.end(), std::string("ItemProp")), 0);
  EXPECT_EQ(std::count(kinds.begin(), kinds.end(), std::string(objectClassNameOf<Urn>())), 1);
  (void)probe;
}

}  // namespace
