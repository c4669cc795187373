#include "frontend/drdp/vtree.h"

#include <cstring>

#include "frontend/drdp/ualloc.h"
#include "frontend/drdp/usocket.h"

// ---- comparators --------------------------------------------------------------

namespace {
template <typename U, typename S>
int wrapCompare(const void* a, const void* b) {
  U x, y;
  std::memcpy(&x, a, sizeof x);
  std::memcpy(&y, b, sizeof y);
  S d = static_cast<S>(static_cast<U>(x - y));
  return d < 0 ? -1 : (d > 0 ? 1 : 0);
}
}  // namespace

int uns16_cmp(const void* a, const void* b) { return wrapCompare<uns16, int16>(a, b); }
int uns32_cmp(const void* a, const void* b) { return wrapCompare<uns32, int32>(a, b); }
int uns64_cmp(const void* a, const void* b) { return wrapCompare<uns64, int64>(a, b); }

// ---- vlist --------------------------------------------------------------------

namespace {

vlink_t* linkOf(const vlist_t* list, const void* element) {
  return reinterpret_cast<vlink_t*>(const_cast<char*>(static_cast<const char*>(element)) +
                                    list->link_offset);
}

void* elementOf(const vlist_t* list, const vlink_t* link) {
  if (!link) return nullptr;
  return const_cast<char*>(reinterpret_cast<const char*>(link)) - list->link_offset;
}

const void* keyOf(const vlist_t* list, const vlink_t* link) {
  return reinterpret_cast<const char*>(link) + list->key_offset;
}

// Links `link` in front of `before` (null: at the tail).
void linkBefore(vlist_t* list, vlink_t* link, vlink_t* before) {
  if (!before) {
    link->next = nullptr;
    link->prev = list->tail;
    if (list->tail) list->tail->next = link;
    list->tail = link;
    if (!list->head) list->head = link;
  } else {
    link->next = before;
    link->prev = before->prev;
    if (before->prev) before->prev->next = link;
    else list->head = link;
    before->prev = link;
  }
  ++list->size;
}

}  // namespace

void vlist_init(vlist_t* list, int32 link_offset, vcompare_t compare, int32 key_offset) {
  list->head = nullptr;
  list->tail = nullptr;
  list->size = 0;
  list->link_offset = link_offset;
  list->compare = compare;
  list->key_offset = key_offset;
}

int32 vlist_insert(vlist_t* list, void* element) {
  vlink_t* link = linkOf(list, element);
  const void* key = keyOf(list, link);
  if (!list->head || list->compare(key, keyOf(list, list->head)) < 0) {
    linkBefore(list, link, list->head);
  } else if (list->compare(key, keyOf(list, list->tail)) >= 0) {
    linkBefore(list, link, nullptr);
  } else {
    vlink_t* at = list->head->next;
    while (at && list->compare(key, keyOf(list, at)) >= 0) at = at->next;
    linkBefore(list, link, at);
  }
  return list->size;
}

int32 vlist_add_head(vlist_t* list, void* element) {
  linkBefore(list, linkOf(list, element), list->head);
  return list->size;
}

int32 vlist_add_tail(vlist_t* list, void* element) {
  linkBefore(list, linkOf(list, element), nullptr);
  return list->size;
}

void vlist_replace(vlist_t* list, void* old_element, void* new_element) {
  vlink_t* o = linkOf(list, old_element);
  vlink_t* n = linkOf(list, new_element);
  n->next = o->next;
  n->prev = o->prev;
  if (o->prev) o->prev->next = n;
  else list->head = n;
  if (o->next) o->next->prev = n;
  else list->tail = n;
}

void* vlist_remove(vlist_t* list, void* element) {
  vlink_t* link = linkOf(list, element);
  if (link->prev) link->prev->next = link->next;
  else list->head = link->next;
  if (link->next) link->next->prev = link->prev;
  else list->tail = link->prev;
  --list->size;
  return element;
}

void* vlist_remove_head(vlist_t* list) {
  return list->head ? vlist_remove(list, elementOf(list, list->head)) : nullptr;
}

void* vlist_remove_tail(vlist_t* list) {
  return list->tail ? vlist_remove(list, elementOf(list, list->tail)) : nullptr;
}

void* vlist_peek_head(const vlist_t* list) { return elementOf(list, list->head); }
void* vlist_peek_tail(const vlist_t* list) { return elementOf(list, list->tail); }
int32 vlist_get_size(const vlist_t* list) { return list->size; }

