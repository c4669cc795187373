// The I/O processor's 2 MB of memory, as far as the main processor sees it:
// blocks are taken and given back by address, the game reports the largest
// free block and the total free memory at fixed points, and devices (the disc
// drive) write into it through hostIopPointer.
#pragma once

#include <cstdint>

constexpr uint32_t kIopMemorySize = 0x200000;   // 2 MB
constexpr uint32_t kIopUserStart = 0x80000;     // below: the processor's own kernel
constexpr uint32_t kIopBlockGranule = 256;      // blocks are taken in these units

// Takes a block of at least size bytes (first fit, lowest address); returns
// its I/O-processor address, or 0 when no free range is large enough.
uint32_t hostIopAlloc(uint32_t size);
// Gives back the block taken at that address; other addresses are ignored.
void hostIopFree(uint32_t address);
// Largest free range and total free bytes.
uint32_t hostIopMaxFreeBlock();
uint32_t hostIopTotalFree();
// Gives every block back (an I/O-processor reboot).
void hostIopMemoryReset();

// Host pointer to [address, address + size) of the memory, or null when any
// of it lies outside the 2 MB.
uint8_t* hostIopPointer(uint32_t address, uint32_t size);
