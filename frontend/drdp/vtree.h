// The transport's containers: an intrusive sorted list (vlist), an intrusive
// red-black tree with range queries (vtree), a set of small fixed-size values
// on the tree (vset), and the run-length code of zero bytes that state
// snapshots travel in.
//
// An element can sit in several containers at once: each container is told
// where its link or node lies inside the element and where the element's key
// lies, counted from that link or node. Comparison functions receive the key
// being inserted or sought first.
#pragma once

#include <cstdint>

#include "frontend/drdp/buffer.h"

typedef int (*vcompare_t)(const void* a, const void* b);

// Wrap-around comparisons for sequence numbers, times and identifiers: the
// sign of (a - b) taken as a signed number of the same width.
int uns16_cmp(const void* a, const void* b);
int uns32_cmp(const void* a, const void* b);
int uns64_cmp(const void* a, const void* b);

// ---- vlist ------------------------------------------------------------------

struct vlink_t {
  vlink_t* next;
  vlink_t* prev;
};

struct vlist_t {
  vlink_t* head;
  vlink_t* tail;
  int32 size;
  int32 link_offset;  // where the link lies inside an element
  vcompare_t compare;
  int32 key_offset;   // where the key lies, counted from the link
};

void vlist_init(vlist_t* list, int32 link_offset, vcompare_t compare, int32 key_offset);
int32 vlist_insert(vlist_t* list, void* element);
int32 vlist_add_head(vlist_t* list, void* element);
int32 vlist_add_tail(vlist_t* list, void* element);
void vlist_replace(vlist_t* list, void* old_element, void* new_element);
void* vlist_remove(vlist_t* list, void* element);
void* vlist_remove_head(vlist_t* list);
void* vlist_remove_tail(vlist_t* list);
void* vlist_peek_head(const vlist_t* list);
void* vlist_peek_tail(const vlist_t* list);
int32 vlist_get_size(const vlist_t* list);
void* vlist_get_next(const vlist_t* list, void* element);
void* vlist_get_prev(const vlist_t* list, void* element);
int vlist_contains(const vlist_t* list, const void* element);
void* vlist_lookup(const vlist_t* list, const void* key);
int vlist_remove_by_key(vlist_t* list, const void* key);

// ---- vtree ------------------------------------------------------------------

enum { VNODE_BLACK = 0, VNODE_RED = 1 };

struct vnode_t {
  int32 colour;
  vnode_t* parent;
  vnode_t* left;
  vnode_t* right;
};

// Must not be moved once initialised: its sentinel stands for every missing
// child and for the root's parent.
struct vtree_t {
  vnode_t* root;
  int32 size;
  int32 node_offset;  // where the node lies inside an element
  vcompare_t compare;
  int32 key_offset;   // where the key lies, counted from the node
  int32 value_size;   // for a vset: the bytes of one value; 0 otherwise
  vnode_t sentinel;
};

void vtree_init(vtree_t* tree, int32 node_offset, vcompare_t compare, int32 key_offset);
int32 vtree_get_size(const vtree_t* tree);
int32 vtree_insert(vtree_t* tree, void* element);
void* vtree_remove(vtree_t* tree, void* element);
void* vtree_lookup(const vtree_t* tree, const void* key);
int vtree_contains(const vtree_t* tree, const void* element);
void* vtree_remove_by_key(vtree_t* tree, const void* key);

void* vtree_peek_first(const vtree_t* tree);
void* vtree_peek_last(const vtree_t* tree);
void* vtree_peek_end(const vtree_t* tree, int direction);  // 0 smallest, 1 greatest
void* vtree_remove_first(vtree_t* tree);
void* vtree_remove_last(vtree_t* tree);
void* vtree_remove_end(vtree_t* tree, int direction);
void* vtree_get_next(const vtree_t* tree, const void* element);
void* vtree_get_prev(const vtree_t* tree, const void* element);
void* vtree_iterate(const vtree_t* tree, const void* element, int direction);  // 1 after, 0 before

void* vtree_peek_first_in_range(const vtree_t* tree, const void* low, const void* high);
void* vtree_peek_last_in_range(const vtree_t* tree, const void* low, const void* high);
void* vtree_peek_end_in_range(const vtree_t* tree, const void* low, const void* high,
                              int direction);
void* vtree_get_next_in_range(const vtree_t* tree, const void* low, const void* high,
                              const void* element);
void* vtree_get_prev_in_range(const vtree_t* tree, const void* low, const void* high,
                              const void* element);
void* vtree_iterate_in_range(const vtree_t* tree, const void* low, const void* high,
                             const void* element, int direction);
// Positive when the node's key is below low, -1 when above high, 0 inside.
int vtree_vnode_range_cmp(const vtree_t* tree, const void* low, const void* high,
                          const vnode_t* node);

// Frees every element (children before parents) with the allocation wrapper;
// the tree must be initialised again before it is used.
void vtree_free(vtree_t* tree);
void vtree_vnode_free(vtree_t* tree, vnode_t* node);

void vtree_replace_x_with_y(vtree_t* tree, vnode_t* x, vnode_t* y);
void vtree_rotate(vtree_t* tree, vnode_t* node, int direction);  // 0 left, 1 right
void vtree_insert_raw(vtree_t* tree, void* element);

// Checks for tests: 1 when sound, 0 when not. vtree_validate checks parent
// links, colours and black heights of the whole tree.
int vtree_validate(const vtree_t* tree);
int vtree_validate_node(const vtree_t* tree, const vnode_t* node);
int vtree_validate_bh(const vtree_t* tree, const vnode_t* node, int32 black_height);
int32 vtree_get_bh(const vtree_t* tree, const vnode_t* node);

// ---- vset -------------------------------------------------------------------

// Each value lives in its own block: the value (its own key) first, the node
// behind it (at the value size rounded up to the node's alignment).
typedef vtree_t vset_t;

void vset_init(vset_t* set, vcompare_t compare, int32 value_size);
int vset_add(vset_t* set, const void* value);         // 0, or -2 without memory
int vset_remove(vset_t* set, const void* value);      // 0, or -1 when absent
int vset_remove_first(vset_t* set, void* destination);  // 0, or -1 when empty
void vset_remove_all(vset_t* set);
int vset_contains(const vset_t* set, const void* value);
int32 vset_get_size(const vset_t* set);

// ---- run-length code of zero bytes --------------------------------------

// Appends the code of the data and returns the buffer's position afterwards.
int32 run_length_encode(const void* data, int32 length, buffer_t* buffer);
// Decodes one code from the buffer's position into the destination. Returns
// the bytes written, or -1 when the code stood for more than the destination
// holds (what fits is written). A truncated code ends decoding with the
// source's overflow flag set.
int32 run_length_decode(buffer_t* buffer, void* destination, int32 size);
