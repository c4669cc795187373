// VIMap, VIMultiMap and VISet: red-black trees kept in one node array and
// linked by node index. Node 0 is the sentinel (black, zero links) and also
// End(). Handles are node indices and stay valid for an element's whole life:
// growth keeps every node at its index, and erasure relinks nodes instead of
// moving keys or values between them.
#pragma once

#include <type_traits>

#include "frontend/core/base/vicontainer.h"

template <typename K, typename V>
struct VITreeNode {
  int colour;  // 1 red, 0 black
  int parent;  // free nodes: the next free node
  int left;    // free nodes: -2
  int right;
  VIRaw<K> key;
  VIRaw<V> value;
};

// A set's nodes carry no value.
template <typename K>
struct VITreeNode<K, void> {
  int colour;
  int parent;
  int left;
  int right;
  VIRaw<K> key;
};

// The tree shared by the three templates. V is void for a set; Multi lets
// equal keys in, each after those already there.
template <typename K, typename V, bool Multi>
class VITree {
 public:
  using Node = VITreeNode<K, V>;

  VITree() = default;
  ~VITree() { Clear(); }
  VITree(const VITree&) = delete;
  VITree& operator=(const VITree&) = delete;

  // Room for n elements and the sentinel.
  int Init(int n) {
    if (n < 0 || n == 0x7FFFFFFF) return -1;
    Node* fresh = VIAllocRecords<Node>(static_cast<long long>(n) + 1);
    if (!fresh) return -1;
    Clear();
    m_nodes = fresh;
    m_capacity = n + 1;
    m_count = 1;
    resetSentinelAndChainFree();
    return 0;
  }

  int Clear() {
    for (int h = Begin(); h != End(); h = Next(h)) destroyPayload(h);
    VIMemFree(m_nodes);
    m_nodes = nullptr;
    m_count = m_capacity = 0;
    m_root = 0;
    m_freeHead = -1;
    return 0;
  }

  int Erase(int h) {
    Node* t = m_nodes;
    int s = Next(h);
    int y = (t[h].left == 0 || t[h].right == 0) ? h : s;
    int x = t[y].left != 0 ? t[y].left : t[y].right;
    t[x].parent = t[y].parent;  // the sentinel's parent too: the fix-up climbs from it
    replaceChild(t[y].parent, y, x);
    if (t[y].colour == kBlack) eraseFixup(x);
    if (y != h) {
      // y takes h's place, links and colour; no key or value moves.
      t[y].parent = t[h].parent;
      t[y].left = t[h].left;
      t[y].right = t[h].right;
      t[y].colour = t[h].colour;
      replaceChild(t[h].parent, h, y);
      t[t[y].left].parent = y;
      t[t[y].right].parent = y;
    }
    destroyPayload(h);
    t[h].left = kFree;
    t[h].parent = m_freeHead;
    m_freeHead = h;
    --m_count;
    t[0].parent = 0;
    return s;
  }

  int Find(const K& k) const {
    if constexpr (Multi) {
      int lb = LowerBound(k);
      return (lb != 0 && !(k < Key(lb))) ? lb : 0;
    } else {
      int x = m_root;
      while (x != 0) {
        if (k < Key(x)) {
          x = m_nodes[x].left;
        } else if (Key(x) < k) {
          x = m_nodes[x].right;
        } else {
          return x;
        }
      }
      return 0;
    }
  }

  int LowerBound(const K& k) const {
    int x = m_root;
    if (x == 0) return 0;
    for (;;) {
      int c = !(Key(x) < k) ? m_nodes[x].left : m_nodes[x].right;
      if (c == 0) break;
      x = c;
    }
    return Key(x) < k ? Next(x) : x;
  }

  int Begin() const { return m_root == 0 ? 0 : leftmost(m_root); }
  int Last() const { return m_root == 0 ? 0 : rightmost(m_root); }

  int Next(int h) const {
    const Node* t = m_nodes;
    if (t[h].right != 0) return leftmost(t[h].right);
    int p = t[h].parent;
    while (p != 0 && h == t[p].right) {
      h = p;
      p = t[p].parent;
    }
    return p;
  }

  int Prev(int h) const {
    if (h == 0) return Last();
    const Node* t = m_nodes;
    if (t[h].left != 0) return rightmost(t[h].left);
    int p = t[h].parent;
    while (p != 0 && h == t[p].left) {
      h = p;
      p = t[p].parent;
    }
    return p;
  }

  const K& Key(int h) const { return m_nodes[h].key.get(); }
  int Size() const { return m_count > 0 ? m_count - 1 : 0; }
  int Capacity() const { return m_capacity; }
  int End() const { return 0; }

