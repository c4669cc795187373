#include "platform/hostmem.h"

#include <malloc.h>

size_t hostLibcFreeBytes() {
  struct mallinfo2 info = mallinfo2();
  return info.fordblks;
}
