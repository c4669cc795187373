/*
 * Checks an intrusive sorted list, an intrusive balanced tree, a value set built on that tree, and
 * a run-length coder. The list and tree never hold Items by value: they are given the offset of
 * the link or node inside the element and the distance from there to the key, and hand back
 * element pointers. The tree is driven with random operations beside a std::multimap, and
 * expectSound compares the two after each step. The set takes its tree checks from the same vtree
 * functions. For the coder, encoded() produces a code from bytes, which the tests compare with
 * fixed results, decode again, or cut short to see how the buffer flags react.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <map>
#include <random>
#include <vector>

#include "frontend/drdp/vtree.h"
#include "tests/support/host_capture.h"

namespace {

// An element that can sit in a list and in a tree at the same time, as link and node are separate
// members. The payload comes first so that neither offset is zero; code that mixed up a link or
// node pointer with its element pointer would then fail.
struct Item {
  int payload = 0;
  vlink_t link{};
  vnode_t node{};
  uns32 key = 0;
  int serial = 0;
};

constexpr int32 kLinkOffset = offsetof(Item, link);
constexpr int32 kNodeOffset = offsetof(Item, node);
// Measured from the link, not from the start of the Item. The cast comes before the subtraction so
// that the arithmetic is signed and a key placed in front of the link would give a negative
// distance instead of a huge one.
constexpr int32 kKeyFromLink = static_cast<int32>(offsetof(Item, key)) - kLinkOffset;
constexpr int32 kKeyFromNode = static_cast<int32>(offsetof(Item, key)) - kNodeOffset;

// The order is the sign of the difference taken in the type's own width, not plain unsigned order.
// For 1 and 0xFFFF the 16-bit difference wraps to 2, so 1 counts as the larger, while in 32 bits
// it is negative. For 5 and 0x80000006 the 32-bit difference is 0x7FFFFFFF, still positive; with
// 0x80000004 it is 0x80000001 and the sign flips.
TEST(VtreeCompare, WrapAroundComparators) {
  struct Case {
    uns64 a, b;
    int c16, c32, c64;
  };
  const Case cases[] = {
      {0x0001, 0xFFFF, 1, -1, -1},
      {5, 5, 0, 0, 0},
      {5, 0x80000006ull, -1, 1, -1},
      {5, 0x80000004ull, 1, -1, -1},
      {0, 0xFFFFFFFFFFFFFFFFull, 1, 1, 1},
  };
  for (const auto& c : cases) {
    // The casts drop the upper bits, so 0x80000006 is compared as 6 in 16 bits; that is why one
    // row can expect different signs per width.
    uns16 a16 = static_cast<uns16>(c.a), b16 = static_cast<uns16>(c.b);
    uns32 a32 = static_cast<uns32>(c.a), b32 = static_cast<uns32>(c.b);
    EXPECT_EQ(uns16_cmp(&a16, &b16), c.c16) << c.a << " " << c.b;
    EXPECT_EQ(uns32_cmp(&a32, &b32), c.c32) << c.a << " " << c.b;
    EXPECT_EQ(uns64_cmp(&c.a, &c.b), c.c64) << c.a << " " << c.b;
  }
}

std::vector<int> listSerials(const vlist_t* list) {
  std::vector<int> out;
  for (void* e = vlist_peek_head(list); e; e = vlist_get_next(list, e))
    out.push_back(static_cast<Item*>(e)->serial);
  return out;
}

// Global because the comparator is a plain function and carries no state. Set it to zero right
// before the call to be measured.
int gCompares = 0;
int countingCompare(const void* a, const void* b) {
  ++gCompares;
  return uns32_cmp(a, b);
}

TEST(Vlist, SortedInsertKeepsEqualKeysInArrivalOrder) {
  Item items[6];
  const uns32 keys[] = {5, 3, 5, 4, 9, 1};
  vlist_t list;
  vlist_init(&list, kLinkOffset, countingCompare, kKeyFromLink);
  for (int i = 0; i < 6; ++i) {
    items[i].key = keys[i];
    items[i].serial = i;
    // The insert is expected to return the number of elements after it, hence i + 1.
    EXPECT_EQ(vlist_insert(&list, &items[i]), i + 1);
  }
  // Serials, not keys: the sorted keys are 1, 3, 4, 5, 5, 9, and of the two fives serial 0 stands
  // before serial 2, which came later.
  EXPECT_EQ(listSerials(&list), (std::vector<int>{5, 1, 3, 0, 2, 4}));
  EXPECT_EQ(vlist_peek_head(&list), &items[5]);
  EXPECT_EQ(vlist_peek_tail(&list), &items[4]);
  EXPECT_EQ(vlist_get_prev(&list, &items[0]), &items[3]);

  uns32 five = 5, six = 6, zero = 0;
  EXPECT_EQ(vlist_lookup(&list, &five), &items[0]);  // the first equal one
  EXPECT_EQ(vlist_lookup(&list, &six), nullptr);
  gCompares = 0;
  EXPECT_EQ(vlist_lookup(&list, &zero), nullptr);
  EXPECT_EQ(gCompares, 1);  // smaller than the head: no walk

  // Appending in order touches only the ends.
  Item last;
  // Its serial stays 0, the same as that of items[0], so a 0 in the listings below may be either
  // of them.
  last.key = 100;
  gCompares = 0;
  vlist_insert(&list, &last);
  EXPECT_EQ(gCompares, 2);

  vlist_remove_by_key(&list, &five);
  // Of the two fives the first, items[0], has gone and serial 2 remains. The 0 at the end is the
  // element named last.
  EXPECT_EQ(listSerials(&list), (std::vector<int>{5, 1, 3, 2, 4, 0}));
  EXPECT_EQ(vlist_contains(&list, &items[0]), 0);
  EXPECT_EQ(vlist_contains(&list, &items[2]), 1);

  Item swap;
  swap.serial = 42;
  // Replacing takes over the position without comparing keys. The new head has key 0, but items[0]
  // with key 5 ends up behind key 9, so the list is no longer sorted afterwards.
  vlist_replace(&list, &items[5], &swap);
  vlist_replace(&list, &last, &items[0]);
  EXPECT_EQ(listSerials(&list), (std::vector<int>{42, 1, 3, 2, 4, 0}));
  EXPECT_EQ(vlist_remove_head(&list), &swap);
  // The pointer settles what the listing can't: the serial 0 at the tail now belongs to items[0],
  // not to last.
  EXPECT_EQ(vlist_remove_tail(&list), &items[0]);
  // Six inserted, one appended, one removed by key and two taken from the ends leave four; the
  // replacements don't change the count.
  EXPECT_EQ(vlist_get_size(&list), 4);

  vlist_t plain;
  vlist_init(&plain, kLinkOffset, uns32_cmp, kKeyFromLink);
  EXPECT_EQ(vlist_remove_head(&plain), nullptr);
  // Both elements have left the first list by now, so their single link member is free for another
  // one. Adding at an end ignores the keys.
  vlist_add_tail(&plain, &last);
  vlist_add_head(&plain, &swap);
  EXPECT_EQ(listSerials(&plain), (std::vector<int>{42, 0}));
}

// Order, parent links, colours and black heights, and the count.
void expectSound(const vtree_t& tree, const std::multimap<uns32, Item*>& model) {
  // A failed ASSERT leaves only this helper, not the test that called it, so the random run goes
  // on with its next step.
  ASSERT_EQ(vtree_validate(&tree), 1);
  ASSERT_EQ(vtree_get_size(&tree), static_cast<int32>(model.size()));
  auto it = model.begin();
  for (void* e = vtree_peek_first(&tree); e; e = vtree_get_next(&tree, e), ++it) {
    // Must come before the iterator is read, as a tree with too many elements would otherwise run
    // past the end of the model.
    ASSERT_NE(it, model.end());
    // Compares addresses, so the order among equal keys is checked as well as the order of the
    // keys.
    ASSERT_EQ(e, it->second);
  }
  ASSERT_EQ(it, model.end());
  if (!model.empty()) {
    EXPECT_EQ(vtree_peek_last(&tree), model.rbegin()->second);
    EXPECT_EQ(vtree_get_prev(&tree, vtree_peek_first(&tree)), nullptr);
  }
}

TEST(Vtree, RandomisedAgainstMultimapWithValidationAfterEveryOperation) {
  // A fixed seed gives the same sequence on each run, so a failing step can be reproduced.
  std::mt19937 rng(20240601);
  std::vector<Item> pool(600);
  std::vector<Item*> free;
  for (size_t i = 0; i < pool.size(); ++i) {
    pool[i].serial = static_cast<int>(i);
    free.push_back(&pool[i]);
  }
  vtree_t tree;
  vtree_init(&tree, kNodeOffset, uns32_cmp, kKeyFromNode);
  std::multimap<uns32, Item*> model;
  std::vector<Item*> inside;

  for (int step = 0; step < 6000; ++step) {
    uint32_t op = rng() % 10;
    // With nothing inside, an insert is forced whatever the draw, so the removal branches can rely
    // on a non-empty tree. With the pool used up, an insert draw falls through to the removal
    // below. Each item is in exactly one of free and inside.
    if ((op < 6 && !free.empty()) || inside.empty()) {
      Item* item = free.back();
      free.pop_back();
      // The key may change only here, while the item is outside the tree; changing it inside would
      // break the order the tree relies on.
      item->key = rng() % 150;  // many equal keys
      vtree_insert(&tree, item);
      model.emplace(item->key, item);  // equal keys go behind, as in the tree
      inside.push_back(item);
    } else if (op < 9) {
      size_t pick = rng() % inside.size();
      Item* item = inside[pick];
      inside.erase(inside.begin() + static_cast<long>(pick));
      EXPECT_EQ(vtree_remove(&tree, item), item);
      // Erasing from the model by key would drop all equal items, so the one with the same address
      // is looked for among them.
      auto range = model.equal_range(item->key);
      for (auto it = range.first; it != range.second; ++it)
        if (it->second == item) {
          model.erase(it);
          // The erased iterator may not be advanced, so the loop has to end here.
          break;
        }
      free.push_back(item);
    } else {
      // An end removal in either direction.
      int direction = static_cast<int>(rng() % 2);
      Item* item = static_cast<Item*>(vtree_remove_end(&tree, direction));
      ASSERT_NE(item, nullptr);
      // Direction 1 takes the last element and 0 the first.
      auto it = direction ? std::prev(model.end()) : model.begin();
      EXPECT_EQ(item, it->second);
      model.erase(it);
      inside.erase(std::find(inside.begin(), inside.end(), item));
      free.push_back(item);
    }
    expectSound(tree, model);

    // Lookups and range queries against the model.
    uns32 key = rng() % 160;
    void* found = vtree_lookup(&tree, &key);
    if (model.count(key)) {
      ASSERT_NE(found, nullptr);
      // Only the key is compared: among several equal elements this test doesn't demand a
      // particular one.
      EXPECT_EQ(static_cast<Item*>(found)->key, key);
    } else {
      EXPECT_EQ(found, nullptr);
    }
    uns32 low = rng() % 160, high = low + rng() % 20;
    // The iterators lo and hi enclose the keys from low to high, both bounds included. Each
    // neighbour must be checked against the other bound: with keys 10 and 20 and the range 12 to
    // 18, lo stands on 20 and the element before hi is 10, and both are rejected.
    auto lo = model.lower_bound(low);
    auto hi = model.upper_bound(high);
    Item* wantFirst = lo != model.end() && lo->first <= high ? lo->second : nullptr;
    Item* wantLast = hi != model.begin() && std::prev(hi)->first >= low ? std::prev(hi)->second
                                                                         : nullptr;
    EXPECT_EQ(vtree_peek_first_in_range(&tree, &low, &high), wantFirst);
    EXPECT_EQ(vtree_peek_last_in_range(&tree, &low, &high), wantLast);
    if (wantFirst) {
      void* next = vtree_get_next_in_range(&tree, &low, &high, wantFirst);
      // A non-null wantFirst means that lo lies before hi, so stepping on from it is valid.
      auto after = std::next(lo);
      EXPECT_EQ(next, after != hi ? after->second : nullptr);
      // Smaller keys may exist in the tree, but stepping back must stop at the range's lower
      // bound.
      EXPECT_EQ(vtree_get_prev_in_range(&tree, &low, &high, wantFirst), nullptr);
    }
  }
}

// Ascending keys would turn a tree without rebalancing into a chain, which makes this the hard
// order for it.
TEST(Vtree, InOrderInsertionStaysBalancedAndRemovalKeepsAddresses) {
  std::vector<Item> items(1000);
  vtree_t tree;
  vtree_init(&tree, kNodeOffset, uns32_cmp, kKeyFromNode);
  for (size_t i = 0; i < items.size(); ++i) {
    items[i].key = static_cast<uns32>(i + 1);
    vtree_insert(&tree, &items[i]);
  }
  ASSERT_EQ(vtree_validate(&tree), 1);
  EXPECT_EQ(vtree_validate_bh(&tree, tree.root, vtree_get_bh(&tree, tree.root)), 1);
  EXPECT_EQ(static_cast<Item*>(vtree_peek_first(&tree))->key, 1u);
  EXPECT_EQ(static_cast<Item*>(vtree_peek_last(&tree))->key, 1000u);

  // The root has two children; its element stays where it is, the others too.
  Item* root = reinterpret_cast<Item*>(reinterpret_cast<char*>(tree.root) - kNodeOffset);
  // An absent child is the tree's own sentinel, not a null pointer.
  ASSERT_NE(root->node.left, &tree.sentinel);
  ASSERT_NE(root->node.right, &tree.sentinel);
  uns32 rootKey = root->key;
  vtree_remove(&tree, root);
  ASSERT_EQ(vtree_validate(&tree), 1);
  uns32 expect = 1;
  for (void* e = vtree_peek_first(&tree); e; e = vtree_get_next(&tree, e), ++expect) {
    // The removed key leaves one gap in the sequence; key n is found at items[n - 1].
    if (expect == rootKey) ++expect;
    ASSERT_EQ(e, &items[expect - 1]);
  }
  EXPECT_EQ(vtree_contains(&tree, root), 0);
  EXPECT_EQ(vtree_contains(&tree, &items[0]), 1);
  uns32 k = 500;
  // Which key ends up at the root depends on the balancing, so the test allows for 500 being the
  // one already removed.
  EXPECT_EQ(vtree_remove_by_key(&tree, &k), k == rootKey ? nullptr : &items[499]);
}

TEST(Vtree, RangeQueriesOfThePartsExample) {
  Item items[4];
  const uns32 keys[] = {5, 15, 17, 25};
  vtree_t tree;
  vtree_init(&tree, kNodeOffset, uns32_cmp, kKeyFromNode);
  for (int i = 0; i < 4; ++i) {
    items[i].key = keys[i];
    vtree_insert(&tree, &items[i]);
  }
  uns32 low = 10, high = 20;
  EXPECT_EQ(vtree_peek_first_in_range(&tree, &low, &high), &items[1]);
  EXPECT_EQ(vtree_peek_last_in_range(&tree, &low, &high), &items[2]);
  // The result tells where the range lies as seen from the node: 1 for key 5 below it, -1 for key
  // 25 above it, 0 for a key inside.
  EXPECT_EQ(vtree_vnode_range_cmp(&tree, &low, &high, &items[0].node), 1);
  EXPECT_EQ(vtree_vnode_range_cmp(&tree, &low, &high, &items[3].node), -1);
  EXPECT_EQ(vtree_vnode_range_cmp(&tree, &low, &high, &items[2].node), 0);
  // The range 18 to 24 falls into the gap between 17 and 25, so both searches end without an
  // element.
  low = 18;
  high = 24;
  EXPECT_EQ(vtree_peek_first_in_range(&tree, &low, &high), nullptr);
  EXPECT_EQ(vtree_peek_last_in_range(&tree, &low, &high), nullptr);
}

TEST(Vtree, NullElementsStopWithTheLayersAssertion) {
  vtree_t tree;
  vtree_init(&tree, kNodeOffset, uns32_cmp, kKeyFromNode);
  LogCapture cap;
  struct Case {
    std::string line;
    int lineNo;
  };
  // The calls run while the array is being filled, in the order written, each leaving its message
  // text behind.
  const Case cases[] = {
      {CAPTURE_FATAL(vtree_insert(&tree, nullptr)), 215},
      {CAPTURE_FATAL(vtree_remove(&tree, nullptr)), 365},
      {CAPTURE_FATAL(vtree_contains(&tree, nullptr)), 283},
      {CAPTURE_FATAL(vtree_get_next(&tree, nullptr)), 331},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.line, "Assertion failed: element != 0, file ../drdp/vtree, line " +
                          std::to_string(c.lineNo) + "\n");
}

struct TreePair {
  uns32 a;
  uns8 b;  // an odd size: the node is placed behind it, aligned
};

// Orders by a first and by b only when the a values are equal, in plain unsigned order without
// wrap-around.
int pairCompare(const void* x, const void* y) {
  const TreePair* p = static_cast<const TreePair*>(x);
  const TreePair* q = static_cast<const TreePair*>(y);
  if (p->a != q->a) return p->a < q->a ? -1 : 1;
  return p->b == q->b ? 0 : (p->b < q->b ? -1 : 1);
}

TEST(Vset, ValuesAreCopiedInOnceAndOutInOrder) {
  vset_t set;
  // The value size is 5, four bytes for a and one for b. With sizeof the padding behind b would
  // count too.
  vset_init(&set, pairCompare, 5);
  TreePair values[] = {{7, 1}, {3, 9}, {7, 0}, {3, 9}};
  // The fourth value repeats the second. Adding it still reports 0 but leaves the size at 3.
  for (const TreePair& v : values) EXPECT_EQ(vset_add(&set, &v), 0);
  EXPECT_EQ(vset_get_size(&set), 3);
  EXPECT_EQ(vset_contains(&set, &values[1]), 1);
  TreePair absent{1, 1};
  EXPECT_EQ(vset_contains(&set, &absent), 0);
  EXPECT_EQ(vset_remove(&set, &absent), -1);
  EXPECT_EQ(vset_remove(&set, &values[0]), 0);
  EXPECT_EQ(vtree_validate(&set), 1);

  TreePair out{0, 0};
  EXPECT_EQ(vset_remove_first(&set, &out), 0);
  EXPECT_EQ(out.a, 3u);
  EXPECT_EQ(out.b, 9);
  for (uns32 i = 0; i < 50; ++i) {
    TreePair p{i, 2};
    vset_add(&set, &p);
  }
  vset_remove_all(&set);
  EXPECT_EQ(vset_get_size(&set), 0);
  EXPECT_EQ(vset_remove_first(&set, &out), -1);
  EXPECT_EQ(vset_add(&set, &absent), 0);  // usable again
  EXPECT_EQ(vset_get_size(&set), 1);
  vset_remove_all(&set);
}

// ---- run-length code ----------------------------------------------------------

using Bytes = std::vector<uns8>;

Bytes encoded(const Bytes& data) {
  // Twice the data plus 16 bytes leaves room even for empty input, whose code is a single 0x00.
  // The overflow check below confirms that it was enough before the output is cut to the returned
  // length.
  Bytes out(data.size() * 2 + 16);
  buffer_t b;
  buffer_init(&b, out.data(), static_cast<int32>(out.size()), BUFFER_LITTLE_ENDIAN);
  int32 end = run_length_encode(data.data(), static_cast<int32>(data.size()), &b);
  EXPECT_EQ(b.overflow, 0);
  out.resize(static_cast<size_t>(end));
  return out;
}

TEST(RunLength, GoldenCodes) {
  Bytes ten = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  Bytes tenCode = {0x8A, 0x00, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0x00};
  Bytes long130(130, 0x11);
  // Prefilled with the data byte, then four positions are overwritten. The data bytes left are 127
  // at positions 2 to 128 and 3 at 130 to 132, together the 130 of the input: equal bytes other
  // than zero are not shortened.
  Bytes longCode(2 + 127 + 5, 0x11);
  longCode[0] = 0xFF;
  longCode[1] = 0x00;
  longCode[129] = 0x30;
  longCode[133] = 0x00;
  Bytes zeros256(256, 0);

  struct Case {
    Bytes data, code;
  };
  const Case cases[] = {
      {{}, {0x00}},
      {{0, 0, 0, 7, 9}, {0x23, 0x07, 0x09, 0x00}},
      {Bytes(300, 0), {0x80, 0xFF, 0x80, 0x2D, 0x00}},
      {ten, tenCode},
      {long130, longCode},
      {zeros256, {0x80, 0xFF, 0x01, 0x00}},
      {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5}, {0x81, 0x10, 0x05, 0x00}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(encoded(c.data), c.code) << c.data.size();
    // Four bytes more than needed, so the returned length has to come from the code and not from
    // the destination's size. The 0xEE filling keeps a byte the decoder skipped from passing as a
    // decoded zero.
    Bytes back(c.data.size() + 4, 0xEE);
    buffer_t src;
    buffer_init_read(&src, c.code.data(), static_cast<int32>(c.code.size()), BUFFER_LITTLE_ENDIAN);
    EXPECT_EQ(run_length_decode(&src, back.data(), static_cast<int32>(back.size())),
              static_cast<int32>(c.data.size()));
    back.resize(c.data.size());
    EXPECT_EQ(back, c.data);
    EXPECT_EQ(buffer_bytes_remaining(&src), 0);
  }
}

TEST(RunLength, RandomisedRoundTrip) {
  std::mt19937 rng(77);
  for (int round = 0; round < 300; ++round) {
    Bytes data(rng() % 2000);
    // Drawn once per round, so some rounds have hardly a zero and others long runs of them. The
    // length may be 0.
    int zeroChance = static_cast<int>(rng() % 100);
    for (auto& b : data)
      b = static_cast<int>(rng() % 100) < zeroChance ? 0 : static_cast<uns8>(1 + rng() % 255);
    Bytes code = encoded(data);
    // Exactly as large as the data, so the decoder must still read the final 0x00 when the
    // destination is already full; the position check below depends on that.
    Bytes back(data.size(), 0xEE);
    buffer_t src;
    buffer_init_read(&src, code.data(), static_cast<int32>(code.size()), BUFFER_LITTLE_ENDIAN);
    ASSERT_EQ(run_length_decode(&src, back.data(), static_cast<int32>(back.size())),
              static_cast<int32>(data.size()));
    ASSERT_EQ(back, data);
    ASSERT_EQ(src.position, static_cast<int32>(code.size()));
  }
}

TEST(RunLength, DamagedCodesStopWithoutOverrun) {
  // Without its final 0x00 the decoder stops when the source runs out.
  Bytes code = {0x23, 0x07, 0x09};
  Bytes out(8, 0xEE);
  buffer_t src;
  buffer_init_read(&src, code.data(), 3, BUFFER_LITTLE_ENDIAN);
  // The code is that of 0, 0, 0, 7, 9 from GoldenCodes without its end, and all five bytes are
  // still delivered.
  EXPECT_EQ(run_length_decode(&src, out.data(), 8), 5);
  EXPECT_EQ(src.overflow, 1);

  // A literal run cut short flags the source too.
  Bytes cut = {0x30, 0x01};
  buffer_init_read(&src, cut.data(), 2, BUFFER_LITTLE_ENDIAN);
  run_length_decode(&src, out.data(), 8);
  EXPECT_EQ(src.overflow, 1);

  // A code for more than the destination holds fills it and reports -1.
  Bytes big = encoded(Bytes(40, 3));
  Bytes small(16, 0xEE);
  small.push_back(0xAB);  // a guard byte behind the destination
  buffer_init_read(&src, big.data(), static_cast<int32>(big.size()), BUFFER_LITTLE_ENDIAN);
  EXPECT_EQ(run_length_decode(&src, small.data(), 16), -1);
  EXPECT_EQ(small[16], 0xAB);

  // An encoder that runs out of room flags its buffer.
  Bytes room(5);
  // Ten bytes without zeros took 13 bytes in GoldenCodes, so 5 can't hold them.
  buffer_t b;
  buffer_init(&b, room.data(), 5, BUFFER_LITTLE_ENDIAN);
  Bytes data(10, 9);
  run_length_encode(data.data(), 10, &b);
  EXPECT_EQ(b.overflow, 1);
}

}  // namespace
