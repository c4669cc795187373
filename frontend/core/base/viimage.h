// The front end's program image as the game core sees it when it hands the
// machine over: the range of main memory the image occupies while it runs, and
// its table of constructors, which run once at the start of every visit (the
// front end's state starts afresh each time; nothing of a visit survives it).
#pragma once

#include <cstdint>

using VIConstructor = void (*)();

// Main-memory addresses of the image's first byte (the 16 MB mark) and of the
// byte after its end.
extern const uint32_t _klvstart;
extern const uint32_t _klvend;

// The constructors, in registration order: from _klvctorsstart up to, not
// including, _klvctorsend.
constexpr int kVIMaxConstructors = 256;
extern VIConstructor* const _klvctorsstart;
extern VIConstructor* _klvctorsend;

// Registers a constructor at static initialisation:
//   static VIConstructorEntry resetScreens(&ResetScreens);
// More than kVIMaxConstructors is a fatal stop.
struct VIConstructorEntry {
  explicit VIConstructorEntry(VIConstructor constructor);
};

// The end-of-visit functions, in registration order, run once the front end
// has returned and before the core takes back the memory it lent: state the
// front end keeps in statics from call to call (caches, free lists) lets go
// of what it holds, so that nothing points into the lent memory afterwards.
// Registered as the constructors are; more than kVIMaxDestructors is a fatal
// stop.
constexpr int kVIMaxDestructors = 64;
extern VIConstructor* const _klvdtorsstart;
extern VIConstructor* _klvdtorsend;
struct VIDestructorEntry {
  explicit VIDestructorEntry(VIConstructor destructor);
};
