// The entities of generated levels: records copied for each placed copy of
// their piece, tags derived for the generated level, and monster spawners.
#include <gtest/gtest.h>

#include <cstring>
#include <list>
#include <string>
#include <vector>

#include "gamecore/objects/objrecord.h"
#include "gamecore/world/megatile.h"
#include "gamecore/world/megatile_internal.h"
#include "tests/gamecore/objects/objects_fixture.h"
#include "tools/writers/level/objrecord_writer.h"

namespace {

struct Made {
  std::string name;
  Point3 pos;
  short yaw;
  std::vector<std::string> tags;
};
// Global because the factory is a plain function with no context to carry a list; SetUp empties
// it, and tests that loop over cases empty it again for each one.
std::vector<Made> made;

// Stands in for the game's object factory: it copies name and tags into strings, so a record
// doesn't depend on the caller's buffers, and creates no object. The tag list ends at a null
// pointer and may itself be null.
GameObject* recordingFactory(char* name, Point3 pos, short yaw, char** tags) {
  Made m{name ? name : "", pos, yaw, {}};
  for (char** t = tags; t && *t; ++t) m.tags.push_back(*t);
  made.push_back(m);
  return nullptr;
}

class MegatileEntities : public ObjectsTest {
 protected:
  void SetUp() override {
    ObjectsTest::SetUp();
    made.clear();
    objectSetCreateByNameFunction(recordingFactory);
    objectSetFilterFunction(nullptr);
    std::memset(mt_tiledata, 0, sizeof mt_tiledata);
    // Byte 2 is a piece's turn. Zeros alone would read as turn 0, so -1 marks the slots that hold
    // no piece.
    for (auto& t : mt_tiledata) t[2] = -1;
    // No layout root: one an earlier test's world left lay in a heap gone since.
    mgrg = nullptr;
    std::snprintf(levelName.current, sizeof levelName.current, "%s", "cavern");
    std::snprintf(levelName.sub, sizeof levelName.sub, "%s", "1");
    // A fixed seed makes the random draws repeat from run to run.
    eRandState = 99;
  }
  void TearDown() override {
    // The factory is a global hook, so it is taken out again before the next test can reach it.
    objectSetCreateByNameFunction(nullptr);
    ObjectsTest::TearDown();
  }
  // A one-cell piece from source cell (sx, sy) placed at (x, y) turned r.
  static void place(int slot, int sx, int sy, int r, int x, int y) {
    const int8_t t[10] = {int8_t(sx), int8_t(sy), int8_t(r), 1, 1, 1, 1, int8_t(x), int8_t(y), 0};
    std::memcpy(mt_tiledata[slot], t, 10);
  }
  int entitize(const std::vector<toolwriters::ObjectEntity>& entities) {
    const toolwriters::Bytes b = toolwriters::buildObjectBlock(entities);
    // 64-bit words keep the block aligned for the records read in place. The size is rounded up to
    // whole words plus one spare, and the list keeps each block alive until the test ends.
    std::vector<uint64_t>& store = blocks.emplace_back((b.size() + 7) / 8 + 1);
    std::memcpy(store.data(), b.data(), b.size());
    return megatileEntitize(reinterpret_cast<char*>(store.data()), 0, static_cast<int>(b.size()));
  }
  std::list<std::vector<uint64_t>> blocks;
};

std::vector<std::string> namesOf(const std::vector<Made>& v) {
  std::vector<std::string> out;
  for (const Made& m : v) out.push_back(m.name);
  return out;
}

TEST_F(MegatileEntities, RecordsAreCopiedTurnedAndTagged) {
  // Source cell (0, 0) is placed three times, with turns 0, 1 and 2, and cell (1, 0) once with a
  // half turn. A cell is 720 units wide, so an entity at x = 800 belongs to the last piece.
  place(0, 0, 0, 0, 0, 0);
  place(1, 0, 0, 1, 2, 0);
  place(2, 0, 0, 2, 0, 2);
  place(3, 1, 0, 2, 4, 4);
  using E = toolwriters::ObjectEntity;
  const std::vector<E> entities = {
      E{"Crate", 100, 200, 5, 100, {"hp=3"}, {}},
      E{"Crate", 5000, 5000, 0, 0, {}, {}},  // inside no piece
      E{"zzTileType", 10, 10, 0, 0, {}, {}},
      E{"EdgeMarker", 10, 10, 0, 0, {}, {}},
      E{"Ambient_Light", 3000, 3000, 7, 0, {}, {}},
      E{"customVars", 3000, 3000, 0, 0, {"noFight=1"}, {}},
      E{"Marker", 730, 10, 0, 0, {"!!!closestdynamiclevel"}, {}},
      E{"kitten", 800, 100, 0, 0, {}, {}},
      E{"Kitten", 800, 100, 0, 0, {"sit=1"}, {}},
      E{"trigger", 900, 100, 0, 0, {"script=go"}, {}},
      E{"PushTrigger", 900, 100, 0, 500, {}, {}},
      E{"Door", 1000, 300, 0, 0, {"!!!dynamicshift(1)", "!!!dynamicorientation", "!!!nothing", "kind=2"}, {}},
  };
  ASSERT_GE(entitize(entities), 0);
  std::vector<std::string> names = namesOf(made);
  // Records come out in block order, once per copy of their piece. The exceptions are the tile
  // type and edge markers, which make nothing, the light and customVars, made once though no piece
  // covers them, and Marker, held back to the end.
  EXPECT_EQ(names, (std::vector<std::string>{"Crate", "Crate", "Crate", "Ambient_Light", "customVars", "kitten",
                                             "Kitten", "trigger", "PushTrigger", "Door", "Marker"}));
  ASSERT_EQ(made.size(), 11u);
  // The crate: turned with each copy of its piece.
  const Point3 want[3] = {{100, 200, 5}, {1440 + 720 - 200, 100, 5}, {720 - 100, 1440 + 720 - 200, 5}};
  // One turn takes a place (x, y) within the cell to (720 - y, x). Copy 1 stands at cell (2, 0),
  // so (100, 200) gives x = 1440 + 520 = 1960 and y = 100.
  for (int i = 0; i < 3; ++i) {
    EXPECT_FLOAT_EQ(made[i].pos.x, want[i].x) << i;
    EXPECT_FLOAT_EQ(made[i].pos.y, want[i].y) << i;
    EXPECT_FLOAT_EQ(made[i].pos.z, want[i].z) << i;
    // Yaw has 65536 steps to a turn and wraps as a short: 100 + 2 * 16384 = 32868 is stored as
    // -32668.
    EXPECT_EQ(made[i].yaw, static_cast<short>(100 + i * 16384)) << i;
    EXPECT_EQ(made[i].tags, std::vector<std::string>{"hp=3"});
  }
  EXPECT_FLOAT_EQ(made[3].pos.x, 3000.0f) << "light markers once, where they stand";
  // Both spellings share one counter, and the generated name goes in front of the record's own
  // tags.
  EXPECT_EQ(made[5].tags, std::vector<std::string>{"name=kitten0"});
  EXPECT_EQ(made[6].tags, (std::vector<std::string>{"name=kitten1", "sit=1"}));
  EXPECT_EQ(made[7].tags, (std::vector<std::string>{"script=go", "w=1", "h=1"})) << "-1s turned a half turn";
  EXPECT_EQ(made[8].yaw, static_cast<short>(2 * 16384)) << "a push trigger keeps only the turn";
  // Tags starting with !!! are instructions: known ones are replaced by their result, the unknown
  // one is dropped, and ordinary tags stay.
  EXPECT_EQ(made[9].tags, (std::vector<std::string>{"level=cavern_2", "orientation=2", "kind=2"}));
  // Marker comes before Door in the block, but its tag needs the level name that Door's tag brings
  // in, hence its late turn.
  EXPECT_EQ(made[10].tags, std::vector<std::string>{"from=cavern_2"}) << "made last, with the nearest name";
  ASSERT_EQ(dynlevelcount, 1);
  EXPECT_STREQ(dynlevels[0].name, "cavern_2");
}

TEST_F(MegatileEntities, DynamicLevelNames) {
  place(0, 0, 0, 0, 0, 0);
  using E = toolwriters::ObjectEntity;
  // The shift works on current name, underscore and sub name joined, and raises the number found
  // there: cavern_1 by 2 is cavern_3, and deep_12x_ becomes deep_13x_ with its tail kept. Without
  // a number the name stays as it is. Repeated requests for a new world get different numbers.
  struct Case {
    const char* level;
    const char* sub;
    std::vector<std::string> tags;
    std::vector<std::string> want;
  } cases[] = {
      {"cavern", "1", {"!!!dynamicshift(2)"}, {"level=cavern_3"}},
      {"deep_12x", "", {"!!!dynamicshift(1)"}, {"level=deep_13x_"}},
      {"nodigits", "", {"!!!dynamicshift(1)"}, {"level=nodigits_"}},
      {"cavern", "1", {"!!!dynamicnewworld(mines,2)", "!!!dynamicnewworld(mines,1)"}, {"level=mines0", "level=mines2"}},
  };
  for (const Case& c : cases) {
    made.clear();
    std::snprintf(levelName.current, sizeof levelName.current, "%s", c.level);
    std::snprintf(levelName.sub, sizeof levelName.sub, "%s", c.sub);
    ASSERT_GE(entitize({E{"Door", 10, 10, 0, 0, c.tags, {}}}), 0);
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0].tags, c.want) << c.level;
  }
}

