// The host's byte order and the front end's word of expansion flags.
#pragma once

// 1 on a little-endian host, 2 on a big-endian one; set before main runs.
extern int VIEndian;
extern unsigned int gExpansionFlags;

// Reverses the n bytes at p in place (n < 2 does nothing). The file readers
// call it on each multi-byte field when VIEndian is not 1.
void VIBufferSwap(int n, unsigned char* p);

unsigned int VIGetExpansionFlags();
void VISetExpansionFlags(unsigned int flags);
