// The unread rest of one leaf of a scene file, taken in one read into the
// parser's scratch buffer and then value by value. Every take is checked
// against what the body holds: a record that declares more than it carries
// fails its take instead of reading past it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "frontend/core/base/vibytes.h"

class VIESFBody {
 public:
  VIESFBody() = default;

  void Set(unsigned char *data, size_t size) {
    p = data;
    end = data + size;
  }
  size_t Left() const { return static_cast<size_t>(end - p); }
  unsigned char *Here() const { return p; }

  bool Take(size_t n, unsigned char *&at) {
    if (Left() < n) return false;
    at = p;
    p += n;
    return true;
  }
  bool Skip(size_t n) {
    unsigned char *at;
    return Take(n, at);
  }
  template <typename T>
  bool Get(T &v) {
    unsigned char *at;
    if (!Take(sizeof(T), at)) return false;
    v = VILoadLE<T>(at);
    return true;
  }

 private:
  unsigned char *p = nullptr;
  unsigned char *end = nullptr;
};