TEST_F(MegatileEntities, TagPoolsReuseTextsAndLists) {
  // The pools outlast a test, so they are emptied before pointers into them are compared.
  megatileResetTagPools();
  char* whole = addpmlist("name=barrier");
  EXPECT_EQ(addpmlist("barrier"), whole + 5) << "a tail of a stored text";
  EXPECT_EQ(addpmlist("name=barrier"), whole);
  // addpmlistptrs appends to the list being built; addpmlistptrscap ends it with a null and
  // returns it, or an identical earlier one.
  addpmlistptrs(whole);
  addpmlistptrs(addpmlist("x=1"));
  char** first = addpmlistptrscap();
  addpmlistptrs(whole);
  addpmlistptrs(addpmlist("x=1"));
  EXPECT_EQ(addpmlistptrscap(), first) << "an identical list is the earlier one";
  // This text begins the first list but isn't its tail, so alone it needs a list of its own.
  addpmlistptrs(whole);
  char** other = addpmlistptrscap();
  EXPECT_NE(other, first);
  EXPECT_EQ(other[0], whole);
  EXPECT_EQ(other[1], nullptr);
  // Lists lie back to back: each one's end leads back to its own start, never into the list before it.
  EXPECT_EQ(backtrace(&first[2], first), first);
  EXPECT_EQ(backtrace(&other[1], first), other);
  addpmlistptrs(addpmlist("y=2"));
  addpmlistptrs(addpmlist("z=3"));
  addpmlistptrs(whole);
  char** third = addpmlistptrscap();
  EXPECT_EQ(third, other + 2);
  EXPECT_EQ(backtrace(&third[3], first), third);
  EXPECT_EQ(third[2], whole);
}

