/*
 * Exercises the base game object through the fixture's Probe objects, from construction to
 * deletion. Constructing one steps the shared random state, links the object into its grid cell,
 * registers its name tags and resolves its resource table; deleting it takes the names out again.
 * Further tests cover tag lookup and removal, the text helpers, the private random numbers,
 * allocation from fixed block pools and cloning. Much of this works on global state, such as
 * syncRandState, objectStrings and the run list, so the order of constructions and deletions
 * within a test matters.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/gamecore/objects/objects_fixture.h"

namespace {

using GameObjects = ObjectsTest;


TEST_F(GameObjects, ConstructionSetsTheBaseAndDrawsTheRandomStateFromTheSyncState) {
  uint32_t state = syncRandState;
  Probe* a = make(1, {100, 200, 5});
  Probe* b = make(2, {100, 200, 5});
  // Each construction advances the shared state once, wrapping at 32 bits, and the object keeps
  // the upper 16 bits as its own seed. Creation order therefore decides which seed an object gets.
  uint32_t s1 = state * 1664525u + 1013904223u;
  uint32_t s2 = s1 * 1664525u + 1013904223u;
  EXPECT_EQ(syncRandState, s2);  // exactly two steps for two objects
  EXPECT_EQ(a->randState, s1 >> 16);
  EXPECT_EQ(b->randState, s2 >> 16);
  EXPECT_NE(a->randState, b->randState);

  EXPECT_EQ(a->radius, 24.0f);
  EXPECT_EQ(a->height, 72.0f);
  // The integer culling sizes are one larger than the float sizes: 24 gives 25 and 72 gives 73.
  EXPECT_EQ(a->cullRadius, 25);
  EXPECT_EQ(a->cullHeight, 73);
  EXPECT_EQ(a->className, nullptr);
  EXPECT_EQ(a->flags, 0u);
  EXPECT_EQ(a->pos.y, 200.0f);
  // In its grid cell, on no run list.
  EXPECT_EQ(objectIsOffGrid(a), 0);
  EXPECT_TRUE(a->runReference.empty());
  int column, row;
  ASSERT_TRUE(objectGridCell(a->pos, &column, &row));
  // New objects go to the front of their cell's list, so the later id 2 comes before 1.
  EXPECT_EQ(ids(objectGrid[row][column]), (std::vector<int>{2, 1}));
}

TEST_F(GameObjects, TagLookupsMatchTheFoldedKeyFollowedByAnEqualsSign) {
  Tags& t = tags({"count=3", "counter=5", "count=7", "lumpname=cave.lmp", "LumpName=upper", "speed=2.5"});
  Probe* o = make(1, {0, 0, 0}, t.list());
  struct Case {
    const char* key;
    int n;
    const char* text;  // null: no match
  };
  // The requested key is folded to lower case but the tag text is not. Asking for LumpName thus
  // finds lumpname=cave.lmp, while the tag written LumpName=upper is never matched, and index 1
  // gives null. The equals sign must follow directly, so spee does not match speed.
  const Case cases[] = {
      {"count", 0, "3"},   {"count", 1, "7"},  // counter=5 is not a count
      {"count", 2, nullptr}, {"counter", 0, "5"}, {"LumpName", 0, "cave.lmp"},  // only lower-case keys match
      {"lumpname", 1, nullptr}, {"speed", 0, "2.5"}, {"spee", 0, nullptr},
  };
  for (const Case& c : cases) {
    char* got = o->findTagString(c.key, c.n);
    if (c.text)
      EXPECT_STREQ(got, c.text) << c.key << " " << c.n;
    else
      EXPECT_EQ(got, nullptr) << c.key << " " << c.n;
  }
  EXPECT_EQ(o->findTagInt("count", 1), 7);
  EXPECT_EQ(o->findTagFloat("speed", 0), 2.5f);
  EXPECT_EQ(objectFindTagInt(t.list(), "COUNTER", 0), 5);
  EXPECT_STREQ(objectFindTagString(t.list(), "Count", 0), "3");
  // The value is the tag's own text, not a copy.
  EXPECT_EQ(o->findTagString("count", 0), t.texts[0].data() + 6);

  // An object without a tag list answers lookups with null or zero, and removing a tag from it
  // does nothing.
  Probe* bare = make(2);
  EXPECT_EQ(bare->findTagString("name", 0), nullptr);
  EXPECT_EQ(bare->findTagInt("count", 0), 0);
  EXPECT_EQ(bare->findTagFloat("speed", 0), 0.0f);
  EXPECT_EQ(objectFindTagString(nullptr, "count", 0), nullptr);
  EXPECT_EQ(objectFindTagInt(nullptr, "count", 0), 0);
  bare->removeTag("count");
  EXPECT_EQ(objectStrings, 0);  // no names registered by either
}

TEST_F(GameObjects, RemoveTagTakesOnlyTheFirstMatch) {
  Tags& t = tags({"hide=1", "action=a", "hide=2", "x=3"});
  Probe* o = make(1, {0, 0, 0}, t.list());
  // Later pointers move down one place together with the terminating null, so the list stays
  // without gaps. The second hide tag survives because removal stops at the first match.
  o->removeTag("HIDE");
  EXPECT_STREQ(t.pointers[0], "action=a");
  EXPECT_STREQ(t.pointers[1], "hide=2");
  EXPECT_STREQ(t.pointers[2], "x=3");
  EXPECT_EQ(t.pointers[3], nullptr);
  o->removeTag("x");
  EXPECT_EQ(t.pointers[2], nullptr);
  o->removeTag("absent");
  EXPECT_STREQ(t.pointers[1], "hide=2");
}

TEST(GameObjectText, QuotationsAndPrefixComparison) {
  struct Quote {
    const char* in;
    const char* out;
  };
  // Quotes count only when the text begins with one. The text is then cut at the next quote; if
  // there is none, just the opening quote goes.
  const Quote quotes[] = {
      {"\"Iron Gate\" east wing", "Iron Gate"},
      {"plain value", "plain value"},
      {"\"open", "open"},
      {"\"\"", ""},
      {"mid\"dle\"", "mid\"dle\""},
  };
  for (const Quote& q : quotes) {
    char buffer[64];
    // The quotation marks are removed in place, so the function needs a writable copy, not the
    // literal.
    std::strcpy(buffer, q.in);
    objectRemoveQuotations(buffer);
    EXPECT_STREQ(buffer, q.out) << q.in;
  }
  struct Prefix {
    const char* s;
    const char* prefix;
    int result;
  };
  // The result is 0 when the first string starts with the second, ignoring case, and 1 otherwise.
  // The arguments are not interchangeable: Fire is shorter than firepot and fails, while an empty
  // prefix fits everything.
  const Prefix prefixes[] = {
      {"Firepot2", "firepot", 0}, {"Fire", "firepot", 1}, {"FIREPOT", "firePot", 0},
      {"anything", "", 0},        {"firepan", "firepot", 1},
  };
  for (const Prefix& p : prefixes) EXPECT_EQ(strticmp(p.s, p.prefix), p.result) << p.s << " " << p.prefix;
}

TEST_F(GameObjects, EveryNameTagIsRegisteredUntilTheObjectGoes) {
  Tags& t = tags({"name=a", "hp=3", "name=b"});
  Probe* o = make(7, {0, 0, 0}, t.list());
  EXPECT_EQ(objectStrings, 2);
  EXPECT_EQ(objectFindObject("a"), o);
  // Name lookup ignores case too, so B finds the object tagged name=b.
  EXPECT_EQ(objectFindObject("B"), o);
  delete o;
  EXPECT_EQ(objectStrings, 0);
  EXPECT_EQ(objectFindObject("a"), nullptr);
  EXPECT_EQ(objectFindObject("b"), nullptr);
  EXPECT_EQ(probeLog().back(), "gone 7");
}

TEST_F(GameObjects, AResourceTableIsResolvedOncePerResourceGeneration) {
  toolwriters::LumpWriter w;
  w.add("one.bin", toolwriters::Bytes{1, 2, 3, 4});
  w.add("two.bin", toolwriters::Bytes{5, 6, 7, 8});
  addLump("res.lmp", w);

  // Entry 0 names the lump and carries the stamp, the entries after it name resources, and a null
  // name ends the table. A name that is not found yields null without stopping the entries behind
  // it.
  GameObject::resourceMap map[] = {{"res.lmp"}, {"one.bin"}, {"missing.bin"}, {"two.bin"}, {nullptr}};
  Probe* first = new Probe(1, {0, 0, 0}, nullptr, map);
  EXPECT_EQ(first->resMap, map);
  EXPECT_EQ(map[0].stamp, resourceFrame);
  EXPECT_EQ(map[1].resource, lumpFindResource("res.lmp", "one.bin"));
  EXPECT_EQ(static_cast<uint8_t*>(map[1].resource)[0], 1);
  EXPECT_EQ(map[2].resource, nullptr);
  EXPECT_EQ(static_cast<uint8_t*>(map[3].resource)[0], 5);

  // Later objects of the generation find the table resolved and leave it.
  int sentinel = 0;
  // The planted pointer would be overwritten by a second lookup, so its survival proves that an
  // up-to-date stamp skips the work.
  map[1].resource = &sentinel;
  Probe* second = new Probe(2, {0, 0, 0}, nullptr, map);
  second->setResource(map);
  EXPECT_EQ(map[1].resource, &sentinel);

  // A new generation resolves it again.
  lumpClear(1 << 30);
  // The lump is added again after the clear so that its names can be found, and the table must now
  // hold the newly looked-up address in place of the planted one.
  addLump("res.lmp", w);
  second->setResource(map);
  EXPECT_EQ(map[0].stamp, resourceFrame);
  EXPECT_EQ(map[1].resource, lumpFindResource("res.lmp", "one.bin"));

  // A table without resources only takes the stamp; no table is valid too.
  GameObject::resourceMap empty[] = {{"res.lmp"}, {nullptr}};
  Probe* third = new Probe(3, {0, 0, 0}, nullptr, empty);
  EXPECT_EQ(empty[0].stamp, resourceFrame);
  third->setResource(nullptr);
  EXPECT_EQ(third->resMap, nullptr);
}

TEST_F(GameObjects, PrivateRandomNumbersFollowTheSharedGenerator) {
  Probe* o = make(1);
  o->randState = 99;
  uint32_t ref = 99;
  for (int i = 0; i < 5; ++i) {
    ref = ref * 1664525u + 1013904223u;
    EXPECT_EQ(o->eRand(), static_cast<int>(ref >> 16));
  }
  ref = ref * 1664525u + 1013904223u;
  // Dividing the 16-bit draw by 65536 gives a value from 0 up to, but not including, 1.
  EXPECT_EQ(o->eRandf(), static_cast<float>(ref >> 16) / 65536.0f);

  // Rejection sampling: three draws per try, until the point lies in the sphere.
  for (uint32_t seed : {1u, 77u, 4000000000u}) {
    // A rejected try still uses up its three draws, so the final state must match as well as the
    // point. Each draw is mapped to the range from -1 to just under 1; a draw of 32768, for
    // example, becomes 0.
    o->randState = seed;
    uint32_t r = seed;
    Point3 expect;
    do {
      float c[3];
      for (float& v : c) {
        r = r * 1664525u + 1013904223u;
        v = static_cast<float>(r >> 16) / 65536.0f * 2.0f - 1.0f;
      }
      expect = {c[0], c[1], c[2]};
    } while (expect.x * expect.x + expect.y * expect.y + expect.z * expect.z > 1.0f);
    Point3 got = o->eRandv();
    EXPECT_EQ(got.x, expect.x);
    EXPECT_EQ(got.y, expect.y);
    EXPECT_EQ(got.z, expect.z);
    EXPECT_EQ(o->randState, r);
  }
}

TEST_F(GameObjects, ObjectsLiveInThePoolsAndAFullPoolBuildsNothing) {
  std::vector<Probe*> made;
  for (;;) {
    // Allocation returns null when no block is free, and the new expression then skips the
    // constructor. One Probe takes one block, and the count shows that the blocks of all three
    // pools are used before that happens.
    Probe* o = new Probe(static_cast<int>(made.size()));
    if (!o) break;
    made.push_back(o);
  }
  EXPECT_EQ(made.size(), static_cast<size_t>(kBlockCount0 + kBlockCount1 + kBlockCount2));
  EXPECT_EQ(blockGetNmFree(), 0);
  // The failed new ran no constructor: no random step, no grid link.
  uint32_t state = syncRandState;
  EXPECT_EQ(new Probe(-1), nullptr);
  EXPECT_EQ(syncRandState, state);
  delete made.back();
  EXPECT_EQ(blockGetNmFree(), 1);
  // The new object replaces the deleted pointer in the vector, using the single block that was
  // just freed.
  EXPECT_NE(made.back() = new Probe(-2), nullptr);
}

TEST_F(GameObjects, ACloneCopiesEveryFieldButIsLinkedIntoNothing) {
  Tags& t = tags({"name=orig"});
  Probe* o = make(1, {10, 20, 30}, t.list());
  o->flags = 0x1234;
  o->yaw = -300;
  o->smoothZ = 4.5f;
  // The original is put on further lists first, so that the empty references in the copy show that
  // links are not copied.
  objectAddToRunList(o);
  objectAlwaysDraw(o);
  GameObject* copy = o->clone();
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(typeid(*copy), typeid(GameObject));  // the base copies only its own part
  EXPECT_EQ(copy->flags, o->flags);
  EXPECT_EQ(copy->pos.z, 30.0f);
  EXPECT_EQ(copy->yaw, -300);
  EXPECT_EQ(copy->smoothZ, 4.5f);
  EXPECT_EQ(copy->randState, o->randState);
  // Both objects point at the same tag list; the clone does not duplicate it.
  EXPECT_EQ(copy->tags, o->tags);
  EXPECT_TRUE(copy->listReference.empty());
  EXPECT_TRUE(copy->runReference.empty());
  EXPECT_TRUE(copy->gridReference.empty());
  EXPECT_EQ(objectFindObject("orig"), o);  // not registered under the copy
  // The copy is a plain GameObject, so these calls reach the base versions, which return null and
  // 0.
  EXPECT_EQ(copy->getModel(), nullptr);
  EXPECT_EQ(copy->msg_save(nullptr), 0);
  // Deleting the copy must leave the original's name registration and its place on the run list
  // untouched.
  delete copy;
  EXPECT_EQ(objectFindObject("orig"), o);
  EXPECT_EQ(ids(runList), std::vector<int>{1});
}

}  // namespace
