// VIArray: exactly Size() constructed elements, no room beyond them.
#pragma once

#include "frontend/core/base/vicontainer.h"

// Owns an array whose length changes only through Init, which builds the new elements before
// dropping the old ones, or Clear. Copying is deleted, since two owners would free the same
// storage.
template <typename T>
class VIArray {
 public:
  VIArray() = default;
  ~VIArray() { Clear(); }
  VIArray(const VIArray&) = delete;
  VIArray& operator=(const VIArray&) = delete;

  int Init(int n) {
    if (n < 0) return -1;
    VIRaw<T>* fresh = nullptr;
    // A failed allocation returns before Clear, so the old contents stay as they were.
    if (n > 0 && !(fresh = VIAllocRecords<VIRaw<T>>(n))) return -1;
    for (int i = 0; i < n; ++i) fresh[i].construct();
    Clear();
    m_elements = fresh;
    m_size = n;
    return 0;
  }

  int Init(const VIArray& o) {
    if (&o == this) return 0;
    VIRaw<T>* fresh = nullptr;
    if (o.m_size > 0 && !(fresh = VIAllocRecords<VIRaw<T>>(o.m_size))) return -1;
    for (int i = 0; i < o.m_size; ++i) fresh[i].construct(o[i]);
    Clear();
    m_elements = fresh;
    m_size = o.m_size;
    return 0;
  }

  int Clear() {
    for (int i = 0; i < m_size; ++i) m_elements[i].destroy();
    VIMemFree(m_elements);
    m_elements = nullptr;
    m_size = 0;
    return 0;
  }

  int Size() const { return m_size; }
  // The caller keeps i within 0 to Size() - 1.
  T& operator[](int i) { return m_elements[i].get(); }
  const T& operator[](int i) const { return m_elements[i].get(); }

 private:
  int m_size = 0;
  VIRaw<T>* m_elements = nullptr;
};
