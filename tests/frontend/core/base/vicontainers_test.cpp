#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frontend/core/base/viarray.h"
#include "frontend/core/base/vilist.h"
#include "frontend/core/base/villist.h"
#include "frontend/core/base/vimem.h"
#include "frontend/core/base/vipool.h"
#include "frontend/core/math/vivector.h"

namespace {

// Counts live objects and poisons its value when destroyed, so a copy made
// from an element that was already destroyed shows up as -1.
struct Tracked {
  static int live;
  int v;
  Tracked() : v(0) { ++live; }
  Tracked(int x) : v(x) { ++live; }
  Tracked(const Tracked& o) : v(o.v) { ++live; }
  ~Tracked() {
    v = -1;
    --live;
  }
};
int Tracked::live = 0;

template <typename Pool>
std::vector<int> Handles(const Pool& p) {
  std::vector<int> out;
  for (int h = p.Begin(); h != p.End(); h = p.Next(h)) out.push_back(h);
  return out;
}

TEST(VIPool, HandlesGrowthAndReuseOrder) {
  VIPool<int> p;
  EXPECT_EQ(p.Begin(), p.End());
  EXPECT_EQ(p.Prev(p.End()), -1);
  struct Step {
    int handle, capacity;
  };
  const Step steps[] = {{0, 1}, {1, 2}, {2, 4}, {3, 4}, {4, 8}};
  for (const Step& s : steps) {
    EXPECT_EQ(p.Add(s.handle * 10), s.handle);
    EXPECT_EQ(p.Capacity(), s.capacity);
  }
  EXPECT_EQ(p.Size(), 5);

  // The most recently erased slot is reused first, and a new element goes
  // to the tail.
  EXPECT_EQ(p.Erase(1), 2);
  EXPECT_EQ(p.Erase(3), 4);
  EXPECT_EQ(p.Erase(4), p.End());
  EXPECT_EQ(p.Add(40), 4);
  EXPECT_EQ(p.Add(30), 3);
  EXPECT_EQ(p.Add(10), 1);
  EXPECT_EQ(Handles(p), (std::vector<int>{0, 2, 4, 3, 1}));
  EXPECT_EQ(p[3], 30);
  EXPECT_EQ(p.Capacity(), 8);

  EXPECT_EQ(p.MoveToLast(1), 1);
  EXPECT_EQ(Handles(p), (std::vector<int>{0, 2, 4, 3, 1}));
  EXPECT_EQ(p.MoveToLast(0), 0);
  EXPECT_EQ(Handles(p), (std::vector<int>{2, 4, 3, 1, 0}));

  EXPECT_EQ(p.Prev(p.End()), 0);
  EXPECT_EQ(p.Prev(2), -1);
  EXPECT_EQ(p.Prev(4), 2);

  // Insert before the head, in the middle and at the end.
  int a = p.Insert(1, 2);
  int b = p.Insert(2, 3);
  int c = p.Insert(3, p.End());
  EXPECT_EQ(Handles(p), (std::vector<int>{a, 2, 4, b, 3, 1, 0, c}));
  EXPECT_EQ(p.Begin(), a);
  EXPECT_EQ(p.Size(), 8);
}

TEST(VIPool, SmallCaseFromTheDesign) {
  VIPool<int> p;
  p.Add(7);
  p.Add(8);
  p.Add(9);
  p.Erase(1);
  EXPECT_EQ(p.Add(10), 1);
  EXPECT_EQ(Handles(p), (std::vector<int>{0, 2, 1}));
  EXPECT_EQ(p.Erase(1), p.End());
}

TEST(VIPool, InitReservesAndCopiesExactly) {
  VIPool<int> p;
  ASSERT_EQ(p.Init(4), 0);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(p.Add(i), i);
  EXPECT_EQ(p.Capacity(), 4);
  p.Erase(2);
  p.Erase(0);
  VIPool<int> q;
  q.Add(99);
  ASSERT_EQ(q.Init(p), 0);
  EXPECT_EQ(Handles(q), Handles(p));
  EXPECT_EQ(q.Capacity(), 4);
  EXPECT_EQ(q[3], 3);
  // The free chain came along: both pools hand out the same slots next.
  EXPECT_EQ(q.Add(5), p.Add(5));
  EXPECT_EQ(q.Add(6), p.Add(6));
  EXPECT_EQ(q.Add(7), p.Add(7));
  EXPECT_EQ(q.Capacity(), 8);
  EXPECT_EQ(Handles(q), Handles(p));
  EXPECT_EQ(p.Init(0), 0);
  EXPECT_EQ(p.Size(), 0);
  EXPECT_EQ(p.Add(1), 0);
}

TEST(VIPool, GrowthCopiesAnArgumentFromThePoolItselfAndRunsDestructors) {
  Tracked::live = 0;
  {
    VIPool<Tracked> p;
    p.Add(Tracked(11));
    for (int i = 0; i < 6; ++i) {
      int h = p.Add(p[p.Begin()]);  // the argument lives in the old slots
      EXPECT_EQ(p[h].v, 11) << i;
    }
    EXPECT_EQ(Tracked::live, 7);
    p.Erase(p.Begin());
    EXPECT_EQ(Tracked::live, 6);

    // A failed growth keeps every element.
    while (p.Size() < p.Capacity()) p.Add(Tracked(1));
    int before = p.Size();
    VIMemFailAfter(1);
    EXPECT_EQ(p.Add(Tracked(2)), -1);
    VIMemFailAfter(0);
    EXPECT_EQ(p.Size(), before);
    EXPECT_EQ(Tracked::live, before);
    VIPool<Tracked> copy;
    VIMemFailAfter(1);
    EXPECT_EQ(copy.Init(p), -1);
    VIMemFailAfter(0);
    p.Clear();
    EXPECT_EQ(Tracked::live, 0);
    p.Add(Tracked(3));
  }
  EXPECT_EQ(Tracked::live, 0);
}

TEST(VIArrayAndVector, SizesCopiesAndGrowth) {
  Tracked::live = 0;
  {
    VIArray<Tracked> a;
    EXPECT_EQ(a.Size(), 0);
    ASSERT_EQ(a.Init(3), 0);
    EXPECT_EQ(Tracked::live, 3);
    a[2].v = 5;
    VIArray<Tracked> b;
    ASSERT_EQ(b.Init(a), 0);
    EXPECT_EQ(b.Size(), 3);
    EXPECT_EQ(b[2].v, 5);
    VIMemFailAfter(1);
    EXPECT_EQ(b.Init(10), -1);
    VIMemFailAfter(0);
    EXPECT_EQ(b.Size(), 3);
    b.Clear();
    EXPECT_EQ(Tracked::live, 3);

    VIVector<Tracked> v;
    const int capacities[] = {1, 2, 4, 4, 8, 8, 8, 8, 16};
    v.Add(Tracked(7));
    EXPECT_EQ(v.Capacity(), 1);
    for (int i = 1; i < 9; ++i) {
      // Each add copies element 0 of this very vector, also when it grows.
      EXPECT_EQ(v.Add(v[0]), i);
      EXPECT_EQ(v.Capacity(), capacities[i]);
      EXPECT_EQ(v[i].v, 7);
    }
    EXPECT_EQ(v.Add(), 9);
    EXPECT_EQ(v[9].v, 0);
    EXPECT_EQ(v.Size(), 10);

    VIVector<Tracked> w;
    ASSERT_EQ(w.Init(v), 0);
    EXPECT_EQ(w.Size(), 10);
    EXPECT_EQ(w.Capacity(), 16);
    EXPECT_EQ(w[3].v, 7);
    ASSERT_EQ(w.Init(5), 0);
    EXPECT_EQ(w.Size(), 0);
    EXPECT_EQ(w.Capacity(), 5);

    VIVector<int> full;
    full.Add(1);
    VIMemFailAfter(1);
    EXPECT_EQ(full.Add(2), -1);
    VIMemFailAfter(0);
    EXPECT_EQ(full.Size(), 1);
    EXPECT_EQ(full[0], 1);
  }
  EXPECT_EQ(Tracked::live, 0);
}

TEST(VIList, PositionsAreWholeNodeAddresses) {
  static_assert(sizeof(VIListPos) == sizeof(void*));
  Tracked::live = 0;
  {
    VIList<Tracked> l;
    EXPECT_EQ(l.Begin(), l.End());
    VIListPos a = l.Add(Tracked(1));
    VIListPos c = l.Add(Tracked(3));
    EXPECT_NE(a, l.End());
    EXPECT_EQ(l.Insert(Tracked(2), c), 0);
    VIListPos d = l.Insert(Tracked(4), l.End());
    EXPECT_NE(d, 0);
    EXPECT_EQ(l.Insert(Tracked(0), a), 0);
    std::vector<int> seen;
    for (VIListPos p = l.Begin(); p != l.End(); p = l.Next(p)) seen.push_back(l[p].v);
    EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(l.Size(), 5);
    // The element lives inside the node the position names.
    EXPECT_EQ(reinterpret_cast<VIListPos>(&l[a]), a);

    VIListPos afterA = l.Erase(a);
    EXPECT_EQ(l[afterA].v, 2);
    EXPECT_EQ(l.Erase(d), l.End());
    EXPECT_EQ(Tracked::live, 3);
    EXPECT_EQ(l.Insert(l[l.Begin()], l.Begin()), 0);  // a copy of its own element
    EXPECT_EQ(l[l.Begin()].v, 0);

    VIMemFailAfter(1);
    EXPECT_EQ(l.Add(Tracked(9)), -1);
    VIMemFailAfter(1);
    EXPECT_EQ(l.Insert(Tracked(9), l.Begin()), -1);
    VIMemFailAfter(0);
    EXPECT_EQ(l.Size(), 4);
    EXPECT_EQ(l.Init(), 0);
    EXPECT_EQ(l.Size(), 0);
    EXPECT_EQ(Tracked::live, 0);
    l.Add();
  }
  EXPECT_EQ(Tracked::live, 0);
}

struct Named : VILNode {
  explicit Named(int p, int tag = 0) : tag(tag) { priority = p; }
  int tag;
};

std::vector<int> Tags(const VILList& l) {
  std::vector<int> out;
  for (VILNode* n = l.First(); n; n = n->Next()) out.push_back(static_cast<Named*>(n)->tag);
  return out;
}

TEST(VILList, PriorityInsertModes) {
  struct Case {
    int mode;
    std::vector<int> order;  // tags: priorities 3, 1, 2, 1 carry tags 0, 1, 2, 3
  };
  const Case cases[] = {{0, {3, 1, 2, 0}}, {1, {0, 2, 3, 1}}, {2, {0, 1, 2, 3}}, {-1, {0, 1, 2, 3}}};
  for (const Case& c : cases) {
    Named n[4] = {Named(3, 0), Named(1, 1), Named(2, 2), Named(1, 3)};
    VILList l;
    for (Named& x : n) l.PriorityInsert(&x, c.mode);
    EXPECT_EQ(Tags(l), c.order) << "mode " << c.mode;
    EXPECT_EQ(l.Length(), 4);
  }
}

TEST(VILList, LinksWalksAndLookups) {
  VILList l;
  EXPECT_EQ(l.RemHead(), nullptr);
  EXPECT_EQ(l.RemTail(), nullptr);
  EXPECT_EQ(l.Length(), 0);
  EXPECT_EQ(l.Node(0), nullptr);
  l.AddTail(nullptr);
  l.AddHead(nullptr);
  EXPECT_TRUE(l.IsEmpty());

  Named a(0, 1), b(0, 2), c(0, 3), d(0, 4);
  EXPECT_EQ(a.List(), &a);  // unlinked: itself
  a.Remove();               // unlinked: nothing
  l.AddTail(&b);
  l.AddHead(&a);
  l.AddTail(&d);
  c.InsertAfter(&b);
  EXPECT_EQ(Tags(l), (std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ(c.List(), static_cast<VILLink*>(&l));
  EXPECT_EQ(c.Index(), 2);
  EXPECT_EQ(l.Index(&d), 3);
  EXPECT_EQ(l.Node(1), &b);
  EXPECT_EQ(l.Node(4), nullptr);
  EXPECT_EQ(l.Node(-1), nullptr);
  EXPECT_EQ(a.Prev(), nullptr);
  EXPECT_EQ(d.Next(), nullptr);

  l.Reverse();
  EXPECT_EQ(Tags(l), (std::vector<int>{4, 3, 2, 1}));
  EXPECT_EQ(l.Last(), &a);
  EXPECT_EQ(a.Next(), nullptr);
  EXPECT_EQ(d.Prev(), nullptr);
  l.Reverse();

  b.SetName("Primary Sound");
  d.SetName("Echo");
  EXPECT_EQ(l.Find("Primary Sound"), &b);
  EXPECT_EQ(l.Find(0x8C0EA2A9u), &b);
  EXPECT_EQ(l.Find("Nothing"), nullptr);

  c.Remove();
  EXPECT_EQ(c.succ, nullptr);
  EXPECT_EQ(c.pred, nullptr);
  EXPECT_EQ(l.Index(&c), -1);
  EXPECT_EQ(l.RemHead(), &a);
  EXPECT_EQ(l.RemTail(), &d);
  EXPECT_EQ(Tags(l), (std::vector<int>{2}));
  l.Reverse();  // a single node stays
  EXPECT_EQ(Tags(l), (std::vector<int>{2}));
  l.Init();
  EXPECT_TRUE(l.IsEmpty());

  // A copied node takes priority and name but not the links.
  Named e(7, 9);
  l.AddTail(&e);
  Named f(e);
  EXPECT_EQ(f.priority, 7);
  EXPECT_EQ(f.succ, nullptr);
  EXPECT_EQ(l.Length(), 1);
}

}  // namespace
