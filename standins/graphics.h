// Stand-in declarations of the graphics subsystem's names used before graphics
// is built (see README.md). The real subsystem replaces this header and
// graphics.cpp.
#pragma once

#include <cstdint>

// The 64-byte texture header at the start of a "tex" resource (little-endian;
// the offsets stay offsets on this host).
struct _texture {
  int16_t width;
  int16_t height;
  uint16_t blockCount;
  uint16_t uploadQwords;
  uint16_t flags;
  uint16_t initMark;
  uint32_t tex0Word;
  uint32_t pixelData;
  uint32_t uploadChain;
  uint16_t gsBlock;
  uint16_t cacheIndex;
  int32_t drawFrame;
  uint32_t lastRecord[8];
};
static_assert(sizeof(_texture) == 64);

extern int drawSizeOverEnable;

void lightVU0StoppedProcessing();
void drawStart();
void drawWaitFinished();
void drawListClear();
void texturePackDown();
void textureDrawColor(_texture* texture, int x, int y, int list, unsigned int colour);
void textureDrawSuperColor(_texture* texture, int x, int y, int list, unsigned int colour, int sx0,
                           int sy0, int sx1, int sy1, char flipU, char flipV);
void _textureDrawFloat(_texture* texture, float x, float y, int list, unsigned int colour,
                       float scaleX, float scaleY);
int texNormalizedWidth(_texture* texture);
int texNormalizedHeight(_texture* texture);
