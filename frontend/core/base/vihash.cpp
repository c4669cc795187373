#include "frontend/core/base/vihash.h"

unsigned int VIHashResourceID(const char* name) {
  unsigned int h = 0;
  for (const char* p = name; *p; ++p) {
    // Bytes above 0x7F count as negative, as the resource tools hashed them.
    h = h * 131u + static_cast<unsigned int>(static_cast<int>(static_cast<signed char>(*p)));
  }
  return h;
}

unsigned int VIHashRefID(const char* name) { return VIHashResourceID(name); }
