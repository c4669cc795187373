// The GIF channel as the CPU's own sends use it: normal-mode transfers that
// the caller waits for.
#include "platform/dma.h"
#include "platform/gs.h"

void hostDmaGifSend(const void* data, uint32_t qwords) {
  hostDmaWait(HostDmaChannel::Gif);
  hostDmaWrite(HostDmaChannel::Gif, HostDmaReg::Madr, hostDmaAddress(data));
  hostDmaWrite(HostDmaChannel::Gif, HostDmaReg::Qwc, qwords);
  hostDmaWrite(HostDmaChannel::Gif, HostDmaReg::Chcr, DMA_CHCR_FROM_MEMORY | DMA_CHCR_STR);
  hostDmaWait(HostDmaChannel::Gif);
}

// Primitives the band workers are still drawing are left to them: everything
// that reads pixels back waits for them first, so none can tell.
void hostGsWaitIdle() { hostDmaRunHeld(); }
