#include <gtest/gtest.h>

#include <memory>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "gamecore/graphics/anim.h"
#include "gamecore/creatures1/creature.h"
#include "gamecore/creatures2/npc.h"
#include "tests/gamecore/objects/objects_fixture.h"
#include "tests/support/host_capture.h"
#include "tools/writers/sample/character.h"
#include "tools/writers/lump_writer.h"

// Classes at namespace scope report their plain names.
class ObjfindDoor : public GameObject {
 public:
  explicit ObjfindDoor(Point3 p) : GameObject(p, nullptr, nullptr) {}
};
class ObjfindSecretDoor : public ObjfindDoor {
 public:
  using ObjfindDoor::ObjfindDoor;
};

namespace {

using ObjectLookup = ObjectsTest;


int slotOf(GameObject* o) {
  for (int i = 0; i < kObjectHashSlots; ++i)
    if (objectHash[i] == o) return i;
  return -1;
}

std::vector<GameObject*> box(Point3 min, Point3 max, int maxCount = 64) {
  std::vector<GameObject*> out(static_cast<size_t>(maxCount), reinterpret_cast<GameObject*>(1));
  objectFindInBox(min, max, out.data(), maxCount);
  std::vector<GameObject*> found;
  for (GameObject* o : out) {
    if (!o) break;
    found.push_back(o);
  }
  return found;
}

TEST_F(ObjectLookup, NamesHashCaseBlind) {
  EXPECT_EQ(objectHashSlot("abc"), 347);
  EXPECT_EQ(objectHashSlot("ABC"), 347);
  EXPECT_EQ(objectHashSlot("aBc"), 347);
  EXPECT_NE(objectHashSlot("abd"), 347);
}

TEST_F(ObjectLookup, OneNameMayHoldSeveralObjectsFoundIgnoringCase) {
  Tags& t1 = tags({"name=Gate"});
  Tags& t2 = tags({"name=gate"});
  Tags& t3 = tags({"name=\"Gate\""});
  Probe* a = make(1, {0, 0, 0}, t1.list());
  Probe* b = make(2, {0, 0, 0}, t2.list());
  Probe* c = make(3, {0, 0, 0}, t3.list());
  EXPECT_STREQ(t3.pointers[0], "name=Gate");  // the tag itself lost its quotes
  int sa = slotOf(a), sb = slotOf(b), sc = slotOf(c);
  EXPECT_EQ(sa, objectHashSlot("gate"));
  EXPECT_EQ(sb, (sa + 1) % 512);
  EXPECT_EQ(sc, (sa + 2) % 512);
  GameObject* out[4];
  objectFindObject("GATE", out, 4);
  EXPECT_EQ(out[0], a);
  EXPECT_EQ(out[1], b);
  EXPECT_EQ(out[2], c);
  EXPECT_EQ(out[3], nullptr);
  objectFindObject("gate", out, 2);
  EXPECT_EQ(out[0], a);
  EXPECT_EQ(out[1], nullptr);
  EXPECT_EQ(objectFindObject("gat"), nullptr);
  EXPECT_EQ(objectStrings, 3);
}

TEST_F(ObjectLookup, ARemovedSlotIsReusedOnlyByItsOwnName) {
  // A second name that lands on the same slot as "gate".
  std::string other;
  for (int i = 0; other.empty(); ++i) {
    std::string candidate = "n" + std::to_string(i);
    if (objectHashSlot(candidate.c_str()) == objectHashSlot("gate")) other = candidate;
  }
  Tags& t1 = tags({"name=gate"});
  Tags& t2 = tags({"name=gate"});
  Tags& t3 = tags({"name=" + other});
  Tags& t4 = tags({"name=GATE"});
  Probe* first = make(1, {0, 0, 0}, t1.list());
  int slot = slotOf(first);
  make(2, {0, 0, 0}, t2.list());
  delete first;
  EXPECT_STREQ(stringHash[slot], "gate");  // the name stays as a marker
  EXPECT_EQ(objectHash[slot], nullptr);
  EXPECT_EQ(objectFindObject("gate") != nullptr, true);  // the walk passes the removed slot
  Probe* stranger = make(3, {0, 0, 0}, t3.list());
  EXPECT_NE(slotOf(stranger), slot);
  Probe* again = make(4, {0, 0, 0}, t4.list());
  EXPECT_EQ(slotOf(again), slot);
  EXPECT_EQ(objectFindObject(other.c_str()), stranger);
}

// The table has no overflow handling of its own: rather than probe for ever,
// a name that finds no slot stops the program with a clear line, and a lookup
// in a table full of other names ends after one round.
TEST_F(ObjectLookup, AFullNameTableStopsInsteadOfProbingForEver) {
  std::vector<std::string> names;
  for (int i = 0; i < kObjectHashSlots; ++i) names.push_back("marker" + std::to_string(i));
  Probe* o = make(1);
  for (std::string& n : names) objectAddString(n.data(), o);
  EXPECT_EQ(objectStrings, kObjectHashSlots);
  EXPECT_EQ(objectFindObject("absent"), nullptr);
  EXPECT_EQ(objectFindObject("MARKER77"), o);
  std::string extra = "one too many";
  LogCapture log;
  EXPECT_EQ(CAPTURE_FATAL(objectAddString(extra.data(), o)), "object name table full: 'one too many'\n");
  objectClearNames();
}

TEST_F(ObjectLookup, ByClassFindsExactClassesOnTheRunLists) {
  EXPECT_STREQ(objectClassNameOf<ObjfindDoor>(), "ObjfindDoor");
  ObjfindDoor* d1 = new ObjfindDoor({0, 0, 0});
  ObjfindDoor* d2 = new ObjfindDoor({0, 0, 0});
  ObjfindDoor* resting = new ObjfindDoor({0, 0, 0});  // on no run list
  ObjfindSecretDoor* secret = new ObjfindSecretDoor({0, 0, 0});
  EXPECT_STREQ(objectClassName(secret), "ObjfindSecretDoor");
  objectAddToRunList(d1);
  objectAddToSlowRunList(d2);
  objectAddToRunList(secret);
  GameObject* out[8];
  objectFindObjectByClass("ObjfindDoor", out, 8);
  EXPECT_EQ(out[0], d1);
  EXPECT_EQ(out[1], d2);
  EXPECT_EQ(out[2], nullptr);
  objectFindObjectByClass(objectClassNameOf<ObjfindDoor>(), out, 2);
  EXPECT_EQ(out[0], d1);
  EXPECT_EQ(out[1], nullptr);
  objectFindObjectByClass("ObjfindSecretDoor", out, 8);
  EXPECT_EQ(out[0], secret);
  EXPECT_EQ(out[1], nullptr);
  (void)resting;
}

TEST_F(ObjectLookup, TheBoxQuerySearchesTheWidenedCellsOfTheMainGrid) {
  Probe* near = make(1, {200, 0, 0});
  near->radius = 120;
  Probe* beyond = make(2, {252, 0, 0});
  beyond->radius = 120;
  // Both cylinders reach x = 300 and x = 352, but only the cells from the box's
  // edge less 96 units are searched.
  EXPECT_EQ(box({300, -10, -10}, {400, 10, 10}).size(), 2u);
  std::vector<GameObject*> narrow = box({352, -10, -10}, {400, 10, 10});
  ASSERT_EQ(narrow.size(), 0u);  // column 61 onwards: both centres lie in column 60

  struct Case {
    Point3 min, max;
    bool found;
  };
  Probe* o = make(3, {5000, 5000, 100});  // cylinder x 4976..5024, z 100..172
  const Case cases[] = {
      {{5024, 4990, 0}, {5100, 5010, 200}, true},   // touching the rim
      {{5025, 4990, 0}, {5100, 5010, 200}, false},
      {{4900, 4900, 172}, {5100, 5100, 300}, true},  // touching the top
      {{4900, 4900, 173}, {5100, 5100, 300}, false},
      {{4900, 4900, 0}, {5100, 5100, 99}, false},     // below the base
      {{20000, 20000, 0}, {30000, 30000, 10}, false},  // wholly off the grid
  };
  for (const Case& c : cases) {
    std::vector<GameObject*> got = box(c.min, c.max);
    EXPECT_EQ(got.size() == 1 && got[0] == o, c.found) << c.min.x << " " << c.min.z;
  }
  EXPECT_TRUE(box({20000, 20000, -1e6f}, {30000, 30000, 1e6f}).empty());

  // Room for maxCount - 1; ghost-grid objects and masked objects are not found.
  for (int i = 0; i < 5; ++i) make(10 + i, {-3000, -3000, 0});
  Probe* g = make(20, {-3000, -3000, 0});
  g->flags |= kObjGhost;
  objectUpdateInGrid(g);
  EXPECT_EQ(box({-3010, -3010, 0}, {-2990, -2990, 1}).size(), 5u);
  EXPECT_EQ(box({-3010, -3010, 0}, {-2990, -2990, 1}, 4).size(), 3u);
  make(21, {-3000, -3000, 0})->flags |= kObjPredictionCopy;
  objectIgnoreFlags = kObjPredictionCopy;
  EXPECT_EQ(box({-3010, -3010, 0}, {-2990, -2990, 1}).size(), 5u);
}

TEST_F(ObjectLookup, RadiusListsLeaveOutPlayersAndUntargetableObjects) {
  struct Case {
    Point3 p;
    uint32_t flags;
    bool listed;
  };
  const Case cases[] = {
      {{100, 0, 0}, 0, true},
      {{0, 0, -123}, 0, true},        // 123 < 100 + 24 (three axes)
      {{0, 0, -124.5f}, 0, false},
      {{50, 0, 0}, kObjPassable, false},
      {{50, 0, 0}, kObjUntraceable, false},
      {{50, 0, 0}, kObjNeverTarget, false},
      {{50, 0, 0}, kObjPlayer, false},
      {{50, 0, 0}, kObjCreature, true},
  };
  std::vector<Probe*> made;
  for (size_t i = 0; i < std::size(cases); ++i) {
    made.push_back(make(static_cast<int>(i), cases[i].p));
    made.back()->flags = cases[i].flags;
  }
  ListHead list;
  objectGetListInRadius({0, 0, 0}, 0, 100.0f, &list);
  std::vector<int> got = ids(list);
  for (size_t i = 0; i < std::size(cases); ++i) {
    bool listed = std::find(got.begin(), got.end(), static_cast<int>(i)) != got.end();
    EXPECT_EQ(listed, cases[i].listed) << i;
  }
  listDestroy(&list);
}

// A creature that regards objects by a set of ids as enemies.
class Hunter : public Creature {
 public:
  Hunter(Point3 p, int id) : Creature(p, 0, nullptr, 10.0f, nullptr), id(id) {}
  int isEnemy(GameObject* other) override { return static_cast<Hunter*>(other)->id % 2; }
  int id;
};

std::vector<int> hunterIds(const ListHead& list) {
  std::vector<int> out;
  for (__listNode* n = list.first; n; n = n->next) out.push_back(static_cast<Hunter*>(static_cast<GameObject*>(n->object))->id);
  return out;
}

TEST_F(ObjectLookup, SortedCreatureListsTakeTheArcInFrontAndTheNearestFirst) {
  auto at = [](float degrees, float distance) {
    float r = degrees * 3.14159265f / 180.0f;
    return Point3{1000 + distance * std::cos(r), 1000 + distance * std::sin(r), 0};
  };
  new Hunter(at(44, 100), 1);
  new Hunter(at(-44, 100), 3);
  new Hunter(at(46, 100), 5);   // outside the 90-degree arc
  new Hunter(at(90, 50), 7);    // exactly beside: not in front
  new Hunter(at(0, 500), 9);    // beyond the range
  Probe* prop = make(11, at(0, 50));  // not a creature
  (void)prop;
  Hunter* sleepy = new Hunter(at(10, 60), 13);
  sleepy->flags |= kObjNeverTarget;
  ListHead list;
  objectGetSortedCreatureList({1000, 1000, 0}, 0, 200.0f, 90.0f, &list, nullptr);
  std::vector<int> got = hunterIds(list);
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (std::vector<int>{1, 3}));
  listDestroy(&list);
  // No arc: everything in front; facing north now.
  objectGetSortedCreatureList({1000, 1000, 0}, 0x4000, 200.0f, -1.0f, &list, nullptr);
  got = hunterIds(list);
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (std::vector<int>{1, 5, 7}));
  listDestroy(&list);
}

