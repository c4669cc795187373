// The GIF channel as the CPU's own sends use it: normal-mode transfers that
// the caller waits for.
#include "platform/dma.h"
#include "platform/gs.h"
#include "platform/gs/gs_internal.h"

void hostDmaGifSend(const void* data, uint32_t qwords) {
  hostDmaWait(HostDmaChannel::Gif);
  hostDmaWrite(HostDmaChannel::Gif, HostDmaReg::Madr, hostDmaAddress(data));
  hostDmaWrite(HostDmaChannel::Gif, HostDmaReg::Qwc, qwords);
  hostDmaWrite(HostDmaChannel::Gif, HostDmaReg::Chcr, DMA_CHCR_FROM_MEMORY | DMA_CHCR_STR);
  hostDmaWait(HostDmaChannel::Gif);
}

void hostGsWaitIdle() {
  hostDmaRunHeld();
  gs::syncPixels();
}
