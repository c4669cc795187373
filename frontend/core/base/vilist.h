// VIList: a doubly linked list with one node per element. A position is the
// node's address, carried whole in a VIListPos; End() is a value no node
// address can take.
#pragma once

#include <cstdint>

#include "frontend/core/base/vicontainer.h"

typedef intptr_t VIListPos;

template <typename T>
class VIList {
 public:
  VIList() = default;
  ~VIList() { Clear(); }
  VIList(const VIList&) = delete;
  VIList& operator=(const VIList&) = delete;

  int Init() { return Clear(); }

  VIListPos Add(const T& v) { return append(newNode(v)); }
  VIListPos Add() { return append(newNode()); }

  // Before `before`; End() appends and returns what Add returns, otherwise
  // the result is 0, or -1 when no node can be had.
  VIListPos Insert(const T& v, VIListPos before) {
    if (before == End()) return Add(v);
    Node* n = newNode(v);
    if (!n) return -1;
    Node* b = node(before);
    n->next = b;
    n->prev = b->prev;
    if (b->prev) {
      b->prev->next = n;
    } else {
      m_head = n;
    }
    b->prev = n;
    ++m_count;
    return 0;
  }

  VIListPos Erase(VIListPos p) {
    Node* n = node(p);
    Node* following = n->next;
    if (n->prev) {
      n->prev->next = n->next;
    } else {
      m_head = n->next;
    }
    if (n->next) {
      n->next->prev = n->prev;
    } else {
      m_tail = n->prev;
    }
    freeNode(n);
    --m_count;
    return pos(following);
  }

  VIListPos Begin() const { return pos(m_head); }
  VIListPos Next(VIListPos p) const { return pos(node(p)->next); }
  VIListPos End() const { return 0x7FFFFFFF; }
  int Size() const { return m_count; }

  int Clear() {
    for (Node* n = m_head; n;) {
      Node* following = n->next;
      freeNode(n);
      n = following;
    }
    m_head = m_tail = nullptr;
    m_count = 0;
    return 0;
  }

  T& operator[](VIListPos p) { return node(p)->value.get(); }
  const T& operator[](VIListPos p) const { return node(p)->value.get(); }

 private:
  struct Node {
    VIRaw<T> value;
    Node* next;
    Node* prev;
  };

  static Node* node(VIListPos p) { return reinterpret_cast<Node*>(p); }
  VIListPos pos(Node* n) const { return n ? reinterpret_cast<VIListPos>(n) : End(); }

  template <typename... A>
  static Node* newNode(const A&... v) {
    Node* n = VIAllocRecords<Node>(1);
    if (n) n->value.construct(v...);
    return n;
  }

  static void freeNode(Node* n) {
    n->value.destroy();
    VIMemFree(n);
  }

  VIListPos append(Node* n) {
    if (!n) return -1;
    n->next = nullptr;
    n->prev = m_tail;
    if (m_tail) {
      m_tail->next = n;
    } else {
      m_head = n;
    }
    m_tail = n;
    ++m_count;
    return reinterpret_cast<VIListPos>(n);
  }

  int m_count = 0;
  Node* m_head = nullptr;
  Node* m_tail = nullptr;
};