TEST_F(ObjectLookup, TheNearestCreatureLeadsAndOnlyEnemiesCountWhenAskedFor) {
  // One cell; the query meets them front first: 5, 3, 4, 4.5.
  new Hunter({4.5f, 0, 0}, 45);
  new Hunter({4, 0, 0}, 4);
  new Hunter({3, 0, 0}, 3);
  new Hunter({5, 0, 0}, 5);
  ListHead list;
  objectGetSortedCreatureList({0, 0, 0}, 0, 100.0f, -1.0f, &list, nullptr);
  EXPECT_EQ(hunterIds(list), (std::vector<int>{3, 45, 4, 5}));
  listDestroy(&list);
  // An equal distance goes after the entry it equals: met first now, 33 leads
  // and 3 follows it; the rest follow the leader in turn.
  Hunter* tie = new Hunter({3, 0, 0}, 33);
  objectGetSortedCreatureList({0, 0, 0}, 0, 100.0f, -1.0f, &list, nullptr);
  EXPECT_EQ(hunterIds(list), (std::vector<int>{33, 45, 4, 3, 5}));
  listDestroy(&list);
  delete tie;
  Hunter* who = new Hunter({-50, 0, 0}, 0);
  objectGetSortedCreatureList({0, 0, 0}, 0, 100.0f, -1.0f, &list, who);
  EXPECT_EQ(hunterIds(list), (std::vector<int>{3, 45, 5}));  // odd ids are its enemies
  listDestroy(&list);
}

