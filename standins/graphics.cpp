// Stand-in for the graphics subsystem: frames have no draw lists to transfer,
// nothing is drawn, and the sizes come from the texture header.
#include "standins/graphics.h"

int drawSizeOverEnable = 1;

void lightVU0StoppedProcessing() {}
void drawStart() {}
void drawWaitFinished() {}
void drawListClear() {}
void texturePackDown() {}
void textureDrawColor(_texture*, int, int, int, unsigned int) {}
void textureDrawSuperColor(_texture*, int, int, int, unsigned int, int, int, int, int, char, char) {}
void _textureDrawFloat(_texture*, float, float, int, unsigned int, float, float) {}
int texNormalizedWidth(_texture* texture) { return texture->width * 640 / 512; }
int texNormalizedHeight(_texture* texture) { return texture->height * 224 / 256; }
