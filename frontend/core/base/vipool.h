// VIPool: elements in slots of one array, addressed by integer handles that
// stay valid for an element's whole life. Slots in use form a doubly linked
// use chain (the iteration order); free slots form a chain of their own, and
// the most recently freed slot is reused first. When no slot is free the array
// doubles, every slot keeping its index.
#pragma once

#include "frontend/core/base/vicontainer.h"

template <typename T>
class VIPool {
 public:
  struct Slot {
    VIRaw<T> value;
    int next;  // use chain: the following handle, -1 at the tail; free chain: next free slot
    int prev;  // use chain: the preceding handle, -1 at the head; -2 marks a free slot
  };

  VIPool() = default;
  ~VIPool() { Clear(); }
  VIPool(const VIPool&) = delete;
  VIPool& operator=(const VIPool&) = delete;

  int Init(int n) {
    if (n < 0) return -1;
    Slot* fresh = nullptr;
    if (n > 0 && !(fresh = VIAllocRecords<Slot>(n))) return -1;
    Clear();
    m_slots = fresh;
    m_capacity = n;
    chainFree(0);
    return 0;
  }

  // An exact copy: same slots, same chains, so handles are the same in both.
  int Init(const VIPool& o) {
    if (&o == this) return 0;
    Slot* fresh = nullptr;
    if (o.m_capacity > 0 && !(fresh = VIAllocRecords<Slot>(o.m_capacity))) return -1;
    Clear();
    for (int i = 0; i < o.m_capacity; ++i) {
      fresh[i].next = o.m_slots[i].next;
      fresh[i].prev = o.m_slots[i].prev;
      if (o.m_slots[i].prev != kFree) fresh[i].value.construct(o.m_slots[i].value.get());
    }
    m_slots = fresh;
    m_capacity = o.m_capacity;
    m_count = o.m_count;
    m_freeHead = o.m_freeHead;
    m_head = o.m_head;
    m_tail = o.m_tail;
    return 0;
  }

  int Clear() {
    for (int h = m_head; h != -1; h = m_slots[h].next) m_slots[h].value.destroy();
    VIMemFree(m_slots);
    m_slots = nullptr;
    m_count = m_capacity = 0;
    m_freeHead = m_head = m_tail = -1;
    return 0;
  }

  int Add(const T& v) { return Insert(v, End()); }

  int Insert(const T& v, int before) {
    int h;
    if (m_freeHead == -1) {
      h = growAndPlace(v);
      if (h < 0) return -1;
    } else {
      h = m_freeHead;
      m_freeHead = m_slots[h].next;
      m_slots[h].value.construct(v);
    }
    link(h, before);
    ++m_count;
    return h;
  }

  int Erase(int h) {
    int following = m_slots[h].next;
    unlink(h);
    m_slots[h].value.destroy();
    m_slots[h].prev = kFree;
    m_slots[h].next = m_freeHead;
    m_freeHead = h;
    --m_count;
    return following == -1 ? End() : following;
  }

  int MoveToLast(int h) {
    if (h == m_tail) return h;
    unlink(h);
    link(h, End());
    return h;
  }

  int Begin() const { return m_head == -1 ? End() : m_head; }
  int Next(int h) const { return m_slots[h].next == -1 ? End() : m_slots[h].next; }
  // Prev(End()) is the tail (-1 when empty); -1 before the first element.
  int Prev(int h) const { return h == End() ? m_tail : m_slots[h].prev; }
  int End() const { return 0x7FFFFFFF; }
  // Whether h names an element now (any int may be asked).
  bool IsUsed(int h) const { return h >= 0 && h < m_capacity && m_slots[h].prev != kFree; }
  int Size() const { return m_count; }
  int Capacity() const { return m_capacity; }

  T& operator[](int h) { return m_slots[h].value.get(); }
  const T& operator[](int h) const { return m_slots[h].value.get(); }

 private:
  static constexpr int kFree = -2;

  // Chains slots from..capacity-1 as free, in ascending order.
  void chainFree(int from) {
    for (int i = from; i < m_capacity; ++i) {
      m_slots[i].prev = kFree;
      m_slots[i].next = i + 1 < m_capacity ? i + 1 : -1;
    }
    m_freeHead = from < m_capacity ? from : -1;
  }

  // Doubles the array (every slot in use then) and builds v in the first new
  // slot before the old array goes, so v may be an element of this pool.
  int growAndPlace(const T& v) {
    int capacity = VIGrownCapacity(m_capacity, 1);
    Slot* fresh = capacity > 0 ? VIAllocRecords<Slot>(capacity) : nullptr;
    if (!fresh) return -1;
    for (int i = 0; i < m_count; ++i) {
      fresh[i].next = m_slots[i].next;
      fresh[i].prev = m_slots[i].prev;
      fresh[i].value.construct(m_slots[i].value.get());
    }
    int h = m_count;
    fresh[h].value.construct(v);
    for (int i = 0; i < m_count; ++i) m_slots[i].value.destroy();
    VIMemFree(m_slots);
    m_slots = fresh;
    m_capacity = capacity;
    chainFree(h + 1);
    return h;
  }

  void link(int h, int before) {
    if (before == End()) {
      m_slots[h].prev = m_tail;
      m_slots[h].next = -1;
      if (m_tail != -1) {
        m_slots[m_tail].next = h;
      } else {
        m_head = h;
      }
      m_tail = h;
      return;
    }
    int p = m_slots[before].prev;
    m_slots[h].next = before;
    m_slots[h].prev = p;
    m_slots[before].prev = h;
    if (p == -1) {
      m_head = h;
    } else {
      m_slots[p].next = h;
    }
  }

  void unlink(int h) {
    int n = m_slots[h].next, p = m_slots[h].prev;
    if (p == -1) {
      m_head = n;
    } else {
      m_slots[p].next = n;
    }
    if (n == -1) {
      m_tail = p;
    } else {
      m_slots[n].prev = p;
    }
  }

  int m_count = 0;
  int m_capacity = 0;
  Slot* m_slots = nullptr;
  int m_freeHead = -1;
  int m_head = -1;
  int m_tail = -1;
};
