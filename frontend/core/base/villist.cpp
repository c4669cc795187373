/*
 * Links and unlinks nodes between a list's two pseudo-nodes, which spare insertion and removal any
 * special case at the ends. Additions all go through InsertAfter and removals through Remove;
 * walks use Next, which turns the tail pseudo-node into null. Lengths and positions are counted by
 * walking, since no count is stored.
 */
#include "frontend/core/base/villist.h"

#include <utility>

#include "frontend/core/base/vihash.h"

// ---- VILNode -------------------------------------------------------------------

void VILNode::Remove() {
  if (succ && pred) {
    pred->succ = succ;
    succ->pred = pred;
  }
  // Null links mark the node as unlinked, so a second Remove does nothing.
  succ = pred = nullptr;
}

// The node's old links are overwritten, not followed, so a node still in a list must be removed
// first.
void VILNode::InsertAfter(VILLink* after) {
  if (!after->succ) after = after->pred;  // the tail pseudo-node: go last
  succ = after->succ;
  pred = after;
  after->succ->pred = this;
  after->succ = this;
}

int VILNode::Index() const {
  int n = 0;
  for (const VILLink* p = pred; p && p->pred; p = p->pred) ++n;
  return n;
}

VILLink* VILNode::List() {
  VILLink* p = this;
  while (p->pred) p = p->pred;
  return p;
}

void VILNode::SetName(const char* name) { nameId = VIHashRefID(name); }

VILNode* VILNode::Next() const {
  // A neighbour without a succ is the tail pseudo-node, a bare VILLink that must not be cast to
  // VILNode.
  return (succ && succ->succ) ? static_cast<VILNode*>(succ) : nullptr;
}

VILNode* VILNode::Prev() const {
  return (pred && pred->pred) ? static_cast<VILNode*>(pred) : nullptr;
}

// ---- VILList -------------------------------------------------------------------

void VILList::Init() {
  succ = &m_tail;
  pred = nullptr;
  m_tail.succ = nullptr;
  m_tail.pred = this;
}

VILNode* VILList::First() const { return IsEmpty() ? nullptr : static_cast<VILNode*>(succ); }

VILNode* VILList::Last() const {
  return IsEmpty() ? nullptr : static_cast<VILNode*>(m_tail.pred);
}

void VILList::AddHead(VILNode* n) {
  if (n) n->InsertAfter(this);
}

void VILList::AddTail(VILNode* n) {
  // In an empty list m_tail.pred is the list itself, so the node lands between the two
  // pseudo-nodes.
  if (n) n->InsertAfter(m_tail.pred);
}

VILNode* VILList::RemHead() {
  VILNode* n = First();
  if (n) n->Remove();
  return n;
}

VILNode* VILList::RemTail() {
  VILNode* n = Last();
  if (n) n->Remove();
  return n;
}

void VILList::PriorityInsert(VILNode* n, int mode) {
  if (mode == 0 || mode == 1) {
    for (VILNode* c = First(); c; c = c->Next()) {
      // Stops at the first node that must not precede n. With mode 0 and priorities 1, 3, 5, a new
      // 3 goes in front of the old 3; if nothing stops the walk, n goes last.
      if ((mode == 0 && c->priority >= n->priority) || (mode == 1 && c->priority <= n->priority)) {
        n->InsertAfter(c->pred);
        return;
      }
    }
  }
  AddTail(n);
}

void VILList::Reverse() {
  VILNode* first = First();
  VILNode* last = Last();
  if (first == last) return;  // fewer than two
  for (VILLink* p = first; p != &m_tail;) {
    // Saved before the swap, after which succ leads backwards.
    VILLink* following = p->succ;
    std::swap(p->succ, p->pred);
    p = following;
  }
  // The swap left the end nodes pointing at the wrong pseudo-nodes, so both ends are joined up
  // again here.
  first->succ = &m_tail;
  last->pred = this;
  succ = last;
  m_tail.pred = first;
}

int VILList::Length() const {
  int n = 0;
  for (VILNode* c = First(); c; c = c->Next()) ++n;
  return n;
}

int VILList::Index(const VILNode* n) const {
  int i = 0;
  for (VILNode* c = First(); c; c = c->Next(), ++i) {
    if (c == n) return i;
  }
  return -1;
}

VILNode* VILList::Node(int i) const {
  if (i < 0) return nullptr;
  VILNode* c = First();
  for (; c && i > 0; --i) c = c->Next();
  return c;
}

VILNode* VILList::Find(const char* name) const { return Find(VIHashRefID(name)); }

VILNode* VILList::Find(unsigned int id) const {
  for (VILNode* c = First(); c; c = c->Next()) {
    if (c->nameId == id) return c;
  }
  return nullptr;
}