  // For checking the tree's shape in tests: node links and colours.
  const Node& NodeAt(int h) const { return m_nodes[h]; }
  int Root() const { return m_root; }

 protected:
  static constexpr int kRed = 1;
  static constexpr int kBlack = 0;
  static constexpr int kFree = -2;

  // Adds an element; for a map or set an equal key already present is
  // returned as it is.
  template <typename... A>
  int insert(const K& k, const A&... v) {
    int y = 0;
    bool goLeft = false;
    for (int x = m_root; x != 0;) {
      y = x;
      if (k < Key(x)) {
        goLeft = true;
        x = m_nodes[x].left;
      } else if (!Multi && !(Key(x) < k)) {
        return x;
      } else {
        goLeft = false;
        x = m_nodes[x].right;
      }
    }
    int z = takeNode(k, v...);
    if (z < 0) return -1;
    Node* t = m_nodes;
    t[z].colour = kRed;
    t[z].left = t[z].right = 0;
    t[z].parent = y;
    if (y == 0) {
      m_root = z;
    } else if (goLeft) {
      t[y].left = z;
    } else {
      t[y].right = z;
    }
    if (y == 0) {
      t[z].colour = kBlack;
    } else {
      insertFixup(z);
    }
    return z;
  }

  Node* m_nodes = nullptr;

 private:
  int leftmost(int x) const {
    while (m_nodes[x].left != 0) x = m_nodes[x].left;
    return x;
  }
  int rightmost(int x) const {
    while (m_nodes[x].right != 0) x = m_nodes[x].right;
    return x;
  }

  void destroyPayload(int h) { destroyPayload(m_nodes[h]); }
  static void destroyPayload(Node& n) {
    n.key.destroy();
    if constexpr (!std::is_void_v<V>) n.value.destroy();
  }
  static void copyPayload(Node& dst, Node& src) {
    dst.key.construct(src.key.get());
    if constexpr (!std::is_void_v<V>) dst.value.construct(src.value.get());
  }

  template <typename... A>
  static void constructPayload(Node& n, const K& k, const A&... v) {
    n.key.construct(k);
    if constexpr (!std::is_void_v<V>) n.value.construct(v...);
  }

  // Sentinel black with zero links; nodes count..capacity-1 free, ascending.
  void resetSentinelAndChainFree() {
    m_nodes[0].colour = kBlack;
    m_nodes[0].parent = m_nodes[0].left = m_nodes[0].right = 0;
    for (int i = m_count; i < m_capacity; ++i) {
      m_nodes[i].left = kFree;
      m_nodes[i].parent = i + 1 < m_capacity ? i + 1 : -1;
    }
    m_freeHead = m_count < m_capacity ? m_count : -1;
  }

  // A node holding copies of k and v, from the free chain or from a doubled
  // array. The copies are made before the old array goes, so k and v may be
  // elements of this tree.
  template <typename... A>
  int takeNode(const K& k, const A&... v) {
    if (m_freeHead == -1) {
      int capacity = VIGrownCapacity(m_capacity, 2);
      Node* fresh = capacity > 0 ? VIAllocRecords<Node>(capacity) : nullptr;
      if (!fresh) return -1;
      bool first = m_nodes == nullptr;
      if (first) m_count = 1;
      for (int i = 1; i < m_count; ++i) {
        fresh[i].colour = m_nodes[i].colour;
        fresh[i].parent = m_nodes[i].parent;
        fresh[i].left = m_nodes[i].left;
        fresh[i].right = m_nodes[i].right;
        copyPayload(fresh[i], m_nodes[i]);
      }
      Node* old = m_nodes;
      m_nodes = fresh;
      m_capacity = capacity;
      resetSentinelAndChainFree();
      int z = popFree();
      constructPayload(m_nodes[z], k, v...);
      if (old) {
        for (int i = 1; i < m_count; ++i) destroyPayload(old[i]);
        VIMemFree(old);
      }
      ++m_count;
      return z;
    }
    int z = popFree();
    constructPayload(m_nodes[z], k, v...);
    ++m_count;
    return z;
  }

  int popFree() {
    int z = m_freeHead;
    m_freeHead = m_nodes[z].parent;
    return z;
  }

  void replaceChild(int parent, int from, int to) {
    if (parent == 0) {
      m_root = to;
    } else if (m_nodes[parent].left == from) {
      m_nodes[parent].left = to;
    } else {
      m_nodes[parent].right = to;
    }
  }

