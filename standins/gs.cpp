// Stand-in for the graphics hardware: packets are taken and nothing is drawn.
#include "platform/gs.h"

void hostDmaGifSend(const void*, uint32_t) {}

void hostGsWaitIdle() {}
