// The 32-bit name hash that identifies resources (the resource dictionary's
// key) and named references inside scene objects.
#pragma once

// h = h * 131 + c over the name's bytes taken as signed, wrapping at 32 bits.
unsigned int VIHashResourceID(const char* name);
unsigned int VIHashRefID(const char* name);
