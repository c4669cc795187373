// 2D drawing: interface elements placed on a virtual screen of 640 x 224
// units (448 rows over both fields) and drawn into the 512 x 256 buffer as GS
// sprites. Every call writes one small packet into the frame's packet buffer
// and queues it at the head of a draw list (the list is the layer), so that
// interface packets of one list are drawn newest first. Names with a leading
// underscore take buffer pixels; the others take interface units.
#pragma once

#include <cstdint>

struct _texture;
struct Packet;

// The frame's packet buffer in eight-byte units, and the room a 2D call needs.
constexpr int GLISTSIZE = 35000;
constexpr int kDraw2DMinimumRoom = 3000;
// Eight-byte units still free in the frame's packet buffer.
int glistRoom();

// Interface units to buffer pixels.
inline int interfaceToBufferX(int x) { return x * 512 / 640; }
inline int interfaceToBufferY(int y) { return y * 256 / 224; }

void textureDrawColor(_texture* texture, int x, int y, int list, unsigned int colour);
void _textureDrawColor(_texture* texture, int x, int y, int list, unsigned int colour);
void textureDrawFloat(_texture* texture, float x, float y, int list, unsigned int colour, float scaleX,
                      float scaleY);
void _textureDrawFloat(_texture* texture, float x, float y, int list, unsigned int colour, float scaleX,
                       float scaleY);
void textureDrawColorND(_texture* texture, int x, int y, int list, unsigned int colour);
void textureDrawColorSubtractive(_texture* texture, int x, int y, int list, unsigned int colour);
void textureDrawSuperColor(_texture* texture, int x, int y, int list, unsigned int colour, int sx0, int sy0,
                           int sx1, int sy1, char flipU, char flipV);
void _textureDrawSuperColor(_texture* texture, int x, int y, int list, unsigned int colour, int sx0, int sy0,
                            int sx1, int sy1, char flipU, char flipV);
void textureDrawColorSpecialHalo(_texture* texture, int x, int y, int list, unsigned int colour, int alphaRef,
                                 int sx0, int sy0, int sx1, int sy1);
void rectangleDraw(int x0, int y0, int x1, int y1, int list, unsigned int colour);
// A packet for the list that opens the scissor of both drawing contexts to
// the whole buffer (the letterbox's scissor holds the world only).
void resetScissor(int list);
void boxDraw(int x0, int y0, int x1, int y1, int list, unsigned int colour, int noCorners);
void textureSmoothBorder(int x, int y, int width, int height, int list, unsigned int colour, int style,
                         int noCentre, int centreOnly);
void textureDrawBorder(int x, int y, int width, int height, int list, unsigned int colour, char* lump,
                       int noCentre, int centreOnly);

// Appends the UV and XYZ2 writes of one sprite of the texture's size at buffer
// position (x, y), taking texels (texLeft, texTop) to (texRight, texBottom),
// in the form the display mode needs; returns the new write position.
uint8_t* drawTexture(Packet& p, _texture* texture, int x, int y, int texLeft, int texTop, int texRight,
                     int texBottom);

// The frame's default scissor: x 0 to 1023, rows from engineScissory1 to
// engineScissory2 in buffer rows.
uint64_t defaultScissor();

// The text an assertion line names as the current context ("none" unless a
// subsystem set it).
extern const char* context;
// Prints "Assertion \"%s\" failed in %s:%d  context:%s (%x)\n" and halts.
[[noreturn]] void __assert(const char* file, unsigned int line, const char* expression, int value);