void* vlist_get_next(const vlist_t* list, void* element) {
  return elementOf(list, linkOf(list, element)->next);
}

void* vlist_get_prev(const vlist_t* list, void* element) {
  return elementOf(list, linkOf(list, element)->prev);
}

int vlist_contains(const vlist_t* list, const void* element) {
  const vlink_t* want = linkOf(list, element);
  for (const vlink_t* at = list->head; at; at = at->next)
    if (at == want) return 1;
  return 0;
}

void* vlist_lookup(const vlist_t* list, const void* key) {
  for (const vlink_t* at = list->head; at; at = at->next) {
    int c = list->compare(key, keyOf(list, at));
    if (c == 0) return elementOf(list, at);
    if (c < 0) return nullptr;  // sorted: every later key is greater too
  }
  return nullptr;
}

int vlist_remove_by_key(vlist_t* list, const void* key) {
  void* element = vlist_lookup(list, key);
  if (element) vlist_remove(list, element);
  return 0;
}

// ---- vtree --------------------------------------------------------------------

namespace {

const char kTreeFile[] = "../drdp/vtree";

vnode_t* nil(const vtree_t* tree) { return const_cast<vnode_t*>(&tree->sentinel); }

vnode_t* nodeOf(const vtree_t* tree, const void* element) {
  return reinterpret_cast<vnode_t*>(const_cast<char*>(static_cast<const char*>(element)) +
                                    tree->node_offset);
}

void* elementOf(const vtree_t* tree, const vnode_t* node) {
  if (!node || node == nil(tree)) return nullptr;
  return const_cast<char*>(reinterpret_cast<const char*>(node)) - tree->node_offset;
}

const void* keyOf(const vtree_t* tree, const vnode_t* node) {
  return reinterpret_cast<const char*>(node) + tree->key_offset;
}

vnode_t* child(vnode_t* node, int direction) { return direction ? node->right : node->left; }

void requireElement(const void* element, int line) {
  if (!element) _uassert("element != 0", kTreeFile, line);
}

vnode_t* extreme(const vtree_t* tree, vnode_t* node, int direction) {
  if (node == nil(tree)) return node;
  while (child(node, direction) != nil(tree)) node = child(node, direction);
  return node;
}

vnode_t* neighbour(const vtree_t* tree, vnode_t* node, int direction) {
  vnode_t* n = nil(tree);
  if (child(node, direction) != n) return extreme(tree, child(node, direction), !direction);
  vnode_t* p = node->parent;
  while (p != n && node == child(p, direction)) {
    node = p;
    p = p->parent;
  }
  return p;
}

// Descends as an insertion does and links the node as a red leaf.
void linkLeaf(vtree_t* tree, vnode_t* z) {
  vnode_t* n = nil(tree);
  z->colour = VNODE_RED;
  z->left = n;
  z->right = n;
  vnode_t* parent = n;
  vnode_t* at = tree->root;
  const void* key = keyOf(tree, z);
  bool left = false;
  while (at != n) {
    parent = at;
    left = tree->compare(key, keyOf(tree, at)) < 0;  // equal keys go right
    at = left ? at->left : at->right;
  }
  z->parent = parent;
  if (parent == n) tree->root = z;
  else if (left) parent->left = z;
  else parent->right = z;
}

void removeFixup(vtree_t* tree, vnode_t* x) {
  while (x != tree->root && x->colour == VNODE_BLACK) {
    int side = x == x->parent->left ? 0 : 1;  // x's side under its parent
    vnode_t* w = child(x->parent, !side);
    if (w->colour == VNODE_RED) {
      w->colour = VNODE_BLACK;
      x->parent->colour = VNODE_RED;
      vtree_rotate(tree, x->parent, side);
      w = child(x->parent, !side);
    }
    if (w->left->colour == VNODE_BLACK && w->right->colour == VNODE_BLACK) {
      w->colour = VNODE_RED;
      x = x->parent;
    } else {
      if (child(w, !side)->colour == VNODE_BLACK) {
        child(w, side)->colour = VNODE_BLACK;
        w->colour = VNODE_RED;
        vtree_rotate(tree, w, !side);
        w = child(x->parent, !side);
      }
      w->colour = x->parent->colour;
      x->parent->colour = VNODE_BLACK;
      child(w, !side)->colour = VNODE_BLACK;
      vtree_rotate(tree, x->parent, side);
      x = tree->root;
    }
  }
  x->colour = VNODE_BLACK;
}

}  // namespace

