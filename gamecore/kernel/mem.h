// The game core's tagged first-fit heap and its fixed block pools.
#pragma once

#include <cstddef>
#include <cstdint>

// ---- heap -----------------------------------------------------------------
void memInit(void* base, int size);
// Never returns null: exhaustion dumps the heap and stops the program.
void* memAlloc(int size, const char* tag);
void memFree(void* p);
void* memRealloc(void* p, int size);
void memSetMark(int bit);
void memClearMark(int bit);
void memDeleteMarked(int bit);
void memScrambleFree();
int memBiggestFreeBlock();
int memTotalAllocations();
void memListNonLumpAllocations();
void memDumpHeap();
void memScrunchHeap();
void memUnscrunchHeap();
void memCheckHeapReal(const char* file, int line);
void dumpMem(void* p, int size);

// ---- block pools ------------------------------------------------------------
void blockAllocInit();
void* blockAlloc(int size);
void blockFree(void* p);
int blockGetNmFree();
