// Questions about the running program's own image.
#pragma once

// True when p lies in a read-only part of the loaded program (its code and
// constant data, string literals included), false for the heap, the stack,
// writable data and anything read from a file or the network.
bool hostIsProgramConstant(const void* p);