// ---- empty spots ----

// Ground at a height around both places the test asks about, with forbidden
// cells when flags is 1.
std::unique_ptr<TestWorld> groundAt(int height, int flags = 0) {
  toolwriters::WorldWriter w;
  addGround(w, 920, 920, 1080, 1080, height, flags);
  addGround(w, -580, -80, -420, 80, height, flags);
  return std::make_unique<TestWorld>(w);
}

TEST_F(ObjectLookup, AnEmptySpotIsAFreeStandingPointWithinTheSpread) {
  auto ground = groundAt(2);
  Point3 pos{1000, 1000, 0};
  // The first candidate from the synchronised state.
  uint32_t r = syncRandState;
  float d[3];
  do {
    for (float& v : d) {
      r = r * 1664525u + 1013904223u;
      v = static_cast<float>(r >> 16) / 65536.0f * 2.0f - 1.0f;
    }
  } while (d[0] * d[0] + d[1] * d[1] + d[2] * d[2] > 1.0f);
  char ok = 5;
  Point3 spot = objectFindEmptySpot(pos, 36, 14, &ok);
  EXPECT_EQ(ok, 1);
  EXPECT_EQ(spot.x, pos.x + d[0] * 36.0f);
  EXPECT_EQ(spot.y, pos.y + d[1] * 36.0f);
  EXPECT_EQ(spot.z, 2.0f);
  EXPECT_EQ(syncRandState, r);

  // A solid object over the whole spread leaves no spot; a passable one does.
  Probe* block = make(1, {1000, 1000, 0});
  block->radius = 60;
  block->flags |= kObjPassable;
  spot = objectFindEmptySpot(pos, 36, 14, &ok);
  EXPECT_EQ(ok, 1);
  block->flags = 0;
  spot = objectFindEmptySpot(pos, 36, 14, &ok);
  EXPECT_EQ(ok, 0);
  EXPECT_EQ(spot.z, 2.0f);  // the last candidate that stood on the ground
  EXPECT_NE(spot.x, pos.x);
  objectFindEmptySpot(pos, 36, 14, nullptr);  // ok may be left out

  // Ground 6 or more above the start, or forbidden ground: the start comes back.
  ground.reset();
  for (auto [height, flags] : {std::pair{10, 0}, std::pair{2, 1}}) {
    auto other = groundAt(height, flags);
    ok = 1;
    spot = objectFindEmptySpot({-500, 0, 4}, 36, 14, &ok);
    EXPECT_EQ(ok, 0) << height;
    EXPECT_EQ(spot.x, -500.0f);
    EXPECT_EQ(spot.z, 4.0f);
  }
}

