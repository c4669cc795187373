/*
 * Keeps the I/O processor's memory as one byte array plus a table of taken blocks. Free space is
 * not stored: the allocator and both free-space queries work it out by walking the gaps between
 * blocks.
 */
#include "platform/iop/iop_memory.h"

#include <map>
#include <vector>

#include "platform/hostmem.h"

namespace {

// address -> size of every taken block
std::map<uint32_t, uint32_t>& taken() {
  static std::map<uint32_t, uint32_t> blocks;
  return blocks;
}

// Calls f(start, size) for every free range in address order.
template <class F>
void forEachFreeRange(F f) {
  // The first address not yet covered; a block that starts beyond it leaves a gap, and the last
  // gap runs to the end of memory.
  uint32_t at = kIopUserStart;
  for (const auto& [address, size] : taken()) {
    if (address > at) f(at, address - at);
    at = address + size;
  }
  if (kIopMemorySize > at) f(at, kIopMemorySize - at);
}

// The memory's bytes, zero at start.
std::vector<uint8_t>& memoryBytes() {
  static std::vector<uint8_t> bytes(kIopMemorySize, 0);
  return bytes;
}

}  // namespace

uint8_t* hostIopPointer(uint32_t address, uint32_t size) {
  HostAllocScope hostAllocScope;
  // Subtracting avoids the wrap that address + size could suffer in 32 bits.
  if (address > kIopMemorySize || size > kIopMemorySize - address) return nullptr;
  return memoryBytes().data() + address;
}

uint32_t hostIopAlloc(uint32_t size) {
  HostAllocScope hostAllocScope;
  if (size == 0 || size > kIopMemorySize) return 0;
  // Rounds up to whole granules: 1 and 256 both take 256 bytes, 300 takes 512.
  uint32_t want = (size + kIopBlockGranule - 1) / kIopBlockGranule * kIopBlockGranule;
  uint32_t found = 0;
  forEachFreeRange([&](uint32_t start, uint32_t length) {
    // Zero can mean "nothing found yet" because every range starts at kIopUserStart or above.
    if (found == 0 && length >= want) found = start;
  });
  // Inserted only after the walk, which iterates over this same table.
  if (found != 0) taken()[found] = want;
  return found;
}

void hostIopFree(uint32_t address) {
  HostAllocScope hostAllocScope;
  taken().erase(address);
}

uint32_t hostIopMaxFreeBlock() {
  HostAllocScope hostAllocScope;
  uint32_t best = 0;
  forEachFreeRange([&](uint32_t, uint32_t length) {
    if (length > best) best = length;
  });
  return best;
}

uint32_t hostIopTotalFree() {
  HostAllocScope hostAllocScope;
  uint32_t total = 0;
  forEachFreeRange([&](uint32_t, uint32_t length) { total += length; });
  return total;
}

void hostIopMemoryReset() {
  HostAllocScope hostAllocScope;
  // Only the block table is emptied; the bytes keep their contents.
  taken().clear();
}
