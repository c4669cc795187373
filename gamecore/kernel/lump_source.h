// The glob load and the partial load with the file they read given: the
// loads in lump.h read the disc; these let the same readers be driven from
// elsewhere (a file in memory).
#pragma once

#include <functional>

// A file the loads read: its size in bytes (false when there is no such
// file) and `bytes` of it from `offset` into `to`.
struct LumpFileSource {
  std::function<bool(int* fileSize)> size;
  std::function<void(void* to, int bytes, int offset)> read;
};

void lumpLoadGlobFrom(const char* glob, const LumpFileSource& file);
void* lumpPartialLoadFrom(const char* lump, const char* name, const LumpFileSource& file);