void vtree_init(vtree_t* tree, int32 node_offset, vcompare_t compare, int32 key_offset) {
  tree->sentinel.colour = VNODE_BLACK;
  tree->sentinel.parent = nil(tree);
  tree->sentinel.left = nil(tree);
  tree->sentinel.right = nil(tree);
  tree->root = nil(tree);
  tree->size = 0;
  tree->node_offset = node_offset;
  tree->compare = compare;
  tree->key_offset = key_offset;
  tree->value_size = 0;
}

int32 vtree_get_size(const vtree_t* tree) { return tree->size; }

void vtree_rotate(vtree_t* tree, vnode_t* node, int direction) {
  vnode_t* n = nil(tree);
  vnode_t* up = child(node, !direction);  // the child that rises
  vnode_t* inner = child(up, direction);
  if (direction) node->left = inner;
  else node->right = inner;
  if (inner != n) inner->parent = node;
  vtree_replace_x_with_y(tree, node, up);
  if (direction) up->right = node;
  else up->left = node;
  node->parent = up;
}

void vtree_replace_x_with_y(vtree_t* tree, vnode_t* x, vnode_t* y) {
  vnode_t* p = x->parent;
  if (p == nil(tree)) tree->root = y;
  else if (x == p->left) p->left = y;
  else p->right = y;
  y->parent = p;
}

void vtree_insert_raw(vtree_t* tree, void* element) { linkLeaf(tree, nodeOf(tree, element)); }

int32 vtree_insert(vtree_t* tree, void* element) {
  requireElement(element, 215);
  vnode_t* z = nodeOf(tree, element);
  linkLeaf(tree, z);
  while (z != tree->root && z->parent->colour == VNODE_RED) {
    vnode_t* p = z->parent;
    vnode_t* g = p->parent;
    int side = p == g->left ? 0 : 1;  // the parent's side under the grandparent
    vnode_t* uncle = child(g, !side);
    if (uncle->colour == VNODE_RED) {
      p->colour = VNODE_BLACK;
      uncle->colour = VNODE_BLACK;
      g->colour = VNODE_RED;
      z = g;
      continue;
    }
    if (z == child(p, !side)) {  // inner grandchild: make it the outer one
      z = p;
      vtree_rotate(tree, z, side);
      p = z->parent;
    }
    p->colour = VNODE_BLACK;
    g->colour = VNODE_RED;
    vtree_rotate(tree, g, !side);
  }
  tree->root->colour = VNODE_BLACK;
  return ++tree->size;
}

void* vtree_remove(vtree_t* tree, void* element) {
  requireElement(element, 365);
  vnode_t* n = nil(tree);
  vnode_t* z = nodeOf(tree, element);
  vnode_t* y = (z->left == n || z->right == n) ? z : extreme(tree, z->right, 0);
  vnode_t* x = y->left != n ? y->left : y->right;

  // Splice y out; its only child (or the sentinel) takes its place.
  x->parent = y->parent;
  if (y->parent == n) tree->root = x;
  else if (y == y->parent->left) y->parent->left = x;
  else y->parent->right = x;

  if (y->colour == VNODE_BLACK) removeFixup(tree, x);

  if (y != z) {
    // Elements never move: the successor takes over z's place in the tree.
    y->colour = z->colour;
    y->left = z->left;
    y->right = z->right;
    vtree_replace_x_with_y(tree, z, y);
    if (y->left != n) y->left->parent = y;
    if (y->right != n) y->right->parent = y;
  }
  n->parent = n;
  --tree->size;
  return element;
}

void* vtree_lookup(const vtree_t* tree, const void* key) {
  vnode_t* n = nil(tree);
  vnode_t* at = tree->root;
  while (at != n) {
    int c = tree->compare(key, keyOf(tree, at));
    if (c == 0) return elementOf(tree, at);
    at = c < 0 ? at->left : at->right;
  }
  return nullptr;
}

int vtree_contains(const vtree_t* tree, const void* element) {
  requireElement(element, 283);
  return vtree_lookup(tree, keyOf(tree, nodeOf(tree, element))) ? 1 : 0;
}

