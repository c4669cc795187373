// What the targets of the front end's file formats share: a file presented
// as one block of memory or as a list of segments, and a walk over every
// object of an object file.
#pragma once

#include <cstdint>
#include <vector>

#include "frontend/core/files/vifile.h"

class VIObjFile;

// The bytes cut into segments of `piece` bytes (0: one segment), as the
// segment-list Open takes them; the segments point into `bytes`.
std::vector<VIFile::MemSegm> fuzzSegments(std::vector<uint8_t>& bytes, int piece);

// Reads every object of an open file, its values as `pattern` picks the read
// calls (bit i set: value i is read as a string), following the directory
// when there is one; returns how many objects were read. The walk of one
// level stops at the first read that fails.
int fuzzWalkObjects(VIObjFile& file, uint32_t pattern);
