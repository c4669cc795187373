// The engine's heap and block pools mark free bytes unreadable under the
// address sanitizer. A test that looks at free bytes on purpose (their fill,
// a merged header) makes them readable first; elsewhere this does nothing.
#pragma once

#include <cstddef>

#if defined(__has_include)
#if __has_include(<sanitizer/asan_interface.h>)
#include <sanitizer/asan_interface.h>
#endif
#endif

#if defined(__SANITIZE_ADDRESS__)
#define TEST_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TEST_UNDER_ASAN 1
#endif
#endif
#ifndef TEST_UNDER_ASAN
#define TEST_UNDER_ASAN 0
#endif

inline void makeReadable(const void* p, size_t n) {
#if TEST_UNDER_ASAN
  ASAN_UNPOISON_MEMORY_REGION(p, n);
#else
  (void)p;
  (void)n;
#endif
}

// Marks p unreadable again after a look made readable with makeReadable.
inline void makeUnreadable(const void* p, size_t n) {
#if TEST_UNDER_ASAN
  ASAN_POISON_MEMORY_REGION(p, n);
#else
  (void)p;
  (void)n;
#endif
}

// True when the sanitizer reports an access to p (always false without it).
inline bool markedUnreadable(const void* p) {
#if TEST_UNDER_ASAN
  return __asan_address_is_poisoned(p) != 0;
#else
  (void)p;
  return false;
#endif
}
