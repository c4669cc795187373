#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gamecore/kernel/list.h"
#include "tests/support/host_capture.h"

namespace {

// Something that lives in lists and holds its own back-link list.
struct Thing {
  uint32_t flags = 0;
  int id = 0;
  ListHead links;
};

Thing things[8];

uint32_t thingFlags(const void* object) { return static_cast<const Thing*>(object)->flags; }

std::vector<int> ids(const ListHead& list) {
  std::vector<int> out;
  for (__listNode* n = list.first; n; n = n->next) out.push_back(n->object ? static_cast<Thing*>(n->object)->id : 0);
  return out;
}

// Checks the back pointers along the list.
void expectWellLinked(ListHead& list) {
  __listNode** expectedBack = &list.first;
  for (__listNode* n = list.first; n; n = n->next) {
    EXPECT_EQ(n->back, expectedBack);
    expectedBack = &n->next;
  }
}

class Lists : public ::testing::Test {
 protected:
  void SetUp() override {
    listInit();
    for (int i = 0; i < 8; ++i) {
      things[i].flags = 0;
      things[i].id = i + 1;
      things[i].links.first = nullptr;
    }
    previousReader = listSetObjectFlagsReader(thingFlags);
  }
  void TearDown() override { listSetObjectFlagsReader(previousReader); }

  // list holds things 1..n in order
  void fill(ListHead& list, int n) {
    for (int i = n; i >= 1; --i) listLink(&list, &things[i - 1]);
  }