// ---- radial damage ----

TEST_F(ObjectLookup, RadialDamageFallsOffFromTheInnerToTheOuterRim) {
  Probe* source = make(0, {0, 0, 0});
  struct Case {
    Point3 p;
    uint32_t flags;
    int expect;  // -1: not hurt
  };
  // Rim distance: dx + dy - 0.333 min(dx, dy) - radius (24).
  const Case cases[] = {
      {{64, 0, 0}, 0, 50},        // rim 40
      {{10, 0, 0}, 0, 50},        // inside the inner rim
      {{134, 0, 0}, 0, 25},       // rim 110
      {{0, -169, 30}, 0, 12},     // rim 145: 35 x 50 / 140 = 12.5, truncated
      {{204, 0, 0}, 0, -1},       // rim 180
      {{60, 60, 0}, 0, 37},       // rim 60 + 60 - 19.98 - 24 = 76.02
      {{64, 0, 0}, kObjPlayer, -1},  // masked out
  };
  std::vector<Probe*> made;
  for (size_t i = 0; i < std::size(cases); ++i) {
    made.push_back(make(static_cast<int>(i + 1), cases[i].p));
    made.back()->flags = cases[i].flags;
  }
  objectRadialDamage(source, {0, 0, 0}, 50, 40.0f, 180.0f, 8, 0, kObjPlayer);
  for (size_t i = 0; i < std::size(cases); ++i) {
    if (cases[i].expect < 0) {
      EXPECT_EQ(made[i]->hurtCount, 0) << i;
    } else {
      EXPECT_EQ(made[i]->hurtDamage, static_cast<float>(cases[i].expect)) << i;
      EXPECT_EQ(made[i]->hurtBy, source);
      EXPECT_EQ(made[i]->hurtKinds, 8);
    }
  }
  EXPECT_EQ(source->hurtCount, 0);

  // A floor raises the weak hits; a narrow ring uses the slope 100.
  objectRadialDamage(nullptr, {0, 0, 0}, 50, 40.0f, 180.0f, 8, 30, kObjPlayer);
  EXPECT_EQ(made[3]->hurtDamage, 30.0f);
  EXPECT_EQ(made[0]->hurtDamage, 50.0f);
  objectRadialDamage(nullptr, {0, 0, 0}, 500, 180.0f, 180.5f, 8, 0, kObjPlayer);
  EXPECT_EQ(made[2]->hurtDamage, 500.0f);  // (180 - 110) x 100, lowered to the damage
}