TEST_F(MegatileEntities, SpawnersPlaceMonstersByChance) {
  // A spawner without a chance tag makes nothing. A type ending in -A is taken ahead of the
  // others, and -O holds it to one monster even when the count asks for three. Parentheses keep a
  // type's own tags together, commas included.
  struct Case {
    std::vector<std::string> tags;
    std::vector<std::string> want;  // classes made, in order; "*" any one of the type list
  } cases[] = {
      {{"type=1,orc", "countmin=2", "countmax=2"}, {}},  // no chance
      {{"type=2,goblin-A,orc", "chance=1", "radius=0", "clearradius=0"}, {"goblin"}},
      {{"type=1,orc-O", "chance=1", "countmin=3", "countmax=3", "multitype=1", "clearradius=0"}, {"orc"}},
      {{"type=1,orc-AO", "chance=1", "countmin=2", "countmax=2", "clearradius=0"}, {"orc"}},
      {{"type=2,(skeleton-A;name=bones;p=1,2,0),orc", "chance=1", "clearradius=0"}, {"skeleton"}},
      {{"type=2,goblin,orc", "chance=1", "countmin=3", "countmax=3", "clearradius=0"}, {"*", "*", "*"}},
  };
  for (const Case& c : cases) {
    made.clear();
    Tags t(c.tags);
    monsterSpawn(t.list(), Point3{100, 100, 0}, 0, false);
    // The size is asserted first because the loop below indexes both lists.
    ASSERT_EQ(made.size(), c.want.size()) << c.tags[0];
    for (size_t i = 0; i < made.size(); ++i) {
      if (c.want[i] == "*") {
        EXPECT_TRUE(made[i].name == "goblin" || made[i].name == "orc") << made[i].name;
        EXPECT_EQ(made[i].name, made[0].name) << "one type for all without multitype";
      } else {
        EXPECT_EQ(made[i].name, c.want[i]);
      }
    }
  }
  // A group's tags replace the spawner's.
  made.clear();
  Tags g({"type=1,(skeleton-A;name=bones;p=1,2,0)", "chance=1", "clearradius=0"});
  monsterSpawn(g.list(), Point3{0, 0, 0}, 0, false);
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(made[0].tags, (std::vector<std::string>{"name=bones", "p=1,2,0"}));
}

TEST_F(MegatileEntities, ABlockedSpotSpawnsNothing) {
  auto* blocker = new Probe(1, Point3{500, 500, 0});
  blocker->radius = 200.0f;
  objectAddToGrid(blocker);
  // A radius of 0 pins the spawn to the blocker's centre and a chance of 1 rules out a failed
  // draw, so only the blocker can stop it.
  Tags t({"type=1,orc-A", "chance=1", "radius=0", "clearradius=10"});
  monsterSpawn(t.list(), Point3{500, 500, 0}, 0, false);
  EXPECT_TRUE(made.empty());
  blocker->flags |= 1;  // objects with flag bit 0 do not block
  monsterSpawn(t.list(), Point3{500, 500, 0}, 0, false);
  EXPECT_EQ(made.size(), 1u);
}

TEST(MegatileSpawnRadius, ClearRadiusByClassName) {
  const std::pair<const char*, int> cases[] = {
      {"fish1", 0},    {"unknown", 0},          {"powderkeg", 11}, {"CAVCHEST", 12},       {"bbeetle", 14},
      {"greenpot", 15}, {"DarkElfArcher", 15},  {"barrel", 16},    {"gothpot2", 17},       {"skeletonKing", 18},
      {"ghoul", 18},    {"npc", 20},            {"chest", 22},     {"gold", 24},           {"weaprack", 25},
      {"dt_pota", 28},  {"scorpion", 30},       {"giachest", 35},  {"chestx", 0},
  };
  // Names match whole: chest gives 22 but chestx gives 0, as any unlisted name here does.
  for (const auto& [name, radius] : cases) EXPECT_EQ(getClearradius(name), radius) << name;
  EXPECT_EQ(getVariableradius("Ant"), 1);
  EXPECT_EQ(getVariableradius("orc"), 0);
}

}  // namespace
