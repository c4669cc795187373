#include "frontend/core/base/viimage.h"

#include "frontend/core/base/viassert.h"

namespace {
// The image's code and data: 3 MB from the 16 MB mark.
constexpr uint32_t kImageStart = 0x1000000;
constexpr uint32_t kImageBytes = 0x300000;

// Constant-initialised, so registrations from any file's static
// initialisation find the table ready.
VIConstructor constructors[kVIMaxConstructors];
VIConstructor destructors[kVIMaxDestructors];
}  // namespace

const uint32_t _klvstart = kImageStart;
const uint32_t _klvend = kImageStart + kImageBytes;

VIConstructor* const _klvctorsstart = constructors;
VIConstructor* _klvctorsend = constructors;
VIConstructor* const _klvdtorsstart = destructors;
VIConstructor* _klvdtorsend = destructors;

VIConstructorEntry::VIConstructorEntry(VIConstructor constructor) {
  VIASSERT(_klvctorsend < constructors + kVIMaxConstructors);
  *_klvctorsend++ = constructor;
}

VIDestructorEntry::VIDestructorEntry(VIConstructor destructor) {
  VIASSERT(_klvdtorsend < destructors + kVIMaxDestructors);
  *_klvdtorsend++ = destructor;
}
