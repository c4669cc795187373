// The graphics path: the GIF DMA channel and the graphics synthesiser behind it.
#pragma once

#include <cstdint>

// Sends `qwords` quadwords (GIF tags and their data) starting at `data` over the
// GIF DMA channel in normal mode and returns when the channel has finished.
void hostDmaGifSend(const void* data, uint32_t qwords);
// Waits until the graphics path is idle: every packet sent has been drawn.
void hostGsWaitIdle();
