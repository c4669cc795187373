// VIVector: a growable array; elements 0 to Size()-1 are live, and the
// storage doubles when it is full.
#pragma once

#include "frontend/core/base/vicontainer.h"

template <typename T>
class VIVector {
 public:
  VIVector() = default;
  ~VIVector() { Clear(); }
  VIVector(const VIVector&) = delete;
  VIVector& operator=(const VIVector&) = delete;

  int Init(int n) {
    if (n < 0) return -1;
    VIRaw<T>* fresh = nullptr;
    if (n > 0 && !(fresh = VIAllocRecords<VIRaw<T>>(n))) return -1;
    Clear();
    m_elements = fresh;
    m_capacity = n;
    return 0;
  }

  int Init(const VIVector& o) {
    if (&o == this) return 0;
    VIRaw<T>* fresh = nullptr;
    if (o.m_capacity > 0 && !(fresh = VIAllocRecords<VIRaw<T>>(o.m_capacity))) return -1;
    for (int i = 0; i < o.m_count; ++i) fresh[i].construct(o[i]);
    Clear();
    m_elements = fresh;
    m_capacity = o.m_capacity;
    m_count = o.m_count;
    return 0;
  }

  // Empties the vector with room for at least n; storage already large
  // enough is kept, so that a list refilled every frame stores nothing new.
  int Reset(int n) {
    if (n < 0) return -1;
    if (m_capacity < n) return Init(n);
    for (int i = 0; i < m_count; ++i) m_elements[i].destroy();
    m_count = 0;
    return 0;
  }

  // Appends a copy of v; v may be an element of this vector.
  int Add(const T& v) { return place(v); }
  int Add() { return place(); }

  int Clear() {
    for (int i = 0; i < m_count; ++i) m_elements[i].destroy();
    VIMemFree(m_elements);
    m_elements = nullptr;
    m_count = m_capacity = 0;
    return 0;
  }

  int Size() const { return m_count; }
  int Capacity() const { return m_capacity; }
  T& operator[](int i) { return m_elements[i].get(); }
  const T& operator[](int i) const { return m_elements[i].get(); }

 private:
  template <typename... A>
  int place(const A&... v) {
    if (m_count < m_capacity) {
      m_elements[m_count].construct(v...);
      return m_count++;
    }
    int capacity = VIGrownCapacity(m_capacity, 1);
    VIRaw<T>* fresh = capacity > 0 ? VIAllocRecords<VIRaw<T>>(capacity) : nullptr;
    if (!fresh) return -1;
    for (int i = 0; i < m_count; ++i) fresh[i].construct(m_elements[i].get());
    // Built before the old storage goes, so v may live in it.
    fresh[m_count].construct(v...);
    for (int i = 0; i < m_count; ++i) m_elements[i].destroy();
    VIMemFree(m_elements);
    m_elements = fresh;
    m_capacity = capacity;
    return m_count++;
  }

  int m_count = 0;
  int m_capacity = 0;
  VIRaw<T>* m_elements = nullptr;
};
