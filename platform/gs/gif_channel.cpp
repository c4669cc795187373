// The GIF channel as the CPU's own sends use it: normal-mode transfers of
// quadwords straight into PATH3.
#include "platform/gs.h"

void hostDmaGifSend(const void* data, uint32_t qwords) { hostGsFeed(HostGifPath::Path3, data, qwords); }

void hostGsWaitIdle() {}