  ListObjectFlagsReader previousReader = nullptr;
};

TEST_F(Lists, AOneWayLinkVanishesWhenEitherSideIsDestroyed) {
  Thing& x = things[0];
  Thing& y = things[1];
  ListHead targets;  // y's list of the things it refers to
  __listNode* a = listOnewayLink(&targets, &x.links, &x);
  EXPECT_EQ(a->object, &x);
  ASSERT_NE(x.links.first, nullptr);
  EXPECT_EQ(x.links.first->object, nullptr);
  EXPECT_EQ(x.links.first->partner, a);
  EXPECT_EQ(a->partner, x.links.first);
  listLink(&targets, &y);
  EXPECT_EQ(ids(targets), (std::vector<int>{2, 1}));

  listDestroy(&x.links);  // x dies: its entry leaves y's list
  EXPECT_TRUE(x.links.empty());
  EXPECT_EQ(ids(targets), (std::vector<int>{2}));
  expectWellLinked(targets);

  listOnewayLink(&targets, &x.links, &x);
  listDestroy(&targets);  // the holder dies: the back node goes too
  EXPECT_TRUE(x.links.empty());
  EXPECT_EQ(listNmFree(), kListNodes);
}

TEST_F(Lists, RemovingEitherSideOfAMutualLinkRemovesBoth) {
  for (int side = 0; side < 2; ++side) {
    ListHead& la = things[0].links;
    ListHead& lb = things[1].links;
    listMutualLink(&la, &things[0], &lb, &things[1]);
    ASSERT_EQ(ids(la), (std::vector<int>{2}));  // each list holds the other
    ASSERT_EQ(ids(lb), (std::vector<int>{1}));
    __listNode* n = side == 0 ? la.first : lb.first;
    EXPECT_EQ(listRemove(n), side == 0 ? &things[1] : &things[0]);
    EXPECT_TRUE(la.empty());
    EXPECT_TRUE(lb.empty());
    // The node itself was given back last, so it is taken again first.
    EXPECT_EQ(listLink(&la, &things[2]), n);
    listDestroy(&la);
  }
  EXPECT_EQ(listNmFree(), kListNodes);
}

TEST_F(Lists, InsertPutsTheNodeAfterTheGivenOneOrInFront) {
  ListHead list;
  __listNode* first = listInsert(&list, nullptr, &things[0]);
  __listNode* third = listInsert(&list, first, &things[2]);
  listInsert(&list, first, &things[1]);
  listInsert(&list, third, &things[3]);
  listInsert(&list, nullptr, &things[4]);
  EXPECT_EQ(ids(list), (std::vector<int>{5, 1, 2, 3, 4}));
  expectWellLinked(list);
  EXPECT_EQ(listRemove(third), &things[2]);
  EXPECT_EQ(ids(list), (std::vector<int>{5, 1, 2, 4}));
  expectWellLinked(list);
  _listCheckAllIntegrity("list_test.cpp", 1);
  listDestroy(&list);
  EXPECT_EQ(listNmFree(), kListNodes);
}

TEST_F(Lists, TheSafeIteratorSurvivesRemovalOfTheCurrentAndTheNextNode) {
  ListHead list;
  fill(list, 6);
  std::vector<int> seen;
  for (ListSafeIterator it(&list, 0); it.current(); it.next()) {
    auto* t = static_cast<Thing*>(it.current()->object);
    EXPECT_EQ(it.currentObject(), t);
    seen.push_back(t->id);
    if (t->id == 2) listRemove(it.current());                   // the current node
    if (t->id == 4) listRemove(it.current()->next->next);       // the one after it (past the iterator)
  }
  EXPECT_EQ(seen, (std::vector<int>{1, 2, 3, 4, 6}));
  EXPECT_EQ(ids(list), (std::vector<int>{1, 3, 4, 6}));
  expectWellLinked(list);

  // Back nodes (no object) and objects with a masked flag are passed over.
  things[2].flags = 0x8;
  listOnewayLink(&things[7].links, &list, &things[7]);  // puts a back node at list's front
  seen.clear();
  for (ListSafeIterator it(&list, 0x8); it.current(); it.next()) {
    seen.push_back(static_cast<Thing*>(it.currentObject())->id);
  }
  EXPECT_EQ(seen, (std::vector<int>{1, 4, 6}));
  expectWellLinked(list);
  listDestroy(&list);
  listDestroy(&things[7].links);
  EXPECT_EQ(listNmFree(), kListNodes);
}

TEST_F(Lists, TwoWalksAtOnceDoNotSeeEachOthersIterator) {
  ListHead list;
  fill(list, 3);
  std::vector<std::pair<int, int>> pairs;
  for (ListSafeIterator outer(&list, 0); outer.current(); outer.next()) {
    int outerId = static_cast<Thing*>(outer.currentObject())->id;  // read right after the step
    for (ListSafeIterator inner(&list, 0); inner.current(); inner.next()) {
      pairs.push_back({outerId, static_cast<Thing*>(inner.currentObject())->id});
    }
  }
  EXPECT_EQ(pairs.size(), 9u);
  EXPECT_EQ(pairs.front(), (std::pair<int, int>{1, 1}));
  EXPECT_EQ(pairs.back(), (std::pair<int, int>{3, 3}));
  EXPECT_EQ(ids(list), (std::vector<int>{1, 2, 3}));  // no iterator left behind
  expectWellLinked(list);
}

TEST_F(Lists, IteratorEndsCleanly) {
  ListHead list;
  {
    ListSafeIterator none(&list, 0);  // empty list: over at once
    EXPECT_EQ(none.current(), nullptr);
    EXPECT_EQ(none.next(), nullptr);
  }
  fill(list, 3);
  {
    ListSafeIterator it(&list, 0);
    EXPECT_EQ(it.next(), &things[1]);
    // Leaving the walk early unlinks the iterator.
  }
  EXPECT_EQ(ids(list), (std::vector<int>{1, 2, 3}));
  {
    ListSafeIterator it(&list, 0);
    listDestroy(&list);  // the walked list goes away: the walk is over
    EXPECT_EQ(it.current(), nullptr);
    EXPECT_EQ(it.next(), nullptr);
  }
  EXPECT_EQ(listNmFree(), kListNodes);
  _listCheckAllIntegrity("list_test.cpp", 2);
}

TEST_F(Lists, AMaskNeedsTheObjectFlagsReader) {
  ListHead list;
  fill(list, 1);
  listSetObjectFlagsReader(nullptr);
  std::string line = CAPTURE_FATAL(ListSafeIterator it(&list, 0x20));
  EXPECT_NE(line.find("ListSafeIterator"), std::string::npos);
  ListSafeIterator all(&list, 0);  // mask 0 reads no flags
  EXPECT_EQ(all.currentObject(), &things[0]);
}

TEST_F(Lists, ACopiedHeadIsEmpty) {
  struct Holder {
    int value = 0;
    ListHead list;
  };
  Holder a;
  a.value = 7;
  listLink(&a.list, &things[0]);
  Holder b(a);
  EXPECT_EQ(b.value, 7);
  EXPECT_TRUE(b.list.empty());
  Holder c;
  listLink(&c.list, &things[1]);
  c = a;  // keeps its own nodes, never shares a's
  EXPECT_EQ(ids(c.list), (std::vector<int>{2}));
  EXPECT_EQ(ids(a.list), (std::vector<int>{1}));
  listDestroy(&a.list);
  listDestroy(&c.list);
}

TEST_F(Lists, AnExhaustedPoolStops) {
  ListHead list;
  for (int i = 0; i < kListNodes; ++i) listLink(&list, &things[0]);
  EXPECT_EQ(freeNodes, nullptr);
  EXPECT_EQ(CAPTURE_FATAL(listLink(&list, &things[1])), "list node pool exhausted!  (6096 nodes)\n");
  EXPECT_EQ(CAPTURE_FATAL(listOnewayLink(&list, &things[1].links, &things[1])),
            "list node pool exhausted!  (6096 nodes)\n");
  listDestroy(&list);
  EXPECT_EQ(listNmFree(), kListNodes);
}

TEST_F(Lists, IntegrityCheckStopsAtABadPointer) {
  ListHead list;
  fill(list, 2);
  _listCheckAllIntegrity("list_test.cpp", 3);  // heads on the stack, objects in static data
  struct Case {
    void (*corrupt)(__listNode*);
  };
  for (Case c : {Case{[](__listNode* n) { n->next = reinterpret_cast<__listNode*>(reinterpret_cast<char*>(n) + 4); }},
                 Case{[](__listNode* n) { n->partner = reinterpret_cast<__listNode*>(&things[0]); }},
                 Case{[](__listNode* n) { n->object = reinterpret_cast<void*>(uintptr_t{0x40}); }},
                 Case{[](__listNode* n) { n->back = reinterpret_cast<__listNode**>(uintptr_t{0x1000}); }}}) {
    __listNode saved = *list.first;
    c.corrupt(list.first);
    EXPECT_EQ(CAPTURE_FATAL(_listCheckAllIntegrity("game.cpp", 412)), "list integrity breach! game.cpp:412\n");
    *list.first = saved;
  }
  _listCheckAllIntegrity("list_test.cpp", 4);
}

}  // namespace