void* vtree_remove_by_key(vtree_t* tree, const void* key) {
  void* element = vtree_lookup(tree, key);
  return element ? vtree_remove(tree, element) : nullptr;
}

void* vtree_peek_end(const vtree_t* tree, int direction) {
  return elementOf(tree, extreme(tree, tree->root, direction ? 1 : 0));
}
void* vtree_peek_first(const vtree_t* tree) { return vtree_peek_end(tree, 0); }
void* vtree_peek_last(const vtree_t* tree) { return vtree_peek_end(tree, 1); }

void* vtree_remove_end(vtree_t* tree, int direction) {
  void* element = vtree_peek_end(tree, direction);
  return element ? vtree_remove(tree, element) : nullptr;
}
void* vtree_remove_first(vtree_t* tree) { return vtree_remove_end(tree, 0); }
void* vtree_remove_last(vtree_t* tree) { return vtree_remove_end(tree, 1); }

void* vtree_iterate(const vtree_t* tree, const void* element, int direction) {
  requireElement(element, 331);
  return elementOf(tree, neighbour(tree, nodeOf(tree, element), direction ? 1 : 0));
}
void* vtree_get_next(const vtree_t* tree, const void* element) {
  return vtree_iterate(tree, element, 1);
}
void* vtree_get_prev(const vtree_t* tree, const void* element) {
  return vtree_iterate(tree, element, 0);
}

int vtree_vnode_range_cmp(const vtree_t* tree, const void* low, const void* high,
                          const vnode_t* node) {
  const void* key = keyOf(tree, node);
  if (tree->compare(low, key) > 0) return 1;
  if (tree->compare(high, key) < 0) return -1;
  return 0;
}

void* vtree_iterate_in_range(const vtree_t* tree, const void* low, const void* high,
                             const void* element, int direction) {
  void* next = vtree_iterate(tree, element, direction);
  if (!next) return nullptr;
  const void* key = keyOf(tree, nodeOf(tree, next));
  if (tree->compare(low, key) > 0 || tree->compare(high, key) < 0) return nullptr;
  return next;
}

void* vtree_get_next_in_range(const vtree_t* tree, const void* low, const void* high,
                              const void* element) {
  return vtree_iterate_in_range(tree, low, high, element, 1);
}
void* vtree_get_prev_in_range(const vtree_t* tree, const void* low, const void* high,
                              const void* element) {
  return vtree_iterate_in_range(tree, low, high, element, 0);
}

void* vtree_peek_end_in_range(const vtree_t* tree, const void* low, const void* high,
                              int direction) {
  vnode_t* n = nil(tree);
  vnode_t* at = tree->root;
  while (at != n) {
    int c = vtree_vnode_range_cmp(tree, low, high, at);
    if (c == 0) break;
    at = c > 0 ? at->right : at->left;
  }
  void* element = elementOf(tree, at);
  if (!element) return nullptr;
  while (void* next = vtree_iterate_in_range(tree, low, high, element, direction ? 1 : 0))
    element = next;
  return element;
}

void* vtree_peek_first_in_range(const vtree_t* tree, const void* low, const void* high) {
  return vtree_peek_end_in_range(tree, low, high, 0);
}
void* vtree_peek_last_in_range(const vtree_t* tree, const void* low, const void* high) {
  return vtree_peek_end_in_range(tree, low, high, 1);
}

void vtree_vnode_free(vtree_t* tree, vnode_t* node) {
  if (node == nil(tree)) return;
  vtree_vnode_free(tree, node->left);
  vtree_vnode_free(tree, node->right);
  ufree(elementOf(tree, node));
}

void vtree_free(vtree_t* tree) {
  vtree_vnode_free(tree, tree->root);
  tree->root = nil(tree);
  tree->size = 0;
}

int32 vtree_get_bh(const vtree_t* tree, const vnode_t* node) {
  int32 count = 0;
  for (;;) {
    if (node->colour == VNODE_BLACK) ++count;
    if (node == nil(tree)) return count;
    node = node->left;
  }
}

int vtree_validate_bh(const vtree_t* tree, const vnode_t* node, int32 black_height) {
  int32 own = node->colour == VNODE_BLACK ? 1 : 0;
  if (node == nil(tree)) return black_height == own ? 1 : 0;
  return vtree_validate_bh(tree, node->left, black_height - own) &&
         vtree_validate_bh(tree, node->right, black_height - own);
}