// ---- animations ----

class ObjectAnimations : public ObjectsTest {
 protected:
  void SetUp() override {
    ObjectsTest::SetUp();
    animInit();
    toolwriters::Bytes walk = toolwriters::characterAnimation(toolwriters::CharacterMove::Walk).build();
    // Every animation its own block, so that each name resolves apart.
    const std::vector<std::pair<const char*, std::vector<const char*>>> lumps = {
        {"ogre.lmp", {"idle.anm", "ogre_idle.anm", "stand.anm"}},
        {"npc.lmp", {"idle.anm", "wave.anm"}},
    };
    for (const auto& [lump, names] : lumps) {
      toolwriters::LumpWriter w;
      for (const char* name : names) w.add(name, walk);
      addLump(lump, w);
    }
  }
};

TEST_F(ObjectAnimations, TagsThenNamesThenTheKindPickTheAnimation) {
  static GameObject::resourceMap ogreMap[] = {{"ogre.lmp"}, {nullptr}};
  auto anm = [](const char* lump, const char* name) {
    return static_cast<AnimationHeader*>(lumpFindResource(lump, name));
  };
  struct Case {
    std::vector<std::string> tags;
    const char* kind;
    const char* expect;  // in ogre.lmp; null: none
  };
  const Case cases[] = {
      {{"idlename=stand", "name=ogre"}, "idle", "stand.anm"},
      {{"name=ogre"}, "idle", "ogre_idle.anm"},
      {{"name=troll"}, "idle", "idle.anm"},
      {{}, "idle", "idle.anm"},
      {{"idlename=gone"}, "idle", nullptr},  // the tag's file or nothing
      {{}, "walk", nullptr},
  };
  for (const Case& c : cases) {
    Tags& t = tags(c.tags);
    Probe* o = new Probe(1, {0, 0, 0}, t.list(), ogreMap);
    AnimationHeader* got = objectFindAnimation(o, c.kind);
    EXPECT_EQ(got, c.expect ? anm("ogre.lmp", c.expect) : nullptr) << c.kind << " " << c.tags.size();
    if (c.expect) {
      EXPECT_NE(got, nullptr);
    }
    delete o;
  }
  // Without a resource table there is no lump to look in.
  Probe* bare = make(2);
  EXPECT_EQ(objectFindAnimation(bare, "idle"), nullptr);

  // An exact NPC looks in its own lump; its map's lump is not consulted.
  NPC* npc = new NPC({0, 0, 0}, 0, nullptr);
  npc->setResource(ogreMap);
  std::strcpy(npc->lumpName, "npc.lmp");
  EXPECT_EQ(objectFindAnimation(npc, "wave"), anm("npc.lmp", "wave.anm"));
  EXPECT_EQ(objectFindAnimation(npc, "idle"), anm("npc.lmp", "idle.anm"));
  EXPECT_NE(objectFindAnimation(npc, "idle"), anm("ogre.lmp", "idle.anm"));
}

}  // namespace
