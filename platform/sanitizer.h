// Marks for the address sanitizer: memory the host layer or the engine keeps
// on its own (not the C library's heap) is made unreadable where nothing may
// touch it, so that a stray access is reported like one of the C library's.
// Without the sanitizer the marks compile to nothing.
#pragma once

#if defined(__has_include)
#if __has_include(<sanitizer/asan_interface.h>)
#include <sanitizer/asan_interface.h>
#endif
#endif
#ifndef ASAN_POISON_MEMORY_REGION
#define ASAN_POISON_MEMORY_REGION(addr, size) ((void)(addr), (void)(size))
#endif
#ifndef ASAN_UNPOISON_MEMORY_REGION
#define ASAN_UNPOISON_MEMORY_REGION(addr, size) ((void)(addr), (void)(size))
#endif
