#include "frontend/core/base/vimap.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "frontend/core/base/vimem.h"

namespace {

// Checks every red-black and linkage rule of a tree; returns the number of
// elements found, or -1 after reporting the first broken rule.
template <typename Tree>
int CheckTree(const Tree& t) {
  const auto& s = t.NodeAt(0);
  if (s.colour != 0 || s.left != 0 || s.right != 0 || s.parent != 0) {
    ADD_FAILURE() << "sentinel changed";
    return -1;
  }
  int root = t.Root();
  if (root == 0) return t.Size() == 0 ? 0 : -1;
  if (t.NodeAt(root).colour != 0 || t.NodeAt(root).parent != 0) {
    ADD_FAILURE() << "root not black or has a parent";
    return -1;
  }
  int count = 0;
  bool ok = true;
  // Black height of a subtree; checks red children, parent links and order.
  auto walk = [&](auto&& self, int x) -> int {
    if (x == 0) return 1;
    const auto& n = t.NodeAt(x);
    ++count;
    for (int c : {n.left, n.right}) {
      if (c != 0 && t.NodeAt(c).parent != x) {
        ADD_FAILURE() << "bad parent link at " << c;
        ok = false;
      }
      if (n.colour == 1 && c != 0 && t.NodeAt(c).colour == 1) {
        ADD_FAILURE() << "red node " << x << " has a red child";
        ok = false;
      }
    }
    if (n.left != 0 && t.Key(x) < t.Key(n.left)) ok = false;
    if (n.right != 0 && t.Key(n.right) < t.Key(x)) ok = false;
    int lh = self(self, n.left), rh = self(self, n.right);
    if (lh != rh) {
      ADD_FAILURE() << "black heights differ at " << x;
      ok = false;
    }
    return lh + (n.colour == 0 ? 1 : 0);
  };
  walk(walk, root);
  if (count != t.Size()) {
    ADD_FAILURE() << "size " << t.Size() << " but " << count << " nodes";
    ok = false;
  }
  return ok ? count : -1;
}

TEST(VIMap, InsertKeepsTheFirstValueOfAKey) {
  VIMap<int, std::string> m;
  EXPECT_EQ(m.Begin(), m.End());
  EXPECT_EQ(m.Size(), 0);
  int h = m.Insert(4, "four");
  EXPECT_EQ(m.Capacity(), 2);
  EXPECT_EQ(m.Insert(4, "other"), h);
  EXPECT_EQ(m.Value(h), "four");
  EXPECT_EQ(m.Size(), 1);
  m.Insert(2, "two");
  EXPECT_EQ(m.Capacity(), 4);
  EXPECT_EQ(m.Find(2), m.Begin());
  EXPECT_EQ(m.Find(3), m.End());
  EXPECT_EQ(m.Next(m.Find(4)), m.End());

  VIMap<int, int> sized;
  ASSERT_EQ(sized.Init(10), 0);
  EXPECT_EQ(sized.Size(), 0);
  for (int i = 0; i < 10; ++i) sized.Insert(i * 7 % 10, i);
  EXPECT_EQ(sized.Size(), 10);
  EXPECT_EQ(sized.Capacity(), 11);
  EXPECT_EQ(CheckTree(sized), 10);
  sized.Insert(10, 10);
  EXPECT_EQ(sized.Capacity(), 22);
  EXPECT_EQ(CheckTree(sized), 11);
}

TEST(VIMultiMap, EqualKeysKeepInsertionOrderAndLowerBound) {
  VIMultiMap<int, char> m;
  int first5 = m.Insert(5, 'a');
  int three = m.Insert(3, 'b');
  int second5 = m.Insert(5, 'c');
  std::vector<int> order;
  for (int h = m.Begin(); h != m.End(); h = m.Next(h)) order.push_back(h);
  EXPECT_EQ(order, (std::vector<int>{three, first5, second5}));
  EXPECT_EQ(m.LowerBound(4), first5);
  EXPECT_EQ(m.LowerBound(5), first5);
  EXPECT_EQ(m.LowerBound(6), 0);
  EXPECT_EQ(m.LowerBound(-9), three);
  EXPECT_EQ(m.Find(5), first5);
  EXPECT_EQ(m.Last(), second5);
  EXPECT_EQ(m.Prev(m.End()), second5);
  EXPECT_EQ(m.Prev(three), m.End());
  EXPECT_EQ(m.Prev(second5), first5);
  VIMultiMap<int, char> empty;
  EXPECT_EQ(empty.LowerBound(1), 0);
  EXPECT_EQ(empty.Last(), 0);
}

TEST(VIMap, KeysOrderByTheirOwnLessThan) {
  VISet<unsigned> u;
  for (unsigned k : {0xFFFFFFFFu, 1u, 0x80000000u}) u.Insert(k);
  std::vector<unsigned> got;
  for (int h = u.Begin(); h != u.End(); h = u.Next(h)) got.push_back(u.Key(h));
  EXPECT_EQ(got, (std::vector<unsigned>{1u, 0x80000000u, 0xFFFFFFFFu}));
  EXPECT_EQ(u.Insert(1u), u.Begin());
  EXPECT_EQ(u.Size(), 3);

  VISet<int> s;
  for (int k : {-1, 1, -2147483647 - 1}) s.Insert(k);
  EXPECT_EQ(s.Key(s.Begin()), -2147483647 - 1);
  VISet<float> f;
  for (float k : {2.5f, -1.5f, 0.0f}) f.Insert(k);
  EXPECT_EQ(f.Key(f.Begin()), -1.5f);
  int objects[3];
  VIMap<int*, int> p;
  p.Insert(&objects[2], 2);
  p.Insert(&objects[0], 0);
  p.Insert(&objects[1], 1);
  EXPECT_EQ(p.Value(p.Begin()), 0);
  EXPECT_EQ(p.Value(p.Last()), 2);
}

TEST(VIMap, ErasingANodeWithTwoChildrenKeepsEveryOtherHandle) {
  VIMap<int, int> m;
  std::map<int, int> handleOf;
  for (int k : {50, 30, 70, 20, 40, 60, 80, 35, 45}) handleOf[k] = m.Insert(k, k * 10);
  int h30 = handleOf[30];
  ASSERT_NE(m.NodeAt(h30).left, 0);
  ASSERT_NE(m.NodeAt(h30).right, 0);
  EXPECT_EQ(m.Erase(h30), handleOf[35]);
  handleOf.erase(30);
  for (const auto& [k, h] : handleOf) {
    EXPECT_EQ(m.Key(h), k);
    EXPECT_EQ(m.Value(h), k * 10);
    EXPECT_EQ(m.Find(k), h);
  }
  EXPECT_EQ(CheckTree(m), 8);
  // The root has two children too.
  int root = m.Root();
  int rootKey = m.Key(root);
  m.Erase(root);
  handleOf.erase(rootKey);
  for (const auto& [k, h] : handleOf) EXPECT_EQ(m.Find(k), h);
  EXPECT_EQ(CheckTree(m), 7);
  // A freed node is reused first.
  EXPECT_EQ(m.Insert(1, 1), root);
}

TEST(VIMap, GrowthCopiesArgumentsFromTheTreeAndFailureKeepsElements) {
  VIMultiMap<std::string, std::string> m;
  int h = m.Insert("key", "value");
  for (int i = 0; i < 5; ++i) {
    int n = m.Insert(m.Key(h), m.Value(h));  // arguments live in the old node array
    EXPECT_EQ(m.Key(n), "key");
    EXPECT_EQ(m.Value(n), "value");
  }
  EXPECT_EQ(m.Size(), 6);
  while (m.Size() + 1 < m.Capacity()) m.Insert("k", "v");
  VIMemFailAfter(1);
  EXPECT_EQ(m.Insert("x", "y"), -1);
  VIMemFailAfter(0);
  EXPECT_EQ(m.Size(), m.Capacity() - 1);
  EXPECT_EQ(CheckTree(m), m.Size());
  VIMemFailAfter(1);
  EXPECT_EQ(m.Init(4), -1);
  VIMemFailAfter(0);
  EXPECT_EQ(m.Size(), m.Capacity() - 1);
}

std::vector<int> gDestroyed;
struct Recorded {
  int id;
  explicit Recorded(int i) : id(i) {}
  Recorded(const Recorded& o) = default;
  ~Recorded() { gDestroyed.push_back(id); }
};

TEST(VIMap, ClearDestroysInKeyOrder) {
  {
    VIMap<int, Recorded> m;
    for (int k : {3, 1, 2}) m.Insert(k, Recorded(k));
    gDestroyed.clear();
    m.Clear();
    EXPECT_EQ(gDestroyed, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(m.Size(), 0);
    EXPECT_EQ(m.Capacity(), 0);
    EXPECT_EQ(m.Begin(), m.End());
    m.Insert(9, Recorded(9));
    gDestroyed.clear();
  }
  EXPECT_EQ(gDestroyed, (std::vector<int>{9}));
}

// A long randomised run against the standard containers: contents, order,
// erase results and the red-black rules, with every live handle checked to
// still name its element.
template <bool Multi>
void RandomRun(unsigned seed, int steps, int keyRange) {
  using Ours = std::conditional_t<Multi, VIMultiMap<int, int>, VIMap<int, int>>;
  using Theirs = std::conditional_t<Multi, std::multimap<int, int>, std::map<int, int>>;
  Ours ours;
  Theirs theirs;
  std::map<int, typename Theirs::iterator> byHandle;  // live handle -> its element
  std::vector<int> handles;
  std::mt19937 rng(seed);
  int nextId = 0;
  auto handleOfIterator = [&](typename Theirs::iterator it) {
    return it == theirs.end() ? 0 : it->second >> 8;
  };
  for (int step = 0; step < steps; ++step) {
    int op = static_cast<int>(rng() % 10);
    int key = static_cast<int>(rng() % static_cast<unsigned>(keyRange));
    if (op < 5 || handles.empty()) {
      // Value: the handle it will get (filled below) in the high bits, a
      // serial number in the low ones.
      int serial = nextId++ & 0xFF;
      bool present = theirs.count(key) > 0;
      int h = ours.Insert(key, 0);
      ASSERT_GT(h, 0);
      if (!Multi && present) {
        ASSERT_EQ(ours.Key(h), key);
        continue;
      }
      ours.Value(h) = (h << 8) | serial;
      typename Theirs::iterator it;
      if constexpr (Multi) {
        it = theirs.insert({key, (h << 8) | serial});  // after equal keys
      } else {
        it = theirs.insert({key, (h << 8) | serial}).first;
      }
      ASSERT_EQ(byHandle.count(h), 0u) << "handle handed out twice";
      byHandle[h] = it;
      handles.push_back(h);
    } else if (op < 8) {
      size_t pick = rng() % handles.size();
      int h = handles[pick];
      auto it = byHandle[h];
      ASSERT_EQ(ours.Key(h), it->first);
      ASSERT_EQ(ours.Value(h), it->second);
      int expectNext = handleOfIterator(std::next(it));
      ASSERT_EQ(ours.Erase(h), expectNext);
      theirs.erase(it);
      byHandle.erase(h);
      handles[pick] = handles.back();
      handles.pop_back();
    } else {
      auto lb = theirs.lower_bound(key);
      ASSERT_EQ(ours.LowerBound(key), handleOfIterator(lb));
      auto found = theirs.find(key);
      if (found == theirs.end()) {
        ASSERT_EQ(ours.Find(key), 0);
      } else if (Multi) {
        ASSERT_EQ(ours.Find(key), handleOfIterator(lb));
      } else {
        ASSERT_EQ(ours.Find(key), handleOfIterator(found));
      }
    }
    ASSERT_EQ(ours.Size(), static_cast<int>(theirs.size()));
    if (step % 997 == 0) {
      ASSERT_EQ(CheckTree(ours), static_cast<int>(theirs.size())) << "step " << step;
      auto it = theirs.begin();
      for (int h = ours.Begin(); h != ours.End(); h = ours.Next(h), ++it) {
        ASSERT_NE(it, theirs.end());
        ASSERT_EQ(ours.Key(h), it->first);
        ASSERT_EQ(ours.Value(h), it->second);
      }
      ASSERT_EQ(it, theirs.end());
      auto rit = theirs.rbegin();
      for (int h = ours.Last(); h != ours.End(); h = ours.Prev(h), ++rit) {
        ASSERT_EQ(ours.Value(h), rit->second);
      }
      for (const auto& [h, i] : byHandle) ASSERT_EQ(ours.Value(h), i->second);
    }
  }
  // Empty it completely through Erase.
  while (ours.Begin() != ours.End()) ours.Erase(ours.Begin());
  EXPECT_EQ(CheckTree(ours), 0);
}

TEST(VIMap, RandomisedAgainstStdMap) {
  RandomRun<false>(1u, 200000, 5000);
  RandomRun<false>(2u, 100000, 50);  // many repeated keys
}

TEST(VIMultiMap, RandomisedAgainstStdMultimap) {
  RandomRun<true>(3u, 200000, 5000);
  RandomRun<true>(4u, 100000, 20);  // long runs of equal keys
}

TEST(VISet, RandomisedAgainstStdSet) {
  VISet<int> ours;
  std::set<int> theirs;
  std::mt19937 rng(5u);
  for (int step = 0; step < 50000; ++step) {
    int key = static_cast<int>(rng() % 2000);
    if (rng() % 3 != 0) {
      ours.Insert(key);
      theirs.insert(key);
    } else if (int h = ours.Find(key); h != 0) {
      int next = ours.Erase(h);
      auto it = theirs.erase(theirs.find(key));
      ASSERT_EQ(next == 0 ? theirs.end() : theirs.find(ours.Key(next)), it);
    } else {
      ASSERT_EQ(theirs.count(key), 0u);
    }
  }
  ASSERT_EQ(CheckTree(ours), static_cast<int>(theirs.size()));
  auto it = theirs.begin();
  for (int h = ours.Begin(); h != ours.End(); h = ours.Next(h), ++it) ASSERT_EQ(ours.Key(h), *it);
}

}  // namespace
