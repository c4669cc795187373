// DMA from main memory to the I/O processor's memory (platform/iop/iop_memory.h),
// as the main processor starts it: one descriptor {source, destination, size}
// at a time, an id for the transfer, and a query whether it still runs.
//
// The host copies the bytes when the transfer starts; a transfer then counts
// as running for a number of status queries that a test may set (0 unless
// set), so callers that poll see the same states as on the console.
#pragma once

#include <cstdint>

// Starts a transfer of size bytes to iopAddress. Only the first sourceBytes
// come from source (the caller's buffer may be shorter than the rounded size
// the channel moves); the rest of the destination range is written as zeros.
// Returns the transfer's id (1 or more), or 0 when the transfer cannot be set
// up: a destination outside I/O-processor memory, a null source with bytes to
// read, a sourceBytes above size, or a refusal a test injected.
uint32_t hostSifDmaStart(const void* source, uint32_t sourceBytes, uint32_t iopAddress, uint32_t size);
// True while the transfer of that id runs; false for an ended or unknown id.
bool hostSifDmaRunning(uint32_t id);

// ---- test steering --------------------------------------------------------------
// Each transfer started from now on answers "running" to this many queries.
void hostSifDmaSetLatency(int queries);
// The next n starts are refused (0).
void hostSifDmaRefuse(int n);
// Transfers started since the last reset.
int hostSifDmaCount();
// No transfer running, steering cleared, count 0.
void hostSifDmaReset();
