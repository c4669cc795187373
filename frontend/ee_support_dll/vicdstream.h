// The disc streaming client through the I/O processor: searches, whole-sector
// reads straight into the caller's memory, the drive's readiness and
// cancelling, for the file layer when its disc access runs through the I/O
// processor (VIFile::EnableIopStreaming).
//
// One request at a time: a read leaves the client busy until a sync finds
// it done. The status word records the last outcome: 0 success, 1 the
// request failed (refused, or the transfer reported an error), 2 a request
// made while busy.
#pragma once

enum { kVICdStreamOk = 0, kVICdStreamFailed = 1, kVICdStreamBusy = 2 };

// Nothing to connect on the host; always 0.
int VICdStreamInit();
void VICdStreamFree();
// The first sector and byte size of a file ("\DIR\NAME.EXT;1"); 0, or
// negative when it is not on the disc.
int VICdSearchFile(const char* name, unsigned int* sector, unsigned int* size);
// Starts reading count sectors into buffer; 0 when accepted, -1 otherwise.
int VICdStreamRead(unsigned int sector, unsigned int count, void* buffer, int mode);
// Ends a read in progress (only while busy); 0, or -1 when nothing runs.
int VICdStreamCancel();
// 0 when the drive is ready, negative while it is not.
int VICdStreamDiskReady();
// mode 0 waits while busy and returns 0; mode 1 returns 1 while busy, else 0.
int VICdStreamSync(int mode);
int VICdStreamStatus();
