/*
 * Finds the host's byte order once, during static initialisation, and holds the expansion flags.
 */
#include "frontend/core/base/viendian.h"

#include <cstring>

namespace {
int hostByteOrder() {
  int one = 1;
  unsigned char first;
  std::memcpy(&first, &one, 1);
  return first == 1 ? 1 : 2;
}
}  // namespace

int VIEndian = hostByteOrder();
unsigned int gExpansionFlags = 1;

void VIBufferSwap(int n, unsigned char* p) {
  // The indexes close in from both ends, so an odd n leaves its middle byte alone.
  for (int i = 0, j = n - 1; i < j; ++i, --j) {
    unsigned char t = p[i];
    p[i] = p[j];
    p[j] = t;
  }
}

unsigned int VIGetExpansionFlags() { return gExpansionFlags; }

void VISetExpansionFlags(unsigned int flags) { gExpansionFlags = flags; }
