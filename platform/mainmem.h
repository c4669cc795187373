// The console's 32 MB of main memory, held on the host as one arena whose
// addresses are 32 bits wide. Everything the game keeps at a 32-bit address
// (heap blocks, DMA data, references inside fixed-size records) lives here.
// Address 0 is never handed out and means null, so zero-filled records stay
// empty; the first megabyte belongs to the console's kernel.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint32_t kMainMemorySize = 0x2000000;  // 32 MB
constexpr uint32_t kMainMemoryUserStart = 0x100000;

// The arena's first byte (main-memory address 0). Mapped on first use,
// zero-filled, never released.
uint8_t* hostMainMemBase();

// True when [p, p + size) lies inside the arena.
bool hostInMainMemory(const void* p, size_t size = 1);

// Host pointer -> main-memory address: 0 for null; a pointer outside the
// arena is a fatal stop (it has no 32-bit address).
uint32_t hostMainMemAddress(const void* p);

// Main-memory address -> host pointer: null for 0; an address beyond the
// arena is a fatal stop.
void* hostMainMemPointer(uint32_t address);
// The same for a range: [address, address + size) must lie inside the arena
// (a fatal stop otherwise); null for address 0.
void* hostMainMemPointer(uint32_t address, uint32_t size);

template <class T>
T* hostMainMemAt(uint32_t address) {
  return static_cast<T*>(hostMainMemPointer(address));
}

// ---- blocks taken by the core -------------------------------------------------
// On the console the core takes its heap's memory from the C library in one
// block. Here such a block is a range of the arena, recorded so that it can be
// resized in place later.

// Takes [address, address + size); fatal when it leaves main memory, starts in
// the kernel's megabyte or overlaps a block already taken.
void* hostMainMemTake(uint32_t address, uint32_t size);
// Size of the taken block that starts at p, or 0 when none starts there.
uint32_t hostMainMemTakenSize(const void* block);
// Moves the block's end so that it holds size bytes; its start stays. False
// (and nothing changes) when no block starts there, or the new end would leave
// main memory or run into the next taken block.
bool hostMainMemResize(void* block, uint32_t size);
// Gives the block back; nothing happens when no block starts there.
void hostMainMemRelease(void* block);

// ---- static data with main-memory addresses ------------------------------------
// On the console the program's static data lies in main memory, so packets and
// DMA tag lists kept there are read by the DMA straight from where they are.
// Here such data is placed in a region at the start of user memory,
// [kMainMemoryUserStart, kMainMemoryStaticEnd), taken as one block on first use;
// the core's heap goes above it.
constexpr uint32_t kMainMemoryStaticEnd = 0x300000;
// Room for size bytes at a power-of-two alignment; zero-filled and never given
// back. Running out of the region is a fatal stop.
void* hostMainMemStatic(uint32_t size, uint32_t align = 16);

// ---- where the game's own data can be --------------------------------------
// The console keeps code, static data, stacks and the heap in main memory. On
// the host the program's image and the threads' stacks lie outside the arena,
// so a pointer to the game's data lies in the arena, in the program's image or
// on the calling thread's stack.
bool hostInGameMemory(const void* p);

// The program's image: start of code, end of code, end of static data.
struct HostProgramImage {
  uintptr_t codeStart;
  uintptr_t codeEnd;
  uintptr_t staticEnd;
};
HostProgramImage hostProgramImage();