int vtree_validate_node(const vtree_t* tree, const vnode_t* node) {
  vnode_t* n = nil(tree);
  if (node == n) return 1;
  for (const vnode_t* c : {node->left, node->right}) {
    if (c == n) continue;
    if (c->parent != node) return 0;
    if (node->colour == VNODE_RED && c->colour == VNODE_RED) return 0;
    if (!vtree_validate_node(tree, c)) return 0;
  }
  return 1;
}

int vtree_validate(const vtree_t* tree) {
  const vnode_t* root = tree->root;
  if (root == nil(tree)) return tree->size == 0 ? 1 : 0;
  if (root->colour != VNODE_BLACK || root->parent != nil(tree)) return 0;
  if (nil(tree)->colour != VNODE_BLACK) return 0;
  return vtree_validate_node(tree, root) && vtree_validate_bh(tree, root, vtree_get_bh(tree, root));
}

// ---- vset ---------------------------------------------------------------------

void vset_init(vset_t* set, vcompare_t compare, int32 value_size) {
  // The node follows the value at the next offset where its pointers align.
  int32 align = static_cast<int32>(alignof(vnode_t));
  int32 node_offset = (value_size + align - 1) / align * align;
  vtree_init(set, node_offset, compare, -node_offset);
  set->value_size = value_size;
}

int vset_add(vset_t* set, const void* value) {
  if (vtree_lookup(set, value)) return 0;
  void* block = umalloc(static_cast<size_t>(set->node_offset) + sizeof(vnode_t));
  if (!block) return -2;
  std::memcpy(block, value, static_cast<size_t>(set->value_size));
  vtree_insert(set, block);
  return 0;
}

int vset_remove(vset_t* set, const void* value) {
  void* block = vtree_remove_by_key(set, value);
  if (!block) return -1;
  ufree(block);
  return 0;
}

int vset_remove_first(vset_t* set, void* destination) {
  void* block = vtree_remove_first(set);
  if (!block) return -1;
  std::memcpy(destination, block, static_cast<size_t>(set->value_size));
  ufree(block);
  return 0;
}

void vset_remove_all(vset_t* set) { vtree_free(set); }

int vset_contains(const vset_t* set, const void* value) {
  return vtree_lookup(set, value) ? 1 : 0;
}

int32 vset_get_size(const vset_t* set) { return set->size; }

// ---- run-length code ----------------------------------------------------------

int32 run_length_encode(const void* data, int32 length, buffer_t* buffer) {
  const uns8* in = static_cast<const uns8*>(data);
  int32 at = 0;
  for (;;) {
    int32 zeros = 0;
    while (at < length && in[at] == 0 && zeros < 255) ++zeros, ++at;
    int32 start = at;
    int32 literals = 0;
    while (at < length && in[at] != 0 && literals < 127) ++literals, ++at;
    if (literals <= 7 && zeros <= 15) {
      uns8 header = static_cast<uns8>(literals * 16 + zeros);
      buffer_append_uns8(buffer, header);
      if (header == 0) break;  // the data is exhausted
    } else {
      buffer_append_uns8(buffer, static_cast<uns8>(128 + literals));
      buffer_append_uns8(buffer, static_cast<uns8>(zeros));
    }
    // The array append refuses silently; a code cut short must be flagged.
    if (buffer_bytes_remaining(buffer) < literals) buffer->overflow = 1;
    buffer_appendm_uns8(buffer, in + start, literals);
    if (buffer->overflow) break;
  }
  return buffer_get_position(buffer);
}

int32 run_length_decode(buffer_t* buffer, void* destination, int32 size) {
  buffer_t out;
  buffer_init(&out, destination, size, BUFFER_LITTLE_ENDIAN);
  for (;;) {
    uns8 header = 0;
    buffer_read_uns8(buffer, &header);
    if (buffer->overflow || header == 0) break;
    uns8 zeros;
    int32 literals;
    if (header & 0x80) {
      zeros = 0;
      buffer_read_uns8(buffer, &zeros);
      literals = header & 0x7F;
    } else {
      zeros = header & 0x0F;
      literals = (header >> 4) & 0x07;
    }
    if (buffer->overflow) break;
    for (int i = 0; i < zeros; ++i) buffer_append_uns8(&out, 0);
    buffer_copy(buffer, &out, literals);
    if (buffer->overflow) break;
  }
  return out.overflow ? -1 : out.position;
}