  void rotateLeft(int x) {
    Node* t = m_nodes;
    int y = t[x].right;
    t[x].right = t[y].left;
    if (t[y].left != 0) t[t[y].left].parent = x;
    t[y].parent = t[x].parent;
    replaceChild(t[x].parent, x, y);
    t[y].left = x;
    t[x].parent = y;
  }

  void rotateRight(int x) {
    Node* t = m_nodes;
    int y = t[x].left;
    t[x].left = t[y].right;
    if (t[y].right != 0) t[t[y].right].parent = x;
    t[y].parent = t[x].parent;
    replaceChild(t[x].parent, x, y);
    t[y].right = x;
    t[x].parent = y;
  }

  void insertFixup(int z) {
    Node* t = m_nodes;
    while (t[t[z].parent].colour == kRed) {
      int p = t[z].parent;
      int g = t[p].parent;
      if (p == t[g].left) {
        int u = t[g].right;
        if (t[u].colour == kRed) {
          t[p].colour = t[u].colour = kBlack;
          t[g].colour = kRed;
          z = g;
          continue;
        }
        if (z == t[p].right) {
          z = p;
          rotateLeft(z);
          p = t[z].parent;
        }
        t[p].colour = kBlack;
        t[g].colour = kRed;
        rotateRight(g);
      } else {
        int u = t[g].left;
        if (t[u].colour == kRed) {
          t[p].colour = t[u].colour = kBlack;
          t[g].colour = kRed;
          z = g;
          continue;
        }
        if (z == t[p].left) {
          z = p;
          rotateRight(z);
          p = t[z].parent;
        }
        t[p].colour = kBlack;
        t[g].colour = kRed;
        rotateLeft(g);
      }
    }
    t[m_root].colour = kBlack;
  }

  void eraseFixup(int x) {
    Node* t = m_nodes;
    while (x != m_root && t[x].colour == kBlack) {
      int p = t[x].parent;
      if (x == t[p].left) {
        int w = t[p].right;
        if (t[w].colour == kRed) {
          t[w].colour = kBlack;
          t[p].colour = kRed;
          rotateLeft(p);
          w = t[p].right;
        }
        if (t[t[w].left].colour == kBlack && t[t[w].right].colour == kBlack) {
          t[w].colour = kRed;
          x = p;
        } else {
          if (t[t[w].right].colour == kBlack) {
            t[t[w].left].colour = kBlack;
            t[w].colour = kRed;
            rotateRight(w);
            w = t[p].right;
          }
          t[w].colour = t[p].colour;
          t[p].colour = kBlack;
          t[t[w].right].colour = kBlack;
          rotateLeft(p);
          x = m_root;
        }
      } else {
        int w = t[p].left;
        if (t[w].colour == kRed) {
          t[w].colour = kBlack;
          t[p].colour = kRed;
          rotateRight(p);
          w = t[p].left;
        }
        if (t[t[w].right].colour == kBlack && t[t[w].left].colour == kBlack) {
          t[w].colour = kRed;
          x = p;
        } else {
          if (t[t[w].left].colour == kBlack) {
            t[t[w].right].colour = kBlack;
            t[w].colour = kRed;
            rotateLeft(w);
            w = t[p].left;
          }
          t[w].colour = t[p].colour;
          t[p].colour = kBlack;
          t[t[w].left].colour = kBlack;
          rotateRight(p);
          x = m_root;
        }
      }
    }
    t[x].colour = kBlack;
  }

  int m_count = 0;
  int m_capacity = 0;
  int m_root = 0;
  int m_freeHead = -1;
};

// An ordered map: one element per key.
template <typename K, typename V>
class VIMap : public VITree<K, V, false> {
 public:
  // The new element's handle, or that of the element already holding an
  // equal key (its key and value left as they are); -1 when no node can be had.
  int Insert(const K& k, const V& v) { return this->insert(k, v); }
  V& Value(int h) { return this->m_nodes[h].value.get(); }
  const V& Value(int h) const { return this->m_nodes[h].value.get(); }
};

// An ordered map that keeps equal keys in the order they were inserted.
template <typename K, typename V>
class VIMultiMap : public VITree<K, V, true> {
 public:
  int Insert(const K& k, const V& v) { return this->insert(k, v); }
  V& Value(int h) { return this->m_nodes[h].value.get(); }
  const V& Value(int h) const { return this->m_nodes[h].value.get(); }
};

// An ordered set of keys.
template <typename K>
class VISet : public VITree<K, void, false> {
 public:
  int Insert(const K& k) { return this->insert(k); }
};
